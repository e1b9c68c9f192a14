// Polarization-consistent family PC0-PC4, APC0-APC4.
#include <gtest/gtest.h>

#include <cstdio>

#include "basis/data/named.h"
#include "basis/tests/named_harness.h"

namespace korvid::basis_test {
namespace {

// Runs the entry with unit 6 sent to a scratch file and returns what was written there.
std::string traced(NamedCaller& c, int32_t z, int32_t code) {
    // Unit 6 is pointed at a temporary file for this one call and goes back to stdout before the
    // file is closed, so later output never reaches a closed stream.
    std::FILE* f = std::tmpfile();
    set_unit_stream(6, f);
    c.pcn(z, code);
    std::fflush(f);
    set_unit_stream(6, stdout);
    // The stream was being written, and C requires a flush or a reposition before it may be read.
    std::rewind(f);
    std::string out;
    for (int ch; (ch = std::fgetc(f)) != EOF;) out += char(ch);
    std::fclose(f);
    return out;
}

// Writes each shell as a letter and its primitive count, such as "s2 s1 s1" for hydrogen at code
// 10. The family code less one picks the letter, so the codes must lie between 1 (s) and 5 (g).
std::string layout_of(const NamedCaller& c) {
    std::string s;
    for (int32_t k = 1; k <= NSHEL.nshell; ++k)
        s += std::string(k > 1 ? " " : "") + "spdfg"[c.ityp[k - 1] - 1] + std::to_string(NSHEL.kng[k]);
    return s;
}

// Every element and level, plain and augmented: the shells are the stored ones (and the
// augmenting primitives, one per angular momentum, after all of them), in the tables' layout.
TEST(Pcn, EveryStoredSetFitsTheLayout) {
    // Eighteen elements times five levels make 90; the lookups below pass the same number as the
    // table length.
    ASSERT_EQ(basis_data::pcn_set_count, 90);
    ASSERT_EQ(basis_data::apcn_set_count, 90);
    for (int32_t z = 1; z <= 18; ++z)
        for (int32_t code : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}) {
            // The last digit is the level and ten is added for the augmented set, so 12 means
            // level 2 with augmentation.
            const int32_t n = code % 10;
            const basis_data::NamedSet* s = basis_data::find_named(basis_data::pcn_sets, 90, z, n);
            const basis_data::NamedSet* a = basis_data::find_named(basis_data::apcn_sets, 90, z, n);
            ASSERT_TRUE(s && a);
            NamedCaller c;
            traced(c, z, code);
            // The augmented table holds the extra shells alone. Each has one primitive, so naug is
            // added to the shell count and to the primitive count alike.
            const int32_t naug = code >= 10 ? a->nshell : 0;
            ASSERT_EQ(NSHEL.nshell, s->nshell + naug) << z << " " << code;
            EXPECT_EQ(c.nprim, s->nprim + naug) << z << " " << code;
            for (int k = 0; k < s->nshell; ++k) {
                EXPECT_EQ(c.ityp[k], s->code[k]) << z << " " << code;
                EXPECT_EQ(NSHEL.kng[k + 1], s->count[k]) << z << " " << code;
            }
            for (int k = 0; k < naug; ++k) {
                // The extra shells come in order of angular momentum, one each from s upwards, so
                // the k-th must have code k + 1.
                EXPECT_EQ(c.ityp[s->nshell + k], k + 1) << z << " " << code;
                EXPECT_EQ(a->code[k], k + 1) << z << " " << code;
                EXPECT_EQ(NSHEL.kng[s->nshell + k + 1], 1);
            }
            // each augmenting exponent is below every exponent of its angular momentum in the set
            for (int k = 0; k < naug; ++k) {
                const double e = NSHEL.ex[NSHEL.kstart[s->nshell + k + 1]];
                for (int32_t j = 1; j <= s->nshell; ++j) {
                    // Only shells of the same angular momentum are compared, and j stops at the
                    // end of the plain set, so an extra shell is never compared with itself.
                    if (c.ityp[j - 1] != k + 1) continue;
                    for (int32_t p = NSHEL.kstart[j]; p < NSHEL.kstart[j] + NSHEL.kng[j]; ++p) {
                        EXPECT_LT(e, NSHEL.ex[p]) << z << " " << code;
                    }
                }
            }
            // Each shell here has a single angular part, whose number is the family code less one.
            for (int32_t k = 1; k <= NSHEL.nshell; ++k)
                EXPECT_NEAR(self_overlap_g(k, c.ityp[k - 1] - 1), 1.0, 1e-11) << z << " " << code << " shell " << k;
        }
}

TEST(Pcn, EdgeCases) {
    struct Row {
        // A zero in functions means that the function count is not compared for that row.
        int32_t z, code, shells, prims, functions;
        const char* layout;  // empty: not checked
    };
    // The counts follow from the layout. Carbon at code 11 has nine shells and 5+5+1+3+1+1+1+1+1 =
    // 19 primitives, of which the last three shells are the augmentation.
    const Row rows[] = {
        {1, 0, 2, 3, 2, "s2 s1"},
        {1, 10, 3, 4, 3, "s2 s1 s1"},
        {1, 14, 22, 26, 0, ""},  // four augmenting shells, s to f
        {2, 14, 22, 26, 0, ""},
        {3, 10, 6, 10, 0, "s3 s3 s1 p1 s1 p1"},
        {12, 10, 8, 23, 0, "s5 s5 s5 s1 p4 p1 s1 p1"},
        {6, 11, 9, 19, 0, "s5 s5 s1 p3 p1 d1 s1 p1 d1"},
        {5, 13, 23, 43, 0, ""},  // B APC3: 38 + 5
        {6, 3, 18, 38, 0, ""},
        {6, 4, 26, 49, 0, "s11 s10 s1 s1 s1 s1 s1 s1 p5 p1 p1 p1 p1 p1 p1 d1 d1 d1 d1 d1 d1 f1 f1 f1 g1 g1"},
        {5, 4, 26, 48, 0, ""},
        {7, 4, 26, 48, 0, ""},
        {10, 14, 31, 53, 0, ""},
        {11, 2, 9, 38, 0, "s9 s8 s9 s1 s1 p7 p1 p1 d1"},
        {12, 2, 9, 39, 0, "s9 s9 s9 s1 s1 p7 p1 p1 d1"},
        {11, 4, 17, 63, 0, ""},
        {13, 4, 24, 79, 0, "s15 s11 s13 s1 s1 s1 s1 p11 p10 p1 p1 p1 p1 d1 d1 d1 d1 d1 d1 f1 f1 f1 g1 g1"},
        {14, 4, 24, 80, 0, "s15 s12 s12 s1 s1 s1 s1 p11 p11 p1 p1 p1 p1 d1 d1 d1 d1 d1 d1 f1 f1 f1 g1 g1"},
        {13, 14, 29, 84, 0, ""},
        {14, 14, 29, 85, 0, ""},
        {18, 14, 29, 85, 0, ""}};
    for (const Row& r : rows) {
        NamedCaller c;
        traced(c, r.z, r.code);
        EXPECT_EQ(NSHEL.nshell, r.shells) << r.z << " " << r.code;
        EXPECT_EQ(c.nprim, r.prims) << r.z << " " << r.code;
        if (r.functions) {
            EXPECT_EQ(c.loc, r.functions) << r.z << " " << r.code;
        }
        // An empty layout begins with the terminating zero, so this test is false for it.
        if (*r.layout) {
            EXPECT_EQ(layout_of(c), r.layout) << r.z << " " << r.code;
        }
        // g is the highest angular momentum of the family
        for (int32_t k = 1; k <= NSHEL.nshell; ++k) EXPECT_LE(NSHEL.ktype[k], 5);
    }
}

TEST(Pcn, PrintedRowsDigitForDigit) {
    struct Row {
        int32_t z, code, first;
        const char* rows;
    };
    // The augmenting shells are the last lines of each text: one s line for hydrogen and helium,
    // and s, p and d lines for carbon.
    const Row rows[] = {{1, 10, 1, "s 4.3448 0.66049 / 0.079299 0.42422\ns 0.13669\ns 0.027174"},
                        {2, 10, 1, "s 13.21 1.9434 / 0.043506 0.21166\ns 0.35443\ns 0.06237"},
                        {6, 11, 1,
                         "s 1252.6 188.57 42.839 11.818 3.5567 / 0.0055736 0.041496 0.18263 0.46129 0.44931\n"
                         "s 188.57 42.839 11.818 3.5567 0.54258 / -0.0002744 -0.0025583 -0.033375 -0.087305 0.53415\n"
                         "s 0.16058\np 9.1426 1.9298 0.52522 / 0.044499 0.23108 0.51227\np 0.13608\nd 0.8\n"
                         "s 0.044856\np 0.033518\nd 0.10055"}};
    for (const Row& r : rows) {
        NamedCaller c;
        OUTPUT.normf = 1;
        traced(c, r.z, r.code);
        // The comparison ends with the last printed line and would not notice further shells. For
        // carbon the nine lines agree with the nine shells that EdgeCases requires.
        expect_rows(c, r.first, r.rows, "Z=" + std::to_string(r.z));
    }
    // the tightest s exponent of oxygen by level
    const char* tight[5] = {"812.12", "2306.7", "14782", "164030", "1259700"};
    // n serves both as the level code and as the index into tight. The value looked at is the
    // first primitive of the first shell.
    for (int32_t n = 0; n < 5; ++n) {
        NamedCaller c;
        traced(c, 8, n);
        EXPECT_TRUE(MatchesDigits(NSHEL.ex[1], tight[n])) << n;
    }
}

// Over the whole family: exponents from just under 0.005 (sodium APC4) to above 9e6 (argon PC4),
// contractions of at most 15 primitives (sodium to argon PC4).
TEST(Pcn, RangeOfTheFamily) {
    // Both limits start at values that any real exponent replaces, so the first primitive sets
    // them.
    double lo = 1e300, hi = 0;
    int32_t zlo = 0, zhi = 0, longest = 0;
    for (int32_t z = 1; z <= 18; ++z)
        for (int32_t code : {4, 14}) {
            NamedCaller c;
            traced(c, z, code);
            for (int32_t p = 1; p <= c.nprim; ++p) {
                // The element is recorded together with the exponent. The comparisons are strict,
                // so when code 14 repeats the exponents of code 4 the record does not change.
                if (NSHEL.ex[p] < lo) lo = NSHEL.ex[p], zlo = z;
                if (NSHEL.ex[p] > hi) hi = NSHEL.ex[p], zhi = z;
            }
            for (int32_t k = 1; k <= NSHEL.nshell; ++k) longest = std::max(longest, NSHEL.kng[k]);
        }
    EXPECT_EQ(zlo, 11);
    EXPECT_LT(lo, 0.005);
    EXPECT_GT(lo, 0.004);
    EXPECT_EQ(zhi, 18);
    EXPECT_GT(hi, 9e6);
    EXPECT_EQ(longest, 15);
}

// The trace lines, from the master alone.
TEST(Pcn, TraceLines) {
    NamedCaller c;
    // The whole text is compared, so column padding and line order count. An augmented code prints
    // T and is followed by NEND lines; the plain code below prints F and none.
    EXPECT_EQ(traced(c, 6, 12),
              " LDIFF, NTMP, NROW T           3           3\n"
              " NEND           3\n NEND           4\n NEND           4\n NEND           4\n NEND           4\n");
    NamedCaller p;
    EXPECT_EQ(traced(p, 1, 0), " LDIFF, NTMP, NROW F           1           1\n");
    NamedCaller w;
    // PAR is global, so the flag is set back to 1 as soon as the silent run is over.
    PAR.maswrk = 0;
    EXPECT_EQ(traced(w, 6, 12), "");
    PAR.maswrk = 1;
    EXPECT_EQ(NSHEL.nshell, 14);  // the worker builds the same shells
}

TEST(Pcn, ElementLimit) {
    NamedCaller c;
    // The stream has to be installed before the call, because it adds the shell count after the
    // stop line. The pattern fixes the order: family message, general stop line, then a count of
    // 0, which shows that the refusal came before any shell was appended.
    KORVID_EXPECT_STOP(
        {
            watch_stop_lines();
            c.pcn(19, 1);
        },
        "PC-N BASIS SETS EXIST ONLY UP TO AR\\..*ILLEGAL GENERAL  BASIS FUNCTION REQUESTED\\..*SHELLS IN TABLE 0");
}

}  // namespace
}  // namespace korvid::basis_test
