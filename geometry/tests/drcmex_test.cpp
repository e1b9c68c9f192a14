// The trajectory integrator and velocity scale, and the crossing search's effective gradient,
// quasi-Newton step and convergence test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/drc.h"
#include "geometry/mex.h"
#include "input/molecule.h"
#include "core/frames.h"

namespace korvid {
namespace {

TEST(DrcVelocityScale, ClampedToItsRange) {
    struct Case {
        double de, ke, expected;
    };
    const Case cases[] = {
        {1.25, 1.0, 1.3},           // sqrt(2.25) = 1.5 is applied as 1.3
        {-0.75, 1.0, 0.8},          // sqrt(0.25) = 0.5 is applied as 0.8
        {0.21, 1.0, 1.1},           // inside the range: the square root itself
        {0.0, 0.02, 1.0},           // nothing lost
        {-1.0e-4, 0.01, std::sqrt(1.0 - 1.0e-4 / (0.01 + 1.0e-10))},
    };
    for (const auto& c : cases) EXPECT_NEAR(drc_velocity_scale(c.de, c.ke), c.expected, 1e-10) << c.de;
    // At rest with energy gained the ratio is huge (or negative without bound): still clamped.
    EXPECT_DOUBLE_EQ(drc_velocity_scale(1.0e-3, 0.0), 1.3);
    EXPECT_DOUBLE_EQ(drc_velocity_scale(-1.0e-3, 0.0), 0.8);
}

// Motion with a polynomial acceleration: from the third step on, the step uses the third and
// fourth derivatives of the position from the last three accelerations, and a quartic x(t) is
// followed exactly; before that, the fourth derivative is left out.
TEST(DrcTaylorStep, QuarticMotionIsExactFromStepThree) {
    const double s = 0.7, j = -0.3, dt = 0.1;  // x(t) = s t^4/24 + j t^3/6
    auto x = [&](double t) { return s * t * t * t * t / 24 + j * t * t * t / 6; };
    auto v = [&](double t) { return s * t * t * t / 6 + j * t * t / 2; };
    auto a = [&](double t) { return s * t * t / 2 + j * t; };
    for (int step = 3; step <= 6; ++step) {
        const double t = (step - 1) * dt;
        double xx = x(t), vv = v(t);
        const double an = a(t), a1 = a(t - dt), a2 = a(t - 2 * dt);
        drc_taylor_step(step, dt, 1.0, &an, &a1, &a2, &xx, &vv, 1);
        EXPECT_NEAR(xx, x(t + dt), 1e-15) << step;
        EXPECT_NEAR(vv, v(t + dt), 1e-14) << step;
    }
    // Steps 1 and 2 take only the first difference: exact for a cubic, not for a quartic.
    {
        const double t = dt;
        double xx = x(t), vv = v(t);
        const double an = a(t), a1 = a(0), a2 = 0;
        drc_taylor_step(2, dt, 1.0, &an, &a1, &a2, &xx, &vv, 1);
        EXPECT_GT(std::fabs(xx - x(t + dt)), 1e-8);
    }
    {
        auto xc = [&](double t) { return j * t * t * t / 6; };
        auto vc = [&](double t) { return j * t * t / 2; };
        const double t = dt, an = j * t, a1 = 0, a2 = 0;
        double xx = xc(t), vv = vc(t);
        drc_taylor_step(2, dt, 1.0, &an, &a1, &a2, &xx, &vv, 1);
        EXPECT_NEAR(xx, xc(t + dt), 1e-15);
        EXPECT_NEAR(vv, vc(t + dt), 1e-15);
    }
}

TEST(DrcTaylorStep, VelocityScaleAppliesToTheNewVelocityOnly) {
    double x = 1.0, v = 2.0;
    const double a = 0.5, dt = 0.1;
    drc_taylor_step(1, dt, 0.8, &a, &a, &a, &x, &v, 1);
    EXPECT_NEAR(x, 1.0 + 2.0 * dt + 0.5 * dt * dt / 2, 1e-15);
    EXPECT_NEAR(v, (2.0 + 0.5 * dt) * 0.8, 1e-15);
}

// One harmonic period (unit frequency in fs^-1 units) in 0.01 steps with the accelerations the
// trajectory would compute: back at the start within the error of the first two steps, which
// lack the higher derivatives (1.2e-6; a step of second order throughout is off by 1.6e-2).
TEST(DrcTaylorStep, HarmonicPeriod) {
    const double w = 1.0, dt = 0.01;
    double x = 1.0, v = 0.0, a = -w * w * x, a1 = a, a2 = a;
    const int n = int(std::lround(2 * M_PI / w / dt));
    for (int step = 1; step <= n; ++step) {
        drc_taylor_step(step, dt, 1.0, &a, &a1, &a2, &x, &v, 1);
        a2 = a1;
        a1 = a;
        a = -w * w * x;
    }
    const double t = n * dt;
    EXPECT_NEAR(x, std::cos(w * t), 3e-6);
    EXPECT_NEAR(v, -w * std::sin(w * t), 3e-6);
}

class MexStep : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_nt_ = SYMTRY.nt;
        saved_nat_ = INFOA.nat;
        SYMTRY.nt = 1;
        INFOA.nat = 2;
        saved_ = MEXPAR;
    }
    void TearDown() override {
        SYMTRY.nt = saved_nt_;
        INFOA.nat = saved_nat_;
        MEXPAR = saved_;
    }
    int saved_nt_ = 1, saved_nat_ = 0;
    Mexpar saved_;
};

TEST_F(MexStep, EffectiveGradient) {
    const int n = 6;
    const double g1[n] = {0.1, -0.2, 0.3, -0.1, 0.2, -0.3};
    const double g2[n] = {0.05, 0.1, 0.2, -0.05, -0.1, -0.2};
    double dg[n], pg[n], geff[n];
    const double e1 = -1.0, e2 = -1.001;
    ASSERT_TRUE(effgrd(n, e1, e2, g1, g2, dg, pg, geff));
    double pd = 0, dd = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_DOUBLE_EQ(dg[i], g1[i] - g2[i]);
        pd += pg[i] * dg[i];
        dd += dg[i] * dg[i];
    }
    EXPECT_NEAR(pd, 0.0, 1e-15);  // the parallel gradient has no part along DG
    for (int i = 0; i < n; ++i) {
        // g1 = PG + its projection on DG; GEFF adds 30 (E1 - E2) DG, the unnormalised DG.
        double proj = 0;
        for (int k = 0; k < n; ++k) proj += g1[k] * dg[k];
        EXPECT_NEAR(pg[i] + proj / dd * dg[i], g1[i], 1e-15);
        EXPECT_NEAR(geff[i], pg[i] + 30.0 * (e1 - e2) * dg[i], 1e-15);
    }
}

TEST_F(MexStep, EqualGradientsLeaveNoNaN) {
    const int n = 6;
    const double g[n] = {0.1, -0.2, 0.3, -0.1, 0.2, -0.3};
    double dg[n], pg[n], geff[n];
    EXPECT_FALSE(effgrd(n, -1.0, -1.0, g, g, dg, pg, geff));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(dg[i], 0.0);
        EXPECT_DOUBLE_EQ(pg[i], g[i]);
        EXPECT_DOUBLE_EQ(geff[i], g[i]);
    }
}

TEST_F(MexStep, FirstCycleSteepestDescentAndStepLimit) {
    const int n = 6;
    std::vector<double> h(n * n, 0.0), hnew(n * n), step(n), zero(n, 0.0), x(n, 1.0);
    for (int i = 0; i < n; ++i) h[i * n + i] = 1.0;
    const double small[n] = {0.01, -0.02, 0.0, 0.03, 0.0, -0.04};
    updtx(n, 0, 0.1, zero.data(), x.data(), zero.data(), small, h.data(), hnew.data(), step.data());
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(step[i], -small[i]);
    EXPECT_EQ(hnew, h);
    // A step whose largest component is 0.4 is scaled by 0.25: the largest becomes STPSZ.
    const double big[n] = {0.2, -0.4, 0.1, 0.0, 0.05, 0.3};
    updtx(n, 0, 0.1, zero.data(), x.data(), zero.data(), big, h.data(), hnew.data(), step.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(step[i], -0.25 * big[i], 1e-16);
    EXPECT_DOUBLE_EQ(step[1], 0.1);
    // A step exactly at STPSZ is left alone.
    const double edge[n] = {0.1, 0.05, 0, 0, 0, 0};
    updtx(n, 0, 0.1, zero.data(), x.data(), zero.data(), edge, h.data(), hnew.data(), step.data());
    EXPECT_DOUBLE_EQ(step[0], -0.1);
    EXPECT_DOUBLE_EQ(step[1], -0.05);
}

TEST_F(MexStep, BfgsUpdateMeetsTheSecantCondition) {
    const int n = 6;
    std::vector<double> h(n * n, 0.0), hnew(n * n), step(n);
    for (int i = 0; i < n; ++i) h[i * n + i] = 1.0 + 0.1 * i;
    const double xold[n] = {0, 0, 0, 1, 1, 1}, x[n] = {0.01, -0.02, 0.03, 1.02, 0.99, 1.0};
    const double gold[n] = {0.1, 0.2, -0.1, 0.0, 0.05, 0.02}, g[n] = {0.12, 0.15, -0.08, 0.03, 0.04, 0.01};
    updtx(n, 3, 10.0, xold, x, gold, g, h.data(), hnew.data(), step.data());
    // Hnew y = s, Hnew symmetric, step = -Hnew g.
    for (int i = 0; i < n; ++i) {
        double hy = 0, hg = 0;
        for (int j = 0; j < n; ++j) {
            hy += hnew[j * n + i] * (g[j] - gold[j]);
            hg += hnew[j * n + i] * g[j];
            EXPECT_NEAR(hnew[j * n + i], hnew[i * n + j], 1e-14);
        }
        EXPECT_NEAR(hy, x[i] - xold[i], 1e-14);
        EXPECT_NEAR(step[i], -hg, 1e-14);
    }
}

TEST_F(MexStep, ZeroCurvatureSkipsTheUpdate) {
    const int n = 6;
    std::vector<double> h(n * n, 0.0), hnew(n * n), step(n);
    for (int i = 0; i < n; ++i) h[i * n + i] = 1.0;
    // The gradient did not change: y = 0, so y.s = y.Hy = 0.
    const double xold[n] = {0, 0, 0, 1, 1, 1}, x[n] = {0.01, 0, 0, 1, 1, 1};
    const double g[n] = {0.01, 0.02, 0, 0, 0, 0};
    updtx(n, 2, 0.1, xold, x, g, g, h.data(), hnew.data(), step.data());
    EXPECT_EQ(hnew, h);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(step[i]));
        EXPECT_DOUBLE_EQ(step[i], -g[i]);
    }
}

TEST_F(MexStep, EveryMeasureStrictlyBelowItsThreshold) {
    MEXPAR = Mexpar{};
    const double below[5] = {0.5e-5, 1e-4, 1e-4, 1e-3, 1e-3};  // de gmax grms dxmax dxrms
    EXPECT_TRUE(mex_converged(below[0], below[1], below[2], below[3], below[4]));
    const double thresholds[5] = {MEXPAR.tde, MEXPAR.tgmax, MEXPAR.tgrms, MEXPAR.tdxmax, MEXPAR.tdxrms};
    for (int k = 0; k < 5; ++k) {
        double m[5];
        for (int i = 0; i < 5; ++i) m[i] = below[i];
        m[k] = thresholds[k];  // equal to its threshold: not converged
        EXPECT_FALSE(mex_converged(m[0], m[1], m[2], m[3], m[4])) << k;
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// A Hessian made from chosen mass-weighted modes and eigenvalues (six rigid zeros among them):
// gennm gives back the vibrational ones in order, with their wave numbers, a saddle point keeping
// its imaginary mode first.
struct BuiltHessian {
    std::vector<double> h, q, lambda;
};

BuiltHessian build(const std::vector<double>& lambda, const std::vector<double>& mass) {
    const int n = int(lambda.size());
    // An orthonormal basis from Gram-Schmidt on a fixed, well-conditioned set of vectors.
    std::vector<double> q(n * n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) q[k * n + i] = (i == k ? 3.0 : 0.0) + std::sin(1.3 * (i + 1) * (k + 2));
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < k; ++j) {
            double d = 0;
            for (int i = 0; i < n; ++i) d += q[k * n + i] * q[j * n + i];
            for (int i = 0; i < n; ++i) q[k * n + i] -= d * q[j * n + i];
        }
        double s = 0;
        for (int i = 0; i < n; ++i) s += q[k * n + i] * q[k * n + i];
        for (int i = 0; i < n; ++i) q[k * n + i] /= std::sqrt(s);
    }
    std::vector<double> h(n * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double v = 0;
            for (int k = 0; k < n; ++k) v += q[k * n + i] * lambda[k] * q[k * n + j];
            h[i * n + j] = v * std::sqrt(mass[i / 3] * mass[j / 3]);
        }
    return {h, q, lambda};
}

void check_modes(const BuiltHessian& b, const std::vector<int>& kept, int kind) {
    const int n = int(b.lambda.size());
    const std::vector<double> mass = {15.99491, 1.007825, 1.007825};
    std::vector<double> modes(n * n), freq(n);
    gennm(b.h.data(), modes.data(), freq.data(), mass.data(), n / 3, kind);
    for (size_t m = 0; m < kept.size(); ++m) {
        const int k = kept[m];
        EXPECT_NEAR(freq[m], std::sqrt(std::fabs(26424610.0 * b.lambda[k])), 1e-6 * freq[m]) << m;
        // The same vector up to its sign, which makes the largest component positive.
        int big = 0;
        for (int i = 0; i < n; ++i)
            if (std::fabs(b.q[k * n + i]) > std::fabs(b.q[k * n + big])) big = i;
        const double sign = b.q[k * n + big] > 0 ? 1.0 : -1.0;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(modes[m * n + i], sign * b.q[k * n + i], 1e-8) << m << " " << i;
    }
    for (size_t m = kept.size(); m < size_t(n); ++m) EXPECT_EQ(freq[m], 0.0);
}

TEST(DrcNormalModes, MinimumDropsTheSixRigidModes) {
    // Eigenvalues in hartree/(bohr^2 amu), ascending after the six zeros.
    const std::vector<double> lambda = {0, 0, 0, 0, 0, 0, 0.02, 0.1, 0.11};
    const std::vector<double> mass = {15.99491, 1.007825, 1.007825};
    check_modes(build(lambda, mass), {6, 7, 8}, 1);
}

TEST(DrcNormalModes, SaddlePointKeepsItsImaginaryModeFirst) {
    const std::vector<double> lambda = {-0.03, 0, 0, 0, 0, 0, 0, 0.1, 0.11};
    const std::vector<double> mass = {15.99491, 1.007825, 1.007825};
    check_modes(build(lambda, mass), {0, 7, 8}, -1);
}

}  // namespace
}  // namespace korvid
