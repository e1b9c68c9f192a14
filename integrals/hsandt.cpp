// Overlap, kinetic-energy and nuclear-attraction integrals over shell pairs. Overlap and
// kinetic terms come from Gauss-Hermite quadrature of the one-dimensional factors; the
// nuclear attraction from Rys quadrature with the same factors at each root.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/semi_hooks.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/thread_scratch.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr int kMaxL = 7;           // angular types s..i
constexpr int kMaxPair = 28 * 28;  // component pairs of two i shells
constexpr double kTwoOverSqrtPi = 1.1283791670955126;

// One-dimensional Gauss-Hermite sums (hermite_1d) of one direction.
struct Table1d {
    // v[m][k] holds power m of the row function and power k of the column function. The two extra
    // columns serve the kinetic terms, which read k + 2: an i shell on the right (ljt = 7) needs k
    // = 0..8, which is nine columns.
    double v[kMaxL][kMaxL + 2];
};

// One entry per component pair of the shell pair in work, built once and reused by the primitive,
// nucleus and root loops, so the packing and sign are settled before any integral is summed.
struct CompPair {
    int i, j;           // components
    int lxi, lyi, lzi;  // powers of i
    int lxj, lyj, lzj;  // powers of j
    int lsum_j;         // total power of j
    // Lower triangle by rows: with 1-based n >= m the position is n(n-1)/2 + m - 1, so function 3
    // with function 2 lands at 3 + 2 - 1 = 4.
    int64_t pos;        // packed position (0-based)
    bool negate;        // basis-function order reversed (antisymmetric matrix)
};

// A shell pair's component pairs and their sums.
struct PairTables {
    CompPair pairs[kMaxPair];
    // Sums over the primitive pairs, indexed like pairs. Only the first np entries belong to the
    // shell pair in work; the rest may be left from a larger earlier pair.
    double acc_s[kMaxPair], acc_t[kMaxPair], acc_v[kMaxPair], acc_l[kMaxPair];
    double dfac[kMaxPair];
};

}  // namespace

// Fills the packed triangles for the shell pairs that fall to process me of nproc. Each pair is
// summed over primitives in local tables and then stored, not added, into the matrices. s is
// required; a null h, t or lz drops that matrix. l2 serves only the clearing below, so in a serial
// run elements outside the loop's ranges keep what they held.
void one_electron_share(double* h, double* s, double* t, double* lz, int64_t l2, int nproc, int me) {
    // The Hermite points and weights must be in place before the first hermite_1d call; a zero
    // first weight is taken to mean they have not been set up.
    if (WERMIT.w[1] == 0) sethermite();
    check_shell_limits();
    // 2.30258 is ln 10, so a primitive pair is dropped once its factor exp(-arg) falls below
    // 10^-itol. With itol = 20 the limit on arg is about 46.05.
    const double tol = OUTPUT.itol * 2.30258;
    const bool linear = lz != nullptr;
    const bool parallel = nproc > 1;
    // Without h and t only the overlap is formed (the guess needs no more of a larger basis).
    const bool with_h = h != nullptr, with_t = t != nullptr, with_kinetic = with_h || with_t;
    // Pairs of other processes are skipped here, and the shares are later added together, so every
    // element this process does not compute must be zero.
    if (parallel) {
        if (with_h) std::fill(h, h + l2, 0.0);
        std::fill(s, s + l2, 0.0);
        if (with_t) std::fill(t, t + l2, 0.0);
        if (linear) std::fill(lz, lz + l2, 0.0);
    }
    // Kept per thread and reused from call to call; nothing in it carries over by intent, since
    // each shell pair rebuilds the entries it reads.
    static thread_local ThreadScratch<PairTables, 1> tables;
    PairTables& tab = *tables.get();
    auto& pairs = tab.pairs;
    auto& acc_s = tab.acc_s;
    auto& acc_t = tab.acc_t;
    auto& acc_v = tab.acc_v;
    auto& acc_l = tab.acc_l;
    auto& dfac = tab.dfac;
    double pnrm[85];
    for (int c = 1; c <= 84; ++c) pnrm[c] = component_norm(c);

    // The ranges of a decomposition stage (the whole molecule otherwise): row shells ish1..ish2,
    // column shells from jsh1 up to the row shell, basis functions counted from ioff + 1, and
    // only the nuclei iat1..iat2 attracting the electrons.
    const OneRange& rg = ONE_RANGE;
    const int nsh = rg.ish2 > 0 ? rg.ish2 : NSHEL.nshell;
    const int iat1 = rg.iat2 > 0 ? rg.iat1 : 1;
    const int nat = rg.iat2 > 0 ? rg.iat2 : INFOA.nat;
    const int jsh1 = rg.ish2 > 0 ? rg.jsh1 : 1;
    const int ioff = rg.ish2 > 0 ? rg.ioff : 0;
    // Round-robin deal of shell pairs. The counter advances for skipped pairs too, so all
    // processes must walk the same pairs in the same order. With nproc = 3 and me = 1 it runs 1,
    // 2, 3, ..., and this process takes the third, sixth, ninth pair.
    int64_t counter = me - 1;
    for (int ii = rg.ish2 > 0 ? rg.ish1 : 1; ii <= nsh; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double ax = INFOA.c[ia][0], ay = INFOA.c[ia][1], az = INFOA.c[ia][2];
        const int lit = NSHEL.ktype[ii];
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        // Shifted so that loci + i is the 1-based basis function of component i: with kloc = 5,
        // mini = 2 and ioff = 0, component 2 gives function 5.
        const int loci = NSHEL.kloc[ii] - mini - ioff;
        for (int jj = jsh1; jj <= ii; ++jj) {
            ++counter;
            if (parallel && counter % nproc != 0) continue;
            const int ja = NSHEL.katom[jj];
            const double bx = INFOA.c[ja][0], by = INFOA.c[ja][1], bz = INFOA.c[ja][2];
            const int ljt = NSHEL.ktype[jj];
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj - ioff;
            const bool iandj = ii == jj;
            const double rr = (ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz);
            // Types count from 1 for s, so the total power is lit + ljt - 2. Two d shells (3 and
            // 3) have power 4 and take 3 roots; the same number of Hermite points is exact through
            // power 5.
            const int nroots = (lit + ljt - 2) / 2 + 1;
            // The kinetic operator raises the power of j by two, so two d shells need power 6 and
            // take 4 points, exact through power 7.
            const int npts_st = (lit - 1 + ljt + 1) / 2 + 1;  // exact up to the kinetic shift
            const int npts_v = nroots;

            int np = 0;
            for (int i = mini; i <= maxi; ++i) {
                // Within one shell only j <= i is formed, which keeps each packed element from
                // being written twice.
                const int jmax = iandj ? i : maxj;
                for (int j = minj; j <= jmax; ++j) {
                    CompPair& cp = pairs[np++];
                    cp.i = i;
                    cp.j = j;
                    const CartPow& pi = cart_powers(i);
                    const CartPow& pj = cart_powers(j);
                    cp.lxi = pi.lx, cp.lyi = pi.ly, cp.lzi = pi.lz;
                    cp.lxj = pj.lx, cp.lyj = pj.ly, cp.lzj = pj.lz;
                    cp.lsum_j = pj.lx + pj.ly + pj.lz;
                    int64_t n = loci + i, m = locj + j;
                    // A row shell can hold lower function numbers than the column shell. The swap
                    // then stores the element in the lower triangle; the symmetric matrices need
                    // nothing more, while lz must change sign.
                    cp.negate = n < m;
                    if (n < m) std::swap(n, m);
                    cp.pos = n * (n - 1) / 2 + m - 1;
                }
            }
            std::fill(acc_s, acc_s + np, 0.0);
            std::fill(acc_t, acc_t + np, 0.0);
            std::fill(acc_v, acc_v + np, 0.0);
            if (linear) std::fill(acc_l, acc_l + np, 0.0);

            for (int pa = i1; pa <= i2; ++pa) {
                const double alpha = NSHEL.ex[pa];
                const int jlast = iandj ? pa : j2;
                for (int pb = j1; pb <= jlast; ++pb) {
                    const double beta = NSHEL.ex[pb];
                    const double p = alpha + beta;
                    const double pinv = 1.0 / p;
                    const double arg = alpha * beta * rr * pinv;
                    if (arg > tol) continue;
                    const double e = std::exp(-arg);
                    const double px = (alpha * ax + beta * bx) * pinv;
                    const double py = (alpha * ay + beta * by) * pinv;
                    const double pz = (alpha * az + beta * bz) * pinv;
                    // Within one shell only pb <= pa is visited, so an off-diagonal primitive pair
                    // counts twice to stand for both orders.
                    const double f = (iandj && pa != pb) ? 2.0 : 1.0;
                    for (int k = 0; k < np; ++k) {
                        const CompPair& cp = pairs[k];
                        double d;
                        if (iandj && minj == 1 && cp.j == 1 && cp.i > 1 && cp.i <= 4) {
                            // L shell p-s element: the two primitive orders carry different coefficients.
                            d = component_coef(cp.i, pa) * component_coef(1, pb);
                            // This second product replaces the factor f. One integral serves both
                            // orders: on a common centre the attraction depends on the exponents
                            // only through alpha + beta, and the p-s overlap, kinetic and lz terms
                            // vanish.
                            if (pa != pb) d += component_coef(cp.i, pb) * component_coef(1, pa);
                            d *= e;
                        } else {
                            d = component_coef(cp.i, pa) * pnrm[cp.i] * component_coef(cp.j, pb) * pnrm[cp.j] * e * f;
                        }
                        dfac[k] = d;
                    }

                    // Overlap and kinetic one-dimensional factors.
                    const double tp = std::sqrt(pinv);
                    Table1d sx, sy, sz;
                    // Columns run to ljt + 1, two past the highest power of j, for the kinetic and
                    // angular momentum terms. The last tp is the scale of the volume element, so
                    // the three directions together give p^(-3/2).
                    hermite_1d(lit, ljt + 2, npts_st, tp, px, ax, bx, tp, sx.v);
                    hermite_1d(lit, ljt + 2, npts_st, tp, py, ay, by, tp, sy.v);
                    hermite_1d(lit, ljt + 2, npts_st, tp, pz, az, bz, tp, sz.v);
                    Table1d kx, ky, kz;
                    for (int m = 0; with_kinetic && m < lit; ++m)
                        for (int k = 0; k < ljt; ++k) {
                            // From -1/2 d2/dx2 of x^k exp(-beta x^2): the terms are -k(k-1)/2 in
                            // power k - 2, beta(2k+1) in power k and -2 beta^2 in power k + 2. The
                            // middle one is left out here; summed over x, y and z it becomes
                            // beta(2 lsum_j + 3) times the overlap, added below. For k = 2, km is
                            // -1.
                            const double km = k >= 2 ? -0.5 * k * (k - 1) : 0.0;
                            kx.v[m][k] = -2 * beta * beta * sx.v[m][k + 2] + (k >= 2 ? km * sx.v[m][k - 2] : 0.0);
                            ky.v[m][k] = -2 * beta * beta * sy.v[m][k + 2] + (k >= 2 ? km * sy.v[m][k - 2] : 0.0);
                            kz.v[m][k] = -2 * beta * beta * sz.v[m][k + 2] + (k >= 2 ? km * sz.v[m][k - 2] : 0.0);
                        }
                    for (int k = 0; k < np; ++k) {
                        const CompPair& cp = pairs[k];
                        const double x0 = sx.v[cp.lxi][cp.lxj], y0 = sy.v[cp.lyi][cp.lyj], z0 = sz.v[cp.lzi][cp.lzj];
                        const double ov = x0 * y0 * z0;
                        acc_s[k] += dfac[k] * ov;
                        if (with_kinetic)
                            acc_t[k] += dfac[k] * (beta * (2 * cp.lsum_j + 3) * ov + kx.v[cp.lxi][cp.lxj] * y0 * z0 +
                                                   x0 * ky.v[cp.lyi][cp.lyj] * z0 + x0 * y0 * kz.v[cp.lzi][cp.lzj]);
                        if (linear) {
                            // <i| x d/dy - y d/dx |j>; the -2 beta terms cancel.
                            const double lxa = sx.v[cp.lxi][cp.lxj + 1];
                            // The raised powers are taken about the centre of j, so this is the
                            // operator about the z axis when that centre has bx = by = 0.
                            const double lya = sy.v[cp.lyi][cp.lyj + 1];
                            const double lxb = cp.lxj > 0 ? cp.lxj * sx.v[cp.lxi][cp.lxj - 1] : 0.0;
                            const double lyb = cp.lyj > 0 ? cp.lyj * sy.v[cp.lyi][cp.lyj - 1] : 0.0;
                            acc_l[k] += dfac[k] * z0 * (lxa * lyb - lxb * lya);
                        }
                    }

                    // Nuclear attraction; the screened-integral mode of $INTGRL has none.
                    const double dv = kTwoOverSqrtPi * pinv;
                    for (int ic = iat1; with_h && !SCINP.screen && ic <= nat; ++ic) {
                        const double q = -INFOA.zan[ic];
                        if (q == 0) continue;
                        const double cx = INFOA.c[ic][0], cy = INFOA.c[ic][1], cz = INFOA.c[ic][2];
                        // xx and nroots are inputs of rys_roots and must be set before the call;
                        // the roots and weights come back in the same shared record, counted from
                        // 1.
                        ROOT.xx = p * ((px - cx) * (px - cx) + (py - cy) * (py - cy) + (pz - cz) * (pz - cz));
                        ROOT.nroots = nroots;
                        rys_roots();
                        for (int r = 1; r <= nroots; ++r) {
                            const double uu = ROOT.u[r], ww = ROOT.w[r];
                            // Each root acts as an extra Gaussian of exponent p u on the nucleus.
                            // The product has exponent p + p u and a centre between P and the
                            // nucleus: u = 1 puts it halfway, with tt = 1/sqrt(2p).
                            const double sr = p * uu;
                            const double ps = 1.0 / (p + sr);
                            const double tt = std::sqrt(ps);
                            Table1d vx, vy, vz;
                            hermite_1d(lit, ljt, npts_v, tt, (p * px + sr * cx) * ps, ax, bx, 1.0, vx.v);
                            hermite_1d(lit, ljt, npts_v, tt, (p * py + sr * cy) * ps, ay, by, 1.0, vy.v);
                            // Charge and root weight enter through the z factor alone, so the
                            // product of three directions carries them once.
                            hermite_1d(lit, ljt, npts_v, tt, (p * pz + sr * cz) * ps, az, bz, q * ww, vz.v);
                            for (int k = 0; k < np; ++k) {
                                const CompPair& cp = pairs[k];
                                acc_v[k] +=
                                    dfac[k] * dv * vx.v[cp.lxi][cp.lxj] * vy.v[cp.lyi][cp.lyj] * vz.v[cp.lzi][cp.lzj];
                            }
                        }
                    }
                }
            }
            for (int k = 0; k < np; ++k) {
                const CompPair& cp = pairs[k];
                s[cp.pos] = acc_s[k];
                if (with_t) t[cp.pos] = acc_t[k];
                // acc_t is summed whenever h or t is wanted, so h is complete even when the caller
                // passes no t.
                if (with_h) h[cp.pos] = acc_t[k] + acc_v[k];
                if (linear) lz[cp.pos] = cp.negate ? -acc_l[k] : acc_l[k];
            }
        }
    }
}

// Runs this process's share and then sums the matrices over all processes, which leaves the full
// result on each. In a parallel run every process must call it with the same choice of null
// matrices, or the sums would not pair up.
void one_electron_matrices(double* h, double* s, double* t, double* lz, int64_t l2) {
    // A process working alone (parallel flag cleared) computes every pair.
    const int nproc = PAR.goparr() ? std::max(1, int(PAR.nproc)) : 1;
    one_electron_share(h, s, t, lz, l2, nproc, PAR.me);
    if (nproc > 1) {
        if (h) pxj_gsumf(910, h, l2);
        pxj_gsumf(911, s, l2);
        if (t) pxj_gsumf(912, t, l2);
        if (lz) pxj_gsumf(913, lz, l2);
    }
}

// Forms the matrices, writes them to the direct-access file and prints them on request. A
// semiempirical run hands over to its own hook and returns before any of that. In a decomposition
// stage n and l2 shrink to the stage's size, while the records keep the full length.
void hsandt(double* h, double* s, double* t, double* lz, double* venv, int64_t l2, int print, int linear, int fenv,
            int dbg) {
    (void)venv;
    if (print && SCINP.screen && PAR.maswrk) fwrite(6, "(1X,'SCREENING VALUE=',F20.5,' IS BEING USED')", SCINP.vlamb);
    if (linear && fenv) {
        lwrite(6, "STORAGE NOT ALLOCATED IN HSANDT");
        abrt();
    }
    if (std::string(WFNOPT.semi, 4) != "NONE") {
        SEMI_HOOKS.mpcint();
        return;
    }
    // A decomposition stage restricts the shells, basis functions and nuclei (stint1).
    int n = INFOA.num;
    int save = 0;
    const int64_t lrec = l2;  // the records keep the whole molecule's length at every stage
    if (RUNOPT.runtyp == Word8("MOROKUMA")) {
        OneRange rg;
        int l1 = n;
        int64_t l2s = l2;
        stint1(rg.ish1, rg.ish2, rg.jsh1, rg.ioff, rg.iat1, rg.iat2, save, l1, l2s);
        ONE_RANGE = rg;
        n = l1;
        l2 = l2s;
    }
    one_electron_matrices(h, s, t, linear ? lz : nullptr, l2);
    // The ranges are global and one_electron_share reads them on every call, so they are reset at
    // once; otherwise a later caller would get only this stage's block.
    ONE_RANGE = OneRange{};
    if (lrec > l2) {
        // The records are written at full length, so the tail beyond the stage's triangle is
        // cleared. The null test covers lz, which is passed as null unless linear is set.
        for (double* m : {h, s, t, linear ? lz : nullptr})
            if (m) std::fill(m + l2, m + lrec, 0.0);
    }
    int32_t* dir = IOFILE.dir();
    dawrit(IOFILE.idaf, dir, h, lrec, 11, 0);
    dawrit(IOFILE.idaf, dir, s, lrec, 12, 0);
    dawrit(IOFILE.idaf, dir, t, lrec, 13, 0);
    if (linear) dawrit(IOFILE.idaf, dir, lz, lrec, 379, 0);
    // In the uncontracted basis of a relativistic step the saved copies wait for the contraction.
    if (save && lrec == int64_t(INFOA.num) * (INFOA.num + 1) / 2) {
        dawrit(IOFILE.idaf, dir, h, lrec, 311, 0);
        dawrit(IOFILE.idaf, dir, s, lrec, 312, 0);
    }
    if (dbg) {
        lwrite(6, "OVERLAP MATRIX");
        prtril(s, n);
        lwrite(6, "BARE NUCLEUS HAMILTONIAN INTEGRALS (H=T+V)");
        prtril(h, n);
        lwrite(6, "KINETIC ENERGY INTEGRALS");
        prtril(t, n);
        if (linear) {
            lwrite(6, "Z-ANGULAR MOMENTUM INTEGRALS");
            prtril(lz, n);
        }
    }
}

}  // namespace korvid
