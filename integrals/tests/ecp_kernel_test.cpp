// The ECP kernels (angular code tables, closed-form and series radial integrals with their
// recurrences) against plain radial quadrature of the same integrals, entry by entry, and whole
// shell-pair blocks against the quadrature form of the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ecp.h"
#include "core/format.h"
#include "input/contrl.h"
#include "integrals/ecp.h"
#include "integrals/ecp_radial.h"
#include "integrals/ecp_special.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

// Gauss-Legendre nodes on [-1, 1].
void legendre(int n, std::vector<double>& x, std::vector<double>& w) {
    x.clear(), w.clear();
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), pp = 0;
        for (int it = 0; it < 100; ++it) {
            double p1 = 1, p2 = 0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j;
            }
            pp = n * (z * p1 - p2) / (z * z - 1);
            const double dz = p1 / pp;
            z -= dz;
            if (std::abs(dz) < 1e-16) break;
        }
        x.push_back(z);
        w.push_back(2 / ((1 - z * z) * pp * pp));
    }
}

// int_0^inf g(r) exp(-p (r - r0)^2) dr over 40 panels of 24 points on the window of the Gaussian.
template <class G>
void radial(double p, double r0, int mmax, G&& g) {
    static std::vector<double> x, w;
    if (x.empty()) legendre(24, x, w);
    const double s = 1 / std::sqrt(p);
    const double lo = std::max(0.0, r0 - 12 * s), hi = r0 + (12 + std::sqrt(mmax + 1.0)) * s;
    const int panels = 40;
    const double h = (hi - lo) / panels;
    for (int q = 0; q < panels; ++q)
        for (size_t i = 0; i < x.size(); ++i) {
            const double r = lo + h * (q + 0.5 * (x[i] + 1));
            g(r, 0.5 * h * w[i] * std::exp(-p * (r - r0) * (r - r0)));
        }
}

// ------------------------------------------------------------------ one Bessel function
TEST(EcpRadial, OneBesselTableAgainstQuadrature) {
    struct Case {
        double t, p;
        int nk, L;
    };
    // Reduced arguments on both sides of the series/closed-form switch points, exponents from
    // diffuse to steep, every term power, tables up to order 10.
    const Case cases[] = {
        {1e-7, 1.3, 0, 10}, {0.05, 0.2, 1, 10}, {0.317, 1.3, 2, 10}, {0.3171, 1.3, 0, 6},  {0.6, 7.0, 1, 10},
        {1.2, 0.05, 2, 8},  {2.99, 2.0, 0, 10}, {3.01, 2.0, 1, 10},  {3.01, 45.0, 2, 10}, {5.0, 1.0, 0, 10},
        {9.5, 3.0, 2, 10},  {14.0, 0.4, 1, 9},  {30.0, 60.0, 0, 10},
        // Just above the switch to the closed forms for each highest order.
        {1.66, 0.9, 2, 1},  {1.93, 3.0, 0, 2},  {2.13, 0.3, 1, 3},  {2.31, 1.3, 2, 4},   {2.46, 8.0, 0, 5},
        {2.60, 1.3, 1, 6},  {2.73, 0.6, 2, 7},  {2.85, 1.3, 0, 8},  {2.96, 2.2, 1, 9},   {3.06, 1.3, 2, 10},
    };
    for (const Case& c : cases) {
        const double kap = c.t * std::sqrt(c.p), rho = c.t * c.t + 0.7;
        FICMN = Ficmn{c.t, 1 / std::sqrt(c.p), std::exp(-rho), std::exp(c.t * c.t - rho)};
        std::vector<double> q((c.L + 1) * (c.L + 2) / 2), ref(q.size(), 0.0), bes(c.L + 1);
        fiecp(q.data(), 0.5 / kap, c.nk, c.L);
        radial(c.p, kap / c.p, c.nk + c.L, [&](double r, double w) {
            scaled_bessel(c.L, 2 * kap * r, bes.data());
            const double base = w * std::exp(kap * kap / c.p - rho) * std::pow(r, c.nk);
            double rn = 1;
            for (int n = 0; n <= c.L; ++n, rn *= r)
                for (int lam = 0; lam <= n; ++lam) ref[n * (n + 1) / 2 + lam] += base * rn * bes[lam];
        });
        for (int n = 0; n <= c.L; ++n) {
            double big = 0;
            for (int lam = 0; lam <= n; ++lam) big = std::max(big, std::abs(ref[n * (n + 1) / 2 + lam]));
            for (int lam = 0; lam <= n; ++lam)
                EXPECT_NEAR(q[n * (n + 1) / 2 + lam], ref[n * (n + 1) / 2 + lam], 1e-12 * big)
                    << "t=" << c.t << " p=" << c.p << " nk=" << c.nk << " n=" << n << " lambda=" << lam;
        }
    }
}

TEST(EcpRadial, ReducedIntegralCheckValues) {
    // t = 0.3, rho = 0.4: the series values of f_2(3) and f_3(4).
    FICMN = Ficmn{0.3, 1.0, std::exp(-0.4), std::exp(0.09 - 0.4)};
    EXPECT_NEAR(fsips(3, 2), 0.27807608396667, 1e-13);
    EXPECT_NEAR(fsips(4, 3), 0.14341441656863, 1e-13);
    // Above the switch the closed forms of orders 0..3 equal the series.
    struct Case {
        int k, n;
    };
    const Case entries[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {2, 3},
                            {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
    // The closed forms lose digits to cancellation at moderate t (the kernels take the series
    // there); from t = 3 on they are as good as the series.
    for (double t : {0.9, 1.7, 3.4, 6.0}) {
        const double tol = t < 3 ? 2e-9 : 2e-13;
        FICMN = Ficmn{t, 1.0, std::exp(-t * t - 0.2), std::exp(-0.2)};
        // Kept values first, as the callers order them.
        fsi(0, 0);
        fsi(1, 0);
        for (const Case& e : entries) {
            const double series = fsips(e.n, e.k);
            EXPECT_NEAR(fsi(e.k, e.n), series, tol * std::abs(series)) << "t=" << t << " K=" << e.k << " N=" << e.n;
        }
    }
    // Dawson's integral of the closed forms against mpmath.
    EXPECT_NEAR(dawson(0.3), 0.28263166502131193, 4e-16);
    EXPECT_NEAR(dawson(2.0), 0.30134038892379197, 4e-16);
    EXPECT_NEAR(dawson(4.1), 0.12596465843434613, 4e-16);
    EXPECT_NEAR(dawson(-12.0), -0.04181287645398826, 4e-16);
}

// ------------------------------------------------------------------ two Bessel functions
TEST(EcpRadial, TwoBesselTableAgainstQuadrature) {
    struct Case {
        double tA, tB, p;
        int nk, nj, LA, LB;
        bool series;  // false: the series declines (both arguments large); the caller takes the
                      // hyperbolic forms where they hold and integrates otherwise
    };
    const Case cases[] = {
        {1e-6, 0.4, 1.1, 0, 5, 4, 4, true},  {0.2, 0.3, 2.0, 1, 9, 7, 6, true},   {0.3, 0.33, 0.3, 2, 9, 7, 7, true},
        {1.0, 0.1, 4.0, 0, 7, 5, 6, true},   {0.8, 1.4, 1.0, 2, 9, 8, 7, true},   {2.5, 0.6, 0.7, 1, 6, 5, 5, true},
        {3.5, 3.2, 9.0, 0, 9, 7, 7, true},   {6.0, 0.05, 1.5, 2, 5, 4, 8, true},  {0.5, 20.0, 2.0, 1, 7, 6, 6, true},
        {5.0, 4.0, 25.0, 1, 9, 8, 8, false}, {12.0, 2.0, 3.0, 0, 7, 6, 6, false}, {7.0, 9.0, 0.8, 2, 9, 7, 7, false},
    };
    for (const Case& c : cases) {
        const double sp = std::sqrt(c.p), kA = c.tA * sp, kB = c.tB * sp;
        const double E = (c.tA + c.tB) * (c.tA + c.tB) + 0.3;
        const size_t sz = size_t(c.nj) * (c.LA + 1) * (c.LB + 1);
        std::vector<double> got(sz), ref(sz, 0.0), bA(c.LA + 1), bB(c.LB + 1);
        const bool used = fjecp_series(c.tA, c.tB, 1 / sp, E, c.nk, c.nj, c.LA, c.LB, got.data());
        ASSERT_EQ(used, c.series) << "tA=" << c.tA << " tB=" << c.tB;
        if (!used) continue;
        const double r0 = (kA + kB) / c.p;
        radial(c.p, r0, c.nk + c.nj, [&](double r, double w) {
            scaled_bessel(c.LA, 2 * kA * r, bA.data());
            scaled_bessel(c.LB, 2 * kB * r, bB.data());
            const double base = w * std::exp((kA + kB) * (kA + kB) / c.p - E) * std::pow(r, c.nk);
            double rn = 1;
            for (int j = 0; j < c.nj; ++j, rn *= r)
                for (int la = 0; la <= c.LA; ++la)
                    for (int lb = 0; lb <= c.LB; ++lb) ref[(size_t(j) * (c.LA + 1) + la) * (c.LB + 1) + lb] += base * rn * bA[la] * bB[lb];
        });
        for (int j = 0; j < c.nj; ++j) {
            double big = 0;
            for (int q = 0; q < (c.LA + 1) * (c.LB + 1); ++q) big = std::max(big, std::abs(ref[size_t(j) * (c.LA + 1) * (c.LB + 1) + q]));
            for (int la = 0; la <= c.LA; ++la)
                for (int lb = 0; lb <= c.LB; ++lb) {
                    if ((la + lb + j) % 2 || std::abs(la - lb) > j) continue;  // never contracted
                    const size_t at = (size_t(j) * (c.LA + 1) + la) * (c.LB + 1) + lb;
                    EXPECT_NEAR(got[at], ref[at], 1e-12 * big)
                        << "tA=" << c.tA << " tB=" << c.tB << " nk=" << c.nk << " j=" << j << " la=" << la << " lb=" << lb;
                }
        }
    }
}

// The hyperbolic forms of the large-argument regime: seeds from the moments of fjform, the
// closed forms of the plane-0 diagonal and the recurrences across planes, against quadrature,
// on arguments where the kernels take them (entries with la + lb > j + 2 nh are never
// contracted and come out 0).
TEST(EcpRadial, TwoBesselHyperbolicFormsAgainstQuadrature) {
    struct Case {
        double tA, tB, p;
        int nk, nj, LA, LB, nh;
    };
    // Plane 0 alone; orders 0 and 1 only (no recurrence); every diagonal order up to 4 with
    // every term power; arguments far apart; steep and diffuse exponents.
    const Case cases[] = {
        {1.0, 1.0, 1.3, 0, 1, 0, 0, 0},   {0.45, 2.5, 0.7, 2, 3, 1, 1, 0},  {1.2, 1.5, 2.0, 1, 5, 3, 3, 1},
        {1.4, 3.0, 9.0, 2, 7, 4, 4, 2},   {2.2, 2.0, 0.4, 0, 7, 5, 4, 2},   {1.6, 4.0, 1.0, 1, 9, 6, 6, 3},
        {6.0, 5.0, 30.0, 2, 9, 7, 7, 3},  {2.5, 5.5, 3.0, 2, 11, 8, 8, 4},  {7.0, 5.5, 0.5, 0, 9, 7, 6, 4},
        {20.0, 1.5, 2.0, 2, 5, 3, 2, 1},  {3.0, 1.8, 1.0, 2, 13, 10, 10, 0},
    };
    for (const Case& c : cases) {
        const double sp = std::sqrt(c.p), kA = c.tA * sp, kB = c.tB * sp;
        const double E = (c.tA + c.tB) * (c.tA + c.tB) + 0.3;
        ASSERT_TRUE(fjecp_hyperbolic_holds(c.tA, c.tB, c.nk, c.LA, c.LB, c.nh)) << "tA=" << c.tA << " tB=" << c.tB;
        const size_t sz = size_t(c.nj) * (c.LA + 1) * (c.LB + 1);
        std::vector<double> got(sz, NAN), ref(sz, 0.0), bA(c.LA + 1), bB(c.LB + 1);
        fjnew_set(c.tA, c.tB, 1 / sp, E);
        fjecp_hyperbolic(c.nk, c.nj, c.LA, c.LB, c.nh, got.data());
        const double r0 = (kA + kB) / c.p;
        radial(c.p, r0, c.nk + c.nj, [&](double r, double w) {
            scaled_bessel(c.LA, 2 * kA * r, bA.data());
            scaled_bessel(c.LB, 2 * kB * r, bB.data());
            const double base = w * std::exp((kA + kB) * (kA + kB) / c.p - E) * std::pow(r, c.nk);
            double rn = 1;
            for (int j = 0; j < c.nj; ++j, rn *= r)
                for (int la = 0; la <= c.LA; ++la)
                    for (int lb = 0; lb <= c.LB; ++lb) ref[(size_t(j) * (c.LA + 1) + la) * (c.LB + 1) + lb] += base * rn * bA[la] * bB[lb];
        });
        for (int j = 0; j < c.nj; ++j) {
            double big = 0;
            for (int q = 0; q < (c.LA + 1) * (c.LB + 1); ++q) big = std::max(big, std::abs(ref[size_t(j) * (c.LA + 1) * (c.LB + 1) + q]));
            for (int la = 0; la <= c.LA; ++la)
                for (int lb = 0; lb <= c.LB; ++lb) {
                    const size_t at = (size_t(j) * (c.LA + 1) + la) * (c.LB + 1) + lb;
                    if ((la + lb + j) % 2 || std::abs(la - lb) > j || la + lb > j + 2 * c.nh) {
                        EXPECT_EQ(got[at], 0.0) << "j=" << j << " la=" << la << " lb=" << lb;
                        continue;
                    }
                    EXPECT_NEAR(got[at], ref[at], 1e-12 * big) << "tA=" << c.tA << " tB=" << c.tB << " nk=" << c.nk << " j=" << j
                                                               << " la=" << la << " lb=" << lb;
                }
        }
    }
}

// The Dawson-type integral of the error function against mpmath, on both sides of the switch to
// Dawson's integral at 6.5 and on the negative side (H is even). The series sums about a hundred
// terms near 6.5, each carrying the rounding of its product chain: a few units in 1e-15 (the
// fitted table holds 5e-11).
TEST(EcpRadial, DawsonErfToDoublePrecision) {
    struct Case {
        double x, h;
    };
    const Case cases[] = {{0.01, 5.6415197235063154843e-05}, {0.3, 0.047833010857588664684}, {-1.0, 0.29996614486586457858},
                          {2.5, 0.22097713263684507157},     {4.0, 0.12934784993603485298},  {6.4, 0.079115935911133455284},
                          {6.6, 0.076658970228914304408},    {-9.0, 0.055905046724350460704}, {0.0, 0.0}};
    for (const Case& c : cases) EXPECT_NEAR(dawson_erf(c.x), c.h, 5e-15 * std::max(c.h, 1e-3)) << "x=" << c.x;
}

// The hyperbolic forms have moments for Bessel orders up to 6 and for term powers up to 2 once
// the plane-0 diagonal needs its closed forms; beyond that they stop the run.
void hyperbolic_beyond(int nk, int nh) {
    set_unit_stream(6, stderr);
    fjnew_set(2.0, 2.5, 0.8, 20.0);
    std::vector<double> out(size_t(9) * 9 * 9);
    fjecp_hyperbolic(nk, 3, 8, 8, nh, out.data());
    std::exit(0);
}

TEST(EcpRadial, HyperbolicFormsStopBeyondTheirTables) {
    EXPECT_EXIT(hyperbolic_beyond(2, 7), ::testing::ExitedWithCode(911 & 255), "LEMX TOO BIG, LEMX=  +7");
    EXPECT_EXIT(hyperbolic_beyond(3, 2), ::testing::ExitedWithCode(911 & 255), "NLP TOO BIG!,  +3  LEMX =  +2");
    // Orders 0 and 1 on plane 0 come from the raised seeds, which any power reaches.
    EXPECT_EXIT(hyperbolic_beyond(3, 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(hyperbolic_beyond(2, 6), ::testing::ExitedWithCode(0), "");
}

// exp(-E) int r^m exp(-p r^2) i_la(2 kA r) i_lb(2 kB r) dr by quadrature for m = nk..nk+nj-1 and
// every pair of orders, at out[(j (LA+1) + la)(LB+1) + lb], kA = tA sqrt(p), kB = tB sqrt(p).
std::vector<double> two_bessel_by_quadrature(double tA, double tB, double p, double E, int nk, int nj, int LA, int LB) {
    const double sp = std::sqrt(p), kA = tA * sp, kB = tB * sp;
    std::vector<double> ref(size_t(nj) * (LA + 1) * (LB + 1), 0.0), bA(LA + 1), bB(LB + 1);
    radial(p, (kA + kB) / p, nk + nj, [&](double r, double w) {
        scaled_bessel(LA, 2 * kA * r, bA.data());
        scaled_bessel(LB, 2 * kB * r, bB.data());
        const double base = w * std::exp((kA + kB) * (kA + kB) / p - E) * std::pow(r, nk);
        double rn = 1;
        for (int j = 0; j < nj; ++j, rn *= r)
            for (int la = 0; la <= LA; ++la)
                for (int lb = 0; lb <= LB; ++lb) ref[(size_t(j) * (LA + 1) + la) * (LB + 1) + lb] += base * rn * bA[la] * bB[lb];
    });
    return ref;
}

// The one-Bessel table of the larger argument that the small-argument forms read: the seeds
// (closed forms of orders 0 to 3, series of orders 4 to 6 or the recurrence in the order from
// the lower ones) raised by the power recurrences, every filled entry against quadrature, on
// both sides of each switch; either argument the larger; columns of the two parities filled to
// different orders.
TEST(EcpRadial, OneBesselTableOfTheLargerArgument) {
    struct Case {
        double tA, tB, E;
        int LA, LB;
    };
    const Case cases[] = {
        {0.0, 0.2, 0.5, 6, 6},      {0.317, 0.01, 0.2, 6, 6}, {0.02, 0.3171, 1.1, 3, 2}, {0.99, 0.05, 2.0, 6, 6},
        {1.01, 0.05, 2.0, 6, 6},    {0.03, 1.99, 4.3, 6, 6},  {2.01, 0.03, 4.5, 6, 6},   {4.0, 0.02, 16.1, 6, 5},
        {0.01, 9.0, 81.0, 4, 6},    {25.0, 0.004, 625.3, 6, 6}, {0.5, 0.7, 0.9, 2, 0},   {0.05, 1.5, 2.4, 0, 3},
        {6.0, 0.0, 36.2, 5, 6},     {0.04, 2.9, 8.9, 6, 6},
    };
    for (const Case& c : cases) {
        fjcmn_set_small(c.tA, c.tB, 0.8, c.E);
        sitabl(c.LA, c.LB);
        const double t = std::max(c.tA, c.tB);
        EXPECT_EQ(FICMN.t, t);
        // f_K(N) = 2^(N+1) exp(t^2 - E) int s^N exp(-(s - t)^2) exp(-2ts) i_K(2ts) ds.
        double ref[7][30] = {};
        double bes[7];
        radial(1.0, t, 29, [&](double r, double w) {
            scaled_bessel(6, 2 * t * r, bes);
            const double base = w * std::exp(t * t - c.E);
            double rn = 1;
            for (int n = 0; n < 30; ++n, rn *= r)
                for (int k = 0; k < 7; ++k) ref[k][n] += std::ldexp(base * rn * bes[k], n + 1);
        });
        auto check = [&](int k, int n) {
            EXPECT_NEAR(FSICMN.f[k][n], ref[k][n], 1e-12 * ref[k][n]) << "tA=" << c.tA << " tB=" << c.tB << " K=" << k << " N=" << n;
        };
        check(1, 0);
        for (int k = 0; k <= std::max(1, c.LA); ++k)
            for (int n = k; n <= k + 22; n += 2) check(k, n);
        for (int k = 0; k <= std::max(1, c.LB); ++k)
            for (int n = k + 1; n <= k + 21; n += 2) check(k, n);
    }
}

// Single two-Bessel integrals of the small-argument regime (eleven terms of the series of the
// smaller argument's Bessel function against the table of the larger one) against mpmath
// (40 digits, adaptive quadrature): either argument the smaller, tA tB up to 0.1, larger
// arguments on both sides of the table's switches, orders up to 6, the entry f_1(0).
TEST(EcpRadial, SmallArgumentSeriesAgainstHighPrecision) {
    struct Case {
        int n, LA, LB;
        double tA, tB, p, E, value;
    };
    const Case cases[] = {
        {0, 0, 0, 0.01, 0.5, 1.7, 0.6, 0.40660907415243932756},
        {1, 1, 0, 0.3, 1 / 3.0, 0.4, 0.8, 0.11793166792444360173},
        {2, 3, 3, 0.05, 2.0, 2.5, 4.5, 5.204859601828290177e-6},
        {1, 1, 2, 1.5, 0.06, 0.9, 2.6, 0.0005020578899954480923},
        {1, 4, 4, 0.02, 4.0, 3.0, 16.5, 1.3857619183391042055e-8},
        {2, 4, 5, 0.025, 2.9, 1.2, 8.7, 9.2545880795277747124e-8},
        {0, 6, 6, 2.9, 0.03, 0.7, 8.9, 4.6539353061130268395e-12},
        {2, 6, 6, 0.001, 8.0, 5.0, 64.2, 4.0286286076154191891e-18},
        {1, 3, 4, 0.004, 20.0, 0.2, 400.5, 2.6020068379841131912e-6},
        {0, 2, 2, 0.31, 0.32, 1.0, 0.5, 0.00032589126692459193977},
        {2, 0, 2, 0.2, 0.45, 6.0, 0.7, 0.0015047451067644729321},
        {1, 4, 3, 3.3, 0.02, 1.1, 11.0, 1.7813820377118636137e-6},
        {0, 0, 1, 0.1, 0.9, 2.2, 1.3, 0.078700155204925144735},
    };
    for (const Case& c : cases) {
        fjcmn_set_small(c.tA, c.tB, 1 / std::sqrt(c.p), c.E);
        sitabl(std::max(c.LA, c.LB), std::max(c.LA, c.LB));
        EXPECT_NEAR(fjps(c.n, c.LA, c.LB), c.value, 1e-12 * c.value) << "n=" << c.n << " LA=" << c.LA << " LB=" << c.LB;
    }
}

// The small-argument forms of the whole table (seeds by the series, raised in power, the plane-0
// diagonal by the series, the planes above by the recurrences in the orders) against quadrature
// where the kernels take them; the entries that no angular factor reaches are 0.
TEST(EcpRadial, TwoBesselSmallArgumentFormsAgainstQuadrature) {
    struct Case {
        double tA, tB, p;
        int nk, nj, LA, LB, nh;
    };
    // tA tB = 0.1 exactly; plane 0 alone; orders 0 and 1 only (no recurrence); either argument
    // the smaller; larger arguments up to 30; every term power; the recurrences in the orders at
    // the smallest arguments the kernels give them (order 3 above nh = 0 and 1, orders 4 and 5
    // one above the diagonal, order 2 at any argument).
    const Case cases[] = {
        {0.25, 0.4, 1.3, 0, 3, 1, 1, 0},   {0.2, 0.3, 0.8, 1, 1, 3, 3, 3},    {0.05, 1.0, 2.0, 2, 2, 1, 1, 1},
        {1.5, 0.06, 0.9, 1, 4, 1, 1, 0},   {0.01, 5.0, 3.0, 2, 1, 4, 4, 4},   {0.004, 20.0, 0.2, 0, 1, 2, 2, 2},
        {0.1, 1.0, 1.7, 1, 7, 3, 3, 0},    {0.8, 0.12, 2.5, 0, 6, 3, 2, 0},   {0.35, 0.1, 0.6, 2, 4, 3, 2, 1},
        {0.002, 30.0, 1.0, 2, 3, 4, 4, 3}, {0.01, 0.6, 0.5, 1, 3, 5, 5, 4},   {3e-7, 2.0, 1.0, 0, 5, 2, 2, 0},
        {0.9, 0.003, 4.0, 1, 2, 4, 3, 3},
    };
    for (const Case& c : cases) {
        const double E = (c.tA + c.tB) * (c.tA + c.tB) + 0.3;
        ASSERT_TRUE(c.tA * c.tB <= 0.1 && fjecp_small_holds(c.tA, c.tB, c.nk, c.LA, c.LB, c.nh)) << "tA=" << c.tA << " tB=" << c.tB;
        const size_t sz = size_t(c.nj) * (c.LA + 1) * (c.LB + 1);
        std::vector<double> got(sz, NAN);
        fjcmn_set_small(c.tA, c.tB, 1 / std::sqrt(c.p), E);
        fjecp_small(c.nk, c.nj, c.LA, c.LB, c.nh, got.data());
        const std::vector<double> ref = two_bessel_by_quadrature(c.tA, c.tB, c.p, E, c.nk, c.nj, c.LA, c.LB);
        for (int j = 0; j < c.nj; ++j) {
            double big = 0;
            for (int q = 0; q < (c.LA + 1) * (c.LB + 1); ++q) big = std::max(big, std::abs(ref[size_t(j) * (c.LA + 1) * (c.LB + 1) + q]));
            for (int la = 0; la <= c.LA; ++la)
                for (int lb = 0; lb <= c.LB; ++lb) {
                    const size_t at = (size_t(j) * (c.LA + 1) + la) * (c.LB + 1) + lb;
                    if ((la + lb + j) % 2 || std::abs(la - lb) > j || la + lb > j + 2 * c.nh) {
                        EXPECT_EQ(got[at], 0.0) << "j=" << j << " la=" << la << " lb=" << lb;
                        continue;
                    }
                    EXPECT_NEAR(got[at], ref[at], 1e-12 * big) << "tA=" << c.tA << " tB=" << c.tB << " nk=" << c.nk << " j=" << j
                                                               << " la=" << la << " lb=" << lb;
                }
        }
    }
}

// The table's power recurrence has columns for orders 0 to 6 only.
void recur_beyond(int lmax) {
    set_unit_stream(6, stderr);
    fjcmn_set_small(0.1, 0.5, 1.0, 0.5);
    recur(2, 22, lmax, 0.5);
    std::exit(0);
}

TEST(EcpRadial, TablePowerRecurrenceStopsOutsideItsOrders) {
    EXPECT_EXIT(recur_beyond(7), ::testing::ExitedWithCode(911 & 255), "RECUR: PASSED AN ILLEGAL VALUE, LMAX= +7");
    EXPECT_EXIT(recur_beyond(-1), ::testing::ExitedWithCode(911 & 255), "RECUR: PASSED AN ILLEGAL VALUE, LMAX= +-1");
    EXPECT_EXIT(recur_beyond(6), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(recur_beyond(0), ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------------ angular tables
TEST(EcpAngular, HarmonicTermTables) {
    const EcpHarmonics& h = ecp_harmonics();
    ASSERT_EQ(h.ilmf.size(), 122u);
    EXPECT_EQ(h.ilmf.back(), 581);
    const int per_order[] = {1, 3, 7, 13, 22, 34, 50, 70, 95, 125, 161};
    for (int l = 0; l <= 10; ++l) EXPECT_EQ(h.ilmf[(l + 1) * (l + 1)] - h.ilmf[l * l], per_order[l]) << l;
    EXPECT_NEAR(h.zlm.back(), 7.673951182219952, 1e-13);
    // Z(2, 0) = 0.9461746957575666 z^2 - 0.3153915652525222 (terms of z^2 and 1).
    const int q20 = 4 + 2 - 0;
    ASSERT_EQ(h.ilmf[q20 + 1] - h.ilmf[q20], 2);
    EXPECT_NEAR(h.zlm[h.ilmf[q20]], 0.9461746957575666, 1e-14);
    EXPECT_NEAR(h.zlm[h.ilmf[q20] + 1], -0.3153915652525222, 1e-14);
    // At (0, 0, 1) only mu = 0 survives, with sqrt((2l+1)/(4 pi)).
    double z[121];
    const double u[3] = {0, 0, 1};
    zfn(z, 10, u, h);
    for (int l = 0; l <= 10; ++l)
        for (int m = -l; m <= l; ++m)
            EXPECT_NEAR(z[l * l + l - m], m == 0 ? std::sqrt((2 * l + 1) / (4 * M_PI)) : 0.0, 1e-13) << l << " " << m;
    // The same harmonics as the direct construction at a general direction.
    const double v[3] = {0.36, -0.48, 0.8};
    zfn(z, 10, v, h);
    for (int l = 0; l <= 10; ++l)
        for (int m = -l; m <= l; ++m) EXPECT_NEAR(std::abs(z[l * l + l - m]), std::abs(real_harmonic(l, m, v[0], v[1], v[2])), 1e-13);
}

TEST(EcpAngular, PairIntegralsAreOrthonormal) {
    const EcpHarmonics& h = ecp_harmonics();
    std::vector<double> f(15625);
    ftab(f.data(), 6);
    for (int l1 = 0; l1 <= 6; ++l1)
        for (int m1 = -l1; m1 <= l1; ++m1)
            for (int l2 = 0; l2 <= 6; ++l2)
                for (int m2 = -l2; m2 <= l2; ++m2)
                    EXPECT_NEAR(dco(l1, m1, 0, 0, 0, l2, m2, f.data(), h), (l1 == l2 && m1 == m2) ? 1.0 : 0.0, 2e-13);
}

TEST(EcpAngular, CodeCountsFitTheTableCapacities) {
    struct Case {
        int k, lmax, nder, cap1, cap2;
    };
    // Energy with d and g bases, gradient with g, Hessian with f (the capacities of the records).
    const Case cases[] = {{2, 2, 0, 8520, 3424}, {4, 4, 0, 8520, 3424}, {5, 4, 0, 71660, 10555}, {6, 4, 1, 280000, 28940}};
    for (const Case& c : cases) {
        EcpCodes t;
        eccodr(t, c.k, c.lmax, c.nder);
        EXPECT_LE(t.c1.size(), size_t(c.cap1)) << c.k;
        EXPECT_LE(t.c2.size(), size_t(c.cap2)) << c.k;
        const int M = c.k * (c.k + 1) * (c.k + 2) / 6;
        EXPECT_EQ(t.idx1.size(), size_t(M) * (M + 1) / 2 + 2);
        EXPECT_EQ(t.dcoef4.size(), size_t(M) * c.lmax * c.lmax);
        // Every stored code is live and of the parity of its power.
        for (size_t q = 0; q < t.c1.size(); ++q) {
            EXPECT_GE(std::abs(t.c1[q]), 1e-10 * 3.5);
            EXPECT_EQ((t.code1[9 * q] - t.code1[9 * q + 1]) % 2, 0);
        }
    }
}

// ------------------------------------------------------------------ whole blocks
struct Term {
    double c;
    int n;
    double z;
};

void put_potential(const std::vector<std::vector<Term>>& comps) {
    ECP2 = Ecp2{};
    int pos = 0;
    for (size_t k = 0; k < comps.size(); ++k) {
        ECP2.kfirst[1][k + 1] = pos + 1;
        for (const Term& t : comps[k]) {
            ++pos;
            ECP2.clp[pos] = t.c, ECP2.nlp[pos] = t.n, ECP2.zlp[pos] = t.z;
        }
        ECP2.klast[1][k + 1] = pos;
    }
    ECP2.lmax[1] = int(comps.size()) - 1;
    ECP2.nonpot[1] = 0;
}

EcpShell make_shell(const double* at, int l, const std::vector<double>& ex, bool lshell = false) {
    EcpShell s;
    for (int x = 0; x < 3; ++x) s.a[x] = at[x];
    s.ex = ex;
    auto coefs = [&](double base) {
        std::vector<double> c;
        for (size_t i = 0; i < ex.size(); ++i) c.push_back(base * (1.0 + 0.3 * i) * std::pow(ex[i], 0.75 + 0.5 * l));
        return c;
    };
    if (lshell) {
        s.parts.push_back({1, 1, 0, coefs(0.7)});
        s.parts.push_back({2, 4, 1, coefs(0.9)});
    } else {
        s.parts.push_back({l * (l + 1) * (l + 2) / 6 + 1, (l + 1) * (l + 2) * (l + 3) / 6, l, coefs(1.0)});
    }
    return s;
}

TEST(EcpKernels, BlocksAgainstRadialQuadrature) {
    OUTPUT = Output{};
    const std::vector<std::vector<Term>> full = {
        {{-2.1, 1, 1.3}, {-0.8, 2, 0.45}, {-10.0, 1, 17.5}},
        {{6.2, 0, 3.4}, {9.1, 2, 1.1}},
        {{3.2, 0, 1.9}, {2.5, 2, 0.66}},
        {{-1.7, 0, 1.5}, {4.4, 2, 0.9}},
        {{-0.9, 1, 1.2}, {1.3, 2, 2.2}},
    };
    const std::vector<std::vector<Term>> local_only = {{{-2.1, 1, 1.3}, {-0.8, 2, 0.45}, {1.5, 0, 0.2}}};
    const double C[3] = {0.2, -0.1, 0.3};
    const double A[3] = {1.4, 0.7, -0.9};
    const double B[3] = {-1.1, 1.6, 0.4};
    // A and B with C at the product centre of their 0.8 primitives.
    const double P1[3] = {C[0] + 1.0, C[1] - 0.4, C[2] + 0.5}, P2[3] = {C[0] - 1.0, C[1] + 0.4, C[2] - 0.5};
    // Shells about 1.8 bohr from C: with tighter exponents both Bessel arguments are large and
    // most projector terms take the hyperbolic forms.
    const double Af[3] = {C[0] + 1.6, C[1] - 0.7, C[2] + 0.4}, Bf[3] = {C[0] - 1.0, C[1] + 1.4, C[2] - 0.8};
    struct Case {
        const char* what;
        const double* a;
        int la;
        std::vector<double> ea;
        bool lsh;
        const double* b;
        int lb;
        std::vector<double> eb;
        const std::vector<std::vector<Term>>* pot;
        double tol = 1e-12;
    };
    const std::vector<Case> cases = {
        {"one centre s-s", C, 0, {3.1, 0.4}, false, C, 0, {1.7, 0.12}, &full},
        {"one centre L-d", C, 1, {2.2, 0.3}, true, C, 2, {0.9}, &full},
        {"one centre g-g", C, 4, {1.1}, false, C, 4, {0.6, 2.5}, &full},
        {"one centre p-f (odd)", C, 1, {1.1}, false, C, 3, {0.6}, &full},
        {"C on A, p-d", C, 1, {4.5, 0.7}, false, A, 2, {1.3, 0.25}, &full},
        {"C on B, f-s", A, 3, {0.9}, false, C, 0, {8.0, 0.5}, &full},
        {"C on A, g-g", C, 4, {0.8}, false, A, 4, {1.4, 0.3}, &full},
        {"C on B, L-g diffuse", B, 1, {0.05, 0.9}, true, C, 4, {0.07}, &full},
        {"C on A, d-f local only", C, 2, {1.2}, false, B, 3, {0.5}, &local_only},
        {"three centres s-p", A, 0, {5.0, 0.6}, false, B, 1, {2.0, 0.2}, &full},
        {"three centres d-d", A, 2, {1.5, 0.35}, false, B, 2, {0.9}, &full},
        {"three centres f-g", A, 3, {0.7}, false, B, 4, {1.1, 0.22}, &full},
        // Two g shells expanded about a centre 1.6 bohr away: the expansion cancels about three
        // digits, and the quadrature form itself moves by 1.4e-11 of the largest element when its
        // panels go from 3 to 40, so the comparison holds to 2e-11 here.
        {"three centres g-g, one atom", A, 4, {0.6, 2.0}, false, A, 4, {1.3}, &full, 2e-11},
        {"three centres L-L steep", A, 1, {30.0, 4.0}, true, B, 1, {50.0, 0.09}, &full},
        {"three centres, product centre on C", P1, 2, {0.8}, false, P2, 3, {0.8, 0.3}, &full},
        {"three centres d-g local only", A, 2, {0.45}, false, B, 4, {0.6}, &local_only},
        {"three centres d-f, large arguments", Af, 2, {3.0, 1.2}, false, Bf, 3, {2.5}, &full},
        {"three centres L-g, large arguments", Af, 1, {4.0, 1.0}, true, Bf, 4, {2.0}, &full},
        {"raised shells h-g", A, 5, {0.9}, false, B, 4, {0.7}, &full},
        {"raised shells i-p, C on B", A, 6, {1.2}, false, C, 1, {0.5}, &full},
    };
    std::vector<double> got, ref;
    for (const Case& c : cases) {
        put_potential(*c.pot);
        const EcpShell sa = make_shell(c.a, c.la, c.ea, c.lsh), sb = make_shell(c.b, c.lb, c.eb);
        ecp_block_shells(sa, sb, 1, C, got);
        ecp_block_shells_quadrature(sa, sb, 1, C, ref);
        ASSERT_EQ(got.size(), ref.size()) << c.what;
        double big = 0;
        for (double v : ref) big = std::max(big, std::abs(v));
        ASSERT_GT(big, 0.0) << c.what;
        double err = 0;
        size_t worst = 0;
        for (size_t q = 0; q < ref.size(); ++q) {
            const double d = std::isfinite(got[q]) ? std::abs(got[q] - ref[q]) : INFINITY;
            if (d >= err) err = d, worst = q;
        }
        EXPECT_LE(err, c.tol * big) << c.what << ": element " << worst << " " << got[worst] << " against " << ref[worst]
                                    << ", largest " << big;
    }
}

}  // namespace
}  // namespace korvid
