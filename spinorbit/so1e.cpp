// One-electron spin-orbit integrals by Rys quadrature over the nuclear attraction: the bra and
// ket derivatives of the one-dimensional integrals give the cross product of the gradients,
// <d_a i| Z/r_C |d_b j> - <d_b i| Z/r_C |d_a j>, which is Z <i| (r_C x grad) / r_C^3 |j>.
#include "spinorbit/so1e.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

constexpr int kMaxL = 4;       // g shells
constexpr int kN = kMaxL + 2;  // one-dimensional indices 0 .. l + 1
constexpr int kNc = 15;        // components of a g shell
constexpr double kTwoOverSqrtPi = 1.1283791670955126;

// One coordinate: I(n, m) = integral of (x - A)^n (x - B)^m for n <= li + 1, m <= lj + 1 at one
// root, and the bra and ket derivatives dA, dB for n <= li, m <= lj.
struct Xyz {
    double i[kN + kN][kN], da[kN][kN], db[kN][kN];
};

void xyz1e(Xyz& r, int li, int lj, double c00, double b00, double ab, double start, double ag, double ah) {
    const int top = li + lj + 2;
    r.i[0][0] = start;
    if (top >= 1) r.i[1][0] = c00 * start;
    for (int n = 1; n < top; ++n) r.i[n + 1][0] = c00 * r.i[n][0] + n * b00 * r.i[n - 1][0];
    // Transfer to the second index: (x - B) = (x - A) + (A - B).
    for (int m = 0; m <= lj; ++m)
        for (int n = 0; n <= top - m - 1; ++n) r.i[n][m + 1] = r.i[n + 1][m] + ab * r.i[n][m];
    for (int n = 0; n <= li; ++n)
        for (int m = 0; m <= lj; ++m) {
            r.da[n][m] = (n > 0 ? n * r.i[n - 1][m] : 0.0) - 2 * ag * r.i[n + 1][m];
            r.db[n][m] = (m > 0 ? m * r.i[n][m - 1] : 0.0) - 2 * ah * r.i[n][m + 1];
        }
}

}  // namespace

void setpnrm() {
    SHLNRM.pnrm[0] = 0;
    for (int c = 1; c <= 84; ++c) SHLNRM.pnrm[size_t(c)] = component_norm(c);
}

void setconi(double* coef, int p) {
    for (int c = 1; c <= 84; ++c) coef[c - 1] = component_coef(c, p);
}

void so1e_integrals(const double* zeff, double* lx, double* ly, double* lz, int onecnt) {
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double cutoff = OUTPUT.itol * 2.30258;
    setpnrm();
    double* out[3] = {lx, ly, lz};
    std::vector<double> ci(84), cj(84);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            if (onecnt == 1 && NSHEL.katom[ii] != NSHEL.katom[jj]) continue;
            const double* A = INFOA.c[size_t(NSHEL.katom[ii])].data();
            const double* B = INFOA.c[size_t(NSHEL.katom[jj])].data();
            const int li = NSHEL.ktype[ii] - 1, lj = NSHEL.ktype[jj] - 1;
            const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            double rr = 0;
            for (int x = 0; x < 3; ++x) rr += (A[x] - B[x]) * (A[x] - B[x]);
            double acc[kNc][kNc][3] = {};
            for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
                for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
                    const double ag = NSHEL.ex[size_t(ig)], ah = NSHEL.ex[size_t(jg)], a = ag + ah;
                    const double e = ag * ah * rr / a;
                    if (e > cutoff) continue;
                    double p[3];
                    for (int x = 0; x < 3; ++x) p[x] = (ag * A[x] + ah * B[x]) / a;
                    const double f0 = kTwoOverSqrtPi * std::exp(-e) / a;
                    setconi(ci.data(), ig);
                    setconi(cj.data(), jg);
                    for (int c = 1; c <= INFOA.nat; ++c) {
                        const double z = zeff[c - 1];
                        if (z == 0) continue;
                        const double* C = INFOA.c[size_t(c)].data();
                        double pc = 0;
                        for (int x = 0; x < 3; ++x) pc += (p[x] - C[x]) * (p[x] - C[x]);
                        ROOT.xx = a * pc;
                        ROOT.nroots = (li + lj + 1) / 2 + 2;
                        rys_roots();
                        for (int r = 1; r <= ROOT.nroots; ++r) {
                            const double u = ROOT.u[size_t(r)], w = ROOT.w[size_t(r)];
                            const double uu = 1 / (a * (1 + u)), b00 = uu / 2;
                            Xyz d[3];
                            for (int x = 0; x < 3; ++x) {
                                const double c00 = uu * (a * u * C[x] + a * p[x]) - A[x];
                                const double start = x == 2 ? z * w * f0 * std::sqrt(M_PI) : std::sqrt(M_PI);
                                xyz1e(d[x], li, lj, c00, b00, A[x] - B[x], start, ag, ah);
                            }
                            for (int i = mini; i <= maxi; ++i) {
                                const CartPow& pi = cart_powers(i);
                                const int jtop = ii == jj ? i - 1 : maxj;
                                for (int j = minj; j <= jtop; ++j) {
                                    const CartPow& pj = cart_powers(j);
                                    const int nx = pi.lx, ny = pi.ly, nz = pi.lz, mx = pj.lx, my = pj.ly, mz = pj.lz;
                                    const double f = ci[size_t(i - 1)] * cj[size_t(j - 1)];
                                    double* t = acc[i - mini][j - minj];
                                    t[0] += f * d[0].i[nx][mx] *
                                            (d[1].da[ny][my] * d[2].db[nz][mz] - d[1].db[ny][my] * d[2].da[nz][mz]);
                                    t[1] += f * d[1].i[ny][my] *
                                            (d[2].da[nz][mz] * d[0].db[nx][mx] - d[2].db[nz][mz] * d[0].da[nx][mx]);
                                    t[2] += f * d[2].i[nz][mz] *
                                            (d[0].da[nx][mx] * d[1].db[ny][my] - d[0].db[nx][mx] * d[1].da[ny][my]);
                                }
                            }
                        }
                    }
                }
            for (int i = mini; i <= maxi; ++i) {
                const int jtop = ii == jj ? i - 1 : maxj;
                for (int j = minj; j <= jtop; ++j) {
                    const int64_t n = NSHEL.kloc[ii] + i - mini, m = NSHEL.kloc[jj] + j - minj;
                    const size_t k = size_t(n * (n - 1) / 2 + m - 1);
                    const double nf = SHLNRM.pnrm[size_t(i)] * SHLNRM.pnrm[size_t(j)];
                    for (int x = 0; x < 3; ++x) out[x][k] += nf * acc[i - mini][j - minj][x];
                }
            }
        }
}

}  // namespace korvid
