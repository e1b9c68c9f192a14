// What the full-CI step, the Davidson diagonaliser and the density steps share inside ci/.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ci/detci.h"
#include "ci/detstr.h"
#include "core/pool.h"
#include "core/records/symmetry.h"
#include "core/word.h"

namespace korvid {

// Packed index (from 1) of the pair {i, j} of numbers from 1.
inline int64_t pair_index(int64_t i, int64_t j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }

// Integrals by orbital numbers (from 1): h1 packed over the pairs, h2 over the pairs of pairs.
struct Ints {
    const double* h1;
    const double* h2;
    double h(int i, int j) const { return h1[pair_index(i, j) - 1]; }
    double g(int i, int j, int k, int l) const { return h2[pair_index(pair_index(i, j), pair_index(k, l)) - 1]; }
};

// Lexical addresses as sums over the string's positions: address = 1 + sum over k of w(k, o(k)),
// w(k, o) = F(k, o-1) - F(k+1, o) with F(k, x) the sum over m = 1..x of C(n-m, nel-k) (F = 0
// past nel), which is the walk of posdet folded into one table (ifa: binom6 of norb orbitals).
struct Addresser {
    int n = 0, nel = 0;
    std::vector<int32_t> w;  // w[(k-1) (n+1) + o]
    Addresser() = default;
    Addresser(int norb, int ne, const int32_t* ifa) : n(norb), nel(ne), w(size_t(std::max(ne, 1)) * (norb + 1), 0) {
        auto F = [&](int k, int x) {
            int64_t f = 0;
            if (k > nel) return f;
            for (int m = 1; m <= x; ++m) f += bincoef(ifa, n, n - m, nel - k);
            return f;
        };
        for (int k = 1; k <= nel; ++k)
            for (int o = 1; o <= n; ++o) w[size_t(k - 1) * (n + 1) + o] = int32_t(F(k, o - 1) - F(k + 1, o));
    }
    int32_t operator()(const int32_t* s) const {
        int32_t a = 1;
        for (int k = 0; k < nel; ++k) a += w[size_t(k) * (n + 1) + s[k]];
        return a;
    }
};

// What the Davidson diagonaliser asks of a determinant space: its size, the diagonal of H, the
// spins of vectors and (equal alpha and beta counts) the spin-flip symmetry, the sigma vectors of a
// block of columns (parity: the spin of each, for the spin-flip symmetry), and for the guess the
// strings of a position and the position of two strings (-1 outside the space).
class DavSpace {
  public:
    virtual ~DavSpace() = default;
    virtual int64_t ndet() const = 0;
    virtual int nact() const = 0;
    virtual int na() const = 0;
    virtual int nb() const = 0;
    virtual void diagonal(const double* h1, const double* h2, double* diag) const = 0;
    virtual void spins(const double* c, int nv, double* s) const = 0;
    virtual void symmetrize(double* c, int parity) const = 0;
    // Once before the sigma vectors of a diagonalisation.
    virtual void prepare(const double* h1, const double* h2) = 0;
    virtual void sigma(const double* c, double* s, int nv, const int32_t* parity) = 0;
    virtual void strings_of(int64_t at, int32_t* sa, int32_t* sb) const = 0;
    virtual int64_t position_of(const int32_t* sa, const int32_t* sb) const = 0;
};

// The lines a diagonaliser prints that differ between the CI programs (null: not printed).
struct DavText {
    const char* restart;     // vectors read from CIVECTR
    const char* guess_time;  // the guess
    const char* setup_time;  // the preparation of the sigma vectors
    const char* spin_time;   // the spins of the start vectors
    const char* first_time;  // the first sigma vectors
    const char* partial;     // stopped at the iteration limit: how many roots converged
    bool track_all;          // roots are followed by their overlaps whatever the spin counts
};
extern const DavText FULL_CI_TEXT, ORMAS_TEXT;

// The work of one diagonalisation, carved from the floating area in the order of the storage
// plan: expansion vectors b and sigma vectors s (maxexp columns of ndet), the diagonal, the small
// eigensolver's work (8 nhgss), its vectors u (nhgss x nhgss), the packed small matrix, the
// previous vectors uold (maxexp x maxexp) and the residual norms; eig and spin hold nhgss values.
// ops is the space; without it the full-CI space sp.
struct DavArgs {
    int iw = 6;
    bool print = false;
    double econst = 0;
    const double* h1 = nullptr;
    const double* h2 = nullptr;
    const DetSpace* sp = nullptr;
    DavSpace* ops = nullptr;
    const DavText* text = nullptr;
    int nstate = 1, nstart = 1, maxexp = 2, nhgss = 1, itermx = 1;
    double cvgtol = 1e-5;
    double *b = nullptr, *s = nullptr, *diag = nullptr, *wrk = nullptr, *u = nullptr, *gpk = nullptr, *uold = nullptr,
           *resid = nullptr, *eig = nullptr, *spin = nullptr;
    int32_t* iwrk = nullptr;  // nhgss integers
};

// The guess: nh determinants (-1 when the small eigenproblem failed), small when they are the
// whole space; the first nstart columns of b then hold the guess vectors and eig their energies.
void initi(const DavArgs& a, bool& small, int& nh);
// The diagonaliser; nstart and cvgtol may change (restart). notconv is set to 1 at the iteration
// limit. On return the first nstate columns of b hold the states, eig their eigenvalues and spin
// their spins.
void davci(DavArgs& a, int32_t& notconv);

// The correction of a residual, res(i) / (eig - diag(i)), with a denominator that vanishes shifted
// to 1e-8 of the same sign.
void davidson_correction(const double* res, double eig, const double* diag, int64_t n, double* out);
// Modified Gram-Schmidt of col against the m columns of b (a second pass when the first removed
// most of it), then the norm; false (the vector to be dropped) when nothing of it is left outside
// the subspace.
bool davidson_orthonormalize(const double* b, int m, int64_t n, double* col);

// CIVECTR: the master reads and every process receives; false at the end of the file or on a
// record of another length.
bool civec_read(int unit, double* v, int64_t len);
// The header (vectors, determinants): false when the file holds none.
bool civec_header(int unit, int32_t& nvec, int32_t& ndet);
void civec_write_header(int unit, int32_t nvec, int32_t ndet);
// Opens CIVECTR (master only) and rewinds it.
void civec_open(int unit);

// The weighted spin-summed densities of nv vectors: gam(p,q) = <E(pq)> at (p-1) n + q - 1 and
// g2((p,q), (r,s)) = <E(qp) E(rs)> (n^2 x n^2), E(pq) the spin-summed replacement.
void det_two_density(const DetSpace& sp, const double* c, int nv, const double* w, double* gam, double* g2);

// The working forms of averaged densities gam and g2 (the layout of det_two_density): d1 the
// coefficients of h(ij), i >= j, packed, and d2 those of the unique (ij|kl), packed over pairs.
void det_density_forms(int n, const double* gam, const double* g2, double* d1, double* d2);

// Irreps in the determinant numbering and labels of every orbital of the basis (C1: all irrep 1,
// "A"; otherwise from the orbitals of record 15); the irreps go to record 262, and with labels255
// in a group other than C1 the labels to record 255.
void det_orbital_irreps(const Word8& group, std::vector<int32_t>& irr, std::vector<Lab4>& lab, bool labels255);

// Work from the memory pool, given back in one piece (stack order) when the frame ends.
class PoolFrame {
  public:
    PoolFrame() = default;
    PoolFrame(const PoolFrame&) = delete;
    PoolFrame& operator=(const PoolFrame&) = delete;
    ~PoolFrame() { release(); }
    void release() {
        if (words_ > 0) retfm(words_);
        words_ = 0;
    }
    double* take(int64_t n) {
        const int64_t at = valfm() + 1;
        getfm(n);
        words_ += n;
        return FMCOM.x(at);
    }
    // n 32-bit integers, two to a word.
    int32_t* take_ints(int64_t n) { return reinterpret_cast<int32_t*>(take((n + 1) / 2)); }
    int64_t words() const { return words_; }

  private:
    int64_t words_ = 0;
};

// The excitation terms of the analysis, divided by c0 (the reference: orbitals 1..na and 1..nb):
// a1/a2 (nact x na by columns) the one- and two-electron parts of the alpha singles into row v of
// column m, b1/b2 (nact x nb) the beta ones, aa/bb (packed, m > n at m(m-1)/2 + n) the same-spin
// doubles, ab (nb x na) the alpha-beta doubles from beta orbital n and alpha orbital m.
struct EcorrSums {
    std::vector<double> a1, a2, b1, b2, aa, bb, ab;
};
EcorrSums ecorr_sums(const double* h1, const double* h2, int nact, int na, int nb, const int32_t* orbsym,
                     const int32_t* prod, int nir, double c0,
                     const std::function<double(const int32_t*, const int32_t*)>& coef);
// The correlation-energy analysis (ANALYS) of the first CI state: eci its energy, ecore the core
// energy, h1/h2 the active integrals, sa0/sb0 the strings of the first determinant and c0 its
// coefficient; usable false when that determinant cannot serve as the reference (the banner, the
// energies and the message only). coef(sa, sb): the first state's coefficient of a determinant,
// 0 outside the CI space. general: the general CI's wording.
void ecorr_run(int iw, double eci, double ecore, const double* h1, const double* h2, int nact, int na, int nb,
               const int32_t* orbsym, const int32_t* prod, int nir, const int32_t* sa0, const int32_t* sb0, double c0,
               bool usable, const std::function<double(const int32_t*, const int32_t*)>& coef, bool general);

}  // namespace korvid
