// Derivative integrals of the electrons with point charges on the tesserae: the derivative of
// the interaction of the density with the charges taken through the centres of the basis
// functions, by Rys quadrature over all ordered primitive shell pairs, the derivative acting on
// the bra of each pair (hence twice the density).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tables.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"
#include "solvation/solvation.h"

namespace korvid {

namespace {

constexpr double kTwoOverSqrtPi = 1.1283791670955;
constexpr int kBra = 7;  // bra powers: a g shell plus the one of the derivative, plus one
constexpr int kKet = 6;  // ket powers of a g shell, plus one

using Tab = double[kBra][kKet];

// out[m][k] = scale * sum_h W_h (x_h - a)^m (x_h - b)^k over the Gauss-Hermite points
// x_h = c + t H_h of the order that integrates powers up to mi - 1 + nk - 1 exactly.
void dsxyz(int mi, int nk, double t, double c, double a, double b, double scale, Tab& out) {
    const int npts = (mi + nk - 2) / 2 + 1;
    const int base = npts * (npts - 1) / 2 + 1;
    for (int m = 0; m < mi; ++m)
        for (int k = 0; k < nk; ++k) out[m][k] = 0;
    for (int h = 0; h < npts; ++h) {
        const double x = c + t * HERMIT.h[base + h];
        const double da = x - a, db = x - b;
        double pm = WERMIT.w[base + h] * scale;
        for (int m = 0; m < mi; ++m) {
            double v = pm;
            for (int k = 0; k < nk; ++k) {
                out[m][k] += v;
                v *= db;
            }
            pm *= da;
        }
    }
}

// The bra derivative of the one-dimensional factors: d(i, j) = 2 alpha x(i+1, j) - i x(i-1, j).
void deri(Tab& d, const Tab& x, int li, int lj, double alpha) {
    for (int j = 0; j < lj; ++j) {
        d[0][j] = 2 * alpha * x[1][j];
        for (int i = 1; i < li; ++i) d[i][j] = 2 * alpha * x[i + 1][j] - i * x[i - 1][j];
    }
}

inline int64_t packed(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

struct Shell {
    int atom, lt, mini, maxi, loc, p1, p2;
    double x[3];
};
Shell shell(int s) {
    Shell r;
    r.atom = NSHEL.katom[s];
    r.lt = NSHEL.ktype[s];
    r.mini = NSHEL.kmin[s];
    r.maxi = NSHEL.kmax[s];
    r.loc = NSHEL.kloc[s] - r.mini;
    r.p1 = NSHEL.kstart[s];
    r.p2 = r.p1 + NSHEL.kng[s] - 1;
    for (int k = 0; k < 3; ++k) r.x[k] = INFOA.c[r.atom][k];
    return r;
}

// The common loops. For every point t of the list with weight w[t] (points with zero weight are
// skipped), adds w_t sum_{mu on A} sum_nu 2 D_mu,nu <d mu/dA_k| 1/|r - c_t| |nu> into
// out[3 (A - 1) + k] (per_point false) or out[3 NAT t + 3 (A - 1) + k] (per_point true). shared:
// the bra shells are dealt out over the processes (the caller sums).
void charge_derivative_loops(const double* d, const double* w, const double* x, const double* y, const double* z,
                             int32_t n, bool per_point, bool shared, double* out) {
    if (WERMIT.w[1] == 0) sethermite();
    double norm[36];
    for (int c = 1; c <= 35; ++c) norm[c] = component_norm(c);
    const double tol = OUTPUT.itol * 2.30258;
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    const bool parallel = shared && PAR.goparr() && PAR.nproc > 1;
    for (int ii = 1; ii <= nsh; ++ii) {
        if (parallel && (PAR.me + ii - 1) % PAR.nproc != 0) continue;
        const Shell a = shell(ii);
        for (int jj = 1; jj <= nsh; ++jj) {
            const Shell b = shell(jj);
            const double rr = (a.x[0] - b.x[0]) * (a.x[0] - b.x[0]) + (a.x[1] - b.x[1]) * (a.x[1] - b.x[1]) +
                              (a.x[2] - b.x[2]) * (a.x[2] - b.x[2]);
            const int nroots = (a.lt + b.lt - 1) / 2 + 1;
            const int nj = b.maxi - b.mini + 1;
            double dmn[35 * 35];
            for (int i = a.mini; i <= a.maxi; ++i)
                for (int j = b.mini; j <= b.maxi; ++j)
                    dmn[(i - a.mini) * nj + (j - b.mini)] = 2 * d[packed(a.loc + i, b.loc + j)] * norm[i] * norm[j];
            double wt[35 * 35];
            for (int ig = a.p1; ig <= a.p2; ++ig) {
                const double ea = NSHEL.ex[ig];
                for (int jg = b.p1; jg <= b.p2; ++jg) {
                    const double eb = NSHEL.ex[jg];
                    const double p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double pre = std::exp(-v) * kTwoOverSqrtPi / p;
                    for (int i = a.mini; i <= a.maxi; ++i) {
                        const double ci = component_coef(i, ig) * pre;
                        for (int j = b.mini; j <= b.maxi; ++j) {
                            const int ij = (i - a.mini) * nj + (j - b.mini);
                            wt[ij] = dmn[ij] * ci * component_coef(j, jg);
                        }
                    }
                    double q[3];
                    for (int k = 0; k < 3; ++k) q[k] = (ea * a.x[k] + eb * b.x[k]) / p;
                    for (int32_t t = 0; t < n; ++t) {
                        if (w[t] == 0) continue;
                        const double c[3] = {x[t], y[t], z[t]};
                        ROOT.xx = p * ((q[0] - c[0]) * (q[0] - c[0]) + (q[1] - c[1]) * (q[1] - c[1]) +
                                       (q[2] - c[2]) * (q[2] - c[2]));
                        ROOT.nroots = nroots;
                        rys_roots();
                        double g[3] = {0, 0, 0};
                        for (int r = 1; r <= nroots; ++r) {
                            const double u = ROOT.u[r];
                            const double tt = std::sqrt(1.0 / (p * (1 + u)));
                            double qq[3];
                            for (int k = 0; k < 3; ++k) qq[k] = (q[k] + u * c[k]) / (1 + u);
                            Tab fx, fy, fz, dx, dy, dz;
                            dsxyz(a.lt + 1, b.lt, tt, qq[0], a.x[0], b.x[0], 1.0, fx);
                            dsxyz(a.lt + 1, b.lt, tt, qq[1], a.x[1], b.x[1], 1.0, fy);
                            dsxyz(a.lt + 1, b.lt, tt, qq[2], a.x[2], b.x[2], w[t] * ROOT.w[r], fz);
                            deri(dx, fx, a.lt, b.lt, ea);
                            deri(dy, fy, a.lt, b.lt, ea);
                            deri(dz, fz, a.lt, b.lt, ea);
                            for (int i = a.mini; i <= a.maxi; ++i) {
                                const CartPow& pi = cart_powers(i);
                                for (int j = b.mini; j <= b.maxi; ++j) {
                                    const CartPow& pj = cart_powers(j);
                                    const double f = wt[(i - a.mini) * nj + (j - b.mini)];
                                    g[0] += f * dx[pi.lx][pj.lx] * fy[pi.ly][pj.ly] * fz[pi.lz][pj.lz];
                                    g[1] += f * fx[pi.lx][pj.lx] * dy[pi.ly][pj.ly] * fz[pi.lz][pj.lz];
                                    g[2] += f * fx[pi.lx][pj.lx] * fy[pi.ly][pj.ly] * dz[pi.lz][pj.lz];
                                }
                            }
                        }
                        double* o = out + (per_point ? size_t(3) * nat * t : 0) + 3 * (a.atom - 1);
                        o[0] += g[0];
                        o[1] += g[1];
                        o[2] += g[2];
                    }
                }
            }
        }
    }
}

// The one-dimensional tables hold shells up to g: a higher shell stops the run (every process
// prints the reason).
void basis_beyond_g(const char* who) {
    int lmax = 0;
    baschk(lmax);
    if (lmax <= 4) return;
    lwrite(IOFILE.iw, std::string(who) + ": CODE IS SPDFG LIMITED");
    abrt();
}

bool no_derivatives() {
    int nder = 0;
    derchk(nder);
    return nder == 0;
}

}  // namespace

void chgder(const double* d, const double* q, double* g1, double* g2, int32_t k, const double* x, const double* y,
            const double* z) {
    if (no_derivatives()) return;
    basis_beyond_g("CHGDER");
    const int32_t nat = INFOA.nat;
    double* g = k == 1 ? g1 : g2;
    std::fill(g, g + 3 * nat, 0.0);
    std::vector<double> w(q, q + PCMDIM.nts);
    for (double& v : w) v = -v;
    charge_derivative_loops(d, w.data(), x, y, z, PCMDIM.nts, false, true, g);
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(2480, g, 3 * nat);
}

void felecq(const double* d, const double* q, double* eld, const double* x, const double* y, const double* z) {
    if (no_derivatives()) return;
    basis_beyond_g("FELECQ");
    const int32_t nat = INFOA.nat, n = PCMDIM.nts;
    std::fill(eld, eld + size_t(3) * nat * n, 0.0);
    std::vector<double> w(q, q + n);
    for (double& v : w) v = -v;
    charge_derivative_loops(d, w.data(), x, y, z, n, true, true, eld);
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(2481, eld, int64_t(3) * nat * n);
}

}  // namespace korvid
