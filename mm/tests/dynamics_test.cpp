// The dynamics library: removal of the overall motion.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mm/mm.h"

using namespace korvid;

namespace {

// A model of n atoms at the given positions with masses 1 + i and random velocities (A/s).
void model(const std::vector<std::array<double, 3>>& xyz, unsigned seed) {
    ATOMST.n = int(xyz.size());
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1e13, 1e13);
    for (int i = 1; i <= ATOMST.n; ++i) {
        ATOMST.x[size_t(i)] = xyz[size_t(i - 1)][0];
        ATOMST.y[size_t(i)] = xyz[size_t(i - 1)][1];
        ATOMST.z[size_t(i)] = xyz[size_t(i - 1)][2];
        ATMTYP.mass[size_t(i)] = 1.0 + i;
        for (double& v : MOLDYN.v[size_t(i)]) v = u(g);
    }
}

// Linear momentum and angular momentum about the centre of mass, each over the sum of m |v|
// (and m |r||v|) so that 0 means exactly none left.
void momenta(double& p, double& l) {
    const int n = ATOMST.n;
    double M = 0, R[3] = {0, 0, 0}, P[3] = {0, 0, 0}, Lv[3] = {0, 0, 0}, sp = 0, sl = 0;
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        M += m;
        R[0] += m * ATOMST.x[size_t(i)], R[1] += m * ATOMST.y[size_t(i)], R[2] += m * ATOMST.z[size_t(i)];
    }
    for (double& r : R) r /= M;
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        const auto& v = MOLDYN.v[size_t(i)];
        const double d[3] = {ATOMST.x[size_t(i)] - R[0], ATOMST.y[size_t(i)] - R[1], ATOMST.z[size_t(i)] - R[2]};
        for (int j = 0; j < 3; ++j) P[j] += m * v[size_t(j)];
        Lv[0] += m * (d[1] * v[2] - d[2] * v[1]);
        Lv[1] += m * (d[2] * v[0] - d[0] * v[2]);
        Lv[2] += m * (d[0] * v[1] - d[1] * v[0]);
        const double sv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        sp += m * sv;
        sl += m * sv * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    p = sp == 0 ? 0.0 : std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) / sp;
    l = sl == 0 ? 0.0 : std::sqrt(Lv[0] * Lv[0] + Lv[1] * Lv[1] + Lv[2] * Lv[2]) / sl;
}

}  // namespace

// Without periodic boundaries both momenta vanish; with them only the linear one; a one-atom
// and a linear model lose their translation and keep finite velocities (their inertia tensor is
// singular and is not inverted).
TEST(MmDynamics, RemovalOfOverallMotion) {
    const std::vector<std::array<double, 3>> cluster = {{0, 0, 0},      {0.96, 0, 0},  {-0.24, 0.93, 0},
                                                        {2.9, 0.1, 0.2}, {3.5, 0.8, 0}, {3.3, -0.7, 0.4},
                                                        {1.2, 2.8, -0.3}, {1.9, 3.4, 0.1}, {0.5, 3.3, -0.8}};
    BOUND.use_bounds = false;
    model(cluster, 1);
    double p0, l0;
    momenta(p0, l0);
    EXPECT_GT(p0, 1e-3);
    EXPECT_GT(l0, 1e-3);
    mdrest();
    double p, l;
    momenta(p, l);
    EXPECT_LT(p, 1e-10);
    EXPECT_LT(l, 1e-10);

    model(cluster, 2);
    BOUND.use_bounds = true;
    mdrest();
    BOUND.use_bounds = false;
    momenta(p, l);
    EXPECT_LT(p, 1e-10);
    EXPECT_GT(l, 1e-3);

    for (const auto& xyz : {std::vector<std::array<double, 3>>{{1, 2, 3}},
                            std::vector<std::array<double, 3>>{{0, 0, 0}, {1.1, 0, 0}, {2.3, 0, 0}}}) {
        model(xyz, 3);
        mdrest();
        momenta(p, l);
        EXPECT_LT(p, 1e-10);
        for (int i = 1; i <= ATOMST.n; ++i)
            for (double v : MOLDYN.v[size_t(i)]) EXPECT_TRUE(std::isfinite(v));
    }
}
