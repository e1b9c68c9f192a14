// The molecular grid over processes with the task counter, at 1, 2, 3 and 4 processes on loopback.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

class GridAtSize : public ::testing::TestWithParam<int> {};

TEST_P(GridAtSize, EveryProcessHoldsTheGridOneProcessBuilds) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, GRID_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, GridAtSize, ::testing::Values(1, 2, 3, 4));

}  // namespace
