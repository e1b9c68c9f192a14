// The reaction field of the apparent charges: the plane grid in its order, and the field as
// minus the gradient of the potential.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/records/efp.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

TEST(ReactionField, GridRunsOverTheSecondEdgeFastest) {
    PCMABC = Pcmabc{};
    PCMABC.axyz = {1.0, 0.0, 0.0};
    PCMABC.bxyz = {3.0, 0.0, 0.0};
    PCMABC.cxyz = {1.0, 0.0, 0.5};
    PCMABC.nab = 2;
    PCMABC.nac = 1;
    std::vector<double> x(6), y(6), z(6);
    rtic(x.data(), y.data(), z.data(), 3, 2, 6);
    // (j, k) = (0,0), (0,1), (1,0), (1,1), (2,0), (2,1), in bohr.
    const double ex[6] = {1, 1, 2, 2, 3, 3}, ez[6] = {0, 0.5, 0, 0.5, 0, 0.5};
    for (int m = 0; m < 6; ++m) {
        EXPECT_NEAR(x[m], ex[m] * PCM_TOBOHR, 1e-14) << m;
        EXPECT_EQ(y[m], 0.0) << m;
        EXPECT_NEAR(z[m], ez[m] * PCM_TOBOHR, 1e-14) << m;
    }
}

// D-PCM takes the fragments' multipoles and induced dipoles through their normal field: it must
// be minus the derivative of their (screened) potential along each tessera's normal, for every
// kind of multipole and for the dipoles at the polarisable points.
TEST(ReactionField, FragmentNormalFieldIsMinusTheNormalDerivativeOfThePotential) {
    FRGINF = Frginf{};
    EFMULT = Efmult{};
    FRGINF.total_mult_pts = 2;
    FRGINF.has_charges = FRGINF.has_dipoles = FRGINF.has_quadrupoles = 1;
    const double xyz[2][3] = {{0.3, -0.2, 0.1}, {-0.8, 0.5, 0.9}};
    for (int k = 1; k <= 2; ++k)
        for (int a = 0; a < 3; ++a) EFMULT.mult_xyz[k][a] = xyz[k - 1][a];
    EFMULT.mult_charge[1] = {-0.7, 1.0};
    EFMULT.mult_charge[2] = {0.2, 0.0};
    EFMULT.mult_dipole[1] = {0.1, -0.3, 0.25};
    EFMULT.mult_dipole[2] = {-0.2, 0.05, 0.4};
    EFMULT.mult_quad[1] = {0.5, -0.2, 0.1, 0.3, -0.15, 0.2};
    EFMULT.mult_quad[2] = {-0.1, 0.4, 0.2, -0.25, 0.1, 0.05};
    EFMULT.screen_amult[1] = 0.9;
    EFMULT.screen_bmult[1] = 0.6;  // strong enough at these distances to matter
    EFMULT.screen_amult[2] = 0.0;
    FRGINF.total_pol_pts = 2;
    const double pxyz[2][3] = {{-0.4, 0.6, -0.3}, {0.7, -0.1, 0.5}};
    const double mu[2][3] = {{0.3, -0.15, 0.2}, {-0.05, 0.25, -0.35}};
    for (int p = 1; p <= 2; ++p)
        for (int a = 0; a < 3; ++a) {
            EFPPAR.pol_xyz[p][a] = pxyz[p - 1][a];
            EFPPAR.induced_dipole[p][a] = mu[p - 1][a];
        }
    const int n = 4;
    PCMDIM.nts = n;
    pcm_size_tesserae(n);
    PcmCavity& c = PCMCAV;
    const double pts[n][3] = {{2.0, 0.1, 0.0}, {-1.5, 1.7, 0.4}, {0.2, -2.2, 1.1}, {0.0, 0.3, -2.5}};
    const double nrm[n][3] = {{0.8, 0.6, 0.0}, {-0.6, 0.0, 0.8}, {0.0, -1.0, 0.0}, {0.48, 0.36, -0.8}};
    const double dr = PCMOPT.dr;
    auto place = [&](double h) {
        for (int i = 0; i < n; ++i) {
            c.xt[i] = pts[i][0] + h * nrm[i][0];
            c.yt[i] = pts[i][1] + h * nrm[i][1];
            c.zt[i] = pts[i][2] + h * nrm[i][2];
            c.xip[i] = c.xt[i] - dr * nrm[i][0];
            c.yip[i] = c.yt[i] - dr * nrm[i][1];
            c.zip[i] = c.zt[i] - dr * nrm[i][2];
        }
    };
    place(0);
    std::vector<double> e, ed, vp, vm, dp, dm;
    pcm_fragment_multipole_normal_field(e);
    pcm_induced_dipole_normal_field(ed);
    const double h = 1e-4;
    place(h);
    pcm_fragment_multipole_potential(vp);
    pcm_induced_dipole_potential(dp);
    place(-h);
    pcm_fragment_multipole_potential(vm);
    pcm_induced_dipole_potential(dm);
    for (int i = 0; i < n; ++i) {
        const double fd = -(vp[i] - vm[i]) / (2 * h), fdd = -(dp[i] - dm[i]) / (2 * h);
        EXPECT_NEAR(e[i], fd, 1e-7 * std::max(1.0, std::fabs(fd))) << i;
        EXPECT_GT(std::fabs(e[i]), 1e-3) << i;
        EXPECT_NEAR(ed[i], fdd, 1e-7 * std::max(1.0, std::fabs(fdd))) << i;
        EXPECT_GT(std::fabs(ed[i]), 1e-3) << i;
    }
    // The anisotropic and ionic media's normals come from the tessera's sphere: give each tessera
    // a sphere of its own along the same normal, and an inner point that points elsewhere.
    place(0);
    pcm_size_spheres(n);
    for (int i = 0; i < n; ++i) {
        const double rs = 1.3 + 0.2 * i;
        c.tsph[i] = i + 1;
        c.re[i] = rs;
        c.xe[i] = c.xt[i] - rs * nrm[i][0];
        c.ye[i] = c.yt[i] - rs * nrm[i][1];
        c.ze[i] = c.zt[i] - rs * nrm[i][2];
        c.xip[i] = c.xt[i] - dr * nrm[(i + 1) % n][0];
        c.yip[i] = c.yt[i] - dr * nrm[(i + 1) % n][1];
        c.zip[i] = c.zt[i] - dr * nrm[(i + 1) % n][2];
    }
    std::vector<double> es, eds;
    pcm_fragment_multipole_normal_field(es, true);
    pcm_induced_dipole_normal_field(eds, true);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(es[i], e[i], 1e-12 * std::max(1.0, std::fabs(e[i]))) << i;
        EXPECT_NEAR(eds[i], ed[i], 1e-12 * std::max(1.0, std::fabs(ed[i]))) << i;
    }
    for (int p = 1; p <= 2; ++p) EFPPAR.pol_xyz[p] = EFPPAR.induced_dipole[p] = {0.0, 0.0, 0.0};
    FRGINF = Frginf{};
    EFMULT = Efmult{};
}

TEST(ReactionField, FieldIsMinusTheGradientOfThePotential) {
    PCMDIM.nts = 4;
    pcm_size_tesserae(4);
    PcmCavity& c = PCMCAV;
    const double pts[4][5] = {{2.0, 0.1, 0.0, 0.3, -0.1},
                              {-1.5, 1.7, 0.4, -0.2, 0.05},
                              {0.2, -2.2, 1.1, 0.0, -0.4},
                              {0.0, 0.3, -2.5, 0.1, 0.2}};
    for (int i = 0; i < 4; ++i) {
        c.xt[i] = pts[i][0];
        c.yt[i] = pts[i][1];
        c.zt[i] = pts[i][2];
        c.qnuc[i] = pts[i][3];
        c.qele[i] = pts[i][4];
    }
    const double r[3] = {0.3, -0.2, 0.4}, h = 1e-4;
    double e[3], phi;
    pcm_reaction_field(r, e, phi);
    double direct = 0;
    for (int i = 0; i < 4; ++i) {
        const double dx = r[0] - pts[i][0], dy = r[1] - pts[i][1], dz = r[2] - pts[i][2];
        direct += (pts[i][3] + pts[i][4]) / std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    EXPECT_NEAR(phi, direct, 1e-14);
    for (int k = 0; k < 3; ++k) {
        double rp[3] = {r[0], r[1], r[2]}, rm[3] = {r[0], r[1], r[2]}, ep[3], em[3], pp, pm;
        rp[k] += h;
        rm[k] -= h;
        pcm_reaction_field(rp, ep, pp);
        pcm_reaction_field(rm, em, pm);
        EXPECT_NEAR(e[k], -(pp - pm) / (2 * h), 1e-8) << k;
    }
}

// The fragments' step hands its trace of the density over PCMINTS to the continuum's step: only
// for the very density it traced, once, and never into a new SCF.
TEST(ReactionField, KeptPotentialServesOnlyItsOwnDensityOnce) {
    PCMDIM.nts = 3;
    const std::vector<double> d = {0.5, 0.25, 1.0}, phi = {1.0, 0.0, -2.0};
    std::vector<double> v;
    auto keep = [&] { pcm_potential_keep(d.data(), 3, std::vector<double>(phi)); };
    keep();
    std::vector<double> other = d;
    other[1] = std::nextafter(other[1], 1.0);
    EXPECT_FALSE(pcm_potential_take(other.data(), 3, v));
    // A miss forgets them too: a later call with the right density reads the file.
    EXPECT_FALSE(pcm_potential_take(d.data(), 3, v));
    keep();
    ASSERT_TRUE(pcm_potential_take(d.data(), 3, v));
    EXPECT_EQ(v, phi);
    EXPECT_FALSE(pcm_potential_take(d.data(), 3, v));
    keep();
    pcm_potential_forget();
    EXPECT_FALSE(pcm_potential_take(d.data(), 3, v));
    // Another cavity: a kept set of the old size is not handed over.
    keep();
    PCMDIM.nts = 4;
    EXPECT_FALSE(pcm_potential_take(d.data(), 3, v));
    PCMDIM.nts = 0;
}

}  // namespace
}  // namespace korvid
