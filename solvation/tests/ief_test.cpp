// The stored IEF-PCM response matrix: its two builds against each other, the closed form of one
// tessera, the iterative IEF-PCM (whose equations are the adjoint discretisation, so that its
// response is the transpose of the stored one), and the limit without a dielectric.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

// Overlapping spheres along z (A apart), GEPOL-AS with 60 triangles each, in water.
void chain(int n, double spacing, double radius, int ief) {
    PCMOPT = Pcmopt{};
    PCMOPT.eps = 78.39;
    PCMOPT.rsolv = 1.385;
    PCMPAR = Pcmpar{};
    PCMPAR.ief = ief;
    PCMITR = Pcmitr{};
    OUTPUT.nprint = 817;
    PCMDIM.mxsp = 20;
    PCMDIM.mxts = 20 * 60;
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
    PAR.maswrk = 0;  // no prints
    pedram();
}

// The potential of a few point charges inside the cavity, at the tesserae.
std::vector<double> potential() {
    const int n = PCMDIM.nts;
    std::vector<double> v(n, 0.0);
    const double q[3][4] = {{0.0, 0.0, 0.2, 1.0}, {0.4, -0.3, 2.0, -0.7}, {-0.2, 0.1, 3.5, 0.4}};
    for (int i = 0; i < n; ++i)
        for (const auto& p : q) {
            const double dx = PCMCAV.xt[i] - p[0], dy = PCMCAV.yt[i] - p[1], dz = PCMCAV.zt[i] - p[2];
            v[i] += p[3] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    return v;
}

double max_rel(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0, s = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        s = std::max(s, std::fabs(b[i]));
    }
    return d / s;
}

class Ief : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 20000000;
        setfm(words);
    }
    void SetUp() override { PAR = Par{}; }
};

TEST_F(Ief, ThreeMatrixAndOneMatrixBuildsAgree) {
    chain(3, 1.4, 1.6, 3);
    ASSERT_GT(PCMDIM.nts, 64);  // more than one block of rows
    std::vector<double> q3, q1;
    iefcmmv(q3);
    iefcmv1(q1);
    EXPECT_LT(max_rel(q1, q3), 1e-11);
}

TEST_F(Ief, OneTesseraFollowsTheClosedForm) {
    chain(1, 0.0, 1.6, 3);
    // Keep the first tessera alone.
    PCMDIM.nts = 1;
    std::vector<double> q;
    iefcmmv(q);
    ASSERT_EQ(q.size(), 1u);
    const double a = PCMCAV.at[0], r = PCMCAV.re[0], eps = PCMOPT.eps, f = (eps + 1) / (eps - 1);
    const double s = 1.07 * a * std::sqrt(PCM_FOURPI * a) / PCM_FOURPI, d = -s / (2 * r);
    const double a11 = PCM_FOURPI * (f * a / 2 - d) * s / a;
    EXPECT_NEAR(q[0], -(a / 2 - d) / a11, 1e-14 * std::fabs(q[0]));
}

TEST_F(Ief, IterativeResponseIsTheTransposeOfTheStoredOne) {
    chain(2, 1.4, 1.6, 3);
    const int n = PCMDIM.nts;
    std::vector<double> q;
    iefcmmv(q);
    const std::vector<double> phi = potential();
    // Stored: q = Ad Q phi. The iterative phases solve the adjoint equations: q = Q^T Ad phi.
    std::vector<double> stored(n, 0.0), adjoint(n, 0.0);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            stored[i] += PCMCAV.at[i] * q[size_t(k) * n + i] * phi[k];
            adjoint[k] += q[size_t(k) * n + i] * PCMCAV.at[i] * phi[i];
        }
    PCMITR.ipcmit = 1;
    PCMITR.mxitr1 = PCMITR.mxitr2 = 500;
    PCMITR.thres = 1e-12;
    pcm_iter_reset();
    std::vector<double> v(n), it(n);
    for (int i = 0; i < n; ++i) v[i] = -phi[i];
    ascit(1, v.data(), it.data());
    EXPECT_LT(max_rel(it, adjoint), 1e-8);
    // The two differ as a matrix and its transpose do, but their energies are the same.
    EXPECT_GT(max_rel(stored, adjoint), 1e-4);
    double es = 0, ea = 0;
    for (int i = 0; i < n; ++i) {
        es += stored[i] * phi[i];
        ea += adjoint[i] * phi[i];
    }
    EXPECT_NEAR(es, ea, 1e-12 * std::fabs(es));
}

TEST_F(Ief, NoDielectricMeansNoCharge) {
    chain(2, 1.4, 1.6, 3);
    PCMOPT.eps = 1.0;
    const int n = PCMDIM.nts;
    for (auto build : {iefcmmv, iefcmv1}) {
        std::vector<double> q;
        build(q);
        ASSERT_EQ(q.size(), size_t(n) * n);
        for (double x : q) ASSERT_EQ(x, 0.0);
    }
    PCMITR.ipcmit = 1;
    pcm_iter_reset();
    std::vector<double> v = potential(), it(n, 1.0);
    ascit(1, v.data(), it.data());
    for (double x : it) ASSERT_EQ(x, 0.0);
}

}  // namespace
}  // namespace korvid
