// The frame both rotated-axis kernels share: loops over the primitive pairs that jkdg80 left in
// JMSG80, screening, Boys values, and the turn of each primitive quartet's contracted integral and
// its explicit derivatives into the A, B and C derivatives. The kernels supply only the integral
// and its derivatives with respect to P-A, P-B, Q-C, Q-D.
#pragma once
#include <cmath>

#include "core/records/nlrc.h"
#include "derivatives/grd80.h"
#include "input/molecule.h"
#include "integrals/boys.h"

namespace korvid::grd80 {

// Component counts of shells I, J, K, L for each class (1 s only, 4 s, x, y, z).
inline constexpr int kNcomp[7][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {4, 1, 1, 1}, {4, 4, 1, 1},
                                     {4, 1, 4, 1}, {4, 4, 4, 1}, {4, 4, 4, 4}};

// Geometry of one primitive quartet.
struct Geo {
    double pa[3], pb[3], qc[3], qd[3], wp[3], wq[3];
    double r2z, r2e, r2ze;  // 1/2z, 1/2e, 1/2(z+e)
    double eps, kap;        // e/(z+e), z/(z+e)
    const double* f;        // Boys values F_0..F_n
    int n;
};

// The contracted integral and its derivatives with respect to P-A, P-B, Q-C, Q-D.
struct Idv {
    double i, v[3], u[3], vp[3], up[3];
};

// Auxiliary integrals [ab|cd]^(m), components 0 s, 1..3 x, y, z, for m = 0 .. n - (p count).
struct Aux {
    double t[4][4][4][4][6];
};

// The vertical recursion for a class with NA, NB, NC, ND components on I, J, K, L and highest
// Boys order N (the trip counts are constants, so the compiler unrolls them).
template <int NA, int NB, int NC, int ND, int N>
inline void build_aux(const Geo& g, Aux& x) {
    const double* f = g.f;
    auto& t = x.t;
    _Pragma("GCC unroll 8") for (int m = 0; m <= N; ++m) t[0][0][0][0][m] = f[m];
    _Pragma("GCC unroll 8") for (int d = 1; d < ND; ++d)
        _Pragma("GCC unroll 8") for (int m = 0; m <= N - 1; ++m) t[0][0][0][d][m] = g.qd[d - 1] * f[m] + g.wq[d - 1] * f[m + 1];
    _Pragma("GCC unroll 8") for (int c = 1; c < NC; ++c)
        _Pragma("GCC unroll 8") for (int d = 0; d < ND; ++d) {
            const int top = N - 1 - (d > 0);
            _Pragma("GCC unroll 8") for (int m = 0; m <= top; ++m) {
                double v = g.qc[c - 1] * t[0][0][0][d][m] + g.wq[c - 1] * t[0][0][0][d][m + 1];
                if (d == c) v += g.r2e * (f[m] - g.kap * f[m + 1]);
                t[0][0][c][d][m] = v;
            }
        }
    _Pragma("GCC unroll 8") for (int b = 1; b < NB; ++b)
        _Pragma("GCC unroll 8") for (int c = 0; c < NC; ++c)
            _Pragma("GCC unroll 8") for (int d = 0; d < ND; ++d) {
                const int top = N - 1 - (c > 0) - (d > 0);
                _Pragma("GCC unroll 8") for (int m = 0; m <= top; ++m) {
                    double v = g.pb[b - 1] * t[0][0][c][d][m] + g.wp[b - 1] * t[0][0][c][d][m + 1];
                    if (c == b) v += g.r2ze * t[0][0][0][d][m + 1];
                    if (d == b) v += g.r2ze * t[0][0][c][0][m + 1];
                    t[0][b][c][d][m] = v;
                }
            }
    _Pragma("GCC unroll 8") for (int a = 1; a < NA; ++a)
        _Pragma("GCC unroll 8") for (int b = 0; b < NB; ++b)
            _Pragma("GCC unroll 8") for (int c = 0; c < NC; ++c)
                _Pragma("GCC unroll 8") for (int d = 0; d < ND; ++d) {
                    const int top = N - 1 - (b > 0) - (c > 0) - (d > 0);
                    _Pragma("GCC unroll 8") for (int m = 0; m <= top; ++m) {
                        double v = g.pa[a - 1] * t[0][b][c][d][m] + g.wp[a - 1] * t[0][b][c][d][m + 1];
                        if (b == a) v += g.r2z * (t[0][0][c][d][m] - g.eps * t[0][0][c][d][m + 1]);
                        if (c == a) v += g.r2ze * t[0][b][0][d][m + 1];
                        if (d == a) v += g.r2ze * t[0][b][c][0][m + 1];
                        t[a][b][c][d][m] = v;
                    }
                }
}

// I and its explicit derivatives from the plain (p0) and raised (p1) auxiliaries, with the
// factors w (density times coefficients times prefactor, entry a + 4b + 16c + 64d, 0-based).
// ws, wp: the factors of the s and of the x, y, z components of shell L (1 when w holds them).
template <int NA, int NB, int NC, int ND>
inline void contract(const Aux& x, const double* w, double ws, double wp, Idv& p0, Idv& p1) {
    const auto& t = x.t;
    p0 = Idv{};
    p1 = Idv{};
    _Pragma("GCC unroll 8") for (int d = 0; d < ND; ++d) {
        const double sd = d ? wp : ws;
        _Pragma("GCC unroll 8") for (int c = 0; c < NC; ++c)
            _Pragma("GCC unroll 8") for (int b = 0; b < NB; ++b)
                _Pragma("GCC unroll 8") for (int a = 0; a < NA; ++a) {
                    const double f = sd * w[a + 4 * b + 16 * c + 64 * d];
                    const double* e = t[a][b][c][d];
                    p0.i += f * e[0];
                    p1.i += f * e[1];
                    if (a) {
                        const double* s = t[0][b][c][d];
                        p0.v[a - 1] += f * s[0];
                        p1.v[a - 1] += f * s[1];
                    }
                    if (b) {
                        const double* s = t[a][0][c][d];
                        p0.u[b - 1] += f * s[0];
                        p1.u[b - 1] += f * s[1];
                    }
                    if (c) {
                        const double* s = t[a][b][0][d];
                        p0.vp[c - 1] += f * s[0];
                        p1.vp[c - 1] += f * s[1];
                    }
                    if (d) {
                        const double* s = t[a][b][c][0];
                        p0.up[d - 1] += f * s[0];
                        p1.up[d - 1] += f * s[1];
                    }
                }
    }
}

// Both passes of one primitive quartet.
template <int NA, int NB, int NC, int ND, int N>
inline void both_passes(const Geo& g, const double* w, double ws, double wp, Idv& p0, Idv& p1) {
    Aux x;
    build_aux<NA, NB, NC, ND, N>(g, x);
    contract<NA, NB, NC, ND>(x, w, ws, wp, p0, p1);
}

inline void eval_class(int jtype, const Geo& g, const double* w, double ws, double wp, Idv& p0, Idv& p1) {
    switch (jtype) {
        case 1: both_passes<1, 1, 1, 1, 1>(g, w, ws, wp, p0, p1); break;
        case 2: both_passes<4, 1, 1, 1, 2>(g, w, ws, wp, p0, p1); break;
        case 3: both_passes<4, 4, 1, 1, 3>(g, w, ws, wp, p0, p1); break;
        case 4: both_passes<4, 1, 4, 1, 3>(g, w, ws, wp, p0, p1); break;
        case 5: both_passes<4, 4, 4, 1, 4>(g, w, ws, wp, p0, p1); break;
        default: both_passes<4, 4, 4, 4, 5>(g, w, ws, wp, p0, p1); break;
    }
}

// The loops. K supplies ij(i, j), k(k) hooks for coefficient folding and
// eval(l, s, geo, p0, p1) for the contracted integral of a surviving primitive quartet.
template <class Kernel>
void frame(int n, Kernel& kern) {
    Jmsg80& m = JMSG80;
    const Pair80& bra = m.ij;
    const Pair80& ket = m.kl;
    const int i0 = m.first[0], j0 = m.first[1], k0 = m.first[2], l0 = m.first[3];
    const double primcut = DSHLT.primcut;
    const bool lrc = NLRC.lrcop != 0;
    const double mu2 = NLRC.emu2;
    double f[10];
    Geo g;
    g.f = f;
    g.n = n;
    for (int i = i0; i <= m.last[0]; ++i) {
        const int jmax = m.iandj ? i : m.last[1];
        for (int j = j0; j <= jmax; ++j) {
            const int pij = 30 * (i - i0) + (j - j0);
            const double fij = bra.f[pij];
            if (fij == 0) continue;
            const double zi = 1.0 / bra.rz[pij];
            const double* p = &bra.p[3 * pij];
            for (int x = 0; x < 3; ++x) {
                g.pa[x] = p[x] - m.a[x];
                g.pb[x] = p[x] - m.b[x];
            }
            g.r2z = bra.rz2[pij];
            double gsum[3] = {0, 0, 0}, usum[3] = {0, 0, 0}, vsum[3] = {0, 0, 0}, isum = 0;
            bool any = false;
            kern.ij(i, j);
            const int kmax = m.same ? i : m.last[2];
            for (int k = k0; k <= kmax; ++k) {
                int lmax = m.kandl ? k : m.last[3];
                if (m.same && k == i) lmax = std::min(lmax, j);
                bool kset = false;
                for (int l = l0; l <= lmax; ++l) {
                    const int pkl = 30 * (k - k0) + (l - l0);
                    const double fkl = ket.f[pkl];
                    if (fkl == 0) continue;
                    const double eta = 1.0 / ket.rz[pkl];
                    const double w = 1.0 / (zi + eta);
                    const double bound = bra.v2[pij] * ket.v2[pkl] * w;
                    if (bound < primcut) continue;
                    const double rho = zi * (1.0 - zi * w);
                    const double rhop = lrc ? mu2 * rho / (mu2 + rho) : rho;
                    const double* q = &ket.p[3 * pkl];
                    double pq[3], pq2 = 0;
                    for (int x = 0; x < 3; ++x) {
                        pq[x] = p[x] - q[x];
                        pq2 += pq[x] * pq[x];
                    }
                    const double t = rhop * pq2;
                    if (!(t <= FMTTBL.tmax) && t * primcut > bound) continue;
                    fmt_values(t, n, f);
                    if (lrc) {
                        const double r = rhop / rho;
                        double s = std::sqrt(r);
                        for (int k2 = 0; k2 <= n; ++k2, s *= r) f[k2] *= s;
                    }
                    double s = std::sqrt(w) * fij * fkl;
                    if (m.same && pij != pkl) s += s;
                    g.eps = eta * w;
                    g.kap = zi * w;
                    g.r2e = ket.rz2[pkl];
                    g.r2ze = 0.5 * w;
                    for (int x = 0; x < 3; ++x) {
                        g.qc[x] = q[x] - m.c[x];
                        g.qd[x] = q[x] - m.d[x];
                        g.wp[x] = -g.eps * pq[x];
                        g.wq[x] = g.kap * pq[x];
                    }
                    if (!kset) {
                        kern.k(k);
                        kset = true;
                    }
                    Idv p0, p1;
                    kern.eval(l, s, g, p0, p1);
                    const double ak = ket.az[pkl];
                    double h[3], gg[3];
                    for (int x = 0; x < 3; ++x) {
                        gg[x] = g.kap * (p1.v[x] + p1.u[x] + p1.vp[x] + p1.up[x]) - (p1.v[x] + p1.u[x]) -
                                2 * rho * p1.i * pq[x];
                        h[x] = ak * (p0.vp[x] + p0.up[x]) - p0.vp[x] + ket.aa2z[pkl] * p0.i * m.cd[x];
                        m.fd[x][2] += h[x] - ak * gg[x];
                        gsum[x] += gg[x];
                        usum[x] += p0.u[x];
                        vsum[x] += p0.v[x];
                    }
                    isum += p0.i;
                    any = true;
                }
            }
            if (!any) continue;
            const double ai = bra.az[pij], aa2 = bra.aa2z[pij];
            for (int x = 0; x < 3; ++x) {
                const double da = ai * (gsum[x] + usum[x] + vsum[x]) - vsum[x] + aa2 * isum * m.ab[x];
                m.fd[x][0] += da;
                m.fd[x][1] += gsum[x] - da;
            }
        }
    }
}

}  // namespace korvid::grd80
