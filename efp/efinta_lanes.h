// The lane kernels of the fragment multipole integrals: the Hermite Coulomb integrals of eight
// points at a time at one primitive pair, undamped (batch_term) and damped (damped_lanes), in
// tables by the pair's Hermite order and the points' highest order. The header is compiled twice:
// in efinta_plain.cpp for any x86-64 processor and in efinta_avx2.cpp with AVX2 and fused
// multiply-adds, chosen once at run time. The kernels therefore live in an unnamed namespace (each
// build keeps its own copies) and use no inline function of another header that the linker could
// take from the other build.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "efp/efboys.h"

namespace korvid::eflanes {

// Points of one highest order in groups of kLanes for the undamped part (the moments weighted as
// Point's ths and oms); the moments of orders a point does not bring are zero, and a short last
// group is filled with zero moments.
constexpr int kLanes = 8;
struct PointBatch {
    int top = 0;
    alignas(64) double c[3][kLanes];  // every row of lanes one cache line
    double q[kLanes], mu[3][kLanes], th[6][kLanes], om[10][kLanes];
};


// The damped points in reach of one primitive pair (exponent p, centre P), gathered by highest
// order into groups of kLanes. The damping Gaussian of lane l (exponent alpha, factor B, centre C)
// joins the pair's: exponent w = p + alpha, centre Q with Q - C = s (P - C), s = p / w, and the
// factor B exp(-mu |P - C|^2) 2 pi / w, mu = p alpha / w; the kernel makes these from the fields
// below, lane-parallel (the gathering stays free of divisions). Idle lanes have zero moments,
// factor and distances, and w = 1.
struct DampedGroup {
    PointBatch bt;
    double p = 0;  // the pair's exponent
    double w[kLanes], rx[kLanes], ry[kLanes], rz[kLanes];  // rx, ry, rz: P - C
    double r2[kLanes], alpha[kLanes], b[kLanes];            // r2: |P - C|^2
    int n = 0;
};


using BatchFn = void (*)(double, const double*, const PointBatch&, double*, double*, bool);
using DampedFn = void (*)(const DampedGroup&, double*, double*, double*);
// Words of the work array of the kernels, enough for every entry of the tables.
constexpr int64_t kBatchWork = int64_t(12) * 12 * 12 * 12 * kLanes;
// The AVX2 and fused multiply-add build (efinta_avx2.cpp) and the portable one (efinta_plain.cpp).
extern const BatchFn kBatchTermAvx2[9][4];
extern const DampedFn kDampedLanesAvx2[9][4];
extern const BatchFn kBatchTermPlain[9][4];
extern const DampedFn kDampedLanesPlain[9][4];

#define KV_ROW(F, l) {F<l, 0>, F<l, 1>, F<l, 2>, F<l, 3>}
#define KV_TABLE(F) \
    {KV_ROW(F, 0), KV_ROW(F, 1), KV_ROW(F, 2), KV_ROW(F, 3), KV_ROW(F, 4), KV_ROW(F, 5), KV_ROW(F, 6), KV_ROW(F, 7), \
     KV_ROW(F, 8)}

namespace {

// The McMurchie-Davidson recursion over the auxiliary order in lanes: r[n][0][0][0][lane] given,
// the lanes' P - C in (x, y, z), every r[n][t][u][v], t + u + v <= L - n, made.
template <int L>
[[gnu::always_inline]] inline void lane_recursion(double (&r)[L + 1][L + 1][L + 1][L + 1][kLanes], const double* x, const double* y,
                           const double* z) {
    constexpr int K = kLanes;
    for (int N = 1; N <= L; ++N) {
        for (int n = 0; n <= L - N; ++n) {
            auto& o = r[n];
            const auto& i = r[n + 1];
            for (int t = 1; t <= N; ++t)
                for (int u = 0; u <= N - t; ++u) {
                    const int v = N - t - u;
                    if (t > 1)
                        for (int l = 0; l < K; ++l) o[t][u][v][l] = x[l] * i[t - 1][u][v][l] + (t - 1) * i[t - 2][u][v][l];
                    else
                        for (int l = 0; l < K; ++l) o[t][u][v][l] = x[l] * i[t - 1][u][v][l];
                }
            for (int u = 1; u <= N; ++u) {
                const int v = N - u;
                if (u > 1)
                    for (int l = 0; l < K; ++l) o[0][u][v][l] = y[l] * i[0][u - 1][v][l] + (u - 1) * i[0][u - 2][v][l];
                else
                    for (int l = 0; l < K; ++l) o[0][u][v][l] = y[l] * i[0][u - 1][v][l];
            }
            if (N > 1)
                for (int l = 0; l < K; ++l) o[0][0][N][l] = z[l] * i[0][0][N - 1][l] + (N - 1) * i[0][0][N - 2][l];
            else
                for (int l = 0; l < K; ++l) o[0][0][N][l] = z[l] * i[0][0][N - 1][l];
        }
    }
}

// efboys of kLanes arguments at once, f[n][lane] = F_n(t[lane]) for n <= L: the same operations
// lane by lane, the table part gathered from the rows of the lanes below 36, the closed form for
// the others (exp(-T) only in the lanes that still need it).
template <int L>
[[gnu::always_inline]] inline void efboys_lanes(const double* t, double (&f)[L + 1][kLanes]) {
    constexpr int K = kLanes;
    const EfBoysTable& tb = efboys_table();
    int nnear = 0;
    for (int l = 0; l < K; ++l) nnear += t[l] < EfBoysTable::kTmax;
    if (nnear > 0) {
        constexpr double c[8] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040};
        constexpr double rec[13] = {1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11, 1.0 / 13,
                                    1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23, 1.0 / 25};
        int k[K];
        double d[K], e[K];
        for (int l = 0; l < K; ++l) {
            const double tc = t[l] < EfBoysTable::kTmax ? t[l] : 0.0;
            k[l] = int(tc * EfBoysTable::kInv + 0.5);
            d[l] = k[l] * EfBoysTable::kStep - tc;
        }
        // sum_j F_{L+j}(T_k) (-(t - T_k))^j / j!, by Horner, the lanes side by side.
        for (int l = 0; l < K; ++l) f[L][l] = tb.f[k[l]][L + 7] * c[7];
        for (int j = 6; j >= 0; --j)
            for (int l = 0; l < K; ++l) f[L][l] = f[L][l] * d[l] + tb.f[k[l]][L + j] * c[j];
        if constexpr (L > 0) {
            for (int l = 0; l < K; ++l) {
                const double dl = d[l];
                const double ed = 1.0 + dl * (1.0 + dl * (0.5 + dl * (1.0 / 6 + dl * (1.0 / 24 + dl * (1.0 / 120 +
                                                                                    dl * (1.0 / 720 + dl / 5040))))));
                e[l] = tb.e[k[l]] * ed;
            }
            for (int n = L - 1; n >= 0; --n)
                for (int l = 0; l < K; ++l) f[n][l] = (2.0 * (t[l] < EfBoysTable::kTmax ? t[l] : 0.0) * f[n + 1][l] + e[l]) * rec[n];
        }
    }
    if (nnear < K) {
        double g[L + 1][K], e[K], h[K];
        bool band = false;
        for (int l = 0; l < K; ++l) {
            const double tf = t[l] < EfBoysTable::kTmax ? EfBoysTable::kTmax : t[l];
            h[l] = 0.5 / tf;
            g[0][l] = 0.886226925452758014 / std::sqrt(tf);
            e[l] = 0.0;
            band = band || (t[l] >= EfBoysTable::kTmax && t[l] < FMT_EXP_DROP[L]);
        }
        if (band)
            for (int l = 0; l < K; ++l)
                if (t[l] >= EfBoysTable::kTmax && t[l] < FMT_EXP_DROP[L]) e[l] = std::exp(-t[l]);
        for (int n = 0; n < L; ++n)
            for (int l = 0; l < K; ++l) g[n + 1][l] = ((2 * n + 1) * g[n][l] - e[l]) * h[l];
        if (nnear == 0) {
            for (int n = 0; n <= L; ++n)
                for (int l = 0; l < K; ++l) f[n][l] = g[n][l];
        } else {
            for (int n = 0; n <= L; ++n)
                for (int l = 0; l < K; ++l)
                    if (t[l] >= EfBoysTable::kTmax) f[n][l] = g[n][l];
        }
    }
}

// exp(x) of kLanes arguments, -700 <= x <= 0: x = n ln 2 + r, |r| <= ln 2 / 2 (ln 2 in two
// parts), the Taylor series of exp(r) to r^13 (last term below 4e-18 relative), times 2^n from
// the exponent bits. Within a few units of the last place of the library's exp.
[[gnu::always_inline]] inline void exp_lanes(const double* x, double* out) {
    constexpr double kLog2e = 1.4426950408889634, kLn2Hi = 0.6931471803691238, kLn2Lo = 1.9082149292705877e-10;
    for (int l = 0; l < kLanes; ++l) {
        const double n = std::floor(x[l] * kLog2e + 0.5);
        const double r = (x[l] - n * kLn2Hi) - n * kLn2Lo;
        double q = 1.0 / 6227020800.0;  // 1/13!
        q = q * r + 1.0 / 479001600.0;
        q = q * r + 1.0 / 39916800.0;
        q = q * r + 1.0 / 3628800.0;
        q = q * r + 1.0 / 362880.0;
        q = q * r + 1.0 / 40320.0;
        q = q * r + 1.0 / 5040.0;
        q = q * r + 1.0 / 720.0;
        q = q * r + 1.0 / 120.0;
        q = q * r + 1.0 / 24.0;
        q = q * r + 1.0 / 6.0;
        q = q * r + 0.5;
        q = q * r + 1.0;
        q = q * r + 1.0;
        const int64_t bits = (int64_t(n) + 1023) << 52;
        double scale;
        std::memcpy(&scale, &bits, sizeof scale);
        out[l] = q * scale;
    }
}

// s[lane] = the lanes' moments (weighted as in Point) on the derivatives of R at (t, u, v).
template <int TOP, class RT>
[[gnu::always_inline]] inline void lane_moments(const RT& R, const PointBatch& bt, int t, int u, int v, double* s) {
    constexpr int K = kLanes;
    for (int l = 0; l < K; ++l) s[l] = bt.q[l] * R[t][u][v][l];
    if constexpr (TOP >= 1)
        for (int l = 0; l < K; ++l)
            s[l] -= bt.mu[0][l] * R[t + 1][u][v][l] + bt.mu[1][l] * R[t][u + 1][v][l] +
                    bt.mu[2][l] * R[t][u][v + 1][l];
    if constexpr (TOP >= 2)
        for (int l = 0; l < K; ++l)
            s[l] += bt.th[0][l] * R[t + 2][u][v][l] + bt.th[1][l] * R[t][u + 2][v][l] +
                    bt.th[2][l] * R[t][u][v + 2][l] + bt.th[3][l] * R[t + 1][u + 1][v][l] +
                    bt.th[4][l] * R[t + 1][u][v + 1][l] + bt.th[5][l] * R[t][u + 1][v + 1][l];
    if constexpr (TOP >= 3)
        for (int l = 0; l < K; ++l)
            s[l] -= bt.om[0][l] * R[t + 3][u][v][l] + bt.om[1][l] * R[t][u + 3][v][l] +
                    bt.om[2][l] * R[t][u][v + 3][l] + bt.om[3][l] * R[t + 2][u + 1][v][l] +
                    bt.om[4][l] * R[t + 2][u][v + 1][l] + bt.om[5][l] * R[t + 1][u + 2][v][l] +
                    bt.om[6][l] * R[t][u + 2][v + 1][l] + bt.om[7][l] * R[t + 1][u][v + 2][l] +
                    bt.om[8][l] * R[t][u + 1][v + 2][l] + bt.om[9][l] * R[t + 1][u + 1][v + 1][l];
}

// The damped lane tables and the undamped sums in lanes share one layout: entry (t, u, v) of lane
// l at lane_at(t, u, v) + l.
constexpr int kDl = 9;  // LIJ + 1 of the highest pair
inline int lane_at(int t, int u, int v) { return ((t * kDl + u) * kDl + v) * kLanes; }

// From T = far_threshold(L) on efboys takes the closed form (erf(sqrt T) = 1) and leaves exp(-T)
// out.
constexpr double far_threshold(int L) {
    return FMT_EXP_DROP[L] > EfBoysTable::kTmax ? FMT_EXP_DROP[L] : EfBoysTable::kTmax;
}

// The undamped term of one group of points at the pair (exponent p, centre P), added lane by lane
// into WU (t + u + v <= LIJ, at lane_at); the lanes are summed once per primitive pair. With
// closed set every lane takes the closed form whatever its argument (the per-atom sums below).
template <int LIJ, int TOP>
[[gnu::always_inline]] inline void batch_term_body(double p, const double* P, const PointBatch& bt, double* work,
                                                   double* WU, bool closed) {
    constexpr int L = LIJ + TOP;
    constexpr int K = kLanes;
    auto& r = *reinterpret_cast<double (*)[L + 1][L + 1][L + 1][L + 1][K]>(work);  // [n][t][u][v][lane]
    constexpr double kFarT = far_threshold(L);
    double x[K], y[K], z[K], tt[K];
    bool far = true;
    for (int l = 0; l < K; ++l) {
        x[l] = P[0] - bt.c[0][l];
        y[l] = P[1] - bt.c[1][l];
        z[l] = P[2] - bt.c[2][l];
        tt[l] = p * (x[l] * x[l] + y[l] * y[l] + z[l] * z[l]);
        far = far && tt[l] >= kFarT;
    }
    if constexpr (LIJ <= 1) {
        // An s- or p-type pair wholly past the threshold needs R at (0, 0, 0) and its first
        // derivatives only: the Hermite derivatives up to the points' order written out, every lane
        // in registers, rather than the tables of the recursion. With a_n = R^(n)(0, 0, 0), d a_n /
        // dx = x a_(n+1), so the first derivatives are those of the polynomial in x, y, z and a_n.
        if (closed || far) {
            const double m1 = -2.0 * p, m2 = m1 * (-2.0 * p), m3 = m2 * (-2.0 * p), m4 = m3 * (-2.0 * p);
            double w0[K], wx[K], wy[K], wz[K];  // local, so the lanes' loop has no stores to alias
            for (int l = 0; l < K; ++l) {
                const double xl = x[l], yl = y[l], zl = z[l];
                const double f0 = 0.886226925452758014 / std::sqrt(tt[l]), h = 0.5 / tt[l];
                const double f1 = f0 * h, a0 = f0, a1 = m1 * f1;
                const double f2 = 3.0 * f1 * h, a2 = m2 * f2;
                const double f3 = 5.0 * f2 * h, a3 = m3 * f3;
                const double f4 = 7.0 * f3 * h, a4 = m4 * f4;
                (void)a2, (void)a3, (void)a4;
                // The potential's pieces by order: value, and its x, y, z derivatives at fixed a_n.
                double s = bt.q[l] * a0, sx = 0, sy = 0, sz = 0;
                double n1 = 0, n2 = 0, n3 = 0, n4 = 0;  // coefficients of a1..a4 (times x_c below)
                if constexpr (LIJ == 1) n1 = bt.q[l];
                if constexpr (TOP >= 1) {
                    const double md = bt.mu[0][l] * xl + bt.mu[1][l] * yl + bt.mu[2][l] * zl;
                    s -= md * a1;
                    if constexpr (LIJ == 1) {
                        sx -= bt.mu[0][l] * a1, sy -= bt.mu[1][l] * a1, sz -= bt.mu[2][l] * a1;
                        n2 -= md;
                    }
                }
                if constexpr (TOP >= 2) {
                    const double t0 = bt.th[0][l], t1 = bt.th[1][l], t2 = bt.th[2][l], t3 = bt.th[3][l],
                                 t4 = bt.th[4][l], t5 = bt.th[5][l];
                    const double tr = t0 + t1 + t2;
                    const double qf = t0 * xl * xl + t1 * yl * yl + t2 * zl * zl + t3 * xl * yl + t4 * xl * zl + t5 * yl * zl;
                    s += tr * a1 + qf * a2;
                    if constexpr (LIJ == 1) {
                        sx += (2.0 * t0 * xl + t3 * yl + t4 * zl) * a2;
                        sy += (2.0 * t1 * yl + t3 * xl + t5 * zl) * a2;
                        sz += (2.0 * t2 * zl + t4 * xl + t5 * yl) * a2;
                        n2 += tr, n3 += qf;
                    }
                }
                if constexpr (TOP >= 3) {
                    // om: XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ
                    const double o0 = bt.om[0][l], o1 = bt.om[1][l], o2 = bt.om[2][l], o3 = bt.om[3][l],
                                 o4 = bt.om[4][l], o5 = bt.om[5][l], o6 = bt.om[6][l], o7 = bt.om[7][l],
                                 o8 = bt.om[8][l], o9 = bt.om[9][l];
                    const double cubic = xl * (xl * (o0 * xl + o3 * yl + o4 * zl) + yl * (o5 * yl + o9 * zl) + o7 * zl * zl) +
                                         yl * (yl * (o1 * yl + o6 * zl) + o8 * zl * zl) + o2 * zl * zl * zl;
                    const double lx = 3.0 * o0 + o5 + o7, ly = 3.0 * o1 + o3 + o8, lz = 3.0 * o2 + o4 + o6;
                    const double lin = lx * xl + ly * yl + lz * zl;
                    s -= cubic * a3 + lin * a2;
                    if constexpr (LIJ == 1) {
                        const double cx = 3.0 * o0 * xl * xl + 2.0 * o3 * xl * yl + 2.0 * o4 * xl * zl + o5 * yl * yl +
                                          o7 * zl * zl + o9 * yl * zl;
                        const double cy = 3.0 * o1 * yl * yl + o3 * xl * xl + 2.0 * o5 * xl * yl + 2.0 * o6 * yl * zl +
                                          o8 * zl * zl + o9 * xl * zl;
                        const double cz = 3.0 * o2 * zl * zl + o4 * xl * xl + o6 * yl * yl + 2.0 * o7 * xl * zl +
                                          2.0 * o8 * yl * zl + o9 * xl * yl;
                        sx -= cx * a3 + lx * a2, sy -= cy * a3 + ly * a2, sz -= cz * a3 + lz * a2;
                        n3 -= lin, n4 -= cubic;
                    }
                }
                w0[l] = s;
                const double g = n1 * a1 + n2 * a2 + n3 * a3 + n4 * a4;
                wx[l] = sx + xl * g;
                wy[l] = sy + yl * g;
                wz[l] = sz + zl * g;
            }
            for (int l = 0; l < K; ++l) WU[lane_at(0, 0, 0) + l] += w0[l];
            if constexpr (LIJ == 1)
                for (int l = 0; l < K; ++l) {
                    WU[lane_at(1, 0, 0) + l] += wx[l];
                    WU[lane_at(0, 1, 0) + l] += wy[l];
                    WU[lane_at(0, 0, 1) + l] += wz[l];
                }
            return;
        }
    }
    if (closed || far) {
        // Every lane on the closed form without exp(-T): efboys' operations, lane-parallel.
        double f[K], h[K];
        for (int l = 0; l < K; ++l) {
            f[l] = 0.886226925452758014 / std::sqrt(tt[l]);
            h[l] = 0.5 / tt[l];
        }
        double m = 1.0;
        for (int n = 0; n <= L; ++n, m *= -2.0 * p) {
            for (int l = 0; l < K; ++l) r[n][0][0][0][l] = m * f[l];
            if (n < L)
                for (int l = 0; l < K; ++l) f[l] = ((2 * n + 1) * f[l] - 0.0) * h[l];
        }
    } else {
        double f[L + 1][K];
        efboys_lanes<L>(tt, f);
        double m = 1.0;
        for (int n = 0; n <= L; ++n, m *= -2.0 * p)
            for (int l = 0; l < K; ++l) r[n][0][0][0][l] = m * f[n][l];
    }
    lane_recursion<L>(r, x, y, z);
    const auto& R = r[0];
    for (int t = 0; t <= LIJ; ++t)
        for (int u = 0; u <= LIJ - t; ++u)
            for (int v = 0; v <= LIJ - t - u; ++v) {
                double s[K];
                lane_moments<TOP>(R, bt, t, u, v, s);
                double* wu = WU + lane_at(t, u, v);
                for (int l = 0; l < K; ++l) wu[l] += s[l];
            }
}

template <int LIJ, int TOP>
void batch_term_kernel(double p, const double* P, const PointBatch& bt, double* work, double* WU, bool closed) {
    batch_term_body<LIJ, TOP>(p, P, bt, work, WU, closed);
}


constexpr double kBinom[9][9] = {{1},
                                 {1, 1},
                                 {1, 2, 1},
                                 {1, 3, 3, 1},
                                 {1, 4, 6, 4, 1},
                                 {1, 5, 10, 10, 5, 1},
                                 {1, 6, 15, 20, 15, 6, 1},
                                 {1, 7, 21, 35, 35, 21, 7, 1},
                                 {1, 8, 28, 56, 70, 56, 28, 8, 1}};

// The damped terms of a group at one primitive pair, as derivatives by P of the damped potential
// seen by the pair's s-type Gaussian, so that they join the undamped ones in the pair's own
// Hermite expansion. That potential is D(R) = f(R) H(s R), R = P - C, with H(X) the moments on the
// Hermite Coulomb integrals of exponent w at X and f carrying exp(-mu R^2); by Leibniz
//   d^tuv D = f sum_abc C(t,a) C(u,b) C(v,c) h_{t-a}(R_x) h_{u-b}(R_y) h_{v-c}(R_z) s^(a+b+c) S_abc,
// S_abc = (d^abc H)(Q - C) and h_n the polynomials of d^n exp(-mu x^2) = h_n(x) exp(-mu x^2):
// h_0 = 1, h_{n+1} = -2 mu (x h_n + n h_{n-1}). Added into WD (t + u + v <= LIJ, at lane_at).
template <int LIJ, int TOP>
[[gnu::always_inline]] inline void damped_lanes_body(const DampedGroup& g, double* work, double* WL, double* WD) {
    constexpr int L = LIJ + TOP;
    constexpr int K = kLanes;
    auto& r = *reinterpret_cast<double (*)[L + 1][L + 1][L + 1][L + 1][K]>(work);
    // The lanes' terms in locals: stores into the work tables could alias the group as far as
    // the compiler knows, and that kept the recursion's loops scalar.
    constexpr double kPi = 3.14159265358979323846;
    const double p = g.p;
    double x[K], y[K], z[K], w[K], rx[K], ry[K], rz[K], arg[K], fb[K], mu[K], s[K];
    for (int l = 0; l < K; ++l) {
        const double winv = 1.0 / g.w[l];
        w[l] = g.w[l], rx[l] = g.rx[l], ry[l] = g.ry[l], rz[l] = g.rz[l];
        x[l] = p * rx[l] * winv, y[l] = p * ry[l] * winv, z[l] = p * rz[l] * winv;
        fb[l] = g.b[l] * 2.0 * kPi * winv;
        // Within exp_lanes' range (the driver's lanes stop far above it).
        const double a = -p * g.alpha[l] * g.r2[l] * winv;
        arg[l] = a > -700.0 ? a : -700.0;
        mu[l] = p * g.alpha[l] * winv, s[l] = p * winv;
    }
    double tt[K], f[L + 1][K], m[K];
    for (int l = 0; l < K; ++l) tt[l] = w[l] * (x[l] * x[l] + y[l] * y[l] + z[l] * z[l]);
    efboys_lanes<L>(tt, f);
    for (int l = 0; l < K; ++l) m[l] = 1.0;
    for (int n = 0; n <= L; ++n)
        for (int l = 0; l < K; ++l) {
            r[n][0][0][0][l] = m[l] * f[n][l];
            m[l] *= -2.0 * w[l];
        }
    lane_recursion<L>(r, x, y, z);
    const auto& R = r[0];
    double gf[K];
    exp_lanes(arg, gf);
    for (int l = 0; l < K; ++l) gf[l] *= fb[l];
    if constexpr (LIJ == 0) {
        double s0[K];
        lane_moments<TOP>(R, g.bt, 0, 0, 0, s0);
        for (int l = 0; l < K; ++l) WD[l] += gf[l] * s0[l];
    } else {
        // S_abc s^(a+b+c) into WL.
        double sp[LIJ + 1][K];
        for (int l = 0; l < K; ++l) sp[0][l] = 1.0;
        for (int n = 1; n <= LIJ; ++n)
            for (int l = 0; l < K; ++l) sp[n][l] = sp[n - 1][l] * s[l];
        for (int a = 0; a <= LIJ; ++a)
            for (int b = 0; b <= LIJ - a; ++b)
                for (int c = 0; c <= LIJ - a - b; ++c) {
                    // Into a local first: WL could alias the group's moments.
                    double sm[K];
                    lane_moments<TOP>(R, g.bt, a, b, c, sm);
                    double* wl = WL + lane_at(a, b, c);
                    for (int l = 0; l < K; ++l) wl[l] = sm[l] * sp[a + b + c][l];
                }
        double hx[LIJ + 1][K], hy[LIJ + 1][K], hz[LIJ + 1][K];
        for (int l = 0; l < K; ++l) {
            hx[0][l] = hy[0][l] = hz[0][l] = 1.0;
            const double m2 = -2.0 * mu[l];
            hx[1][l] = m2 * rx[l], hy[1][l] = m2 * ry[l], hz[1][l] = m2 * rz[l];
        }
        for (int n = 1; n < LIJ; ++n)
            for (int l = 0; l < K; ++l) {
                const double m2 = -2.0 * mu[l];
                hx[n + 1][l] = m2 * (rx[l] * hx[n][l] + n * hx[n - 1][l]);
                hy[n + 1][l] = m2 * (ry[l] * hy[n][l] + n * hy[n - 1][l]);
                hz[n + 1][l] = m2 * (rz[l] * hz[n][l] + n * hz[n - 1][l]);
            }
        for (int t = 0; t <= LIJ; ++t)
            for (int u = 0; u <= LIJ - t; ++u)
                for (int v = 0; v <= LIJ - t - u; ++v) {
                    double sum[K] = {0, 0, 0, 0, 0, 0, 0, 0};
                    for (int a = 0; a <= t; ++a)
                        for (int b = 0; b <= u; ++b) {
                            const double cab = kBinom[t][a] * kBinom[u][b];
                            double hab[K];
                            for (int l = 0; l < K; ++l) hab[l] = cab * hx[t - a][l] * hy[u - b][l];
                            for (int c = 0; c <= v; ++c) {
                                const double* wl = WL + lane_at(a, b, c);
                                const double cc = kBinom[v][c];
                                for (int l = 0; l < K; ++l) sum[l] += hab[l] * cc * hz[v - c][l] * wl[l];
                            }
                        }
                    double* wd = WD + lane_at(t, u, v);
                    for (int l = 0; l < K; ++l) wd[l] += gf[l] * sum[l];
                }
    }
}
template <int LIJ, int TOP>
void damped_lanes_kernel(const DampedGroup& g, double* work, double* WL, double* WD) {
    damped_lanes_body<LIJ, TOP>(g, work, WL, WD);
}

}  // namespace
}  // namespace korvid::eflanes
