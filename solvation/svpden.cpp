// Electron density of the solute, its gradient and second derivatives at a list of points, by
// the Gaussian product rule primitive pair by primitive pair; no basis-function values are kept.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/run.h"
#include "pxj/pxj.h"
#include "solvation/svp.h"
#include "solvation/svp_pairs.h"

namespace korvid {

using namespace svp_pairs;

namespace {

void axis_factors(Xyzdn& r) {
    const int ni = (r.ni < 1 || r.ni > 7) ? 7 : r.ni, nj = (r.nj < 1 || r.nj > 7) ? 7 : r.nj;
    const double c[3] = {r.cx, r.cy, r.cz}, a[3] = {r.xi, r.yi, r.zi}, b[3] = {r.xj, r.yj, r.zj};
    double v[3];
    for (int k = 0; k < 3; ++k) {
        double f = 1.0;
        for (int e = 1; e < ni; ++e) f *= c[k] - a[k];
        for (int e = 1; e < nj; ++e) f *= c[k] - b[k];
        v[k] = f;
    }
    r.xint = v[0];
    r.yint = v[1];
    r.zint = v[2];
}

void derivative_axis(const double (*x)[7], double (*dx)[5], double (*ddx)[5], int lit, int ljt, double al, double be,
                     int order) {
    for (int a = 0; a < lit; ++a)
        for (int b = 0; b < ljt; ++b) {
            double d = -2.0 * al * x[a + 1][b] - 2.0 * be * x[a][b + 1];
            if (a > 0) d += a * x[a - 1][b];
            if (b > 0) d += b * x[a][b - 1];
            dx[a][b] = d;
            if (order < 2) continue;
            double taa = 4.0 * al * al * x[a + 2][b] - 2.0 * al * (2 * a + 1) * x[a][b];
            if (a > 1) taa += a * (a - 1) * x[a - 2][b];
            double tbb = 4.0 * be * be * x[a][b + 2] - 2.0 * be * (2 * b + 1) * x[a][b];
            if (b > 1) tbb += b * (b - 1) * x[a][b - 2];
            double tab = 4.0 * al * be * x[a + 1][b + 1];
            if (b > 0) tab -= 2.0 * al * b * x[a + 1][b - 1];
            if (a > 0) tab -= 2.0 * be * a * x[a - 1][b + 1];
            if (a > 0 && b > 0) tab += a * b * x[a - 1][b - 1];
            ddx[a][b] = taa + 2.0 * tab + tbb;
        }
}

}  // namespace

void chgxyz() { axis_factors(XYZDN); }
void denxyz() { axis_factors(XYZDEN); }

void chdxyz(const double (*x)[7], const double (*y)[7], const double (*z)[7], double (*dx)[5], double (*dy)[5],
            double (*dz)[5], double (*ddx)[5], double (*ddy)[5], double (*ddz)[5], int lit, int ljt, double alpha,
            double beta, int order) {
    derivative_axis(x, dx, ddx, lit, ljt, alpha, beta, order);
    derivative_axis(y, dy, ddy, lit, ljt, alpha, beta, order);
    derivative_axis(z, dz, ddz, lit, ljt, alpha, beta, order);
}

void svp_eldend(int32_t n, const double* pts, double* rho, double* grad, double* hess, const double* d, int32_t order) {
    const double cut = OUTPUT.itol * kRln10;
    std::fill(rho, rho + n, 0.0);
    if (order >= 1) std::fill(grad, grad + 3 * int64_t(n), 0.0);
    if (order == 2) std::fill(hess, hess + 6 * int64_t(n), 0.0);
    const int32_t me = PAR.me, nproc = std::max(1, PAR.nproc);
    double x[7][7], y[7][7], z[7][7];
    double dx[5][5], dy[5][5], dz[5][5], ddx[5][5], ddy[5][5], ddz[5][5];
    double w[225];
    for (int ii = 1; ii <= NSHEL.nshell && n > 0; ++ii) {
        for (int jj = 1; jj <= ii; ++jj) {
            const ShellPair sp = shell_pair(ii, jj);
            Xyzdn& r = XYZDN;
            r.xi = sp.a[0];
            r.yi = sp.a[1];
            r.zi = sp.a[2];
            r.xj = sp.b[0];
            r.yj = sp.b[1];
            r.zj = sp.b[2];
            primitive_pairs(sp, [&](const PrimPair& pp) {
                for (int k = 0; k < pp.nij; ++k) w[k] = density_weight(sp, d, pp.ci[k], pp.cj[k]) * pp.f[k];
                for (int32_t ip = me; ip < n; ip += nproc) {
                    const double* c = pts + 3 * ip;
                    const double ex = c[0] - pp.px, ey = c[1] - pp.py, ez = c[2] - pp.pz;
                    const double e = pp.p * (ex * ex + ey * ey + ez * ez);
                    if (e > cut) continue;
                    const double g = std::exp(-e);
                    r.cx = c[0];
                    r.cy = c[1];
                    r.cz = c[2];
                    for (int nj = 1; nj <= sp.ljt + order; ++nj)
                        for (int ni = 1; ni <= sp.lit + order; ++ni) {
                            r.ni = ni;
                            r.nj = nj;
                            chgxyz();
                            x[ni - 1][nj - 1] = r.xint;
                            y[ni - 1][nj - 1] = r.yint;
                            z[ni - 1][nj - 1] = r.zint;
                        }
                    if (order >= 1)
                        chdxyz(x, y, z, dx, dy, dz, ddx, ddy, ddz, sp.lit, sp.ljt, pp.alpha, pp.beta, order);
                    double s = 0, gx = 0, gy = 0, gz = 0, h[6] = {0, 0, 0, 0, 0, 0};
                    for (int k = 0; k < pp.nij; ++k) {
                        const CartPow& pi = cart_powers(pp.ci[k]);
                        const CartPow& pj = cart_powers(pp.cj[k]);
                        const int ax = pi.lx, bx = pj.lx, ay = pi.ly, by = pj.ly, az = pi.lz, bz = pj.lz;
                        const double t = w[k] * g;
                        s += t * x[ax][bx] * y[ay][by] * z[az][bz];
                        if (order < 1) continue;
                        gx += t * dx[ax][bx] * y[ay][by] * z[az][bz];
                        gy += t * x[ax][bx] * dy[ay][by] * z[az][bz];
                        gz += t * x[ax][bx] * y[ay][by] * dz[az][bz];
                        if (order < 2) continue;
                        h[0] += t * ddx[ax][bx] * y[ay][by] * z[az][bz];
                        h[1] += t * x[ax][bx] * ddy[ay][by] * z[az][bz];
                        h[2] += t * x[ax][bx] * y[ay][by] * ddz[az][bz];
                        h[3] += t * dx[ax][bx] * dy[ay][by] * z[az][bz];
                        h[4] += t * dx[ax][bx] * y[ay][by] * dz[az][bz];
                        h[5] += t * x[ax][bx] * dy[ay][by] * dz[az][bz];
                    }
                    rho[ip] += s;
                    if (order >= 1) {
                        grad[3 * ip] += gx;
                        grad[3 * ip + 1] += gy;
                        grad[3 * ip + 2] += gz;
                    }
                    if (order == 2)
                        for (int k = 0; k < 6; ++k) hess[6 * ip + k] += h[k];
                }
            });
        }
    }
    if (PAR.goparr()) {
        pxj_gsumf(961, rho, n);
        if (order >= 1) pxj_gsumf(962, grad, 3 * int64_t(n));
        if (order == 2) pxj_gsumf(963, hess, 6 * int64_t(n));
    }
}

void svp_eldenc(int32_t n, const double* pts, double* rho, const double* d) {
    const double cut = OUTPUT.itol * kRln10;
    std::fill(rho, rho + n, 0.0);
    double x[5][5], y[5][5], z[5][5];
    double w[225];
    for (int ii = 1; ii <= NSHEL.nshell && n > 0; ++ii) {
        for (int jj = 1; jj <= ii; ++jj) {
            const ShellPair sp = shell_pair(ii, jj);
            Xyzdn& r = XYZDEN;
            r.xi = sp.a[0];
            r.yi = sp.a[1];
            r.zi = sp.a[2];
            r.xj = sp.b[0];
            r.yj = sp.b[1];
            r.zj = sp.b[2];
            primitive_pairs(sp, [&](const PrimPair& pp) {
                for (int k = 0; k < pp.nij; ++k) w[k] = density_weight(sp, d, pp.ci[k], pp.cj[k]) * pp.f[k];
                for (int32_t ip = 0; ip < n; ++ip) {
                    const double* c = pts + 3 * ip;
                    const double ex = c[0] - pp.px, ey = c[1] - pp.py, ez = c[2] - pp.pz;
                    const double e = pp.p * (ex * ex + ey * ey + ez * ez);
                    if (e > cut) continue;
                    const double g = std::exp(-e);
                    r.cx = c[0];
                    r.cy = c[1];
                    r.cz = c[2];
                    for (int nj = 1; nj <= sp.ljt; ++nj)
                        for (int ni = 1; ni <= sp.lit; ++ni) {
                            r.ni = ni;
                            r.nj = nj;
                            denxyz();
                            x[ni - 1][nj - 1] = r.xint;
                            y[ni - 1][nj - 1] = r.yint;
                            z[ni - 1][nj - 1] = r.zint;
                        }
                    double s = 0;
                    for (int k = 0; k < pp.nij; ++k) {
                        const CartPow& pi = cart_powers(pp.ci[k]);
                        const CartPow& pj = cart_powers(pp.cj[k]);
                        s += w[k] * g * x[pi.lx][pj.lx] * y[pi.ly][pj.ly] * z[pi.lz][pj.lz];
                    }
                    rho[ip] += s;
                }
            });
        }
    }
}

}  // namespace korvid
