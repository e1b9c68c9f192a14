// The form-factor pass over 1, 2 and 4 processes, static and dynamic balancing, slow and
// in-memory sorts: the summed densities and bin totals equal those of one process (the program
// checks them and prints FAIL for a difference).
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

class Processes : public ::testing::TestWithParam<int> {};

TEST_P(Processes, SharesAddUpToTheWholePass) {
    const int np = GetParam();
    const auto r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, SOFFAC_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
    for (int rank = 0; rank < np; ++rank) {
        for (const char* c : {"static\n", "static, slow sort\n", "dynamic\n", "dynamic, slow sort\n"})
            EXPECT_NE(r.out.find("CASE rank " + std::to_string(rank) + " " + c), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, Processes, ::testing::Values(1, 2, 4));

}  // namespace
