// $CONTRL completion and validation, and $SYSTEM. Expected values are the documented defaults
// and codes of each option word.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/system.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// Reads and checks a $CONTRL deck; returns the error count (-1 for a reader error).
int contrl(const std::string& body) {
    // The body is wrapped as a complete group, so the cases need to spell out just their keywords.
    use_deck(" $CONTRL " + body + " $END\n");
    // The options live in global records. Setting the defaults before the read clears what the
    // previous case left, and doing it afterwards would wipe out the values just read.
    contrl_defaults(false);
    // Any nonzero status counts as a reader error, and the checks are then skipped. The -1 cannot
    // be confused with a number of mistakes, which starts at 0.
    if (contrl_read(5) != 0) return -1;
    return contrl_check();
}

// An empty group is present but sets nothing, so what is seen here comes from the defaults and
// from the completion done in contrl_check.
TEST(Contrl, EmptyGroupGivesEveryDefault) {
    Capture out;
    ASSERT_EQ(contrl(""), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(WFNOPT.scftyp, "RHF");
    EXPECT_EQ(RUNOPT.runtyp, "ENERGY");
    EXPECT_EQ(RUNOPT.exetyp, "RUN");
    EXPECT_EQ(WFNOPT.cityp, "NONE");
    EXPECT_EQ(WFNOPT.cctyp, "NONE");
    EXPECT_EQ(WFNOPT.vbtyp, "NONE");
    EXPECT_EQ(WFNOPT.dfttyp, "NONE");
    EXPECT_EQ(WFNOPT.tddft, "NONE");
    EXPECT_EQ(WFNOPT.mplevl, 0);
    // ICHARG and MULT arrive in ich and mul: no charge and a singlet.
    EXPECT_EQ(INFOA.ich, 0);
    EXPECT_EQ(INFOA.mul, 1);
    // Several options are kept twice, as a word and as a code, and the two must agree: ANGS goes
    // with 1, BOHR with -1.
    EXPECT_EQ(CTLOPT.unitcod, 1);
    EXPECT_EQ(CTLOPT.units, "ANGS");
    // The code for UNIQUE is -1, not 0; 0 belongs to COORD=HINT.
    EXPECT_EQ(CTLOPT.coordcod, -1);
    EXPECT_EQ(CTLOPT.coord, "UNIQUE");
    EXPECT_EQ(CTLOPT.intcod, 0);
    EXPECT_EQ(CTLOPT.inttyp, "BEST");
    EXPECT_EQ(CTLOPT.grdcod, 0);
    EXPECT_EQ(CTLOPT.grdtyp, "BEST");
    EXPECT_EQ(CTLOPT.loccod, 0);
    EXPECT_EQ(CTLOPT.ecpcod, 0);
    EXPECT_EQ(CTLOPT.ecp, "NONE");
    EXPECT_EQ(CTLOPT.relwfn, "NONE");
    EXPECT_EQ(CTLOPT.geom, "INPUT");
    EXPECT_EQ(CTLOPT.maxit, 30);
    EXPECT_EQ(OUTPUT.nprint, 7);
    EXPECT_EQ(OUTPUT.itol, 20);
    EXPECT_EQ(OUTPUT.icut, 9);
    EXPECT_EQ(OUTPUT.normf, 0);
    EXPECT_EQ(OUTPUT.normp, 0);
    EXPECT_EQ(CTLOPT.ispher, -1);
    // An exact comparison works because the expected number is the same decimal constant, with no
    // arithmetic in between.
    EXPECT_EQ(CTLOPT.qmttol, 1.0e-6);
    EXPECT_EQ(CTLOPT.nzvar, 0);
    EXPECT_EQ(CTLOPT.nosym, 0);
    EXPECT_EQ(CTLOPT.noso, 0);
    EXPECT_EQ(CTLOPT.numgrd, 0);
    EXPECT_EQ(RESTAR.irest, 0);
    EXPECT_TRUE(INTRFC.frnd.blank());
    // Logical options are stored as 0 or 1, so a sum of 0 shows that all three are off.
    EXPECT_EQ(INTRFC.aimpac + INTRFC.mirven + INTRFC.plovak, 0);
}

// The argument true selects the tighter pair, 24 and 12 in place of 20 and 9. No deck is read, so
// the values come from contrl_defaults alone.
TEST(Contrl, FragmentRunDefaults) {
    contrl_defaults(true);
    EXPECT_EQ(OUTPUT.itol, 24);
    EXPECT_EQ(OUTPUT.icut, 12);
}

// The text placed inside $CONTRL and a check of the global records, to be called after contrl has
// filled them.
struct Completion {
    const char* body;
    std::function<void()> check;
};

// Some results depend on two keywords. With IREST=0 the geometry is INPUT even if DAF was given,
// and with IREST=2 it is DAF even if INPUT was given; with IREST=-1 a given GEOM is kept and DAF
// is used if there is none. LOCAL=NONSENSE passes with RUNTYP=IRC, where the localisation code is
// 0, but the table of mistakes shows it refused in an ordinary run.
TEST(Contrl, WordsBecomeCodes) {
    const Completion cases[] = {
        {"GRDTYP=SCHLEGEL", [] { EXPECT_EQ(CTLOPT.grdcod, 0); }},
        {"GRDTYP=POPLE", [] { EXPECT_EQ(CTLOPT.grdcod, 0); }},
        {"GRDTYP=BRASK", [] { EXPECT_EQ(CTLOPT.grdcod, 2); EXPECT_EQ(CTLOPT.grdtyp, "RYSQUAD"); }},
        {"INTTYP=POPLE", [] { EXPECT_EQ(CTLOPT.intcod, 0); EXPECT_EQ(CTLOPT.inttyp, "BEST"); }},
        {"INTTYP=ROTAXIS", [] { EXPECT_EQ(CTLOPT.intcod, 1); }},
        {"INTTYP=ERIC", [] { EXPECT_EQ(CTLOPT.intcod, 2); }},
        {"INTTYP=RYSQUAD", [] { EXPECT_EQ(CTLOPT.intcod, 3); }},
        {"RUNTYP=IRC LOCAL=NONSENSE", [] { EXPECT_EQ(CTLOPT.loccod, 0); }},
        {"LOCAL=POP", [] { EXPECT_EQ(CTLOPT.loccod, 3); }},
        {"RUNTYP=BONDANAL", [] { EXPECT_EQ(CTLOPT.loccod, 2); }},
        {"RUNTYP=MAKEFP LOCAL=BOYS", [] { EXPECT_EQ(CTLOPT.loccod, 1); }},
        {"UNITS=BOHR", [] { EXPECT_EQ(CTLOPT.unitcod, -1); }},
        {"UNITS=ANGSTROM", [] { EXPECT_EQ(CTLOPT.unitcod, 1); }},
        {"IREST=0 GEOM=DAF", [] { EXPECT_EQ(CTLOPT.geom, "INPUT"); }},
        {"IREST=2 GEOM=INPUT", [] { EXPECT_EQ(CTLOPT.geom, "DAF"); }},
        {"IREST=-1", [] { EXPECT_EQ(CTLOPT.geom, "DAF"); }},
        {"IREST=-1 GEOM=INPUT", [] { EXPECT_EQ(CTLOPT.geom, "INPUT"); }},
        {"NORMF=2 NORMP=1", [] { EXPECT_EQ(OUTPUT.normf, 0); EXPECT_EQ(OUTPUT.normp, 1); }},
        {"PP=SBK", [] { EXPECT_EQ(CTLOPT.ecp, "SBKJC"); EXPECT_EQ(CTLOPT.ecpcod, 2); }},
        {"PP=MCP ECP=READ", [] { EXPECT_EQ(CTLOPT.ecpcod, 5); }},
        {"ECP=MCPINFO", [] { EXPECT_EQ(CTLOPT.ecpcod, 6); }},
        {"COORD=FRAGONLY", [] { EXPECT_EQ(CTLOPT.coordcod, 4); }},
        {"COORD=FELDOR", [] { EXPECT_EQ(CTLOPT.coordcod, 5); }},
        {"COORD=HINT", [] { EXPECT_EQ(CTLOPT.coordcod, 0); }},
        {"RUNTYP=MOROKUMA", [] { EXPECT_EQ(CTLOPT.noso, 1); }},
        {"ICHARG=-1 MULT=2 SCFTYP=ROHF", [] { EXPECT_EQ(INFOA.ich, -1); EXPECT_EQ(INFOA.mul, 2); }},
        {"SCFTYP=NONE CITYP=GUGA", [] { EXPECT_EQ(WFNOPT.scftyp, "NONE"); }},
        {"SCFTYP=NONE RUNTYP=SURFACE MPLEVL=2", [] { EXPECT_EQ(RUNOPT.runtyp, "SURFACE"); }},
        {"CCTYP=CR-CCL SCFTYP=ROHF", [] { EXPECT_EQ(WFNOPT.cctyp, "CR-CCL"); }},
        {"NUMGRD=.T. AIMPAC=.T. FRIEND=MELD", [] {
             // A logical .T. is stored as the integer 1, while FRIEND keeps its word.
             EXPECT_EQ(CTLOPT.numgrd, 1);
             EXPECT_EQ(INTRFC.aimpac, 1);
             EXPECT_EQ(INTRFC.frnd, "MELD");
         }},
        {"MAXIT=200 QMTTOL=1.0D-5 ISPHER=1", [] {
             // 200 is the largest MAXIT allowed; the table of mistakes refuses 201.
             EXPECT_EQ(CTLOPT.maxit, 200);
             EXPECT_EQ(CTLOPT.qmttol, 1.0e-5);
             EXPECT_EQ(CTLOPT.ispher, 1);
         }},
    };
    for (const Completion& c : cases) {
        SCOPED_TRACE(c.body);
        Capture out;
        // The count comes first, because contrl is what fills the records that c.check looks at.
        EXPECT_EQ(contrl(c.body), 0);
        EXPECT_EQ(out.text(), "");
        c.check();
    }
}

struct Mistakes {
    const char* body;
    // Counts mistakes, not printed lines: RELWFN=DK with PP=SBKJC is one mistake that takes five
    // lines.
    int count;
    std::vector<std::string> lines;  // the printed output, line by line
};

// Checking goes on after a mistake. SCFTYP=UHF CITYP=GUGA MAXIT=0 reports the CI conflict and the
// iteration limit and returns 2, so a user sees both in one run.
TEST(Contrl, EveryMistakeIsReported) {
    const Mistakes cases[] = {
        {"SCFTYP=UHF CITYP=GUGA MAXIT=0", 2,
         {"", " ERROR: CI IS NOT AVAILABLE FOR UHF WAVEFUNCTIONS.", "", "",
          " ERROR: MAXIT MUST BE BETWEEN 0 AND 200, NOT       0"}},
        {"SCFTYP=XYZ RUNTYP=FLY", 2,
         {"", " ERROR: $CONTRL KEYWORD SCFTYP WAS GIVEN AN ILLEGAL VALUE XYZ     .", "", "",
          " ERROR: $CONTRL KEYWORD RUNTYP WAS GIVEN AN ILLEGAL VALUE FLY     .", ""}},
        {"UNITS=FEET COORD=POLAR", 2,
         {"", " ERROR: $CONTRL KEYWORD UNITS  WAS GIVEN AN ILLEGAL VALUE FEET    .", "", "",
          " ERROR: $CONTRL KEYWORD COORD  WAS GIVEN AN ILLEGAL VALUE POLAR   .", ""}},
        {"RELWFN=DK PP=SBKJC", 1,
         {" *** ERROR ***", " SCALAR RELATIVITY CORRECTIONS WERE REQUESTED IN TWO WAYS:",
          " RELWFN=DK       IS USUALLY USED IN ALL ELECTRON RUNS,",
          "     PP=SBKJC    REQUESTS A RELATIVISTIC PSEUDOPOTENTIAL", " PLEASE CHOOSE ONLY ONE OR THE OTHER."}},
        {"CCTYP=CCSD SCFTYP=UHF", 1, {"", " ERROR: CCTYP IS PROGRAMMED ONLY FOR SCFTYP=RHF OR ROHF", ""}},
        {"CCTYP=CCSD(T) SCFTYP=ROHF", 1,
         {"", " ERROR: ROHF'S CCTYP MUST BE CCSD OR CR-CCL, WITH SERIAL EXECUTION"}},
        {"VBTYP=TORMAL SCFTYP=UHF", 1, {"", " ERROR: VBTYP=TORMAL IS PROGRAMMED ONLY FOR SCFTYP=RHF OR ROHF", ""}},
        {"TDDFT=BAD", 1, {"", " ERORR: TDDFT=BAD      IS NOT A VALID SELECTION", ""}},
        {"SCFTYP=NONE", 1,
         {"", " ERROR: SCFTYP,CITYP,RUNTYP,MPLEVL=NONE    NONE    ENERGY    0", " IS AN ILLEGAL COMBINATION", ""}},
        {"MPLEVL=3", 1, {"", " ERROR: ONLY MPLEVL=2 IS POSSIBLE AT PRESENT.", ""}},
        {"MAXIT=201", 1, {"", " ERROR: MAXIT MUST BE BETWEEN 0 AND 200, NOT     201"}},
        {"LOCAL=NONSENSE", 1, {"", " ERROR: $CONTRL KEYWORD LOCAL  WAS GIVEN AN ILLEGAL VALUE NONSENSE.", ""}},
    };
    for (const Mistakes& c : cases) {
        SCOPED_TRACE(c.body);
        Capture out;
        EXPECT_EQ(contrl(c.body), c.count);
        // The whole output is compared, so the order of the messages and the blank lines around
        // them are part of the expectation.
        EXPECT_EQ(out.lines(), c.lines);
    }
}

// An unknown keyword fails in the reader, so contrl_check does not run. The text looked for is the
// first row of the keyword list that the reader prints, which also fixes the order of the first
// six names.
TEST(Contrl, MisspelledKeywordIsAReaderError) {
    Capture out;
    EXPECT_EQ(contrl("RUNTIP=ENERGY"), -1);
    EXPECT_NE(out.text().find("  SCFTYP    RUNTYP    EXETYP    ICHARG    MULT      UNITS   \n"), std::string::npos);
}

struct SystemCase {
    const char* deck;
    // Receives the memory request and MEMPXJ. The first is 64 bits wide because MWORDS counts
    // millions: MWORDS=3000 gives 3000000000, past the 32-bit limit of 2147483647.
    std::function<void(int64_t, int32_t)> check;
};

// MWORDS and MEMORY may both be given if they agree, as 5 and 5000000 do; a pair that differs ends
// the run in the test below.
TEST(System, ValuesReachTheRecords) {
    const SystemCase cases[] = {
        {"", [](int64_t mem, int32_t mempxj) {
             // The limit is held in seconds: 365 x 24 x 3600 = 31536000, one year.
             EXPECT_EQ(RESTAR.timlim, 31536000.0);
             EXPECT_EQ(PAR.ibtyp, 1);
             EXPECT_EQ(MACHSW.kdiag, 0);
             // With neither MWORDS nor MEMORY on the card the request comes back as 0.
             EXPECT_EQ(mem, 0);
             EXPECT_EQ(mempxj, 0);
             EXPECT_EQ(PAR.parall, 0);
         }},
        {" $SYSTEM MWORDS=5 $END", [](int64_t mem, int32_t) { EXPECT_EQ(mem, 5000000); }},
        {" $SYSTEM MWORDS=5 MEMORY=5000000 $END", [](int64_t mem, int32_t) { EXPECT_EQ(mem, 5000000); }},
        {" $SYSTEM MWORDS=3000 $END", [](int64_t mem, int32_t) { EXPECT_EQ(mem, 3000000000LL); }},
        {" $SYSTEM MEMORY=250000 MEMPXJ=20 $END", [](int64_t mem, int32_t mempxj) {
             // MEMORY is passed on as given, without the factor of a million that MWORDS takes.
             EXPECT_EQ(mem, 250000);
             EXPECT_EQ(mempxj, 20);
         }},
        {" $SYSTEM BALTYP=LOOP TIMLIM=10 KDIAG=3 $END", [](int64_t, int32_t) {
             EXPECT_EQ(PAR.ibtyp, 0);
             // TIMLIM is given in minutes, so 10 becomes 600 seconds.
             EXPECT_EQ(RESTAR.timlim, 600.0);
             EXPECT_EQ(MACHSW.kdiag, 3);
         }},
        {" $SYSTEM PTIME=.T. COREFL=.T. XDR=.T. PARALL=.T. $END", [](int64_t, int32_t) {
             EXPECT_EQ(PAR.iptim, 1);
             EXPECT_EQ(MACHSW.corefl, 1);
             EXPECT_EQ(MACHSW.xdr, 1);
             EXPECT_EQ(PAR.parall, 1);
         }},
        {" $SYSTEM IOSMP(2)=.T. $END", [](int64_t, int32_t) {
             EXPECT_EQ(SYSOPT.iosmp[1], 1);
             EXPECT_EQ(SYSOPT.iosmp[2], 1);
         }},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.deck);
        Capture out;
        use_deck(std::string(c.deck) + "\n");
        // A value that no case expects, so the 1 seen for an empty deck and the 0 for LOOP must
        // have been written by sysinp.
        PAR.ibtyp = -5;
        // One case turns this global flag on, and the first case expects 0 from a deck that does
        // not mention it.
        PAR.parall = 0;
        // Both results start at -1, which shows that the zeros expected for an empty deck are
        // really stored.
        int64_t mem = -1;
        int32_t mempxj = -1;
        sysinp(mem, mempxj);
        c.check(mem, mempxj);
        EXPECT_EQ(out.text(), "");
    }
}

// Refused $SYSTEM values end the run with status 911 after the messages.
struct SystemError {
    const char* deck;
    // Dollar signs and asterisks are escaped because they have a meaning of their own in a regular
    // expression.
    const char* output;  // a regular expression over the printed lines
};

// The suffix DeathTest makes googletest run this suite ahead of the ordinary ones. The second deck
// holds two mistakes and expects both messages, so the run stops after the checks and not at the
// first failure.
TEST(SystemDeathTest, MistakesStopTheRun) {
    // In this style the child starts the test program anew and runs just this test up to the
    // statement, instead of carrying on from a fork of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SystemError cases[] = {
        {" $SYSTEM MWORDS=5 MEMORY=100 $END",
         " INCONSISTENT MEMORY REQUEST\n BOTH MEMORY=         100 AND MWORDS=           5 WERE INPUT.\n YOUR "
         "\\$SYSTEM HAS AT LEAST ONE SPELLING MISTAKE.\n THE JOB IS HALTING SO YOU CAN FIX IT.\n EXECUTION OF KORVID "
         "TERMINATED -ABNORMALLY-"},
        {" $SYSTEM BALTYP=STATIC MEMPXJ=-1 $END",
         " \\*\\*\\* ERROR! KEYWORD BALTYP WAS GIVEN AN ILLEGAL VALUE STATIC  .\n \\*\\*\\* YOU REQUESTED A "
         "NEGATIVE VALUE FOR MEMORY OR MEMPXJ.\n YOUR \\$SYSTEM HAS AT LEAST ONE"},
    };
    for (const SystemError& c : cases) {
        SCOPED_TRACE(c.deck);
        // sysinp does not return for these decks. Printed output is sent to stderr, where the
        // pattern is matched, and the status 911 is seen as 911 - 3 x 256 = 143.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                use_deck(std::string(c.deck) + "\n");
                int64_t mem;
                int32_t mempxj;
                sysinp(mem, mempxj);
            },
            ::testing::ExitedWithCode(911 & 255), c.output);
    }
}

}  // namespace
}  // namespace korvid
