// DIIS for the response cycle of the extended response package, with its history on DASORT, and
// the singular-value solver of its equations.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/tdxcycle.h"
#include "response/tdxstore.h"
#include "scf/convergers.h"

namespace korvid {

// Speeds up an iterative response solve by replacing the newest vectors with a weighted sum of
// stored ones. The caller drives it through diisaccel: CREATE fills the file-wide state S, each
// ITER writes the vectors and their changes to disk and extends one B matrix per right-hand side,
// and DELETE gives everything back. Since S is shared, only one accelerator can be open at a time.
// The weights come from slvleqsvd, which destroys its matrix, puts the solution over b and returns
// the info of dgesvd; on a nonzero return b is unchanged.
int slvleqsvd(double* a, double* b, int n, int lda) {
    int64_t ou = 0, ovt = 0, os = 0;
    newmem(ou, int64_t(n) * n);
    newmem(ovt, int64_t(n) * n);
    newmem(os, n);
    double *u = FMCOM.x(ou), *vt = FMCOM.x(ovt), *s = FMCOM.x(os);
    auto release = [&] {
        deletemem(os, n);
        deletemem(ovt, int64_t(n) * n);
        deletemem(ou, int64_t(n) * n);
    };
    int info = 0, lwork = -1;
    double query = 0.0;
    // With lwork = -1 dgesvd only reports its best workspace size in query; a is still intact for
    // the real call below.
    dgesvd_("S", "S", &n, &n, a, &lda, s, u, &n, vt, &n, &query, &lwork, &info);
    if (info != 0) {
        release();
        return info;
    }
    lwork = std::max(1, int(query));
    int64_t ow = 0;
    newmem(ow, lwork);
    dgesvd_("S", "S", &n, &n, a, &lda, s, u, &n, vt, &n, FMCOM.x(ow), &lwork, &info);
    deletemem(ow, lwork);
    if (info != 0) {
        release();
        return info;
    }
    int64_t ot = 0;
    newmem(ot, n);
    double* t = FMCOM.x(ot);
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    dgemv_("T", &n, &n, &one, u, &n, b, &inc, &zero, t, &inc);
    // The cutoff is absolute, not relative to the largest singular value: 1e-17 drops its
    // direction, 1e-15 is still divided by. A singular matrix therefore still gives a solution and
    // a return of 0.
    for (int i = 0; i < n; ++i) t[i] = s[i] >= 1.0e-16 ? t[i] / s[i] : 0.0;
    dgemv_("T", &n, &n, &one, vt, &n, t, &inc, &zero, b, &inc);
    deletemem(ot, n);
    release();
    return 0;
}

namespace {

// The file is a ring of 20 error records (1 to 20) and 20 vector records (21 to 40). The 400 words
// of nmat are 20 * 20 and the index length 40 is 2 * 20, both written as plain numbers, so they
// must follow a change of kWindow.
constexpr int kDiisUnit = 20, kWindow = 20;

// What the accelerator keeps from CREATE to DELETE.
struct DiisState {
    // Number of the next step to store, 1 after CREATE. Once vepxdiis has raised it, it is also
    // the order of the B matrix, whose first row and column hold the constraint.
    int step = 0;
    int64_t oerr = 0, osub = 0, oidx = 0, omat = 0, ocoef = 0, ob = 0;
    int64_t nerr = 0, nsub = 0, nmat = 400, ncoef = 0, nb = 0;
    int64_t lb = 0;  // packed length of one B matrix
} S;

// tri(4, 2) = 6 + 2 = 8, so the callers subtract 1 to get the offset 7.
int64_t tri(int r, int c) { return int64_t(r) * (r - 1) / 2 + c; }  // 1-based, r >= c

// On entry the error buffer holds the change of this step. Both settings of PAR changed here must
// be put back on every return.
void vepxdiis(double* unew, double* errors, int64_t t, int nrhs) {
    const int dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    int32_t* ioda = FMCOM.ix(S.oidx);
    double* err = FMCOM.x(S.oerr);
    double* sub = FMCOM.x(S.osub);
    double* a = FMCOM.x(S.omat);
    double* coef = FMCOM.x(S.ocoef);
    const int64_t len = t * nrhs;
    // Step 21 gives 20 % 20 + 21 = 21 and so overwrites the vectors of step 1. Both records must
    // be written before unew and err are reused as read buffers below.
    rawrit(kDiisUnit, ioda, unew, len, (S.step - 1) % kWindow + kWindow + 1, 0);
    rawrit(kDiisUnit, ioda, err, len, (S.step - 1) % kWindow + 1, 0);
    S.step += 1;
    const int nstep = S.step, m = std::min(nstep, kWindow);
    // A right-hand side with zero error gets size 0 and is left out of the equations; from the
    // second call on its column of unew comes back as zeros.
    for (int k = 0; k < nrhs; ++k) sub[k] = errors[k] != 0.0 ? m : 0;
    if (nstep == 2 && PAR.maswrk != 0) fwrite(IOFILE.iw, "(' ..... INITIATING DIIS PROCEDURE .....')");
    const int par = PAR.parall;
    PAR.parall = 0;
    auto bmat = [&](int k) { return FMCOM.x(S.ob) + k * S.lb; };
    auto dot = [&](const double* x, const double* y) {
        double s = 0.0;
        for (int64_t q = 0; q < t; ++q) s += x[q] * y[q];
        return s;
    };
    for (int k = 0; k < nrhs; ++k) {
        if (sub[k] == 0) continue;
        bmat(k)[tri(nstep, 1) - 1] = -1.0;
        bmat(k)[tri(nstep, nstep) - 1] = dot(err + k * t, err + k * t);
    }
    for (int j = nstep - m + 2; j <= nstep - 1; ++j) {
        // Row j of B belongs to step j - 1, hence j - 2 in the record number. With nstep = 25 and
        // m = 20, j runs from 7 to 24 and reads steps 6 to 23; step 24 is the diagonal element
        // already set.
        raread(kDiisUnit, ioda, unew, len, (j - 2) % kWindow + 1, 0);
        for (int k = 0; k < nrhs; ++k)
            if (sub[k] != 0) bmat(k)[tri(nstep, j) - 1] = dot(unew + k * t, err + k * t);
    }
    // With a single stored step there is nothing to mix, and unew goes back as it came.
    if (nstep == 2) {
        PAR.parall = par;
        PAR.dskwrk = dsk;
        return;
    }
    for (int k = 0; k < nrhs; ++k) {
        if (sub[k] == 0) continue;
        for (int n = int(sub[k]);; --n) {
            double* x = coef + int64_t(kWindow) * k;
            // The matrix is built afresh for each size, because the failed attempt before it has
            // overwritten a.
            diiseq(a, n, bmat(k), 0, nstep);
            std::fill(x, x + n, 0.0);
            x[0] = -1.0;
            if (slvleqsvd(a, x, n, n) == 0) {
                sub[k] = n;
                break;
            }
            if (PAR.maswrk != 0)
                fwrite(IOFILE.iw, "('TRUNCATING RESPONSE VECTOR ',I4,' TO SOLVE DIIS EQUATIONS (SIZE=',I4,')')", k + 1,
                       n);
            if (n == 1) {
                if (PAR.maswrk != 0)
                    fwrite(IOFILE.iw, "('ERROR: RESPONSE VECTOR ',I4,' : DIIS EQUATIONS ARE SINGULAR')", k + 1);
                abrtx("VEPXDIIS");
            }
        }
    }
    // Unew := the weighted stored vectors of the last m-1 steps; x(2..n) weigh steps N-n+1..N-1.
    std::fill(unew, unew + len, 0.0);
    for (int st = nstep - m + 1; st <= nstep - 1; ++st) {
        raread(kDiisUnit, ioda, err, len, (st - 1) % kWindow + kWindow + 1, 0);
        for (int k = 0; k < nrhs; ++k) {
            const int n = int(sub[k]);
            if (n == 0) continue;
            // For nstep = 5 and n = 3, steps 3 and 4 give p = 1 and 2, while steps 1 and 2 give -1
            // and 0 and are skipped. x[0] is the multiplier of the constraint, not a weight.
            const int p = st - nstep + n;  // 0-based index into x
            if (p < 1 || p >= n) continue;
            const double c = coef[int64_t(kWindow) * k + p];
            if (c == 0.0) continue;
            for (int64_t q = 0; q < t; ++q) unew[k * t + q] += c * err[k * t + q];
        }
    }
    PAR.parall = par;
    PAR.dskwrk = dsk;
    if (PAR.goparr()) pxj_bcast(1005, 'F', unew, len, PAR.master);
}

}  // namespace

// The keyword is compared after padding to eight characters, and an unknown one does nothing. t
// and nrhs must be the same in ITER as in CREATE, which sized the buffers and records from them.
void diisaccel(std::string_view keyword, double* unew, double* u, double* errors, int itermax, int64_t t, int nocc,
               int nvir, int nrhs) {
    (void)nocc;
    (void)nvir;
    const std::string key = vep_word(keyword);
    if (key == "CREATE  ") {
        S = DiisState{};
        S.step = 1;
        // Each ITER adds one row to B and the first one already needs row 2, so itermax calls
        // reach row itermax + 1. For itermax = 50 that is 51 rows, or 51 * 52 / 2 = 1326 words per
        // right-hand side.
        const int l = std::max(itermax, 1) + 1;
        S.nerr = std::max<int64_t>(t * nrhs, 1);
        S.nsub = nrhs;
        S.ncoef = int64_t(kWindow) * nrhs;
        S.lb = int64_t(l) * (l + 1) / 2;
        S.nb = int64_t(nrhs) * S.lb;
        newmem(S.oerr, S.nerr);
        newmem(S.osub, S.nsub);
        newmem(S.oidx, 40);
        newmem(S.omat, S.nmat);
        newmem(S.ocoef, S.ncoef);
        newmem(S.ob, S.nb);
        raopen(kDiisUnit, FMCOM.ix(S.oidx), 0, 2 * kWindow, std::max<int64_t>(t * nrhs, 1), -5);
        std::fill(FMCOM.x(S.osub), FMCOM.x(S.osub) + S.nsub, 0.0);
        std::fill(FMCOM.x(S.ob), FMCOM.x(S.ob) + S.nb, 0.0);
    } else if (key == "ITER    ") {
        double* err = FMCOM.x(S.oerr);
        for (int64_t q = 0; q < t * nrhs; ++q) err[q] = unew[q] - u[q];
        vepxdiis(unew, errors, t, nrhs);
        cyccopyu(unew, u, errors, t, nrhs);
    } else if (key == "DELETE  ") {
        raclos(kDiisUnit, "DELETE");
        deletemem(S.ob, S.nb);
        deletemem(S.ocoef, S.ncoef);
        deletemem(S.omat, S.nmat);
        deletemem(S.oidx, 40);
        deletemem(S.osub, S.nsub);
        deletemem(S.oerr, S.nerr);
    }
}

}  // namespace korvid
