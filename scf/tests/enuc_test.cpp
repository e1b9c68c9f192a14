// Nuclear repulsion with its screened, field and solvent variants, against direct pair sums.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/format.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

struct Atoms {
    std::vector<double> z;
    std::vector<double> c;  // x, y, z per atom, bohr
};

// Water near its equilibrium geometry, in bohr.
Atoms water() { return {{8, 1, 1}, {0, 0, 0.2217, 0, 1.4309, -0.8867, 0, -1.4309, -0.8867}}; }

double pair_sum(const Atoms& a, double lambda) {
    double e = 0;
    for (size_t i = 0; i < a.z.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const double r =
                std::hypot(a.c[3 * i] - a.c[3 * j], a.c[3 * i + 1] - a.c[3 * j + 1], a.c[3 * i + 2] - a.c[3 * j + 2]);
            if (r > 0) e += a.z[i] * a.z[j] / r * std::exp(-lambda * r);
        }
    return e;
}

class NuclearRepulsion : public ::testing::Test {
  protected:
    void SetUp() override {
        SCFLINKS = ScfLinks{};
        SCINP = Scinp{};
        PCMPAR = Pcmpar{};
        PCMCHG = Pcmchg{};
        EFLDC = Efldc{};
        RUNOPT = Runopt{};
        PAR.maswrk = 1;
        ENDPAUSE = 0;
    }
    void TearDown() override {
        SCFLINKS = ScfLinks{};
        SCINP = Scinp{};
        PCMPAR = Pcmpar{};
        PCMCHG = Pcmchg{};
        EFLDC = Efldc{};
    }
    static double run(const Atoms& a) { return enuc(int(a.z.size()), a.z.data(), a.c.data()); }
};

TEST_F(NuclearRepulsion, PairSums) {
    Atoms ghost = water();  // a fourth centre on top of a hydrogen adds nothing
    ghost.z.push_back(3);
    ghost.c.insert(ghost.c.end(), {0, 1.4309, -0.8867});
    const Atoms one{{6}, {0.1, 0.2, 0.3}};
    const Atoms two{{1, 1}, {0, 0, 0, 0, 0, 1.4}};
    struct Case {
        const char* name;
        Atoms atoms;
        double want;
    };
    const Case cases[] = {
        {"water", water(), pair_sum(water(), 0)},
        {"hydrogen molecule", two, 1.0 / 1.4},
        {"one atom", one, 0.0},
        {"two centres at one point", ghost, pair_sum(ghost, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(run(c.atoms), c.want, 1e-12);
        EXPECT_TRUE(std::isfinite(run(c.atoms)));
    }
    // Hand value for water: 8/R(OH) twice plus 1/R(HH).
    const double roh = std::hypot(1.4309, 1.1084);
    EXPECT_NEAR(run(water()), 16 / roh + 1 / 2.8618, 1e-12);
}

TEST_F(NuclearRepulsion, MoleculeRecordGivesTheSameValue) {
    const Atoms w = water();
    INFOA.nat = 3;
    for (int a = 1; a <= 3; ++a) {
        INFOA.zan[a] = w.z[a - 1];
        for (int x = 0; x < 3; ++x) INFOA.c[a][x] = w.c[3 * (a - 1) + x];
    }
    EXPECT_NEAR(enuc_molecule(), pair_sum(w, 0), 1e-12);
}

TEST_F(NuclearRepulsion, ScreenedCoulombOperator) {
    SCINP.screen = 1;
    SCINP.vlamb = 0.0;
    EXPECT_NEAR(run(water()), pair_sum(water(), 0), 1e-12);
    SCINP.vlamb = 0.4;
    EXPECT_NEAR(run(water()), pair_sum(water(), 0.4), 1e-12);
}

TEST_F(NuclearRepulsion, AppliedFieldAlongZ) {
    EFLDC.ifield = 1;
    EFLDC.evec = {0, 0, 0.01};
    const Atoms w = water();
    const double shift = -(8 * 0.2217 + 1 * -0.8867 + 1 * -0.8867) * 0.01;
    EXPECT_NEAR(run(w), pair_sum(w, 0) + shift, 1e-12);
}

TEST_F(NuclearRepulsion, ContinuumAdjustmentAddedAndPrinted) {
    PCMPAR.ipcm = 1;
    PCMCHG.unz = -0.125;
    test::Capture cap;
    EXPECT_NEAR(run(water()), pair_sum(water(), 0) - 0.125, 1e-12);
    EXPECT_NE(cap.text().find(" NUCLEI-NUCLEAR CHARGE POLARIZATION ADJUSTMENT TO VNN=       -0.1250000000"),
              std::string::npos)
        << cap.text();
}

TEST_F(NuclearRepulsion, SemiEmpiricalCoreRepulsionWins) {
    SCFLINKS.mpctyp = Word8("AM1");
    SCFLINKS.enuclr = 12.5;
    SCFLINKS.nfrag = 2;  // fragments present do not matter here
    EXPECT_EQ(run(water()), 12.5);
}

void with_fragments() {
    set_unit_stream(6, stderr);
    SCFLINKS.nfrag = 1;
    const Atoms w = water();
    enuc(3, w.z.data(), w.c.data());
}
void decomposition_run() {
    set_unit_stream(6, stderr);
    RUNOPT.runtyp = Word8("MOROKUMA");
    const Atoms w = water();
    enuc(3, w.z.data(), w.c.data());
}

TEST_F(NuclearRepulsion, FeaturesNotBuiltStop) {
    EXPECT_EXIT(with_fragments(), ::testing::ExitedWithCode(911 & 255), "IS NOT AVAILABLE YET");
    EXPECT_EXIT(decomposition_run(), ::testing::ExitedWithCode(911 & 255), "IS NOT AVAILABLE YET");
}

}  // namespace
