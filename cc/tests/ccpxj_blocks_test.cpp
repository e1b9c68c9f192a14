// Block sums and the gather of the distributed CCSD step on 1 to 4 processes through the launcher.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/launch.h"

namespace {

using korvid::testing::LaunchResult;

class CcPxjBlocksAtSize : public ::testing::TestWithParam<int> {};

TEST_P(CcPxjBlocksAtSize, SumsAndGathersEveryBlock) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, BLOCKS_PROG_PATH);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (int k = 0; k < np; ++k) EXPECT_NE(r.out.find("DONE " + std::to_string(k) + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Processes, CcPxjBlocksAtSize, ::testing::Values(1, 2, 3, 4));

}  // namespace
