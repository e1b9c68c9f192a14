// The one-dimensional factor of the electron-positron four-centre overlaps against a brute-force
// quadrature of the same product of four Gaussians and powers, over cases that reach the
// highest powers of g functions on four different centres.
#include <gtest/gtest.h>

#include <cmath>

#include "neo/neo_internal.h"

namespace korvid {
namespace {

// Composite Simpson on [-30, 30] with 600001 points: far beyond 1e-12 for these smooth integrands.
double brute(const double* x, const int* e, const double* a) {
    const int n = 600000;
    const double lo = -30.0, hi = 30.0, h = (hi - lo) / n;
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
        const double t = lo + i * h;
        double f = 1.0, g = 0.0;
        for (int m = 0; m < 4; ++m) {
            for (int q = 0; q < e[m]; ++q) f *= t - x[m];
            g += a[m] * (t - x[m]) * (t - x[m]);
        }
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        sum += w * f * std::exp(-g);
    }
    return sum * h / 3.0;
}

struct Case {
    const char* what;
    double x[4];
    int e[4];
    double a[4];
};

TEST(FourCentreOverlap, OneDimensionalFactorMatchesQuadrature) {
    const Case cases[] = {
        {"four s on one point", {0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}, {1.0, 0.5, 0.2, 0.05}},
        {"s and p on four centres", {0.0, 1.2, -0.7, 2.5}, {1, 0, 1, 0}, {0.8, 0.3, 0.1, 0.6}},
        {"d and f, tight and diffuse", {-1.0, 0.4, 0.4, 3.0}, {2, 3, 0, 2}, {5.0, 0.2, 0.04, 1.1}},
        {"g powers on all four", {0.3, -0.9, 1.7, 0.0}, {4, 4, 4, 4}, {0.9, 1.3, 0.5, 0.7}},
        {"a distant pair (small value)", {0.0, 0.5, 6.0, 6.5}, {1, 1, 1, 1}, {0.6, 0.6, 0.4, 0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double want = brute(c.x, c.e, c.a);
        const double got = four_centre_overlap_1d(c.x, c.e, c.a);
        EXPECT_NEAR(got, want, 1e-10 * std::max(1.0, std::fabs(want)));
    }
}

}  // namespace
}  // namespace korvid
