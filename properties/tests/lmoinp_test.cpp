// The $LOCAL reader: defaults, the lists of orbitals kept out, the parameter block, and every
// check that stops the run, each with its message. The molecule is O2 (two chemical cores): RHF
// with 8 doubly occupied orbitals, or UHF with 9 alpha and 7 beta.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/local.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "properties/local.h"
#include "scf/scf.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// The wave function and the deck of one call (a body of several cards separated by newlines).
void setup(const char* scftyp, const std::string& local, int32_t selector = 1, const char* runtyp = "ENERGY",
           const char* cityp = "NONE") {
    // The reader works on global records, so whatever an earlier test left in these is cleared
    // first. OPTLOC, EDCMP and LOCHYP are deliberately not reset here: their defaults have to come
    // from lmoinp() itself.
    PAR = Par{};
    ENDPAUSE = 0;
    OUTPUT = Output{};
    RUNOPT = Runopt{};
    RUNOPT.runtyp = Word8(runtyp);
    WFNOPT = Wfnopt{};
    WFNOPT.scftyp = Word8(scftyp);
    WFNOPT.cityp = Word8(cityp);
    VVOPAR = Vvopar{};
    // The selector picks the localisation method: 1 prints as BOYS and 3 as POP, while 0 makes
    // lmoinp() return without reading the deck.
    CTLOPT.loccod = selector;
    INFOA.nat = 2;
    INFOA.zan[1] = INFOA.zan[2] = 8.0;
    const bool uhf = std::string(scftyp) == "UHF";
    // Both occupations hold the 16 electrons of O2: 8 + 8 or 9 + 7. These counts are also the
    // upper limits for orbital numbers in the alpha and beta lists.
    INFOA.na = uhf ? 9 : 8;
    INFOA.nb = uhf ? 7 : 8;
    // An empty body gives a blank card with no $LOCAL group at all, so the pure defaults are
    // exercised rather than an empty group.
    use_deck(local.empty() ? std::string("\n") : " $LOCAL " + local + " $END\n");
}

// The records count from 1, so element 0 is skipped. The vector must hold at least n + 1 elements;
// n may go past the stored count to look at the entries behind it.
std::vector<int32_t> list(const std::vector<int32_t>& v, int n) {
    return std::vector<int32_t>(v.begin() + 1, v.begin() + 1 + n);
}

TEST(Lmoinp, DefaultsKeepTheCoresOutAndPrintTheBlock) {
    setup("RHF", "");
    Capture out;
    lmoinp();
    EXPECT_EQ(OPTLOC.nouta, 2);
    EXPECT_EQ(list(OPTLOC.moouta, 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(OPTLOC.fcore, 1);
    EXPECT_EQ(OPTLOC.maxloc, 250);
    EXPECT_DOUBLE_EQ(OPTLOC.cvgloc, 1.0e-6);
    EXPECT_DOUBLE_EQ(LOCHYP.vmtol, 0.15);
    EXPECT_EQ(EDCMP.ndpfrq, 1);
    // The whole block is compared, so a change of column, width or order fails here. No MOOUTB
    // line is expected because NOUTB is 0.
    EXPECT_EQ(out.text(),
              "\n"
              "          -----------------------------\n"
              "          LOCALIZATION INPUT PARAMETERS\n"
              "          -----------------------------\n"
              "           LOCAL=BOYS          NOUTA=       2\n"
              "          PRTLOC=       F      NOUTB=       0\n"
              "          MAXLOC=     250     CVGLOC=0.10E-05\n"
              "           FCORE=       T     SYMLOC=       F\n"
              "          MOIDON=       F     EDCOMP=       F\n"
              "          DIPDCM=       F      NPROT=       0\n"
              "          QADDCM=       F     DEPRNT=       F\n"
              "          POLNUM=       F     ORIENT=       F\n"
              "          POLDYN=       F      VMTOL=0.15E+00\n"
              "          NPRDTL=       2\n"
              "          MOOUTA =    1    2\n");
}

TEST(Lmoinp, OrbitalsToLocaliseBecomeTheOrbitalsKeptOut) {
    // FCORE has to be off, since a list of orbitals together with FCORE stops the run. The list
    // kept out is the complement within the 8 occupied orbitals: 1 to 8 without 2, 5 and 7 leaves
    // 1, 3, 4, 6, 8, so NOUTA becomes 8 - 3 = 5.
    setup("RHF", "FCORE=.FALSE. NINA=3 MOINA(1)=2,5,7", 3);
    Capture out;
    lmoinp();
    EXPECT_EQ(OPTLOC.nouta, 5);
    EXPECT_EQ(list(OPTLOC.moouta, 5), (std::vector<int32_t>{1, 3, 4, 6, 8}));
    EXPECT_NE(out.text().find("           LOCAL=POP           NOUTA=       5\n"), std::string::npos);
    EXPECT_NE(out.text().find("          MOOUTA =    1    3    4    6    8\n"), std::string::npos);
}

TEST(Lmoinp, LongListsContinueTwelveToALine) {
    setup("RHF", "FCORE=.FALSE. NOUTA=0 IPROT(1)=1,2");
    Capture out;
    lmoinp();
    // The deck gives no NPROT: the count of 2 comes from the entries of IPROT.
    EXPECT_EQ(EDCMP.nprot, 2);
    EXPECT_NE(out.text().find("          DIPDCM=       F      NPROT=       2\n          QADDCM"), std::string::npos);
    EXPECT_NE(out.text().find("          IPROT  =    1    2\n"), std::string::npos);
    EXPECT_EQ(out.text().find("MOOUTA ="), std::string::npos);
    // Thirteen numbers: the thirteenth goes to a continuation line indented 20 columns.
    setup("UHF", "FCORE=.FALSE. NOUTB=13\n MOOUTB(1)=1,2,3,4,5,6,7,8,9,10,11,12,13");
    // This must follow setup(), which puts the counts back to 9 and 7. With 7 beta orbitals a
    // NOUTB of 13 would be refused before anything could be checked; 14 leaves room for it.
    INFOA.na = INFOA.nb = 14;
    Capture out2;
    lmoinp();
    EXPECT_NE(out2.text().find("          MOOUTB =    1    2    3    4    5    6    7    8    9   10   11   12\n"
                               "                       13\n"),
              std::string::npos);
}

TEST(Lmoinp, ClosedShellsClearTheBetaCountsButKeepTheBetaList) {
    // NINB and NOUTB together stop a UHF run as mutually exclusive, but pass here because the wave
    // function has no separate beta set to localise. The entries 4 and 6 stay as read, not
    // replaced by a complement of MOINB.
    setup("ROHF", "FCORE=.FALSE. NOUTB=2 NINB=1 MOOUTB(1)=4,6 MOINB(1)=3");
    Capture out;
    lmoinp();
    EXPECT_EQ(OPTLOC.noutb, 0);
    EXPECT_EQ(OPTLOC.mooutb[1], 4);
    EXPECT_EQ(OPTLOC.mooutb[2], 6);
}

TEST(Lmoinp, EdcompTurnsTheCoresInAndThePrintOn) {
    // PRTLOC is switched off explicitly to show that EDCOMP overrides the deck and not just the
    // default. With FCORE cleared, the two cores that would otherwise fill MOOUTA are no longer
    // listed.
    setup("RHF", "EDCOMP=.TRUE. PRTLOC=.FALSE.");
    Capture out;
    lmoinp();
    EXPECT_EQ(OPTLOC.fcore, 0);
    EXPECT_EQ(OPTLOC.nouta, 0);
    EXPECT_EQ(OPTLOC.prtloc, 1);
    EXPECT_NE(out.text().find("           FCORE=       F"), std::string::npos);
}

TEST(Lmoinp, OrientStaysOnlyForRuedenbergMcscf) {
    // Selector 2 alone is not enough: with an RHF wave function the ORIENT request is read and
    // then cleared without stopping the run.
    setup("RHF", "ORIENT=.TRUE.", 2);
    Capture out;
    lmoinp();
    EXPECT_EQ(ORNTMO.orient, 0);
}

TEST(Lmoinp, FragmentPotentialRunsAnalysePolarisabilities) {
    // The deck is blank, so the flags and the frequencies below follow from the run type alone.
    setup("RHF", "", 2, "MAKEFP");
    Capture out;
    lmoinp();
    EXPECT_EQ(EDCMP.poldcm, 1);
    EXPECT_EQ(EDCMP.poldyn, 1);
    EXPECT_EQ(EDCMP.ndpfrq, 12);
    // The table counts from 1; its first and last entries are checked, which catches a shift by
    // one as well as a short table.
    EXPECT_DOUBLE_EQ(EDCMP.dpfreq[1], 0.002791642925469761);
    EXPECT_DOUBLE_EQ(EDCMP.dpfreq[12], 32.239080141259585);
}

TEST(Lmoinp, EveryCallStartsFromTheDefaults) {
    setup("RHF", "FCORE=.FALSE. NOUTA=1 MOOUTA(1)=4 MAXLOC=7 MOIDON=.TRUE. VMTOL=0.3");
    Capture out;
    lmoinp();
    // Stops the test if the first deck was not taken in, since the checks after the second call
    // would then prove nothing.
    ASSERT_EQ(OPTLOC.maxloc, 7);
    setup("RHF", "");
    lmoinp();
    EXPECT_EQ(OPTLOC.maxloc, 250);
    EXPECT_EQ(EDCMP.moidon, 0);
    EXPECT_DOUBLE_EQ(LOCHYP.vmtol, 0.15);
    // The third entry is included to show that nothing follows the two cores, and the first that
    // the 4 of the earlier deck is gone.
    EXPECT_EQ(list(OPTLOC.moouta, 3), (std::vector<int32_t>{1, 2, 0}));
}

TEST(Lmoinp, NoLocalisationReadsNothing) {
    // An unknown keyword stops the run when the group is read, so returning at all shows that the
    // deck was left alone. The 99 below is neither the default of 250 nor a deck value, so it
    // reveals any reset.
    setup("RHF", "NONSENSE=1", 0);
    OPTLOC.maxloc = 99;
    Capture out;
    lmoinp();
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(OPTLOC.maxloc, 99);
}

TEST(Lmoinp, QuietPrintLevelHidesTheBlock) {
    setup("RHF", "");
    OUTPUT.nprint = -23;
    Capture out;
    lmoinp();
    EXPECT_EQ(out.text(), "");
    // Only the printing is suppressed; the cores are still put on the list.
    EXPECT_EQ(OPTLOC.nouta, 2);
}

// A deck that stops the run: the wave function, the selector, the $LOCAL body, and a regular
// expression over the printed lines (several messages of one step all appear before the stop).
struct Refusal {
    const char* scftyp;
    const char* cityp;
    const char* body;
    // Matched as a regular expression anywhere in the output, so a literal dollar sign or
    // parenthesis needs a double backslash in the source.
    const char* output;
};

TEST(LmoinpDeathTest, MistakesStopTheRunWithTheirMessages) {
    // In this style the child process starts the test program afresh and runs this test up to its
    // own death check, instead of continuing from a fork of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Several rows expect two messages, which pins that a step reports all its mistakes before
    // stopping. For MOOUTA = 3,0,3 the second entry is below 1 and the third repeats the first, so
    // both are named. Beta lists are held to 7 orbitals, so 8 is refused there though it is valid
    // for RHF.
    const Refusal cases[] = {
        {"GVB", "NONE", "", "ERROR! LOCALIZATION DOES NOT WORK WITH SCFTYP=GVB     \n EXECUTION OF KORVID TERMINATED"},
        {"RHF", "GUGA", "", "ERROR! LOCALIZATION DOES NOT WORK WITH SCFTYP=RHF     \n"},
        {"RHF", "NONE", "NOUTX=1", "ERROR! YOUR \\$LOCAL INPUT IS INCORRECT\n"},
        {"RHF", "NONE", "MAXLOC=.TRUE.", "ERROR! YOUR \\$LOCAL INPUT IS INCORRECT\n"},
        {"UHF", "NONE", "EDCOMP=.TRUE.", "ERROR! EDCOMP ONLY WORKS FOR SCFTYP=RHF/ROHF\n"},
        {"RHF", "NONE", "NINA=1 MOINA(1)=3", " ERROR!  FCORE IS INCOMPATIBLE WITH NINA \n EXECUTION"},
        {"RHF", "NONE", "NOUTA=1 MOOUTA(1)=3", " ERROR!  FCORE IS INCOMPATIBLE WITH NOUTA\n EXECUTION"},
        {"RHF", "NONE", "NOUTA=1 NINA=1",
         " ERROR!  FCORE IS INCOMPATIBLE WITH NINA \n ERROR!  FCORE IS INCOMPATIBLE WITH NOUTA\n EXECUTION"},
        {"UHF", "NONE", "NINB=1 MOINB(1)=3 NOUTA=2",
         " ERROR!  FCORE IS INCOMPATIBLE WITH NOUTA\n ERROR!  FCORE IS INCOMPATIBLE WITH NINB \n EXECUTION"},
        {"RHF", "NONE", "FCORE=.FALSE. NINA=1 MOINA(1)=3 NOUTA=1 MOOUTA(1)=1",
         " ERROR! NINA AND NOUTA ARE MUTUALLY EXCLUSIVE\n EXECUTION"},
        {"UHF", "NONE", "FCORE=.FALSE. NINA=1 NOUTA=1 MOINA(1)=1 MOOUTA(1)=1\n NINB=1 NOUTB=1 MOINB(1)=1 MOOUTB(1)=1",
         " ERROR! NINA AND NOUTA ARE MUTUALLY EXCLUSIVE\n ERROR! NINB AND NOUTB ARE MUTUALLY EXCLUSIVE\n EXECUTION"},
        // Lists that would reach past the NOCC x NOCC mask, or name an orbital twice.
        {"RHF", "NONE", "FCORE=.FALSE. NOUTA=2 MOOUTA(1)=3,9",
         " ERROR! MOOUTA\\(   2\\)=     9 IS NOT ONE OF THE    8 ORBITALS TO LOCALIZE\n EXECUTION"},
        {"RHF", "NONE", "FCORE=.FALSE. NOUTA=3 MOOUTA(1)=3,0,3",
         " ERROR! MOOUTA\\(   2\\)=     0 IS NOT ONE OF THE    8 ORBITALS TO LOCALIZE\n ERROR! MOOUTA\\(   3\\)=     3 "
         "IS "
         "GIVEN TWICE\n EXECUTION"},
        {"RHF", "NONE", "FCORE=.FALSE. NOUTA=9",
         " ERROR! NOUTA=     9 IS OUTSIDE 0 TO THE    8 ORBITALS OF THE "
         "LOCALIZATION\n EXECUTION"},
        {"UHF", "NONE", "FCORE=.FALSE. NOUTB=1 MOOUTB(1)=8",
         " ERROR! MOOUTB\\(   1\\)=     8 IS NOT ONE OF THE    7 ORBITALS TO LOCALIZE\n EXECUTION"},
        {"RHF", "NONE", "FCORE=.FALSE. NINA=9",
         " ERROR! NINA=     9 EXCEEDS THE    8 ORBITALS THAT MOINA CAN NAME\n EXECUTION"},
        {"RHF", "NONE", "FCORE=.FALSE. NINA=2 MOINA(1)=4,4",
         " ERROR! MOINA\\(   2\\)=     4 IS GIVEN TWICE\n EXECUTION"},
        {"UHF", "NONE", "FCORE=.FALSE. NINB=2 MOINB(1)=1,8",
         " ERROR! MOINB\\(   2\\)=     8 IS NOT ONE OF THE    7 ORBITALS TO LOCALIZE\n EXECUTION"},
        // Identification overrides that would write outside the table of charge distributions.
        {"RHF", "NONE", "IJMO(1)=6,1 MOIJ(1)=2",
         " ERROR! IJMO\\(   1\\)=     6     1 IS NOT AN ATOM SLOT 1-5 OF AN LMO 1-  8\n EXECUTION"},
        {"RHF", "NONE", "IJMO(1)=1,9 ZIJ(1)=0.5",
         " ERROR! IJMO\\(   1\\)=     1     9 IS NOT AN ATOM SLOT 1-5 OF AN LMO 1-  8\n EXECUTION"},
        {"RHF", "NONE", "IJMO(1)=1,1 MOIJ(1)=3",
         " ERROR! MOIJ\\(  1\\)=     3 IS NOT AN ATOM OF THE MOLECULE\n EXECUTION"},
        {"RHF", "NONE", "NMOIJ(2)=6", " ERROR! NMOIJ\\(  2\\)=     6 EXCEEDS THE 5 ATOMS OF AN LMO\n EXECUTION"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.body);
        // The set-up is inside the statement, so it runs in the child and leaves the parent's
        // records untouched. The expected status is 911 & 255 = 143, because an exit status keeps
        // the low eight bits.
        EXPECT_EXIT(
            {
                setup(c.scftyp, c.body, 1, "ENERGY", c.cityp);
                set_unit_stream(6, stderr);
                lmoinp();
            },
            ::testing::ExitedWithCode(911 & 255), c.output);
    }
}

}  // namespace
}  // namespace korvid
