// Density matrices shared out over processes, at 1, 2 and 3 processes on loopback.
#include <gtest/gtest.h>

#include "pxj/testing/clean_run.h"

#include <string>

namespace {

using korvid::testing::LaunchResult;

LaunchResult kick(int np) { return korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, DMTX_PROG_PATH); }

class DensityAtSize : public ::testing::TestWithParam<int> {};

TEST_P(DensityAtSize, EveryProcessHoldsTheSerialResult) {
    const int np = GetParam();
    const LaunchResult r = kick(np);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, DensityAtSize, ::testing::Values(1, 2, 3));

}  // namespace
