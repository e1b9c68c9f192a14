// What the full-CI step, the Davidson diagonaliser and the density steps share inside ci/.
#pragma once
#include <cstdint>
#include <vector>

#include "ci/detci.h"
#include "core/pool.h"
#include "core/records/symmetry.h"
#include "core/word.h"

namespace korvid {

// The work of one diagonalisation, carved from the floating area in the order of the storage
// plan: expansion vectors b and sigma vectors s (maxexp columns of ndet), the diagonal, the small
// eigensolver's work (8 nhgss), its vectors u (nhgss x nhgss), the packed small matrix, the
// previous vectors uold (maxexp x maxexp) and the residual norms; eig and spin hold nhgss values.
struct DavArgs {
    int iw = 6;
    bool print = false;
    double econst = 0;
    const double* h1 = nullptr;
    const double* h2 = nullptr;
    const DetSpace* sp = nullptr;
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

// Stops a run that asks for the correlation energy analysis, which this version does not have.
[[noreturn]] void ecorr_off();

}  // namespace korvid
