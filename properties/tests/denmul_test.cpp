// The density-based multipolar expansion: the box around the atoms, the adaptive grid of a known
// density, and the nearest-point assignment of the moments, worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "properties/dma.h"

namespace korvid {
namespace {

TEST(DenmulBox, SixBohrBeyondTheAtomsTruncatedTowardZero) {
    struct Row {
        double cmin, cmax, lower;
        int cells;
    };
    const Row rows[] = {{0.0, 0.0, -6.0, 12},    // one atom at the origin
                        {0.5, 0.5, -5.0, 11},    // trunc(-5.5) = -5, trunc(6.5) = 6
                        {-0.5, -0.5, -6.0, 11},  // trunc(-6.5) = -6, trunc(5.5) = 5
                        {-1.2, 2.7, -7.0, 15}};
    for (const Row& r : rows) {
        double lower = 0;
        EXPECT_EQ(denmul_box(r.cmin, r.cmax, lower), r.cells) << r.cmin << " " << r.cmax;
        EXPECT_EQ(lower, r.lower) << r.cmin << " " << r.cmax;
    }
}

// A Gaussian density of 10 electrons at the origin: the grid holds its charge to the cell
// quadrature's accuracy, the refinement stops at the level the thresholds give, the grid is
// symmetric about the atom (no dipole), and its second moment is close to N/(2a).
TEST(DenmulGrid, GaussianDensity) {
    const double a = 2.0, n = 10.0, norm = n * std::pow(a / M_PI, 1.5);
    auto rho = [&](double x, double y, double z) { return norm * std::exp(-a * (x * x + y * y + z * z)); };
    const double c[3] = {0, 0, 0};
    std::vector<double> pts;
    double total = 0;
    ASSERT_TRUE(denmul_grid(rho, c, c, 100000, pts, total));
    const int64_t np = int64_t(pts.size() / 4);
    EXPECT_NEAR(total, n, 0.02 * n);
    double finest = 1e9, dip[3] = {0, 0, 0}, xx = 0;
    for (int64_t g = 0; g < np; ++g) {
        const double* p = &pts[4 * g];
        finest = std::min(finest, std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]));
        for (int k = 0; k < 3; ++k) dip[k] += p[3] * p[k];
        xx += p[3] * p[0] * p[0];
    }
    // The origin is a corner of the unit cells; the peak (5.08) passes the thresholds 0.002 to 2
    // and stops below 20, so the cells next to it have edge 1/16 and centres at +-1/32.
    EXPECT_DOUBLE_EQ(finest, 3.0 / 32);
    for (double d : dip) EXPECT_NEAR(d, 0.0, 1e-12);
    EXPECT_NEAR(xx / total, 1.0 / (2 * a), 0.05 / (2 * a));
    // Shared over three processes: the parts together hold every point of the whole grid once,
    // and their integrals add up to the whole one.
    std::vector<std::vector<double>> parts(3);
    double sum = 0;
    for (int part = 0; part < 3; ++part) {
        double t = 0;
        ASSERT_TRUE(denmul_grid(rho, c, c, 100000, parts[part], t, part, 3));
        EXPECT_FALSE(parts[part].empty());
        sum += t;
    }
    EXPECT_EQ(parts[0].size() + parts[1].size() + parts[2].size(), pts.size());
    EXPECT_NEAR(sum, total, 1e-12 * total);
    std::vector<double> merged;
    for (const auto& q : parts) merged.insert(merged.end(), q.begin(), q.end());
    std::vector<std::array<double, 4>> a4, b4;
    for (size_t g = 0; g < pts.size(); g += 4) a4.push_back({pts[g], pts[g + 1], pts[g + 2], pts[g + 3]});
    for (size_t g = 0; g < merged.size(); g += 4) b4.push_back({merged[g], merged[g + 1], merged[g + 2], merged[g + 3]});
    std::sort(a4.begin(), a4.end());
    std::sort(b4.begin(), b4.end());
    EXPECT_EQ(a4, b4);
    // A small capacity is refused instead of overrun.
    EXPECT_FALSE(denmul_grid(rho, c, c, 100, pts, total));
}

TEST(DenmulMoments, NearestCentreTakesEachPoint) {
    // Centres at the origin and at x = 2; points with their weights.
    const double centres[6] = {0, 0, 0, 2, 0, 0};
    const double pts[] = {0.5, 0, 0, 1.0,    // to centre 1: d = (0.5, 0, 0)
                          1.0, 0, 0, 2.0,    // equidistant: the lower-numbered centre keeps it
                          2.0, 1.0, -1.0, 0.5};  // to centre 2: d = (0, 1, -1)
    std::vector<double> mom(40);
    denmul_moments(pts, 3, centres, 2, mom.data());
    const double* m1 = &mom[0];
    const double* m2 = &mom[20];
    EXPECT_DOUBLE_EQ(m1[0], -3.0);
    EXPECT_DOUBLE_EQ(m1[1], -(1.0 * 0.5 + 2.0 * 1.0));
    EXPECT_DOUBLE_EQ(m1[4], -(1.0 * 0.25 + 2.0 * 1.0));
    EXPECT_DOUBLE_EQ(m1[10], -(1.0 * 0.125 + 2.0 * 1.0));
    EXPECT_DOUBLE_EQ(m2[0], -0.5);
    EXPECT_DOUBLE_EQ(m2[2], -0.5);        // y
    EXPECT_DOUBLE_EQ(m2[3], 0.5);         // z
    EXPECT_DOUBLE_EQ(m2[9], 0.5);         // yz
    EXPECT_DOUBLE_EQ(m2[16], -0.5 * -1);  // yyz
    EXPECT_DOUBLE_EQ(m2[18], -0.5);       // zzy
    EXPECT_DOUBLE_EQ(m2[19], 0.0);        // xyz
}

}  // namespace
}  // namespace korvid
