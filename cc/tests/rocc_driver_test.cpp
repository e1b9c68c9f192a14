// The open-shell driver's pieces that a deck cannot reach or shows poorly: the block sizes, the
// memory of the CCSD phase, the amplitude printers (the threshold, the absolute orbital numbers,
// the unique same-spin pairs) and the stop for an equation-of-motion request, which the $CONTRL
// check already keeps from a real run.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cc/rocc.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {
namespace {

TEST(OpenShellDriver, BlockSizes) {
    mkblock(5, 10, 3, 12);
    const auto& s = NNROHF.s;
    EXPECT_EQ(s[1], 50);
    EXPECT_EQ(s[7], 625);
    EXPECT_EQ(s[16], 12 * 12 * 12 * 12);
    EXPECT_EQ(s[29], 5 * 3 * 10 * 12);
    EXPECT_EQ(s[36], 25 * 12);
    EXPECT_EQ(s[45], 5 * 9 * 10);
    EXPECT_EQ(s[46], 3 * 12 * 12 * 12);
    // NOA >= NOB: NO = NOA, NU = NUB.
    const auto& m = NNMAX.s;
    EXPECT_EQ(NNMAX.no, 5);
    EXPECT_EQ(NNMAX.nu, 12);
    EXPECT_EQ(m[4], 25 * 144);
    EXPECT_EQ(m[8], 5 * 1728);
    EXPECT_EQ(m[10], 25 * 12);
    // The CCSD phase: 4 S1 + 2 S2 + 2 S3 + 9 S4 + S5 + S6 + S7 + 3 S8 + (K+1)^2 + 2 (K+1).
    EXPECT_EQ(open_ccsd_words(6), 4 * 60 + 2 * 25 + 2 * 144 + 9 * 3600 + 625 + 1728 + 1500 + 3 * 8640 + 49 + 14);
    // The layout follows the table, the pivots after the right-hand side.
    std::vector<double> pool(static_cast<size_t>(open_ccsd_words(6)));
    const OpenCcsdWork w = open_ccsd_layout(pool.data(), 6);
    EXPECT_EQ(w.w[2] - w.w[1], 60);
    EXPECT_EQ(w.w[5] - w.w[4], 625);
    EXPECT_EQ(w.w[16] - w.w[15], 8640);
    EXPECT_EQ(w.w[23] - w.w[22], 3600);
    EXPECT_EQ(w.w[25] - w.w[24], 49);
    EXPECT_EQ(reinterpret_cast<double*>(w.ipvt) - w.w[25], 7);
    EXPECT_EQ(reinterpret_cast<double*>(w.ipvt) + 7 - pool.data(), open_ccsd_words(6));
}

std::string printed(const std::function<void()>& f) {
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    f();
    std::fflush(out);
    set_unit_stream(6, stdout);
    std::rewind(out);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    std::fclose(out);
    return s;
}

TEST(OpenShellDriver, AmplitudePrintersShowOnlyLargeUniqueElements) {
    // Singles (i,a) of 2 x 3, one frozen core: exactly 0.025 is not shown, -0.0251 is.
    const std::vector<double> t1 = {0.025, -0.0251, 0.0, 0.03, -0.01, 0.5};
    EXPECT_EQ(printed([&] { prt1a(2, 3, t1.data(), 1); }),
              " T1=  -0.0251000000 FOR IA -> AA =   3   4\n"
              " T1=   0.0300000000 FOR IA -> AA =   3   5\n"
              " T1=   0.5000000000 FOR IA -> AA =   3   6\n");
    // Beta virtuals count from NCORE + NOB.
    EXPECT_EQ(printed([&] { prt1b(2, 3, t1.data(), 0); }),
              " T1=  -0.0251000000 FOR IB -> AB =   2   3\n"
              " T1=   0.0300000000 FOR IB -> AB =   2   4\n"
              " T1=   0.5000000000 FOR IB -> AB =   2   5\n");
    // Same-spin doubles (i,a,b,j), NO 2, NU 2, stored in full: only i < j, a < b is printed.
    std::vector<double> t2(16, 0.0);
    auto at = [](int i, int a, int b, int j) { return size_t(i + 2 * (a + 2 * (b + 2 * j))); };
    t2[at(0, 0, 1, 1)] = 0.04;
    t2[at(0, 1, 0, 1)] = -0.04;
    t2[at(1, 0, 1, 0)] = -0.04;
    t2[at(1, 1, 0, 0)] = 0.04;
    t2[at(0, 0, 0, 1)] = 0.9;  // not a pair a < b
    EXPECT_EQ(printed([&] { prt2aa(2, 2, t2.data(), 2); }),
              " T2=   0.0400000000 FOR IA,JA -> AA, BA =   3   4   5   6\n");
    EXPECT_EQ(printed([&] { prt2bb(2, 2, t2.data(), 0); }),
              " T2=   0.0400000000 FOR IB,JB -> AB, BB =   1   2   3   4\n");
    // Alpha-beta doubles (i,a,B,J) over every element; NOA 2, NUA 1, NOB 1, NUB 2.
    std::vector<double> tab(4, 0.0);
    tab[size_t(1 + 2 * (0 + 1 * 1))] = -0.06;  // i 2, a 1, B 2, J 1
    EXPECT_EQ(printed([&] { prt2ab(2, 1, 1, 2, tab.data(), 1); }),
              " T2=  -0.0600000000 FOR IA,JB -> AA, BB =   3   2   4   4\n");
}

TEST(OpenShellDriver, NoEquationOfMotionForOpenShells) {
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            double e = 0;
            roccdrvr(e, 1);
        },
        ::testing::ExitedWithCode(911 & 0xFF), "THERE IS NO EOM CODE FOR OPEN SHELLS");
}

// The triples code: IOPMET 1 to 3 take their own code whatever the pool holds; IOPMET 0 takes the
// first of 1, 2, 3 that fits, printing the memory line of every code it tries (one, two or three
// lines), and falls to code 3 when nothing fits.
TEST(OpenShellDriver, TriplesCodeByIopmetAndPool) {
    const int64_t needs[4] = {0, 3000, 2000, 1000};
    struct Case {
        int iopmet;
        int64_t avail;
        int chosen;
        std::vector<int> tried;
    };
    const Case cases[] = {
        {0, 5000, 1, {1}},       {0, 3000, 1, {1}},       {0, 2999, 2, {1, 2}}, {0, 2000, 2, {1, 2}},
        {0, 1999, 3, {1, 2, 3}}, {0, 10, 3, {1, 2, 3}},   {1, 10, 1, {1}},      {2, 10, 2, {2}},
        {3, 5000, 3, {3}},       {2, 5000, 2, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iopmet) + " " + std::to_string(c.avail));
        std::vector<int> tried;
        int64_t need = -1;
        const int chosen = mm23_choose_code(
            c.iopmet,
            [&](int code) {
                tried.push_back(code);
                return needs[code];
            },
            c.avail, need);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(need, needs[chosen]);
    }
}

// A check run prints all three lines and stops only when even the smallest code does not fit.
TEST(OpenShellDriver, CheckRunStopsWhenNoTriplesCodeFits) {
    std::vector<int> tried;
    auto needs = [&](int code) {
        tried.push_back(code);
        return int64_t(1000 * (4 - code));
    };
    mm23_check_memory(needs, 1000);
    EXPECT_EQ(tried, (std::vector<int>{1, 2, 3}));
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            IOFILE.iw = 6;
            mm23_check_memory(needs, 999);
        },
        ::testing::ExitedWithCode(911 & 0xFF), "NOT ENOUGH MEMORY TO EXECUTE ANY OF THE MM\\(2,3\\) CODES");
}

}  // namespace
}  // namespace korvid
