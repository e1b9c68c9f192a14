// $CIGEN and $GEN: what the reader stores (the general CI's own expansion-vector rule, the
// electron counts of a doublet, normalised weights, the C2h irrep exchange of a quick pass) and
// the SACAS list it writes to GCILIST.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ci/detstr.h"
#include "ci/genci.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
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

// A doublet of five electrons over seven orbitals, no symmetry, a CI run.
class GciInput : public ::testing::Test {
  protected:
    // The reader takes its input from program-wide records and stores its results there, so they
    // are put back before each test; otherwise values from one deck would leak into the next. The
    // two file names must be in the environment before openda and the list writer look them up.
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        set_unit_stream(6, stdout);
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        setenv("GCILIST", (dir_ + "/job.gci").c_str(), 1);
        IOFILE = Iofile{};
        openda(0);
        // The memory pool belongs to the process, not to the fixture. It is set up by the first
        // test that finds it unready, and later tests go on with the same pool.
        if (FMPARM.ready != 99) {
            int64_t words = 200000;
            setfm(words);
        }
        INFOA = Infoa{};
        // Seven orbitals and five electrons, three alpha and two beta. The decks below take one
        // core orbital off, which leaves two alpha and one beta electron active.
        INFOA.num = INFOA.nqmt = 7, INFOA.ne = 5, INFOA.na = 3, INFOA.nb = 2, INFOA.mul = 2;
        SYMTRY.nt = 1;
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        WFNOPT.cityp = Word8("GENCI");
        HSSCTL = Hssctl{};
        PSILVL.level = 1;
        DETWFN = Detwfn{};
        DETPAR = Detpar{};
    }
    testing_util::ScratchDir scratch_{"korvid-gciinp-"};
    std::string dir_;
};

}  // namespace

TEST_F(GciInput, StoresCountsWeightsAndTheExpansionLimit) {
    use_deck(" $CIGEN NCORE=1 NACT=6 NELS=3 NSTATE=12 MXXPAN=10 WSTATE(1)=2.0,2.0\n  GLIST=EXTRNL $END\n");
    Capture cap;
    gciinp(1, Word8("CIGEN"));
    const Detwfn& d = DETWFN;
    EXPECT_EQ(d.nalact, 2);
    EXPECT_EQ(d.nbeact, 1);
    // The totals must survive the reading: the counts without the core go to nalact and nbeact,
    // while INFOA keeps 3 and 2.
    EXPECT_EQ(INFOA.na, 3);
    EXPECT_EQ(INFOA.nb, 2);
    EXPECT_DOUBLE_EQ(d.sz, 0.5);
    EXPECT_EQ(d.nstart, 12);
    // MXXPAN=10 is too small for the 12 states asked for. The stored limit is raised to 13, one
    // more than the number of starting vectors.
    EXPECT_EQ(d.maxexp, 13);
    // Weights are indexed from 1 and scaled to a sum of one: 2.0 / (2.0 + 2.0) = 0.5 for both
    // states.
    EXPECT_DOUBLE_EQ(d.wstate[1], 0.5);
    EXPECT_DOUBLE_EQ(d.wstate[2], 0.5);
    EXPECT_TRUE(d.glist == "EXTRNL");
    EXPECT_EQ(d.gcilu, 37);
    EXPECT_DOUBLE_EQ(d.cvgtol, 1.0e-6);
    EXPECT_NE(cap.text().find("GLIST SPECIFICATION              =   EXTRNL"), std::string::npos);
}

TEST_F(GciInput, QuickPassExchangesTheC2hIrreps) {
    use_deck(" $GEN GROUP=C2H ISTSYM=2 NCORE=1 NACT=6 NELS=3 $END\n");
    gciinp(-23, Word8("GEN"));
    // The deck gives 2 and the record holds 3. The label then has to belong to the stored number,
    // and irrep 3 of C2H is BU.
    EXPECT_EQ(DETWFN.istsym, 3);
    EXPECT_TRUE(DETWFN.stlabl == "BU");
}

TEST_F(GciInput, SacasWritesTheWholeSpaceToTheListFile) {
    use_deck(" $CIGEN NCORE=1 NACT=6 NELS=3 GLIST=SACAS IRREPS(1)=1 $END\n");
    Capture cap;
    gciinp(1, Word8("CIGEN"));
    // The reader has written and closed the list by now, so the test opens it again by its logical
    // name. Its records are the determinant count, the alpha addresses and the beta addresses, in
    // that order.
    seqopn(37, "GCILIST", "OLD", true, "UNFORMATTED");
    int32_t n = 0, len = 1;
    sqrint(37, &n, len);
    ASSERT_EQ(len, 1);
    EXPECT_EQ(n, 15 * 6);
    std::vector<int32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    // The length is both request and answer in sqrint, so it is set again before each read.
    len = n;
    sqrint(37, a.data(), len);
    len = n;
    sqrint(37, b.data(), len);
    ASSERT_EQ(len, n);
    for (int k = 0; k < n; ++k) {
        // Two active alpha electrons in six orbitals give 15 strings and one beta electron gives
        // 6. Beta runs fastest: entry k = 7 is alpha 7 / 6 + 1 = 2 with beta 7 % 6 + 1 = 2.
        EXPECT_EQ(a[size_t(k)], k / 6 + 1);
        EXPECT_EQ(b[size_t(k)], k % 6 + 1);
    }
    seqclo(37, "KEEP");
    EXPECT_NE(cap.text().find("TOTAL NUMBER OF DETERMINANTS =     90"), std::string::npos);
}

TEST_F(GciInput, SpaceProductsOfTheCardsInTheirOrder) {
    // Two products with the core-like orbital doubly occupied, a repeat of the first, and three
    // open orbitals (a family of three).
    use_deck(
        " $CIGEN NCORE=1 NACT=6 NELS=3 $END\n $GCILST\n4 2\n2 1 0 0 0 0\n2 0 1 0 0 0\n2 1 0 0 0 0\n"
        "1 1 1 0 0 0\n $END\n");
    Capture cap;
    gciinp(1, Word8("CIGEN"));
    // Three open orbitals hold two alpha and one beta electron in C(3, 1) = 3 ways. The other
    // products have one open orbital and a family of one.
    EXPECT_EQ(DONASK.maxfam, 3);
    seqopn(37, "GCILIST", "OLD", true, "UNFORMATTED");
    int32_t n = 0, len = 1;
    sqrint(37, &n, len);
    ASSERT_EQ(n, 3);
    int32_t a[3], b[3];
    len = 3;
    sqrint(37, a, len);
    len = 3;
    sqrint(37, b, len);
    seqclo(37, "KEEP");
    std::vector<int32_t> table(49);
    binom6(table.data(), 6);
    // The list keeps the order of the cards. Sorting would put the third determinant, {1, 2} with
    // {3}, ahead of the second, {1, 3} with {1}, so these comparisons also show that the reader
    // does not sort.
    const int32_t s12[2] = {1, 2}, s13[2] = {1, 3}, s1[1] = {1}, s3[1] = {3};
    EXPECT_EQ(a[0], posdet(6, 2, s12, table.data()));
    EXPECT_EQ(b[0], posdet(6, 1, s1, table.data()));
    EXPECT_EQ(a[1], posdet(6, 2, s13, table.data()));
    EXPECT_EQ(b[1], posdet(6, 1, s1, table.data()));
    EXPECT_EQ(a[2], posdet(6, 2, s12, table.data()));
    EXPECT_EQ(b[2], posdet(6, 1, s3, table.data()));
    const std::string out = cap.text();
    EXPECT_NE(out.find("IGNORING PRODUCT   3"), std::string::npos);
    EXPECT_NE(out.find("NO OF UNIQUE SPACE PRODUCTS READ =      3"), std::string::npos);
    EXPECT_NE(out.find("NO OF SPACE PRODUCTS IN EACH IRREP."), std::string::npos);
}

TEST_F(GciInput, UnusableListsStopWithTheirMessage) {
    // An exit status keeps its low eight bits, so a stop with code 911 is seen by the parent as
    // 143.
    constexpr int kAbnormal = 911 & 0xFF;
    struct Case {
        // The message is used as a regular expression, which is why the dollar signs are escaped.
        const char* cards;
        const char* message;
    };
    const Case cases[] = {
        {"", "INPUT GCI LIST SPECIFIED BUT NO \\$GCILST GROUP FOUND."},
        {" $GCILST\n", "END OF FILE PREMATURELY HIT IN \\$GCILIST GROUP."},
        {" $GCILST\n $END\n", "CANNOT DECIPHER NUMBER OF SPACE PRODUCTS TO BE READ."},
        {" $GCILST\n2 0\n2 1 0 0 0 0\n", "END OF FILE PREMATURELY HIT"},
        {" $GCILST\n1 0\n2 1 0 0\n", "ERROR READING SPACE FUNCTION     1"},
        {" $GCILST\n1 0\n2 0 3 0 0 0\n", "ORBITAL OCCUPATION NOT CORRECT IN PRODUCT     1"},
        {" $GCILST\n1 0\n2 1 1 0 0 0\n", "NO OF ELECTRONS NOT CORRECT IN PRODUCT     1"},
        {" $GCILST\n1 0\n1 0 2 0 0 0\n", "MS IS NOT CORRECT IN PRODUCT"},
    };
    // Four electrons (two of each spin) for the last case, three otherwise.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        const bool ms = std::string(c.message).rfind("MS", 0) == 0;
        const std::string deck =
            std::string(ms ? " $CIGEN NCORE=1 NACT=6 NELS=3 SZ=1.5 $END\n" : " $CIGEN NCORE=1 NACT=6 NELS=3 $END\n") +
            c.cards;
        // Four alpha and one beta electron with one core orbital leave three active alpha
        // electrons and no beta. The product 1 0 2 has the right number of electrons, but its
        // doubly occupied orbital would need a beta electron, so the spin check is the one that
        // stops it.
        if (ms) INFOA.mul = 4, INFOA.na = 4, INFOA.nb = 1;
        auto run = [&] {
            set_unit_stream(6, stderr);  // the death test reads the messages there
            use_deck(deck);
            gciinp(1, Word8("CIGEN"));
            // Reached just when the reader returns normally. The status 0 then differs from the
            // expected one and the case fails.
            std::exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), c.message);
        // The death test runs in a child process, but the counts above were changed in the parent,
        // so they are put back for the next case.
        INFOA.mul = 2, INFOA.na = 3, INFOA.nb = 2;
    }
}
