// The reaction-path integrators on a model surface whose steepest-descent path is known, the
// GS2 step on the hypersphere, the parabola fits of the stabilisation, the GS2 thresholds, and
// the reduced gradient and Hessian of the hypersphere saddle search.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/drivers.h"
#include "core/energy.h"
#include "geometry/conopt.h"
#include "geometry/irc.h"
#include "input/contrl.h"

namespace korvid {
namespace {

// V = a x^2 + b y^2 (unit masses): from (x0, y0) the steepest-descent path is y = y0 (x/x0)^(b/a).
struct Model {
    double a = 1.0, b = 3.0;
    double x0 = 1.0, y0 = 0.02;
    // Distance of a point from the exact path, measured in y.
    double off_path(double x, double y) const { return y - y0 * std::pow(x / x0, b / a); }
};

enum class Pace { Linear, Quad, Rk4, Ampc4 };

// Integrates the model path from (x0, y0) over a total length with steps of length h and
// returns the largest deviation from the exact path.
double path_error(Pace pace, double stride, double length) {
    Model m;
    std::vector<double> qb{m.x0, m.y0};
    auto unit = [&](const std::vector<double>& q) {
        std::vector<double> g{2 * m.a * q[0], 2 * m.b * q[1]};
        const double nn = std::hypot(g[0], g[1]);
        return std::vector<double>{g[0] / nn, g[1] / nn};
    };
    IrcSlope slope = [&](const std::vector<double>& d, std::vector<double>& gu) {
        gu = unit({qb[0] + d[0], qb[1] + d[1]});
        return true;
    };
    std::vector<double> ga, ga0, ga1, ga2, d;
    double sab = 0, worst = 0;
    bool started = false;
    const int steps = int(std::lround(length / stride));
    for (int s = 0; s < steps; ++s) {
        const std::vector<double> gb = unit(qb);
        switch (pace) {
            case Pace::Linear:
                d = {-stride * gb[0], -stride * gb[1]};
                break;
            case Pace::Quad:
                if (s == 0)
                    d = {-stride * gb[0], -stride * gb[1]};
                else
                    irc_quad(stride, sab, gb, ga, d);
                break;
            case Pace::Rk4: {
                std::vector<double> g1, g2, g3;
                EXPECT_TRUE(irc_rk4(-stride, gb, slope, nullptr, d, g1, g2, g3));
                break;
            }
            case Pace::Ampc4: {
                if (!started) {
                    // As in the program: one RK4 step whose stage slopes seed the history.
                    irc_rk4(-stride, gb, slope, nullptr, d, ga2, ga1, ga0);
                    started = true;
                } else {
                    bool rescaled = false;
                    double err = 0;
                    irc_ampc4(-stride, gb, ga0, ga1, ga2, slope, nullptr, d, rescaled, err);
                    ga2 = ga1;
                    ga1 = ga0;
                    ga0 = gb;
                }
                break;
            }
        }
        ga = gb;
        sab = std::hypot(d[0], d[1]);
        qb = {qb[0] + d[0], qb[1] + d[1]};
        worst = std::max(worst, std::fabs(m.off_path(qb[0], qb[1])));
    }
    return worst;
}

TEST(IrcPaces, FollowTheExactPathWithTheirOrder) {
    // Halving the stride divides the error by about 2^p for a method of order p.
    struct Case {
        Pace pace;
        double min_ratio;
    };
    const Case cases[] = {{Pace::Linear, 1.7}, {Pace::Quad, 1.7}, {Pace::Rk4, 10.0}, {Pace::Ampc4, 3.0}};
    for (const auto& c : cases) {
        const double e1 = path_error(c.pace, 0.02, 0.4), e2 = path_error(c.pace, 0.01, 0.4);
        EXPECT_GT(e1 / e2, c.min_ratio) << int(c.pace) << " " << e1 << " " << e2;
    }
    // The higher-order paces are far closer than the Euler step at the same stride.
    const double lin = path_error(Pace::Linear, 0.02, 0.4);
    EXPECT_LT(path_error(Pace::Rk4, 0.02, 0.4), lin / 100);
    EXPECT_LT(path_error(Pace::Ampc4, 0.02, 0.4), lin / 20);
    EXPECT_LT(path_error(Pace::Quad, 0.02, 0.4), lin);
    // On a straight path the QUAD step has the length STRIDE.
    std::vector<double> g{0.6, 0.8}, d;
    irc_quad(0.3, 0.3, g, g, d);
    EXPECT_NEAR(std::hypot(d[0], d[1]), 0.3, 1e-15);
}

TEST(IrcPaces, Ampc4ShortensALargeErrorStepOnce) {
    // A slope that turns by a fixed amount makes the predictor and corrector disagree: the step
    // is redone once with h scaled by (1.6666666666666669e-6/err)^(1/6) and then accepted.
    std::vector<double> gb{1, 0}, ga0{1, 0}, ga1{1, 0}, ga2{1, 0}, d;
    int calls = 0;
    std::vector<double> hs;
    IrcSlope turn = [&](const std::vector<double>& p, std::vector<double>& gu) {
        ++calls;
        hs.push_back(p[0]);
        gu = {0.0, 1.0};
        return true;
    };
    bool rescaled = false;
    double err = 0;
    ASSERT_TRUE(irc_ampc4(-0.3, gb, ga0, ga1, ga2, turn, nullptr, d, rescaled, err));
    EXPECT_TRUE(rescaled);
    EXPECT_EQ(calls, 2);
    // First predictor: h (55 - 59 + 37 - 9)/24 (1, 0) = h (1, 0); corrector h/24 (15, 9); the
    // error |h (9, -9)/24|/14; the second predictor uses h times the scale factor.
    const double err1 = 0.3 * std::hypot(9.0 / 24, 9.0 / 24) / 14;
    const double scale = std::pow(1.6666666666666669e-6 / err1, 1.0 / 6.0);
    EXPECT_NEAR(hs[1] / hs[0], scale, 1e-12);
    // An error of 1e-5 gives the factor (1/6)^(1/6).
    EXPECT_NEAR(std::pow(1.6666666666666669e-6 / 1.0e-5, 1.0 / 6.0), std::pow(1.0 / 6.0, 1.0 / 6.0), 1e-15);
    // A small error is accepted at once.
    calls = 0;
    IrcSlope straight = [&](const std::vector<double>&, std::vector<double>& gu) {
        ++calls;
        gu = {1.0, 0.0};
        return true;
    };
    ASSERT_TRUE(irc_ampc4(-0.3, gb, ga0, ga1, ga2, straight, nullptr, d, rescaled, err));
    EXPECT_FALSE(rescaled);
    EXPECT_EQ(calls, 1);
    EXPECT_NEAR(d[0], -0.3, 1e-15);
}

TEST(IrcGs2, SphereStepEndsOnTheSphereWithTheGradientAlongTheRadius) {
    // V = 1/2 q^T A q + c^T q, exact Hessian; from a point on the sphere about the pivot the
    // constrained Newton steps converge to the point where the gradient is parallel to the radius.
    const int n = 3;
    const double evals[3] = {0.3, 1.0, 2.5};
    const double c[3] = {0.2, -0.1, 0.05};
    std::vector<double> v(9, 0.0);
    for (int k = 0; k < 3; ++k) v[k * 3 + k] = 1.0;
    const double r = 0.15;
    std::vector<double> pivot{0.4, 0.2, -0.1};
    std::vector<double> x{pivot[0] - r, pivot[1], pivot[2]};
    for (int it = 0; it < 30; ++it) {
        std::vector<double> d(n), g(n), delta;
        for (int i = 0; i < n; ++i) {
            d[i] = x[i] - pivot[i];
            g[i] = evals[i] * x[i] + c[i];
        }
        double lambda = 0, b = 0, lo = 0, hi = 0;
        ASSERT_EQ(gs2_sphere_step(evals, v.data(), n, d.data(), g.data(), r, delta, lambda, b, lo, hi), 0);
        EXPECT_LT(lambda, b);
        for (int i = 0; i < n; ++i) x[i] += delta[i];
        const double rad = std::sqrt(std::pow(x[0] - pivot[0], 2) + std::pow(x[1] - pivot[1], 2) +
                                     std::pow(x[2] - pivot[2], 2));
        EXPECT_NEAR(rad, r, 1e-7);
    }
    // Tangential gradient zero: g = mu (x - pivot) with mu < 0 (the point lies downhill).
    std::vector<double> d(n), g(n);
    for (int i = 0; i < n; ++i) {
        d[i] = x[i] - pivot[i];
        g[i] = evals[i] * x[i] + c[i];
    }
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double mu = (g[0] * d[0] + g[1] * d[1] + g[2] * d[2]) / dd;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(g[i], mu * d[i], 1e-9);
    EXPECT_LT(mu, 0);
    // Zero modes (|E| < 1e-9) take no part: the lowest nonzero eigenvalue is the bracket's bound.
    const double withzero[3] = {0.0, 1.0, 2.5};
    std::vector<double> delta;
    double lambda = 0, b = 0, lo = 0, hi = 0;
    gs2_sphere_step(withzero, v.data(), n, d.data(), g.data(), r, delta, lambda, b, lo, hi);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(delta[0], 0.0);
}

TEST(IrcStabilisation, ParabolaFits) {
    // qfit1v: E = 1 - 2t + 4t^2 has its minimum at 0.25; from x = 0.2 it is accepted, from
    // x = 0.1 (minimum at 2.5 x) it is rejected.
    auto e = [](double t) { return 1 - 2 * t + 4 * t * t; };
    double c0, c1, c2;
    EXPECT_TRUE(qfit1v(e(0), -2, e(0.2), c0, c1, c2, 0.2, 0));
    EXPECT_DOUBLE_EQ(c0, 1);
    EXPECT_DOUBLE_EQ(c1, -2);
    EXPECT_NEAR(c2, 4, 1e-12);
    EXPECT_FALSE(qfit1v(e(0), -2, e(0.1), c0, c1, c2, 0.1, 0));
    // Three points, in the order the search leaves them after turning to -DELTA.
    const double s[3] = {0.025, 0.0, -0.025};
    const double en[3] = {e(s[0]), e(s[1]), e(s[2])};
    irc_parabola(s, en, c0, c1, c2);
    EXPECT_NEAR(c0, 1, 1e-12);
    EXPECT_NEAR(c1, -2, 1e-10);
    EXPECT_NEAR(c2, 4, 1e-9);
}

TEST(IrcStabilisation, LineSearchAlongTheBisector) {
    // Model energies along the bisector with their slopes at the entry point, DELTA = 0.025: the
    // steps tried in order and the minimum of the final parabola.
    const double dl = 0.025;
    struct Case {
        const char* what;
        std::function<double(double)> e;
        double slope;
        std::vector<double> steps;
        double tmin;
    };
    const Case cases[] = {
        // The two-energy fit with the slope is accepted after one trial.
        {"near minimum", [](double t) { return (t - 0.01) * (t - 0.01); }, -0.02, {dl}, 0.01},
        // Uphill at +DELTA with the fit's minimum beyond -DELTA: the search turns to -DELTA, goes
        // on downhill to -2 DELTA and fits the last three points.
        {"turn, then downhill", [](double t) { return (t + 0.03) * (t + 0.03); }, 0.06, {dl, -dl, -2 * dl}, -0.03},
        // Uphill on both sides (a cubic whose slope misleads the two-energy fit): the parabola
        // through +DELTA, 0, -DELTA.
        {"turn, uphill both ways",
         [dl](double t) { return t * t + 0.9 * dl * t * (1 - t * t / (dl * dl)); },
         0.9 * dl,
         {dl, -dl},
         0.0},
        // Downhill, with the fit's minimum at 8 DELTA rejected: doubling steps until the energy rises.
        {"doubling", [](double t) { return (t - 0.2) * (t - 0.2); }, -0.4, {dl, 2 * dl, 4 * dl, 8 * dl, 16 * dl}, 0.2},
    };
    for (const auto& c : cases) {
        std::vector<double> tried;
        std::vector<int> ks;
        IrcLineEnergy f = [&](int k, double t, double& e) {
            ks.push_back(k);
            tried.push_back(t);
            e = c.e(t);
            return true;
        };
        double c0 = 0, c1 = 0, c2 = 0;
        int points = 0;
        ASSERT_EQ(irc_line_search(dl, c.e(0), c.slope, f, c0, c1, c2, points, 0), 0) << c.what;
        ASSERT_EQ(tried.size(), c.steps.size()) << c.what;
        for (size_t i = 0; i < tried.size(); ++i) {
            EXPECT_NEAR(tried[i], c.steps[i], 1e-15) << c.what << " trial " << i;
            EXPECT_EQ(ks[i], int(i) + 2) << c.what;
        }
        EXPECT_EQ(points, int(c.steps.size()) + 1) << c.what;
        EXPECT_NEAR(c1 / (-2 * c2), c.tmin, 1e-12) << c.what;
    }
    // A slope that never turns up: nine trials, and the tenth point is not computed.
    int calls = 0;
    IrcLineEnergy down = [&](int, double t, double& e) {
        ++calls;
        e = -t;
        return true;
    };
    double c0 = 0, c1 = 0, c2 = 0;
    int points = 0;
    EXPECT_EQ(irc_line_search(dl, 0.0, -1.0, down, c0, c1, c2, points, 0), 1);
    EXPECT_EQ(calls, 9);
    // A failed energy ends the search at once.
    calls = 0;
    IrcLineEnergy failing = [&](int, double, double&) {
        ++calls;
        return false;
    };
    EXPECT_EQ(irc_line_search(dl, 0.0, -1.0, failing, c0, c1, c2, points, 0), 2);
    EXPECT_EQ(calls, 1);
}

// What the stubbed energy driver leaves behind.
double g_stub_energy = 0;
bool g_stub_converged = false;

TEST(IrcEnergy, FailureComesFromTheConvergedFlag) {
    // The path, trajectory and crossing drivers all take their energies through path_energy: an
    // SCF that stops unconverged with an energy in place is a failure as much as one that leaves
    // 0, and a CHECK run never fails.
    struct Case {
        double e;
        bool converged;
        const char* exetyp;
        bool ok;
    };
    const Case cases[] = {{-76.0, true, "RUN", true}, {-76.0, false, "RUN", false}, {0.0, false, "RUN", false},
                          {0.0, true, "RUN", false},  {0.0, false, "CHECK", true},  {-76.0, false, "CHECK", true}};
    const DriverSteps saved = DRIVER_STEPS;
    const Word8 exetyp = RUNOPT.exetyp;
    DRIVER_STEPS.energx = [] {
        FUNCT.e = g_stub_energy;
        SCFSTATE.converged = g_stub_converged;
    };
    for (const auto& c : cases) {
        g_stub_energy = c.e;
        g_stub_converged = c.converged;
        RUNOPT.exetyp = Word8(c.exetyp);
        FUNCT.e = 123.0;
        double e = 1.0;
        EXPECT_EQ(path_energy(e), c.ok) << c.e << " " << c.converged << " " << c.exetyp;
        EXPECT_EQ(e, c.e);
    }
    DRIVER_STEPS = saved;
    RUNOPT.exetyp = exetyp;
}

TEST(IrcInput, Gs2ThresholdsFromTheStride) {
    struct Case {
        double stride, gcut, rcut;
    };
    const Case cases[] = {{0.3, 1.0e-4, 1.0e-3}, {0.9, 2.0e-4, 2.0e-3}, {0.1, 5.0e-5, 5.0e-4}, {0.45, 1.5e-4, 1.5e-3}};
    for (const auto& c : cases) {
        EXPECT_NEAR(irc_default_gcut(c.stride), c.gcut, 1e-15) << c.stride;
        EXPECT_NEAR(irc_default_rcut(c.stride), c.rcut, 1e-15) << c.stride;
    }
    const double x1[6] = {0, 0, 0, 1, 0, 0}, x2[6] = {0, 0, 0, 1.5, 0, 0}, sqm[6] = {1, 1, 1, 0.5, 0.5, 0.5};
    EXPECT_DOUBLE_EQ(ircdst(x1, x2, sqm, 6), 1.0);
}

TEST(Conopt, ReducedModelMatchesTheEnergyOnTheSphere) {
    // E(q) = sum gam_i dq_i + 1/2 lam_i dq_i^2 about the current point; on the sphere about q0
    // the followed coordinate k is a function of the others. The reduced gradient and Hessian
    // are the first and second derivatives of E along the sphere at the current point.
    const int nv = 3, k = 1;
    const double lam[3] = {0.5, -0.3, 1.2}, gam[3] = {0.01, 0.04, -0.02};
    const double q0[3] = {0.0, 0.0, 0.0}, q[3] = {0.05, 0.3, -0.04};
    const double r2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    auto energy = [&](double y0, double y2) {
        const double yk = std::sqrt(r2 - y0 * y0 - y2 * y2);
        const double dq[3] = {y0 - q[0], yk - q[1], y2 - q[2]};
        double e = 0;
        for (int i = 0; i < 3; ++i) e += gam[i] * dq[i] + 0.5 * lam[i] * dq[i] * dq[i];
        return e;
    };
    std::vector<double> g, h;
    double dk = 0;
    ASSERT_TRUE(conopt_reduced(lam, gam, q, q0, nv, k, g, h, dk));
    EXPECT_DOUBLE_EQ(dk, 0.3);
    const double s = 1e-4;
    EXPECT_NEAR(g[0], (energy(q[0] + s, q[2]) - energy(q[0] - s, q[2])) / (2 * s), 1e-7);
    EXPECT_NEAR(g[1], (energy(q[0], q[2] + s) - energy(q[0], q[2] - s)) / (2 * s), 1e-7);
    const double e0 = energy(q[0], q[2]);
    EXPECT_NEAR(h[0], (energy(q[0] + s, q[2]) - 2 * e0 + energy(q[0] - s, q[2])) / (s * s), 1e-4);
    EXPECT_NEAR(h[3], (energy(q[0], q[2] + s) - 2 * e0 + energy(q[0], q[2] - s)) / (s * s), 1e-4);
    const double mixed = (energy(q[0] + s, q[2] + s) - energy(q[0] + s, q[2] - s) - energy(q[0] - s, q[2] + s) +
                          energy(q[0] - s, q[2] - s)) /
                         (4 * s * s);
    EXPECT_NEAR(h[1], mixed, 1e-4);
    EXPECT_NEAR(h[2], mixed, 1e-4);

    // Back at the centre along the followed coordinate the constrained model is not defined:
    // refused without dividing by the zero distance.
    const double qc[3] = {0.05, 0.0, -0.04};
    g.assign(2, -1.0);
    EXPECT_FALSE(conopt_reduced(lam, gam, qc, q0, nv, k, g, h, dk));
    EXPECT_EQ(dk, 0.0);
    for (double v : g) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace korvid
