// The solvation step of one SCF iteration: the update schedule, the surface energies, and whole
// steps on a compact cation in a sphere (the Born energy with renormalised SPE charges, the
// convergence of an unchanged field, no dielectric, an open-shell density restored).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/tests/harness.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using testing_shells::build;

TEST(SvpSchedule, UpdateFlagTable) {
    // before is the flag handed in and after the one expected back. The rows that return their
    // input, 7 from 7 and -1 from -1, are those where the schedule leaves the flag alone.
    struct Case {
        int ifrqup, irdrf, iter, conv1, conv2, near, before, after;
    };
    // Pairs of rows isolate one condition: with ifrqup 1 and irdrf 0, iteration 4 gives 2 and
    // iteration 3 gives 1, but iteration 3 gives 2 once near is set. With ifrqup 3, iteration 2
    // needs both conv flags for a 2.
    const Case cases[] = {
        {0, 0, 5, 0, 0, 0, -1, 2}, {0, 1, 0, 0, 0, 0, -1, 0}, {0, 1, 3, 0, 0, 0, -1, 2}, {0, 1, -1, 0, 0, 0, 7, 7},
        {1, 0, 4, 0, 0, 0, -1, 2}, {1, 0, 3, 0, 0, 0, -1, 1}, {1, 0, 3, 0, 0, 1, -1, 2}, {1, 1, 1, 0, 0, 0, -1, 0},
        {1, 1, 3, 0, 0, 0, -1, 1}, {2, 0, 8, 0, 0, 0, -1, 2}, {2, 0, 6, 0, 0, 0, -1, 1}, {2, 1, 3, 0, 0, 1, -1, 0},
        {2, 1, 6, 0, 0, 1, -1, 2}, {3, 0, 0, 0, 0, 0, -1, 2}, {3, 0, 1, 1, 1, 0, -1, 1}, {3, 0, 2, 0, 0, 0, -1, 1},
        {3, 0, 2, 1, 1, 0, -1, 2}, {3, 1, 2, 1, 0, 0, -1, 0}, {3, 1, 0, 0, 1, 0, -1, 2}, {3, 1, 2, 0, 1, 0, -1, 1},
        {4, 0, 1, 0, 0, 0, -1, 1}, {4, 0, 0, 0, 0, 0, -1, 2}, {4, 1, 5, 0, 0, 0, -1, 0}, {2, 2, 8, 1, 1, 1, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(svp_update_flag(c.ifrqup, c.irdrf, c.iter, c.conv1, c.conv2, c.near, c.before), c.after)
            << c.ifrqup << " " << c.irdrf << " " << c.iter;
}

// Each test starts from the same one-function cation and its own work region in the pool; the
// dictionary and work files are shared by the suite.
class SolvationStep : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The scratch directory and the variables naming files in it must exist before openda
        // opens the dictionary.
        dir = scratch_.emplace("korvid_svpchg_").path();
        ::setenv("DICTNRY", (dir + "/dict").c_str(), 1);
        ::setenv("SVPWRK1", (dir + "/wrk1").c_str(), 1);
        ::setenv("SVPWRK2", (dir + "/wrk2").c_str(), 1);
        int64_t words = 2000000;
        setfm(words);
        openda(0);
    }
    static void TearDownTestSuite() {
        // The files are closed and deleted before the directory that holds them is removed.
        seqclo(26, "DELETE");
        seqclo(27, "DELETE");
        closda("DELETE");
        scratch_.reset();
    }
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
        WFNOPT = Wfnopt{};
        IOFILE.iw = 6;
        // A compact two-electron cation of charge +1: nucleus 3, one tight s function.
        build({{3, 0.1, -0.2, 0.05}}, {{1, 1, {2.5}, {1.0}, {}}});
        // With one basis function every packed matrix has a single element, which is why the
        // densities, h and v are vectors of length 1. Nucleus 3 with two electrons gives the
        // charge +1.
        INFOA.num = 1;
        INFOA.ich = 1;
        IJPAIR.ia[1] = 0;
        SVPTGR = Svptgr{};
        SVPFLT = Svpflt{};
        SVPTGR.ishape = 1;
        SVPTGR.mthsvp = 2;
        SVPTGR.irenrm = 1;
        // The same 590 is used for SVPPAR.ncav and for the work region below; the three have to
        // change together.
        SVPTGR.nptleb = 590;
        SVPFLT.radsph = 2.5 * 1.8897259877218677;
        SVPFLT.tolchg = 1e-9;
        SVPFLT.cvglin = 1e-12;
        SVPPAR = Svppar{};
        SVPPAR.ncav = 590;
        svpset();
        // A recognisable one-electron matrix in record 87, from which the step builds H.
        h87 = {-4.25};
        dawrit(IOFILE.idaf, IOFILE.dir(), h87.data(), 1, 87, 0);
        // The address is taken before getfm, so it is the first word of the block about to be
        // reserved. The block is 590 * (2*590 + 10) = 702100 words, within the pool of 2000000,
        // and ilast is its last word, inclusive.
        iaddr = valfm() + 1;
        const int64_t n = 590, words = n * (2 * n + 10);
        getfm(words);
        ilast = iaddr + words - 1;
    }
    // Gives back exactly the words reserved in SetUp; otherwise the pool would shrink from test to
    // test.
    void TearDown() override { retfm(ilast - iaddr + 1); }
    // Runs one SCF iteration's solvation step on the fixture's work region. The charge change dq
    // is discarded here, so tests read SVPCVG.dqmax instead. h, v and esvp stay in the fixture for
    // the checks.
    void step(std::vector<double>& d, const std::vector<double>& db, int iter, int& iuprxn, int& convgd) {
        double dq = 0;
        svpchg(d.data(), db.data(), h.data(), v.data(), iaddr, ilast, 1, 1, esvp, iter, 0, 0, 0, iuprxn, dq, convgd);
    }
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the suite's work files
    static std::string dir;
    std::vector<double> h87, h{0.0}, v{0.0};
    int64_t iaddr = 0, ilast = 0;
    double esvp = 0;
};
std::string SolvationStep::dir;

TEST_F(SolvationStep, BornEnergyAndConvergence) {
    // The dielectric constant is not set by the fixture, so 78.39 has to be the default of Svpflt.
    const double eps = 78.39, r = 2.5 * 1.8897259877218677;
    std::vector<double> d = {2.0}, db = {0.0};
    int iuprxn = -1, convgd = -1;
    step(d, db, 1, iuprxn, convgd);
    EXPECT_EQ(iuprxn, 2);
    EXPECT_EQ(convgd, 0);
    // For unit charge and r of about 4.724 bohr this is -0.98724 / 9.4486, about -0.10449 hartree.
    const double born = -(1 - 1 / eps) / (2 * r);
    EXPECT_NEAR(esvp, born, 1e-6);
    EXPECT_NEAR(SVPNRG.efree, born, 1e-6);
    double sum = 0;
    for (int i = 0; i < 590; ++i) sum += SVPPAR.q[i];
    // The renormalised charges must add to minus (eps - 1)/eps times the solute's charge of 1,
    // about -0.98724.
    EXPECT_NEAR(sum, -(eps - 1) / eps, 1e-10);
    // H is record 87 plus the reaction-field matrix.
    EXPECT_NEAR(h[0], h87[0] + v[0], 1e-14);
    EXPECT_GT(v[0], 0.0);  // negative surface charges raise an electron's energy
    // ERXN = (EATM - EELC) / 2 with the nuclei and electrons seen by the charges.
    EXPECT_NEAR(SVPNRG.erxn, 0.5 * (SVPNRG.eatm + SVPNRG.eelc), 1e-14);
    // The same density again: no charge changes, the field counts as converged.
    step(d, db, 2, iuprxn, convgd);
    EXPECT_EQ(convgd, 1);
    // The bound is the tolchg set in SetUp.
    EXPECT_LE(SVPCVG.dqmax, 1e-9);
}

// The report: the energies of the step, Gauss's law finding the cation's charge inside the sphere,
// and the nearest surface point of the atom.
TEST_F(SolvationStep, ReportAfterTheStep) {
    std::vector<double> d = {2.0}, db = {0.0};
    int iuprxn = -1, convgd = -1;
    step(d, db, 1, iuprxn, convgd);
    // svpout takes no density argument, so the density is put in record 16 first.
    dawrit(IOFILE.idaf, IOFILE.dir(), d.data(), 1, 16, 0);
    double ecorr = 0;
    test::Capture out;
    svpout(-7.25, ecorr, 7, "RHFCL ");
    const std::string text = out.text();
    EXPECT_NE(text.find("   SPE    SOLVATION METHOD ENERGIES\n"), std::string::npos) << text;
    char line[128];
    // The internal energy is the total without the solvation part. As efree is about -0.1045,
    // -7.25 becomes about -7.1455.
    std::snprintf(line, sizeof line, " SOLUTE INTERNAL ENERGY          = %13.8f\n", -7.25 - SVPNRG.efree);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find(" TOTAL FREE ENERGY IN SOLUTION   =   -7.25000000\n"), std::string::npos) << text;
    // The tight s function has practically no density beyond 4.7 bohr, so no charge may be found
    // outside the sphere.
    EXPECT_NEAR(SVPPRP.qpen, 0.0, 1e-6);
    EXPECT_NE(text.find(" IAT =     1 ICAV = "), std::string::npos) << text;
    const double r = 2.5 * 1.8897259877218677;
    std::snprintf(line, sizeof line, " CAVITY SURFACE AREA             = %13.3f", 4 * 3.141592653589793 * r * r);
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(SolvationStep, NoDielectricGivesTheBareHamiltonian) {
    // With a dielectric constant of 1 the factor 1 - 1/eps vanishes, and with it charges and
    // energy. It is changed after svpset has run, so the step itself has to take the new value.
    SVPFLT.dielst = 1.0;
    std::vector<double> d = {2.0}, db = {0.0};
    int iuprxn = -1, convgd = -1;
    step(d, db, 1, iuprxn, convgd);
    EXPECT_NEAR(esvp, 0.0, 1e-12);
    EXPECT_NEAR(h[0], h87[0], 1e-12);
    for (int i = 0; i < 590; ++i) EXPECT_NEAR(SVPPAR.q[i], 0.0, 1e-12);
}

TEST_F(SolvationStep, OpenShellDensityIsRestored) {
    WFNOPT.scftyp = Word8("UHF");
    // One alpha and one beta electron add up to the closed-shell density 2.0, so the Born energy
    // must come out the same.
    std::vector<double> d = {1.0}, db = {1.0};
    int iuprxn = -1, convgd = -1;
    step(d, db, 1, iuprxn, convgd);
    // The step may combine the two densities while it works, but the caller must get its alpha
    // density back unchanged, hence the exact comparison.
    EXPECT_EQ(d[0], 1.0);
    EXPECT_NEAR(esvp, -(1 - 1 / 78.39) / (2 * 2.5 * 1.8897259877218677), 1e-6);
}

TEST_F(SolvationStep, CorrelatedWaveFunctionIsRefused) {
    WFNOPT.mplevl = 2;
    std::vector<double> d = {2.0}, db = {0.0};
    // Only the child of EXPECT_EXIT runs this, so unit 6 of the test process keeps its stream. The
    // question mark in the pattern is escaped because it is a regular-expression operator.
    auto run = [&]() {
        set_unit_stream(6, stderr);
        int iuprxn = -1, convgd = -1;
        step(d, db, 1, iuprxn, convgd);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 255), "SVP MODEL: THIS IS NOT AN SCF CASE\\?");
}

}  // namespace
}  // namespace korvid
