// The dipole-derivative integrals on 1, 2 and 4 processes on loopback equal the serial ones.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

class DipderAtSize : public ::testing::TestWithParam<int> {};

TEST_P(DipderAtSize, EveryProcessHoldsTheSerialResult) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, DIPDER_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, DipderAtSize, ::testing::Values(1, 2, 4));

}  // namespace
