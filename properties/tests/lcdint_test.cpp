// The one-nucleus attraction and the Cartesian kinetic-energy integrals against the whole-molecule
// one-electron matrices, over a basis with s, L, p, d, f and g shells on three centres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/records/contrl.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/edcomp.h"

namespace korvid {
namespace {

namespace ts = testing_shells;

int spdfg_basis() {
    return ts::build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
                     {{1, 1, {4563.24, 682.024, 154.973, 44.4553}, {0.00196665, 0.0152306, 0.0761269, 0.260801}, {}},
                      {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
                      {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                      {1, 5, {1.2, 0.35}, {0.4, 0.7}, {}},
                      {2, 2, {26.86, 5.956, 1.707, 0.5314}, {0.0382, 0.2433, 0.5817, 0.4318}, {}},
                      {2, 4, {0.913}, {1.0}, {}},
                      {2, 5, {1.8}, {1.0}, {}},
                      {3, 1, {13.01, 1.962, 0.4446, 0.122}, {0.0197, 0.138, 0.478, 0.501}, {}},
                      {3, 0, {0.5, 0.08}, {0.3, 0.8}, {0.5, 0.6}},
                      {3, 3, {0.727}, {1.0}, {}}});
}

class LcdIntegrals : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        OUTPUT = Output{};
        OUTPUT.normf = OUTPUT.normp = GetParam();  // 1: no extra component factors
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        PAR = Par{};
        num_ = spdfg_basis();
        nx_ = int64_t(num_) * (num_ + 1) / 2;
        h_.resize(nx_);
        s_.resize(nx_);
        t_.resize(nx_);
        one_electron_matrices(h_.data(), s_.data(), t_.data(), nullptr, nx_);
    }
    int num_ = 0;
    int64_t nx_ = 0;
    std::vector<double> h_, s_, t_;
};

TEST_P(LcdIntegrals, ChargeWeightedAtomsGiveTheNuclearAttraction) {
    std::vector<double> sum(nx_, 0.0), one(nx_);
    for (int a = 1; a <= INFOA.nat; ++a) {
        vijint(one.data(), a, num_, nx_);
        for (int64_t k = 0; k < nx_; ++k) sum[k] += INFOA.zan[a] * one[k];
        // Attraction to a positive charge: every diagonal element is negative.
        for (int mu = 1; mu <= num_; ++mu) EXPECT_LT(one[int64_t(mu) * (mu + 1) / 2 - 1], 0.0) << a << " " << mu;
    }
    double big = 0;
    for (int64_t k = 0; k < nx_; ++k) {
        EXPECT_NEAR(sum[k], h_[k] - t_[k], 1e-12 * std::max(1.0, std::abs(h_[k]))) << "element " << k;
        big = std::max(big, std::abs(sum[k]));
    }
    EXPECT_GT(big, 1.0);
}

TEST_P(LcdIntegrals, CartesianPartsAddUpToTheKineticEnergy) {
    std::vector<double> tx(nx_), ty(nx_), tz(nx_);
    kinetic_xyz(tx.data(), ty.data(), tz.data(), nx_);
    for (int64_t k = 0; k < nx_; ++k)
        EXPECT_NEAR(tx[k] + ty[k] + tz[k], t_[k], 1e-12 * std::max(1.0, std::abs(t_[k]))) << "element " << k;
    // The directions differ for a molecule of no symmetry.
    double dxy = 0;
    for (int64_t k = 0; k < nx_; ++k) dxy = std::max(dxy, std::abs(tx[k] - ty[k]));
    EXPECT_GT(dxy, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Norm, LcdIntegrals, ::testing::Values(0, 1));

// The table of an LMO is its occupation times C^T T_c C; LCDs beyond the LMOs get zero rows.
TEST(LcdKineticTable, RowsOfLmosAndOfBareCharges) {
    OUTPUT = Output{};
    RUNOPT = Runopt{};
    PAR = Par{};
    const int num = spdfg_basis();
    const int64_t nx = int64_t(num) * (num + 1) / 2;
    std::vector<double> tx(nx), ty(nx), tz(nx);
    kinetic_xyz(tx.data(), ty.data(), tz.data(), nx);
    const int na = 2, nlcd = 3;
    std::vector<double> c(size_t(num) * na);
    for (size_t k = 0; k < c.size(); ++k) c[k] = std::sin(0.7 * k + 0.3);
    const double occ[3] = {2.0, 1.0, 0.0};
    std::vector<double> kec(nlcd * 4, -9.0);
    txyz(c.data(), kec.data(), occ, num, nlcd, na);
    const double* t[3] = {tx.data(), ty.data(), tz.data()};
    for (int i = 0; i < na; ++i) {
        double tot = 0;
        for (int d = 0; d < 3; ++d) {
            double x = 0;
            for (int mu = 0; mu < num; ++mu)
                for (int nu = 0; nu < num; ++nu) {
                    const int a = std::max(mu, nu), b = std::min(mu, nu);
                    x += c[mu + size_t(num) * i] * t[d][int64_t(a) * (a + 1) / 2 + b] * c[nu + size_t(num) * i];
                }
            EXPECT_NEAR(kec[i + nlcd * d], occ[i] * x, 1e-10);
            tot += occ[i] * x;
        }
        EXPECT_NEAR(kec[i + nlcd * 3], tot, 1e-10);
    }
    for (int d = 0; d < 4; ++d) EXPECT_EQ(kec[2 + nlcd * d], 0.0);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// An h shell is beyond what either routine holds: both stop before computing.
TEST(LcdIntegralLimits, BeyondGStops) {
    OUTPUT = Output{};
    RUNOPT = Runopt{};
    WFNOPT = Wfnopt{};
    PAR = Par{};
    const int num = testing_shells::build({{6, 0.0, 0.0, 0.0}}, {{1, 1, {1.0}, {1.0}, {}}, {1, 6, {0.9}, {1.0}, {}}});
    const int64_t nx = int64_t(num) * (num + 1) / 2;
    std::vector<double> h(nx), c(num, 1.0), kec(4);
    const double occ = 2.0;
    EXPECT_EXIT(vijint(h.data(), 1, num, nx), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(txyz(c.data(), kec.data(), &occ, num, 1, 1), ::testing::ExitedWithCode(911 & 255), "");
}

// A semi-empirical run has no Gaussian basis to integrate over: its one-electron set-up is
// called in place of the integrals, and the matrix is left as it was.
TEST(LcdIntegralLimits, SemiEmpiricalRunTakesItsOwnSetUp) {
    OUTPUT = Output{};
    RUNOPT = Runopt{};
    WFNOPT = Wfnopt{};
    PAR = Par{};
    std::memcpy(WFNOPT.semi, "PM3 ", 4);
    static int calls = 0;
    calls = 0;
    const SemiHooks saved = SEMI_HOOKS;
    SEMI_HOOKS.mpcint = [] { ++calls; };
    std::vector<double> h(6, 7.0);
    vijint(h.data(), 1, 3, 6);
    SEMI_HOOKS = saved;
    WFNOPT = Wfnopt{};
    EXPECT_EQ(calls, 1);
    for (double v : h) EXPECT_EQ(v, 7.0);
}

}  // namespace
}  // namespace korvid
