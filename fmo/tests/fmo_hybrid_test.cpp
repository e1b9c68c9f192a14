// $FMOHYB and $FMOLMO, the hybrid-orbital sets of the cut bonds: names, sizes, flags and
// coefficients where the projection code looks for them, the group that wins when both are
// given, and the sets it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/tests/harness.h"

using namespace korvid;
using korvid::test::use_deck;

namespace {

// The parent sees only the low eight bits of the exit code: 911 becomes 143.
constexpr int kAbnormal = 911 & 0xFF;

// Flat arrays with the set as the slowest index: `naot` and `nmot` hold one entry per set, the
// flags and `shift` one per orbital of each set, and `coef` one per basis function of each
// orbital.
struct Sets {
    std::vector<Word8> names;
    std::vector<int32_t> flag1, flag2, naot, nmot;
    std::vector<double> coef, aux, shift;
};

// The capacities come from `FMODIM`, so the caller has to set them first. The -9 and "?" fills let
// a test see which slots the reader left alone.
Sets read_sets(const std::string& deck) {
    const Fmodim& d = FMODIM;
    Sets s;
    s.names.assign(size_t(d.maxknd), Word8("?"));
    s.flag1.assign(size_t(d.maxcao * d.maxknd), -9);
    s.flag2 = s.flag1;
    s.naot.assign(size_t(d.maxknd), -9);
    s.nmot = s.naot;
    s.coef.assign(size_t(d.maxnao * d.maxcao * d.maxknd), -9);
    s.aux.assign(size_t(d.maxcao * d.maxknd), 0);
    s.shift.assign(size_t(d.maxcao * d.maxknd), -9);
    use_deck(deck);
    fmolmo(Word8(" $FMOHYB"), Word8(" $FMOLMO"), s.names.data(), s.flag1.data(), s.flag2.data(), s.coef.data(),
           s.aux.data(), s.naot.data(), s.nmot.data(), s.shift.data(), 1.0e6, 0);
    return s;
}

class FmoHybrid : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
        FMOINF = Fmoinf{};
        // A count that none of the decks would produce, so a test can tell whether the reader
        // changed it.
        FMOINF.nhytyp = 7;
        FMOOPT = Fmoopt{};
        FMODIM = Fmodim{};
        // The capacities for functions and orbitals differ on purpose here: with equal ones, an
        // index that swapped the two strides would go unnoticed.
        FMODIM.maxknd = 4, FMODIM.maxnao = 4, FMODIM.maxcao = 3;
    }
};

const char* kLmo = " $FMOLMO\n lmo 1 1\n 1 0 1.0\n $END\n";

// Names come back in upper case, and the coefficients of one orbital may run on to the next card,
// as 0.3 does.
TEST_F(FmoHybrid, SetsAreStoredWhereTheCutsLookForThem) {
    // Two sets over several cards; $FMOLMO is not read when $FMOHYB is there.
    const Sets s = read_sets(std::string(" $FMOHYB\n sp.a 3 2\n 1 0 0.1 0.2\n 0.3\n 0 1 0.4 0.5 0.6\n"
                                         " b/2 2 1\n 1 1 0.7 0.8\n $END\n") +
                             kLmo);
    ASSERT_EQ(FMOINF.nhytyp, 2);
    EXPECT_EQ(s.names[0], Word8("SP.A"));
    EXPECT_EQ(s.names[1], Word8("B/2"));
    EXPECT_EQ(s.naot[0], 3);
    EXPECT_EQ(s.nmot[0], 2);
    EXPECT_EQ(s.naot[1], 2);
    EXPECT_EQ(s.nmot[1], 1);
    const int nao = FMODIM.maxnao, nmo = FMODIM.maxcao;
    // For example, `c(1, 0, 1)` reads element 1 + 4 * (0 + 3 * 1) = 13, the second coefficient of
    // the second set, 0.8.
    auto c = [&](int k, int j, int t) { return s.coef[size_t(k + nao * (j + nmo * t))]; };
    EXPECT_EQ(c(0, 0, 0), 0.1);
    EXPECT_EQ(c(2, 0, 0), 0.3);
    EXPECT_EQ(c(0, 1, 0), 0.4);
    EXPECT_EQ(c(2, 1, 0), 0.6);
    EXPECT_EQ(c(1, 0, 1), 0.8);
    EXPECT_EQ(s.flag1[0], 1);
    EXPECT_EQ(s.flag2[0], 0);
    EXPECT_EQ(s.flag1[1], 0);
    EXPECT_EQ(s.flag2[1], 1);
    // Element 3 is the first orbital of the second set, since each set takes `maxcao` flag slots
    // even if it has fewer orbitals.
    EXPECT_EQ(s.flag1[size_t(nmo)], 1);
    EXPECT_EQ(s.shift[0], 1.0e6);
    EXPECT_EQ(s.shift[1], 1.0e6);
    EXPECT_EQ(s.shift[2], -9);  // the set has two orbitals

    const Sets l = read_sets(kLmo);
    EXPECT_EQ(FMOINF.nhytyp, 1);
    EXPECT_EQ(l.names[0], Word8("LMO"));

    // With neither group in the deck the count must stay as it was, so the marker is put back
    // before the read.
    FMOINF.nhytyp = 7;
    read_sets(" $DATA\n $END\n");
    EXPECT_EQ(FMOINF.nhytyp, 7);
}

TEST_F(FmoHybrid, RefusedSetsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* deck;
        const char* message;
    };
    // In the second row the numbers are 5 functions against a capacity of 4, then 1 orbital
    // against 3. In the last, the set announces two coefficients but its card holds one before the
    // end card.
    const Case cases[] = {
        {" $FMOHYB\n s 2 3\n 1 0 1 1\n 0 1 1 1\n 0 0 1 1\n $END\n",
         "error reading LMO: check input +1\n more MOs than AOs."},
        {" $FMOHYB\n s 5 1\n 1 0 1 1 1 1 1\n $END\n", "Two many AOs/MOs in \\$FMOLMO +5 +4 +1 +3"},
        // The end card takes a slot: four sets of a capacity of four are one too many.
        {" $FMOHYB\n a 1 1\n 1 0 1\n b 1 1\n 1 0 1\n c 1 1\n 1 0 1\n d 1 1\n 1 0 1\n $END\n",
         "Two many LMO types +5 +4"},
        {" $FMOHYB\n s 2 1\n 1 0 1\n $END\n", "error reading LMO: check input +1\n format error"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.deck);
        // Should the reader accept the deck, the child leaves with status 0, which does not match
        // the expected code and fails the case.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                read_sets(k.deck);
                std::exit(0);
            },
            ::testing::ExitedWithCode(kAbnormal), k.message);
    }
}

}  // namespace
