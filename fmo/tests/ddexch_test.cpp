// The exchange of pair records between process groups: after it every process's own unit-30 file
// holds every pair's record as the group that computed it wrote it, the pair table is the same
// everywhere, a pair without a record stays without one, and the moved words are reported by
// each group master. Two checks that differ stop the run after both are printed.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

// Four waters in four fragments: six pairs.
std::string deck(const std::string& groups) {
    std::string d = " $CONTRL RUNTYP=ENERGY UNITS=BOHR $END\n" + groups +
                    " $BASIS GBASIS=STO NGAUSS=3 $END\n"
                    " $FMO    NFRAG=4 INDAT(1)=1,1,1,2,2,2,3,3,3,4,4,4 $END\n"
                    " $FMOXYZ\n";
    for (int w = 0; w < 4; ++w) {
        const std::string z = std::to_string(6.0 * w);
        d += " O 8 0.0 0.0 " + z + "\n H 1 1.43 1.107 " + z + "\n H 1 -1.43 1.107 " + z + "\n";
    }
    return d + " $END\n $DATA\nLibrary\nC1\nH 1\nO 8\n $END\n";
}

RunResult run(const std::string& text, int np, const std::string& checks = "") {
    const korvid::testing_util::ScratchDir scratch("fmoddx");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/ddx.inp";
    std::ofstream(inp) << text;
    const std::string env = checks.empty() ? "" : " DDEXCH_CHECKS='" + checks + "'";
    const std::string cmd = "bash -c \"source " + std::string(SOURCE_ROOT) + "/scripts/filenames.sh; korvid_bind_files " +
                            dir + " ddx; export INPUT=" + inp + " PUNCH=" + dir + "/ddx.dat PXJ_SCRATCH=" + dir + env +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=120 timeout -s KILL 180 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + DDEXCH_PROG_PATH + " -scr " + dir + "\" 2>&1";
    return korvid::testing::run_shell(cmd);
}

int count(const std::string& s, const std::regex& re) {
    return int(std::distance(std::sregex_iterator(s.begin(), s.end(), re), std::sregex_iterator()));
}

TEST(FmoDdexch, EveryProcessHoldsEveryPairRecord) {
    // Pairs 1 to 5 carry 3 to 7 functions: 6 + 10 + 15 + 21 + 28 words.
    const int words = 80;
    struct Case {
        const char* what;
        int np;
        const char* groups;
        int masters;  // group masters, each printing the report
        long long table;  // sum of the pair entries: n * (world processes) + group
    } cases[] = {
        {"one process", 1, "", 1, 3 + 4 + 5 + 6 + 7},
        {"four processes in two groups", 4, " $GPXJ NGROUP=2 $END\n", 2, 4 * 25 + (0 + 1 + 0 + 1 + 0)},
        {"four processes in four groups", 4, " $GPXJ NGROUP=4 $END\n", 4, 4 * 25 + (0 + 1 + 2 + 3 + 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(deck(c.groups), c.np);
        ASSERT_EQ(r.status, 0) << r.out;
        for (int k = 0; k < c.np; ++k) {
            SCOPED_TRACE(k);
            // Five records, none with a wrong value, and the whole table on every process.
            const std::string want =
                "@CHECK " + std::to_string(k) + " 5 0 " + std::to_string(c.table) + "\n";
            EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
        }
        const std::regex report(" Dimer data exchange of +" + std::to_string(words) + " words took +[0-9]+\\.[0-9] s\\.");
        EXPECT_EQ(count(r.out, report), c.masters) << r.out;
        EXPECT_EQ(count(r.out, std::regex("Entering ddexch\\.")), c.masters) << r.out;
    }
}

TEST(FmoDdexch, ChecksThatDifferStopAfterBothArePrinted) {
    const RunResult r = run(deck(" $GPXJ NGROUP=2 $END\n"), 2, "17 19");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Inconsistent dimer exchange checks in ddexch: +17 +19"))) << r.out;
    EXPECT_EQ(r.out.find("@CHECK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Entering ddexch."), std::string::npos) << r.out;
}

}  // namespace
