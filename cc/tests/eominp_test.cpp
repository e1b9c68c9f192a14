// $EOMINP: the defaults and what the property switches and CCTYP make of them, the default group
// of every point group, the active space of the doubles guess, the printed summary, and every
// input error that stops the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// Water in 6-31G with one frozen core orbital: 13 orbitals, 5 occupied, NO = 4, NU = 8; C2v.
void water(int igroup = 7, int naxis = 2, int nt = 4) {
    CCPAR.nmo = 13;
    CCPAR.nocc = 5;
    CCPAR.ncore = 1;
    CCPAR.nfzv = 0;
    // The CR-CCL case reads this back as the threshold 1.0E-07, so a change here moves the CVGEOM
    // expected in WhatCctypAndCcinpLeaveInPlace.
    CCPAR.iconv = 7;
    // The whole record is reset because the tests call water() again between decks. A test that
    // needs its own ccprp or maxccl must therefore set it after water() and before read(), or the
    // value is lost.
    EOMPAR = Eompar{};
    INFOA.num = 13;
    SYMMOL.igroup = igroup;
    SYMMOL.naxis = naxis;
    SYMTRY.nt = nt;
}

// Collects what eominp prints and leaves the values it sets in the global records, so a test
// checks the returned text and EOMPAR side by side. The capture is created before the call and its
// text is taken while it still exists.
std::string read(const std::string& deck, const char* cctyp = "EOM-CCSD") {
    Capture out;
    use_deck(deck);
    eominp(Word8(cctyp));
    return out.text();
}

class Eominp : public ::testing::Test {
  protected:
    void SetUp() override { water(); }
    // These records are globals of the test program. Without the reset, the symmetry and options
    // of the last deck would reach whatever test runs next.
    void TearDown() override {
        SYMMOL = Symmol{};
        SYMTRY.nt = 1;
        EOMPAR = Eompar{};
    }
};

TEST_F(Eominp, DefaultsAndTheirSummary) {
    EOMPAR.actflg[3] = 1;  // left by an earlier molecule
    const std::string out = read("");
    EXPECT_EQ(EOMPAR.group, "C2V");
    EXPECT_EQ(EOMPAR.nstate, (std::array<int32_t, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EOMPAR.minit, 2);
    EXPECT_EQ(EOMPAR.meom, 0);
    // 50 is the limit when maxccl is left at its reset value; the next test sets maxccl to 7 and
    // gets 7 here instead.
    EXPECT_EQ(EOMPAR.maxeom, 50);
    EXPECT_EQ(EOMPAR.miceom, 80);
    EXPECT_EQ(EOMPAR.cvgeom, 1.0e-4);
    EXPECT_EQ(EOMPAR.iroot, (std::array<int32_t, 2>{1, 0}));
    // The mark set before the read must be gone: MINIT is 2 by default, so no orbital is active
    // and a stale flag would bring doubles into the guess.
    EXPECT_EQ(EOMPAR.actflg[3], 0);
    // The text is compared as a whole, so a changed column width, blank line or order of the
    // sections fails here, where the later tests look only for single lines.
    EXPECT_EQ(out,
              "\n"
              "     -------------------------------------------\n"
              "     EQUATION OF MOTION INPUT FOR EXCITED STATES\n"
              "     -------------------------------------------\n"
              "     OPTIONS FOR STATE SELECTION:\n"
              "     GROUP =C2V       NSTATE= 1, 0, 0, 0, 0, 0, 0, 0    IROOT = 1, 0\n"
              "     OPTIONS FOR THE EOM-CCSD:\n"
              "     MEOM  =       0  MAXEOM=      50  MICEOM=      80  CVGEOM= 1.0E-04\n"
              "     OPTIONS FOR PROPERTIES:\n"
              "     CCPRP =       F  CCPRPE =       F\n"
              "     OPTIONS FOR INITIAL GUESSES:\n"
              "     MINIT =       2  NOACT =       0  NUACT =       0\n"
              "     NO DOUBLE EXCITATIONS WILL BE INCLUDED IN THE INITIAL GUESS\n");
}

// The iteration limit follows MAXCCL of $CCINP; CR-CCL treats the ground state only, to the
// convergence of the ground-state amplitudes; CR-EOM prints its triples options.
TEST_F(Eominp, WhatCctypAndCcinpLeaveInPlace) {
    EOMPAR.maxccl = 7;
    read(" $EOMINP NSTATE(1)=2,1 $END");
    EXPECT_EQ(EOMPAR.maxeom, 7);
    EXPECT_EQ(EOMPAR.nstate[0], 2);
    EXPECT_EQ(EOMPAR.nstate[1], 1);

    water();
    read(" $EOMINP NSTATE(1)=2,1 $END", "CR-CCL");
    // The deck asks for two states and one state, yet all eight counts come back zero, because the
    // input is overruled and not merely defaulted.
    EXPECT_EQ(EOMPAR.nstate, (std::array<int32_t, 8>{}));
    EXPECT_EQ(EOMPAR.cvgeom, 1.0e-7);
    water();
    // A second value of ICONV shows that the threshold is computed as ten to the power -ICONV: 7
    // gives 1.0E-07 and 10 gives 1.0E-10.
    CCPAR.iconv = 10;
    read("", "CR-CCL");
    EXPECT_EQ(EOMPAR.cvgeom, 1.0e-10);

    water();
    std::string out = read(" $EOMINP MTRIP=2 $END", "CR-EOM");
    EXPECT_NE(out.find("     OPTIONS FOR THE TRIPLES CORRECTION:\n     MTRIP =       2\n"
                       "     MCI   =       1  MAXCI =      50  MICCI =      80  CVGCI = 1.0E-04\n"),
              std::string::npos)
        << out;
    water();
    out = read("", "CR-EOM");
    // With MTRIP=1 the property heading follows at once, so the line with MCI, MAXCI, MICCI and
    // CVGCI is left out; MTRIP=2 above prints it.
    EXPECT_NE(out.find("     MTRIP =       1\n     OPTIONS FOR PROPERTIES:"), std::string::npos) << out;
    EXPECT_EQ(read("").find("TRIPLES"), std::string::npos);
}

TEST_F(Eominp, PropertySwitchesAndTheFirstCount) {
    // ccprp is the switch as it stands before the read; the three numbers after the deck and the
    // printed text are what eominp must make of it.
    struct Case {
        int ccprp;
        const char* deck;
        int ccprp_after, ccprpe_after, nstate1;
        const char* printed;
    };
    // With CCPRP already on, the first count defaults to 0 instead of 1, and an explicit NSTATE(1)
    // wins over either default. CCPRPE switches CCPRP on as well, but the fourth row keeps the
    // count 1, so the default follows the CCPRP that came in and not the one CCPRPE raised.
    const Case cases[] = {
        {0, "", 0, 0, 1, "CCPRP =       F  CCPRPE =       F"},
        {1, "", 1, 0, 0, "CCPRP =       T  CCPRPE =       F"},
        {1, " $EOMINP NSTATE(1)=3 $END", 1, 0, 3, "CCPRP =       T  CCPRPE =       F"},
        {0, " $EOMINP CCPRPE=.TRUE. $END", 1, 1, 1, "CCPRP =       T  CCPRPE =       T"},
        {1, " $EOMINP CCPRPE=.TRUE. NSTATE(1)=0 $END", 1, 1, 0, "CCPRP =       T  CCPRPE =       T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deck);
        water();
        EOMPAR.ccprp = c.ccprp;
        const std::string out = read(c.deck);
        EXPECT_EQ(EOMPAR.ccprp, c.ccprp_after);
        EXPECT_EQ(EOMPAR.ccprpe, c.ccprpe_after);
        EXPECT_EQ(EOMPAR.nstate[0], c.nstate1);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
}

TEST_F(Eominp, DefaultGroupOfEveryPointGroup) {
    struct Case {
        int igroup, naxis;
        const char* group;
    };
    // For igroup 4, 7, 8 and 9 the group keeps its own name only with a twofold axis: 7 with naxis
    // 2 is C2V, with naxis 3 it falls back to C1. The groups 5 and 10 give C1 even with naxis 2.
    const Case cases[] = {{1, 0, "C1"},  {2, 0, "CS"}, {3, 0, "CI"},  {4, 2, "C2"}, {4, 3, "C1"},
                          {8, 2, "D2"},  {8, 4, "C1"}, {7, 2, "C2V"}, {7, 3, "C1"}, {6, 2, "C2H"},
                          {9, 2, "D2H"}, {9, 6, "C1"}, {5, 2, "C1"},  {10, 2, "C1"}};
    for (const Case& c : cases) {
        EXPECT_EQ(eom_default_group(c.igroup, c.naxis), Word8(c.group)) << c.igroup << " " << c.naxis;
        // The name is blank-padded to eight characters, even for the two letters of C1.
        EXPECT_EQ(eom_default_group(c.igroup, c.naxis).str().size(), 8u);
    }
    // C1 is always accepted; a non-Abelian molecule is classified in C1 whatever was asked.
    read(" $EOMINP GROUP=C1 $END");
    EXPECT_EQ(EOMPAR.group, "C1");
    // With a threefold axis the default group is C1, and asking for C2V is then no error: it is
    // replaced without stopping the run. The D2H case of the death test, where the default is not
    // C1, does stop.
    water(7, 3, 6);
    read(" $EOMINP GROUP=C2V $END");
    EXPECT_EQ(EOMPAR.group, "C1");
}

TEST_F(Eominp, ActiveSpaceOfTheDoublesGuess) {
    // HOMO/LUMO boundary: correlated orbitals 3, 4 (occupied) and 5, 6, 7 (virtual).
    std::string out = read(" $EOMINP MINIT=1 NOACT=2 NUACT=3 $END");
    // Index k counts correlated orbitals from 0, and the first virtual is k = NO = 4. NOACT=2
    // marks k = 2 and 3 just below that boundary, NUACT=3 marks k = 4, 5 and 6 from it upwards.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(EOMPAR.actflg[size_t(k)], k >= 2 && k <= 6 ? 1 : 0) << k;
    EXPECT_NE(out.find("     MINIT =       1  NOACT =       2  NUACT =       3\n"
                       "     ACTIVE ORBITALS DEFAULTED TO HOMO/LUMO BOUNDARY\n"),
              std::string::npos)
        << out;

    // MOACT counts the frozen core: MO m is correlated orbital m - 1.
    water();
    out = read(" $EOMINP MINIT=1 NOACT=3 NUACT=8 MOACT(1)=2,3,5,6,7,8,9,10,11,12,13 $END");
    // MO m sits at k = m - 2, so the one missing number, MO 4, leaves k = 2 unmarked. The list has
    // three occupied (2, 3, 5) and eight virtual orbitals (6 to 13), which matches NOACT + NUACT =
    // 11.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(EOMPAR.actflg[size_t(k)], k == 2 ? 0 : 1) << k;
    EXPECT_NE(out.find("     MOACT =    2    3    5    6    7    8    9   10   11   12\n"
                       "               13\n"),
              std::string::npos)
        << out;

    // Only MINIT=1 takes an active space.
    water();
    out = read(" $EOMINP MINIT=2 NOACT=3 NUACT=2 $END");
    EXPECT_EQ(EOMPAR.noact, 0);
    EXPECT_EQ(EOMPAR.nuact, 0);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(EOMPAR.actflg[size_t(k)], 0);
    EXPECT_NE(out.find("NOACT =       0  NUACT =       0"), std::string::npos) << out;
}

TEST_F(Eominp, TriangularTableRebuilt) {
    // One entry is spoiled on purpose; its right value is 5 * 4 / 2 = 10, so the loop below passes
    // only if eominp fills the table again.
    IJPAIR.ia[5] = -1;
    read("");
    for (int i = 1; i <= 13; ++i) EXPECT_EQ(IJPAIR.ia[size_t(i)], i * (i - 1) / 2);
}

struct Refusal {
    const char* name;
    int igroup, naxis, nt;
    const char* deck;
    const char* message;
};

// Runs in the child process of the death test. The exit with 0 is reached only if eominp returned,
// and that code then fails the expectation.
void refuse(const Refusal& r) {
    water(r.igroup, r.naxis, r.nt);
    // The death test matches its pattern against standard error, so the unit that carries the
    // messages is sent there.
    set_unit_stream(6, stderr);
    use_deck(std::string(r.deck) + "\n");
    eominp(Word8("EOM-CCSD"));
    std::exit(0);
}

TEST(EominpDeathTest, EveryErrorStops) {
    // The messages are regular expressions, hence the escaped dollar signs, brackets and full
    // stops. This closing line follows the single errors, which shows that eominp goes on checking
    // and stops at the end.
    const char* final = "\n ERROR\\(S\\) WERE DETECTED IN \\$EOMINP\\.  PLEASE FIX AND RESUBMIT\\.";
    // Two errors from one deck: NOACT is missing and NUACT=10 exceeds the 8 virtual orbitals. Both
    // must be printed before the stop.
    const std::string active = std::string(
                                   " ERROR, FOR MINIT=1, NOACT AND NUACT MUST BE INPUT\n NUACT=   10 CANNOT EXCEED"
                                   "NU=    8\\.") +
                               final;
    const std::string noact = std::string(" NOACT=    5 CANNOT EXCEEDNO=    4\\.") + final;
    const std::string mismatch = std::string(
                                     " NUMBER OF ACTIVE MO-S DEFINED IN MOACT ARRAY=    4\n"
                                     " DOES NOT MATCH SUM OF NOACT=    2 PLUS NUACT=    3") +
                                 final;
    const std::string frozen =
        std::string(" MOACT\\(   1\\)=     1 IS NOT A CORRELATED ORBITAL, WHICH ARE    2 TO   13") + final;
    const std::string beyond =
        std::string(" MOACT\\(   2\\)=    14 IS NOT A CORRELATED ORBITAL, WHICH ARE    2 TO   13") + final;
    const std::string group = std::string(" GROUP MUST BE THE CURRENT \\$DATA ABELIAN GROUP D2H  OR ELSE C1") + final;
    const std::string many = std::string(" THE SUM OF NSTATE=  101 CANNOT EXCEED 100\\.") + final;
    const std::string negative = std::string(" NSTATE\\(2\\)=   -1 CANNOT BE NEGATIVE\\.") + final;
    // The rows hold bare pointers into the strings above, so those strings must live until the
    // loop has ended. The counts behind the messages: MOACT lists 4 orbitals against 2 + 3 = 5,
    // and 50 + 50 + 1 = 101 states pass the limit of 100.
    const Refusal cases[] = {
        {"faulty group", 7, 2, 4, " $EOMINP NOSUCH=1 $END", " ERROR IN \\$EOMINP GROUP, PLEASE FIX AND TRY AGAIN"},
        {"group of another molecule", 9, 2, 8, " $EOMINP GROUP=C2V $END", group.c_str()},
        {"active space missing, NUACT too large", 7, 2, 4, " $EOMINP MINIT=1 NUACT=10 $END", active.c_str()},
        {"NOACT too large", 7, 2, 4, " $EOMINP MINIT=1 NOACT=5 NUACT=1 $END", noact.c_str()},
        {"MOACT count", 7, 2, 4, " $EOMINP MINIT=1 NOACT=2 NUACT=3 MOACT(1)=4,5,6,7 $END", mismatch.c_str()},
        {"MOACT frozen core", 7, 2, 4, " $EOMINP MINIT=1 NOACT=1 NUACT=1 MOACT(1)=1,6 $END", frozen.c_str()},
        {"MOACT beyond", 7, 2, 4, " $EOMINP MINIT=1 NOACT=1 NUACT=1 MOACT(1)=5,14 $END", beyond.c_str()},
        {"states beyond the table", 7, 2, 4, " $EOMINP NSTATE(1)=50,50,1 $END", many.c_str()},
        {"negative count", 7, 2, 4, " $EOMINP NSTATE(1)=1,-1 $END", negative.c_str()},
    };
    for (const Refusal& r : cases) {
        // An exit status keeps only the low eight bits of the code, so a stop with 911 is seen as
        // 911 - 3 * 256 = 143.
        SCOPED_TRACE(r.name);
        EXPECT_EXIT(refuse(r), ::testing::ExitedWithCode(911 & 255), r.message);
    }
}

}  // namespace
}  // namespace korvid
