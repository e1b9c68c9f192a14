// $CCINP: the method codes of every CCTYP, the defaults and the derived defaults, the notes it
// prints, and what an ROHF reference skips. The checks that stop the run are deck tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cc/cc.h"
#include "cc/ccrec.h"
#include "core/records/fmoinf.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// Water in 6-31G(d): 19 orbitals, 5 occupied, one chemical core orbital.
class Ccinp : public ::testing::Test {
  protected:
    void SetUp() override {
        // INFOA is a global record shared with whatever test runs next, so the whole of it is kept
        // here and put back in TearDown. WFNOPT and FMOINF are not kept: TearDown sets the fields
        // used here to fixed values instead.
        saved_ = INFOA;
        INFOA.nat = 3;
        INFOA.zan[1] = 8.0;
        INFOA.zan[2] = INFOA.zan[3] = 1.0;
        INFOA.nqmt = 19;
        INFOA.na = INFOA.nb = 5;
        INFOA.mul = 1;
        WFNOPT.scftyp = Word8("RHF");
        WFNOPT.cctyp = Word8("CCSD");
        FMOINF.nfg = 0;
    }
    void TearDown() override {
        INFOA = saved_;
        WFNOPT.cctyp = Word8("NONE");
        FMOINF.nfg = 0;
    }
    // Runs ccinp on one deck and returns what it printed; the results proper are left in the
    // global records, which the caller inspects afterwards. WFNOPT and INFOA must be set before
    // the call, and an empty deck stands for a run without the group.
    std::string read(const std::string& deck) {
        Capture out;
        use_deck(deck);
        ccinp();
        return out.text();
    }
    Infoa saved_;
};

TEST_F(Ccinp, MethodCodesAndSwitchesOfEveryCctyp) {
    struct Case {
        const char* cctyp;
        int method, quad, crq, left;
    };
    // Several types share a method code and differ in a switch alone: CR-CC, CCSD(TQ) and CR-CC(Q)
    // are all 5, told apart by quad and crq, while CR-CCL is a 2 like CCSD with left set.
    const Case cases[] = {{"LCCD", 0, 0, 0, 0},     {"CCD", 1, 0, 0, 0},      {"CCSD", 2, 0, 0, 0},
                          {"CCSD(T)", 3, 0, 0, 0},  {"R-CC", 4, 0, 0, 0},     {"CR-CC", 5, 0, 0, 0},
                          {"CCSD(TQ)", 5, 1, 0, 0}, {"CR-CC(Q)", 5, 1, 1, 0}, {"EOM-CCSD", 2, 0, 0, 0},
                          {"CR-EOM", 2, 0, 0, 0},   {"CR-CCL", 2, 0, 0, 1}};
    // The records carry over from one pass to the next, so the order of the cases matters:
    // CR-CC(Q) leaves quad and crq at 1, and EOM-CCSD right after it shows that ccinp clears them
    // again.
    for (const Case& c : cases) {
        WFNOPT.cctyp = Word8(c.cctyp);
        read("");
        EXPECT_EQ(CCPAR.method, c.method) << c.cctyp;
        EXPECT_EQ(QUADRUPLE.quad, c.quad) << c.cctyp;
        EXPECT_EQ(QUADRUPLE.crq, c.crq) << c.cctyp;
        EXPECT_EQ(CCNEWL.left, c.left) << c.cctyp;
    }
}

TEST_F(Ccinp, DefaultsWithoutTheGroup) {
    const std::string out = read("");
    EXPECT_EQ(out, "");
    EXPECT_EQ(CCPAR.nmo, 19);
    EXPECT_EQ(CCPAR.nocc, 5);
    EXPECT_EQ(CCPAR.ncore, 1);
    EXPECT_EQ(CCPAR.nfzv, 0);
    EXPECT_EQ(CCPAR.maxcc, 30);
    EXPECT_EQ(CCPAR.nword, 0);
    EXPECT_EQ(CCPAR.iconv, 7);
    EXPECT_EQ(CCPAR.irest, 0);
    EXPECT_EQ(CCPAR.amptsh, 0.0);
    // NO*NU is (5 - 1) * (19 - 5) = 56 here, well above the small counts that lower this default.
    EXPECT_EQ(CCPAR.mxdiis, 5);
    EXPECT_EQ(CCPAR.onepass, 1);
    EXPECT_EQ(CCOPIN.reftyp, 1);
    EXPECT_EQ(CCOPIN.mult, 1);
    EXPECT_EQ(CCOPIN.kmicro, 6);
    EXPECT_EQ(CCOPIN.lmicro, 5);
    EXPECT_EQ(CCIKCT.ikcut, 101);
    EXPECT_EQ(EOMPAR.maxccl, -1);
    EXPECT_EQ(EOMPAR.ccprp, 0);
    EXPECT_EQ(EOMPAR.extra, 0);
    // A fragment run converges tighter.
    FMOINF.nfg = 3;
    read("");
    EXPECT_EQ(CCPAR.iconv, 8);
}

TEST_F(Ccinp, KeywordsReachTheirRecords) {
    // The values differ from the defaults pinned in the test above, so a keyword that was read but
    // not stored would show. CCDISK is stored inverted: .TRUE. gives onepass 0.
    read(
        " $CCINP NCORE=0 NFZV=2 MAXCC=12 NWORD=50000 ICONV=9 AMPTSH=1.0E-3\n"
        "  MXDIIS=4 CCDISK=.TRUE. MAXCCL=7 KMICRO=3 KREST=1 LMICRO=2 LREST=1\n"
        "  IOPMET=2 MULT=3 IKCUT=55 $END\n");
    EXPECT_EQ(CCPAR.ncore, 0);
    EXPECT_EQ(CCPAR.nfzv, 2);
    EXPECT_EQ(CCPAR.maxcc, 12);
    EXPECT_EQ(CCPAR.nword, 50000);
    EXPECT_EQ(CCPAR.iconv, 9);
    EXPECT_DOUBLE_EQ(CCPAR.amptsh, 1.0e-3);
    EXPECT_EQ(CCPAR.mxdiis, 4);
    EXPECT_EQ(CCPAR.onepass, 0);
    EXPECT_EQ(EOMPAR.maxccl, 7);
    EXPECT_EQ(CCOPIN.kmicro, 3);
    EXPECT_EQ(CCOPIN.krest, 1);
    EXPECT_EQ(CCOPIN.lmicro, 2);
    EXPECT_EQ(CCOPIN.lrest, 1);
    EXPECT_EQ(CCOPIN.iopmet, 2);
    EXPECT_EQ(CCOPIN.mult, 3);
    EXPECT_EQ(CCIKCT.ikcut, 55);
}

TEST_F(Ccinp, ExtrapolationVectorsFromTheAmplitudeCount) {
    // NO*NU of 2, 3, 5 and 6 keep 0, 3, 3 and 5 pairs: H2-like counts with a bare occupied shell.
    struct Case {
        int na, nqmt, ncore, nfzv, nonu, mxdiis;
    };
    // NO*NU is (na - ncore) * (nqmt - na - nfzv). The fifth case gives 2 * (8 - 2 - 3) = 6, the
    // same as the fourth, which shows that frozen virtuals are taken off before the count is used.
    const Case cases[] = {{1, 3, 0, 0, 2, 0}, {1, 4, 0, 0, 3, 3}, {1, 6, 0, 0, 5, 3},
                          {2, 5, 0, 0, 6, 5}, {2, 8, 0, 3, 6, 5}, {1, 2, 0, 0, 1, 0}};
    for (const Case& c : cases) {
        INFOA.na = INFOA.nb = c.na;
        INFOA.nqmt = c.nqmt;
        // NCORE is given because the default core orbital of oxygen would use up the single
        // occupied orbital of the na = 1 cases. MXDIIS is left out so that its derived default is
        // what gets tested.
        read(" $CCINP NCORE=" + std::to_string(c.ncore) + " NFZV=" + std::to_string(c.nfzv) + " $END\n");
        EXPECT_EQ(CCPAR.mxdiis, c.mxdiis) << "NO*NU=" << c.nonu;
    }
    // A value given stands.
    read(" $CCINP NCORE=0 MXDIIS=0 $END\n");
    EXPECT_EQ(CCPAR.mxdiis, 0);
}

TEST_F(Ccinp, RestartsBelowThreeAreRaisedWithANote) {
    for (int irest : {1, 2}) {
        const std::string out = read(" $CCINP IREST=" + std::to_string(irest) + " $END\n");
        EXPECT_EQ(out, " IREST BEING FORCED TO 3...\n");
        EXPECT_EQ(CCPAR.irest, 3);
    }
    EXPECT_EQ(read(" $CCINP IREST=3 $END\n"), "");
    EXPECT_EQ(CCPAR.irest, 3);
}

TEST_F(Ccinp, PropertiesTurnCcsdIntoEomCcsd) {
    // The change is made in WFNOPT itself, not in a local copy, so code that runs after ccinp sees
    // EOM-CCSD. The method code stays 2 because both types share it.
    const std::string out = read(" $CCINP CCPRP=.TRUE. $END\n");
    EXPECT_EQ(out,
              "\n\n NOTE:\n YOUR REQUEST FOR CCTYP=CCSD HAS BEEN CHANGED TO A GROUND\n STATE ONLY CCTYP=EOM-CCSD, IN "
              "ORDER TO OBTAIN PROPERTIES.\n");
    EXPECT_EQ(WFNOPT.cctyp, "EOM-CCSD");
    EXPECT_EQ(CCPAR.method, 2);
    EXPECT_EQ(EOMPAR.ccprp, 1);
    // CR-CCL asks for properties by itself, without a note.
    WFNOPT.cctyp = Word8("CR-CCL");
    EXPECT_EQ(read(""), "");
    EXPECT_EQ(EOMPAR.ccprp, 1);
    EXPECT_EQ(WFNOPT.cctyp, "CR-CCL");
}

TEST_F(Ccinp, RohfSkipsTheChecksAndKeepsTheGroupsValues) {
    WFNOPT.scftyp = Word8("ROHF");
    INFOA.na = 3;
    INFOA.nqmt = 3;  // no virtual orbital at all: not checked for ROHF
    // A marker value: the deck gives MAXCCL=4, and finding 99 afterwards shows that an ROHF run
    // leaves this field of EOMPAR untouched.
    EOMPAR.maxccl = 99;
    const std::string out = read(" $CCINP NCORE=0 IREST=1 MXDIIS=-1 CCPRP=.TRUE. MAXCCL=4 $END\n");
    // With an RHF reference IREST=1 would print a note and become 3, and CCPRP would print the
    // change of CCTYP. Here neither note appears, and IREST and MXDIIS keep the numbers of the
    // deck.
    EXPECT_EQ(out, "");
    EXPECT_EQ(CCOPIN.reftyp, 3);
    EXPECT_EQ(CCOPIN.ncore, 0);
    EXPECT_EQ(CCPAR.irest, 1);
    EXPECT_EQ(CCPAR.mxdiis, -1);
    EXPECT_EQ(EOMPAR.maxccl, 99);
}

}  // namespace
}  // namespace korvid
