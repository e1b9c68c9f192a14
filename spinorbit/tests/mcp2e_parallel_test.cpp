// The model-core-potential spin-orbit matrices over 1, 2 and 4 processes: P times every
// process's share equals the one-process matrices (the program checks it and prints FAIL).
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

class McpSoProcesses : public ::testing::TestWithParam<int> {};

TEST_P(McpSoProcesses, SharesAddUpToTheOneProcessMatrices) {
    const int np = GetParam();
    const auto r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, MCP2E_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
    for (int rank = 0; rank < np; ++rank) {
        for (const char* c : {"0\n", "1\n"})
            EXPECT_NE(r.out.find("CASE rank " + std::to_string(rank) + " onecnt " + c), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, McpSoProcesses, ::testing::Values(1, 2, 4));

}  // namespace
