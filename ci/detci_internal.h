// What the full-CI step, the Davidson diagonaliser and the density steps share inside ci/.
#pragma once
#include <cstdint>

#include "ci/detci.h"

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

// CIVECTR: the master reads and every process receives; false at the end of the file or on a
// record of another length.
bool civec_read(int unit, double* v, int64_t len);
// The header (vectors, determinants): false when the file holds none.
bool civec_header(int unit, int32_t& nvec, int32_t& ndet);
void civec_write_header(int unit, int32_t nvec, int32_t ndet);
// Opens CIVECTR (master only) and rewinds it.
void civec_open(int unit);

}  // namespace korvid
