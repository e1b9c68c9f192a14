// Hessian updates and Badger's guess.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/geometry.h"

namespace korvid {
namespace {

TEST(HessianUpdate, EveryFormulaMeetsTheSecantCondition) {
    const int n = 4;
    // A symmetric start, a step and a gradient change that a quadratic with another Hessian gives.
    std::vector<double> h0 = {2.0, 0.1, 0.0, 0.3, 0.1, 1.5, 0.2, 0.0, 0.0, 0.2, 1.0, 0.1, 0.3, 0.0, 0.1, 0.8};
    const std::vector<double> dx = {0.05, -0.02, 0.03, 0.01};
    const std::vector<double> gold = {0.1, -0.2, 0.05, 0.3};
    const std::vector<double> dg = {0.12, -0.03, 0.02, 0.015};
    std::vector<double> gnew(n);
    for (int i = 0; i < n; ++i) gnew[i] = gold[i] + dg[i];
    double r = 0;
    for (double a : dx) r += a * a;
    r = std::sqrt(r);
    std::vector<std::vector<double>> results;
    for (int code : {1, 2, 5}) {
        std::vector<double> h = h0;
        hessian_update(code, h.data(), n, dx.data(), r, gnew.data(), gold.data(), true);
        for (int i = 0; i < n; ++i) {
            double hdx = 0;
            for (int j = 0; j < n; ++j) hdx += h[i + n * j] * dx[j];
            EXPECT_NEAR(hdx, dg[i], 1e-12) << "code " << code << " row " << i;
            for (int j = 0; j < n; ++j) EXPECT_EQ(h[i + n * j], h[j + n * i]);
        }
        results.push_back(h);
    }
    // The three formulas are different updates, not one under three names.
    double d12 = 0, d15 = 0;
    for (int k = 0; k < n * n; ++k) {
        d12 += std::fabs(results[0][k] - results[1][k]);
        d15 += std::fabs(results[0][k] - results[2][k]);
    }
    EXPECT_GT(d12, 1e-4);
    EXPECT_GT(d15, 1e-6);
}

TEST(HessianUpdate, SkipAndSchlegelCodesLeaveTheHessian) {
    std::vector<double> h = {1.0, 0.2, 0.2, 3.0};
    const std::vector<double> before = h, dx = {0.1, 0.0}, gnew = {0.3, 0.1}, gold = {0.0, 0.0};
    for (int code : {3, 4}) {
        hessian_update(code, h.data(), 2, dx.data(), 0.1, gnew.data(), gold.data(), true);
        EXPECT_EQ(h, before);
    }
}

TEST(BadgerGuess, BondAtTheSumOfRadiiHasTheBaseForceConstant) {
    // Two hydrogens 0.6 angstrom apart along x (radii 0.3 each), and C-O along z at 1.43 angstrom.
    struct Case {
        int z1, z2;
        double r_angs, k;
        int axis;
    };
    const double bohr = 0.52917724924;
    const Case cases[] = {{1, 1, 0.6, 0.3601, 0},
                          {6, 8, 1.43, 0.3601, 2},
                          {1, 8, 1.0, 0.3601 * std::exp(-1.944 * (1.0 - 0.96)), 1},
                          {90, 95, 4.4, 0.3601, 0}};  // beyond 86: radius 2.2 each
    for (const auto& c : cases) {
        const int z[2] = {c.z1, c.z2};
        double xyz[6] = {0, 0, 0, 0, 0, 0};
        xyz[3 + c.axis] = c.r_angs / bohr;
        std::vector<double> h(36);
        hesges_cartesian(h.data(), 6, 2, z, xyz, false);
        const int a = c.axis;
        EXPECT_NEAR(h[a + 6 * a], c.k, 1e-12) << c.z1 << "-" << c.z2;
        EXPECT_NEAR(h[(3 + a) + 6 * (3 + a)], c.k, 1e-12);
        EXPECT_NEAR(h[a + 6 * (3 + a)], -c.k, 1e-12);
        // Perpendicular directions get only the floor.
        const int b = (a + 1) % 3;
        EXPECT_EQ(h[b + 6 * b], 0.05);
    }
}

TEST(BadgerGuess, OutOfPlaneMotionsOfAPlanarMoleculeAreNotFree) {
    // Ethylene in the yz plane (bohr). The pair terms leave the x block empty; what fills it
    // decides how far the noise in the x gradient of a C1 search moves the atoms: every
    // direction of the block needs a bending-sized curvature, not a token one.
    const int32_t z[6] = {6, 6, 1, 1, 1, 1};
    const double xyz[18] = {0, 0, 1.26, 0, 0, -1.26, 0, 1.75, 2.33, 0, -1.75, 2.33, 0, 1.75, -2.33, 0, -1.75, -2.33};
    std::vector<double> h(18 * 18);
    hesges_cartesian(h.data(), 18, 6, z, xyz, false);
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(h[3 * i + 18 * (3 * i)], 0.01) << "atom " << i + 1;
        for (int j = 0; j < 18; ++j)
            if (j != 3 * i) EXPECT_EQ(h[3 * i + 18 * j], 0.0) << "x of atom " << i + 1 << " couples to " << j;
    }
    // The in-plane block is what the pair terms make of it: the C-C stretch is there.
    EXPECT_GT(h[2 + 18 * 2], 0.3);
    EXPECT_LT(h[2 + 18 * 5], -0.3);
}

}  // namespace
}  // namespace korvid
