// The trust-radius rules, the NR/QA/RFO steps in the Hessian eigenbasis and the time check.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/search.h"

namespace korvid {
namespace {

struct RatioCase {
    double ratio, expected_factor;
};

TEST(TrustRadius, RatioRuleTable) {
    const double r = 0.2;
    const double s2 = std::sqrt(2.0);
    const RatioCase cases[] = {
        {3.0, 0.5},       // at the upper edge the step halves
        {1.05, 2.0},      // two factors of sqrt(2)
        {0.8, s2},        // good but not excellent
        {0.5, 1.0},       // acceptable
        {0.1, 0.5},       // at the lower edge the step halves
        {-1.0, 0.5},      // energy went the wrong way
        {1.2, s2},        // inside [0.75, 4/3] but off by more than 0.1
    };
    for (const auto& c : cases)
        EXPECT_NEAR(trust_from_ratio(r, c.ratio, 0.01, 1.0), r * c.expected_factor, 1e-14) << c.ratio;
}

TEST(TrustRadius, RatioRuleNeverLeavesTheBounds) {
    EXPECT_DOUBLE_EQ(trust_from_ratio(0.4, 1.0, 0.05, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(trust_from_ratio(0.06, -3.0, 0.05, 0.5), 0.05);
}

TEST(TrustRadius, OverlapRuleTable) {
    const double r = 0.2, s2 = std::sqrt(2.0);
    EXPECT_NEAR(trust_from_overlap(r, 0.65, 0.001, 1.0, false), r / (2 * s2), 1e-14);
    EXPECT_NEAR(trust_from_overlap(r, 0.75, 0.001, 1.0, false), r / 2, 1e-14);
    EXPECT_NEAR(trust_from_overlap(r, 0.85, 0.001, 1.0, false), r / s2, 1e-14);
    // A good overlap leaves the radius as it is.
    EXPECT_LT(trust_from_overlap(r, 0.95, 0.001, 1.0, false), 0.0);
    EXPECT_DOUBLE_EQ(trust_from_overlap(r, 0.1, 0.1, 1.0, false), 0.1);
}

// A diagonal Hessian: the eigenvectors are the unit vectors.
std::vector<double> identity(int n) {
    std::vector<double> v(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) v[i + size_t(n) * i] = 1.0;
    return v;
}

double norm(const std::vector<double>& x) {
    double s = 0;
    for (double a : x) s += a * a;
    return std::sqrt(s);
}

TEST(ModeStep, PositiveDefiniteShortNewtonStepIsTakenAsIs) {
    const std::vector<double> e = {0.5, 1.0, 2.0}, f = {0.01, -0.02, 0.04};
    const auto v = identity(3);
    std::vector<double> step(3), vmode(3);
    for (int mode : {1, 2, 3}) {
        ModeStep s;
        s.mode = mode;
        s.trust = 0.3;
        bkrfnr(s, e.data(), f.data(), v.data(), 3, step.data(), vmode.data());
        EXPECT_EQ(s.lambda, 0.0) << mode;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(step[i], -f[i] / e[i], 1e-14) << mode;
    }
}

TEST(ModeStep, QaStepTooLongForNewtonHasTheTrustRadiusLength) {
    const std::vector<double> e = {0.1, 0.5, 1.0}, f = {0.2, -0.3, 0.1};
    const auto v = identity(3);
    std::vector<double> step(3), vmode(3);
    for (double trust : {0.3, 0.05}) {
        ModeStep s;
        s.mode = 3;
        s.trust = trust;
        bkrfnr(s, e.data(), f.data(), v.data(), 3, step.data(), vmode.data());
        EXPECT_NEAR(norm(step), trust, 1e-7) << trust;
        EXPECT_LT(s.lambda, 0.0);
        // Every component still points downhill.
        for (int i = 0; i < 3; ++i) EXPECT_LT(step[i] * f[i], 0.0);
    }
}

TEST(ModeStep, NrNeverShortensTheNewtonStep) {
    const std::vector<double> e = {0.1, 0.5, 1.0}, f = {0.2, -0.3, 0.1};
    const auto v = identity(3);
    std::vector<double> step(3), vmode(3);
    ModeStep s;
    s.mode = 1;
    s.trust = 0.3;
    bkrfnr(s, e.data(), f.data(), v.data(), 3, step.data(), vmode.data());
    EXPECT_NEAR(step[0], -2.0, 1e-14);
    EXPECT_NEAR(s.length, norm(step), 1e-14);
}

TEST(ModeStep, MinimumSearchWithNegativeCurvatureGoesDownhillEverywhere) {
    // RFO and QA both shift below the lowest eigenvalue, so the negative mode is descended too.
    const std::vector<double> e = {-0.2, 0.5, 1.0}, f = {0.05, -0.03, 0.02};
    const auto v = identity(3);
    std::vector<double> step(3), vmode(3);
    for (int mode : {2, 3}) {
        ModeStep s;
        s.mode = mode;
        s.trust = 0.3;
        bkrfnr(s, e.data(), f.data(), v.data(), 3, step.data(), vmode.data());
        EXPECT_LT(s.lambda, -0.2) << mode;
        for (int i = 0; i < 3; ++i) EXPECT_LT(step[i] * f[i], 0.0) << mode << " " << i;
    }
}

TEST(ModeStep, SaddleSearchClimbsTheFollowedModeOnly) {
    // Mode 2 is followed although mode 1 is lower: uphill along it, downhill along the others.
    const std::vector<double> e = {0.1, 0.3, 1.0}, f = {0.05, 0.2, -0.1};
    const auto v = identity(3);
    std::vector<double> step(3), vmode(3);
    for (int mode : {2, 3}) {
        ModeStep s;
        s.mode = mode;
        s.nneg = 1;
        s.ifolow = 2;
        s.trust = 0.1;
        bkrfnr(s, e.data(), f.data(), v.data(), 3, step.data(), vmode.data());
        EXPECT_EQ(s.ifolow, 2);
        EXPECT_GT(step[1] * f[1], 0.0) << mode;
        EXPECT_LT(step[0] * f[0], 0.0) << mode;
        EXPECT_LT(step[2] * f[2], 0.0) << mode;
        EXPECT_EQ(vmode[1], 1.0);
        if (mode == 3) {
            EXPECT_NEAR(norm(step), 0.1, 1e-7);
        }
    }
}

TEST(ModeStep, FollowedModeIsTheOneOfLargestOverlap) {
    // Previous mode close to the third eigenvector, sign reversed.
    const auto v = identity(3);
    const std::vector<double> prev = {0.1, 0.2, -0.97};
    double overlap = 0;
    EXPECT_EQ(bkrfol(3, 1, v.data(), prev.data(), 3, overlap), 3);
    EXPECT_NEAR(overlap, 0.97, 1e-14);
    EXPECT_EQ(bkrfol(0, -2, v.data(), prev.data(), 3, overlap), 2);
}

TEST(TimeCheck, NextPointNeedsOneAndAHalfStepsOfTime) {
    double need = 0;
    // 200 s used over 2 steps: the next point needs 150 s.
    EXPECT_FALSE(time_for_next_point(200.0, 340.0, 2, need));
    EXPECT_DOUBLE_EQ(need, 150.0);
    EXPECT_TRUE(time_for_next_point(200.0, 360.0, 2, need));
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// Two fragments: forces then torques, three components each.
struct FragmentCase {
    double force[6], torq[6], tol;
    bool converged;
    double gmax, grms;
};

TEST(FragmentConvergence, LargestAndRmsOverForcesAndTorques) {
    const double r = std::sqrt(4.0 / 12);  // four components of 1: sqrt(4 / 12)
    const FragmentCase cases[] = {
        // The largest component is a torque of the second fragment.
        {{1e-5, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -4e-4}, 1e-3, true, 4e-4, std::sqrt((1e-10 + 16e-8) / 12)},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -4e-4}, 3e-4, false, 4e-4, 4e-4 * std::sqrt(1.0 / 12)},
        // Every component under tol, but the RMS above tol/3.
        {{1, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 0}, 1.5, false, 1.0, r},
        {{1, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 0}, 3 * r + 1e-12, true, 1.0, r},
    };
    for (const auto& c : cases) {
        double gmax = -1, grms = -1;
        bool conv = !c.converged;
        gefcov(c.force, c.torq, 2, gmax, grms, conv, c.tol);
        EXPECT_EQ(conv, c.converged) << c.tol;
        EXPECT_NEAR(gmax, c.gmax, 1e-15);
        EXPECT_NEAR(grms, c.grms, 1e-15);
    }
    // No fragments: converged, the outputs left as they were.
    double gmax = 7, grms = 8;
    bool conv = false;
    gefcov(nullptr, nullptr, 0, gmax, grms, conv, 1e-3);
    EXPECT_TRUE(conv);
    EXPECT_EQ(gmax, 7);
    EXPECT_EQ(grms, 8);
}

TEST(ModeStepDeathTest, NoModeWithAGradientStopsWithItsReason) {
    // Every mode has zero curvature or zero gradient: there is nothing to step along.
    const std::vector<double> e = {0.0, 0.0, 0.0}, f = {0.0, 0.0, 0.0};
    const auto v = identity(3);
    std::vector<double> step(3), vmode(3);
    ModeStep s;
    s.mode = 3;
    EXPECT_EXIT(bkrfnr(s, e.data(), f.data(), v.data(), 3, step.data(), vmode.data()),
                ::testing::ExitedWithCode(911 & 0xff), "");
}

}  // namespace
}  // namespace korvid
