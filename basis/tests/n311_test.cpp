// 6-311G family.
#include <gtest/gtest.h>

#include "basis/tests/digits.h"
#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// The valence shell is split in three, 3 + 1 + 1. Carbon has 6 + 3 + 1 + 1 = 11 primitives and 1 +
// 3 * 4 = 13 functions; hydrogen has no inner shell, which leaves 5 and 3.
TEST(N311g, LayoutAndCounts) {
    struct Row {
        int32_t z, shells, prims, functions;
        std::vector<int32_t> codes, counts;
    };
    const Row rows[] = {{1, 3, 5, 3, {KS, KS, KS}, {3, 1, 1}},
                        {2, 3, 5, 3, {KS, KS, KS}, {3, 1, 1}},
                        {6, 4, 11, 13, {KS, KL, KL, KL}, {6, 3, 1, 1}},
                        {10, 4, 11, 13, {KS, KL, KL, KL}, {6, 3, 1, 1}}};
    for (const Row& r : rows) {
        Caller c;
        int32_t ng = 6;
        c.n311(r.z, ng);
        ASSERT_EQ(NSHEL.nshell, r.shells) << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        EXPECT_EQ(ng, 1);
        for (int32_t k = 1; k <= r.shells; ++k) {
            EXPECT_EQ(c.ityp[k - 1], r.codes[k - 1]) << r.z;
            EXPECT_EQ(NSHEL.kng[k], r.counts[k - 1]) << r.z;
        }
    }
}

TEST(N311g, StoredRows) {
    Caller c;
    // Must follow the construction, which clears NORMF. With 1 the coefficient arrays keep the
    // stored digits compared below.
    OUTPUT.normf = 1;
    int32_t ng = 6;
    c.n311(6, ng);
    OUTPUT.normf = 0;
    const char* ex[] = {"4563.24", "682.024", "154.973", "44.4553", "13.029", "1.82773",
                        "20.9642", "4.80331", "1.45933", "0.483456", "0.145585"};
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], ex[i]));
    const char* s[] = {"0.11466", "0.919999", "-0.00303068"};
    const char* p[] = {"0.0402487", "0.237594", "0.815854"};
    // Elements 6 to 8, counted from 0, are the three primitives of the first L shell, just after
    // the six of the inner s shell.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(MatchesDigits(c.cs[6 + i], s[i]));
        EXPECT_TRUE(MatchesDigits(c.cp[6 + i], p[i]));
    }
    // Hydrogen's exponents must come out as stored, with no scale factor applied.
    Caller h;
    ng = 6;
    h.n311(1, ng);
    const char* hx[] = {"33.865", "5.09479", "1.15879", "0.32584", "0.102741"};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], hx[i]));
}

TEST(N311g, EveryElementBuildsNormalised) {
    for (int32_t z = 1; z <= 10; ++z) {
        Caller c;
        int32_t ng = 6;
        c.n311(z, ng);
        for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
            EXPECT_NEAR(self_overlap(k, 0), 1.0, 1e-12) << z;
            // The p part of an L shell has its own coefficients, so a correct s part does not
            // vouch for it.
            if (c.ityp[k - 1] == KL) { EXPECT_NEAR(self_overlap(k, 1), 1.0, 1e-12) << z; }
        }
    }
}

TEST(N311g, Refusals) {
    struct Row {
        int32_t z, ng;
    };
    // Refused are a count other than 6 and the elements on either side of the range, 0 and 11. The
    // count is set anew for each row because the builder takes it by reference.
    for (Row r : {Row{1, 3}, Row{11, 6}, Row{0, 6}}) {
        Caller c;
        int32_t ng = r.ng;
        KORVID_EXPECT_STOP(c.n311(r.z, ng), "ILLEGAL EXTENDED BASIS FUNCTION REQUESTED\\.");
    }
}

}  // namespace
}  // namespace korvid::basis_test
