// Correlation-consistent sets: the entry's shells, checks and stops, the row data and the add-ons.
#include "basis/cc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "basis/tests/digits.h"
#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// Drives the set builder at three levels and compares the results with literal numbers. The entry
// tests send a word through cc_request_code and ccnbas and then read the global shell table NSHEL
// together with the caller's own arrays and counters. The row and add-on tests call the lower
// routines directly on the staging arrays of Stage, where a row routine has to run first because
// the add-ons append after the count it leaves. The death tests check the text and order of the
// stops. NSHEL, OUTPUT and PAR are shared by all of this, so a test that needs two builds copies
// what it wants to keep before the second one.
struct CcCaller : Caller {
    std::vector<double> cg = std::vector<double>(MXGTOT);
    void cc(int32_t z, const char* word) {
        const int32_t code = cc_request_code(word);
        ASSERT_NE(code, 0) << word;
        ccnbas(z, cs.data(), cp.data(), cd.data(), cf.data(), cg.data(), ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF,
               MAXF, loc, nprim, ns.data(), code);
    }
    const std::vector<double>& given(int l) const {
        const std::vector<double>* a[5] = {&cs, &cp, &cd, &cf, &cg};
        return *a[l];
    }
};

// Staging arrays of a row routine, zeroed.
struct Stage {
    // c[0] to c[4] hold the s, p, d, f and g coefficients, all indexed by the same position as ex.
    // A position belongs to the one array that is nonzero there, which is what type_at relies on.
    std::vector<double> ex = std::vector<double>(CC_STAGE),
                        c[5] = {std::vector<double>(CC_STAGE), std::vector<double>(CC_STAGE),
                                std::vector<double>(CC_STAGE), std::vector<double>(CC_STAGE),
                                std::vector<double>(CC_STAGE)};
    // Starts at a value no finished row can have, so a routine that forgets to set it shows up in
    // the count checks.
    int32_t count = -1;
    // Picks the routine by the row of the periodic table: z = 2 goes to ccn001, 10 to ccn002, 18
    // to ccn003, and everything above to ccn004. The first-row routine takes no g array, so c[4]
    // stays zero for hydrogen and helium.
    void row(int32_t z, int32_t n) {
        if (z <= 2)
            ccn001(ex.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data(), z, n, count);
        else if (z <= 10)
            ccn002(ex.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), z, n, count);
        else if (z <= 18)
            ccn003(ex.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), z, n, count);
        else
            ccn004(ex.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), z, n, count);
    }
    // Type 1..5 of position p (1-based), 0 when no array holds a coefficient there.
    int type_at(int p) const {
        // The first nonzero array sets t to its type and a second one turns it into -1, where it
        // stays. A position claimed by two arrays therefore never passes for a valid type.
        int t = 0;
        for (int l = 0; l < 5; ++l)
            if (c[l][p - 1] != 0) t = t == 0 ? l + 1 : -1;
        return t;
    }
};

// Self-overlap of the axis-power component of shell k's type, from the NSHEL coefficients.
double overlap_of(int32_t k, int l) {
    const Nshel& s = NSHEL;
    const double* c[5] = {s.cs.data(), s.cp.data(), s.cd.data(), s.cf.data(), s.cg.data()};
    // These are the double factorials (2l-1)!! from the integral of x^(2l) exp(-a r^2), which is
    // (2l-1)!!/(2a)^l times (pi/a)^1.5. For the single hydrogen p primitive, exponent 0.727 gives
    // a = 1.454 and an integral of about 1.0922; the coefficient 0.95688 squared is about 0.9156,
    // and the product is 1.
    const double dfact[5] = {1, 1, 3, 15, 105};
    double sum = 0;
    for (int32_t i = s.kstart[k]; i < s.kstart[k] + s.kng[k]; ++i)
        for (int32_t j = s.kstart[k]; j < s.kstart[k] + s.kng[k]; ++j) {
            const double a = s.ex[i] + s.ex[j];
            sum += c[l][i] * c[l][j] * dfact[l] / std::pow(2 * a, l) * std::pow(M_PI / a, 1.5);
        }
    return sum;
}

// Output of unit 6 while `body` runs.
template <class F>
std::string unit6_of(F body) {
    // The stream is put back to stdout before the file is read and closed, so no later output can
    // go to a closed file. The flush and rewind are needed because the same handle switches from
    // writing to reading.
    std::FILE* f = std::tmpfile();
    set_unit_stream(6, f);
    body();
    set_unit_stream(6, stdout);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) text += buf;
    std::fclose(f);
    return text;
}

// The code is a sum: the ones digit 1 to 5 is the level from D to 6, 10 is added for the leading A
// and 100 for the trailing C. ACCQC is thus 100 + 10 + 3 = 113. Words outside the twenty,
// including a bare prefix and the empty word, give 0, which CcCaller::cc treats as a failure.
TEST(CcEntry, RequestCodesOfTheTwentyWords) {
    struct Row {
        const char* word;
        int32_t code;
    };
    const Row rows[] = {{"CCD", 1},     {"CCT", 2},     {"CCQ", 3},    {"CC5", 4},     {"CC6", 5},     {"ACCD", 11},
                        {"ACCT", 12},   {"ACCQ", 13},   {"ACC5", 14},  {"ACC6", 15},   {"CCDC", 101},  {"CCTC", 102},
                        {"CCQC", 103},  {"CC5C", 104},  {"CC6C", 105}, {"ACCDC", 111}, {"ACCTC", 112}, {"ACCQC", 113},
                        {"ACC5C", 114}, {"ACC6C", 115}, {"CC7", 0},    {"N31", 0},     {"ACC", 0},     {"", 0}};
    for (const Row& r : rows) EXPECT_EQ(cc_request_code(r.word), r.code) << r.word;
}

// Runs the smallest set with both values of normf and follows each number to its place. Three
// shells s, s, p with 3, 1 and 1 primitives give 5 primitives and 1 + 1 + 3 = 5 functions, so the
// p shell starts at function 3 and covers components 2 to 4.
TEST(CcEntry, HydrogenDoubleZetaInTheShellTable) {
    for (int32_t normf : {0, 1}) {
        CcCaller c;
        OUTPUT.normf = normf;
        c.cc(1, "CCD");
        // Reset before the first ASSERT, which would return from the test and leave the flag at 1
        // for the tests that follow.
        OUTPUT.normf = 0;
        ASSERT_EQ(NSHEL.nshell, 3);
        EXPECT_EQ(c.nprim, 5);
        EXPECT_EQ(c.loc, 5);
        EXPECT_EQ(c.ns[0], 3);
        const int32_t types[3] = {1, 1, 2}, kng[3] = {3, 1, 1}, kloc[3] = {1, 2, 3}, kmin[3] = {1, 1, 2},
                      kmax[3] = {1, 1, 4};
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(c.ityp[k - 1], types[k - 1]);
            EXPECT_EQ(NSHEL.ktype[k], types[k - 1]);
            EXPECT_EQ(NSHEL.kng[k], kng[k - 1]);
            EXPECT_EQ(NSHEL.kloc[k], kloc[k - 1]);
            EXPECT_EQ(NSHEL.kmin[k], kmin[k - 1]);
            EXPECT_EQ(NSHEL.kmax[k], kmax[k - 1]);
            EXPECT_EQ(NSHEL.katom[k], 1);
        }
        const double ex[5] = {13.01, 1.962, 0.4446, 0.122, 0.727};
        // With normf = 1 the table holds the given coefficient times the norm of its primitive:
        // for 13.01 that is (2 * 13.01 / pi)^0.75 = 4.882, and 4.882 * 0.019685 = 0.0961. With
        // normf = 0 the whole contraction is also scaled to unit overlap, here by a common factor
        // of about 1.7017, which gives 0.1635.
        const double table0[3] = {0.1635484228, 0.2774175417, 0.3157493070};
        const double table1[3] = {0.0961066598, 0.1630200577, 0.1855451170};
        const double given0[3] = {0.0334987264, 0.2348008012, 0.8136829579};
        const double given1[3] = {0.019685, 0.137977, 0.478148};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(NSHEL.ex[1 + i], ex[i]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(NSHEL.cs[1 + i], normf == 0 ? table0[i] : table1[i], 1e-10) << i;
            EXPECT_NEAR(c.cs[i], normf == 0 ? given0[i] : given1[i], 1e-10) << i;
            EXPECT_EQ(NSHEL.cp[1 + i], 0.0);
        }
        // Index 4 here and index 3 in the caller's array are the same primitive, since NSHEL
        // counts from 1. The table holds the coefficient with the primitive norm included, (2 *
        // 0.122 / pi)^0.75 = 0.1471, while the caller's array holds the bare 1.
        EXPECT_NEAR(NSHEL.cs[4], 0.1471227944, 1e-10);
        EXPECT_NEAR(NSHEL.cp[5], 0.9568813751, 1e-10);
        EXPECT_EQ(NSHEL.cs[5], 0.0);
        EXPECT_NEAR(c.cs[3], 1.0, 1e-12);
        EXPECT_NEAR(c.cp[4], 1.0, 1e-12);
    }
}

// The function count takes 1, 3, 6, 10, 15 and 21 Cartesian components for s up to h. Carbon CCD
// has 3 s, 2 p and 1 d shells, so 3 + 6 + 6 = 15. Lithium ACCDC counts as a plain core-valence set
// because lithium has no augmented one.
TEST(CcEntry, ShellPrimitiveAndFunctionCounts) {
    struct Row {
        const char* word;
        int32_t z, shells, prims, functions;
    };
    // shells / primitives / Cartesian functions counted by hand from the sets' compositions
    const Row rows[] = {
        {"CCD", 6, 6, 22, 15},      {"ACC5C", 9, 39, 60, 209}, {"ACC6", 2, 22, 26, 95},    {"CCD", 13, 9, 51, 25},
        {"CCDC", 13, 11, 53, 29},   {"ACCDC", 3, 8, 24, 19},   {"CCDC", 1, 3, 5, 5},       {"CC6C", 1, 18, 22, 75},
        {"ACCT", 3, 10, 28, 35},    {"CC5", 36, 25, 153, 119}, {"CC5", 11, 22, 77, 109},   {"CCD", 20, 11, 89, 29},
        {"ACCQ", 36, 25, 137, 119}, {"CC6", 18, 28, 89, 150},  {"ACCQC", 13, 34, 84, 174},
    };
    for (const Row& r : rows) {
        CcCaller c;
        // Captured because the lithium rows with an augmented word print a warning that would
        // otherwise land in the test output.
        std::string out = unit6_of([&] { c.cc(r.z, r.word); });
        EXPECT_EQ(NSHEL.nshell, r.shells) << r.word << " " << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.word << " " << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.word << " " << r.z;
        EXPECT_EQ(c.ns[0], r.shells) << r.word << " " << r.z;
        EXPECT_EQ(c.ovfsh + c.ovfpr, 0);
    }
}

TEST(CcEntry, CarbonDoubleZetaLayout) {
    CcCaller c;
    c.cc(6, "CCD");
    const int32_t types[6] = {1, 1, 1, 2, 2, 3}, kng[6] = {8, 8, 1, 3, 1, 1};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(c.ityp[k - 1], types[k - 1]);
        EXPECT_EQ(NSHEL.kng[k], kng[k - 1]);
    }
    // Both contracted s functions use the same eight exponents, and each shell stores its own
    // copy: positions 1 to 8 and 9 to 16. The single s primitive therefore comes at position 17.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(NSHEL.ex[1 + i], NSHEL.ex[9 + i]);
    EXPECT_EQ(NSHEL.ex[1], 6665.0);
    EXPECT_EQ(NSHEL.ex[17], 0.1596);
}

TEST(CcEntry, LithiumAugmentedCoreValenceFallsBackToCoreValence) {
    CcCaller c;
    unit6_of([&] { c.cc(3, "ACCDC"); });
    ASSERT_EQ(NSHEL.nshell, 8);
    // The first six shells are the plain double-zeta set and the last two are the core-valence s
    // and p. A diffuse shell would make the count larger than 8.
    const int32_t types[8] = {1, 1, 1, 2, 2, 3, 1, 2}, kng[8] = {8, 8, 1, 3, 1, 1, 1, 1};
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(c.ityp[k - 1], types[k - 1]) << k;
        EXPECT_EQ(NSHEL.kng[k], kng[k - 1]) << k;
    }
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[7]], 0.906);
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[8]], 3.242);
}

// The plain set gets a tight d appended as shell 9 and has its own d exponent changed to 0.19. The
// core-valence request takes neither step: its d stays at 0.189, and shells 9 to 11 are the
// core-valence s, p and d.
TEST(CcEntry, AluminiumTightDAndCoreValence) {
    CcCaller a;
    a.cc(13, "CCD");
    ASSERT_EQ(NSHEL.nshell, 9);
    EXPECT_EQ(a.ityp[7], 3);
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[8]], 0.19);
    EXPECT_EQ(a.ityp[8], 3);
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[9]], 1.195);

    CcCaller b;
    b.cc(13, "CCDC");
    ASSERT_EQ(NSHEL.nshell, 11);
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[8]], 0.189);
    const int32_t types[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.ityp[8 + i], types[i]);
}

TEST(CcEntry, CoreValenceDroppedForHydrogenAndHelium) {
    for (int32_t z : {1, 2})
        for (auto [with, without] : {std::pair{"CCDC", "CCD"}, {"CC6C", "CC6"}, {"ACCTC", "ACCT"}}) {
            CcCaller a;
            const std::string out = unit6_of([&] { a.cc(z, with); });
            EXPECT_EQ(out, "");
            // The next build writes into the same global table, so the first result has to be
            // copied out before it.
            const auto first = std::make_unique<Nshel>(NSHEL);
            CcCaller b;
            b.cc(z, without);
            ASSERT_EQ(first->nshell, NSHEL.nshell) << with;
            EXPECT_EQ(a.nprim, b.nprim);
            for (int32_t p = 1; p <= b.nprim; ++p) {
                EXPECT_EQ(first->ex[p], NSHEL.ex[p]);
                EXPECT_EQ(first->cs[p], NSHEL.cs[p]);
                EXPECT_EQ(first->cf[p], NSHEL.cf[p]);
            }
        }
}

// An augmented request for an element without diffuse functions is not an error. The result must
// have the same shell and primitive counts as the plain word, and the same last exponent, which is
// where an appended diffuse shell would show.
TEST(CcEntry, MissingAugmentedSetWarnsAndGoesOnWithThePlainSet) {
    struct Row {
        int32_t z;
        const char *aug, *plain;
    };
    for (const Row& r : {Row{3, "ACCT", "CCT"}, Row{4, "ACCD", "CCD"}, Row{11, "ACCQ", "CCQ"}, Row{12, "ACC5", "CC5"},
                         Row{20, "ACCT", "CCT"}, Row{3, "ACCDC", "CCDC"}, Row{11, "ACCTC", "CCTC"}}) {
        CcCaller a;
        const std::string out = unit6_of([&] { a.cc(r.z, r.aug); });
        EXPECT_NE(out.find("WARNING! NO AUG-CC-PVNZ BASIS FOR ELEMENT = "), std::string::npos) << out;
        EXPECT_NE(out.find(" " + std::to_string(r.z) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\n CONTINUING WITH REGULAR CC-PVNZ BASIS\n"), std::string::npos) << out;
        const int32_t shells = NSHEL.nshell, prims = a.nprim;
        const double last = NSHEL.ex[prims];
        CcCaller b;
        const std::string quiet = unit6_of([&] { b.cc(r.z, r.plain); });
        EXPECT_EQ(quiet, "");
        EXPECT_EQ(shells, NSHEL.nshell) << r.aug << " " << r.z;
        EXPECT_EQ(prims, b.nprim);
        EXPECT_EQ(last, NSHEL.ex[b.nprim]);
    }
    // the lines come from the master only
    CcCaller m;
    // Cleared only around the one call and set back before the check, so the later tests run as
    // master again.
    PAR.maswrk = 0;
    const std::string none = unit6_of([&] { m.cc(3, "ACCT"); });
    PAR.maswrk = 1;
    EXPECT_EQ(none, "");
}

TEST(CcEntry, ChargeZeroOrBelowTakesHydrogen) {
    for (const char* word : {"CCD", "ACCT", "CC6", "ACC5C"}) {
        CcCaller h;
        h.cc(1, word);
        const auto ref = std::make_unique<Nshel>(NSHEL);
        for (int32_t z : {0, -3}) {
            CcCaller c;
            c.cc(z, word);
            ASSERT_EQ(NSHEL.nshell, ref->nshell) << word << z;
            ASSERT_EQ(c.nprim, h.nprim);
            for (int32_t p = 1; p <= c.nprim; ++p) EXPECT_EQ(NSHEL.ex[p], ref->ex[p]);
        }
    }
}

// With MXSH - 1 shells already present, the first hydrogen shell takes the last slot and the
// second one finds no room. The shell counter still moves to MXSH + 1, so after an overflow it is
// one past the table and ovfsh has to be looked at before nshell is used as a loop bound.
TEST(CcEntry, ShellTableOverflowStopsAtTheShellThatDoesNotFit) {
    CcCaller c;
    NSHEL.nshell = MXSH - 1;
    c.cc(1, "CCD");
    EXPECT_EQ(NSHEL.nshell, MXSH + 1);
    EXPECT_EQ(c.ovfsh, 1);
    EXPECT_EQ(c.ovfpr, 0);
    EXPECT_EQ(c.ns[0], 1);  // only the first shell went in
    EXPECT_EQ(c.nprim, 3);
    EXPECT_EQ(c.loc, 1);
}

TEST(CcEntry, PrimitiveOverflowWritesTheShellEntryOnly) {
    CcCaller c;
    // The first shell has 3 primitives, so it would run from MXGTOT - 1 to MXGTOT + 1, one past
    // the end. Its start, length and function offset 41 are recorded and nprim advances, but loc
    // stays at 40 and no exponent or coefficient is stored.
    c.nprim = MXGTOT - 2;
    c.loc = 40;
    c.cc(1, "CCD");
    EXPECT_EQ(c.ovfpr, 1);
    EXPECT_EQ(c.ovfsh, 0);
    EXPECT_EQ(NSHEL.nshell, 1);
    EXPECT_EQ(NSHEL.kstart[1], MXGTOT - 1);
    EXPECT_EQ(NSHEL.kng[1], 3);
    EXPECT_EQ(NSHEL.kloc[1], 41);
    EXPECT_EQ(c.nprim, MXGTOT + 1);
    EXPECT_EQ(c.loc, 40);
    EXPECT_EQ(NSHEL.ex[MXGTOT - 1], 0.0);
    EXPECT_EQ(c.cs[MXGTOT - 2], 0.0);
}

// Refusals: the line (list-directed, master), then the basis stop or the plain abnormal end.
TEST(CcEntryDeathTest, RefusalsAndTheirOrder) {
    struct Row {
        int32_t z;
        const char* word;
        const char* pattern;
    };
    const char* illegal = "ILLEGAL GENERAL  BASIS FUNCTION REQUESTED";
    // The patterns are regular expressions: the " +" before a number means one or more blanks from
    // the list-directed output, not a plus sign. Each is anchored at the start of the output, so
    // the message given must be the first one printed. For beryllium ACC6 the warning about the
    // missing augmented set comes first, and the stop then comes from the row routine.
    const Row rows[] = {
        {25, "CC6", "NO CC-PV6Z BASIS FOR ELEMENT = +25\n"},  // before the transition-metal stop
        {25, "CCDC", "NO CC-PCVNZ BASIS FOR ELEMENT = +25\n"},
        {37, "CC6", "NO CC-PV6Z BASIS FOR ELEMENT = +37\n"},  // before the Kr limit
        {37, "CCD", "CC-PVNZ BASES EXIST ONLY UP TO KR.\n"},
        {20, "ACCDC", "NO CC-PCVNZ BASIS FOR ELEMENT = +20\n"},  // before the augmented warning
        {19, "ACCD", "AUG-CC-PVNZ BASIS DOES NOT EXIST FOR K,CA\n"},
        {19, "CCT", "CC-PVNZ BASIS DOES NOT EXIST FOR K.\n"},
        {11, "CC6", "NO CC-PV6Z BASIS FOR ELEMENT = +11\n"},
        {12, "ACC6", "NO CC-PV6Z BASIS FOR ELEMENT = +12\n"},
        {11, "CC6C", "NO CC-PV6Z BASIS FOR ELEMENT = +11\n"},
        {36, "CC6", "NO CC-PV6Z BASIS FOR ELEMENT = +36\n"},
        {4, "CCDC", "NO CC-PCVNZ BASIS FOR ELEMENT = +4\n"},
        {4, "ACCQC", "NO CC-PCVNZ BASIS FOR ELEMENT = +4\n"},
        {3, "CC5C", "NO CC-PCVNZ BASIS FOR ELEMENT = +3\n"},
        {13, "CC5C", "NO CC-PCVNZ BASIS FOR ELEMENT = +13\n"},
        {6, "CC6C", "NO CC-PCVNZ BASIS FOR ELEMENT = +6\n"},
        {17, "ACC6C", "NO CC-PCVNZ BASIS FOR ELEMENT = +17\n"},
        {3, "CC6", "CC-PV6Z BASIS DOES NOT EXIST FOR LI\n"},
        {4, "ACC6",
         "WARNING! NO AUG-CC-PVNZ BASIS FOR ELEMENT = +4\n CONTINUING WITH REGULAR CC-PVNZ BASIS\n "
         "CC-PV6Z BASIS DOES NOT EXIST FOR BE\n"},
    };
    for (const Row& r : rows) {
        CcCaller c;
        KORVID_EXPECT_STOP(c.cc(r.z, r.word), std::string("^ ") + r.pattern + "(.|\n)*" + illegal)
            << r.word << " " << r.z;
    }
    // First, a middle and last element of the blocked range. These stops end with the abnormal
    // termination text and not with the illegal basis line of the rows above.
    for (int32_t z : {21, 25, 30}) {
        CcCaller c;
        KORVID_EXPECT_STOP(c.cc(z, "CCD"),
                           "^ 1ST ROW TM ELEMENTS ARE PRESENTLY DEACTIVATED\n(.|\n)*TERMINATED -ABNORMALLY")
            << z;
    }
}

TEST(CcEntryDeathTest, TransitionMetalStopIsNotABasisError) {
    CcCaller c;
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            c.cc(26, "CCT");
            std::_Exit(0);
        },
        stopped_abnormally, "^ 1ST ROW TM ELEMENTS ARE PRESENTLY DEACTIVATED\n[^I]*EXECUTION OF KORVID TERMINATED");
}

TEST(CcEntry, EveryShellIsNormalised) {
    for (int32_t z : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 17, 18, 20, 31, 34, 36})
        for (const char* word : {"CCD", "CCT", "CCQ", "CC5", "CC6", "ACCQ", "CCTC"}) {
            const int32_t n = cc_request_code(word) % 10;
            // These requests end the process, so they have to be skipped and cannot be tried. The
            // line after it does the same for core-valence words; index 3 of a three-letter word
            // is its terminating zero, so that read stays inside the string.
            if (n == 5 && (z == 3 || z == 4 || z == 11 || z == 12 || z > 18)) continue;
            if (word[3] == 'C' && (z == 4 || z > 18)) continue;
            CcCaller c;
            unit6_of([&] { c.cc(z, word); });
            for (int32_t k = 1; k <= NSHEL.nshell; ++k)
                EXPECT_NEAR(overlap_of(k, NSHEL.ktype[k] - 1), 1.0, 1e-9) << word << " " << z << " shell " << k;
        }
}

// N of every element and level, as the sets' inventories give it.
TEST(CcRows, PositionCountsAndTypesFollowTheLayout) {
    struct Row {
        std::vector<int32_t> zs;
        int32_t n[5];
    };
    const Row rows[] = {
        {{1}, {5, 8, 12, 17, 22}},
        {{2}, {5, 9, 13, 17, 22}},
        {{3}, {22, 28, 33, 40, 0}},
        {{4}, {22, 28, 33, 41, 0}},
        {{5, 6, 7, 8, 9, 10}, {22, 26, 33, 41, 49}},
        {{11}, {50, 65, 78, 77, 0}},
        {{12}, {50, 62, 69, 85, 0}},
        {{13, 14, 15, 16, 17, 18}, {50, 60, 67, 81, 88}},
        {{20}, {89, 119, 131, 151, 0}},
        {{31, 32, 33, 34, 35, 36}, {90, 119, 132, 153, 0}},
    };
    for (const Row& r : rows)
        for (int32_t z : r.zs)
            for (int32_t n = 1; n <= 5; ++n) {
                // A zero marks a level the element does not have, and calling the row routine for
                // it would stop the test program.
                if (r.n[n - 1] == 0) continue;
                Stage s;
                s.row(z, n);
                ASSERT_EQ(s.count, r.n[n - 1]) << z << " " << n;
                EXPECT_EQ(s.ex[s.count], 0.0);
                // the positions walk exactly the layout: types by shell, one array per position
                int32_t nshl = 0, types[CC_LAYOUT], counts[CC_LAYOUT];
                // The three zeros ask for the plain layout without add-ons, which is what a row
                // routine alone fills.
                ccnshl(z, nshl, types, counts, n, 0, 0, 0);
                int p = 1;
                for (int k = 0; k < nshl; ++k) {
                    for (int j = 0; j < counts[k]; ++j, ++p) {
                        EXPECT_EQ(s.type_at(p), types[k]) << z << " " << n << " position " << p;
                        EXPECT_GT(s.ex[p - 1], 0.0);
                    }
                    if (counts[k] == 1) {
                        // p has already moved past the shell, so its last position is p - 1 and
                        // the zero-based index is p - 2. In hydrogen double zeta the second shell
                        // is position 4: p is 5 afterwards and index 3 is read.
                        EXPECT_EQ(s.c[types[k] - 1][p - 2], 1.0) << z << " " << n;
                    }
                }
                EXPECT_EQ(p - 1, s.count) << z << " " << n;
            }
}

TEST(CcRows, StoredOrders) {
    // Takes a 1-based position and returns k exponents from there, so at(2, 5, 11, 5) reads
    // indices 10 to 14.
    auto at = [](int32_t z, int32_t n, int from, int k) {
        Stage s;
        s.row(z, n);
        return std::vector<double>(s.ex.begin() + from - 1, s.ex.begin() + from - 1 + k);
    };
    using V = std::vector<double>;
    // The order inside a block differs between sets: these helium p exponents rise, while the
    // hydrogen f pair below falls. The comparison is exact and ordered, so sorting a table would
    // fail here even with correct values.
    EXPECT_EQ(at(2, 5, 11, 5), (V{0.387, 0.984, 2.498, 6.342, 16.104}));   // He cc-pV6Z p
    EXPECT_EQ(at(2, 5, 20, 3), (V{1.292, 3.462, 9.276}));                  // and its f
    EXPECT_EQ(at(1, 4, 16, 2), (V{2.506, 0.875}));                         // H cc-pV5Z f, last
    EXPECT_EQ(at(12, 3, 64, 3), (V{0.106, 0.1944, 0.357}));                // Mg cc-pVQZ d
    EXPECT_EQ(at(12, 3, 67, 2), (V{0.181, 0.359}));                        // and f
    EXPECT_EQ(at(17, 2, 58, 2), (V{1.046, 0.344}));                        // Cl cc-pVTZ d
    EXPECT_EQ(at(36, 4, 149, 5), (V{0.315, 0.587, 1.094, 0.501, 1.104}));  // Kr cc-pV5Z f, g
    EXPECT_EQ(at(20, 4, 147, 5), (V{0.086, 0.258, 0.7741, 0.1012, 0.3023}));
    EXPECT_EQ(at(6, 5, 47, 3), (V{2.652, 1.204, 0.547}));     // C cc-pV6Z g
    EXPECT_EQ(at(18, 5, 86, 3), (V{1.845, 0.9657, 0.5055}));  // Ar cc-pV6Z g
    EXPECT_EQ(at(3, 1, 22, 1), (V{0.1239}));                  // the original Li set
    EXPECT_EQ(at(11, 1, 50, 1), (V{0.0973}));                 // and Na
    // sodium cc-pV5Z: the third contracted s function leaves out 1224000.0
    Stage na;
    na.row(11, 4);
    EXPECT_EQ(na.ex[0], 1224000.0);
    EXPECT_EQ(na.ex[15], 1224000.0);
    EXPECT_EQ(na.ex[30], 183200.0);
    EXPECT_EQ(na.ex[44], 0.3964);
    // the largest s exponents as published
    EXPECT_EQ(at(1, 5, 1, 1), (V{1776.776}));
    EXPECT_EQ(at(36, 1, 1, 1), (V{681358.8}));
    EXPECT_EQ(at(36, 2, 1, 1), (V{11718110.0}));
    EXPECT_EQ(at(36, 4, 1, 1), (V{182822100.0}));
    EXPECT_EQ(at(20, 1, 1, 1), (V{190000.7}));
}

// The 90 positions are four s contractions of 13, one s, three p contractions of 10, one p, a d
// contraction of 5 and one d: 52 + 1 + 30 + 1 + 5 + 1. The offsets below follow from this, for
// example 53 + 2 * 10 = 73 for the third p contraction.
TEST(CcRows, KryptonDoubleZetaAsTheWorkedExample) {
    Stage s;
    s.row(36, 1);
    ASSERT_EQ(s.count, 90);
    const double sx[13] = {681358.8, 102126.5, 23243.71, 6582.007, 2146.429, 774.3378, 301.6702,
                           123.4118, 38.56755, 16.63738, 5.198795, 2.294814, 0.485211};
    const double s1[13] = {0.0001969, 0.0015286, 0.00795,    0.0324938, 0.106724,   0.2675701, 0.4201851,
                           0.2858015, 0.0322461, -0.0076828, 0.0029393, -0.0014662, 0.0004144};
    const double s4[13] = {-0.0000079, -0.0000614, -0.000323, -0.001333,  -0.0046672, -0.0131352, -0.0290342,
                           -0.0290173, 0.1002664,  0.2103818, -0.2332471, -0.5546497, 0.6969522};
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 13; ++i) EXPECT_EQ(s.ex[13 * f + i], sx[i]);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(s.c[0][i], s1[i]);
        EXPECT_EQ(s.c[0][39 + i], s4[i]);
    }
    EXPECT_EQ(s.ex[52], 0.18627);
    const double px[10] = {4474.27,  1060.579, 342.2081, 128.9984, 53.08722,
                           22.95942, 9.5073,   4.083055, 1.750446, 0.52919};
    const double p3[10] = {0.0001701, 0.0014064,  0.0073963,  0.0248254,  0.0557155,
                           0.0412132, -0.0876057, -0.2440586, -0.0295007, 0.6012295};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s.ex[53 + i], px[i]);
        EXPECT_EQ(s.ex[73 + i], px[i]);
        EXPECT_EQ(s.c[1][73 + i], p3[i]);
    }
    EXPECT_EQ(s.ex[83], 0.164369);
    const double dx[5] = {115.5253, 33.46525, 11.83046, 4.339771, 1.507524};
    const double dc[5] = {0.0219557, 0.132162, 0.3633484, 0.4929582, 0.266756};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.ex[84 + i], dx[i]);
        EXPECT_EQ(s.c[2][84 + i], dc[i]);
    }
    EXPECT_EQ(s.ex[89], 0.503);
    EXPECT_EQ(s.c[2][89], 1.0);
}

// The row routines refuse these requests themselves, so the stop also holds when they are called
// without the entry.
TEST(CcRowsDeathTest, PotassiumAndTheMissingSixZetaSets) {
    Stage s;
    KORVID_EXPECT_STOP(s.row(19, 2), "^ CC-PVNZ BASIS DOES NOT EXIST FOR K.\n(.|\n)*ILLEGAL GENERAL  BASIS");
    KORVID_EXPECT_STOP(s.row(3, 5), "^ CC-PV6Z BASIS DOES NOT EXIST FOR LI\n(.|\n)*ILLEGAL GENERAL  BASIS");
    KORVID_EXPECT_STOP(s.row(4, 5), "^ CC-PV6Z BASIS DOES NOT EXIST FOR BE\n(.|\n)*ILLEGAL GENERAL  BASIS");
}

// An add-on writes after the current count and raises it, leaving the row's own positions in
// front. Each block therefore runs the row routine first and looks for the new exponents from the
// old count on.
TEST(CcAddons, DiffuseCoreValenceAndTightD) {
    {  // oxygen ACCT: s, p, d, f after the 26 positions
        Stage s;
        s.row(8, 2);
        // Level 2 adds one primitive each of s, p, d and f, so 26 becomes 30 and positions 27 to
        // 30 have types 1 to 4.
        accn02(s.ex.data(), s.c[0].data(), s.c[1].data(), s.c[2].data(), s.c[3].data(), s.c[4].data(), 8, 2, s.count);
        ASSERT_EQ(s.count, 30);
        const double ex[4] = {0.07376, 0.05974, 0.214, 0.5};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.ex[26 + i], ex[i]);
            EXPECT_EQ(s.type_at(27 + i), i + 1);
            EXPECT_EQ(s.c[i][26 + i], 1.0);
        }
    }
    {  // hydrogen ACC5: four, no g
        Stage s;
        s.row(1, 4);
        // Hydrogen at level 4 has 17 positions of its own, and the four diffuse ones bring it to
        // 21, the last being f.
        accn01(s.ex.data(), s.c[0].data(), s.c[1].data(), s.c[2].data(), s.c[3].data(), 1, 4, s.count);
        EXPECT_EQ(s.count, 21);
        EXPECT_EQ(s.type_at(21), 4);
        EXPECT_EQ(s.ex[20], 0.274);
    }
    {  // lithium CCTC
        Stage s;
        s.row(3, 2);
        cccn02(s.ex.data(), s.c[0].data(), s.c[1].data(), s.c[2].data(), s.c[3].data(), s.c[4].data(), 3, 2, s.count);
        ASSERT_EQ(s.count, 33);
        const double ex[5] = {1.974, 0.683, 7.32, 1.875, 4.912};
        const int t[5] = {1, 1, 2, 2, 3};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(s.ex[28 + i], ex[i]);
            EXPECT_EQ(s.type_at(29 + i), t[i]);
        }
    }
    {  // carbon TZ and sodium DZ core-valence blocks
        Stage s;
        s.row(6, 2);
        cccn02(s.ex.data(), s.c[0].data(), s.c[1].data(), s.c[2].data(), s.c[3].data(), s.c[4].data(), 6, 2, s.count);
        EXPECT_EQ(std::vector<double>(s.ex.begin() + 26, s.ex.begin() + 31),
                  (std::vector<double>{4.292, 11.876, 8.778, 33.19, 14.839}));
        Stage n;
        n.row(11, 1);
        cccn03(n.ex.data(), n.c[0].data(), n.c[1].data(), n.c[2].data(), n.c[3].data(), n.c[4].data(), 11, 1, n.count);
        EXPECT_EQ(std::vector<double>(n.ex.begin() + 50, n.ex.begin() + 53),
                  (std::vector<double>{0.704, 0.761, 2.949}));
    }
}

// Follows aluminium through the entry to see which d exponents each word ends up with. The plain
// and augmented words share the changed d values and the tight 1.97, and the core-valence word
// keeps the unchanged ones. The diffuse d differs as well: 0.0274 for ACCQ but 0.0282 for ACCQC.
TEST(CcAddons, AluminiumQuadrupleZetaForms) {
    using V = std::vector<double>;
    auto shells = [](const char* word) {
        CcCaller c;
        c.cc(13, word);
        V d;
        for (int32_t k = 1; k <= NSHEL.nshell; ++k)
            if (NSHEL.ktype[k] == 3) d.push_back(NSHEL.ex[NSHEL.kstart[k]]);
        V tail;
        // At this level the augmented words append one diffuse primitive for each of s, p, d, f
        // and g, so the last five positions are exactly those, with d in the middle.
        for (int32_t p = c.nprim - 4; p <= c.nprim; ++p) tail.push_back(NSHEL.ex[p]);
        return std::pair{d, tail};
    };
    auto [d1, t1] = shells("CCQ");
    EXPECT_EQ(d1, (V{0.437, 0.195, 0.08, 1.97}));
    auto [d2, t2] = shells("ACCQ");
    EXPECT_EQ(d2, (V{0.437, 0.195, 0.08, 1.97, 0.0274}));
    EXPECT_EQ(t2, (V{0.0183, 0.0121, 0.0274, 0.0582, 0.153}));
    auto [d3, t3] = shells("ACCQC");
    // the set's own d (smallest first), the core-valence d, the diffuse d of the plain set
    EXPECT_EQ(d3, (V{0.0804, 0.199, 0.494, 14.835, 5.637, 2.142, 0.0282}));
    EXPECT_EQ(t3, (V{0.0183, 0.0121, 0.0282, 0.0582, 0.153}));
}

// The tight-d form of Al to Ar as published: the appended d, the rewritten d exponents, and the
// diffuse d exponent of each form.
TEST(CcAddons, TightDFormOfAluminiumToArgon) {
    const double tight[6][5] = {{1.195, 1.57, 1.97, 2.639, 4.24},    {1.803, 2.303, 2.645, 3.738, 6.825},
                                {2.506, 3.12, 3.343, 5.103, 9.473},  {2.994, 3.756, 4.159, 6.51, 11.533},
                                {3.652, 4.61, 5.191, 8.399, 14.772}, {4.39, 5.551, 6.315, 10.518, 17.743}};
    const std::vector<double> d[6][5] = {
        {{0.19}, {0.333, 0.111}, {0.437, 0.195, 0.08}, {0.588, 0.38, 0.18, 0.0728}, {0.85, 0.749, 0.35, 0.156, 0.0661}},
        {{0.275},
         {0.476, 0.16},
         {0.608, 0.272, 0.113},
         {0.893, 0.533, 0.258, 0.105},
         {1.763, 0.835, 0.507, 0.232, 0.0977}},
        {{0.374},
         {0.648, 0.218},
         {0.807, 0.365, 0.154},
         {1.254, 0.724, 0.354, 0.144},
         {2.482, 1.088, 0.692, 0.319, 0.134}},
        {{0.481},
         {0.812, 0.273},
         {1.019, 0.464, 0.194},
         {1.59, 0.886, 0.438, 0.177},
         {2.988, 1.259, 0.804, 0.38, 0.16}},
        {{0.603},
         {1.011, 0.339},
         {1.276, 0.583, 0.243},
         {2.03, 1.097, 0.549, 0.221},
         {3.82, 1.583, 1.036, 0.488, 0.203}},
        {{0.739},
         {1.235, 0.412},
         {1.562, 0.715, 0.297},
         {2.516, 1.332, 0.673, 0.27},
         {4.58, 1.889, 1.252, 0.594, 0.247}}};
    const double flag0[6][5] = {{0.0552, 0.0357, 0.0274, 0.0254, 0.0237}, {0.084, 0.0551, 0.0414, 0.039, 0.037},
                                {0.116, 0.0775, 0.057, 0.0537, 0.0507},   {0.155, 0.101, 0.0722, 0.0664, 0.0609},
                                {0.198, 0.13, 0.0912, 0.0836, 0.0775},    {0.238, 0.155, 0.108, 0.0978, 0.0898}};
    // Only three levels, because these elements have no core-valence sets at the two highest ones;
    // the loop below skips the flag there.
    const double flag1[6][3] = {{0.0535, 0.0356, 0.0282}, {0.0823, 0.0556, 0.0435}, {0.113, 0.0775, 0.0594},
                                {0.152, 0.101, 0.0748},   {0.196, 0.135, 0.0952},   {0.24, 0.169, 0.116}};
    // Position of the first uncontracted d for each level; level n has n of them in a row.
    const int first[5] = {50, 58, 62, 73, 77};
    for (int32_t z = 13; z <= 18; ++z)
        for (int32_t n = 1; n <= 5; ++n) {
            Stage s;
            s.row(z, n);
            const int base = s.count;
            const std::vector<double> own(s.ex.begin() + first[n - 1] - 1, s.ex.begin() + first[n - 1] - 1 + n);
            for (int k = 0; k < n; ++k) EXPECT_EQ(s.type_at(first[n - 1] + k), 3) << z << " " << n;
            // Overwrites the d exponents in place and adds nothing, so the count must stay at
            // base. For aluminium double zeta it turns 0.189 into 0.19.
            mccn03(s.ex.data(), z, n);
            std::vector<double> now(s.ex.begin() + first[n - 1] - 1, s.ex.begin() + first[n - 1] - 1 + n);
            EXPECT_EQ(now, d[z - 13][n - 1]) << z << " " << n;
            EXPECT_EQ(s.count, base);
            if (z == 14 && n == 1) {
                EXPECT_EQ(own, now);  // silicon DZ keeps its value
            }
            dccn03(s.ex.data(), s.c[2].data(), z, n, s.count);
            ASSERT_EQ(s.count, base + 1);
            EXPECT_EQ(s.ex[base], tight[z - 13][n - 1]);
            EXPECT_EQ(s.c[2][base], 1.0);
            for (int32_t cv : {0, 1}) {
                if (cv == 1 && n > 3) continue;
                // Each flag value works on its own copy, so both start from the same base + 1
                // positions and the second append does not land behind the first.
                Stage a = s;
                accn03(a.ex.data(), a.c[0].data(), a.c[1].data(), a.c[2].data(), a.c[3].data(), a.c[4].data(), z, n,
                       a.count, cv);
                // Index base holds the tight d, and the diffuse s, p and d follow it at base + 1,
                // base + 2 and base + 3.
                EXPECT_EQ(a.ex[base + 3], cv == 0 ? flag0[z - 13][n - 1] : flag1[z - 13][n - 1]) << z << " " << n;
                // The diffuse functions number n + 2 but stop at g: 3 for double zeta, 4 for
                // triple, and 5 from quadruple zeta up.
                EXPECT_EQ(a.count, base + 1 + std::min(n + 2, 5));
            }
        }
}

// Calls the add-ons directly with elements and levels they do not cover, without a row routine
// before them, since the guards depend only on z and the level. A stop happens in the death test's
// child process, so the one Stage can serve every case.
TEST(CcAddonsDeathTest, GuardsOfTheAddOns) {
    Stage s;
    auto c = [&](int l) { return s.c[l].data(); };
    KORVID_EXPECT_STOP(accn02(s.ex.data(), c(0), c(1), c(2), c(3), c(4), 3, 1, s.count),
                       "^ AUG-CC-PVNZ BASIS DOES NOT EXIST FOR LI,BE\n");
    KORVID_EXPECT_STOP(accn03(s.ex.data(), c(0), c(1), c(2), c(3), c(4), 11, 1, s.count, 0),
                       "^ AUG-CC-PVNZ BASIS DOES NOT EXIST FOR NA,MG\n");
    // Calcium at level 5 breaks both rules of this routine, and the six-zeta message must win; at
    // level 2, just below, only the element rule applies.
    KORVID_EXPECT_STOP(accn04(s.ex.data(), c(0), c(1), c(2), c(3), c(4), 20, 5, s.count),
                       "^ THERE ARE NO CC-PV6Z BASIS SETS FOR Z > 18\n");
    KORVID_EXPECT_STOP(accn04(s.ex.data(), c(0), c(1), c(2), c(3), c(4), 20, 2, s.count),
                       "^ AUG-CC-PVNZ BASIS DOES NOT EXIST FOR K,CA\n");
    KORVID_EXPECT_STOP(cccn02(s.ex.data(), c(0), c(1), c(2), c(3), c(4), 4, 1, s.count),
                       "^ CC-PCVNZ BASIS DOES NOT EXIST FOR BE\n");
    KORVID_EXPECT_STOP(cccn02(s.ex.data(), c(0), c(1), c(2), c(3), c(4), 3, 4, s.count),
                       "^ CC-PCV5Z BASIS DOES NOT EXIST FOR LI\n(.|\n)*ILLEGAL GENERAL  BASIS");
}

}  // namespace
}  // namespace korvid::basis_test
