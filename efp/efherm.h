// Hermite expansions of a primitive pair for the fragment multipole terms, and the move of a
// damped point's terms between the pair's own expansion (exponent p about P) and that of the pair
// joined with the point's damping Gaussian (exponent w = p + alpha about Q).
//
// A Hermite Gaussian of the pair times the damping Gaussian is, per axis,
//   Lambda_a(p, P) exp(-alpha (x - C)^2) = sum_{b <= a} C(a, b) k^(a-b) s^b Lambda_b(w, Q),
// with k = exp(-mu (P - C)^2), mu = p alpha / w, s = p / w (Leibniz on d^a/dP^a of k times the
// joined Gaussian, whose centre moves by s with P). With the factor k taken out, k^(c) / k is a
// polynomial h_c of P - C, so the joined density is a fixed triangular map of the pair's, made
// once per point instead of expanding the pair's components about Q again; the point's Hermite
// potential at Q goes back to P by the transposed map.
#pragma once
#include <cmath>

namespace korvid::efherm {

// Hermite expansion of one direction of a primitive pair (exponential factor left out):
// e[a][b][t], a < la, b < lb, t <= a + b.
struct Herm1d {
    double e[5][5][9];
};
inline void hermite_1d(int la, int lb, double pa, double pb, double h2p, Herm1d& E) {
    for (int a = 0; a < la; ++a) {
        for (int b = 0; b < lb; ++b) {
            double* out = E.e[a][b];
            if (a == 0 && b == 0) {
                out[0] = 1.0;
                continue;
            }
            const bool up_a = a > 0;
            const double* in = up_a ? E.e[a - 1][b] : E.e[a][b - 1];
            const double x = up_a ? pa : pb;
            const int n = a + b - 1;  // top index of the input
            for (int t = 0; t <= n + 1; ++t) {
                double v = 0;
                if (t > 0) v += h2p * in[t - 1];
                if (t <= n) v += x * in[t];
                if (t + 1 <= n) v += (t + 1) * in[t + 1];
                out[t] = v;
            }
        }
    }
}

// The gradient's Hermite cubes: a pair raised by one on its bra (up to g on f) with octupoles
// needs R to order 11.
constexpr int kC = 12;
inline int hx(int t, int u, int v) { return (t * kC + u) * kC + v; }

// Whether the move keeps the damped terms to rounding: with the damping no tighter than the pair
// the map's terms stay within some 1e-14 of the joined density's size times its factor k; a
// tighter damping re-centres the pair's polynomial far beyond its own width and cancels digits.
inline bool damp_moves_exactly(double p, double alpha) { return alpha <= p; }

// The per-axis maps m[axis][a][b] = C(a, b) h_{a-b}(x_axis) s^b, b <= a <= L, of one point and
// one primitive pair; x = P - C.
constexpr int kShiftMax = 8;
struct DampShift {
    int L = 0;
    double m[3][kShiftMax + 1][kShiftMax + 1];
};
inline void damp_shift(double mu, double s, const double* x, int L, DampShift& out) {
    out.L = L;
    double sp[kShiftMax + 1];
    sp[0] = 1.0;
    for (int b = 1; b <= L; ++b) sp[b] = sp[b - 1] * s;
    for (int ax = 0; ax < 3; ++ax) {
        // h_0 = 1, h_1 = -2 mu x, h_{c+1} = -2 mu (x h_c + c h_{c-1}).
        double h[kShiftMax + 1];
        h[0] = 1.0;
        if (L >= 1) h[1] = -2.0 * mu * x[ax];
        for (int c = 1; c < L; ++c) h[c + 1] = -2.0 * mu * (x[ax] * h[c] + c * h[c - 1]);
        for (int a = 0; a <= L; ++a) {
            double binom = 1.0;  // C(a, b)
            for (int b = 0; b <= a; ++b) {
                out.m[ax][a][b] = binom * h[a - b] * sp[b];
                binom = binom * (a - b) / (b + 1);
            }
        }
    }
}

// The pair's density d (entries t + u + v <= L of a cube) as the joined density dq about Q
// (without the factor k): dq_b = sum_{a >= b} M[a][b] d_a, axis by axis. dq may not alias d.
inline void pair_to_damped(const DampShift& sh, int L, const double* d, double* dq) {
    double t1[kC * kC * kC], t2[kC * kC * kC];
    for (int b = 0; b <= L; ++b)
        for (int u = 0; u <= L - b; ++u)
            for (int v = 0; v <= L - b - u; ++v) {
                double a_sum = 0;
                for (int a = b; a <= L - u - v; ++a) a_sum += sh.m[0][a][b] * d[hx(a, u, v)];
                t1[hx(b, u, v)] = a_sum;
            }
    for (int t = 0; t <= L; ++t)
        for (int b = 0; b <= L - t; ++b)
            for (int v = 0; v <= L - t - b; ++v) {
                double a_sum = 0;
                for (int a = b; a <= L - t - v; ++a) a_sum += sh.m[1][a][b] * t1[hx(t, a, v)];
                t2[hx(t, b, v)] = a_sum;
            }
    for (int t = 0; t <= L; ++t)
        for (int u = 0; u <= L - t; ++u)
            for (int b = 0; b <= L - t - u; ++b) {
                double a_sum = 0;
                for (int a = b; a <= L - t - u; ++a) a_sum += sh.m[2][a][b] * t2[hx(t, u, a)];
                dq[hx(t, u, b)] = a_sum;
            }
}

// A Hermite potential at Q (entries t + u + v <= L) as the one the pair's own density meets:
// wp_a = sum_{b <= a} M[a][b] wq_b, so that d . wp = dq . wq. wp may not alias wq.
inline void damped_to_pair(const DampShift& sh, int L, const double* wq, double* wp) {
    double t1[kC * kC * kC], t2[kC * kC * kC];
    for (int t = 0; t <= L; ++t)
        for (int u = 0; u <= L - t; ++u)
            for (int a = 0; a <= L - t - u; ++a) {
                double b_sum = 0;
                for (int b = 0; b <= a; ++b) b_sum += sh.m[2][a][b] * wq[hx(t, u, b)];
                t1[hx(t, u, a)] = b_sum;
            }
    for (int t = 0; t <= L; ++t)
        for (int a = 0; a <= L - t; ++a)
            for (int v = 0; v <= L - t - a; ++v) {
                double b_sum = 0;
                for (int b = 0; b <= a; ++b) b_sum += sh.m[1][a][b] * t1[hx(t, b, v)];
                t2[hx(t, a, v)] = b_sum;
            }
    for (int a = 0; a <= L; ++a)
        for (int u = 0; u <= L - a; ++u)
            for (int v = 0; v <= L - a - u; ++v) {
                double b_sum = 0;
                for (int b = 0; b <= a; ++b) b_sum += sh.m[0][a][b] * t2[hx(b, u, v)];
                wp[hx(a, u, v)] = b_sum;
            }
}

}  // namespace korvid::efherm
