// DZV (DH, BC) family.
#include <gtest/gtest.h>

#include "basis/data/named.h"
#include "basis/tests/named_harness.h"

namespace korvid::basis_test {
namespace {

// Checks the totals and the shell order for the first and last elements of most layouts. Functions
// are Cartesian: potassium has five s, three p and one d shell, so 5 + 3*3 + 6 = 20.
TEST(Dzv, LayoutAndCounts) {
    struct Row {
        int32_t z, shells, prims, functions;
        std::vector<int32_t> codes, counts;
    };
    // The counts of a row add up to its primitives: lithium has 7 + 2 + 1 in s and 3 + 1 in p,
    // which makes 14.
    const Row rows[] = {
        {1, 2, 4, 2, {KS, KS}, {3, 1}},
        {3, 5, 14, 9, {KS, KS, KS, KP, KP}, {7, 2, 1, 3, 1}},
        {4, 5, 15, 9, {KS, KS, KS, KP, KP}, {7, 2, 1, 4, 1}},
        {10, 5, 15, 9, {KS, KS, KS, KP, KP}, {7, 2, 1, 4, 1}},
        {13, 10, 20, 18, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP}, {5, 3, 1, 1, 1, 1, 4, 2, 1, 1}},
        {17, 10, 20, 18, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP}, {5, 3, 1, 1, 1, 1, 4, 2, 1, 1}},
        {19, 9, 26, 20, {KS, KS, KS, KS, KS, KP, KP, KP, KD}, {6, 3, 3, 1, 1, 5, 3, 1, 3}},
        {31, 11, 30, 24, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP, KD}, {8, 2, 1, 1, 1, 1, 6, 3, 1, 1, 5}},
        {36, 11, 30, 24, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP, KD}, {8, 2, 1, 1, 1, 1, 6, 3, 1, 1, 5}}};
    for (const Row& r : rows) {
        NamedCaller c;
        c.dzv(r.z);
        // A wrong shell count ends the test here, because the loop below would otherwise compare
        // entries that were not built.
        ASSERT_EQ(NSHEL.nshell, r.shells) << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        // The set sits on a single atom, so the first atom's shell count equals the size of the
        // whole table.
        EXPECT_EQ(c.ns[0], r.shells) << r.z;
        for (int32_t k = 1; k <= r.shells; ++k) {
            EXPECT_EQ(c.ityp[k - 1], r.codes[k - 1]) << r.z;
            EXPECT_EQ(NSHEL.kng[k], r.counts[k - 1]) << r.z;
            EXPECT_EQ(NSHEL.katom[k], 1);
        }
    }
}

// The stored data of every element fit the layout tables shell by shell.
TEST(Dzv, StoredSetsFitTheLayoutTables) {
    using basis_data::dzv_sets;
    // The ranges add up as 1 + 8 + 5 + 1 + 6 = 21, so adding or dropping an element means changing
    // this number too.
    ASSERT_EQ(basis_data::dzv_set_count, 21);  // H, Li-Ne, Al-Cl, K, Ga-Kr
    for (int i = 0; i < basis_data::dzv_set_count; ++i) {
        const basis_data::NamedSet& s = dzv_sets[i];
        // Eleven entries are just enough for the longest layout, gallium to krypton with six s,
        // four p and one d shell. A longer layout would need larger arrays here.
        int32_t n = 0, codes[11], counts[11];
        dzvshl(s.z, n, codes, counts);
        // Both sides are indexed up to n below, so a mismatch has to stop the test before the
        // loop.
        ASSERT_EQ(n, s.nshell) << s.z;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(codes[k], s.code[k]) << s.z;
            EXPECT_EQ(counts[k], s.count[k]) << s.z;
        }
    }
}

TEST(Dzv, PrintedRowsDigitForDigit) {
    struct Row {
        int32_t z;
        const char* rows;
    };
    // Each text line is one shell: its type, the exponents and, after the slash, the contraction
    // coefficients. A shell of one primitive has neither slash nor coefficient. A shared exponent
    // is written out in both shells, as aluminium's 78.6 is.
    const Row rows[] = {
        {1, "s 13.36 2.013 0.4538 / 0.032828 0.231204 0.817226\ns 0.1233"},
        {3,
         "s 921.3 138.7 31.94 9.353 3.158 1.157 0.4446 / 0.001367 0.010425 0.049859 0.160701 0.344604 0.425197 "
         "0.169468\ns 0.4446 0.07666 / -0.222311 1.116477\ns 0.02864\np 1.488 0.2667 0.07201 / 0.03877 0.236257 "
         "0.830448\np 0.0237"},
        {6,
         "s 4233 634.9 146.1 42.5 14.19 5.148 1.967 / 0.00122 0.009342 0.045452 0.154657 0.358866 0.438632 "
         "0.145918\ns 5.148 0.4962 / -0.168367 1.060091\ns 0.1533\np 18.16 3.986 1.143 0.3594 / 0.018539 0.115436 "
         "0.386188 0.640114\np 0.1146"},
        {13,
         "s 23490 3548 823.5 237.7 78.6 / 0.002509 0.018986 0.092914 0.335935 0.647391\ns 78.6 29.05 11.62 / "
         "0.111937 0.655976 0.283349\ns 3.465\ns 1.233\ns 0.2018\ns 0.07805\np 141.5 33.22 10.39 3.593 / "
         "0.017882 0.120375 0.41158 0.595353\np 3.593 1.242 / 0.211758 0.837795\np 0.304\np 0.07629"},
        {19,
         "s 31478.746764 4726.8876066 1075.4345353 303.39811023 98.327112831 33.636222177 / 0.0039838653994 "
         "0.030501759762 0.15073752622 0.51912939801 1.0366957005 0.76398963199\n"
         "s 65.639209962 7.3162592218 2.8902580135 / -0.28242617106 1.691493586 1.2965331953\n"
         "s 4.5459748965 0.70404124062 0.28266888959 / -0.0076343555273 0.02563571896 0.016606859208\n"
         "s 0.02905816402\ns 0.012111638157\n"
         "p 361.22492154 84.670222166 26.469088236 9.2658077615 3.3423388293 / 0.020906479823 0.1504364174 "
         "0.55440061077 1.0409009991 0.67825341194\n"
         "p 1.6354616 0.83196755 0.43684152 / 0.24090185 0.29942427 0.44607904\np 0.17983732\n"
         "d 0.7968 2.558 10.07 / 0.423691 0.216293 0.048079"},
        {31,
         "s 457600 68470 15590 4450 1472 541.3 214.8 88.81 / 0.00022088 0.0017224 0.0088661 0.035919 0.11446 "
         "0.28163 0.4481 0.29552\ns 27.18 11.54 / 0.48025 1.1478\ns 3.303\ns 1.334\ns 0.1947\ns 0.07158\n"
         "p 3274 765.4 241.6 89.39 36.36 15.6 / 0.0014743 0.01327 0.065384 0.22961 0.39929 0.43593\n"
         "p 6.472 2.748 1.09 / 0.26105 0.48347 0.28721\np 0.2202\np 0.0613\n"
         "d 59.66 17.1 6.03 2.171 0.6844 / 0.03196 0.16358 0.3672 0.45704 0.30477"}};
    for (const Row& r : rows) {
        NamedCaller c;
        OUTPUT.normf = 1;
        // Without these factors the entry would use its defaults for hydrogen, and the first
        // exponent would be 13.36 * 1.44 = 19.2384 instead of 13.36.
        c.scfac[0] = c.scfac[1] = 1.0;  // hydrogen as stored
        c.dzv(r.z);
        expect_rows(c, 1, r.rows, "Z=" + std::to_string(r.z));
    }
}

// A factor of zero or below is replaced by the default, 1.2 for the inner shell and 1.15 for the
// outer, and the value used is written back to SCFAC. A positive factor is kept. Exponents scale
// with the square of the factor.
TEST(Dzv, HydrogenScaleFactors) {
    struct Row {
        double f1, f2;        // SCFAC given
        double back1, back2;  // SCFAC afterwards
        const char* ex[4];    // exponents in the shell table
    };
    // The second row mixes both cases: 1.3 is kept for the inner shell, while -1 becomes 1.15, so
    // the outer exponent is the same 0.1233 * 1.3225 as in the first row.
    const Row rows[] = {{0, 0, 1.2, 1.15, {"19.2384", "2.89872", "0.653472", "0.16306425"}},
                        {1.3, -1, 1.3, 1.15, {"22.5784", "3.40197", "0.766922", "0.16306425"}}};
    for (const Row& r : rows) {
        NamedCaller c;
        c.scfac[0] = r.f1, c.scfac[1] = r.f2;
        c.dzv(1);
        EXPECT_EQ(c.scfac[0], r.back1);
        EXPECT_EQ(c.scfac[1], r.back2);
        // The shell table counts from 1: entries 1 to 3 are the inner shell and entry 4 is the
        // outer one.
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], r.ex[i])) << i;
    }
    // 1.3 squared on the inner shell, 1.15 squared on the outer one
    NamedCaller c;
    c.scfac[0] = 1.3, c.scfac[1] = -1;
    c.dzv(1);
    EXPECT_NEAR(NSHEL.ex[1], 13.36 * 1.69, 1e-12);
    EXPECT_NEAR(NSHEL.ex[4], 0.1233 * 1.3225, 1e-14);
    // other elements ignore SCFAC and leave it alone
    NamedCaller a, b;
    b.scfac[0] = 1.5, b.scfac[1] = 2.0;
    a.dzv(6);
    // Copied now because building b overwrites the shell table that both callers share.
    const double first = NSHEL.ex[1];
    b.dzv(6);
    EXPECT_EQ(NSHEL.ex[1], first);
    EXPECT_EQ(b.scfac[0], 1.5);
    EXPECT_EQ(b.scfac[1], 2.0);
}

TEST(Dzv, ShellsNormalisedAndNormfSkipsTheFactors) {
    // These are the 21 elements that have a stored set, so the list must follow dzv_sets.
    for (int32_t z : {1, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 19, 31, 32, 33, 34, 35, 36}) {
        NamedCaller c;
        c.dzv(z);
        // The type code less one is the angular momentum, 0 for s, 1 for p and 2 for d.
        for (int32_t k = 1; k <= NSHEL.nshell; ++k)
            EXPECT_NEAR(self_overlap_g(k, c.ityp[k - 1] - 1), 1.0, 1e-12) << z << " shell " << k;
    }
    // NORMF=1: input arrays keep the stored coefficients, the shell table only primitive-normalised ones
    NamedCaller c;
    OUTPUT.normf = 1;
    c.dzv(13);
    // Compared exactly, since the stored number must reach the input array without any arithmetic.
    EXPECT_EQ(c.cs[0], 0.002509);
    EXPECT_NEAR(NSHEL.cs[1], 0.002509 / std::sqrt(basis_frame::vs(23490.0)), 1e-15);
}

// Each refused element must stop with its own message and with no shell entered in the table.
TEST(Dzv, Refusals) {
    struct Row {
        int32_t z;
        const char* pattern;
    };
    // The patterns are regular expressions, so the full stops are escaped, and the two spaces
    // before BASIS must match the message.
    const char* general = "ILLEGAL GENERAL  BASIS FUNCTION REQUESTED\\.";
    const std::string he = std::string("DZV BASIS DOES NOT EXIST FOR HE\\..*") + general;
    const std::string namg = std::string("DZV BASIS DOES NOT EXIST FOR NA,MG\\..*") + general;
    const std::string ar = std::string("DZV BASIS DOES NOT EXIST FOR AR\\..*") + general;
    const std::string tm = std::string("THERE IS NO DZV TRANSITION METAL BASIS SET!.*") + general;
    const std::string kr = std::string("DZV BASES EXIST ONLY UP TO KR\\..*") + general;
    // Calcium is refused with this single line; the general message is not expected after it.
    const std::string ca = "GBASIS=DZV IS NOT AVAILABLE FOR Z=20 IN THIS VERSION\\.";
    // The rows take the edges of the refused ranges: 21 and 30 for the transition metals and 37 as
    // the first element past krypton.
    const Row rows[] = {{2, he.c_str()},  {11, namg.c_str()}, {12, namg.c_str()}, {18, ar.c_str()},
                        {21, tm.c_str()}, {30, tm.c_str()},   {37, kr.c_str()},   {20, ca.c_str()}};
    for (const Row& r : rows) {
        NamedCaller c;
        // The watch has to be set before the call, because dzv does not return for these elements.
        KORVID_EXPECT_STOP(
            {
                watch_stop_lines();
                c.dzv(r.z);
            },
            std::string(r.pattern) + ".*SHELLS IN TABLE 0");
    }
}

}  // namespace
}  // namespace korvid::basis_test
