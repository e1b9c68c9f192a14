// CEEIS pieces that a whole run reaches only through long series of CIs: the two-variable fit of
// the paired-level scheme, and the M1M2EX lists as the driver reads them.
#include "ci/ceeis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/detwfn.h"
#include "core/records/fccwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/tests/harness.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

TEST(CeeisFit, TwoRegressorsRecoverAnExactPlane) {
    // y = 0.7 x1 - 1.3 x2 + 0.002 at points that do not lie on one line.
    const std::vector<double> x1 = {-0.12, -0.125, -0.128, -0.1295, -0.13};
    const std::vector<double> x2 = {-0.0010, -0.0009, -0.0013, -0.0011, -0.0012};
    std::vector<double> y;
    for (size_t i = 0; i < x1.size(); ++i) y.push_back(0.7 * x1[i] - 1.3 * x2[i] + 0.002);
    double c[3] = {};
    tlmsfit(int(x1.size()), x1.data(), x2.data(), y.data(), c);
    EXPECT_NEAR(c[0], 0.7, 1e-8);
    EXPECT_NEAR(c[1], -1.3, 1e-8);
    EXPECT_NEAR(c[2], 0.002, 1e-10);
}

TEST(CeeisFit, SingularEquationsLeaveTheirRightHandSide) {
    // Equal regressors cannot be told apart: the sums come back as they were formed.
    const double x1[3] = {1.0, 2.0, 3.0}, x2[3] = {1.0, 2.0, 3.0}, y[3] = {1.0, 2.0, 4.0};
    double c[3] = {};
    tlmsfit(3, x1, x2, y, c);
    EXPECT_DOUBLE_EQ(c[0], 17.0);
    EXPECT_DOUBLE_EQ(c[1], 17.0);
    EXPECT_DOUBLE_EQ(c[2], 7.0);
}

namespace {

// A reference of 4 doubly occupied orbitals over one core orbital, 30 orbitals in all.
class CeeisInput : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        set_unit_stream(6, stdout);
        IOFILE = Iofile{};
        INFOA = Infoa{};
        INFOA.num = INFOA.nqmt = 30;
        DETWFN = Detwfn{};
        DETWFN.ncore = 1, DETWFN.nact = 29, DETWFN.nalact = DETWFN.nbeact = 4;
        FCCWFN = Fccwfn{};
        FCCWFN.nspace = 2;
        FCCWFN.mstart[1] = 2, FCCWFN.mstart[2] = 6, FCCWFN.mstart[3] = 31;
        FCCWFN.mine[1] = FCCWFN.maxe[1] = 8;
        CEEIS0.ceeison = 1;
        CEEIS2 = Ceeis2{};
    }
};

}  // namespace

TEST_F(CeeisInput, ListsWithRangesSinglesAndEmptyEntries) {
    struct Case {
        const char* deck;
        std::vector<int32_t> level3, level4, level5;
        int mmin;
    };
    const Case cases[] = {
        // A range and a single value for level 3, level 4 empty.
        {" $CEEIS ISTPEX=4 MMIN=20 M1M2EX(1)=0,20,-24,26,0,0,0,0 $END\n", {20, 21, 22, 23, 24, 26}, {}, {}, 20},
        // No lists at all: every level automatic; the floor of MMIN is 1 + 8 + 1.
        {" $CEEIS ISTPEX=5 $END\n", {}, {}, {}, 10},
        // Ranges in steps of IDELTM, one list per level.
        {" $CEEIS ISTPEX=5 IDELTM=2 M1M2EX(1)=0,10,-16,0,10,-14,0,10,-12,0 $END\n",
         {10, 12, 14, 16},
         {10, 12, 14},
         {10, 12},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deck);
        use_deck(c.deck);
        Capture cap;
        ceeisin();
        EXPECT_EQ(CEEIS0.ceeison, 1);
        EXPECT_EQ(CEEIS1.mmin, c.mmin);
        EXPECT_EQ(CEEIS2.mmax, 30);
        EXPECT_EQ(ceeis_list(3), c.level3);
        EXPECT_EQ(ceeis_list(4), c.level4);
        EXPECT_EQ(ceeis_list(5), c.level5);
        if (c.level4.empty()) {
            EXPECT_EQ(CEEIS2.lcount[4], 2);
        }
    }
}

TEST_F(CeeisInput, AbsentGroupClearsTheSwitch) {
    use_deck(" $CIDET NCORE=1 $END\n");
    Capture cap;
    ceeisin();
    EXPECT_EQ(CEEIS0.ceeison, 0);
}
