// $CIDET and $DET input: what the reader stores, the quiet pre-read, and the checks of derivative
// runs over state-averaged roots, which a whole run cannot reach while the CI gradient does not
// exist (the input phase refuses such runs first). The other checks run end to end in
// tests/decks/det_inputs.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ci/det.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/hssctl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/tests/harness.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

// Water with seven orbitals and ten electrons, no symmetry, a CI run.
class DetInput : public ::testing::Test {
  protected:
    // Builds the run state that the input phase would leave before detinp is called. The globals
    // survive from one test to the next, so whatever a test changes in RUNOPT, DETWFN or the
    // output stream has to be put back here.
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        set_unit_stream(6, stdout);
        // openda takes the dictionary file name from the environment, so the name must be set
        // before openda(0). The scratch directory is a new one for this fixture object, which
        // keeps records of an earlier test out of this one.
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        openda(0);
        // The memory pool belongs to the process, not to the fixture. A ready value of 99 means an
        // earlier test has set it up, and it is then reused.
        if (FMPARM.ready != 99) {
            int64_t words = 200000;
            setfm(words);
        }
        INFOA = Infoa{};
        // Ten electrons with multiplicity 1 give five of each spin. The active counts expected
        // below follow from these after the core is taken off.
        INFOA.num = INFOA.nqmt = 7, INFOA.ne = 10, INFOA.na = INFOA.nb = 5, INFOA.mul = 1;
        SYMTRY.nt = 1;
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        WFNOPT.cityp = Word8("ZEDET");
        HSSCTL = Hssctl{};
        PSILVL.level = 1;
        DETWFN = Detwfn{};
        DETPAR = Detpar{};
    }
    testing_util::ScratchDir scratch_{"korvid-detinp-"};
    std::string dir_;
};

}  // namespace

// The weights 1, 0, 3 sum to 4 and are stored from index 1 as 0.25, 0 and 0.75. The averaging list
// is packed: root 2 has no weight, so root 3 moves up to the second place. With one core orbital,
// five electrons of each spin leave four active, and 1 + 6 orbitals give norbst 7. MXXPAN=4 comes
// back as 6 for three starting vectors.
TEST_F(DetInput, StoresTheSpaceCountsAndNormalisedWeights) {
    use_deck(" $CIDET NCORE=1 NACT=6 NELS=8 NSTATE=3 NSTGSS=1 MXXPAN=4\n  WSTATE(1)=1.0,0.0,3.0 $END\n");
    Capture cap;
    detinp(1, Word8("CIDET"));
    const Detwfn& d = DETWFN;
    EXPECT_TRUE(d.group == "C1");
    EXPECT_EQ(d.ncore, 1);
    EXPECT_EQ(d.ncstr, 1);
    EXPECT_EQ(d.norbst, 7);
    EXPECT_EQ(d.nalact, 4);
    EXPECT_EQ(d.nbeact, 4);
    EXPECT_EQ(d.nstart, 3);
    EXPECT_EQ(d.maxexp, 6);
    EXPECT_DOUBLE_EQ(d.wstate[1], 0.25);
    EXPECT_DOUBLE_EQ(d.wstate[3], 0.75);
    EXPECT_EQ(d.avglst[1], 1);
    EXPECT_EQ(d.avglst[2], 3);
    EXPECT_EQ(d.iroot, 1);
    EXPECT_EQ(d.nflgdm[1], 1);
    EXPECT_DOUBLE_EQ(d.cvgtol, 1.0e-6);  // a CI run tightens the default
    EXPECT_EQ(INFOA.na, 5);
    const std::string t = cap.text();
    EXPECT_NE(t.find("NUMBER OF ALPHA ELECTRONS        =    5 (   4 ACTIVE)"), std::string::npos) << t;
    EXPECT_NE(t.find("MAX. NO. OF CI EXPANSION VECTORS =    6"), std::string::npos);
    EXPECT_NE(t.find("CI DIAGONALIZATION CRITERION     = 1.00E-06"), std::string::npos);
    EXPECT_NE(t.find("\n     CORE= A   \n"), std::string::npos) << t;
    EXPECT_NE(t.find("\n   ACTIVE= A     A     A     A     A     A   \n"), std::string::npos) << t;
    // Record 262: every orbital irrep 1.
    const std::vector<int32_t> irr = read_ints(7, 262);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(irr[size_t(k)], 1);
}

// The negative first argument selects the quiet read. Eight active electrons with SZ=1 split into
// 4 + 1 = 5 alpha and 4 - 1 = 3 beta, so the group must be parsed in full although nothing is
// printed. The directory entry of record 262 must still be -1, its value while the record is
// absent.
TEST_F(DetInput, QuietPreReadPrintsNothingAndWritesNoRecord) {
    use_deck(" $DET NCORE=1 NACT=6 NELS=8 SZ=1.0 $END\n");
    Capture cap;
    detinp(-23, Word8("DET"));
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(DETWFN.nalact, 5);
    EXPECT_EQ(DETWFN.nbeact, 3);
    EXPECT_EQ(IOFILE.ioda[262], -1);
}

TEST_F(DetInput, StateAveragedDerivativesNeedTheirPermission) {
    RUNOPT.runtyp = Word8("GRADIENT");
    // EXPECT_EXIT matches its pattern against the standard error of the child process, so unit 6
    // has to point there while the refusals are tested.
    set_unit_stream(6, stderr);
    use_deck(" $CIDET NCORE=1 NACT=4 NELS=8 NSTATE=2 WSTATE(1)=1.0,1.0 $END\n");
    // An exit status keeps the low eight bits, so the abort code 911 arrives as 911 - 3 * 256 =
    // 143. The call ends the child process, and the test goes on in the parent.
    EXPECT_EXIT(detinp(1, Word8("CIDET")), ::testing::ExitedWithCode(911 & 255),
                "RUNTYP=GRADIENT REQUIRES NUCLEAR GRADIENT\\.\n THIS IS IMPOSSIBLE WHILE STATE AVERAGING\\. "
                "NAVG=    2(.|\n)* \\$CONTRL NUMGRD=\\.TRUE\\.");
    RUNOPT.runtyp = Word8("HESSIAN");
    use_deck(" $CIDET NCORE=1 NACT=4 NELS=8 NSTATE=2 WSTATE(1)=1.0,1.0 $END\n");
    EXPECT_EXIT(detinp(1, Word8("CIDET")), ::testing::ExitedWithCode(911 & 255),
                "REQUIRES NUCLEAR HESSIAN\\.(.|\n)* \\$HESS METHOD=FULLNUM");
    // The SA-MCSCF group without a state for the derivatives.
    RUNOPT.runtyp = Word8("GRADIENT");
    // NUMGRD is the way out that the first message offers. With it on, the $DET group must still
    // refuse a run whose IROOT is 0.
    RUNOPT.numgrd = 1;
    use_deck(" $DET NCORE=1 NACT=4 NELS=8 NSTATE=2 IROOT=0\n  WSTATE(1)=1.0,1.0 $END\n");
    EXPECT_EXIT(detinp(1, Word8("DET")), ::testing::ExitedWithCode(911 & 255),
                "YOUR SA-MCSCF REQUESTS ENERGY DERIVATIVES, BUT YOU DID\n NOT SPECIFY \\(BY -IROOT-\\) WHICH "
                "SPECIFIC STATE YOU WANT\\.");
    // The remaining run has to return instead of exiting, so its listing goes back to the stream
    // chosen in SetUp, before Capture starts.
    set_unit_stream(6, stdout);
    // WTSOK lets the gradient run go on with its warning.
    RUNOPT.numgrd = 0;
    use_deck(" $CIDET NCORE=1 NACT=4 NELS=8 NSTATE=2\n  WSTATE(1)=1.0,1.0 WTSOK=.TRUE. $END\n");
    Capture cap;
    detinp(1, Word8("CIDET"));
    const std::string t = cap.text();
    EXPECT_NE(t.find("**** WARNING ****\n RUNTYP=GRADIENT INVOLVING A NUCLEAR GRADIENT\n HAS BEEN REQUESTED FOR A RUN "
                     "AVERAGING OVER   2 STATES."),
              std::string::npos)
        << t;
    // The space listing shows that detinp went on with its normal work after the warning.
    EXPECT_NE(t.find("THE POINT GROUP                  =   C1"), std::string::npos);
}

TEST_F(DetInput, McscfGroupPrintsTheWeights) {
    use_deck(" $DET NCORE=1 NACT=4 NELS=8 NSTATE=3 IROOT=2\n  WSTATE(1)=1.0,1.0,2.0 PURES=.FALSE. $END\n");
    Capture cap;
    detinp(1, Word8("DET"));
    const std::string t = cap.text();
    EXPECT_NE(t.find("PURE SPIN STATE AVERAGED 1E- AND 2E- DENSITY MATRIX OPTION=.F."), std::string::npos) << t;
    // The weights 1, 1, 2 are divided by their sum 4. Two states fit on a line, so the third
    // starts a new one.
    EXPECT_NE(t.find(" STATE=   1 DM2 WEIGHT=   0.25000 STATE=   2 DM2 WEIGHT=   0.25000\n"
                     " STATE=   3 DM2 WEIGHT=   0.50000\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("STATE-AVERAGED MCSCF USING IROOT=  2 AS ITS STATE-SPECIFIC E"), std::string::npos);
    // The properties line belongs to a CI run, so the MCSCF group must leave it out.
    EXPECT_EQ(t.find("CI PROPERTIES WILL BE FOUND"), std::string::npos);
    EXPECT_EQ(DETWFN.pures, 0);
}
