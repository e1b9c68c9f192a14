// The bond-energy correction of a decomposed pair: which pairs a cut bond joins, what is taken
// from each term and where it goes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

struct Terms {
    double de = 0, tot = 0, totu = 0, es = 0, ex = 0, ct = 0, di = 0, ebda = 0, ebdau = 0;
};

struct Case {
    const char* name;  // of the test case
    const char* what;
    int i, j;
    bool corr;
    std::vector<int32_t> bond1, bond2;
    bool conn;
    Terms want;  // after the call, from start below
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Atoms 1-2 in fragment 1, 3-4 in fragment 2, 5 in fragment 3.
const std::vector<int32_t> kIndat = {1, 1, 2, 2, 3};
// Bond energies: ES, EX, CT, DI for bond 1, then bond 2.
const std::vector<double> kE0 = {-10.0, -0.5, -0.25, -0.125, -20.0, -1.0, -0.5, -0.0625};
const Terms kStart{-30.0, -29.0, -28.0, -25.0, -2.0, -1.0, -0.5, 0.0, 0.0};

class BdaSub : public ::testing::TestWithParam<Case> {};

TEST_P(BdaSub, TakesTheBondEnergiesOfTheBondsJoiningThePair) {
    const Case& c = GetParam();
    FMOINF.nbdfmo = int32_t(c.bond1.size());
    Terms t = kStart;
    const bool conn = bdasub(c.i, c.j, c.corr, t.de, t.tot, t.totu, t.es, t.ex, t.ct, t.di, t.ebda, t.ebdau,
                             kIndat.data(), c.bond1.data(), c.bond2.data(), kE0.data());
    EXPECT_EQ(conn, c.conn) << c.what;
    const double got[9] = {t.de, t.tot, t.totu, t.es, t.ex, t.ct, t.di, t.ebda, t.ebdau};
    const double want[9] = {c.want.de, c.want.tot, c.want.totu, c.want.es, c.want.ex,
                            c.want.ct, c.want.di,  c.want.ebda, c.want.ebdau};
    const char* names[9] = {"dE", "tot", "totu", "ES", "EX", "CT", "DI", "EBDA", "EBDAu"};
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(got[k], want[k]) << c.what << ": " << names[k];
}

// Bond 1 joins fragments 1 and 2 (atoms 2 and 3), bond 2 fragments 2 and 3 (atoms 4 and 5).
INSTANTIATE_TEST_SUITE_P(
    Pairs, BdaSub,
    ::testing::Values(
        // Without correlation DI is left alone and enters no sum: 10.75 = 10 + 0.5 + 0.25.
        Case{"Bonded", "bonded pair (2,1)", 2, 1, false, {-2, -4}, {3, 5}, true,
             Terms{-19.25, -18.25, -17.25, -15.0, -1.5, -0.75, -0.5, -10.75, -10.75}},
        Case{"BondedOtherOrder", "the same pair named (1,2)", 1, 2, false, {-2, -4}, {3, 5}, true,
             Terms{-19.25, -18.25, -17.25, -15.0, -1.5, -0.75, -0.5, -10.75, -10.75}},
        Case{"Unconnected", "pair (3,1): no bond joins it", 3, 1, false, {-2, -4}, {3, 5}, false, kStart},
        // With correlation DI is taken too, and enters dE, tot and EBDA but not totu or EBDAu.
        Case{"Correlated", "correlated pair (3,2)", 3, 2, true, {-2, -4}, {3, 5}, true,
             Terms{-8.4375, -7.4375, -6.5, -5.0, -1.0, -0.5, -0.4375, -21.5625, -21.5}},
        // Two cut bonds between fragments 1 and 2: both are taken, one after the other.
        Case{"TwoBonds", "pair (2,1) joined twice", 2, 1, false, {-2, -1}, {3, 4}, true,
             Terms{2.25, 3.25, 4.25, 5.0, -0.5, -0.25, -0.5, -32.25, -32.25}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
