// The periodic dipole sweep's lattice field on 1 to 5 processes on loopback (the vectors' slices
// dealt out unevenly on 3 and 5) against the field of one process, bit for bit.
#include <gtest/gtest.h>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

class EwaldSweepOnProcesses : public ::testing::TestWithParam<int> {};

TEST_P(EwaldSweepOnProcesses, EveryOwnFragmentHasTheOneProcessField) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, SWEEP_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, EwaldSweepOnProcesses, ::testing::Values(1, 2, 3, 4, 5));

}  // namespace
