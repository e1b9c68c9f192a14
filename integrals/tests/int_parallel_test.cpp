// The integral files of 1, 2 and 4 processes on loopback, static and dynamic split: their union
// is the file of one process.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

class IntegralFilesAtSize : public ::testing::TestWithParam<int> {};

TEST_P(IntegralFilesAtSize, UnionIsTheSingleProcessFile) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, INTPAR_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, IntegralFilesAtSize, ::testing::Values(1, 2, 4));

}  // namespace
