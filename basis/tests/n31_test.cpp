// N-31G family: variants, default and given scale factors, refusals.
#include <gtest/gtest.h>

#include "basis/tests/digits.h"
#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// Builds atoms with the N-31G entry and reads the result from the global NSHEL table and from the
// caller's own arrays. NSHEL is read from index 1 and the caller's arrays from index 0, so one
// primitive or shell sits one place apart in the two. Exponents are compared with printed digits,
// or as ratios between two runs when a scale factor is under test. OUTPUT.normf is global, so the
// tests that set it to 1 put it back to 0 once the entry has run.
TEST(N31g, HydrogenDefaultFactors) {
    // Hydrogen gives the same four exponents for all three variant values. The call overwrites v
    // with 1, so it is loaded again on each pass.
    for (int32_t ng : {4, 6, 0}) {
        Caller c;
        int32_t v = ng;
        c.n31(1, v);
        const char* want[] = {"18.731137", "2.8253944", "0.64012169", "0.16127776"};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], want[i]));
        EXPECT_EQ(v, 1);
    }
    Caller c;
    // Only the second shell is given a factor, so the first keeps its default. Exponents scale
    // with the square: 1.3 gives 1.69, while 0.16127776 above is the same base times 1.3225, the
    // square of 1.15.
    c.scfac[1] = 1.3;
    int32_t v = 6;
    c.n31(1, v);
    EXPECT_TRUE(MatchesDigits(NSHEL.ex[1], "18.731137"));
    EXPECT_NEAR(NSHEL.ex[4], 1.69 * 0.12194916, 1e-8);
}

TEST(N31g, StoredRows) {
    {
        Caller c;
        int32_t v = 6;
        c.n31(6, v);
        const char* s1[] = {"3047.5249", "457.36952", "103.94868", "29.210155", "9.286663", "3.163927"};
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], s1[i]));
        // The first shell fills places 1 to 6 and the next 7 to 9, which puts the single outer
        // primitive at 10.
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[7], "7.8682723"));
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[10], "0.16871448"));
    }
    {
        Caller c;
        OUTPUT.normf = 1;
        int32_t v = 6;
        c.n31(6, v);
        OUTPUT.normf = 0;
        const char* ls[] = {"-0.11933242", "-0.16085415", "1.1434564"};
        const char* lp[] = {"0.068999067", "0.31642396", "0.74430829"};
        // Offset 6 in these zero-based arrays is primitive 7, the one whose exponent is
        // NSHEL.ex[7].
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(MatchesDigits(c.cs[6 + i], ls[i]));
            EXPECT_TRUE(MatchesDigits(c.cp[6 + i], lp[i]));
        }
    }
    {
        Caller c;
        int32_t v = 4;
        c.n31(3, v);
        ASSERT_EQ(NSHEL.nshell, 3);
        const char* ex[] = {"275.39444", "41.435175", "9.3669938", "2.5377253", "0.74663654",
                            "0.73456426", "0.087197964", "0.040438657"};
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], ex[i]));
    }
    {
        Caller c;
        int32_t v = 6;
        c.n31(19, v);
        const char* s1[] = {"31594.42", "4744.33", "1080.419", "304.2338", "97.24586", "33.02495"};
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], s1[i]));
        // The four exponents read from here cover the last two shells, both d, because shells
        // occupy consecutive ranges of NSHEL.ex.
        const int32_t k = NSHEL.kstart[6];
        const char* d[] = {"9.029078", "2.285045", "0.663892", "0.179389"};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[k + i], d[i]));
    }
}

TEST(N31g, CountsByRow) {
    struct Row {
        int32_t z, ng, shells, prims, functions;
    };
    // For Z=19 the primitives are 6+6+6+3+1 and then 3+1 for d, 26 in all; the Cartesian functions
    // are 1 + 4*4 + 2*6 = 29.
    const Row rows[] = {{2, 6, 2, 4, 2},    {3, 4, 3, 8, 9},    {4, 6, 3, 10, 9},   {5, 4, 3, 8, 9},
                        {10, 6, 3, 10, 9},  {11, 6, 4, 16, 13}, {15, 4, 4, 12, 13}, {17, 6, 4, 16, 13},
                        {19, 6, 7, 26, 29}, {36, 6, 7, 26, 29}};
    for (const Row& r : rows) {
        Caller c;
        int32_t v = r.ng;
        c.n31(r.z, v);
        EXPECT_EQ(NSHEL.nshell, r.shells) << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        EXPECT_EQ(v, 1) << r.z;
    }
}

TEST(N31g, PhosphorusDefaultsDependOnVariant) {
    struct Row {
        int32_t ng;
        double inner, outer;
    };
    for (Row r : {Row{4, 0.98, 1.02}, Row{6, 1.0, 1.0}}) {
        EXPECT_EQ(sfn31(15, 1, r.ng), r.inner);
        EXPECT_EQ(sfn31(15, 2, r.ng), r.outer);
        Caller plain;
        OUTPUT.normf = 1;
        // Factors of one given outright yield unscaled exponents, the base for the ratios below.
        const double given[4] = {1, 1, 1, 1};
        std::copy(given, given + 4, plain.scfac);
        int32_t v = r.ng;
        plain.n31(15, v);
        // The second run writes to the same NSHEL, so the first result has to be copied out before
        // it.
        std::vector<double> base(NSHEL.ex.begin(), NSHEL.ex.begin() + 40);
        Caller dflt;
        OUTPUT.normf = 1;
        v = r.ng;
        dflt.n31(15, v);
        OUTPUT.normf = 0;
        // Shells 3 and 4 are the inner and outer valence shells. For the 4-31G variant the ratios
        // are 0.98 squared, 0.9604, and 1.02 squared, 1.0404.
        EXPECT_NEAR(NSHEL.ex[NSHEL.kstart[3]] / base[NSHEL.kstart[3]], r.inner * r.inner, 1e-12);
        EXPECT_NEAR(NSHEL.ex[NSHEL.kstart[4]] / base[NSHEL.kstart[4]], r.outer * r.outer, 1e-12);
    }
}

TEST(N31g, PotassiumScalesOnlyItsFirstThreeShells) {
    Caller plain;
    int32_t v = 6;
    plain.n31(19, v);
    std::vector<double> base(NSHEL.ex.begin(), NSHEL.ex.begin() + 30);
    Caller c;
    const double f[4] = {1.1, -1.2, 1.3, 1.4};  // a negative factor scales like its absolute value
    std::copy(f, f + 4, c.scfac);
    v = 6;
    c.n31(19, v);
    for (int32_t k = 1; k <= 7; ++k) {
        // Shells 1 to 3 must show 1.21, 1.44 and 1.69. The fourth factor has to be ignored, so
        // shell 4 stays at 1.0 and not 1.96.
        const double want = k <= 3 ? f[k - 1] * f[k - 1] : 1.0;
        for (int32_t p = NSHEL.kstart[k]; p < NSHEL.kstart[k] + NSHEL.kng[k]; ++p)
            EXPECT_NEAR(NSHEL.ex[p] / base[p], want, 1e-12) << "shell " << k;
    }
}

TEST(N31g, EveryElementAndVariantBuildsNormalised) {
    for (int32_t z = 1; z <= 36; ++z) {
        std::vector<int32_t> variants = {6};
        // Variant 4 is tried just in these ranges; the Refusals test shows it stopping for Z=18
        // and Z=20.
        if ((z >= 3 && z <= 10) || (z >= 15 && z <= 17)) variants.push_back(4);
        for (int32_t ng : variants) {
            Caller c;
            int32_t v = ng;
            c.n31(z, v);
            for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
                const int32_t code = c.ityp[k - 1];
                // An L shell holds an s and a p contraction over the same exponents, and each must
                // be normalised by itself.
                if (code != KD) { EXPECT_NEAR(self_overlap(k, 0), 1.0, 1e-12) << z; }
                if (code == KL) { EXPECT_NEAR(self_overlap(k, 1), 1.0, 1e-12) << z; }
                if (code == KD) { EXPECT_NEAR(self_overlap(k, 2), 1.0, 1e-12) << z; }
            }
        }
    }
}

TEST(N31g, Refusals) {
    const char* ext = "ILLEGAL EXTENDED BASIS FUNCTION REQUESTED\\.";
    struct Row {
        int32_t z, ng;
    };
    for (Row r : {Row{3, 5}, Row{18, 4}, Row{37, 6}, Row{20, 4}, Row{5, 5}}) {
        Caller c;
        int32_t v = r.ng;
        KORVID_EXPECT_STOP(c.n31(r.z, v), ext);
    }
    Caller c;
    int32_t v = 5;
    // The blanks that pad the element number are part of the text to match.
    KORVID_EXPECT_STOP(c.n31(6, v), "THE 5-31G BASIS SET OF ELEMENT   6 IS NOT BUILT IN");
}

TEST(N31g, NormfOneKeepsStoredCoefficients) {
    Caller c;
    OUTPUT.normf = 1;
    int32_t v = 6;
    c.n31(1, v);
    OUTPUT.normf = 0;
    EXPECT_TRUE(MatchesDigits(c.cs[0], "0.033494604"));
    EXPECT_TRUE(MatchesDigits(c.cs[1], "0.23472695"));
    EXPECT_TRUE(MatchesDigits(c.cs[2], "0.81375733"));
    // The outer shell is a single primitive, so its stored coefficient is exactly one.
    EXPECT_EQ(c.cs[3], 1.0);
}

}  // namespace
}  // namespace korvid::basis_test
