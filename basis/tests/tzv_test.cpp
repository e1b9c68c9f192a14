// TZV (MC) family.
#include <gtest/gtest.h>

#include "basis/data/named.h"
#include "basis/tests/named_harness.h"

namespace korvid::basis_test {
namespace {

// Checks the TZV builder from its callers' side: a case makes a NamedCaller, runs tzv for one
// nuclear charge and reads the result from the caller's arrays and the shared NSHEL table. The
// expected layouts are written out here and the stored sets are compared separately, so a slip in
// either the layout choice or the data shows up. Further cases pin printed digits, hydrogen scale
// factors, normalisation and the stops for refused charges. Where a case sets OUTPUT.normf, it
// must do so before calling tzv, which applies it while building.
struct Layout {
    int32_t z, shells, prims, functions;
    // One entry per shell in append order. The counts add up to prims, and functions takes 1 for
    // an s, 3 for a p and 6 for a d shell: scandium has 10 + 8 * 3 + 3 * 6 = 52.
    std::vector<int32_t> codes, counts;
};
const std::vector<Layout>& layouts() {
    // Pairs such as 5 and 10, 11 and 14, or 15 and 18 sit at the two ends of one layout's range,
    // so a shifted limit in the choice of layout fails here.
    static const std::vector<Layout> rows = {
        {1, 3, 5, 3, {KS, KS, KS}, {3, 1, 1}},
        {3, 7, 13, 13, {KS, KS, KS, KS, KP, KP, KP}, {7, 1, 1, 1, 1, 1, 1}},
        {5, 8, 17, 14, {KS, KS, KS, KS, KS, KP, KP, KP}, {6, 2, 1, 1, 1, 4, 1, 1}},
        {10, 8, 17, 14, {KS, KS, KS, KS, KS, KP, KP, KP}, {6, 2, 1, 1, 1, 4, 1, 1}},
        {11, 11, 22, 21, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP, KP}, {6, 3, 1, 1, 1, 1, 4, 2, 1, 1, 1}},
        {14, 11, 22, 21, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP, KP}, {6, 3, 1, 1, 1, 1, 4, 2, 1, 1, 1}},
        {15, 11, 23, 21, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP, KP}, {6, 3, 1, 1, 1, 1, 5, 2, 1, 1, 1}},
        {18, 11, 23, 21, {KS, KS, KS, KS, KS, KS, KP, KP, KP, KP, KP}, {6, 3, 1, 1, 1, 1, 5, 2, 1, 1, 1}},
        {19, 12, 23, 20, {KS, KS, KS, KS, KS, KS, KS, KS, KP, KP, KP, KP}, {6, 2, 1, 1, 1, 1, 1, 1, 3, 3, 1, 2}},
        {21,
         21,
         31,
         52,
         {KS, KS, KS, KS, KS, KS, KS, KS, KS, KS, KP, KP, KP, KP, KP, KP, KP, KP, KD, KD, KD},
         {5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1}}};
    return rows;
}

TEST(Tzv, LayoutAndCounts) {
    for (const Layout& r : layouts()) {
        NamedCaller c;
        c.tzv(r.z);
        // A wrong shell count ends the test here, because the loop below would then compare
        // entries that do not belong to this element's shells.
        ASSERT_EQ(NSHEL.nshell, r.shells) << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        for (int32_t k = 1; k <= r.shells; ++k) {
            // ityp counts shells from 0 and NSHEL.kng from 1, hence the two offsets.
            EXPECT_EQ(c.ityp[k - 1], r.codes[k - 1]) << r.z;
            EXPECT_EQ(NSHEL.kng[k], r.counts[k - 1]) << r.z;
        }
    }
}

// Every stored set is built shell for shell as stored: the entry's layouts and the data agree.
TEST(Tzv, StoredSetsFitTheLayouts) {
    // 1 + 1 + 6 + 8 + 1 + 1 = 18; a set added to the data has to be counted here too.
    ASSERT_EQ(basis_data::tzv_set_count, 18);  // H, Li, B-Ne, Na-Ar, K, Sc
    for (int i = 0; i < basis_data::tzv_set_count; ++i) {
        const basis_data::NamedSet& s = basis_data::tzv_sets[i];
        NamedCaller c;
        c.tzv(s.z);
        ASSERT_EQ(NSHEL.nshell, s.nshell) << s.z;
        EXPECT_EQ(c.nprim, s.nprim) << s.z;
        for (int k = 0; k < s.nshell; ++k) {
            EXPECT_EQ(c.ityp[k], s.code[k]) << s.z;
            EXPECT_EQ(NSHEL.kng[k + 1], s.count[k]) << s.z;
        }
    }
}

TEST(Tzv, PrintedRowsDigitForDigit) {
    struct Row {
        // first is the 1-based shell that the first printed row stands for; phosphorus starts at 7
        // because six s shells precede its p shells.
        int32_t z, first;
        // A line is one shell: its letter, the exponents and, after a slash, as many coefficients;
        // a one-primitive shell gives its exponent alone.
        const char* rows;
    };
    const Row rows[] = {
        {1, 1, "s 33.64 5.058 1.147 / 0.025374 0.189684 0.852933\ns 0.3211\ns 0.1013"},
        {3, 1,
         "s 1783 267.1 60.07 16.78 5.403 1.906 0.2634 / 0.000824 0.006403 0.033239 0.126621 0.337749 "
         "0.575669 0.062311\ns 0.7179\ns 0.07716\ns 0.02854\np 1.0254\np 0.2637\np 0.0678"},
        {6, 1,
         "s 9471 1398 307.5 84.54 26.91 9.409 / 0.000776 0.006218 0.033575 0.134278 0.393668 0.544169\n"
         "s 9.409 3.5 / 0.248075 0.782844\ns 1.068\ns 0.4002\ns 0.1351\n"
         "p 25.37 5.776 1.787 0.6577 / 0.016295 0.102098 0.340228 0.668269\np 0.248\np 0.09106"},
        {11, 1,
         "s 36166.4 5372.58 1213.21 339.62 109.55 38.777 / 0.001032 0.008071 0.042129 0.169789 0.514621 "
         "0.379817\ns 38.777 14.576 5.2699 / 0.374762 0.575769 0.112933\ns 1.8278\ns 0.6199\ns 0.0572\n"
         "s 0.024\np 144.645 33.907 10.629 3.8239 / 0.011485 0.082383 0.319658 0.701295\n"
         "p 1.4443 0.5526 / 0.638506 0.425365\np 0.1887\np 0.0465\np 0.0163"},
        {15, 7,
         "p 384.84 90.552 28.806 10.688 4.2521 / 0.00324 0.024925 0.105697 0.263229 0.719053\n"
         "p 4.2521 1.7405 / -1.612739 1.205083\np 0.5979\np 0.2292\np 0.0838"},
        {19, 1,
         "s 150591 22629.6 5223.16 1498.06 495.165 180.792 / 0.00026 0.002 0.01015 0.04043 0.12732 0.29872\n"
         "s 71.194 29.3723 / 0.41837 0.23705\ns 8.68863\ns 3.46382\ns 0.811307\ns 0.312555\ns 0.035668\n"
         "s 0.016517\np 867.259 205.254 65.8214 / 0.00234 0.0188 0.08668\n"
         "p 24.5742 9.87704 4.11693 / 0.25041 0.42972 0.35117\np 1.55653\n"
         "p 0.614068 0.228735 / 0.56842 0.32743"},
        {21, 1,
         "s 188961 28491.4 6572.43 1881.03 617.979 / 0.00025 0.00193 0.0098 0.0394 0.12532\n"
         "s 225.127\ns 88.5664\ns 36.5819\ns 11.0358\ns 4.49063\ns 1.12935\ns 0.454613\ns 0.188\n"
         "s 0.077533\np 1113.82 266.244 86.5763 32.5934 / 0.00223 0.01764 0.08123 0.2404\n"
         "p 13.219\np 5.58357\np 2.18594\np 0.895011\np 0.351975\np 0.137\np 0.053\n"
         "d 23.24 6.143 2.007 0.6652 / 0.014363 0.078068 0.21756 0.3498\nd 0.2021\nd 0.0545"}};
    for (const Row& r : rows) {
        NamedCaller c;
        // With normf at 1 the coefficients keep their stored digits; normalisation factors would
        // make them differ from the rows.
        OUTPUT.normf = 1;
        c.tzv(r.z);
        expect_rows(c, r.first, r.rows, "Z=" + std::to_string(r.z));
    }
}

TEST(Tzv, HydrogenScaleFactors) {
    NamedCaller a;
    a.tzv(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.scfac[i], 1.0);
    const double stored[5] = {33.64, 5.058, 1.147, 0.3211, 0.1013};
    // Exact equality is fair here: multiplying by 1.0 * 1.0 changes no bit.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(NSHEL.ex[1 + i], stored[i]);
    NamedCaller b;
    // Only the third factor is given, and it acts on the third shell alone, as its square: 0.1013
    // * 1.1 * 1.1 = 0.122573. The square is rounded in binary, so that one check needs a
    // tolerance.
    b.scfac[2] = 1.1;
    b.tzv(1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(NSHEL.ex[1 + i], stored[i]);
    EXPECT_NEAR(NSHEL.ex[5], 0.1013 * 1.21, 1e-15);
    EXPECT_EQ(b.scfac[0], 1.0);
    EXPECT_EQ(b.scfac[2], 1.1);
}

TEST(Tzv, ShellsNormalisedAndNormfSkipsTheFactors) {
    for (int i = 0; i < basis_data::tzv_set_count; ++i) {
        const int32_t z = basis_data::tzv_sets[i].z;
        NamedCaller c;
        c.tzv(z);
        // The family code less one is the angular momentum, so code 1 (s) is passed as 0.
        for (int32_t k = 1; k <= NSHEL.nshell; ++k)
            EXPECT_NEAR(self_overlap_g(k, c.ityp[k - 1] - 1), 1.0, 1e-12) << z << " shell " << k;
    }
    NamedCaller c;
    OUTPUT.normf = 1;
    c.tzv(6);
    EXPECT_EQ(c.cs[0], 0.000776);
}

TEST(Tzv, Refusals) {
    struct Row {
        int32_t z;
        std::string pattern;
    };
    const std::string blank = "ILLEGAL          BASIS FUNCTION REQUESTED\\.";
    // Charges 2 and 31 are refused by range, with a message that names no element; the others lie
    // inside the range but have no stored set, so the lookup refuses them by number.
    const Row rows[] = {{2, blank},
                        {31, blank},
                        {4, "GBASIS=TZV IS NOT AVAILABLE FOR Z=4 IN THIS VERSION\\."},
                        {20, "GBASIS=TZV IS NOT AVAILABLE FOR Z=20 IN THIS VERSION\\."},
                        {22, "GBASIS=TZV IS NOT AVAILABLE FOR Z=22 IN THIS VERSION\\."},
                        {30, "GBASIS=TZV IS NOT AVAILABLE FOR Z=30 IN THIS VERSION\\."}};
    for (const Row& r : rows) {
        NamedCaller c;
        // The tail of the pattern shows that the stop came before any shell was appended.
        KORVID_EXPECT_STOP(
            {
                watch_stop_lines();
                c.tzv(r.z);
            },
            r.pattern + ".*SHELLS IN TABLE 0");
    }
}

}  // namespace
}  // namespace korvid::basis_test
