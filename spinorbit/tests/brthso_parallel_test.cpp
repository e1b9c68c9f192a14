// The spin-orbit element with the two-electron quartets spread over 1, 2 and 4 processes equals
// that of one process on every process (the program checks it and prints FAIL for a difference).
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

class BrthsoProcesses : public ::testing::TestWithParam<int> {};

TEST_P(BrthsoProcesses, EveryProcessReturnsTheWholeElement) {
    const int np = GetParam();
    const auto r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, BRTHSO_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
    for (int rank = 0; rank < np; ++rank) {
        for (const char* c : {"0\n", "1\n", "-1\n"})
            EXPECT_NE(r.out.find("CASE rank " + std::to_string(rank) + " component " + c), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, BrthsoProcesses, ::testing::Values(1, 2, 4));

}  // namespace
