// MINI and MIDI: layout by row class, scale factors, destination table and refusals.
#include <gtest/gtest.h>

#include "basis/tests/digits.h"
#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// MINI keeps hydrogen's three primitives in one shell and scales it by 1.25, so the exponents grow
// by 1.25 * 1.25 = 1.5625: 0.151398 becomes about 0.23656. MIDI splits the same primitives into
// shells of 2 and 1 and leaves them unscaled, so the last exponent is 0.151398 itself.
TEST(Bashuz, HydrogenMiniAndMidi) {
    {
        Caller c;
        c.huz(1, 0);
        ASSERT_EQ(NSHEL.nshell, 1);
        const double ex[] = {4.5018, 0.681444, 0.151398};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(NSHEL.ex[1 + i], 1.5625 * ex[i], 1e-12);
    }
    {
        Caller c;
        c.huz(1, 1);
        ASSERT_EQ(NSHEL.nshell, 2);
        EXPECT_EQ(NSHEL.kng[1], 2);
        EXPECT_EQ(NSHEL.kng[2], 1);
        EXPECT_DOUBLE_EQ(NSHEL.ex[3], 0.151398);
        EXPECT_NEAR(self_overlap(1, 0), 1.0, 1e-12);
        EXPECT_NEAR(self_overlap(2, 0), 1.0, 1e-12);
    }
}

TEST(Bashuz, CarbonScaleFactors) {
    Caller c;
    // Set after the caller is built, since the constructor puts NORMF back to 0. With 1 the input
    // arrays keep the stored coefficients, which the digit comparisons below rely on.
    OUTPUT.normf = 1;
    c.huz(6, 0);
    // Elements 0 to 9 are copied, which takes in carbon's nine primitives at 1 to 9. The copy is
    // needed because building the second caller clears NSHEL.
    std::vector<double> base(NSHEL.ex.begin(), NSHEL.ex.begin() + 10);
    const char* e1s[] = {"153.17226", "23.07303", "4.92329"};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(MatchesDigits(NSHEL.ex[1 + i], e1s[i]));
    const char* cc[] = {"0.0707401", "0.3953804", "0.6633107", "-0.0813805", "0.5748532", "0.5024128"};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(MatchesDigits(c.cs[i], cc[i]));
    const char* cp[] = {"0.1099306", "0.4627127", "0.6275137"};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(MatchesDigits(c.cp[6 + i], cp[i]));
    // The 2s and 2p shells carry the default factor 1.075, and exponents scale with its square.
    // Dividing by that square brings back the stored digits. The 1s shell above is compared
    // directly, as it is not scaled.
    EXPECT_TRUE(MatchesDigits(NSHEL.ex[4] / (1.075 * 1.075), "5.72557"));
    EXPECT_TRUE(MatchesDigits(NSHEL.ex[7] / (1.075 * 1.075), "4.25131"));
    Caller g;
    // A factor given in the first slot replaces the default of the 2s shell, so its exponents
    // change by 1.44 / 1.155625, about 1.246. The second slot stays 0, which leaves 2p at its
    // default, and 1s remains unscaled.
    g.scfac[0] = 1.2;
    g.huz(6, 0);
    OUTPUT.normf = 0;
    EXPECT_NEAR(NSHEL.ex[4] / base[4], 1.44 / (1.075 * 1.075), 1e-12);
    EXPECT_NEAR(NSHEL.ex[7] / base[7], 1.0, 1e-12);
    EXPECT_NEAR(NSHEL.ex[1] / base[1], 1.0, 1e-12);
}

// MIDI splits a valence shell of three primitives into 2 and 1, so the primitive total stays and
// the function total rises. Carbon keeps 9 primitives while its functions go from 5 to 9.
// Potassium splits just its outermost s shell and goes from 10 to 11.
TEST(Bashuz, MidiShellsAndCounts) {
    struct Row {
        int32_t z, mode, shells, prims, functions;
        std::vector<int32_t> codes, counts;
    };
    const Row rows[] = {
        {6, 1, 5, 9, 9, {KS, KS, KS, KP, KP}, {3, 2, 1, 2, 1}},
        {6, 0, 3, 9, 5, {KS, KS, KP}, {3, 3, 3}},
        {19, 0, 6, 18, 10, {KS, KS, KP, KS, KP, KS}, {3, 3, 3, 3, 3, 3}},
        {19, 1, 7, 18, 11, {KS, KS, KP, KS, KP, KS, KS}, {3, 3, 3, 3, 3, 2, 1}},
        {13, 1, 9, 15, 13, {KS, KS, KP, KS, KS, KP, KP}, {3, 3, 3, 2, 1, 2, 1}},
    };
    for (const Row& r : rows) {
        Caller c;
        c.huz(r.z, r.mode);
        ASSERT_EQ(NSHEL.nshell, int32_t(r.codes.size())) << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        for (size_t k = 0; k < r.codes.size(); ++k) {
            EXPECT_EQ(c.ityp[k], r.codes[k]) << r.z << " shell " << k + 1;
            EXPECT_EQ(NSHEL.kng[k + 1], r.counts[k]) << r.z << " shell " << k + 1;
        }
    }
}

TEST(Bashuz, MidiOuterThreePTakesTheStoredMiddleExponent) {
    struct Row {
        int32_t z;
        double middle;  // middle primitive of the stored MINI 3p shell
    };
    // A middle of -1 marks an element whose outer exponent is expected to be the smallest of the
    // three instead of a given value.
    for (Row r : {Row{13, 0.115848}, Row{14, 0.170838}, Row{15, -1}, Row{18, -1}}) {
        Caller mini;
        OUTPUT.normf = 1;
        mini.huz(r.z, 0);
        // For these elements the 3p shell is the last one MINI stores, so the shell count is also
        // its number.
        const int32_t k3p = NSHEL.nshell;
        const double f = hscale(r.z);
        std::vector<double> p3;
        // MINI exponents carry the square of the element's factor. It is divided out because the
        // MIDI exponents they are compared with are unscaled.
        for (int i = 0; i < 3; ++i) p3.push_back(NSHEL.ex[NSHEL.kstart[k3p] + i] / (f * f));
        Caller midi;
        midi.huz(r.z, 1);
        OUTPUT.normf = 0;
        // The last MIDI shell is the single outer 3p primitive. For 13 and 14 it must equal both
        // the given value and the third MINI primitive in table order; for 15 and 18 it must be
        // the smallest one.
        const double outer = NSHEL.ex[NSHEL.kstart[NSHEL.nshell]];
        if (r.middle > 0) {
            EXPECT_DOUBLE_EQ(outer, r.middle) << r.z;
            EXPECT_NEAR(outer, p3[2], 1e-12) << r.z;
        } else {
            EXPECT_NEAR(outer, std::min({p3[0], p3[1], p3[2]}), 1e-12) << r.z;
        }
    }
}

// Taking the type code less one as l works because these sets use separate s and p shells. An L
// shell, code 8, would give 7, which self_overlap cannot take.
TEST(Bashuz, EveryElementBuildsNormalisedWithoutReport) {
    for (int32_t z = 1; z <= 20; ++z)
        for (int32_t mode : {0, 1}) {
            Caller c;
            c.huz(z, mode);
            for (int32_t k = 1; k <= NSHEL.nshell; ++k)
                EXPECT_NEAR(self_overlap(k, c.ityp[k - 1] - 1), 1.0, 1e-12) << z << " mode " << mode;
        }
}

// Oxygen leaves 3 shells, 9 primitives and 1 + 1 + 3 = 5 functions. Hydrogen therefore becomes
// shell 4, with its first primitive at 10 and its first function at 6. The same Caller has to
// serve both atoms, since it holds the running counts.
TEST(Bashuz, TwoAtomsContinueTheCounts) {
    Caller c;
    c.huz(8, 0);
    c.next_atom();
    c.huz(1, 0);
    ASSERT_EQ(NSHEL.nshell, 4);
    EXPECT_EQ(NSHEL.katom[3], 1);
    EXPECT_EQ(NSHEL.katom[4], 2);
    EXPECT_EQ(NSHEL.kstart[4], 10);
    EXPECT_EQ(NSHEL.kloc[4], 6);
    EXPECT_EQ(c.ns[0], 3);
    EXPECT_EQ(c.ns[1], 1);
}

TEST(Bashuz, FullShellTableRaisesTheFlag) {
    Caller c;
    // Fills the table by its counter alone. The builder is expected to return with the flag set
    // and the counter one past the limit, not to stop the run.
    NSHEL.nshell = MXSH;
    c.huz(6, 0);
    EXPECT_EQ(c.ovfsh, 1);
    EXPECT_EQ(NSHEL.nshell, MXSH + 1);
}

// The two messages tell apart an element number beyond the range and one within it that has no
// data for the set. Both calls run in child processes, so they can share one Caller.
TEST(Bashuz, Refusals) {
    Caller c;
    KORVID_EXPECT_STOP(c.huz(87, 0), "ILLEGAL GENERAL  BASIS FUNCTION REQUESTED\\.");
    KORVID_EXPECT_STOP(c.huz(26, 1), "THE MINI/MIDI BASIS SET OF ELEMENT  26 IS NOT BUILT IN");
}

// Layout of the heavier rows, which needs no element data.
TEST(Hshell, RowLayouts) {
    // An offset is where a shell's primitives start in the element's data, counted from 0. For 31
    // the data are grouped by type, s at 0, 3, 6, 9, then p at 12, 15, 18, then d at 21, while the
    // shells come in order of row. For 57 the two orders agree and the offsets just run on. MIDI
    // splits inside a group: the four f primitives at 33 become 3 at 33 and 1 at 36.
    struct Row {
        int32_t z, mode;
        std::vector<int32_t> codes, counts, offsets;
    };
    const Row rows[] = {
        {31, 0, {1, 1, 2, 1, 2, 3, 1, 2}, {3, 3, 3, 3, 3, 3, 3, 3}, {0, 3, 12, 6, 15, 21, 9, 18}},
        {57, 0, {1, 1, 2, 1, 2, 3, 1, 2, 3, 1, 2, 4, 1}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3},
         {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 37}},
        {57, 1, {1, 1, 2, 1, 2, 3, 1, 2, 3, 1, 2, 4, 4, 1, 1}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 2, 1},
         {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 37, 39}},
        {86, 1, {1, 1, 2, 1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 1, 1, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 1, 2, 1},
         {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 41, 42, 44}},
        {38, 1, {1, 1, 2, 1, 2, 3, 1, 2, 1, 1}, {3, 3, 3, 3, 3, 3, 3, 3, 2, 1}, {0, 3, 15, 6, 18, 24, 9, 21, 12, 14}},
    };
    const double sc[3] = {0, 0, 0};
    for (const Row& r : rows) {
        int32_t done = 0;
        for (size_t n = 1; n <= r.codes.size(); ++n) {
            int32_t code = 0, ng = 0, off = -1;
            double f = 0;
            hshell(6, r.z, int32_t(n), r.mode, sc, code, ng, off, f, done);
            ASSERT_EQ(done, 0);
            EXPECT_EQ(code, r.codes[n - 1]) << r.z << " shell " << n;
            EXPECT_EQ(ng, r.counts[n - 1]) << r.z << " shell " << n;
            EXPECT_EQ(off, r.offsets[n - 1]) << r.z << " shell " << n;
        }
        // One shell past the last must set `done`, which is how a caller looping over shell
        // numbers learns where to end.
        int32_t code = 0, ng = 0, off = 0;
        double f = 0;
        hshell(6, r.z, int32_t(r.codes.size() + 1), r.mode, sc, code, ng, off, f, done);
        EXPECT_EQ(done, 1) << r.z;
    }
}

TEST(Hshell, ValenceFactors) {
    // A factor is given for the outer p shell alone. Indium's 5p takes 1.3, 5s falls back to its
    // default 1.2 because its slot is 0, and the inner 4d stays at 1. In MIDI mode the given
    // factor has no effect.
    const double sc[3] = {0, 1.3, 0};
    int32_t code, ng, off, done = 0;
    double f;
    hshell(6, 49, 11, 0, sc, code, ng, off, f, done);  // In 5p
    EXPECT_EQ(f, 1.3);
    hshell(6, 49, 10, 0, sc, code, ng, off, f, done);  // In 5s
    EXPECT_EQ(f, 1.2);
    hshell(6, 49, 9, 0, sc, code, ng, off, f, done);  // In 4d, an inner shell
    EXPECT_EQ(f, 1.0);
    hshell(6, 49, 11, 1, sc, code, ng, off, f, done);  // MIDI never scales
    EXPECT_EQ(f, 1.0);
    EXPECT_EQ(hscale(86), 1.0);
    EXPECT_EQ(hscale(50), 1.131);
}

}  // namespace
}  // namespace korvid::basis_test
