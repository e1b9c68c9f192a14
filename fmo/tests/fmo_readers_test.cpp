// The card readers of a fragment run ($FMOXYZ, $FMOBND), the element lookup and the pair and
// triple numbering, on decks served from memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/records/contrl.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/tests/harness.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

// Runs the card readers on decks in memory and compares the arrays they fill, or the message and
// status 143 with which they stop. Atom cards take two passes over the same deck, a count and then
// a read, whereas bond cards are read once into arrays sized beforehand. The numbering and element
// tests need no deck: they compare tribrk, cubbrk, zsymnum and element_label with values known in
// advance.
constexpr int kAbnormal = 911 & 0xFF;

class FmoReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
        CTLOPT = Ctlopt{};
        FMOINF = Fmoinf{};
        FMOOPT = Fmoopt{};
        FMODIM = Fmodim{};
    }
};

struct Atoms {
    int32_t nat = 0;
    std::vector<double> zan, c;
    std::vector<int32_t> ibas;
};

// The two calls the driver makes: count, then read.
Atoms read_atoms(const std::string& deck) {
    Atoms a;
    use_deck(deck);
    // The counting pass gets room for a single atom; the real arrays can be sized only once a.nat
    // is known.
    double z1 = 0, c1[3] = {};
    int32_t b1 = 0;
    FMODIM.nfmobs = 1;
    fmoxyz(Word8(" $FMOXYZ"), 1, a.nat, &z1, c1, &b1);
    a.zan.assign(size_t(a.nat), 0);
    a.c.assign(3 * size_t(a.nat), 0);
    a.ibas.assign(size_t(a.nat), 0);
    int32_t n = 0;
    // The deck is set up afresh so that the second pass starts from the first card again.
    use_deck(deck);
    fmoxyz(Word8(" $FMOXYZ"), 0, n, a.zan.data(), a.c.data(), a.ibas.data());
    EXPECT_EQ(n, a.nat);
    return a;
}

TEST_F(FmoReaders, AtomCardsGiveChargeBasisNumberAndBohr) {
    const std::string deck =
        " $FMOXYZ\n"
        " C.2  C   0.0 0.0 1.0\n"
        " c1   6   1.0 0.0 0.0\n"
        " x    6.0 0.0 2.0 0.0\n"
        " o.3  o   0.0 0.0 -1.5\n"
        " H    1   0.5 0.5 0.5\n"
        " $end\n";
    struct Case {
        int unitcod, nfrnd;
        double factor;
    };
    // The two angstrom factors differ only from the ninth decimal on, so the coordinates are
    // compared exactly: a usual tolerance could accept the wrong one.
    for (const Case& k : {Case{0, 0, 1.0}, Case{1, 0, 1.8897259877218677}, Case{1, 1, 1.8897259885789233}}) {
        SCOPED_TRACE(k.unitcod * 10 + k.nfrnd);
        CTLOPT.unitcod = k.unitcod;
        FMOOPT.nfrnd = k.nfrnd;
        const Atoms a = read_atoms(deck);
        ASSERT_EQ(a.nat, 5);
        // The largest basis number on the cards, raised from the 1 that read_atoms sets.
        EXPECT_EQ(FMODIM.nfmobs, 3);
        EXPECT_EQ(a.zan, (std::vector<double>{6, 6, 6, 8, 1}));
        // The digits after the dot of the name give the basis number, and a name without a dot
        // gets 1: C.2 gives 2, c1 gives 1. The charge comes from the second field alone, so the
        // atom named x is a carbon.
        EXPECT_EQ(a.ibas, (std::vector<int32_t>{2, 1, 1, 3, 1}));
        const std::vector<double> angs = {0, 0, 1, 1, 0, 0, 0, 2, 0, 0, 0, -1.5, 0.5, 0.5, 0.5};
        for (size_t i = 0; i < angs.size(); ++i) EXPECT_EQ(a.c[i], angs[i] * k.factor) << i;
    }
}

TEST_F(FmoReaders, BadAtomInputStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* deck;
        const char* message;
    };
    // A dot with nothing after it counts as basis number 0 and is refused like an explicit 0. An
    // empty group and an absent one stop with different messages.
    const Case cases[] = {
        {" $FMOXYZ\n XX XX 0 0 0\n $END\n", "Unknown element: XX"},
        // Numbers past the 137-entry element tables are no element either.
        {" $FMOXYZ\n Q 138 0 0 0\n $END\n", "Unknown element: 138"},
        {" $FMOXYZ\n H6. H 0 0 0\n $END\n", "Invalid basis number in \\$FMOXYZ +0"},
        {" $FMOXYZ\n H.0 H 0 0 0\n $END\n", "Invalid basis number in \\$FMOXYZ +0"},
        {" $FMOXYZ\n H H 0 0\n $END\n", "error reading  \\$FMOXYZ, check atom +1"},
        {" $FMOXYZ\n $END\n", "No atomic coordinates found"},
        {" $DATA\n $END\n", " \\$FMOXYZ not found"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.deck);
        // No exit call is needed here: a statement that returns instead of ending the process
        // fails EXPECT_EXIT by itself.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                read_atoms(k.deck);
            },
            ::testing::ExitedWithCode(kAbnormal), k.message);
    }
}

TEST_F(FmoReaders, BondCardsAreReorderedAndNamedByTheirSets) {
    FMOINF.nlayer = 1;
    FMOINF.nhytyp = 2;
    FMODIM.maxbnd = 4;
    const Word8 names[2] = {Word8("DZV"), Word8("MINI")};
    std::vector<int32_t> ia(4), ib(4), ityp(8);
    use_deck(" $FMOBND\n 6 -5 mini dzv\n -9 10 DZV DZV\n $END\n");
    Capture out;
    fmobon(Word8(" $FMOBND"), names, ia.data(), ib.data(), ityp.data());
    EXPECT_EQ(FMOINF.nbdfmo, 2);
    // The negative atom goes first whatever the card's order: 6 -5 is stored as -5, 6.
    EXPECT_EQ(ia[0], -5);
    EXPECT_EQ(ib[0], 6);
    EXPECT_EQ(ia[1], -9);
    EXPECT_EQ(ib[1], 10);
    // Types are positions in names counted from 1, matched without regard to case. The card's
    // first name is at k and its second at k + maxbnd, here 0 and 4; swapping the atoms leaves the
    // names in card order.
    EXPECT_EQ(ityp[0], 2);
    EXPECT_EQ(ityp[4], 1);
    EXPECT_EQ(ityp[1], 1);
    EXPECT_EQ(ityp[5], 1);
    const std::string text = out.text();
    EXPECT_TRUE(testing::internal::RE::PartialMatch(text, "Warning: indices reordered +1\n")) << text;
    // The second card already has its negative atom first, so it must pass without a warning.
    EXPECT_FALSE(testing::internal::RE::PartialMatch(text, "reordered +2")) << text;
}

TEST_F(FmoReaders, BadBondInputStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FMOINF.nlayer = 1;
    FMOINF.nhytyp = 1;
    const Word8 names[1] = {Word8("DZV")};
    struct Case {
        int maxbnd;
        const char* deck;
        const char* message;
    };
    // With maxbnd = 3, three bonds fill the slots and the end card becomes entry 4, hence the 4
    // and 3 in the message. An unknown set name is printed padded to eight characters.
    const Case cases[] = {
        // The end card needs a slot of its own.
        {3, " $FMOBND\n 1 -2 DZV DZV\n 3 -4 DZV DZV\n 5 -6 DZV DZV\n $END\n", "Two many cut bonds +4 +3"},
        {3, " $FMOBND\n 1 -2 DZV\n $END\n", "error reading  \\$FMOBND check entry +1"},
        {3, " $FMOBND\n 1 -2 DZV STO\n $END\n", "STO      not found in the stored area."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.deck);
        FMODIM.maxbnd = k.maxbnd;
        std::vector<int32_t> ia(8), ib(8), ityp(16);
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                use_deck(k.deck);
                fmobon(Word8(" $FMOBND"), names, ia.data(), ib.data(), ityp.data());
            },
            ::testing::ExitedWithCode(kAbnormal), k.message);
    }
}

TEST(FmoNumbering, PairsAndTriplesOfTwelveFragmentsRoundTrip) {
    int p = 0;
    for (int i = 2; i <= 12; ++i)
        for (int j = 1; j < i; ++j) {
            ++p;
            // Pairs count with i > j and j running fastest: (4, 2) is 3 * 2 / 2 + 2 = 5.
            ASSERT_EQ(p, (i - 1) * (i - 2) / 2 + j);
            int a = 0, b = 0;
            tribrk(p, -1, a, b);
            EXPECT_EQ(a, i) << p;
            EXPECT_EQ(b, j) << p;
        }
    int q = 0;
    for (int i = 3; i <= 12; ++i)
        for (int j = 2; j < i; ++j)
            for (int k = 1; k < j; ++k) {
                // The last index runs fastest: (3, 2, 1) is 1, (4, 2, 1) is 2, (4, 3, 1) is 3 and
                // (4, 3, 2) is 4.
                ++q;
                int a = 0, b = 0, c = 0;
                cubbrk(q, -1, a, b, c);
                EXPECT_EQ(a, i) << q;
                EXPECT_EQ(b, j) << q;
                EXPECT_EQ(c, k) << q;
            }
    // 12 * 11 * 10 / 6, the number of ways to choose three of twelve fragments.
    EXPECT_EQ(q, 220);
}

TEST(FmoElements, SymbolsAndNumbersGiveTheAtomicNumber) {
    PAR = Par{};
    PAR.maswrk = 1;
    struct Case {
        const char* symbol;
        int z;
    };
    // 137 is the last number accepted; the atom cards above stop on 138.
    for (const Case& k : {Case{"6", 6}, Case{"6.0", 6}, Case{"C", 6}, Case{"CL", 17}, Case{"MT", 109},
                          Case{"137", 137}}) {
        EXPECT_EQ(zsymnum(k.symbol), k.z) << k.symbol;
    }
    EXPECT_EQ(element_label(104), "RF");
    // An element without a symbol in the table is labelled by its number.
    EXPECT_EQ(element_label(110), "110");
}

}  // namespace
