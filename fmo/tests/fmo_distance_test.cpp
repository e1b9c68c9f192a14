// Fragment distances in units of van der Waals contact: the smallest interatomic distance over
// the sum of the two radii, 0 for fragments joined by a cut bond, and the distance of a fragment
// to an n-mer as the smallest over the n-mer's fragments.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/pool.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

constexpr double kBohr = 1.8897259877218677;

// Three waters (angstrom) along z: fragment 1 at 0, fragment 2 at 3.0, fragment 3 at 8.0 with
// one hydrogen on the axis, pointing back towards fragment 2.
const double kWaters[9][3] = {
    {0, 0, 0},      {0.757, 0.586, 0}, {-0.757, 0.586, 0},  //
    {0, 0, 3.0},    {0.757, 0.586, 3.0}, {-0.757, 0.586, 3.0},  //
    {0, 0, 8.0},    {0, 0, 7.0},       {0.757, 0.586, 8.3},
};
const double kCharges[9] = {8, 1, 1, 8, 1, 1, 8, 1, 1};

class FmoDistance : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        PAR.maswrk = 1;
        if (FMPARM.ready != 99) {
            int64_t words = 200000;
            setfm(words);
        }
        FMOINF = Fmoinf{};
        FMOINF.nfg = 3;
        FMOINF.natfmo = 9;
        FMOOPT = Fmoopt{};
        FMOKEY = FmoKeys{};
        for (int z = 1; z <= NELEM; ++z) FMOKEY.vdwrad[size_t(z)] = vdw_default(z) * kBohr;
        const int64_t base = valfm();
        getfm(100);
        FMOPNT[FMO_INDAT] = base + 1;
        FMOPNT[FMO_LBDA] = base + 11;
        FMOPNT[FMO_LBAA] = base + 13;
        FMOPNT[FMO_ZANFMO] = base + 15;
        FMOPNT[FMO_CFMO] = base + 25;
        FMOPNT[FMO_RFRAG] = base + 55;
        const int32_t frag[9] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
        for (int a = 0; a < 9; ++a) {
            fmo_i(FMO_INDAT)[a] = frag[a];
            fmo_d(FMO_ZANFMO)[a] = kCharges[a];
            for (int k = 0; k < 3; ++k) fmo_d(FMO_CFMO)[3 * a + k] = kWaters[a][k] * kBohr;
        }
    }
    void TearDown() override { retfm(100); }
};

TEST_F(FmoDistance, SmallestContactOverTheRadiiAndZeroAcrossACutBond) {
    // By hand: 1-2, O to O at 3.0 A over 1.4 + 1.4 (the hydrogens, 3.0 A apart, have 1.2 + 1.2);
    // 2-3, an H of fragment 3 at 4.0 A from the O of fragment 2: 4.0 / (1.4 + 1.2) below the
    // O-O 5.0 / 2.8; 1-3, the same H at 7.0 from O 1 gives 7.0 / 2.6.
    fmorfrag();
    EXPECT_NEAR(rfrag(1, 2), 3.0 / 2.8, 1e-14);
    EXPECT_NEAR(rfrag(2, 1), 3.0 / 2.8, 1e-14);
    EXPECT_NEAR(rfrag(3, 2), 4.0 / 2.6, 1e-14);
    EXPECT_NEAR(rfrag(1, 3), 7.0 / 2.6, 1e-14);
    EXPECT_EQ(rfrag(2, 2), 0.0);
    // Fragment 3 to the dimer 1-2 is its distance to fragment 2; a member of the n-mer is at 0.
    EXPECT_NEAR(fmodist(1, 2, 0, 3), 4.0 / 2.6, 1e-14);
    EXPECT_EQ(fmodist(1, 2, 0, 2), 0.0);

    // A bond cut between atom 1 (fragment 1) and atom 7 (fragment 3).
    FMOINF.nbdfmo = 1;
    fmo_i(FMO_LBDA)[0] = -1;
    fmo_i(FMO_LBAA)[0] = 7;
    fmorfrag();
    EXPECT_EQ(rfrag(3, 1), 0.0);
    EXPECT_NEAR(rfrag(3, 2), 4.0 / 2.6, 1e-14);
    EXPECT_GT(fmodist(2, 0, 0, 3), 0.0);
    EXPECT_EQ(fmodist(1, 0, 0, 3), 0.0);
}

TEST_F(FmoDistance, RoundedToATenthWithNfrnd) {
    FMOOPT.nfrnd = 1;
    fmorfrag();
    EXPECT_NEAR(rfrag(1, 2), 1.0, 1e-14);  // 1.0714...
    EXPECT_NEAR(rfrag(3, 2), 1.5, 1e-14);  // 1.5385...
    EXPECT_NEAR(rfrag(3, 1), 2.6, 1e-14);  // 2.6923...
}

// Cut bonds along an all-trans carbon chain (C-C 1.53 A, CCC 111.5 deg, hydrogens left out: the
// test is on the carbons the bonds detach): which pairs of bonds put their hybrid orbitals close
// enough that the pair of their outer fragments takes both projections.
struct CutCase {
    const char* name;
    const char* what;
    std::vector<int32_t> frag;               // fragment of each carbon
    std::vector<std::pair<int, int>> bonds;  // detached atom, attached atom
    std::vector<std::array<int, 8>> found;   // b1 b2 d1 d2 apart m p q
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class FmoCloseCuts : public ::testing::TestWithParam<CutCase> {
  protected:
    void SetUp() override {
        PAR = Par{};
        PAR.maswrk = 1;
        if (FMPARM.ready != 99) {
            int64_t words = 200000;
            setfm(words);
        }
        const CutCase& c = GetParam();
        const int na = int(c.frag.size()), nb = int(c.bonds.size());
        FMOINF = Fmoinf{};
        FMOINF.natfmo = na;
        FMOINF.nbdfmo = nb;
        FMOINF.nfg = *std::max_element(c.frag.begin(), c.frag.end());
        FMOKEY = FmoKeys{};
        for (int z = 1; z <= NELEM; ++z) FMOKEY.vdwrad[size_t(z)] = vdw_default(z) * kBohr;
        const int64_t base = valfm();
        getfm(kWords);
        FMOPNT[FMO_INDAT] = base + 1;
        FMOPNT[FMO_LBDA] = base + 11;
        FMOPNT[FMO_LBAA] = base + 21;
        FMOPNT[FMO_ZANFMO] = base + 31;
        FMOPNT[FMO_CFMO] = base + 51;
        const double half = 111.5 / 2 * 3.14159265358979323846 / 180;
        for (int a = 0; a < na; ++a) {
            fmo_i(FMO_INDAT)[a] = c.frag[size_t(a)];
            fmo_d(FMO_ZANFMO)[a] = 6;
            fmo_d(FMO_CFMO)[3 * a] = a * 1.53 * std::sin(half) * kBohr;
            fmo_d(FMO_CFMO)[3 * a + 1] = (a % 2) * 1.53 * std::cos(half) * kBohr;
            fmo_d(FMO_CFMO)[3 * a + 2] = 0;
        }
        for (int b = 0; b < nb; ++b) {
            fmo_i(FMO_LBDA)[b] = -c.bonds[size_t(b)].first;
            fmo_i(FMO_LBAA)[b] = c.bonds[size_t(b)].second;
        }
    }
    void TearDown() override { retfm(kWords); }
    static constexpr int64_t kWords = 120;
};

TEST_P(FmoCloseCuts, PairsOfBondsWhoseHybridOrbitalsMeet) {
    const CutCase& c = GetParam();
    std::vector<std::array<int, 8>> got;
    for (const CloseCuts& f : close_cuts()) got.push_back({f.b1, f.b2, f.d1, f.d2, f.apart, f.m, f.p, f.q});
    EXPECT_EQ(got, c.found) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, FmoCloseCuts,
    ::testing::Values(
        // Hexane in two-carbon fragments: fragment 2 holds the atom attached to 2 and the atom
        // detached towards 5, so the hybrids on 2 and 4 are two bonds apart and pair 3-1 meets both.
        CutCase{"DetachedAttachedBonded",
                "detached and attached atom of the middle fragment bonded",
                {1, 1, 2, 2, 3, 3},
                {{2, 3}, {4, 5}},
                {{1, 2, 2, 4, 2, 2, 3, 1}}},
        CutCase{"DetachedPairBonded",
                "both detached atoms in the middle fragment, bonded",
                {1, 1, 2, 2, 3, 3},
                {{3, 2}, {4, 5}},
                {{1, 2, 3, 4, 1, 2, 3, 1}}},
        CutCase{"DetachedAroundOneAtom",
                "both ends of the middle fragment detached around one atom",
                {1, 2, 2, 2, 3, 3},
                {{2, 1}, {4, 5}},
                {{1, 2, 2, 4, 2, 2, 3, 1}}},
        CutCase{"OneCarbonMiddle",
                "a one-carbon middle fragment",
                {1, 1, 2, 3, 3, 3},
                {{2, 3}, {3, 4}},
                {{1, 2, 2, 3, 1, 2, 3, 1}}},
        CutCase{"DetachedTwice",
                "one atom detached twice",
                {1, 1, 2, 3, 3, 3},
                {{3, 2}, {3, 4}},
                {{1, 2, 3, 3, 0, 2, 3, 1}}},
        CutCase{"FourTwoCarbonFragments",
                "four fragments of two carbons, each inner fragment between two close bonds",
                {1, 1, 2, 2, 3, 3, 4, 4},
                {{2, 3}, {4, 5}, {6, 7}},
                {{1, 2, 2, 4, 2, 2, 3, 1}, {2, 3, 4, 6, 2, 3, 4, 2}}},
        // The hybrids on 2 and 5 are three bonds apart: this fragmentation is fine.
        CutCase{"AttachedPairBonded",
                "both attached atoms in the middle fragment",
                {1, 1, 2, 2, 3, 3},
                {{2, 3}, {5, 4}},
                {}},
        CutCase{"ThreeCarbonFragments", "three-carbon fragments", {1, 1, 1, 2, 2, 2, 3, 3, 3}, {{3, 4}, {6, 7}}, {}},
        // Two bonds between the same two fragments are both inside their pair.
        CutCase{"OnePairJoinedTwice", "two bonds joining one pair of fragments", {1, 1, 2, 2}, {{2, 3}, {1, 4}}, {}},
        // Close detached atoms of bonds that share no fragment: no pair holds one side of each
        // without the other sides.
        CutCase{"NoSharedFragment", "bonds of four different fragments", {1, 2, 3, 4}, {{2, 1}, {3, 4}}, {}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
