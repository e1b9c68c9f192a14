// The derivatives of the dipole integrals contracted with a density: the dipole derivatives at
// fixed density (nuclear charges included) about a given origin. Used by the analytic Hessian and
// by the applied-field gradient.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/run.h"
#include "core/tables.h"
#include "derivatives/anahess.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// s[l][m] and m1[l][m]: sum_h W_h (x - a)^l (x - b)^m (times (x - c) for m1), x = q + t H_h,
// each times t, l < 3 (bra power plus one), m < 3.
void tables(int li, int lj, double t, double q, double a, double b, double c, double s[4][3], double m1[4][3]) {
    const int npts = (li + lj + 1) / 2 + 1;
    const int base = npts * (npts - 1) / 2 + 1;
    for (int l = 0; l <= li; ++l)
        for (int m = 0; m <= lj; ++m) s[l][m] = m1[l][m] = 0;
    for (int h = 0; h < npts; ++h) {
        const double x = q + t * HERMIT.h[base + h];
        const double w = WERMIT.w[base + h] * t;
        double pa = w;
        for (int l = 0; l <= li; ++l) {
            double v = pa;
            for (int m = 0; m <= lj; ++m) {
                s[l][m] += v;
                m1[l][m] += v * (x - c);
                v *= x - b;
            }
            pa *= x - a;
        }
    }
}

}  // namespace

void dipder_dipdm(const double* d, double* dd, const double* origin) {
    if (WERMIT.w[1] == 0) sethermite();
    const int nat = INFOA.nat, nsh = NSHEL.nshell;
    std::fill(dd, dd + 9 * size_t(nat), 0.0);
    if (PAR.maswrk)
        for (int a = 1; a <= nat; ++a)
            for (int k = 0; k < 3; ++k) dd[9 * (a - 1) + 3 * k + k] = INFOA.zan[a];
    double cm[3];
    if (origin)
        std::copy(origin, origin + 3, cm);
    else
        calcom(cm[0], cm[1], cm[2]);
    const double tol = OUTPUT.itol * 2.30258;
    int64_t cnt = -1;
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= nsh; ++jj) {
            ++cnt;
            if (PAR.goparr() && (PAR.me + cnt) % PAR.nproc != 0) continue;
            const int at = NSHEL.katom[ii], bt = NSHEL.katom[jj];
            const double* A = INFOA.c[at].data();
            const double* B = INFOA.c[bt].data();
            const int la = NSHEL.ktype[ii] - 1, lb = NSHEL.ktype[jj] - 1;
            const int iloc = NSHEL.kloc[ii] - NSHEL.kmin[ii], jloc = NSHEL.kloc[jj] - NSHEL.kmin[jj];
            double rr = 0;
            for (int x = 0; x < 3; ++x) rr += (A[x] - B[x]) * (A[x] - B[x]);
            for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
                for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
                    const double ea = NSHEL.ex[ig], eb = NSHEL.ex[jg], p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double fac = std::exp(-v), t = 1 / std::sqrt(p);
                    double s[3][4][3], m[3][4][3];
                    for (int x = 0; x < 3; ++x)
                        tables(la + 1, lb, t, (ea * A[x] + eb * B[x]) / p, A[x], B[x], cm[x], s[x], m[x]);
                    auto der = [&](const double f[4][3], int l, int mm) {
                        return 2 * ea * f[l + 1][mm] - (l > 0 ? l * f[l - 1][mm] : 0.0);
                    };
                    for (int i = NSHEL.kmin[ii]; i <= NSHEL.kmax[ii]; ++i) {
                        const CartPow& pi = cart_powers(i);
                        const int li[3] = {pi.lx, pi.ly, pi.lz};
                        for (int j = NSHEL.kmin[jj]; j <= NSHEL.kmax[jj]; ++j) {
                            const CartPow& pj = cart_powers(j);
                            const int lj[3] = {pj.lx, pj.ly, pj.lz};
                            const int mu = iloc + i, nu = jloc + j;
                            const int64_t pkd = mu >= nu ? int64_t(mu) * (mu - 1) / 2 + nu - 1 : int64_t(nu) * (nu - 1) / 2 + mu - 1;
                            const double dij = 2 * d[pkd] * fac * component_coef(i, ig) * component_norm(i) *
                                               component_coef(j, jg) * component_norm(j);
                            for (int k = 0; k < 3; ++k)      // derivative direction
                                for (int c = 0; c < 3; ++c) {  // dipole component
                                    double val = 1;
                                    for (int x = 0; x < 3; ++x) {
                                        const bool dk = x == k, mc = x == c;
                                        const double(*f)[3] = mc ? m[x] : s[x];
                                        val *= dk ? der(f, li[x], lj[x]) : f[li[x]][lj[x]];
                                    }
                                    dd[9 * (at - 1) + 3 * k + c] -= dij * val;
                                }
                        }
                    }
                }
        }
    if (PAR.goparr()) pxj_gsumf(3821, dd, 9 * int64_t(nat));
}

}  // namespace korvid
