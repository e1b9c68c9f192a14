// The distributed-data Fock-like build (test program ddfock_prog) on 1, 2 and 4 processes, with
// dynamic and static load balance: every basis of its table, one and three densities, with and
// without screening, equals the plain contraction with libint2's integrals to 1e-12; four
// processes are more than the densities. A build in which every process asks for its own items
// only, with the arrays moved in runs of two columns, gives each of the three matrices once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

RunResult run(int np, const std::string& env) {
    const korvid::testing_util::ScratchDir scratch("ddfockrun");
    const std::string dir = scratch.path();
    const std::string cmd = "bash -c 'export PXJ_SCRATCH=" + dir + " ERICFMT=" + std::string(SOURCE_ROOT) +
                            "/integrals/data/ericfmt.dat " + env + "; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " +
                            PXJKICK_PATH + " " + std::to_string(np) + " " + DDFOCK_PROG_PATH + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

TEST(DistributedFockLike, EqualsThePlainContractionOnAnyProcessCount) {
    struct Case {
        int np;
        const char* env;
    };
    const Case cases[] = {{1, ""}, {2, ""}, {2, "DDLB=0"}, {4, ""}, {4, "DDLB=0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.np) + " processes " + c.env);
        const RunResult r = run(c.np, c.env);
        ASSERT_EQ(r.status, 0) << r.out;
        std::istringstream in(r.out);
        std::string line;
        int checks = 0, owns = 0;
        while (std::getline(in, line)) {
            if (line.rfind("OWN ", 0) == 0) {
                // The items dealt out cover the three densities once, each matrix correct.
                std::istringstream f(line.substr(4));
                std::string name;
                double matrices = 0, worst = 1;
                f >> name >> matrices >> worst;
                EXPECT_EQ(matrices, 3.0) << line;
                EXPECT_LT(worst, 1e-12) << line;
                ++owns;
                continue;
            }
            if (line.rfind("CHECK ", 0) != 0) continue;
            std::istringstream f(line.substr(6));
            std::string name;
            int ndens = 0, schwarz = 0;
            double worst = 1;
            long long nint = 0;
            f >> name >> ndens >> schwarz >> worst >> nint;
            EXPECT_LT(worst, 1e-12) << line;
            EXPECT_GT(nint, 0) << line;
            ++checks;
        }
        EXPECT_EQ(checks, 16) << r.out;
        EXPECT_EQ(owns, 4) << r.out;
        for (int p = 0; p < c.np; ++p) EXPECT_NE(r.out.find("DONE " + std::to_string(p)), std::string::npos) << r.out;
    }
}

}  // namespace
