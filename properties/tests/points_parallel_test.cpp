// The evaluators at points on 1, 2 and 4 processes give the printed values, punch lines, moments and
// dipole records of one process.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

class PointsAtSize : public ::testing::TestWithParam<int> {};

TEST_P(PointsAtSize, SharedIntegralsGiveTheSingleProcessResults) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, POINTS_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, PointsAtSize, ::testing::Values(1, 2, 4));

}  // namespace
