// The extended basis of the dispersion operator: $DISBS shells appended behind the solute basis
// against the same shells built into the basis directly (overlap inverse, dispersion matrix), the
// extended size, and the refused inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/points.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::build;
using testing_shells::ShellSpec;

const std::vector<Atom> kWater = {{8, 0.0, 0.0, -0.19}, {1, 0.0, 1.42, 0.94}, {1, 0.0, -1.42, 0.94}};

std::vector<ShellSpec> solute_shells() {
    return {{1, 1, {130.709, 23.8089, 6.4436}, {0.15433, 0.53533, 0.44463}, {}},
            {1, 0, {5.0332, 1.1696, 0.3803}, {-0.09997, 0.39951, 0.70012}, {0.15592, 0.60768, 0.39196}},
            {2, 1, {3.4253, 0.6239, 0.1689}, {0.15433, 0.53533, 0.44463}, {}},
            {3, 1, {3.4253, 0.6239, 0.1689}, {0.15433, 0.53533, 0.44463}, {}}};
}

// The added shells of the deck below: an s and a d shell on dummy centres.
const char* kDisbs = " $DISBS NADD=2 NKTYP(1)=0,2 XYZE(1)=0.3,0.2,-1.5,0.8, -0.4,0.1,1.9,0.6 $END\n";

// The solute basis alone (returns NBF).
int solute() { return build(kWater, solute_shells()); }

// The solute basis with the two added shells built in on centres of charge 0 (returns the size).
int extended_directly() {
    std::vector<Atom> atoms = kWater;
    atoms.push_back({0, 0.3, 0.2, -1.5});
    atoms.push_back({0, -0.4, 0.1, 1.9});
    std::vector<ShellSpec> shells = solute_shells();
    shells.push_back({4, 1, {0.8}, {1.0}, {}});
    shells.push_back({5, 3, {0.6}, {1.0}, {}});
    return build(atoms, shells);
}

// A few tesserae on a sphere of 3 bohr about the oxygen, with areas and inner points.
void tesserae() {
    PCMDIM.mxts = 8;
    PCMDIM.mxsp = 1;
    pcm_size_tesserae(8);
    PCMOPT.dr = 1.0e-4;
    const double dirs[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.6, 0, 0.8}, {0, -0.8, -0.6}, {0.48, 0.6, -0.64}};
    PCMDIM.nts = 6;
    for (int t = 0; t < 6; ++t) {
        const double* d = dirs[t];
        PCMCAV.xt[t] = 3 * d[0], PCMCAV.yt[t] = 3 * d[1], PCMCAV.zt[t] = -0.19 + 3 * d[2];
        PCMCAV.xip[t] = PCMCAV.xt[t] - 1e-4 * d[0];
        PCMCAV.yip[t] = PCMCAV.yt[t] - 1e-4 * d[1];
        PCMCAV.zip[t] = PCMCAV.zt[t] - 1e-4 * d[2];
        PCMCAV.at[t] = 0.5 + 0.1 * t;
    }
}

void to_stderr() { set_unit_stream(6, stderr); }

class DispersionBasis : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        IOFILE.ir = 5;
        IOFILE.iw = 6;
        OUTPUT = Output{};
        PCMOPT = Pcmopt{};
    }
};
using DispersionBasisDeathTest = DispersionBasis;

TEST_F(DispersionBasis, WithoutDisbsTheSoluteBasisIsUsed) {
    const int nbf = solute();
    test::use_deck(" $CONTRL SCFTYP=RHF $END\n");
    test::Capture out;
    EXPECT_EQ(enlbs(), nbf);
    EXPECT_EQ(PCMOPT.nadd, 0);
    EXPECT_EQ(NSHEL.nshell, 4);
}

TEST_F(DispersionBasis, AppendedShellsAreTheShellsOfTheBasis) {
    const int nx = extended_directly();
    std::vector<double> s(size_t(nx) * (nx + 1) / 2);
    one_electron_matrices(nullptr, s.data(), nullptr, nullptr, int64_t(s.size()));

    const int nbf = solute();
    test::use_deck(kDisbs);
    int nbfext = 0;
    {
        test::Capture out;
        nbfext = enlbs();
        EXPECT_NE(out.text().find(" EXTENDED BASIS SET DIMENSION:"), std::string::npos) << out.text();
    }
    // The s shell adds one function, the Cartesian d shell six.
    EXPECT_EQ(nbfext, nbf + 7);
    ASSERT_EQ(nbfext, nx);
    EXPECT_EQ(NSHEL.nshell, 4);
    EXPECT_EQ(INFOA.num, nbf);
    std::vector<double> sinv;
    dbsinv(sinv, nbfext);
    // S S^-1 = 1 with S of the basis that holds the shells itself.
    auto at = [](const std::vector<double>& p, int i, int j) {
        return i >= j ? p[size_t(i) * (i + 1) / 2 + j] : p[size_t(j) * (j + 1) / 2 + i];
    };
    double worst = 0;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nx; ++j) {
            double v = 0;
            for (int k = 0; k < nx; ++k) v += at(s, i, k) * at(sinv, k, j);
            worst = std::max(worst, std::fabs(v - (i == j ? 1.0 : 0.0)));
        }
    EXPECT_LT(worst, 1e-9);

    // The dispersion matrix against the integrals of the directly built basis.
    tesserae();
    std::vector<double> m;
    intve(sinv, nbfext, m);
    ASSERT_EQ(m.size(), size_t(nbf) * (nbf + 1) / 2);
    extended_directly();
    const int64_t l2x = int64_t(nx) * (nx + 1) / 2;
    std::vector<double> ref(size_t(nbf) * nbf, 0.0), v(l2x), f(3 * l2x), work(3 * 784);
    ELPROP.iefld = 1;
    for (int t = 0; t < PCMDIM.nts; ++t) {
        intmep(v.data(), PCMCAV.xt[t], PCMCAV.yt[t], PCMCAV.zt[t]);
        XYZPRP.c = {PCMCAV.xt[t], PCMCAV.yt[t], PCMCAV.zt[t]};
        prcalc(Word8("ELFLD"), f.data(), work.data(), 3, l2x, 0);
        const double n[3] = {(PCMCAV.xt[t] - PCMCAV.xip[t]) / 1e-4, (PCMCAV.yt[t] - PCMCAV.yip[t]) / 1e-4,
                             (PCMCAV.zt[t] - PCMCAV.zip[t]) / 1e-4};
        auto fn = [&](int j, int k) {
            if (j >= nbf && k >= nbf) return 0.0;
            const size_t p = j >= k ? size_t(j) * (j + 1) / 2 + k : size_t(k) * (k + 1) / 2 + j;
            return PCMCAV.at[t] * (n[0] * f[p] + n[1] * f[l2x + p] + n[2] * f[2 * l2x + p]);
        };
        auto pot = [&](int i, int l) { return i >= nbf && l >= nbf ? 0.0 : at(v, i, l); };
        for (int i = 0; i < nbf; ++i)
            for (int j = 0; j < nbf; ++j) {
                double sum = 0;
                for (int k = 0; k < nx; ++k) {
                    double u = 0;
                    for (int l = 0; l < nx; ++l) u -= at(sinv, k, l) * pot(i, l);
                    sum += fn(j, k) * u;
                }
                ref[size_t(j) * nbf + i] += sum;
            }
    }
    ELPROP.iefld = 0;
    double big = 0, diff = 0;
    for (int i = 0; i < nbf; ++i)
        for (int j = 0; j <= i; ++j) {
            const double r = (ref[size_t(j) * nbf + i] + ref[size_t(i) * nbf + j]) / 2;
            big = std::max(big, std::fabs(r));
            diff = std::max(diff, std::fabs(r - m[size_t(i) * (i + 1) / 2 + j]));
        }
    EXPECT_GT(big, 1e-3);
    EXPECT_LT(diff, 1e-10 * big);
}

TEST_F(DispersionBasis, PrimitiveNormalisation) {
    // <g|g> = 1 for x^l exp(-a r^2) normalised, with the component integral of the highest power.
    const double a = 0.7;
    for (int l = 0; l <= 4; ++l) {
        const double n = pcm_primitive_norm(l, a);
        const double fac[5] = {1.0, 0.5, 0.75, 1.875, 6.5625};
        const double integral = fac[l] * std::pow(M_PI / (2 * a), 1.5) / std::pow(2 * a, l);
        EXPECT_NEAR(n * n * integral, 1.0, 1e-13) << l;
    }
}

// The mean transition energy: occupied and virtual energies within 1.1 hartree of zero, a zero
// energy in neither set; no virtual energy in the window takes 1.1 for the virtual mean.
TEST_F(DispersionBasis, TransitionEnergyFromTheWindow) {
    struct Case {
        std::vector<double> eps;
        double wa;
        bool warning;
    } cases[] = {
        {{-20.2, -0.5, -0.3, 0.2, 0.6, 5.0}, 0.8, false},
        {{-20.2, -0.5, -0.3, 0.0, 0.0, 0.2, 0.6}, 0.8, false},
        {{-1.1, -0.5, 1.1}, (-1.1 - 0.5) / -2 + 1.1, false},
        {{-0.5, -0.3, 1.3, 2.0}, 1.1 + 0.4, true},
    };
    for (const Case& c : cases) {
        test::Capture out;
        EXPECT_NEAR(wtransa(c.eps.data(), int32_t(c.eps.size())), c.wa, 1e-14);
        EXPECT_NEAR(PCMOPT.wa, c.wa, 1e-14);
        const std::string text = out.text();
        EXPECT_NE(text.find("TRANSITION FREQUENCY."), std::string::npos);
        EXPECT_EQ(text.find("ATTENTION: VIRTUAL ORBITALS NOT USED") != std::string::npos, c.warning) << c.wa;
    }
}

TEST_F(DispersionBasisDeathTest, TransitionEnergyWithoutOccupiedEnergy) {
    const std::vector<double> eps = {-2.8, 0.3, 0.5};
    EXPECT_EXIT((to_stderr(), wtransa(eps.data(), 3)), ::testing::ExitedWithCode(143),
                "NO OCCUPIED ORBITAL ENERGY LIES BETWEEN -1.1 AND 1.1 HARTREE");
}

TEST_F(DispersionBasisDeathTest, RefusedInput) {
    struct Case {
        const char* deck;
        const char* message;
    } cases[] = {
        {" $DISBS NADD=1 NKTYP(1)=1 XYZE(1)=0.0,0.0,1.0,0.0 $END",
         "ZERO EXPONENT FOUND IN DISPERSION BASIS SET\n PLEASE FIX \\$DISBS AND RESUBMIT"},
        {" $DISBS NADD=201 $END", "NADD=     201 MUST BE 0 TO 200"},
        {" $DISBS NADD=1 NKTYP(1)=5 XYZE(1)=0.0,0.0,1.0,0.5 $END", "NKTYP\\(  1\\)=     5 MUST BE 0 TO 4"},
        {" $DISBS NADD=1 NOSUCH=1 $END", "ERROR IN \\$DISBS    INPUT"},
    };
    for (const Case& c : cases) {
        solute();
        test::use_deck(std::string(c.deck) + "\n");
        EXPECT_EXIT((to_stderr(), enlbs()), ::testing::ExitedWithCode(143), c.message) << c.deck;
    }
    // Two equal shells on one point make the overlap singular.
    solute();
    test::use_deck(" $DISBS NADD=2 NKTYP(1)=0,0 XYZE(1)=0.0,0.0,3.0,0.5, 0.0,0.0,3.0,0.5 $END\n");
    const int n = enlbs();
    std::vector<double> sinv;
    EXPECT_EXIT((to_stderr(), dbsinv(sinv, n)), ::testing::ExitedWithCode(143), "DBSINV: S MATRIX IS SINGULAR");
}

}  // namespace
}  // namespace korvid
