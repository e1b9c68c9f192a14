// The move of a damped point's terms between a primitive pair's Hermite expansion and that of the
// pair joined with the damping Gaussian, against expanding the pair's components about the joined
// centre directly, over shell types and damping forms (those the move is taken for: no tighter
// than the pair).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "efp/efherm.h"

namespace korvid {
namespace {

using namespace efherm;

struct Case {
    const char* what;
    int li, lj;         // angular momenta + 1 of the bra (raised by one, as the gradient takes it) and ket
    double ai, aj;      // the pair's exponents
    double alpha;       // the damping exponent
    double c[3];        // the damping centre
};

constexpr double kA[3] = {0.3, -0.4, 0.9}, kB[3] = {-1.1, 0.8, 0.2};

const Case kCases[] = {
    {"s s, point near", 1, 1, 1.3, 0.7, 0.6, {0.2, 0.1, -0.3}},
    {"p s", 2, 1, 2.0, 0.4, 1.1, {-0.5, 0.6, 0.4}},
    {"d p", 3, 2, 0.9, 1.6, 0.35, {1.2, -0.7, 1.4}},
    {"f d, diffuse damping", 4, 3, 0.8, 0.5, 0.02, {0.4, 1.9, -1.0}},
    {"g f (f bra raised)", 5, 4, 1.4, 0.9, 0.6, {-0.9, 0.3, 1.1}},
    {"g f, tight pair, damping much wider", 5, 4, 40.0, 25.0, 0.3, {0.1, -0.2, 0.5}},
    {"f f, damping as tight as the pair", 4, 4, 0.3, 0.25, 0.55, {-0.3, 0.2, 0.6}},
    {"d d, point on the pair's centre", 3, 3, 1.0, 1.0, 0.8, {-0.4, 0.2, 0.55}},
    {"f d, near the damping's cutoff", 4, 3, 1.2, 0.6, 1.5, {4.8, -4.0, 4.2}},
};

// Per axis the expansions of every component pair about P (exponent p) and about Q (w).
struct Expansions {
    Herm1d p[3], q[3];
    double s, mu, x[3];
};
Expansions expand(const Case& k) {
    Expansions e;
    const double p = k.ai + k.aj, w = p + k.alpha;
    e.s = p / w;
    e.mu = p * k.alpha / w;
    for (int ax = 0; ax < 3; ++ax) {
        const double P = (k.ai * kA[ax] + k.aj * kB[ax]) / p;
        const double Q = (p * P + k.alpha * k.c[ax]) / w;
        e.x[ax] = P - k.c[ax];
        hermite_1d(k.li, k.lj, P - kA[ax], P - kB[ax], 0.5 / p, e.p[ax]);
        hermite_1d(k.li, k.lj, Q - kA[ax], Q - kB[ax], 0.5 / w, e.q[ax]);
    }
    return e;
}

// A density of several component pairs of the case (as a pair's Hermite density is made), about P
// or about Q.
void density(const Case& k, const Expansions& e, bool at_q, std::vector<double>& d) {
    d.assign(size_t(kC) * kC * kC, 0.0);
    const Herm1d* h = at_q ? e.q : e.p;
    double wgt = 0.7;
    for (int a0 = 0; a0 < k.li; ++a0)
        for (int a1 = 0; a0 + a1 < k.li; ++a1)
            for (int b0 = 0; b0 < k.lj; ++b0)
                for (int b1 = 0; b0 + b1 < k.lj; ++b1) {
                    const int a2 = k.li - 1 - a0 - a1, b2 = k.lj - 1 - b0 - b1;
                    wgt = -0.37 * wgt + 0.21;
                    for (int t = 0; t <= a0 + b0; ++t)
                        for (int u = 0; u <= a1 + b1; ++u)
                            for (int v = 0; v <= a2 + b2; ++v)
                                d[size_t(hx(t, u, v))] += wgt * h[0].e[a0][b0][t] * h[1].e[a1][b1][u] * h[2].e[a2][b2][v];
                }
}

TEST(EfpDampedShift, JoinedDensityMatchesTheExpansionAboutTheJoinedCentre) {
    for (const Case& k : kCases) {
        ASSERT_TRUE(damp_moves_exactly(k.ai + k.aj, k.alpha)) << k.what;
        const Expansions e = expand(k);
        const int L = k.li + k.lj - 2;
        DampShift sh;
        damp_shift(e.mu, e.s, e.x, L, sh);
        // One axis at a time: each component pair's coefficients.
        for (int ax = 0; ax < 3; ++ax)
            for (int a = 0; a < k.li; ++a)
                for (int b = 0; b < k.lj; ++b) {
                    double big = 0;
                    for (int t = 0; t <= a + b; ++t) big = std::max(big, std::fabs(e.q[ax].e[a][b][t]));
                    for (int t = 0; t <= a + b; ++t) {
                        double moved = 0;
                        for (int r = t; r <= a + b; ++r) moved += sh.m[ax][r][t] * e.p[ax].e[a][b][r];
                        EXPECT_NEAR(moved, e.q[ax].e[a][b][t], 1e-12 * big)
                            << k.what << " axis " << ax << " a " << a << " b " << b << " t " << t;
                    }
                }
        // The whole cube.
        std::vector<double> dp, dq, moved(size_t(kC) * kC * kC, 0.0);
        density(k, e, false, dp);
        density(k, e, true, dq);
        pair_to_damped(sh, L, dp.data(), moved.data());
        double big = 0;
        for (int t = 0; t <= L; ++t)
            for (int u = 0; u <= L - t; ++u)
                for (int v = 0; v <= L - t - u; ++v) big = std::max(big, std::fabs(dq[size_t(hx(t, u, v))]));
        ASSERT_GT(big, 0.0) << k.what;
        for (int t = 0; t <= L; ++t)
            for (int u = 0; u <= L - t; ++u)
                for (int v = 0; v <= L - t - u; ++v)
                    EXPECT_NEAR(moved[size_t(hx(t, u, v))], dq[size_t(hx(t, u, v))], 1e-12 * big)
                        << k.what << " " << t << u << v;
    }
}

// The potential moved back to the pair meets any density as the moved density meets the potential.
TEST(EfpDampedShift, PotentialMovedBackIsTheTransposedMap) {
    for (const Case& k : kCases) {
        const Expansions e = expand(k);
        for (const int L : {k.li + k.lj - 2, k.li + k.lj - 1}) {
            DampShift sh;
            damp_shift(e.mu, e.s, e.x, L, sh);
            std::vector<double> d(size_t(kC) * kC * kC, 0.0), wq(d.size(), 0.0), dq(d.size()), wp(d.size());
            for (int t = 0, n = 0; t <= L; ++t)
                for (int u = 0; u <= L - t; ++u)
                    for (int v = 0; v <= L - t - u; ++v, ++n) {
                        d[size_t(hx(t, u, v))] = std::sin(0.9 * n + 0.3);
                        wq[size_t(hx(t, u, v))] = std::cos(1.3 * n - 0.2);
                    }
            pair_to_damped(sh, L, d.data(), dq.data());
            damped_to_pair(sh, L, wq.data(), wp.data());
            // Entry by entry: the unit densities pick single entries of the maps.
            for (int t = 0; t <= L; ++t)
                for (int u = 0; u <= L - t; ++u)
                    for (int v = 0; v <= L - t - u; ++v) {
                        std::vector<double> unit(d.size(), 0.0), moved(d.size());
                        unit[size_t(hx(t, u, v))] = 1.0;
                        pair_to_damped(sh, L, unit.data(), moved.data());
                        double dot = 0, scale = 0;
                        for (int a = 0; a <= L; ++a)
                            for (int b = 0; b <= L - a; ++b)
                                for (int c = 0; c <= L - a - b; ++c) {
                                    const double term = moved[size_t(hx(a, b, c))] * wq[size_t(hx(a, b, c))];
                                    dot += term;
                                    scale = std::max(scale, std::fabs(term));
                                }
                        EXPECT_NEAR(wp[size_t(hx(t, u, v))], dot, 1e-13 * std::max(scale, 1.0))
                            << k.what << " L " << L << " entry " << t << u << v;
                    }
        }
    }
}

}  // namespace
}  // namespace korvid
