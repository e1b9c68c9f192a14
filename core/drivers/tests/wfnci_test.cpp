// The CI branch of the wave function seen through the steps it calls: the program CITYP
// chooses, the GUGA chain as $CIINP switches it, and what the branch restores afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/ormas.h"
#include "ci/trans.h"
#include "core/ci_steps.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/frames.h"
#include "core/records/gugwfn.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "mcscf/mcscf.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

using Calls = std::vector<std::string>;
// The trace shared by the stubbed steps and drivers: each stub appends one entry, so the order of
// the entries is the order of the calls. A test that runs wfnci more than once clears it in
// between, or the entries of the previous run would stay in front.
Calls calls;
void log(const std::string& s) { calls.push_back(s); }
std::string num(int v) { return std::to_string(v); }

// What the steps saw of the run state when they were called.
int32_t seen_dskwrk = -1, seen_dirtrf = -1;

// Starts from the default table so that a slot not replaced here, such as fmomul, still holds a
// callable function. The replaced steps log their arguments and compute nothing.
CiSteps recording_ci_steps() {
    CiSteps s = default_ci_steps();
    s.wfncis = [] { log("wfncis"); };
    s.drtgen = [](int32_t p, const Word8& g) {
        log("drtgen(" + num(p) + "," + g.trimmed() + ")");
        // Recorded at the time of the call, because wfnci puts the old value back before it
        // returns.
        seen_dskwrk = PAR.dskwrk;
        // The DRT input leaves its electron counts and the level of every MO behind.
        INFOA.na = INFOA.nb = 7;
        // Six orbitals with levels -1, -1, 1, 2, 3, 4. The chain counts the negative levels as
        // frozen core, which gives the 2,6,6 in every expected trfmcx entry.
        ORBSET.nmo = 6;
        for (int m = 1; m <= 6; ++m) ORBSET.levlmo[size_t(m)] = m <= 2 ? -1 : m - 2;
    };
    s.trfmcx = [](int32_t p, int32_t nc, int32_t no, int32_t nm, int32_t sw, int32_t di) {
        log("trfmcx(" + num(p) + "," + num(nc) + "," + num(no) + "," + num(nm) + "," + num(sw) + "," + num(di) + ")");
        seen_dirtrf = TRFOPT.dirtrf;
    };
    s.gugsrt = [](int32_t p, int32_t d) { log("gugsrt(" + num(p) + "," + num(d) + ")"); };
    s.gugaem = [](int32_t p) { log("gugaem(" + num(p) + ")"); };
    s.erasci = [] { log("erasci"); };
    s.gugadg = [](int32_t p) {
        log("gugadg(" + num(p) + ")");
        // The word wfnci copies into FUNCT.e after the chain. The value is exact in binary, so it
        // can be compared after a trip through the record file.
        ENRGYS.w[3] = -76.25;
    };
    s.gugadm = [](int32_t p) { log("gugadm(" + num(p) + ")"); };
    s.gug2dm = [](int32_t p) { log("gug2dm(" + num(p) + ")"); };
    s.cilgrn = [](int32_t p) { log("cilgrn(" + num(p) + ")"); };
    // Logs one element of each array, NRNFG(5) and NPFLG(3) in input counting, so swapped
    // arguments would change the entry.
    s.zedeci = [](int32_t* r, int32_t* p) { log("zedeci(" + num(r[4]) + "," + num(p[2]) + ")"); };
    s.zegnci = [](int32_t*, int32_t*) { log("zegnci"); };
    s.fsodci = [](int32_t*, int32_t*) { log("fsodci"); };
    s.ordet = [](int32_t*, int32_t*) { log("ordet"); };
    s.ceeis = [](int32_t*, int32_t*) { log("ceeis"); };
    s.ceeischk = [] { return false; };
    s.neofci = [] { log("neofci"); };
    return s;
}

class CiBranch : public ::testing::Test {
  protected:
    // The run state lives in globals that outlast a test, so each record used here is set afresh.
    // The step tables are replaced last, after the state they work on.
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        ENDPAUSE = 0;
        openda(0);
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        WFNOPT.cityp = Word8("GUGA");
        OUTPUT = Output{};
        ENRGYS = Enrgys{};
        FUNCT = Funct{};
        TRFOPT = Trfopt{};
        PAR = Par{};
        INFOA = Infoa{};
        INFOA.na = INFOA.nb = 5;
        ORBSET = Orbset{};
        SYMTRY.nt = 1;
        calls.clear();
        seen_dskwrk = seen_dirtrf = -1;
        DRIVER_STEPS = default_driver_steps();
        // The depth of the saved symmetry tells whether the call came between symoff and symon,
        // which is how wfnci computes the integrals in a non-Abelian group.
        DRIVER_STEPS.jandk = [] { log(SYMSAV.depth > 0 ? "jandk(symoff)" : "jandk"); };
        DRIVER_STEPS.propty = [](const char* m) { log(std::string("propty:") + m); };
        CI_STEPS = recording_ci_steps();
        use_deck(" $CONTRL $END\n");
    }
    // The step tables are global too; without this the stubs would stay in place for tests outside
    // the fixture.
    void TearDown() override {
        CI_STEPS = default_ci_steps();
        DRIVER_STEPS = default_driver_steps();
        closda("DELETE");
    }
    testing_util::ScratchDir scratch_{"korvid-wfnci-"};
    std::string dir_;
};

// CIS leaves wfnci before the integrals and the properties, so its trace is a single entry. The
// other types share the integrals in front and the properties of the CI density behind.
TEST_F(CiBranch, EveryCiTypeReachesItsProgram) {
    struct Case {
        const char* cityp;
        Calls expect;
    };
    const Case cases[] = {
        {"CIS", {"wfncis"}},
        {"ZEDET", {"jandk", "zedeci(1,0)", "propty:CI  "}},
        {"GENCI", {"jandk", "zegnci", "propty:CI  "}},
        {"FSOCI", {"jandk", "fsodci", "propty:CI  "}},
        {"ORMAS", {"jandk", "ordet", "propty:CI  "}},
    };
    for (const Case& c : cases) {
        calls.clear();
        WFNOPT.cityp = Word8(c.cityp);
        wfnci();
        EXPECT_EQ(calls, c.expect) << c.cityp;
        EXPECT_EQ(PSILVL.level, 1) << c.cityp;
    }
    // A $CEEIS group turns ORMAS into the extrapolation.
    calls.clear();
    WFNOPT.cityp = Word8("ORMAS");
    CI_STEPS.ceeischk = [] { return true; };
    wfnci();
    EXPECT_EQ(calls, (Calls{"jandk", "ceeis", "propty:CI  "}));
}

TEST_F(CiBranch, GugaChainFollowsTheRunAndPrintFlags) {
    struct Case {
        const char* name;
        const char* deck;
        Calls expect;
    };
    // NRNFG(2)=0,1,1,0 sets the flags of steps 2 to 5, so the transformation and the density drop
    // out. Step 3 makes two calls, gugsrt and gugaem, with the same print flag NPFLG(3).
    const Case cases[] = {
        {"defaults",
         " $CONTRL $END\n",
         {"drtgen(0,CIDRT)", "trfmcx(0,2,6,6,0,0)", "gugsrt(0,0)", "gugaem(0)", "gugadg(0)", "gugadm(0)"}},
        {"print flags go to their steps",
         " $CIINP NPFLG(1)=1,2,3,4,5 $END\n",
         {"drtgen(1,CIDRT)", "trfmcx(2,2,6,6,0,0)", "gugsrt(3,0)", "gugaem(3)", "gugadg(4)", "gugadm(5)"}},
        {"steps switched off",
         " $CIINP NRNFG(2)=0,1,1,0 $END\n",
         {"drtgen(0,CIDRT)", "gugsrt(0,0)", "gugaem(0)", "gugadg(0)"}},
        {"start at the sort", " $CIINP IREST=3 NRNFG(5)=0 $END\n", {"gugsrt(0,0)", "gugaem(0)", "gugadg(0)"}},
        {"start outside 1..7 means 1",
         " $CIINP IREST=9 NRNFG(3)=0,0,0 $END\n",
         {"drtgen(0,CIDRT)", "trfmcx(0,2,6,6,0,0)"}},
        {"densities and Lagrangian", " $CIINP IREST=5 NRNFG(6)=1,1 $END\n", {"gugadm(0)", "gug2dm(0)", "cilgrn(0)"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        use_deck(c.deck);
        wfnci();
        // The integrals come first whatever IREST says, since the restart point only moves the
        // start of the chain.
        Calls expect = {"jandk"};
        expect.insert(expect.end(), c.expect.begin(), c.expect.end());
        // The properties are those of the CI density, when it was formed.
        if (std::find(c.expect.begin(), c.expect.end(), std::string("gugadm(0)")) != c.expect.end() ||
            std::find(c.expect.begin(), c.expect.end(), std::string("gugadm(5)")) != c.expect.end())
            expect.push_back("propty:CI  ");
        EXPECT_EQ(calls, expect) << c.name;
    }
}

// The drtgen stub overwrites na and nb with 7, so finding 5 afterwards shows that they were
// restored. The density step is off, which leaves the energy as the result to check.
TEST_F(CiBranch, GugaRunRestoresWhatItChangesAndKeepsTheEnergy) {
    PAR.dskwrk = 0;
    use_deck(" $CIINP NRNFG(5)=0 $END\n");
    wfnci();
    EXPECT_EQ(seen_dskwrk, 1);  // every process keeps its own CI files
    EXPECT_EQ(PAR.dskwrk, 0);
    EXPECT_EQ(INFOA.na, 5);
    EXPECT_EQ(INFOA.nb, 5);
    EXPECT_DOUBLE_EQ(FUNCT.e, -76.25);
    // One element longer than the record and read from r[1], so that r[3] matches the 1-based
    // ENRGYS.w[3].
    std::vector<double> r(NREC2 + 1);
    daread(IOFILE.idaf, IOFILE.dir(), &r[1], NREC2, 2, 0);
    EXPECT_DOUBLE_EQ(r[3], -76.25);
}

// The deck leaves NRNFG(6) and NRNFG(7) alone; a run type that needs derivatives makes wfnci
// switch both on. IREST=4 cuts the steps before gugadg.
TEST_F(CiBranch, GradientRunsAskForTheDensitiesAndLagrangian) {
    RUNOPT.runtyp = Word8("GRADIENT");
    use_deck(" $CIINP IREST=4 $END\n");
    wfnci();
    EXPECT_EQ(calls, (Calls{"jandk", "gugadg(0)", "gugadm(0)", "gug2dm(0)", "cilgrn(0)", "propty:CI  "}));
}

// With NPRINT=-5 wfnci overwrites all print flags with -5, then sets NPFLG(4) back to 0 for the
// three search run types.
TEST_F(CiBranch, QuietRunsSilenceEveryStep) {
    struct Case {
        const char* runtyp;
        int diag;
    };
    // In a geometry search the diagonalisation still reports each geometry.
    const Case cases[] = {{"ENERGY", -5}, {"OPTIMIZE", 0}, {"SADPOINT", 0}, {"TRUDGE", 0}};
    for (const Case& c : cases) {
        calls.clear();
        OUTPUT.nprint = -5;
        RUNOPT.runtyp = Word8(c.runtyp);
        use_deck(" $CIINP NRNFG(5)=0 $END\n");
        wfnci();
        // The entries are jandk, drtgen, trfmcx, gugsrt, gugaem, gugadg, so index 5 is the
        // diagonalisation. The assertion stops the test before a shorter trace is indexed past its
        // end.
        ASSERT_GE(calls.size(), 6u) << c.runtyp;
        EXPECT_EQ(calls[1], "drtgen(-5,CIDRT)") << c.runtyp;
        EXPECT_EQ(calls[5], "gugadg(" + num(c.diag) + ")") << c.runtyp;
    }
}

// The direct mode reaches the transformation through TRFOPT and not through its arguments, so the
// trfmcx entry is the same as in a serial run. The flag must be 1 during the call and 0 again
// afterwards.
TEST_F(CiBranch, ParallelRunTransformsDirectly) {
    PAR.parall = 1;
    TRFOPT.dirtrf = 0;
    use_deck(" $CIINP NRNFG(3)=0,0,0 $END\n");
    wfnci();
    // Each process writes its passes to its own MO integral file; the sort sums what they hold.
    EXPECT_EQ(calls[2], "trfmcx(0,2,6,6,0,0)");
    EXPECT_EQ(seen_dirtrf, 1);
    EXPECT_EQ(TRFOPT.dirtrf, 0);
}

TEST_F(CiBranch, IntegralsAreRecomputedUnlessMcscfInAnAbelianGroup) {
    // MOREAD orbitals without an SCF: no SCF computed the integrals or the Schwarz table.
    WFNOPT.scftyp = Word8("NONE");
    use_deck(" $CIINP NRNFG(3)=0,0,0 $END\n");
    wfnci();
    EXPECT_EQ(calls.front(), "jandk");
    EXPECT_EQ(calls[2], "trfmcx(0,2,6,6,1,0)");

    // In an Abelian group the MCSCF integrals are used again, so there is no jandk. Instead erasci
    // runs just before the diagonalisation.
    calls.clear();
    WFNOPT.scftyp = Word8("MCSCF");
    use_deck(" $CIINP IREST=4 NRNFG(5)=0 $END\n");
    wfnci();
    EXPECT_EQ(calls, (Calls{"erasci", "gugadg(0)"}));

    // A non-Abelian group (C3v): the list without symmetry, also for MCSCF.
    const Symmol symmol = SYMMOL;
    const int32_t nirred = SYMBLK.nirred;
    // SetUp does not reset SYMMOL and SYMBLK, hence the copies taken above and put back at the
    // end.
    SYMMOL.igroup = 7;
    SYMMOL.naxis = 3;
    SYMTRY.nt = 6;
    SYMBLK.nirred = 3;
    for (const char* scf : {"RHF", "MCSCF"}) {
        calls.clear();
        WFNOPT.scftyp = Word8(scf);
        use_deck(" $CIINP IREST=4 NRNFG(5)=0 $END\n");
        wfnci();
        EXPECT_EQ(calls.front(), "jandk(symoff)") << scf;
        EXPECT_EQ(SYMTRY.nt, 6) << scf;
        EXPECT_EQ(SYMSAV.depth, 0) << scf;
    }
    SYMMOL = symmol;
    SYMBLK.nirred = nirred;
    SYMTRY.nt = 1;
}

// BOGUS is not among the three names ciinp offers to nameio, which makes wfnci print the message
// and stop.
TEST_F(CiBranch, SyntaxErrorInCiinpStops) {
    use_deck(" $CIINP NRNFG(1)=1 BOGUS=3 $END\n");
    // The death test matches its pattern against stderr, so the program's print unit is sent there
    // first. The expected status is the low byte of 911, which is 143.
    set_unit_stream(6, stderr);
    EXPECT_EXIT(wfnci(), ::testing::ExitedWithCode(911 & 255), "NAMELIST \\$CIINP SYNTAX ERROR FOUND\\.");
    set_unit_stream(6, stdout);
}

// Views the table as an array of pointers, so a step added to CiSteps but not filled in
// default_ci_steps fails here with its index.
TEST(CiStepsTable, EveryStepIsFilledAndTheMissingOnesStop) {
    static_assert(sizeof(CiSteps) % sizeof(void*) == 0);
    const CiSteps steps = default_ci_steps();
    void* slots[sizeof(CiSteps) / sizeof(void*)];
    std::memcpy(slots, &steps, sizeof steps);
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_NE(slots[i], nullptr) << "step " << i;
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(steps.neofci(), ::testing::ExitedWithCode(911 & 255), "NUCLEAR-ELECTRONIC CI IS NOT CONNECTED IN THIS PROGRAM");
    EXPECT_EQ(steps.cilgrn, &cilgrn);  // the CI Lagrangian is built
    EXPECT_EQ(steps.zedeci, &zedeci);  // the determinant full CI is built
    EXPECT_EQ(steps.ordet, &ordet);    // and the ORMAS CI
    set_unit_stream(6, stdout);
}

}  // namespace
