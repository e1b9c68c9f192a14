// The reaction field of the apparent charges: the plane grid in its order, and the field as
// minus the gradient of the potential.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

}  // namespace
}  // namespace korvid
