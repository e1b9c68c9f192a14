// Nuclear repulsion with its screened, field and solvent variants, against direct pair sums.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/format.h"
#include "core/records/efp.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "scf/efp_hook.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "core/records/moinfo.h"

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
        FRGINF = Frginf{};
        EFP_NUCLEAR = EfpNuclear{};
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
        FRGINF = Frginf{};
        EFP_NUCLEAR = EfpNuclear{};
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

// The fragment terms as the hook would add them: the nuclei seen, the other terms passed on.
int g_nat_seen = 0;
double g_e_seen = 0;
double fragment_terms(int nat, const double* zan, const double*, double e) {
    g_nat_seen = nat;
    g_e_seen = e;
    return e + 0.25 * zan[0];
}

// Fragments present, by their count or by a term switched on, go through the hook; without
// fragments (the induced-dipole count of the SCF aside) the hook is not called.
TEST_F(NuclearRepulsion, FragmentTermsGoThroughTheHook) {
    EFP_NUCLEAR.terms = fragment_terms;
    const Atoms w = water();
    struct Case {
        const char* name;
        int nfrag, charges, scf_nfrag;
        bool called;
    };
    const Case cases[] = {{"one fragment", 1, 1, 0, true},
                          {"a term switched on", 0, 1, 0, true},
                          {"none", 0, 0, 0, false},
                          {"only the SCF's count", 0, 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FRGINF.nfrag = c.nfrag;
        FRGINF.has_charges = c.charges;
        SCFLINKS.nfrag = c.scf_nfrag;
        g_nat_seen = 0;
        const double e = run(w);
        EXPECT_EQ(g_nat_seen, c.called ? 3 : 0);
        if (c.called) {
            EXPECT_NEAR(g_e_seen, pair_sum(w, 0), 1e-12);
        }
        EXPECT_NEAR(e, pair_sum(w, 0) + (c.called ? 2.0 : 0.0), 1e-12);
    }
}

void with_fragments() {
    set_unit_stream(6, stderr);
    FRGINF.nfrag = 1;
    const Atoms w = water();
    enuc(3, w.z.data(), w.c.data());
}
// A decomposition stage counts only the nuclei of its monomer; the whole complex and the
// constrained stages of the complex count them all. Water's atoms: monomer 1 = O, monomer 2 = H, H.
TEST_F(NuclearRepulsion, DecompositionStagesCountTheirMonomersNuclei) {
    const Atoms w = water();
    RUNOPT.runtyp = Word8("MOROKUMA");
    MOINFO = Moinfo{};
    MOINFO.nmono = 2;
    MOINFO.iatm[1] = 1;
    MOINFO.iatm[2] = 2;
    auto pair = [&](int a, int b) {
        const double* ca = w.c.data() + 3 * (a - 1);
        const double* cb = w.c.data() + 3 * (b - 1);
        const double r = std::sqrt((ca[0] - cb[0]) * (ca[0] - cb[0]) + (ca[1] - cb[1]) * (ca[1] - cb[1]) +
                                   (ca[2] - cb[2]) * (ca[2] - cb[2]));
        return w.z[a - 1] * w.z[b - 1] / r;
    };
    const double whole = pair(1, 2) + pair(1, 3) + pair(2, 3);
    const struct {
        int stage;
        double expect;
    } cases[] = {{0, whole}, {1, 0.0}, {2, pair(2, 3)}, {3, 0.0}, {4, pair(2, 3)}, {10, pair(2, 3)},
                 {11, whole}, {100, whole}, {1001, whole}, {1202, whole}};
    for (const auto& c : cases) {
        MOINFO.nmoro = c.stage;
        EXPECT_NEAR(enuc(3, w.z.data(), w.c.data()), c.expect, 1e-12) << "stage " << c.stage;
    }
    MOINFO = Moinfo{};
    RUNOPT.runtyp = Word8("ENERGY");
}

// A program without the fragment code connected stops rather than leave the fragments out.
TEST_F(NuclearRepulsion, FragmentsWithoutTheHookStop) {
    EXPECT_EXIT(with_fragments(), ::testing::ExitedWithCode(911 & 255), "IS NOT CONNECTED");
}

}  // namespace
