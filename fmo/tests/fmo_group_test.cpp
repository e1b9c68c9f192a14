// $FMO as the driver reads it: the size pass, then the pass into the fragment and layer arrays;
// the defaults, the spreading of NBODY over the layers, the NFRND rounding and the list form
// of INDAT.
#include <gtest/gtest.h>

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

// A process exit status keeps only its low eight bits, so a stop with code 911 is seen by the
// parent as 143.
constexpr int kAbnormal = 911 & 0xFF;

// The arrays of the second pass, sized as the driver sizes them from the first.
struct Group {
    // The first seven names of the reader's arrays fall into two lengths: `mplevl` has one entry
    // per layer, the others one per fragment, except `indat`, which also needs room for the atoms.
    std::vector<int32_t> icharg, mult, layer, indat, mplevl, molfrg, nopfrg;
    std::vector<Word8> frgnam, scffrg, scftyp, cityp, dfttyp, cctyp, tddft;
};

// Runs both passes on one deck. The first gets null arrays and leaves `nfg` and `nlayer` in
// `FMOINF`, which size the arrays for the second. The records are reset here, not in the fixture,
// because a test may call this several times, and not between the passes, because the counts must
// survive.
Group read_fmo(const std::string& deck, int natfmo, int nder = 0) {
    FMOINF = Fmoinf{};
    FMOOPT = Fmoopt{};
    FMODIM = Fmodim{};
    FMOKEY = FmoKeys{};
    FmoInpArrays none{};
    use_deck(deck);
    fmominp(1, nder, 0, none);
    FMOINF.natfmo = natfmo;
    const size_t nf = size_t(FMOINF.nfg), nl = size_t(FMOINF.nlayer);
    Group g;
    // The fills of -7 and "?" are no expected result, so an entry the second pass fails to set
    // shows up in the comparisons instead of passing for a default.
    for (auto* v : {&g.icharg, &g.mult, &g.layer, &g.molfrg, &g.nopfrg}) v->assign(nf, -7);
    // The list form needs a leading 0, every atom and a closing 0 per fragment: 8 atoms in 3
    // fragments take 1 + 8 + 3 = 12 entries.
    g.indat.assign(nf + size_t(natfmo) + 1, 0);
    g.mplevl.assign(nl, -7);
    for (auto* v : {&g.frgnam, &g.scffrg}) v->assign(nf, Word8("?"));
    for (auto* v : {&g.scftyp, &g.cityp, &g.dfttyp, &g.cctyp, &g.tddft}) v->assign(nl, Word8("?"));
    // The initializer goes by position, so its order has to match the members of `FmoInpArrays`.
    // The pointers refer to the vectors of `g`, which must not be resized until the second pass is
    // over.
    FmoInpArrays a{g.icharg.data(), g.mult.data(),   g.frgnam.data(), g.layer.data(),  g.indat.data(),
                   g.scffrg.data(), g.scftyp.data(), g.cityp.data(),  g.dfttyp.data(), g.cctyp.data(),
                   g.mplevl.data(), g.tddft.data(),  g.molfrg.data(), g.nopfrg.data()};
    // The deck is set up anew so that the second pass does not depend on where the first stopped
    // reading.
    use_deck(deck);
    fmominp(2, nder, 0, a);
    return g;
}

class FmoGroup : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
        WFNOPT = Wfnopt{};
    }
};

TEST_F(FmoGroup, OnlyFragmentsAndAtomsGiven) {
    const Group g = read_fmo(" $FMO NFRAG=3 INDAT(1)=1,1,2,3,3 $END\n", 5);
    EXPECT_EQ(FMOINF.nfg, 3);
    EXPECT_EQ(FMOINF.nlayer, 1);
    EXPECT_EQ(FMOINF.nbody, 2);
    EXPECT_EQ(FMOKEY.nbody[0], 2);
    EXPECT_EQ(g.frgnam, (std::vector<Word8>{Word8("frg00001"), Word8("frg00002"), Word8("frg00003")}));
    EXPECT_EQ(g.icharg, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(g.mult, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(g.layer, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(g.scffrg[2], Word8("RHF"));
    EXPECT_EQ(g.scftyp[0], Word8("RHF"));
    EXPECT_EQ(g.mplevl[0], 0);
    // Only the first five of the 3 + 5 + 1 = 9 entries are compared, one per atom; the rest is
    // room for the list form.
    EXPECT_EQ(std::vector<int32_t>(g.indat.begin(), g.indat.begin() + 5), (std::vector<int32_t>{1, 1, 2, 3, 3}));
    // The thresholds of an uncorrelated two-body run.
    EXPECT_EQ(FMOOPT.resppc[0], 2.0);
    EXPECT_EQ(FMOOPT.respap[0], 0.0);
    EXPECT_EQ(FMOOPT.resdim, 2.0);
    EXPECT_EQ(FMOOPT.rcorsd, 0.0);
    EXPECT_EQ(FMOOPT.ritrim, (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_EQ(FMODIM.maxbnd, 7);
    EXPECT_EQ(FMODIM.maxknd, 10);
    EXPECT_EQ(FMODIM.maxcao, 5);
}

// A lone value for layer 1 is copied to all three layers, but once layer 2 has its own value
// nothing is spread: `NBODY(1)=1,3` leaves layer 3 at -1. In each row the run's own count equals
// the largest layer value.
TEST_F(FmoGroup, NbodyOfLayerOneGoesToEveryLayer) {
    struct Case {
        const char* words;
        std::array<int32_t, 3> nbody;
        int run;
    };
    const Case cases[] = {
        {"NBODY=3", {3, 3, 3}, 3},
        {"NBODY(1)=1,3", {1, 3, -1}, 3},
        {"", {2, 2, 2}, 2},
        {"NBODY=0", {0, 0, 0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.words);
        read_fmo(std::string(" $FMO NFRAG=2 NLAYER=3 LAYER(1)=1,3\n ") + k.words + " $END\n", 2);
        EXPECT_EQ(FMOINF.nlayer, 3);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(FMOKEY.nbody[size_t(l)], k.nbody[size_t(l)]) << l;
        EXPECT_EQ(FMOINF.nbody, k.run);
    }
}

// The inputs tell truncation from rounding: 2.57 and 2.99 would round to 2.6 and 3.0, but become
// 2.5 and 2.9. The two bohr factors differ by less than 1e-9, so they are compared exactly.
TEST_F(FmoGroup, NfrndTruncatesTheThresholdsAndSwitchesTheBohr) {
    read_fmo(" $FMO NFRAG=2 RESDIM=2.57 RESPPC=2.99 RESPAP=1.25 $END\n", 2);
    EXPECT_EQ(FMOOPT.resdim, 2.57);
    EXPECT_EQ(fmo_tobohr(), 1.8897259877218677);
    read_fmo(" $FMO NFRAG=2 NFRND=1 RESDIM=2.57 RESPPC=2.99 RESPAP=1.25 $END\n", 2);
    EXPECT_NEAR(FMOOPT.resdim, 2.5, 1e-15);
    EXPECT_NEAR(FMOOPT.resppc[0], 2.9, 1e-15);
    EXPECT_NEAR(FMOOPT.respap[0], 1.2, 1e-15);
    EXPECT_EQ(fmo_tobohr(), 1.8897259885789233);
}

// A leading 0 marks the list form, a negative number closes a range and a 0 ends a fragment. In
// the first case `1,-3,7` gives atoms 1, 2, 3 and 7 to fragment 1; the second names atom 7 first,
// as order within a fragment must not matter.
TEST_F(FmoGroup, ListFormOfIndatEqualsThePerAtomForm) {
    // Atoms 1-3 and 7 in fragment 1, 4-6 in fragment 2, 8 in fragment 3.
    const std::vector<int32_t> per_atom{1, 1, 1, 2, 2, 2, 1, 3};
    struct Case {
        const char* indat;
    };
    for (const Case& k : {Case{"0,1,-3,7,0,4,-6,0,8,0"}, Case{"0,7,1,2,3,0,4,5,6,0,8,0"}}) {
        SCOPED_TRACE(k.indat);
        Group g = read_fmo(std::string(" $FMO NFRAG=3\n INDAT(1)=") + k.indat + " $END\n", 8);
        ASSERT_EQ(g.indat[0], 0);
        // The reader has left the list as given, and this call rewrites it in place, so the
        // per-atom result ends up in the first eight entries.
        fmogind(int(g.indat.size()), g.indat.data());
        EXPECT_EQ(std::vector<int32_t>(g.indat.begin(), g.indat.begin() + 8), per_atom);
    }
}

TEST_F(FmoGroup, RefusedGroupsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* deck;
        int nder;
        const char* message;
    };
    // The messages are regular expressions, hence the escaped parentheses and dollar signs, and "
    // +" where the padding of a number may vary. In the last row a fragment is put in layer 3 of a
    // run with two layers.
    const Case cases[] = {
        {" $FMO NFRAG=2 NBODY=4 $END\n", 0, "The only meaningful values for nbody are: 0,1,2,3and you have nbody=  4"},
        {" $FMO NFRAG=2 MPLEVL(1)=2 CCTYP(1)=CCSD(T) $END\n", 0, "Check MP,CI,CC and TD in layer +1"},
        {" $FMO NFRAG=3 NBODY=3 MPLEVL(1)=2\n RITRIM(1)=2,2,1,1.5 $END\n", 0,
         "Invalid trimer option ritrim\\(3\\)=   1.00000\n       is smaller than ritrim\\(4\\)=   1.50000"},
        {" $FMO NFRAG=3 NBODY=3 $END\n", 1, "3-body gradient is not available with RESDIM.ne.0."},
        {" $FMO NFRAG=2 NOSUCH=1 $END\n", 0, "Error reading \\$FMO"},
        {" $FMO NFRAG=2 NLAYER=2 LAYER(1)=1,3 $END\n", 0, "LAYER"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.deck);
        // The death test matches its pattern against stderr only, so the child moves unit 6 there
        // first. If the deck were accepted, the block would end without an exit and the check
        // would fail.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                read_fmo(k.deck, 3, k.nder);
            },
            ::testing::ExitedWithCode(kAbnormal), k.message);
    }
    // The same three-body gradient without the separated-dimer threshold is accepted.
    read_fmo(" $FMO NFRAG=3 NBODY=3 RESDIM=0 $END\n", 3, 1);
    // A refusal would end the whole test process before this line, so reaching it already shows
    // that the deck was accepted.
    EXPECT_EQ(FMOINF.nbody, 3);
}

}  // namespace
