// Rys roots and weights: moments against the Boys function, fitted against general method,
// behaviour at the interval breakpoints, sample values and failure reports.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <vector>

#include "core/format.h"
#include "integrals/integrals.h"
#include "integrals/rys_fit.h"

namespace korvid {
namespace {

// F_m(X) = int_0^1 t^(2m) exp(-X t^2) dt, computed independently: the all-positive series
// exp(-X) sum (2X)^k / ((2m+1)(2m+3)...(2m+2k+1)) for moderate X, upward recursion from
// F_0 = sqrt(pi/X) erf(sqrt X) / 2 for large X (stable there).
long double boys(int m, long double x) {
    if (x < 45) {
        long double term = 1.0L / (2 * m + 1), sum = term;
        for (int k = 1; k < 400; ++k) {
            term *= 2 * x / (2 * m + 2 * k + 1);
            sum += term;
            if (term < sum * 1e-21L) break;
        }
        return std::exp(-x) * sum;
    }
    long double f = 0.5L * std::sqrt(M_PIl / x) * std::erf(std::sqrt(x));
    for (int k = 0; k < m; ++k) f = ((2 * k + 1) * f - std::exp(-x)) / (2 * x);
    return f;
}

struct Rule {
    std::vector<double> u, w;
};

Rule run(int n, double x, bool general) {
    ROOT.xx = x;
    ROOT.nroots = n;
    if (general) root6();
    else rys_roots();
    Rule r;
    for (int i = 1; i <= n; ++i) {
        r.u.push_back(ROOT.u[i]);
        r.w.push_back(ROOT.w[i]);
    }
    return r;
}

double rel(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

// Every breakpoint of the fitted rules and every switch of the general method.
const std::vector<double> kBreaks = {3e-7, 1, 3, 5, 10, 15, 20, 25, 33, 35, 40, 47, 53, 59,
                                     29, 37, 43, 49, 55, 60, 65, 71, 76, 81, 86, 91, 96};

std::vector<double> grid() {
    std::vector<double> xs = {0, 1e-12, 1e-8, 1e-4, 0.3, 0.77, 2.2, 4.4, 6.1, 8.8, 12.3, 17.1, 22.2, 27.7,
                              31.5, 36.6, 44.4, 50.5, 57.3, 63.2, 75.0, 88.8, 120, 300, 1e4};
    for (double b : kBreaks) {
        xs.push_back(b);
        xs.push_back(std::nextafter(b, 1e300));
        xs.push_back(b * (1 - 1e-9));
    }
    return xs;
}

// Sum W (t^2)^m = F_m for m = 0 .. 2n-1: the rule is exact for those moments. F0 and F1 to
// 1e-12 relative; the higher moments are smaller and more sensitive to the largest root.
TEST(RysQuadrature, MomentsMatchBoysFunction) {
    for (bool general : {false, true})
        for (int n = 1; n <= MXRYS; ++n)
            for (double x : grid()) {
                const Rule r = run(n, x, general);
                for (int m = 0; m < 2 * n; ++m) {
                    long double sum = 0;
                    for (int i = 0; i < n; ++i) {
                        const long double t2 = r.u[i] / (1.0L + r.u[i]);
                        sum += r.w[i] * std::pow(t2, m);
                    }
                    const long double ref = boys(m, x);
                    // The general method is used from 6 roots up; at 1 to 5 roots its asymptotic
                    // switch (asylim) lies where the fits still carry a correction of ~1e-12.
                    const double tol = m > 1 ? 1e-9 : (general && n <= 5) ? 3e-12 : 1e-12;
                    ASSERT_LE(std::fabs(double((sum - ref) / ref)), tol)
                        << "n=" << n << " X=" << x << " m=" << m << (general ? " general" : " dispatch");
                }
            }
}

// The discretised general method (Legendre measure, Stieltjes, Golub-Welsch) at any X.
Rule discretised(int n, double x) {
    const int q = RYSPAR.nlegpt[n], col = RYSPAR.legcol[n];
    double px[55], pw[55], p0[55], p1[55], p2[55], a[13], b[13], y[13], w[13], work[13];
    for (int j = 0; j < q; ++j) {
        const double t = RYSPAR.legnod[col][j + 1];
        px[j] = t * t;
        pw[j] = RYSPAR.legwgt[col][j + 1] * std::exp(-x * px[j]);
    }
    int ierr = 0;
    rysds(n, q, px, pw, a, b, ierr, p0, p1, p2);
    EXPECT_EQ(ierr, 0);
    rysgw(n, a, b, 1e-14, y, w, ierr, work);
    EXPECT_EQ(ierr, 0);
    Rule r;
    for (int i = 0; i < n; ++i) {
        r.u.push_back(y[i] / (1 - y[i]));
        r.w.push_back(w[i]);
    }
    return r;
}

TEST(RysQuadrature, FittedRulesAgreeWithGeneralMethod) {
    build_rys_tables();
    std::vector<double> xs;
    for (int k = 0; k <= 1200; ++k) xs.push_back(k * 0.05);
    for (double x : grid()) xs.push_back(x);
    for (int n = 1; n <= 5; ++n)
        for (double x : xs) {
            // Beyond asylim(n) the discretised measure is outside its design range; the moment
            // test checks the fits there against the Boys function directly.
            if (x >= RYSPAR.asylim[n]) continue;
            const Rule fit = run(n, x, false);
            const Rule gen = discretised(n, x);
            const double tol = 6e-13;
            for (int i = 0; i < n; ++i) {
                ASSERT_LE(rel(fit.u[i], gen.u[i]), tol) << "U" << i + 1 << " n=" << n << " X=" << x;
                ASSERT_LE(rel(fit.w[i], gen.w[i]), tol) << "W" << i + 1 << " n=" << n << " X=" << x;
            }
        }
}

TEST(RysQuadrature, BreakpointsTakeLowerIntervalAndJoinSmoothly) {
    for (int n = 1; n <= MXRYS; ++n)
        for (double b : kBreaks) {
            const Rule at = run(n, b, false);
            const Rule above = run(n, std::nextafter(b, 1e300), false);
            const double tol = n <= 5 ? 5e-13 : 3e-12;
            for (int i = 0; i < n; ++i) {
                EXPECT_LE(rel(at.u[i], above.u[i]), tol) << "n=" << n << " X=" << b << " U" << i + 1;
                EXPECT_LE(rel(at.w[i], above.w[i]), tol) << "n=" << n << " X=" << b << " W" << i + 1;
            }
        }
}

// The fitted rules evaluate the generated polynomials in their own layout (all functions of an
// interval side by side, padded to one degree, the interval found by its own search). Every
// value must be, bit for bit, the plain Horner sum of the one polynomial in the generated
// table, with the small-X line and the asymptotic forms around it: at many points of each
// interval, on both sides of every end and in both tails.
double plain_horner(const rysfit::Poly& p, double y) {
    const double* c = rysfit::kCoef + p.off;
    double r = c[p.deg];
    for (int k = p.deg - 1; k >= 0; --k) r = r * y + c[k];
    return r;
}

Rule plain_rule(int n, double x) {
    const rysfit::FitSet& set = rysfit::kSets[n];
    const double pie4 = M_PI / 4;
    Rule r{std::vector<double>(n), std::vector<double>(n)};
    if (x <= 3e-7) {
        for (int i = 0; i < n; ++i) {
            r.u[i] = set.small_a[i] - set.small_b[i] * x;
            r.w[i] = set.small_a[n + i] - set.small_b[n + i] * x;
        }
    } else if (x > set.last) {
        const double s = std::sqrt(pie4 / x);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            r.u[i] = set.rho[i] / (x - set.rho[i]);
            if (i > 0) sum += r.w[i] = set.omega[i] * s;
        }
        r.w[0] = s - sum;
    } else {
        int k = 0;
        while (x > set.iv[k].hi) ++k;
        const rysfit::Interval& iv = set.iv[k];
        const double y = x - iv.centre;
        for (int i = 0; i < n; ++i) {
            r.u[i] = plain_horner(iv.f[i], y);
            r.w[i] = plain_horner(iv.f[n + i], y);
            if (iv.corrected) {
                r.u[i] = set.rho[i] / (x - set.rho[i]) + std::exp(-x) * r.u[i];
                r.w[i] = set.omega[i] * std::sqrt(pie4 / x) + std::exp(-x) * r.w[i];
            }
        }
    }
    return r;
}

TEST(RysQuadrature, FittedRulesAreThePlainSumsOfTheGeneratedPolynomials) {
    for (int n = 1; n <= 5; ++n) {
        const rysfit::FitSet& set = rysfit::kSets[n];
        ASSERT_EQ(set.iv[set.nint - 1].hi, set.last) << n;
        std::vector<double> xs = {0,    1e-300, 1e-12,          1e-7,       3e-7,           std::nextafter(3e-7, 1.0),
                                  set.last, std::nextafter(set.last, 1e300), set.last * 1.5, 1e3, 1e6, 1e12};
        for (int k = 0; k < set.nint; ++k) {
            const double lo = k > 0 ? set.iv[k - 1].hi : 3e-7, hi = set.iv[k].hi;
            xs.push_back(std::nextafter(lo, 1e300));
            xs.push_back(std::nextafter(hi, 0.0));
            xs.push_back(hi);
            xs.push_back(std::nextafter(hi, 1e300));
            xs.push_back(set.iv[k].centre);
            for (int j = 1; j < 200; ++j) xs.push_back(lo + (hi - lo) * j / 200);
        }
        for (double x : xs) {
            const Rule fit = run(n, x, false);
            const Rule ref = plain_rule(n, x);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::bit_cast<uint64_t>(fit.u[i]), std::bit_cast<uint64_t>(ref.u[i]))
                    << "n=" << n << " X=" << std::setprecision(17) << x << " U" << i + 1 << ": " << fit.u[i] << " vs " << ref.u[i];
                ASSERT_EQ(std::bit_cast<uint64_t>(fit.w[i]), std::bit_cast<uint64_t>(ref.w[i]))
                    << "n=" << n << " X=" << std::setprecision(17) << x << " W" << i + 1 << ": " << fit.w[i] << " vs " << ref.w[i];
            }
        }
    }
}

// Values quoted for the quadrature: X = 0 is the positive half of the Gauss-Legendre rule, the
// small-X slope, the large-X limit and the Hermite constants of the asymptotic forms.
// The all-s integrals take F0 from the one-point weight alone; it must be the very value the
// full one-point rule gives, on both sides of every breakpoint and in the small-X and
// asymptotic forms.
TEST(RysQuadrature, OnePointWeightAloneIsTheRulesWeight) {
    for (double x : grid()) {
        const Rule r = run(1, x, false);
        EXPECT_EQ(rysfit::weight1(x), r.w[0]) << "X=" << x;
    }
}

TEST(RysQuadrature, SampleValues) {
    struct Case {
        int n;
        double x;
        std::vector<double> u, w;
    };
    const std::vector<Case> cases = {
        {1, 0, {0.5}, {1.0}},
        {2, 0, {0.130693606237085, 2.86930639376291}, {0.652145154862545, 0.347854845137453}},
        {2, 2e-7,
         {0.130693606237085 - 0.0290430236082028 * 2e-7, 2.86930639376291 - 0.637623643058102 * 2e-7},
         {0.652145154862545 - 0.122713621927067 * 2e-7, 0.347854845137453 - 0.210619711404725 * 2e-7}},
        {1, 100, {0.5 / 99.5}, {0.0886226925452758}},
    };
    for (const Case& c : cases)
        for (bool general : {false, true}) {
            const Rule r = run(c.n, c.x, general);
            for (int i = 0; i < c.n; ++i) {
                EXPECT_LE(rel(r.u[i], c.u[i]), 1e-13) << "n=" << c.n << " X=" << c.x << " U" << i + 1;
                EXPECT_LE(rel(r.w[i], c.w[i]), 1e-13) << "n=" << c.n << " X=" << c.x << " W" << i + 1;
            }
        }
    // U of root4 at the centre of (5, 10].
    EXPECT_LE(rel(run(4, 7.5, false).u[0], 0.0166630865869), 1e-11);
    build_rys_tables();
    const double half = std::sqrt(M_PI) / 2;
    EXPECT_LE(rel(RYSPAR.hermsq[2][1], 0.275255128608411), 1e-14);
    EXPECT_LE(rel(RYSPAR.hermsq[2][2], 2.72474487139158), 1e-14);
    EXPECT_LE(rel(RYSPAR.hermwt[2][2] / half, 0.0917517095361369), 1e-13);
    EXPECT_LE(rel(RYSPAR.hermsq[5][5], 11.8071894899717), 1e-14);
    EXPECT_LE(rel(RYSPAR.hermwt[5][5] / half, 8.62130526143657e-6), 1e-12);
    EXPECT_LE(rel(RYSPAR.hermsq[1][1], 0.5), 1e-15);
    for (int n = 1; n <= MXRYS; ++n) {
        double sum = 0;
        for (int i = 1; i <= n; ++i) sum += RYSPAR.hermwt[n][i];
        EXPECT_LE(rel(sum, half), 1e-14) << n;
    }
    for (int k = 1; k <= 8; ++k) {
        double sum = 0;
        for (int j = 1; j <= 55; ++j) sum += RYSPAR.legwgt[k][j];
        EXPECT_LE(rel(sum, 1.0), 1e-14) << k;
    }
}

TEST(RysQuadrature, RootsAscendAndUnusedSlotsAreKept) {
    for (bool general : {false, true})
        for (int n = 1; n <= MXRYS; ++n)
            for (double x : {0.0, 0.9, 11.0, 42.0, 200.0}) {
                for (int i = 1; i <= MXRYS; ++i) ROOT.u[i] = ROOT.w[i] = -7.0;
                ROOT.xx = x;
                ROOT.nroots = n;
                general ? root6() : rys_roots();
                for (int i = 1; i <= n; ++i) {
                    EXPECT_GT(ROOT.u[i], 0);
                    EXPECT_GT(ROOT.w[i], 0);
                    if (i > 1) {
                        EXPECT_GT(ROOT.u[i], ROOT.u[i - 1]) << "n=" << n << " X=" << x;
                    }
                }
                for (int i = n + 1; i <= MXRYS; ++i) EXPECT_EQ(ROOT.u[i], -7.0);
            }
}

TEST(RysQuadrature, StieltjesAndGolubWelschStatusCodes) {
    double x[3] = {0.1, 0.5, 0.9}, w[3] = {1, 1, 1};
    double a[4], b[4], p0[3], p1[3], p2[3];
    int ierr = 99;
    rysds(4, 3, x, w, a, b, ierr, p0, p1, p2);
    EXPECT_EQ(ierr, 1);
    rysds(0, 3, x, w, a, b, ierr, p0, p1, p2);
    EXPECT_EQ(ierr, 1);
    // One point of nonzero weight carries no second orthogonal polynomial.
    double w1[3] = {0, 2, 0};
    rysds(2, 3, x, w1, a, b, ierr, p0, p1, p2);
    EXPECT_EQ(ierr, -1);
    // Overflow of the sums.
    double xbig[3] = {1e25, 2e25, 3e25};
    rysds(3, 3, xbig, w, a, b, ierr, p0, p1, p2);
    EXPECT_EQ(ierr, 1);
    rysds(3, 3, x, w, a, b, ierr, p0, p1, p2);
    EXPECT_EQ(ierr, 0);

    double z[4], wt[4], work[4];
    rysgw(0, a, b, 1e-14, z, wt, ierr, work);
    EXPECT_EQ(ierr, -1);
    const double neg0[2] = {-1.0, 0.5}, al[2] = {0.5, 0.5};
    rysgw(2, al, neg0, 1e-14, z, wt, ierr, work);
    EXPECT_EQ(ierr, -2);
    const double neg1[2] = {1.0, -0.5};
    rysgw(2, al, neg1, 1e-14, z, wt, ierr, work);
    EXPECT_EQ(ierr, -2);
    // The 3-point Gauss-Legendre rule on [-1, 1]: nodes 0, +-sqrt(3/5), weights 8/9, 5/9.
    const double la[3] = {0, 0, 0}, lb[3] = {2.0, 1.0 / 3.0, 4.0 / 15.0};
    rysgw(3, la, lb, 1e-14, z, wt, ierr, work);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(z[0], -std::sqrt(0.6), 1e-15);
    EXPECT_NEAR(z[1], 0.0, 1e-15);
    EXPECT_NEAR(z[2], std::sqrt(0.6), 1e-15);
    EXPECT_NEAR(wt[0], 5.0 / 9.0, 1e-15);
    EXPECT_NEAR(wt[1], 8.0 / 9.0, 1e-15);
}

// A rule the general method cannot build is reported and stops the run, never returned.
TEST(RysQuadratureDeathTest, GeneralMethodFailuresStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int n;
        double x;
        const char* message;
    };
    // Overflow of the Stieltjes sums, a root count beyond the tables.
    for (const Case& c : {Case{6, -200.0, "ROOT6: RYS QUADRATURE FAILED FOR NROOTS=  6"},
                          Case{14, 1.0, "ROOT6: RYS ROOT COUNT   14 IS OUTSIDE 1 TO 13"}}) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                ROOT.xx = c.x;
                ROOT.nroots = c.n;
                root6();
            },
            testing::ExitedWithCode(911 & 0xff), c.message);
    }
}

}  // namespace
}  // namespace korvid
