// The iterative apparent-surface-charge solver against dense solutions of the same equations:
// C-PCM charges against the inverted C matrix, the multipole treatment of distant regions
// against the exact sums, DIIS on and off, and both phases of the IEF-PCM iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

// A chain of spheres along z (A apart), GEPOL-AS with 60 triangles each, in water.
void chain(int n, double spacing, double radius) {
    PCMOPT = Pcmopt{};
    PCMOPT.eps = 78.39;
    PCMOPT.rsolv = 1.385;
    PCMPAR = Pcmpar{};
    PCMPAR.ief = 10;
    PCMITR = Pcmitr{};
    PCMITR.ipcmit = 1;
    OUTPUT.nprint = 817;
    PCMDIM.mxsp = 50;
    PCMDIM.mxts = 50 * 60;
    pcm_size_spheres(PCMDIM.mxsp);
    pcm_size_tesserae(PCMDIM.mxts);
    PcmCavity& c = PCMCAV;
    for (int k = 0; k < n; ++k) {
        c.ze[k] = k * spacing * PCM_TOBOHR;
        c.xe[k] = 0.3 * (k % 2) * PCM_TOBOHR;
        c.rin[k] = radius;
    }
    for (int k = 0; k < PCMDIM.mxsp; ++k) {
        c.alpha[k] = 1.0;
        c.inits[k] = 60;
        c.method[k] = 2;
    }
    PCMPLY.nsph = n;
    pedram();
    pcm_iter_reset();
    regini();
}

// Minus the potential of a few point charges inside the cavity, at the tesserae.
std::vector<double> rhs() {
    const int n = PCMDIM.nts;
    std::vector<double> v(n, 0.0);
    const double q[3][4] = {{0.0, 0.0, 0.2, 1.0}, {0.4, -0.3, 3.0, -0.7}, {-0.2, 0.1, 6.5, 0.4}};
    for (int i = 0; i < n; ++i)
        for (const auto& p : q) {
            const double dx = PCMCAV.xt[i] - p[0], dy = PCMCAV.yt[i] - p[1], dz = PCMCAV.zt[i] - p[2];
            v[i] -= p[3] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    return v;
}

// The C-PCM charges by the dense inverse (the stored solver's route).
std::vector<double> dense_charges(const std::vector<double>& v) {
    std::vector<double> m;
    cpcmmv(m);
    const int n = PCMDIM.nts;
    std::vector<double> q(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += m[size_t(k) * n + i] * v[k];
        q[i] = -PCMCAV.at[i] * s;
    }
    return q;
}

double rel_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0, s = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        d += (a[i] - b[i]) * (a[i] - b[i]);
        s += b[i] * b[i];
    }
    return std::sqrt(d / s);
}

class Solver : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 20000000;
        setfm(words);
    }
    void SetUp() override { PAR = Par{}; }
};

TEST_F(Solver, IterativeCpcmEqualsTheDenseInverse) {
    chain(3, 1.4, 1.6);
    const std::vector<double> v = rhs();
    const std::vector<double> ref = dense_charges(v);
    // The plain Jacobi step alone diverges for these equations (the off-diagonal sums outweigh
    // the self terms); DIIS over a long or a short history converges.
    for (int mxdiis : {50, 6}) {
        PCMITR.mxdiis = mxdiis;
        PCMITR.mxitr1 = 500;
        pcm_iter_reset();
        std::vector<double> q(PCMDIM.nts);
        ascit(1, v.data(), q.data());
        EXPECT_LT(rel_diff(q, ref), 1e-6) << mxdiis;
    }
}

TEST_F(Solver, LaterCallsStartFromTheLastSolution) {
    chain(2, 1.4, 1.6);
    const std::vector<double> v = rhs();
    std::vector<double> q1(PCMDIM.nts), q2(PCMDIM.nts);
    ascit(1, v.data(), q1.data());
    // The same right-hand side again: the kept solution is already converged.
    PCMITR.mxitr1 = 1;
    ascit(2, v.data(), q2.data());
    EXPECT_LT(rel_diff(q2, q1), 1e-6);
}

TEST_F(Solver, DistantRegionsThroughMultipolesConvergeWithTheOrder) {
    // Regions 6 A apart act through multipoles once RCUT1 is below that distance.
    chain(4, 6.0, 1.6);
    const int n = PCMDIM.nts;
    std::vector<double> x = rhs();
    for (int i = 0; i < n; ++i) x[i] = -x[i] * PCMCAV.at[i] * 0.01;  // a smooth charge pattern
    std::vector<double> exact(n), approx(n);
    for (int mode : {1, 2}) {
        PCMITR.rcut1 = 100.0;
        ascpot(mode, x.data(), exact.data());
        // Each order of the expansion (charge, dipole, quadrupole) cuts the error clearly.
        double last = 1e300;
        for (int imul : {0, 1, 2, 3}) {
            PCMITR.rcut1 = 3.0;
            PCMITR.rcut2 = 100.0;
            PCMITR.imul = imul;
            ascpot(mode, x.data(), approx.data());
            const double err = rel_diff(approx, exact);
            EXPECT_LT(err, 0.5 * last) << "mode " << mode << " IMUL " << imul;
            last = err;
        }
        EXPECT_LT(last, mode == 1 ? 1e-3 : 3e-3) << mode;
        PCMITR.imul = 3;
    }
}

TEST_F(Solver, IefPhasesSolveTheirEquations) {
    chain(2, 1.4, 1.6);
    PCMPAR.ief = 3;
    PCMITR.mxitr1 = PCMITR.mxitr2 = 500;
    PCMITR.thres = 1e-11;
    const int n = PCMDIM.nts;
    const std::vector<double> v = rhs();
    std::vector<double> q(n);
    ascit(1, v.data(), q.data());
    // Phase 1: O1 x1 = V; phase 2: O2 x2 = x1/(1 - eps); q = x1 + x2. x1 and x2 are kept.
    const PcmIterState& s = PCMITS;
    const double eps = PCMOPT.eps;
    std::vector<double> y(n);
    ascpot(1, s.x1.data(), y.data());
    double r1 = 0, r2 = 0, nv = 0;
    for (int i = 0; i < n; ++i) {
        const double self = 1.07 * std::sqrt(PCM_FOURPI / PCMCAV.at[i]);
        r1 += std::pow(self * s.x1[i] + y[i] - v[i], 2);
        nv += v[i] * v[i];
    }
    ascpot(2, s.x2.data(), y.data());
    for (int i = 0; i < n; ++i) {
        const double r = PCMCAV.re[PCMCAV.tsph[i] - 1];
        const double g = (eps + 1) / (2 * (eps - 1)) + 1.07 * std::sqrt(PCM_FOURPI * PCMCAV.at[i]) / (PCM_EIGHTPI * r);
        r2 += std::pow(g * s.x2[i] + y[i] - s.x1[i] / (1 - eps), 2);
        EXPECT_NEAR(q[i], s.x1[i] + s.x2[i], 1e-14);
    }
    EXPECT_LT(std::sqrt(r1 / nv), 1e-8);
    EXPECT_LT(std::sqrt(r2 / nv), 1e-8);
}

TEST_F(Solver, RegionsFollowTheSpheres) {
    chain(3, 1.4, 1.6);
    const int n = PCMDIM.nts;
    ASSERT_EQ(PCMITR.nreg, 3);
    const std::vector<int32_t>& l = PCMCAV.region;
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[3], n + 1);
    for (int r = 0; r < 3; ++r)
        for (int i = l[r] - 1; i < l[r + 1] - 1; ++i) ASSERT_EQ(PCMCAV.tsph[i], r + 1);
}

}  // namespace
}  // namespace korvid
