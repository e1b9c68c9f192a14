// The built-in tables: the rows the methods are known by, to the digits they are published with,
// and the element data the set-up reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "semiempirical/semiempirical.h"

namespace korvid {
namespace {

using namespace nddo;

struct Row {
    int method, z;
    double uss, upp, zs, zp, betas, betap, alp, eisol, gss, gsp, gpp, gp2, hsp, dd, qq, am, ad, aq;
};

// Digits as the published tables print them; zero entries of hydrogen left out.
const Row kRows[] = {
    {1,      1, -11.906276, 0, 1.331967, 0, -6.989064, 0,         2.5441341, -11.906276,
     12.848, 0, 0,          0, 0,        0, 0,         0.4721793, 0.4721793, 0.4721793},
    {1,     6,     -52.279745, -39.205558, 1.787537, 1.787537,  -18.985044, -7.934122, 2.54638,   -120.500606,
     12.23, 11.47, 11.08,      9.84,       2.43,     0.8074662, 0.6851578,  0.4494671, 0.6149474, 0.6685897},
    {2,      1, -11.396427, 0, 1.188078, 0, -6.173787, 0,         2.882324,  -11.396427,
     12.848, 0, 0,          0, 0,        0, 0,         0.4721793, 0.4721793, 0.4721793},
    {2,     6,     -52.028658, -39.614239, 1.808665, 1.685116,  -15.715783, -7.719283, 2.648274,  -120.815794,
     12.23, 11.47, 11.08,      9.84,       2.43,     0.8236736, 0.7268015,  0.4494671, 0.6082946, 0.6423492},
    {3,         1, -13.073321, 0, 0.967807, 0, -5.626512, 0,         3.356386,  -13.073321,
     14.794208, 0, 0,          0, 0,        0, 0,         0.5437048, 0.5437048, 0.5437048},
    {3,         6,         -47.27032, -36.266918, 1.565085, 1.842345,  -11.910015, -9.802755, 2.707807,  -111.229917,
     11.200708, 10.265027, 10.796292, 9.042566,   2.29098,  0.8332396, 0.664775,   0.4116394, 0.5885862, 0.7647667},
};

// Equal to the printed digits: the difference is below half a unit of the last printed decimal.
void expect_digits(double got, double want, const char* what) {
    double unit = 1e-12;
    for (double u = 1; u >= 1e-10; u /= 10) {
        const double scaled = want / u;
        if (std::fabs(scaled - std::round(scaled)) < 1e-6) {
            unit = u;
            break;
        }
    }
    EXPECT_LE(std::fabs(got - want), 0.5 * unit) << what << ": " << got << " against " << want;
}

TEST(SemiTables, TellingRowsAsPublished) {
    mpcdat();
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "method " << r.method << " element " << r.z);
        const auto& v = MPCTAB.block[r.method].v;
        const double want[] = {r.uss, r.upp, r.zs,  r.zp,  r.betas, r.betap, r.alp, r.eisol, r.gss,
                               r.gsp, r.gpp, r.gp2, r.hsp, r.dd,    r.qq,    r.am,  r.ad,    r.aq};
        const int idx[] = {P_USS, P_UPP, P_ZS,  P_ZP,  P_BETAS, P_BETAP, P_ALP, P_EISOL, P_GSS,
                           P_GSP, P_GPP, P_GP2, P_HSP, P_DD,    P_QQ,    P_AM,  P_AD,    P_AQ};
        for (int k = 0; k < 18; ++k) expect_digits(v[idx[k]][r.z], want[k], "parameter");
    }
}

TEST(SemiTables, GaussianTermsAsPublished) {
    mpcdat();
    struct G {
        int method, z, n;
        double t[4][3];
    };
    const G rows[] = {
        {2, 1, 3, {{0.122796, 5.0, 1.2}, {0.00509, 5.0, 1.8}, {-0.018336, 2.0, 2.1}}},
        {2, 6, 4, {{0.011355, 5.0, 1.6}, {0.045924, 5.0, 1.85}, {-0.020061, 5.0, 2.05}, {-0.00126, 5.0, 2.65}}},
        {3, 1, 2, {{1.12875, 5.096282, 1.537465}, {-1.060329, 6.003788, 1.570189}}},
        {3, 6, 2, {{0.050107, 6.003165, 1.642214}, {0.050733, 6.002979, 0.892488}}},
    };
    for (const G& g : rows) {
        SCOPED_TRACE(testing::Message() << "method " << g.method << " element " << g.z);
        const Ideas& t = MPCTAB.block[g.method].gauss;
        for (int k = 0; k < 10; ++k) {
            const double want[3] = {k < g.n ? g.t[k][0] : 0, k < g.n ? g.t[k][1] : 0, k < g.n ? g.t[k][2] : 0};
            expect_digits(t.fn1[g.z][k], want[0], "multiplier");
            expect_digits(t.fn2[g.z][k], want[1], "exponent");
            expect_digits(t.fn3[g.z][k], want[2], "centre");
        }
    }
    // MNDO has no Gaussian terms.
    for (int z = 1; z <= NELEM; ++z) EXPECT_EQ(MPCTAB.block[1].gauss.fn1[z][0], 0.0) << z;
}

TEST(SemiTables, ParticularEntries) {
    mpcdat();
    const auto& mndo = MPCTAB.block[1].v;
    // Sodium and potassium sparkles: only ALP and AM.
    for (int z : {11, 19}) {
        for (int p = 0; p < NPARAM; ++p) {
            if (p == P_ALP || p == P_AM) continue;
            EXPECT_EQ(mndo[p][z], 0.0) << "element " << z << " parameter " << p;
        }
        EXPECT_EQ(mndo[P_AM][z], 0.5);
    }
    EXPECT_EQ(mndo[P_ALP][11], 1.66);
    EXPECT_EQ(mndo[P_ALP][19], 1.396);
    EXPECT_STREQ(MPCTAB.block[1].ref[11], " NA: (MNDO):  SODIUM-LIKE SPARKLE.   USE WITH CARE.");
    EXPECT_STREQ(MPCTAB.block[1].ref[19], " K:  (MNDO): POTASSIUM-LIKE SPARKLE.   USE WITH CARE.");
    // Chromium: d values only, and no reference line, so a molecule with it stops at the check.
    EXPECT_EQ(mndo[P_UDD][24], -44.124928);
    EXPECT_EQ(mndo[P_ZD][24], 2.884549);
    EXPECT_EQ(mndo[P_BETAD][24], -8.776636);
    EXPECT_EQ(MPCTAB.block[1].ref[24], nullptr);
    // AM1 lithium and beryllium are the MNDO rows with the MNDO references.
    for (int z : {3, 4}) {
        for (int p = 0; p < NPARAM; ++p) EXPECT_EQ(MPCTAB.block[2].v[p][z], mndo[p][z]) << z << " " << p;
        EXPECT_NE(std::strstr(MPCTAB.block[2].ref[z], "(MNDO)"), nullptr);
    }
    // The capped bond, the same in every method.
    for (int m = 1; m <= 3; ++m) {
        const auto& v = MPCTAB.block[m].v;
        EXPECT_EQ(v[P_USS][102], -11.906276);
        EXPECT_EQ(v[P_BETAS][102], -9999999.0);
        EXPECT_EQ(v[P_ALP][102], 2.5441341);
        EXPECT_EQ(v[P_GSS][102], 12.848);
    }
    // Elements that a method does not carry have no reference line.
    EXPECT_EQ(MPCTAB.block[3].ref[5], nullptr);
    EXPECT_NE(MPCTAB.block[2].ref[5], nullptr);
    // Shared data: core charges, orbital counts, masses and heats of formation.
    EXPECT_EQ(MPCTAB.core[102], 1.0);
    EXPECT_EQ(MPCTAB.core[105], -2.0);
    EXPECT_EQ(MPCTAB.core[29], 11.0);
    EXPECT_EQ(MPCTAB.natorb[24], 9);
    EXPECT_EQ(MPCTAB.natorb[55], 2);
    EXPECT_EQ(MPCTAB.natorb[60], 8);
    EXPECT_EQ(MPCTAB.natorb[103], 0);
    EXPECT_EQ(MPCTAB.ams[82], 207.2);
    EXPECT_EQ(MPCTAB.ams[60], 0.0);
    for (auto [z, h] :
         {std::pair{1, 52.102}, {3, 38.41}, {4, 76.96}, {5, 135.7}, {6, 170.89}, {7, 113.0}, {8, 59.559}, {9, 18.89}})
        EXPECT_EQ(MPCTAB.eheat[z], h) << z;
}

}  // namespace
}  // namespace korvid
