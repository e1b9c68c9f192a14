// p.V.p integrals <grad mu | V | grad nu> by Rys quadrature: the gradient of a Cartesian
// Gaussian raises and lowers one power, so the one-dimensional factors are needed one power
// beyond the shells and one more Rys root than the plain attraction integrals.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr int kMaxL = 7;
constexpr double kTwoOverSqrtPi = 1.1283791670955;

// f[m][k] = scale * sum_h W_h (c + T h - a)^m (c + T h - b)^k, m <= mi, k <= nk.
struct Fac1d {
    // Powers run from 0 to lit inclusive, one beyond the shell, because differentiation raises a
    // power by one.
    double v[kMaxL + 2][kMaxL + 2];
};
void hermite(int mi, int nk, int npts, double tscale, double c, double a, double b, double scale, Fac1d& out) {
    const int base = npts * (npts - 1) / 2 + 1;
    // Only the entries in use are cleared, so nothing beyond mi and nk may be read.
    for (int m = 0; m <= mi; ++m)
        for (int k = 0; k <= nk; ++k) out.v[m][k] = 0;
    for (int h = 0; h < npts; ++h) {
        const double u = tscale * HERMIT.h[base + h];
        const double px = c + u - a, qx = c + u - b;
        // The weight and scale enter once per abscissa. pm then carries the powers of x - a from
        // row to row, and t those of x - b along a row.
        double pm = WERMIT.w[base + h] * scale;
        for (int m = 0; m <= mi; ++m) {
            double t = pm;
            for (int k = 0; k <= nk; ++k) {
                out.v[m][k] += t;
                t *= qx;
            }
            pm *= px;
        }
    }
}

}  // namespace

// d(i,j) = [2 ai f(i+1) - i f(i-1)] x [2 aj f(j+1) - j f(j-1)] for powers i < lit, j < ljt.
void qrdderij(double d[][kMaxL + 2], const double f[][kMaxL + 2], int lit, int ljt, double ai, double aj) {
    for (int i = 0; i < lit; ++i)
        for (int j = 0; j < ljt; ++j) {
            // The derivative of x^i exp(-ai x^2) is i x^(i-1) - 2 ai x^(i+1). Both factors are
            // taken with the sign reversed, which cancels in the product. For i = 1, j = 0 this
            // gives 4 ai aj f[2][1] - 2 aj f[0][1].
            double v = 4 * ai * aj * f[i + 1][j + 1];
            // The guards leave out the lowering terms for power 0, where the index would be -1.
            if (j > 0) v -= 2 * ai * j * f[i + 1][j - 1];
            if (i > 0) v -= 2 * aj * i * f[i - 1][j + 1];
            if (i > 0 && j > 0) v += double(i) * j * f[i - 1][j - 1];
            d[i][j] = v;
        }
}

void pvp_share(double* pvp, int64_t l2, int nproc, int me, bool dlb) {
    if (WERMIT.w[1] == 0) sethermite();
    // Elements of shell pairs done elsewhere stay zero, which is what lets pvpint add up the
    // processes' results.
    std::fill(pvp, pvp + l2, 0.0);
    const double tol = OUTPUT.itol * 2.30258;
    double pnrm[85];
    // Cartesian components are numbered through all shells from s to i: 1 + 3 + 6 + 10 + 15 + 21 +
    // 28 = 84.
    for (int c = 1; c <= 84; ++c) pnrm[c] = component_norm(c);
    // A decomposition stage's ranges (ONE_RANGE, set by pvpint): row shells ish1..ish2, column
    // shells from jsh1, functions counted from ioff + 1, the nuclei iat1..iat2.
    const OneRange& rg = ONE_RANGE;
    const bool ranged = rg.ish2 > 0;
    const int nsh = ranged ? rg.ish2 : NSHEL.nshell, ish1 = ranged ? rg.ish1 : 1, jsh1 = ranged ? rg.jsh1 : 1;
    const int ioff = ranged ? rg.ioff : 0, iat1 = ranged ? rg.iat1 : 1, nat = ranged ? rg.iat2 : INFOA.nat;
    int64_t counter = -1, next = -1;
    // Dynamic balancing hands out whole row shells. The first ticket is drawn before the loop, and
    // a new one only after a match, so tickets are expected in ascending order.
    if (dlb) pxj_dlbnext(next);
    struct Comp {
        int i, j, xi, yi, zi, xj, yj, zj;
        int64_t pos;
    };
    std::vector<Comp> comps;
    std::vector<double> acc, dij;
    for (int ii = ish1; ii <= nsh; ++ii) {
        if (dlb) {
            if (ii - ish1 != next) continue;
            pxj_dlbnext(next);
        }
        const int ia = NSHEL.katom[ii];
        const double ax = INFOA.c[ia][0], ay = INFOA.c[ia][1], az = INFOA.c[ia][2];
        const int lit = NSHEL.ktype[ii], mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int loci = NSHEL.kloc[ii] - mini - ioff;
        for (int jj = jsh1; jj <= ii; ++jj) {
            // Static sharing deals out shell pairs instead: with 3 processes, process 0 takes
            // pairs 0, 3, 6. Under dlb the row is already this process's own, so all its columns
            // are done.
            if (!dlb && nproc > 1 && (++counter) % nproc != me) continue;
            const int ja = NSHEL.katom[jj];
            const double bx = INFOA.c[ja][0], by = INFOA.c[ja][1], bz = INFOA.c[ja][2];
            const int ljt = NSHEL.ktype[jj], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj - ioff;
            const bool iandj = ii == jj;
            const double rr = (ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz);
            // lit and ljt are powers plus one, so two s shells get 2 roots. The same count serves
            // as the Hermite order: its exactness up to degree 2n - 1 covers the raised powers,
            // which total lit + ljt.
            const int nroots = (lit + ljt) / 2 + 1;
            comps.clear();
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= (iandj ? i : maxj); ++j) {
                    const CartPow& pi = cart_powers(i);
                    const CartPow& pj = cart_powers(j);
                    const int64_t n = loci + i, m = locj + j;
                    comps.push_back({i, j, pi.lx, pi.ly, pi.lz, pj.lx, pj.ly, pj.lz, n * (n - 1) / 2 + m - 1});
                }
            acc.assign(comps.size(), 0.0);
            dij.resize(comps.size());
            for (int pa = i1; pa <= i2; ++pa) {
                const double ai = NSHEL.ex[pa];
                // All primitive pairs are visited even when both shells are the same, so no
                // doubling of off-diagonal primitives is needed.
                for (int pb = j1; pb <= j2; ++pb) {
                    const double aj = NSHEL.ex[pb];
                    const double a = ai + aj, ainv = 1 / a;
                    const double arg = ai * aj * rr * ainv;
                    if (arg > tol) continue;
                    const double fac = std::exp(-arg);
                    const double px = (ai * ax + aj * bx) * ainv, py = (ai * ay + aj * by) * ainv,
                                 pz = (ai * az + aj * bz) * ainv;
                    for (size_t k = 0; k < comps.size(); ++k)
                        dij[k] = fac * component_coef(comps[k].i, pa) * pnrm[comps[k].i] *
                                 component_coef(comps[k].j, pb) * pnrm[comps[k].j] * kTwoOverSqrtPi * ainv;
                    for (int ic = iat1; ic <= nat; ++ic) {
                        // The sign is that of the attraction between an electron and a nucleus;
                        // centres without charge are skipped before any roots are made.
                        const double q = -INFOA.zan[ic];
                        if (q == 0) continue;
                        const double cx = INFOA.c[ic][0], cy = INFOA.c[ic][1], cz = INFOA.c[ic][2];
                        ROOT.xx = a * ((px - cx) * (px - cx) + (py - cy) * (py - cy) + (pz - cz) * (pz - cz));
                        ROOT.nroots = nroots;
                        rys_roots();
                        for (int r = 1; r <= nroots; ++r) {
                            const double uu = a * ROOT.u[r], ww = ROOT.w[r];
                            const double ps = 1 / (a + uu), tt = std::sqrt(ps);
                            Fac1d fx, fy, fz, dx, dy, dz;
                            hermite(lit, ljt, nroots, tt, (a * px + uu * cx) * ps, ax, bx, 1.0, fx);
                            hermite(lit, ljt, nroots, tt, (a * py + uu * cy) * ps, ay, by, 1.0, fy);
                            // Charge and root weight go into the z factor alone. Since qrdderij is
                            // linear, dz inherits them, and each of the three products below
                            // contains them once.
                            hermite(lit, ljt, nroots, tt, (a * pz + uu * cz) * ps, az, bz, q * ww, fz);
                            qrdderij(dx.v, fx.v, lit, ljt, ai, aj);
                            qrdderij(dy.v, fy.v, lit, ljt, ai, aj);
                            qrdderij(dz.v, fz.v, lit, ljt, ai, aj);
                            for (size_t k = 0; k < comps.size(); ++k) {
                                const Comp& c = comps[k];
                                const double x = fx.v[c.xi][c.xj], y = fy.v[c.yi][c.yj], z = fz.v[c.zi][c.zj];
                                // The dot product of the two gradients: each term differentiates
                                // both functions in one direction and leaves plain overlap factors
                                // in the other two.
                                acc[k] += dij[k] * (dx.v[c.xi][c.xj] * y * z + x * dy.v[c.yi][c.yj] * z +
                                                    x * y * dz.v[c.zi][c.zj]);
                            }
                        }
                    }
                }
            }
            // acc holds the sum over all primitives and nuclei, so the element is assigned rather
            // than added to.
            for (size_t k = 0; k < comps.size(); ++k) pvp[comps[k].pos] = acc[k];
        }
    }
    if (dlb) pxj_dlbreset();
}

void pvpint(double* pvp, int64_t l2, int print, int& monomer) {
    monomer = 0;
    if (print) fwrite(6, "(/,10X,20(1H-),/,10X,'1 ELECTRON PVP INTEGRALS',/,10X,20(1H-))");
    // A decomposition stage fills the leading block of its own order (stint1); monomer says
    // whether the stage keeps its Hamiltonian as record 311.
    int64_t ls = l2;
    if (RUNOPT.runtyp == Word8("MOROKUMA")) {
        OneRange rg;
        int l1 = 0;
        stint1(rg.ish1, rg.ish2, rg.jsh1, rg.ioff, rg.iat1, rg.iat2, monomer, l1, ls);
        // pvp_share reads its ranges from this global, so it must be set before the call; it is
        // put back to its default afterwards, or a later call would inherit the stage's ranges.
        ONE_RANGE = rg;
    }
    const int nproc = PAR.goparr() ? std::max(1, int(PAR.nproc)) : 1;
    const bool dlb = nproc > 1 && PAR.ibtyp == 1;
    pvp_share(pvp, ls, nproc, PAR.me, dlb);
    ONE_RANGE = OneRange{};
    // When a stage fills only the leading ls words, the remainder of the caller's l2 words is
    // cleared. The sum over processes then needs to cover ls words only.
    std::fill(pvp + ls, pvp + l2, 0.0);
    if (nproc > 1) pxj_gsumf(914, pvp, ls);
}

}  // namespace korvid
