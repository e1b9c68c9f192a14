// 3-21G family: shell classes, primitive counts, scale factors and refusals.
#include <gtest/gtest.h>

#include "basis/tests/digits.h"
#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// With no factors given both shells are scaled by 1.1, so 4.5018 * 1.21 = 5.447178 and 0.151398 *
// 1.21 = 0.18319158. Giving 1.2 in the first slot changes just the first shell, to 1.44 * 4.5018;
// the second slot is 0 and keeps 1.21.
TEST(N21g, HydrogenDefaultAndGivenScaleFactors) {
    {
        Caller c;
        int32_t ng = 3;
        c.n21(1, ng);
        ASSERT_EQ(NSHEL.nshell, 2);
        EXPECT_EQ(NSHEL.kng[1], 2);
        EXPECT_EQ(NSHEL.kng[2], 1);
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[1], "5.447178"));
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[2], "0.82454724"));
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[3], "0.18319158"));
        // The count passed in is overwritten with 1, so a caller must set it again before another
        // build.
        EXPECT_EQ(ng, 1);
    }
    {
        Caller c;
        c.scfac[0] = 1.2;
        int32_t ng = 3;
        c.n21(1, ng);
        EXPECT_NEAR(NSHEL.ex[1], 1.44 * 4.5018, 1e-9);
        EXPECT_NEAR(NSHEL.ex[3], 1.21 * 0.151398, 1e-9);
    }
}

// With the same zero slots that give hydrogen 1.1, helium keeps its exponents as stored.
TEST(N21g, HeliumIsNotScaledByDefault) {
    Caller c;
    int32_t ng = 3;
    c.n21(2, ng);
    EXPECT_TRUE(MatchesDigits(NSHEL.ex[1], "13.6267"));
    EXPECT_TRUE(MatchesDigits(NSHEL.ex[2], "1.99935"));
    EXPECT_TRUE(MatchesDigits(NSHEL.ex[3], "0.382993"));
}

// Stored rows of the library: with NORMF=1 the input-coefficient arrays hold them as stored.
TEST(N21g, StoredRows) {
    OUTPUT.normf = 1;
    {
        Caller c;
        // Repeated in each block because constructing a Caller sets NORMF back to 0.
        OUTPUT.normf = 1;
        int32_t ng = 3;
        c.n21(6, ng);
        const char* ex[] = {"172.256", "25.9109", "5.53335", "3.66498", "0.770545", "0.195857"};
        const char* cs[] = {"0.0617669", "0.358794", "0.700713", "-0.395897", "1.21584", "1.0"};
        const char* cp[] = {"0", "0", "0", "0.23646", "0.860619", "1.0"};
        // NSHEL counts primitives from 1 and the caller's arrays from 0, hence 1 + i beside i. The
        // first three p coefficients are zero because those primitives belong to the pure s shell.
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], ex[i]));
            EXPECT_TRUE(MatchesDigits(c.cs[i], cs[i]));
            EXPECT_TRUE(MatchesDigits(c.cp[i], cp[i]));
        }
    }
    {
        Caller c;
        OUTPUT.normf = 1;
        int32_t ng = 3;
        c.n21(21, ng);
        // d(2) d(1) are shells 4 and 5
        const int32_t k = NSHEL.kstart[4];
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[k], "5.722215"));
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[k + 1], "1.360849"));
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[k + 2], "0.3226516"));
        EXPECT_TRUE(MatchesDigits(c.cd[k - 1], "0.2652364"));
        EXPECT_TRUE(MatchesDigits(c.cd[k], "0.8558605"));
        EXPECT_EQ(c.cd[k + 1], 1.0);
    }
    struct Li {
        int32_t ng;
        std::vector<const char*> inner;
    };
    // The 3-21G and 6-21G rows of lithium differ in the inner shell alone. The outer shells start
    // at primitive 4 or 7, which kstart[2] supplies, and hold the same three exponents in both.
    const Li li[] = {{3, {"36.8382", "5.48172", "1.11327"}},
                     {6, {"642.418", "96.5164", "22.0174", "6.17645", "1.93511", "0.639577"}}};
    for (const Li& r : li) {
        Caller c;
        OUTPUT.normf = 1;
        int32_t ng = r.ng;
        c.n21(3, ng);
        for (size_t i = 0; i < r.inner.size(); ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], r.inner[i]));
        const int32_t k = NSHEL.kstart[2];
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[k], "0.540205"));
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[k + 1], "0.102255"));
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[k + 2], "0.0285645"));
    }
    // NORMF is a global, so it is put back for tests that run later in the same process.
    OUTPUT.normf = 0;
}

// Shells, primitives and Cartesian functions by class (from the class table).
TEST(N21g, CountsByClass) {
    // The split leaves two outer shells in place of one. Scandium has s3 L3 L3 d2 d1 L2 L1, which
    // gives 15 primitives and 1 + 4 + 4 + 6 + 6 + 4 + 4 = 29 functions. Changing the count from 3
    // to 6 for carbon adds three primitives to the inner shell and leaves the functions at 9.
    struct Row {
        int32_t z, ng, shells, prims, functions;
    };
    const Row rows[] = {{1, 3, 2, 3, 2},    {6, 3, 3, 6, 9},    {6, 6, 3, 9, 9},    {11, 3, 4, 9, 13},
                        {14, 6, 4, 15, 13}, {19, 3, 5, 12, 17}, {21, 3, 7, 15, 29}, {31, 3, 6, 15, 23},
                        {37, 3, 7, 18, 27}, {39, 3, 9, 21, 39}, {54, 3, 8, 21, 33}};
    for (const Row& r : rows) {
        Caller c;
        int32_t ng = r.ng;
        c.n21(r.z, ng);
        EXPECT_EQ(NSHEL.nshell, r.shells) << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        EXPECT_EQ(ng, 1) << r.z;
    }
}

TEST(N21g, ScandiumSecondFactorScalesBothOnePrimitiveShells) {
    Caller ref;
    int32_t ng = 3;
    OUTPUT.normf = 1;
    ref.n21(21, ng);
    // Sixteen elements cover position 0 and scandium's 15 primitives. The copy must be made before
    // the next Caller clears the table.
    std::vector<double> base(NSHEL.ex.begin(), NSHEL.ex.begin() + 16);
    Caller scaled;
    OUTPUT.normf = 1;
    scaled.scfac[1] = 1.3;
    ng = 3;
    scaled.n21(21, ng);
    OUTPUT.normf = 0;
    for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
        // The second factor reaches the two shells of one primitive, d and L, whose exponents grow
        // by 1.3 * 1.3 = 1.69. The shells of two and three primitives must not move.
        const double want = NSHEL.kng[k] == 1 ? 1.69 : 1.0;
        const int32_t p = NSHEL.kstart[k];
        EXPECT_NEAR(NSHEL.ex[p] / base[p], want, 1e-12) << "shell " << k;
    }
}

TEST(N21g, EveryElementAndVariantBuildsNormalised) {
    for (int32_t z = 1; z <= 54; ++z) {
        std::vector<int32_t> variants = {3};
        // The six-primitive variant covers lithium to argon; outside that range just 3 is tried.
        if (z >= 3 && z <= 18) variants.push_back(6);
        for (int32_t v : variants) {
            Caller c;
            int32_t ng = v;
            c.n21(z, ng);
            for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
                const int32_t code = c.ityp[k - 1];
                // An L shell is checked twice, since its s and p parts share exponents but have
                // coefficients of their own. A d shell is checked for its d part alone.
                if (code != KD) { EXPECT_NEAR(self_overlap(k, 0), 1.0, 1e-12) << z; }
                if (code == KL) { EXPECT_NEAR(self_overlap(k, 1), 1.0, 1e-12) << z; }
                if (code == KD) { EXPECT_NEAR(self_overlap(k, 2), 1.0, 1e-12) << z; }
            }
        }
    }
}

TEST(N21shl, SplitShellCounts) {
    // class 8 (Y): s L L d L d2 d1 L2 L1; inner shells keep the count passed in
    const int32_t want_code[] = {KS, KL, KL, KD, KL, KD, KD, KL, KL};
    const int32_t want_ng[] = {3, 3, 3, 3, 3, 2, 1, 2, 1};
    for (int32_t k = 1; k <= 9; ++k) {
        // `done` starts at 7 so that the check for 0 proves it was written. The count goes in as 3
        // and comes back as 3 for inner shells, or as 2 or 1 for the split outer ones.
        int32_t code = 0, ng = 3, done = 7;
        n21shl(39, k, code, ng, done);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(code, want_code[k - 1]) << k;
        EXPECT_EQ(ng, want_ng[k - 1]) << k;
    }
    // Past the last shell `done` becomes 1 and the code and count are left as they were, which the
    // value 99 makes visible.
    int32_t code = 99, ng = 99, done = 0;
    n21shl(39, 10, code, ng, done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(code, 99);
    EXPECT_EQ(ng, 99);
}

TEST(N21g, Refusals) {
    const char* ext = "ILLEGAL EXTENDED BASIS FUNCTION REQUESTED\\.";
    struct Row {
        int32_t z, ng;
    };
    // The rows cover a count of 5, sodium with 4, six primitives beyond argon, and element 55, one
    // past the last.
    for (Row r : {Row{6, 5}, Row{11, 4}, Row{19, 6}, Row{55, 3}, Row{26, 6}}) {
        Caller c;
        int32_t ng = r.ng;
        KORVID_EXPECT_STOP(c.n21(r.z, ng), ext);
    }
    // Carbon with 4 is refused with a different message: the set is recognised but has no data
    // here.
    Caller c;
    int32_t ng = 4;
    KORVID_EXPECT_STOP(c.n21(6, ng), "THE 4-21G BASIS SET OF ELEMENT   6 IS NOT BUILT IN");
}

}  // namespace
}  // namespace korvid::basis_test
