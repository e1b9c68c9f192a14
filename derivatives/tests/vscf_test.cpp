// The vibrational SCF solver on model potentials with known answers: harmonic modes give the
// harmonic levels with vanishing corrections, a Morse mode gives its analytic levels, and two
// coupled modes are compared with a full two-dimensional diagonalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/run.h"
#include "derivatives/vscf.h"

using namespace korvid;

namespace {

constexpr double kCm = 219474.7;

// Grid of n points from -q to q, q the turning point of level amp of frequency w (as the grid
// builder lays it out).
std::vector<double> grid(double w, int n, double amp = 7.0) {
    const double q = std::sqrt(1.9999999918768345 * (amp + 0.5) / w);
    std::vector<double> x(n);
    for (int g = 0; g < n; ++g) x[g] = g * 2 * q / (n - 1) - q;
    return x;
}

// A potential of nmode modes on grids; v(s, x) the single-mode part, c(s1, s2, x1, x2) the pair.
template <class V, class C>
VscfPes model(const std::vector<double>& w, int ngrid, int ncoup, V v, C c) {
    const int n = int(w.size());
    VscfPes p;
    p.resize(n, n, ngrid, ncoup);
    for (int s = 1; s <= n; ++s) {
        const auto x = grid(w[s - 1], ngrid);
        p.f[s - 1] = w[s - 1];
        p.h[s - 1] = x[1] - x[0];
        for (int g = 1; g <= ngrid; ++g) p.Q(s, g) = x[g - 1], p.V1(s, g) = v(s, x[g - 1]);
    }
    for (int s1 = 1; s1 <= n; ++s1)
        for (int s2 = s1 + 1; s2 <= n; ++s2)
            for (int g1 = 1; g1 <= ngrid; ++g1)
                for (int g2 = 1; g2 <= ngrid; ++g2) p.V2(s1, s2, g1, g2) = c(s1, s2, p.Q(s1, g1), p.Q(s2, g2));
    return p;
}

// Lowest eigenvalues of -1/2 d2/dx2 - 1/2 d2/dy2 + V(x, y) by a sinc DVR on n x n points of
// spacings dx, dy about the origin.
template <class F>
std::vector<double> dvr2d(F v, int n, double dx, double dy, int nroots) {
    const int N = n * n;
    const double pi = std::acos(-1.0);
    auto t = [&](int i, int j, double d) {
        if (i == j) return pi * pi / (6 * d * d);
        const int k = i - j;
        return (k % 2 == 0 ? 1.0 : -1.0) / (d * d * k * k);
    };
    std::vector<double> a(size_t(N) * (N + 1) / 2, 0.0);
    auto x = [&](int i) { return (i - (n - 1) / 2.0) * dx; };
    auto y = [&](int i) { return (i - (n - 1) / 2.0) * dy; };
    for (int I = 0; I < N; ++I)
        for (int J = 0; J <= I; ++J) {
            const int i1 = I / n, j1 = I % n, i2 = J / n, j2 = J % n;
            double h = 0;
            if (j1 == j2) h += t(i1, i2, dx);
            if (i1 == i2) h += t(j1, j2, dy);
            if (I == J) h += v(x(i1), y(j1));
            a[size_t(I) * (I + 1) / 2 + J] = h;
        }
    std::vector<double> eig(N), vec(size_t(N) * N), wrk(8 * size_t(N) + 8);
    std::vector<int> iwrk(N + 1);
    int ierr = 0;
    gldiag(N, N, N, a.data(), wrk.data(), eig.data(), vec.data(), ierr, iwrk.data());
    return std::vector<double>(eig.begin(), eig.begin() + nroots);
}

class VscfSolverTest : public ::testing::Test {
  protected:
    void SetUp() override { PAR.maswrk = 0; }  // keeps the solver's report off the test log
    void TearDown() override { PAR.maswrk = 1; }
};

TEST_F(VscfSolverTest, HarmonicModesGiveHarmonicLevelsAndNoCorrections) {
    const std::vector<double> w{0.0172, 0.0166, 0.0074};
    for (int ngrid : {8, 16}) {
        auto pes = model(w, ngrid, 2, [&](int s, double x) { return 0.5 * w[s - 1] * w[s - 1] * x * x; },
                         [](int, int, double, double) { return 0.0; });
        // Sixteen points hold the low levels to a tenth of a wave number; eight only roughly.
        const double tol[4] = {0.1 / kCm, 0.1 / kCm, 0.3 / kCm, 1.0 / kCm};
        // The kept levels of one mode.
        const auto x = grid(w[0], ngrid);
        std::vector<double> v(ngrid), e(4), phi(4 * size_t(ngrid));
        for (int g = 0; g < ngrid; ++g) v[g] = 0.5 * w[0] * w[0] * x[g] * x[g];
        ASSERT_TRUE(vscf_collocation(x.data(), v.data(), ngrid, 4, e.data(), phi.data()));
        if (ngrid == 16) {
            for (int lv = 0; lv < 4; ++lv) EXPECT_NEAR(e[lv], (lv + 0.5) * w[0], tol[lv]) << "level " << lv;
        }
        // Normalised modal functions, even ones positive on the left half.
        double nn = 0;
        for (int g = 0; g < ngrid; ++g) nn += phi[g] * phi[g];
        EXPECT_NEAR(nn * (x[1] - x[0]), 1.0, 1e-12);
        EXPECT_GT(phi[ngrid / 2 - 1], 0.0);

        for (bool vci : {false, true}) {
            auto p = pes;
            VscfSolverOptions opt;
            opt.vci = vci, opt.vdpt = !vci;
            const VscfResults r = vscfmp(p, opt);
            ASSERT_EQ(r.nstates, 4);
            double zpe = 0;
            for (double wi : w) zpe += 0.5 * wi;
            if (ngrid == 16) { EXPECT_NEAR(r.evscf[0], zpe, 3 * tol[0]); }
            for (int t = 1; t <= r.nstates; ++t) {
                EXPECT_NEAR(r.evscf[t - 1], r.ediag[t - 1], 1e-12);
                EXPECT_NEAR(r.evmp2[t - 1], r.evscf[t - 1], 1e-12);
                EXPECT_NEAR(r.evci[t - 1], r.evscf[t - 1], 1e-12);
                if (!vci) { EXPECT_NEAR(r.edpt2[t - 1], r.evscf[t - 1], 1e-12); }
            }
            if (ngrid == 16) {
                for (int s = 1; s <= 3; ++s) EXPECT_NEAR(r.t2[s - 1], w[s - 1], tol[1]);
            }
        }
    }
}

TEST_F(VscfSolverTest, MorseModeGivesAnalyticLevels) {
    // V = D (1 - exp(-a x))**2 with unit mass: E_v = w (v+1/2) - (w (v+1/2))**2 / (4 D).
    const double d = 0.18, a = 0.03, w = a * std::sqrt(2 * d);
    const int ngrid = 16;
    const auto x = grid(w, ngrid);
    auto morse = [&](double q) { return d * std::pow(1 - std::exp(-a * q), 2); };
    std::vector<double> v(ngrid), e(8), phi(8 * size_t(ngrid));
    for (int g = 0; g < ngrid; ++g) v[g] = morse(x[g]);
    ASSERT_TRUE(vscf_collocation(x.data(), v.data(), ngrid, 8, e.data(), phi.data()));
    const double tol[3] = {0.5, 0.5, 2.0};
    for (int lv = 0; lv < 3; ++lv) {
        const double u = w * (lv + 0.5), exact = u - u * u / (4 * d);
        EXPECT_NEAR(e[lv] * kCm, exact * kCm, tol[lv]) << "level " << lv;
    }
    // The anharmonic fundamental lies below the harmonic one by 2 w**2/(4D).
    EXPECT_NEAR((e[1] - e[0]) * kCm, (w - 2 * w * w / (4 * d)) * kCm, 0.5);

    VscfPes pes = model(std::vector<double>{w}, ngrid, 1, [&](int, double q) { return morse(q); },
                        [](int, int, double, double) { return 0.0; });
    VscfSolverOptions opt;
    opt.iexc = 2;
    const VscfResults r = vscfmp(pes, opt);
    EXPECT_NEAR(r.t1[0], e[2] - e[0], 1e-12);  // the first overtone
    EXPECT_NEAR(r.zpe, e[0] * kCm, 1e-9);
}

TEST_F(VscfSolverTest, CoupledModesApproachTheFullDiagonalisation) {
    const std::vector<double> w{0.0150, 0.0080};
    const double c3 = 4.0e-7, c4 = 3.0e-8;
    auto vx = [&](int s, double x) {
        const double ws = w[s - 1];
        return 0.5 * ws * ws * x * x + (s == 1 ? -2.0e-6 * x * x * x + 1.0e-8 * x * x * x * x : 0.0);
    };
    auto cxy = [&](int, int, double x, double y) { return c3 * x * y * y + c4 * x * x * y * y; };
    // Exact levels: ground, then the fundamentals of mode 2 (lower) and mode 1.
    const auto exact = dvr2d([&](double x, double y) { return vx(1, x) + vx(2, y) + cxy(1, 2, x, y); }, 36,
                             0.8 / std::sqrt(w[0]), 0.8 / std::sqrt(w[1]), 3);
    const int ngrid = 16;
    auto pes = model(w, ngrid, 2, vx, cxy);
    VscfSolverOptions opt;
    VscfResults r = vscfmp(pes, opt);
    const double evscf = r.evscf[0] * kCm, evmp2 = r.evmp2[0] * kCm, e0 = exact[0] * kCm;
    // The second-order correction brings the ground state much closer to the exact one.
    EXPECT_GT(std::abs(evscf - e0), 0.3);
    EXPECT_LT(std::abs(evmp2 - e0), 0.05);
    // Fundamentals of the second-order column against the exact transitions.
    EXPECT_NEAR(r.t2[0] * kCm, (exact[2] - exact[0]) * kCm, 3.0);
    EXPECT_NEAR(r.t2[1] * kCm, (exact[1] - exact[0]) * kCm, 0.5);

    // The direct form of the pair correction agrees with the configuration-list form.
    auto p2 = model(w, ngrid, 2, vx, cxy);
    VscfSolverOptions direct;
    direct.solver = "LIAT", direct.vdpt = false;
    const VscfResults rd = vscfmp(p2, direct);
    for (int t = 1; t <= 3; ++t) EXPECT_NEAR(rd.evmp2[t - 1], r.evmp2[t - 1], 1e-10);

    // VCI lowers the VSCF level onto the exact one (within the grid's own error).
    auto p3 = model(w, ngrid, 2, vx, cxy);
    VscfSolverOptions ci;
    ci.vci = true, ci.vdpt = false;
    const VscfResults rc = vscfmp(p3, ci);
    EXPECT_LE(rc.evci[0], rc.evscf[0] + 1e-12);
    EXPECT_NEAR(rc.evci[0] * kCm, e0, 0.05);
    EXPECT_EQ(rc.edpt2[0], 0.0);
    EXPECT_NEAR(r.edpt2[0] * kCm, e0, 0.05);
}

TEST_F(VscfSolverTest, CombinationStatesAndNegativeModalEnergiesRescaleTheCoupling) {
    const std::vector<double> w{0.0150, 0.0080, 0.0060};
    auto vx = [&](int s, double x) { return 0.5 * w[s - 1] * w[s - 1] * x * x; };
    // IEXC2: ground, three fundamentals, three combinations with the lower mode outer.
    {
        auto pes = model(w, 16, 2, vx, [](int, int, double, double) { return 0.0; });
        VscfSolverOptions opt;
        opt.iexc2 = 1;
        const VscfResults r = vscfmp(pes, opt);
        ASSERT_EQ(r.nstates, 7);
        const int want[3][2] = {{1, 2}, {1, 3}, {2, 3}};
        for (int c = 0; c < 3; ++c) {
            const int t = 5 + c;
            for (int s = 1; s <= 3; ++s)
                EXPECT_EQ(r.IQ(s, t), (s == want[c][0] || s == want[c][1]) ? 1 : 0) << "state " << t;
            EXPECT_NEAR(r.t1[t - 2], w[want[c][0] - 1] + w[want[c][1] - 1], 0.1 / kCm);
        }
    }
    // A strongly attractive coupling drives modal energies negative: the coupling is scaled down
    // in steps of 0.01 until every state solves.
    {
        auto pes = model(std::vector<double>{w[0], w[1]}, 16, 2, vx,
                         [](int, int, double, double) { return -0.0042; });
        VscfSolverOptions opt;
        const VscfResults r = vscfmp(pes, opt);
        EXPECT_LT(opt.vcfct, 0.995);
        EXPECT_GT(opt.vcfct, 0.2);
        EXPECT_NEAR(r.cumulative, opt.vcfct, 1e-12);
        for (int t = 1; t <= r.nstates; ++t) EXPECT_GT(r.evscf[t - 1], 0.0);
    }
}

}  // namespace
