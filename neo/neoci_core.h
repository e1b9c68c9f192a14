// The numerical core of the nuclear-electronic full CI, free of files and records: the strings
// and determinants of one particle kind, their Hamiltonian by the Slater rules, the product-space
// Hamiltonian with the electron-nucleus coupling, and the one-particle densities of a vector.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid::neoci {

inline int64_t tri(int64_t i, int64_t j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }

// The determinants of one particle kind: alpha strings slowest, beta fastest, each string an
// occupation bit mask over the n active orbitals (orbital 1 in bit 0), in lexical order.
struct Kind {
    int n = 0, na = 0, nb = 0;
    std::vector<uint64_t> alpha, beta;
    int64_t ndet() const { return int64_t(alpha.size()) * int64_t(beta.size()); }
    uint64_t a_of(int64_t d) const { return alpha[size_t(d / int64_t(beta.size()))]; }
    uint64_t b_of(int64_t d) const { return beta[size_t(d % int64_t(beta.size()))]; }
};
// The strings of na alpha and nb beta particles over n orbitals (n at most 63).
Kind make_kind(int n, int na, int nb);
// The strings of nel particles in n orbitals, lexical order.
std::vector<uint64_t> strings(int n, int nel);

// A one-particle coupling between determinants k and l of one kind: diagonal (k = l), a single
// replacement of orbital q by p in one spin with its phase (pair = tri(p, q), 1-based), or none.
struct Excitation {
    int32_t pair = 0;  // 0: none (or the diagonal)
    int8_t sign = 0;
    bool diagonal = false;
};
Excitation excitation(const Kind& k, int64_t bra, int64_t ket);

// <bra|H|ket> over one kind: h1 packed over the orbitals (tri), h2 the pair-pair packed (ij|kl)
// (tri(tri(i,j), tri(k,l))), null for a single particle.
double slater(const Kind& k, int64_t bra, int64_t ket, const double* h1, const double* h2);

// The product-space Hamiltonian, full square (ndet x ndet, column-major), in the order nuclear
// determinant slowest, electronic fastest: He (De x De) on every nuclear diagonal block, Hn
// (Dn x Dn) on every electronic diagonal, and the attraction -sum (ij|KL) gamma_e(ij) gamma_n(KL)
// with en(ij + n1e (KL)) the positive Coulomb integrals over the active pairs (0-based pair index).
void product_hamiltonian(const Kind& e, const Kind& n, const std::vector<double>& he, const std::vector<double>& hn,
                         const double* en, double* h);

// The one-particle densities of the vector c (product space) over both kinds, packed (tri):
// the sum of alpha and beta occupations.
void densities(const Kind& e, const Kind& n, const double* c, double* de, double* dn);

// The dense Hamiltonian of one kind (De x De, column-major).
std::vector<double> kind_hamiltonian(const Kind& k, const double* h1, const double* h2);

}  // namespace korvid::neoci

namespace korvid::neoci {
// The nroots lowest eigenpairs of the symmetric h (d x d, column-major, left as it is) by a
// Davidson iteration on products with h, to a residual norm of tol for every root: eig ascending,
// vec (d x nroots). False when it does not converge in maxit passes.
bool lowest_roots(const double* h, int64_t d, int nroots, double tol, int maxit, double* eig, double* vec);
// The same with the products y = H x of nv vectors (columns of d) and the diagonal of H given.
using Products = std::function<void(const double* x, double* y, int nv)>;
bool lowest_roots(int64_t d, int nroots, const double* diag, const Products& apply, double tol, int maxit,
                  double* eig, double* vec);

// The product-space Hamiltonian of product_hamiltonian applied without forming it: He and Hn on
// the De x Dn matrix of a vector, and the attraction through the single replacements of the
// electronic determinants, one electronic operator for each coupled pair of nuclear determinants.
class ProductOperator {
  public:
    ProductOperator(const Kind& e, const Kind& n, const std::vector<double>& he, const std::vector<double>& hn,
                    const double* en);
    void apply(const double* x, double* y, int nv) const;
    const std::vector<double>& diagonal() const { return diag_; }

  private:
    struct Single {
        int64_t ket;
        int32_t pair;
        int8_t sign;
    };
    const Kind &e_, &n_;
    const std::vector<double>&he_, &hn_;
    int64_t n1e_ = 0;
    std::vector<double> occ_, diag_, g_;
    std::vector<int64_t> start_;
    std::vector<Single> singles_;
};
}  // namespace korvid::neoci

namespace korvid::neoci {
// The weighted densities of one vector c for the orbital step of NEO-MCSCF, added with weight w:
// the electronic gamma(tu) (packed), Gamma(tu, vw) with E2 = 1/2 sum over all indices of
// Gamma (tu|vw) (packed over pairs), the nuclear density (packed), and the electron-nucleus
// Gamma(tu, KL) = <E_tu E_KL> with E_en = -sum over all t, u, K, L of Gamma (tu|KL), symmetric in
// each pair and packed: element (tu) + n1e (KL).
void mcscf_densities(const Kind& e, const Kind& n, const double* c, double w, double* g1, double* g2, double* dn,
                     double* gen);
}  // namespace korvid::neoci
