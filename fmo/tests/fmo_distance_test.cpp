// Fragment distances in units of van der Waals contact: the smallest interatomic distance over
// the sum of the two radii, 0 for fragments joined by a cut bond, and the distance of a fragment
// to an n-mer as the smallest over the n-mer's fragments.
#include <gtest/gtest.h>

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

}  // namespace
