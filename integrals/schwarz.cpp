// Schwarz table: for every shell pair the square root of its largest diagonal exchange integral,
// the bound by which the quartet loop skips quartets below the cut-off.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/schwarz.h"
#include "pxj/pxj.h"

namespace korvid {

double schwarz_pair(int i, int j, double* ghondo, double* ddij, int inttyp, int32_t& npos) {
    // Two shells of type 1 or 2 take the rotated-axis route once the table is loaded; ghondo and
    // ddij then stay untouched.
    if (inttyp <= 1 && NSHEL.ktype[i] <= 2 && NSHEL.ktype[j] <= 2 && fmt_loaded())
        return std::sqrt(rotated_axis_exchange(i, j, npos));
    shells(1, i, j, i, j, true);
    shells(2, i, j, i, j, true);
    ijprim(ddij);
    // Ranges and strides are both taken from ERIOUT, not from i and j, so they still match if
    // shells() has stored the pair in the other order.
    const int a = ERIOUT.ish, b = ERIOUT.jsh;
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const int a0 = NSHEL.kmin[a], b0 = NSHEL.kmin[b];
    zqout(ghondo);
    if (SHLNOS.nij > 0) {
        if (SHLNOS.ijkl == 1) s0000(ghondo, ddij);
        else genral(ghondo, ddij);
    }
    // Starting from zero keeps the square root real when rounding leaves every diagonal integral
    // slightly negative.
    double vmax = 0.0;
    // For two like shells (pq|pq) equals (qp|qp), so q stops at p and each such integral enters
    // npos once.
    for (int p = a0; p <= NSHEL.kmax[a]; ++p)
        for (int q = b0; q <= (a == b ? p : NSHEL.kmax[b]); ++q) {
            // Bra and ket are the same pair, so p moves along strides 1 and 3 together and q along
            // 2 and 4. In a d shell starting at component 5, p = 6 with q = b0 lies at s1 + s3.
            const double v = ghondo[(p - a0) * (s1 + s3) + (q - b0) * (s2 + s4)];
            if (v > 0) ++npos;
            vmax = std::max(vmax, v);
        }
    return std::sqrt(vmax);
}

void schwarz_bounds(double* xints, double* ghondo, double* ddij, int64_t nsh2, int inttyp, bool report) {
    double cpu0 = 0;
    tsecnd(cpu0);
    const bool par = PAR.goparr();
    // Pairs skipped by this process must hold zero, because the global sum below adds the tables
    // of all processes.
    std::fill(xints, xints + nsh2, 0.0);
    // Strides of the quartet buffer for this basis (the caller may not have run the loop yet).
    set_quartet_layout();
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    // No primitive pair is dropped while the bounds are formed.
    const Shlt saved = SHLT;
    const double saved_q4 = SHLNOS.qq4;
    SHLT.tol = 75.0;
    SHLNOS.qq4 = 1.0;
    const int nshell = NSHEL.nshell;
    int32_t npos = 0;
    // Pairs are dealt out in turn: with 4 processes, process 0 takes pairs 1, 5, 9 and process 1
    // takes 4, 8, 12.
    int64_t counter = PAR.me - 1;
    for (int i = 1; i <= nshell; ++i) {
        for (int j = 1; j <= i; ++j) {
            const int64_t ij = int64_t(i) * (i - 1) / 2 + j;
            if (par) {
                ++counter;
                if (counter % PAR.nproc != 0) continue;
            }
            xints[ij - 1] = schwarz_pair(i, j, ghondo, ddij, inttyp, npos);
        }
    }
    if (par) {
        pxj_gsumf(1050, xints, nsh2);
        pxj_gsumi(1051, &npos, 1);
    }
    double cpu1 = 0;
    tsecnd(cpu1);
    if (report && SHLT.out && PAR.maswrk) {
        lwrite(IOFILE.iw, "MAX EXCHANGE INTEGRAL IN SHELL");
        prtri(xints, nshell);
    }
    if (report && OUTPUT.nprint != -5 && PAR.maswrk)
        fwrite(IOFILE.iw, "(1X,'SCHWARZ INEQUALITY OVERHEAD:',I10,' INTEGRALS, T=',F12.2)", npos, cpu1 - cpu0);
    // The print flag and the counter keep their present values; the rest of SHLT, the primitive
    // cut included, returns to what the caller had set.
    const int32_t icount = SHLT.icount, out = SHLT.out;
    SHLT = saved;
    SHLT.icount = icount, SHLT.out = out;
    SHLNOS.qq4 = saved_q4;
}

void exchng(double* xints, double* ghondo, double* ddij, int64_t nsh2, int64_t, int inttyp) {
    schwarz_bounds(xints, ghondo, ddij, nsh2, inttyp, true);
    // Written only after the sum over processes, so the record holds the complete table.
    dawrit(IOFILE.idaf, IOFILE.dir(), xints, nsh2, 54, 0);
}

}  // namespace korvid
