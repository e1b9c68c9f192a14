// The screening bounds dealt out over 1, 2 and 3 processes equal those of one process on every
// process, and kept integral files are read again by all processes or by none (the program
// checks both and prints FAIL for a difference).
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

class So2eScreenProcesses : public ::testing::TestWithParam<int> {};

TEST_P(So2eScreenProcesses, BoundsAndReuseAreTheSameOnEveryProcess) {
    const int np = GetParam();
    const auto r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, SO2ESCR_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
    for (int rank = 0; rank < np; ++rank) {
        const std::string me = "CASE rank " + std::to_string(rank) + " ";
        for (const char* c : {"bounds two mirrors onecnt 0\n", "bounds two mirrors onecnt 1\n",
                              "bounds no mirror onecnt 0\n", "bounds no mirror onecnt 1\n", "reuse -1\n"})
            EXPECT_NE(r.out.find(me + c), std::string::npos) << c << r.out;
        EXPECT_NE(r.out.find(me + "reuse " + std::to_string(np - 1) + "\n"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, So2eScreenProcesses, ::testing::Values(1, 2, 3));

}  // namespace
