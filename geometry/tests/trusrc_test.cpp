// The gradient-free line search: the order of its first trials, its stopping rules and its
// limit of energies, on model energies along one variable.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/trudge.h"

namespace korvid {
namespace {

struct SearchRun {
    std::vector<double> trials;
    double x = 0, f = 0, step = 0, curv = -7;
    int err = 0;
};

SearchRun search(double (*e)(double), double x0, double step, bool conj, double fnoise = 0.0005) {
    SearchRun r;
    std::vector<double> x{x0};
    r.f = e(x0);
    r.step = step;
    r.err = trusrc(x, r.f, {1.0}, r.step, r.curv, fnoise, conj, [&](const std::vector<double>& p) {
        r.trials.push_back(p[0]);
        return e(p[0]);
    });
    r.x = x[0];
    return r;
}

double bowl(double x) { return -1.0 + 0.5 * (x - 0.3) * (x - 0.3); }

TEST(Trusrc, FirstTrialsFollowTheEntryEnergy) {
    // Entry at 0 counts as step 0 without an energy; a lower first trial doubles the step,
    // a higher one tries the negative step.
    SearchRun down = search(bowl, 0.0, 0.1, false);
    ASSERT_GE(down.trials.size(), 2u);
    EXPECT_DOUBLE_EQ(down.trials[0], 0.1);
    EXPECT_DOUBLE_EQ(down.trials[1], 0.2);
    SearchRun up = search(bowl, 0.6, 0.1, false);
    ASSERT_GE(up.trials.size(), 2u);
    EXPECT_DOUBLE_EQ(up.trials[0], 0.7);
    EXPECT_DOUBLE_EQ(up.trials[1], 0.5);
}

TEST(Trusrc, NonConjugateEndsAfterItsParabolaAndFindsTheMinimumOfAQuadratic) {
    SearchRun r = search(bowl, 0.0, 0.1, false);
    EXPECT_EQ(r.err, 0);
    // A parabola through three points of a quadratic lands on its minimum; it is the last trial.
    EXPECT_NEAR(r.trials.back(), 0.3, 1e-12);
    EXPECT_NEAR(r.x, 0.3, 1e-12);
    EXPECT_NEAR(r.step, 0.3, 1e-12);
    EXPECT_NEAR(r.f, -1.0, 1e-14);
    // The measured curvature is the coefficient of the quadratic term, D2 / (2 DX^2).
    EXPECT_NEAR(r.curv, 0.5, 1e-9);
}

double quartic(double x) { return -2.0 + (x - 0.37) * (x - 0.37) + 3 * std::pow(x - 0.37, 4); }

TEST(Trusrc, ConjugateSearchRefinesUntilThePredictionHolds) {
    SearchRun r = search(quartic, 0.0, 0.05, true, 1e-10);
    EXPECT_EQ(r.err, 0);
    EXPECT_NEAR(r.x, 0.37, 2e-3);
    EXPECT_LE(r.f, quartic(0.0));
    EXPECT_DOUBLE_EQ(r.f, quartic(r.x));
}

double slope(double x) { return -x; }

TEST(Trusrc, StopsAtThirtyEnergiesWithTheBestPoint) {
    // Falling without end: the 31st energy is not computed, error code 2, best point kept.
    SearchRun r = search(slope, 0.0, 0.1, true);
    EXPECT_EQ(r.err, 2);
    EXPECT_EQ(r.trials.size(), 30u);
    double best = r.trials[0];
    for (double t : r.trials) best = std::max(best, t);
    EXPECT_DOUBLE_EQ(r.x, best);
    EXPECT_DOUBLE_EQ(r.step, best);
    EXPECT_DOUBLE_EQ(r.f, -best);
    EXPECT_EQ(r.curv, -7);  // no three near points known: the curvature is left alone
}

double flat(double) { return 1.0; }

TEST(Trusrc, EqualEnergiesNeverReplaceTheEntry) {
    // Strict comparisons: a flat line keeps the entry point as the best; three equal energies
    // give no curvature, so the grid narrows until the limit of energies.
    SearchRun r = search(flat, 0.25, 0.1, false);
    EXPECT_EQ(r.err, 2);
    EXPECT_EQ(r.curv, -7);
    EXPECT_DOUBLE_EQ(r.x, 0.25);
    EXPECT_DOUBLE_EQ(r.step, 0.0);
    EXPECT_DOUBLE_EQ(r.f, 1.0);
}

}  // namespace
}  // namespace korvid
