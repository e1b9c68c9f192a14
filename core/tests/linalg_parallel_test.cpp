// The split transforms and master-only diagonalisation at 1 and 4 processes on loopback.
#include <gtest/gtest.h>

#include "pxj/testing/clean_run.h"

#include <string>

namespace {

using korvid::testing::LaunchResult;

LaunchResult kick(int np) { return korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, LINALG_PROG_PATH); }

class LinalgAtSize : public ::testing::TestWithParam<int> {};

TEST_P(LinalgAtSize, EveryProcessHoldsTheSerialResult) {
    const int np = GetParam();
    const LaunchResult r = kick(np);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, LinalgAtSize, ::testing::Values(1, 4));

}  // namespace
