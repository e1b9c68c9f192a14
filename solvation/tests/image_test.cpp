// The multipole form of distant surface-charge regions: a cluster of charges far from the basis
// against its exact point-charge operator, with the charge, then the dipole, then the quadrupole
// terms; the region moments; and a box so wide that every region is near. The image of the solute
// potential: sites with the moments of a point-charge cluster against the cluster's own potential.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

using testing_shells::build;

// Two centres with s, p, d, f and g shells.
int basis() {
    return build({{8, 0.0, 0.0, 0.2}, {1, 0.0, 1.4, -0.9}},
                 {{1, 1, {130.7, 23.8, 6.44}, {0.154, 0.535, 0.445}, {}},
                  {1, 0, {5.03, 1.17, 0.38}, {-0.1, 0.4, 0.7}, {0.16, 0.6, 0.39}},
                  {1, 3, {0.8}, {1.0}, {}},
                  {1, 4, {0.9}, {1.0}, {}},
                  {1, 5, {1.1}, {1.0}, {}},
                  {2, 1, {3.43, 0.62, 0.17}, {0.154, 0.535, 0.445}, {}},
                  {2, 2, {0.73}, {1.0}, {}}});
}

double dist(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t k = 0; k < a.size(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

class Image : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 20000000;
        setfm(words);
    }
    void SetUp() override {
        OUTPUT = Output{};
        PCMPAR = Pcmpar{};
        PCMITR = Pcmitr{};
        PCMOPT = Pcmopt{};
        PAR = Par{};
        n = basis();
        l2 = size_t(n) * (n + 1) / 2;
    }
    int n = 0;
    size_t l2 = 0;
};

TEST_F(Image, EachMultipoleBringsTheOperatorCloserToTheExactCharges) {
    // A cluster of charges about c, 9 bohr from the basis.
    const double c[3] = {2.0, -3.0, 8.2};
    const double q[5][4] = {{0.4, 0.1, -0.3, 0.3},
                            {-0.5, 0.7, 0.2, -0.2},
                            {0.1, -0.6, 0.5, 0.45},
                            {0.3, 0.3, -0.6, -0.1},
                            {-0.2, -0.4, 0.1, 0.25}};
    std::vector<double> x, y, z, qq;
    double total = 0, mu[3] = {0, 0, 0}, m2[6] = {0, 0, 0, 0, 0, 0};
    for (const auto& p : q) {
        x.push_back(c[0] + p[0]);
        y.push_back(c[1] + p[1]);
        z.push_back(c[2] + p[2]);
        qq.push_back(p[3]);
        total += p[3];
        for (int a = 0; a < 3; ++a) mu[a] += p[3] * p[a];
        const double mm[6] = {p[0] * p[0], p[1] * p[1], p[2] * p[2], p[0] * p[1], p[0] * p[2], p[1] * p[2]};
        for (int g = 0; g < 6; ++g) m2[g] += p[3] * mm[g];
    }
    std::vector<double> exact(l2, 0.0), charge(l2, 0.0);
    pcm_charge_matrix(exact.data(), qq.data(), x.data(), y.data(), z.data(), 5, 0, 1);
    const double cx[1] = {c[0]}, cy[1] = {c[1]}, cz[1] = {c[2]}, ct[1] = {total};
    pcm_charge_matrix(charge.data(), ct, cx, cy, cz, 1, 0, 1);
    // The moments of the charges act on an electron: their operators carry the minus sign.
    const double mue[3] = {-mu[0], -mu[1], -mu[2]};
    const double m2e[6] = {-m2[0], -m2[1], -m2[2], -m2[3], -m2[4], -m2[5]};
    std::vector<double> dipole = charge;
    pcm_dipole_operator(dipole.data(), c, mue);
    std::vector<double> quad = dipole;
    pcm_quadrupole_operator(quad.data(), c, m2e);
    const double e0 = dist(exact, charge), e1 = dist(exact, dipole), e2 = dist(exact, quad);
    EXPECT_LT(e1, 0.2 * e0) << e0 << " " << e1;
    EXPECT_LT(e2, 0.2 * e1) << e1 << " " << e2;
}

// A sphere about the basis (its first atom) and one 17 bohr up the z axis, 60 triangles each, with charges
// that vary over the tesserae; the regions of the iterative solver.
void two_regions(std::vector<double>& q) {
    PCMOPT.rsolv = 1.385;
    PCMOPT.ret = 100.0;
    OUTPUT.nprint = 817;
    PCMDIM.mxsp = 4;
    PCMDIM.mxts = 4 * 60;
    pcm_size_spheres(PCMDIM.mxsp);
    pcm_size_tesserae(PCMDIM.mxts);
    PcmCavity& c = PCMCAV;
    const double at[2][4] = {{0.0, 0.0, 0.2, 1.5}, {0.0, 0.5, 17.0, 1.8}};
    for (int k = 0; k < 2; ++k) {
        c.xe[k] = at[k][0];
        c.ye[k] = at[k][1];
        c.ze[k] = at[k][2];
        c.rin[k] = at[k][3];
    }
    for (int k = 0; k < PCMDIM.mxsp; ++k) {
        c.alpha[k] = 1.0;
        c.inits[k] = 60;
        c.method[k] = 2;
    }
    PCMPLY.nsph = 2;
    PAR.maswrk = 0;
    pedram();
    PAR.maswrk = 1;
    regini();
    q.assign(PCMDIM.nts, 0.0);
    for (int t = 0; t < PCMDIM.nts; ++t) q[t] = 0.01 * std::sin(1.7 * t) + (c.tsph[t] == 2 ? 0.004 : -0.002);
}

TEST_F(Image, RegionsNearTheNucleiStayExactDistantOnesTurnIntoMultipoles) {
    std::vector<double> q;
    two_regions(q);
    ASSERT_EQ(PCMITR.nreg, 2);
    const PcmCavity& c = PCMCAV;
    const int nts = PCMDIM.nts;
    std::vector<double> exact(l2, 0.0), image(l2, 0.0);
    pcm_charge_matrix(exact.data(), q.data(), c.xt.data(), c.yt.data(), c.zt.data(), nts, 0, 1);
    // The box of the two nuclei of the basis.
    const double box[6] = {0.0, 0.0, 1.4, 0.0, 0.2, -0.9};
    // A margin wider than the distance: every region near, the operator is the exact one.
    PCMOPT.rasc = 20.0;
    pcm_image_operator(q.data(), box, image.data());
    EXPECT_LT(dist(image, exact), 1e-13);
    // The distant sphere lies beyond the box along z only: with a margin of 2 A (3.8 bohr) it is
    // past the bands and acts by its charge; at 3.3 A it is in the dipole band, at 5 A in both.
    std::vector<double> m;
    pcm_region_moments(q.data(), m);
    const double* p = &m[13];
    std::vector<double> qa(q);
    for (int t = 0; t < nts; ++t)
        if (c.tsph[t] == 2) qa[t] = 0;
    std::vector<double> exact_a(l2, 0.0);
    pcm_charge_matrix(exact_a.data(), qa.data(), c.xt.data(), c.yt.data(), c.zt.data(), nts, 0, 1);
    std::vector<double> want = exact_a;
    const double cx[1] = {p[0]}, cy[1] = {p[1]}, cz[1] = {p[2]}, ct[1] = {p[3]};
    pcm_charge_matrix(want.data(), ct, cx, cy, cz, 1, 0, 1);
    const double mu[3] = {-p[4], -p[5], -p[6]}, sm[6] = {-p[7], -p[8], -p[9], -p[10], -p[11], -p[12]};
    double err[3];
    const double margins[3] = {2.0, 3.3, 5.0};
    for (int k = 0; k < 3; ++k) {
        if (k == 1) pcm_dipole_operator(want.data(), p, mu);
        if (k == 2) pcm_quadrupole_operator(want.data(), p, sm);
        PCMOPT.rasc = margins[k];
        pcm_image_operator(q.data(), box, image.data());
        EXPECT_LT(dist(image, want), 1e-13) << margins[k];
        err[k] = dist(image, exact);
    }
    EXPECT_GT(err[0], 1e-6);
    EXPECT_LT(err[2], 0.2 * err[0]) << err[0] << " " << err[2];
    // The near region (the sphere about the basis) never goes through moments: without the far
    // region's charges the operator is exact whatever the margin.
    PCMOPT.rasc = 0.01;
    pcm_image_operator(qa.data(), box, image.data());
    EXPECT_LT(dist(image, exact_a), 1e-13);
}

TEST_F(Image, RegionMomentsAreAboutTheSphereCentres) {
    std::vector<double> q;
    two_regions(q);
    std::vector<double> m;
    pcm_region_moments(q.data(), m);
    const PcmCavity& c = PCMCAV;
    for (int r = 0; r < 2; ++r) {
        const double* p = &m[13 * r];
        EXPECT_EQ(p[0], c.xe[r]);
        EXPECT_EQ(p[2], c.ze[r]);
        double total = 0, zz = 0;
        for (int t = c.region[r] - 1; t < c.region[r + 1] - 1; ++t) {
            total += q[t];
            zz += q[t] * (c.zt[t] - c.ze[r]) * (c.zt[t] - c.ze[r]);
        }
        EXPECT_NEAR(p[3], total, 1e-14);
        EXPECT_NEAR(p[9], zz, 1e-12);
    }
}

// Sites carrying the charge, dipole and second moments of clusters of point charges, each cluster
// about its own site.
struct Cluster {
    double site[3];
    std::vector<std::array<double, 4>> charges;  // x, y, z, q
};

void load_sites(const std::vector<Cluster>& cs) {
    Abiimg& img = ABIIMG;
    img.nsite = int32_t(cs.size());
    img.xyz.assign(3 * cs.size(), 0.0);
    img.charge.assign(cs.size(), 0.0);
    img.dipole.assign(3 * cs.size(), 0.0);
    img.second.assign(6 * cs.size(), 0.0);
    static const int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (size_t k = 0; k < cs.size(); ++k) {
        for (int c = 0; c < 3; ++c) img.xyz[3 * k + c] = cs[k].site[c];
        for (const auto& p : cs[k].charges) {
            const double d[3] = {p[0] - cs[k].site[0], p[1] - cs[k].site[1], p[2] - cs[k].site[2]};
            img.charge[k] += p[3];
            for (int c = 0; c < 3; ++c) img.dipole[3 * k + c] += p[3] * d[c];
            for (int c = 0; c < 6; ++c) img.second[6 * k + c] += p[3] * d[pair[c][0]] * d[pair[c][1]];
        }
    }
}

double exact_potential(const std::vector<Cluster>& cs, const double* x) {
    double u = 0;
    for (const Cluster& c : cs)
        for (const auto& p : c.charges)
            u += p[3] / std::sqrt((x[0] - p[0]) * (x[0] - p[0]) + (x[1] - p[1]) * (x[1] - p[1]) +
                                  (x[2] - p[2]) * (x[2] - p[2]));
    return u;
}

TEST(SoluteImage, SitePotentialIsTheClusterPotentialToQuadrupoleOrder) {
    // A tilted linear quadrupole (no charge, no dipole: every off-diagonal second moment set), a
    // dipole pair off its site and a net charge with a dipole and a quadrupole of its own.
    const double a = 0.3, u[3] = {0.48, -0.6, 0.64};
    std::vector<Cluster> cs(1);
    cs[0] = {{1.0, -0.5, 0.2},
             {{1.0 + a * u[0], -0.5 + a * u[1], 0.2 + a * u[2], 0.7},
              {1.0 - a * u[0], -0.5 - a * u[1], 0.2 - a * u[2], 0.7},
              {1.0, -0.5, 0.2, -1.4}}};
    Cluster dipole{{-2.0, 0.5, 1.0}, {{-2.0, 0.7, 1.1, 0.5}, {-1.9, 0.4, 0.8, -0.5}}};
    Cluster ion{{0.5, 2.0, -1.0}, {{0.5, 2.0, -1.0, -2.0}, {0.6, 2.3, -1.2, 0.4}, {0.2, 1.9, -0.9, -0.3}}};
    // Distant points in several directions: the error of the expansion falls as r**-4 (r**-5 for
    // the pure quadrupole), the quadrupole term itself as r**-3.
    const double dirs[4][3] = {{0.0, 0.0, 1.0}, {0.6, 0.8, 0.0}, {-0.48, 0.36, 0.8}, {0.577, -0.577, -0.577}};
    for (const auto& set : {std::vector<Cluster>{cs[0]}, std::vector<Cluster>{dipole}, std::vector<Cluster>{ion},
                            std::vector<Cluster>{cs[0], dipole, ion}}) {
        load_sites(set);
        for (const auto& d : dirs)
            for (double r : {40.0, 80.0}) {
                const double x[3] = {r * d[0], r * d[1], r * d[2]};
                const double exact = exact_potential(set, x);
                // Without the quadrupole term the gap is of order q a**2 / r**3: about 1e-6 at r = 40.
                EXPECT_NEAR(potimg(x[0], x[1], x[2]), exact, 2e-8 * (40.0 / r) * (40.0 / r) * (40.0 / r) * (40.0 / r))
                    << "r " << r << " sites " << set.size();
            }
    }
    // No sites: no potential.
    ABIIMG.nsite = 0;
    EXPECT_EQ(potimg(3.0, 4.0, 5.0), 0.0);
}

}  // namespace
}  // namespace korvid
