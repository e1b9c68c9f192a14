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

constexpr double kPi = 3.141592653589793;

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

// One tessera that is the cap of polar angle alpha around the unit normal nrm of a sphere of
// radius r at c: nv vertices on the cap's circle (in the order given by the angles), each edge an
// arc of that circle (great circles for alpha = pi/2, where the arc centre is the sphere centre).
void cap_tessera(const double* c, double r, const double* nrm, double alpha, const std::vector<double>& angles) {
    PcmCavity& cav = PCMCAV;
    PCMDIM.nts = 1;
    cav.xe = {c[0]};
    cav.ye = {c[1]};
    cav.ze = {c[2]};
    cav.re = {r};
    cav.xt = {c[0] + r * nrm[0]};
    cav.yt = {c[1] + r * nrm[1]};
    cav.zt = {c[2] + r * nrm[2]};
    cav.at = {2 * kPi * r * r * (1 - std::cos(alpha))};
    cav.tsph = {1};
    cav.nvt = {int32_t(angles.size())};
    // Two tangents of the normal.
    double u[3] = {1, 0, 0};
    if (std::fabs(nrm[0]) > 0.5) u[0] = 0, u[1] = 1;
    double t1[3] = {u[1] * nrm[2] - u[2] * nrm[1], u[2] * nrm[0] - u[0] * nrm[2], u[0] * nrm[1] - u[1] * nrm[0]};
    const double l = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
    for (double& x : t1) x /= l;
    const double t2[3] = {nrm[1] * t1[2] - nrm[2] * t1[1], nrm[2] * t1[0] - nrm[0] * t1[2],
                          nrm[0] * t1[1] - nrm[1] * t1[0]};
    cav.tvx.assign(60, 0.0);
    cav.tac.assign(60, 0.0);
    for (size_t v = 0; v < angles.size(); ++v)
        for (int x = 0; x < 3; ++x) {
            cav.tvx[3 * v + x] =
                c[x] + r * (std::cos(alpha) * nrm[x] +
                            std::sin(alpha) * (std::cos(angles[v]) * t1[x] + std::sin(angles[v]) * t2[x]));
            cav.tac[3 * v + x] = c[x] + r * std::cos(alpha) * nrm[x];
        }
}

TEST_F(Ief, SelfTermsOfCapsAreTheClosedFormsOfTheGreensFunctions) {
    // Over a cap of chord length L from its centre, the Coulomb single layer is L/2 (over eps), its
    // double layer -L/(4R); with Debye screening the single layer is (1 - exp(-kappa L))/(2 kappa
    // epsi).
    const double c[3] = {0.3, -0.2, 0.4};
    struct Case {
        double n[3];
        double alpha;
        std::vector<double> angles;
    } cases[] = {
        {{0, 0, 1}, 0.4, {0.0, 1.5, 3.0, 4.6}},
        {{1, 0, 0}, 0.7, {0.2, 2.0, 4.1}},                   // normal along x: the frame avoids the x axis
        {{0.6, 0.0, -0.8}, 0.5, {0.0, 3.9, 1.1, 5.0, 2.5}},  // vertices out of azimuth order
    };
    const double r = 2.3;
    for (const Case& k : cases) {
        cap_tessera(c, r, k.n, k.alpha, k.angles);
        const double a = PCMCAV.at[0], len = 2 * r * std::sin(k.alpha / 2);
        // Anisotropic with the tensor eps * I (E^-1 = I/eps): the self terms carry sqrt(eps)**3.
        const double eps = 4.0;
        ANIDAT.einv = {1 / eps, 0, 0, 1 / eps, 0, 1 / eps};
        double sigma = 0, delta = 0;
        pcm_self_terms(1, false, sigma, delta);
        const double k3 = eps * std::sqrt(eps);
        EXPECT_NEAR(sigma / k3, a * len / (2 * eps), 1e-8 * a) << k.alpha;
        EXPECT_NEAR(delta / k3, -a * len / (4 * r), 1e-8 * a) << k.alpha;
        for (double kappa : {0.0, 0.35}) {
            IONDAT.epsi = 30.0;
            IONDAT.kappa = kappa;
            pcm_self_terms(1, true, sigma, delta);
            const double want = kappa == 0 ? len / 2 : (1 - std::exp(-kappa * len)) / (2 * kappa);
            EXPECT_NEAR(sigma, a * want / 30.0, 1e-8 * a) << k.alpha << " " << kappa;
            if (kappa == 0) {
                EXPECT_NEAR(delta, -a * len / (4 * r), 1e-8 * a) << k.alpha;
            }
            // Screening weakens the double layer too.
            if (kappa > 0) {
                EXPECT_GT(delta, -a * len / (4 * r)) << k.alpha;
            }
        }
    }
}

TEST_F(Ief, SelfTermsOfGreatCircleTrianglesLieBetweenTheirInnerAndOuterCaps) {
    // The 60 triangles of a free sphere: each self single layer lies between those of the caps
    // inside and around the triangle, and on a sphere the double layer is -1/(2R) of it.
    chain(1, 0.0, 1.6, 1);
    ANIDAT.einv = {1, 0, 0, 1, 0, 1};
    const PcmCavity& cav = PCMCAV;
    const double r = cav.re[0], c[3] = {cav.xe[0], cav.ye[0], cav.ze[0]};
    ASSERT_EQ(PCMDIM.nts, 60);
    for (int t = 0; t < PCMDIM.nts; ++t) {
        double sigma = 0, delta = 0;
        pcm_self_terms(t + 1, false, sigma, delta);
        EXPECT_NEAR(delta, -sigma / (2 * r), 1e-10 * std::fabs(sigma)) << t;
        const double s[3] = {(cav.xt[t] - c[0]) / r, (cav.yt[t] - c[1]) / r, (cav.zt[t] - c[2]) / r};
        double inner = kPi, outer = 0;
        for (int v = 0; v < 3; ++v) {
            const double* p = &cav.tvx[60 * t + 3 * v];
            const double* q = &cav.tvx[60 * t + 3 * ((v + 1) % 3)];
            double a[3], b[3];
            for (int x = 0; x < 3; ++x) a[x] = (p[x] - c[x]) / r, b[x] = (q[x] - c[x]) / r;
            outer = std::max(outer, std::acos(a[0] * s[0] + a[1] * s[1] + a[2] * s[2]));
            double e[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const double l = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            inner = std::min(inner, std::asin(std::fabs(e[0] * s[0] + e[1] * s[1] + e[2] * s[2]) / l));
        }
        const double a = cav.at[t];
        EXPECT_GT(sigma / a, r * std::sin(inner / 2)) << t;
        EXPECT_LT(sigma / a, r * std::sin(outer / 2)) << t;
    }
}

}  // namespace
}  // namespace korvid
