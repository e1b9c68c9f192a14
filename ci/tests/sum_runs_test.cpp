// The sums to owners of the parallel transformation on 1 to 5 processes through the launcher.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/launch.h"

namespace {

using korvid::testing::LaunchResult;

class SumRunsAtSize : public ::testing::TestWithParam<int> {};

TEST_P(SumRunsAtSize, OwnersGetTheGlobalSumsBits) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, SUM_RUNS_PROG_PATH);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (int k = 0; k < np; ++k) EXPECT_NE(r.out.find("DONE " + std::to_string(k) + "\n"), std::string::npos) << r.out;
}

// Five processes: a tree in which one process adds the sums of two others.
INSTANTIATE_TEST_SUITE_P(Processes, SumRunsAtSize, ::testing::Values(1, 2, 3, 4, 5));

}  // namespace
