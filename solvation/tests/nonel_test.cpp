// The non-electrostatic terms: the fast cavity of unscaled and enlarged spheres, the
// scaled-particle cavitation energy against its closed form, the dispersion-repulsion energy of
// water, and the finite-difference forces against the translation sum rule, central differences
// of the energies and the clipping bounds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

constexpr double kPi = 3.141592653589793;

struct Ball {
    double x, y, z, r;  // centre (bohr) and unscaled radius (A)
};

void water_solvent() {
    PCMOPT = Pcmopt{};
    std::array<double, 8> v{};
    ASSERT_TRUE(solvent_constants(Word8("WATER"), v));
    PCMOPT.eps = v[0], PCMOPT.epsinf = v[1], PCMOPT.rsolv = v[2], PCMOPT.vmol = v[3];
    PCMOPT.tce = v[4], PCMOPT.sten = v[5], PCMOPT.dsten = v[6], PCMOPT.cmf = v[7];
}

// Spheres as given, room for 50 spheres of 60 tesserae; quiet.
void spheres(const std::vector<Ball>& balls) {
    PCMPAR = Pcmpar{};
    PCMITR = Pcmitr{};
    PCMPLY = Pcmply{};
    OUTPUT.nprint = 817;
    PCMDIM.mxsp = 50;
    PCMDIM.mxts = 50 * 60;
    pcm_size_spheres(PCMDIM.mxsp);
    pcm_size_tesserae(PCMDIM.mxts);
    PcmCavity& c = PCMCAV;
    for (size_t k = 0; k < balls.size(); ++k) {
        c.xe[k] = balls[k].x, c.ye[k] = balls[k].y, c.ze[k] = balls[k].z;
        c.rin[k] = balls[k].r;
        c.alpha[k] = 1.2;  // the fast cavity ignores the scale factor
    }
    PCMPLY.nsph = int32_t(balls.size());
}

// Water (bohr) as the solute atoms, with its van der Waals spheres. It lies off the planes and
// axes of the polyhedron: at the symmetric geometry a face corner falls exactly on the cut
// circle of a neighbour, and the area of the cut jumps there.
const double kWater[3][4] = {{8, 0.11, 0.05, -0.19}, {1, 0.31, 1.42, 0.95}, {1, -0.23, -1.40, 0.93}};

void water_atoms() {
    INFOA = Infoa{};
    INFOA.nat = 3;
    for (int i = 0; i < 3; ++i) {
        INFOA.zan[i + 1] = kWater[i][0];
        for (int k = 0; k < 3; ++k) INFOA.c[i + 1][k] = kWater[i][k + 1];
    }
}

std::vector<Ball> water_balls() {
    std::vector<Ball> b;
    for (int i = 0; i < 3; ++i) b.push_back({kWater[i][1], kWater[i][2], kWater[i][3], kWater[i][0] == 8 ? 1.5 : 1.2});
    return b;
}

double scaled_particle_g(double d) {
    const double ds = 2 * 1.385, rho = 0.60228 / 18.07, y = kPi * rho * ds * ds * ds / 6, h = y / (1 - y);
    const double r = (d + ds) / 2;
    return (4.5 * h * h - std::log(1 - y) + r * (r * (12 * h + 18 * h * h) / (ds * ds) - (6 * h + 18 * h * h) / ds)) *
           1.9865 * 298.0 * 0.001;
}

class NonElectrostatic : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 20000000;
        setfm(words);
    }
    void SetUp() override {
        PAR = Par{};
        IOFILE.ir = 5;
        IOFILE.iw = 6;
        water_solvent();
        water_atoms();
        test::use_deck(" $CONTRL SCFTYP=RHF $END\n");
    }
    // The sum of the three terms (hartree) at the water geometry with atom a moved by d along k.
    double total(int a, int k, double d) {
        INFOA.c[a + 1][k] += d;
        std::vector<Ball> b = water_balls();
        (&b[a].x)[k] += d;
        spheres(b);
        PCMOPT.icav = 1, PCMOPT.idisp = 1;
        pcm_cavitation(false);
        spheres(b);
        pcm_disrep(false);
        INFOA.c[a + 1][k] -= d;
        return (PCMPRT.gcavp + PCMPRT.gdisp + PCMPRT.grep) / PCM_KCAL;
    }
};

TEST_F(NonElectrostatic, FastCavityOfOneSphereAndOfABuriedOne) {
    // An isolated sphere: 60 tesserae covering 4 pi R**2, plain or enlarged by the increment.
    for (const double drin : {0.0, 1.2}) {
        spheres({{0.4, -0.3, 0.2, 2.5}});
        PCMPLY.drin = drin;
        PCMOPT.idisp = drin > 0 ? 2 : 1;
        pedfsm();
        const double r = 2.5 + drin;
        ASSERT_EQ(PCMDIM.nts, 60);
        double a = 0;
        for (int t = 0; t < 60; ++t) a += PCMCAV.at[t];
        EXPECT_NEAR(a / (4 * kPi * r * r * PCM_TOBOHR2), 1.0, 1e-8) << drin;
        EXPECT_NEAR(PCMPLY.area / (4 * kPi * r * r), 1.0, 1e-8) << drin;
        EXPECT_NEAR(PCMCAV.re[0], r * PCM_TOBOHR, 1e-12) << drin;
        EXPECT_EQ(PCMOPT.idisp, 1);
        EXPECT_EQ(PCMOPT.icavfl, 0);
    }
    // A sphere inside another gets no tessera and no area; the outer one is whole.
    spheres({{0, 0, 0, 2.0}, {0.2, 0, 0, 0.8}});
    pedfsm();
    EXPECT_EQ(PCMDIM.nts, 60);
    EXPECT_EQ(PCMCAV.ae[1], 0.0);
    EXPECT_NEAR(PCMPLY.area, 4 * kPi * 4.0, 1e-8);
}

// The stops print on the output unit, which the death test's child sends to standard error.
void to_stderr() { set_unit_stream(6, stderr); }

using NonElectrostaticDeathTest = NonElectrostatic;

TEST_F(NonElectrostaticDeathTest, TooManyTesseraeStopTheRun) {
    spheres({{0, 0, 0, 2.0}});
    PCMDIM.mxts = 59;
    EXPECT_EXIT((to_stderr(), pedfsm()), ::testing::ExitedWithCode(143), "TOO MANY TESSERAE IN PEDGB");
}

TEST_F(NonElectrostatic, CavitationOfOneSphereIsTheClosedForm) {
    spheres({{0, 0, 0, 2.5}});
    pcm_cavitation(false);
    const double g = scaled_particle_g(5.0);
    EXPECT_NEAR(PCMPRT.gcavp, g, 1e-8);
    const double s = 4 * kPi * 2.5 * 2.5, ds = 2.77;
    EXPECT_NEAR(PCMPRT.gcavs, 0.0014389 * s * 71.81 * (1 + 0.277 * (ds / 5.0) * (ds / 5.0)), 1e-8);
    double gg = 0, h = 0;
    pcm_pierotti(5.0, gg, h);
    EXPECT_NEAR(gg, g, 1e-12);
    // A sphere buried in it changes nothing.
    spheres({{0, 0, 0, 2.5}, {0.5, 0.2, 0, 1.0}});
    pcm_cavitation(false);
    EXPECT_NEAR(PCMPRT.gcavp, g, 1e-8);
}

TEST_F(NonElectrostatic, DispersionRepulsionOfWater) {
    spheres(water_balls());
    pcm_disrep(false);
    const double gd = PCMPRT.gdisp, gr = PCMPRT.grep;
    EXPECT_LT(gd, -1.0);
    EXPECT_GT(gr, 0.1);
    // A sphere inside the oxygen's enlarged one adds no tessera and so no energy.
    std::vector<Ball> b = water_balls();
    b.push_back({0.0, 0.0, -0.1, 0.5});
    spheres(b);
    pcm_disrep(false);
    EXPECT_NEAR(PCMPRT.gdisp, gd, 1e-10);
    EXPECT_NEAR(PCMPRT.grep, gr, 1e-10);
    // Beryllium and boron take the carbon parameters: the same energies as carbon.
    std::vector<double> e;
    for (const double z : {6.0, 4.0, 5.0}) {
        INFOA.zan[1] = z;
        spheres(water_balls());
        pcm_disrep(false);
        e.push_back(PCMPRT.gdisp + PCMPRT.grep);
    }
    EXPECT_EQ(e[1], e[0]);
    EXPECT_EQ(e[2], e[0]);
}

// One oxygen at the centre of its sphere: every tessera centre lies at the working radius rho
// and on the normal through the atom, so the surface sums are the volume integrals of the pair
// potentials outside the sphere in closed form.
TEST_F(NonElectrostatic, PairModelsOfACentredAtomAreTheirIntegrals) {
    INFOA = Infoa{};
    INFOA.nat = 1;
    INFOA.zan[1] = 8;
    INFOA.c[1] = {0.2, -0.1, 0.3};
    const double r0 = 1.5;
    // The atom-atom model with the default water description: two hydrogens (increment 1.2 A)
    // and one oxygen (1.5 A) per solvent molecule, RHO 0.03348.
    {
        spheres({{0.2, -0.1, 0.3, r0}});
        pcm_disrep(false);
        const double nt[2] = {2, 1}, rdiff[2] = {1.2, 1.5}, dkt[2] = {1.0, 1.36}, rwt[2] = {1.2, 1.5};
        double gd = 0, gr = 0;
        for (int k = 0; k < 2; ++k) {
            const double rho = r0 + rdiff[k], rr = 2 * std::sqrt(rwt[k] * 1.5), dk = dkt[k] * 1.36;
            const double c6 = 0.214 * dk * std::pow(rr, 6), b = 47000 * dk, x = 12.35 / rr * rho;
            gd += nt[k] * 0.03348 * (-4 * kPi * c6 / (3 * rho * rho * rho));
            gr += nt[k] * 0.03348 * b * 4 * kPi * rho * rho * rho * (1 / x + 2 / (x * x) + 2 / (x * x * x)) *
                  std::exp(-x);
        }
        EXPECT_NEAR(PCMPRT.gdisp / gd, 1.0, 1e-8);
        EXPECT_NEAR(PCMPRT.grep / gr, 1.0, 1e-8);
    }
    // Lennard-Jones, on the sphere enlarged by RSOLV; the weights NT take no part.
    {
        PCMOPT.rsolv = 1.385;
        test::use_deck(" $DISREP ICLAV=0 ILJ=1 RHO=0.05 NT(1)=7 EPSI(1)=0.2 SIGMA(1)=3.0 $END\n");
        spheres({{0.2, -0.1, 0.3, r0}});
        pcm_disrep(false);
        const double rho = r0 + 1.385, s6 = std::pow(3.0, 6);
        EXPECT_NEAR(PCMPRT.gdisp / (0.05 * -16 * kPi * 0.2 * s6 / (3 * std::pow(rho, 3))), 1.0, 1e-8);
        EXPECT_NEAR(PCMPRT.grep / (0.05 * 16 * kPi * 0.2 * s6 * s6 / (9 * std::pow(rho, 9))), 1.0, 1e-8);
    }
    // Neither model: the energies keep their values.
    {
        test::use_deck(" $DISREP ICLAV=0 ILJ=0 $END\n");
        PCMPRT.gdisp = 1.25, PCMPRT.grep = -2.5;
        spheres({{0.2, -0.1, 0.3, r0}});
        pcm_disrep(false);
        EXPECT_EQ(PCMPRT.gdisp, 1.25);
        EXPECT_EQ(PCMPRT.grep, -2.5);
    }
}

TEST_F(NonElectrostaticDeathTest, DisrepInputChecks) {
    struct Case {
        const char* deck;
        double z1;  // nuclear charge of the first atom
        const char* message;
    } cases[] = {
        {" $DISREP N=31 $END", 8, "N=    31 MUST BE 1 TO 30"},
        {" $DISREP NT(31)=1 $END", 8, "DISREP"},
        {" $DISREP RHO=1.0 NOSUCH=2 $END", 8, "ERROR IN \\$DISREP   INPUT"},
        // An element outside the table has no radius unless $DISREP gives one.
        {" $CONTRL $END", 3, "SOLUTE ATOM    1 HAS NO VAN DER WAALS RADIUS \\(RWA\\)"},
    };
    for (const Case& c : cases) {
        test::use_deck(std::string(c.deck) + "\n");
        INFOA.zan[1] = c.z1;
        spheres(water_balls());
        EXPECT_EXIT((to_stderr(), pcm_disrep(false)), ::testing::ExitedWithCode(143), c.message) << c.deck;
    }
    test::use_deck(" $DISREP DKA(1)=1.0 RWA(1)=1.8 $END\n");
    INFOA.zan[1] = 3;
    spheres(water_balls());
    pcm_disrep(false);
    EXPECT_LT(PCMPRT.gdisp, 0);
}

TEST_F(NonElectrostatic, ForcesSumToZeroAndMatchCentralDifferences) {
    RUNOPT.runtyp = Word8("GRADIENT");
    PCMOPT.icav = 1, PCMOPT.idisp = 1;
    spheres(water_balls());
    pcm_cavitation(true);
    std::array<double, 9> cav{};
    for (int k = 0; k < 9; ++k) cav[k] = PCMTMP.gnel[k];
    spheres(water_balls());
    pcm_disrep(true);
    std::array<double, 9> g{};
    for (int k = 0; k < 9; ++k) g[k] = PCMTMP.gnel[k];
    // With ICAV = 1 the dispersion-repulsion forces add to the cavitation ones.
    EXPECT_NE(g[2], cav[2]);
    // The translation sum rule. The cavitation slope of an atom comes from the local cavity that
    // lists its sphere first, and the cut areas near a point where three sphere surfaces meet
    // depend on the order of the spheres at the 1e-5 hartree/bohr level of the slopes.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k] + g[3 + k] + g[6 + k], 0.0, 2e-5) << k;
    for (int a = 0; a < 3; ++a)
        for (int k = 1; k < 3; ++k) {
            const double h = 1e-4;
            const double fd = (total(a, k, h) - total(a, k, -h)) / (2 * h);
            EXPECT_NEAR(g[3 * a + k], fd, 5e-5) << a << " " << k;
        }
    // Without ICAV the dispersion-repulsion stage overwrites what stood there.
    PCMOPT.icav = 0;
    spheres(water_balls());
    pcm_disrep(true);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(PCMTMP.gnel[k], g[k] - cav[k], 1e-12) << k;
    // The dispersion-repulsion forces alone keep the sum rule closely.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(PCMTMP.gnel[k] + PCMTMP.gnel[3 + k] + PCMTMP.gnel[6 + k], 0.0, 1e-6) << k;
    RUNOPT.runtyp = Word8("ENERGY");
}

TEST_F(NonElectrostatic, SlopesBeyondTheBoundAreClipped) {
    RUNOPT.runtyp = Word8("GRADIENT");
    // A very strong oxygen: its dispersion and repulsion slopes far exceed 0.01 hartree/bohr.
    test::use_deck(" $DISREP DKA(1)=500.0 $END\n");
    spheres(water_balls());
    pcm_disrep(true);
    const std::array<double, 3> g = {PCMTMP.gnel[0], PCMTMP.gnel[1], PCMTMP.gnel[2]};
    spheres(water_balls());
    pcm_disrep(false);
    const double d0 = PCMPRT.gdisp, r0 = PCMPRT.grep;
    // The oxygen moved by the step along z, with its sphere: each slope is clipped on its own.
    INFOA.c[1][2] += 1e-6;
    std::vector<Ball> b = water_balls();
    b[0].z += 1e-6;
    spheres(b);
    pcm_disrep(false);
    INFOA.c[1][2] -= 1e-6;
    const double sd = (PCMPRT.gdisp - d0) * 1e6 / PCM_KCAL, sr = (PCMPRT.grep - r0) * 1e6 / PCM_KCAL;
    ASSERT_GT(std::fabs(sd), 0.01);
    ASSERT_GT(std::fabs(sr), 0.01);
    EXPECT_NEAR(g[2], std::copysign(0.01, sd) + std::copysign(0.01, sr), 1e-15);
    for (const double v : g) EXPECT_LE(std::fabs(v), 0.02);
    RUNOPT.runtyp = Word8("ENERGY");
}

}  // namespace
}  // namespace korvid
