// The distributed UMP2 Z-vector solver (uzvectr) at 1, 2 and 4 processes on loopback: the
// program checks every solution against a dense solve; here the iteration tables and the stop
// on too few iterations are read from what the processes print.
#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

LaunchResult kick(int np, const std::string& args = "") {
    return korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, std::string(UZVECTR_PROG_PATH) + args);
}

// The printed part of one case: from its "CASE" line to the next one.
std::string case_text(const std::string& out, const std::string& name) {
    const size_t a = out.find("CASE " + name + "\n");
    if (a == std::string::npos) return {};
    const size_t b = out.find("CASE ", a + 5);
    return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

class UzvectrAtSize : public ::testing::TestWithParam<int> {};

TEST_P(UzvectrAtSize, SolutionsEqualTheDenseSolveOnEveryProcess) {
    const int np = GetParam();
    const LaunchResult r = kick(np);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
    struct Expect {
        const char* name;
        bool beta_zero;  // every printed beta error is 0
        size_t diis;     // lines announcing DIIS: none when the second iteration converges
    };
    const Expect table[] = {{"one label", false, 1},      {"two labels", false, 1},
                            {"four labels", false, 1},    {"no beta electron", true, 1},
                            {"no beta virtual", true, 1}, {"zero right-hand side", true, 0}};
    const std::string head = "      ITERATION     ALPHA ERROR    BETA ERROR\n      " + std::string(47, '=') + "\n";
    for (const Expect& e : table) {
        SCOPED_TRACE(e.name);
        const std::string t = case_text(r.out, e.name);
        ASSERT_FALSE(t.empty()) << r.out;
        // One table, printed by the master only; DIIS starts once, at the second iteration.
        EXPECT_EQ(count(t, head), 1u) << t;
        EXPECT_EQ(count(t, "CONVERGED - WAVEFUNCTIONS STATIONARY"), 1u) << t;
        EXPECT_EQ(count(t, "..... INITIATING DIIS PROCEDURE ....."), e.diis) << t;
        // Rows: I10, five blanks, two F15.10; the first row is that of iteration 2.
        int rows = 0;
        for (size_t p = t.find("\n         "); p != std::string::npos; p = t.find("\n         ", p + 1)) {
            const std::string row = t.substr(p + 1, t.find('\n', p + 1) - p - 1);
            if (row.size() != 45) continue;
            if (rows++ == 0) { EXPECT_EQ(row.substr(0, 10), "         2") << row; }
            if (e.beta_zero) { EXPECT_EQ(row.substr(30), "   0.0000000000") << row; }
        }
        EXPECT_GE(rows, 1) << t;
    }
    // A zero right-hand side converges at the second iteration with zero errors.
    const std::string z = case_text(r.out, "zero right-hand side");
    EXPECT_NE(z.find("         2        0.0000000000   0.0000000000\n"), std::string::npos) << z;
    EXPECT_EQ(z.find("         3     "), std::string::npos) << z;
}

INSTANTIATE_TEST_SUITE_P(Processes, UzvectrAtSize, ::testing::Values(1, 2, 4));

TEST(UzvectrStop, TooFewIterationsStopEveryProcessWithTheAdvice) {
    for (int np : {1, 2}) {
        SCOPED_TRACE(np);
        const LaunchResult r = kick(np, " maxitc");
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("DONE"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
        EXPECT_EQ(count(r.out, "!NO FULL CONVERGENCE AFTER   3 ITERATIONS!"), 1u) << r.out;
        EXPECT_EQ(count(r.out, "CONSIDER INCREASING MAXITC IN $MP2."), 1u) << r.out;
        // The third iteration prints its row and then stops: no row 4.
        EXPECT_NE(r.out.find("\n         3     "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\n         4     "), std::string::npos) << r.out;
    }
}

}  // namespace
