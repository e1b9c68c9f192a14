// Direct Fock builds split over 1, 2 and 4 processes on loopback, statically and dynamically.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

class DirectAtSize : public ::testing::TestWithParam<int> {};

TEST_P(DirectAtSize, SumOverProcessesIsTheWholeBuild) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, DIRECT_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, DirectAtSize, ::testing::Values(1, 2, 4));

}  // namespace
