// The package's small numerical kernels: packed index, packed-times-full products, the Jacobi
// diagonaliser, the Cholesky reduction and the closed-shell two-electron Fock contribution.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {

inline int64_t ij00(int64_t i, int64_t j) { return i > j ? j + i * (i - 1) / 2 : i + j * (j - 1) / 2; }

// B = S A: S packed of order n (1-based), A and B full n x m by columns (0-based).
void matsym(int n, int m, const double* s, const double* a, double* b);
// B = S A^T: A full m x n (leading dimension m); B full n x m.
void matsym2(int n, int m, const double* s, const double* a, double* b);

// Cyclic Jacobi: A full symmetric n x n (leading dimension ld, destroyed); V eigenvectors by
// columns, E ascending. Returns the sweeps made; stops the run when `max_sweeps` pass without
// reaching the threshold.
int diag(double* a, double* v, double* e, int n, int ld, int max_sweeps = 200);

// A (lower triangle) <- L^-1 A L^-T with B = L L^T; L below the diagonal of B, its diagonal in d.
// Stops the run on a pivot that is not positive.
void reduc1(int n, double* a, double* b, double* d);

// One integral (ij|kl) of the AO file.
struct AoIntegral {
    int i, j, k, l;
    double v;
};
// G_m += the two-electron Fock contributions of the packed densities P_m (nmat of them, each
// n(n+1)/2 words, 0-based blocks) from a list of integrals: G_ij = sum P_kl [(ij|kl) - 1/2 (ik|jl)].
void fkengi_entries(std::vector<double>& g, const std::vector<double>& p, int n, int nmat,
                    const std::vector<AoIntegral>& ints);

}  // namespace korvid

namespace korvid {

struct HfscfResult {
    double energy = 0;
    int iterations = 0;
    double dmax = 0;
    std::vector<double> c, eps, p;  // orbitals (n x n by columns), energies, packed density (0-based)
};
// The package's Roothaan SCF with fixed occupations and density damping (`hfscf`),
// the two-electron Fock part from `fock` (packed density in, packed G out, both 0-based).
// occupations: empty for the default (2 for (nel-nopen)/2 orbitals, then 1 for nopen).
HfscfResult hfscf_core(int nel, int nopen, const std::vector<double>& s, const std::vector<double>& h, int n,
                       int maxit, double e0, const std::function<void(const std::vector<double>&, std::vector<double>&)>& fock,
                       std::vector<double> occupations = {});

}  // namespace korvid
