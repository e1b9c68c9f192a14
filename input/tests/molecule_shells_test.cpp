// Shell normalisation against closed-form Gaussian overlaps, and explicit shells read from
// $DATA primitive cards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basis/basis.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/mol_internal.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// <x^l e^{-a r^2} | x^l e^{-b r^2}> over all space: Gamma(l + 1/2) / p^(l + 1/2) * pi / p, p = a + b.
double overlap(int l, double a, double b) {
    // The product of two Gaussians on one centre is a Gaussian with the summed exponent. For l = 0
    // and a = b = 1, p is 2 and the result is (pi/2)^1.5, about 1.9687.
    const double p = a + b;
    return std::tgamma(l + 0.5) / std::pow(p, l + 0.5) * M_PI / p;
}

// A contraction of angular momentum l. ex and c must have equal length, and the coefficients apply
// to primitives that are not normalised, since the test sums them with bare overlaps.
struct NormCase {
    int l;
    std::vector<double> ex, c;
};

TEST(ShellNorm, PrimitiveNormIsTheSelfOverlap) {
    for (int l = 0; l <= 6; ++l)
        for (double a : {0.05, 1.0, 7.3, 1234.5}) {
            SCOPED_TRACE(::testing::Message() << "l=" << l << " a=" << a);
            // The ratio is tested rather than the difference because the overlaps span many orders
            // of magnitude between exponents 0.05 and 1234.5.
            EXPECT_NEAR(primitive_norm_factor(l, a) / overlap(l, a, a), 1.0, 1e-13);
        }
}

TEST(ShellNorm, ContractionFactorMakesTheContractionNormalised) {
    const NormCase cases[] = {
        {0, {130.70932, 23.808861, 6.4436083}, {4.2519432, 4.1122937, 1.2816225}},
        {1, {5.0331513, 1.1695961, 0.38038896}, {0.3, -0.2, 1.7}},
        {2, {0.8}, {2.5}},
        {3, {1.2, 0.4}, {0.7, 0.9}},
        {4, {2.0, 0.5, 0.1}, {1.0, 1.0, -1.0}},
        {5, {1.5}, {0.01}},
        {6, {3.0, 1.0}, {1.0, 2.0}},
    };
    for (const NormCase& c : cases) {
        SCOPED_TRACE(c.l);
        const double f = contraction_norm(c.l, int(c.ex.size()), c.ex.data(), c.c.data());
        double s = 0;
        // The self-overlap of the contraction is the double sum over all pairs of primitives,
        // cross terms included; the factor must be one over its square root.
        for (size_t i = 0; i < c.ex.size(); ++i)
            for (size_t j = 0; j < c.ex.size(); ++j) s += c.c[i] * c.c[j] * overlap(c.l, c.ex[i], c.ex[j]);
        // Dividing the tolerance by sqrt(s) makes it relative to the expected factor.
        EXPECT_NEAR(f, 1.0 / std::sqrt(s), 1e-12 / std::sqrt(s));
    }
    // no functions of that angular momentum: factor 0
    const double ex[2] = {1.0, 2.0}, zero[2] = {0, 0};
    // Zero coefficients give a self-overlap of zero, and the factor must then be 0 instead of an
    // infinity.
    EXPECT_EQ(contraction_norm(2, 2, ex, zero), 0.0);
}

// Reads one atom's explicit basis cards and returns the printed output.
void load_basis(const std::string& cards, int normf, int normp) {
    // Seven coefficient columns lie in one block, each with an unused place 0 so that primitives
    // count from 1. The block is static because callers read MOLW.cinp after this function has
    // returned.
    static std::vector<double> cin(7 * (MXGTOT + 1));
    for (int m = 0; m < 7; ++m) MOLW.cinp[m] = &cin[m * (MXGTOT + 1)];
    // Static storage keeps the values of the previous call, so it is cleared each time.
    std::fill(cin.begin(), cin.end(), 0.0);
    OUTPUT.normf = normf;
    OUTPUT.normp = normp;
    // The state that basiss leaves when there is no $BASIS group, so the shells come from the
    // cards.
    BASISC.state = 1;
    // With the counters back at zero, the first shell and primitive read land at index 1, where
    // the tests look for them.
    NSHEL.nshell = 0;
    NEOSHL.nprim = 0;
    MOLW.loc = 0;
    MOLW.normflag = 1;
    INFOA.nat = 1;
    MOLW.ns[1] = 0;
    MOLW.ifirst[1] = 1;
    std::FILE* punch = std::tmpfile();
    set_unit_stream(7, punch);
    use_deck(cards);
    atom_basis(8);
    // Unit 7 is detached before the file is closed, so that it does not keep a closed stream.
    set_unit_stream(7, nullptr);
    std::fclose(punch);
}
// Adds the capture of unit 6 to load_basis. The tests of bad cards call load_basis directly,
// because their messages must reach stderr and a Capture would divert them.
std::string read_basis(const std::string& cards, int normf, int normp) {
    Capture out;
    load_basis(cards, normf, normp);
    return out.text();
}

TEST(ExplicitShells, CoefficientsAreNormalisedAsTheOptionsAsk) {
    // A one-primitive S shell gets coefficient 1 whatever was read, then the primitive norm.
    read_basis("S 1\n1 1.2 0.5\n\n", 0, 0);
    ASSERT_EQ(NSHEL.nshell, 1);
    EXPECT_EQ(MOLW.cinp[0][1], 1.0);
    EXPECT_NEAR(NSHEL.cs[1], 1.0 / std::sqrt(overlap(0, 1.2, 1.2)), 1e-12);

    // A D shell whose coefficients are doubled: warning with factor 0.5, and scaled back.
    const std::string dcards = "D 2\n1 0.9 1.2\n2 0.3 0.6\n\n";
    std::string out = read_basis(dcards, 1, 1);
    EXPECT_EQ(out, "");
    // Despite their names these are the two contraction coefficients of the D shell, not overlaps.
    const double s11 = 1.2, s12 = 0.6;
    double s = 0;
    const double ex[2] = {0.9, 0.3}, c[2] = {s11, s12};
    // Coefficients on the cards refer to normalised primitives, so each overlap is divided by the
    // norms of its two primitives.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            s +=
                c[i] * c[j] * overlap(2, ex[i], ex[j]) / std::sqrt(overlap(2, ex[i], ex[i]) * overlap(2, ex[j], ex[j]));
    // build a doubled, already normalised contraction from these, then read it
    const double n = 1.0 / std::sqrt(s);
    char buf[200];
    // Fifteen decimals keep the rounding of the printed coefficients well below the tolerance of
    // 1e-12 used further down.
    std::snprintf(buf, sizeof buf, "D 2\n1 0.9 %.15f\n2 0.3 %.15f\n\n", 2 * n * s11, 2 * n * s12);
    out = read_basis(buf, 0, 0);
    // Doubled coefficients make the self-overlap 4, so the factor is 1/sqrt(4) = 0.5.
    EXPECT_NE(out.find(" *** WARNING! ATOM   1 SHELL    1 TYPE D HAS NORMALIZATION   0.50000000"), std::string::npos)
        << out;
    // Column 2 holds the d coefficients; halving 2 * n * s11 brings back the normalised n * s11.
    EXPECT_NEAR(MOLW.cinp[2][1], n * s11, 1e-12);
    EXPECT_NEAR(MOLW.cinp[2][2], n * s12, 1e-12);
    // With NORMF=1 and NORMP=1 the coefficients stay as read.
    read_basis(buf, 1, 1);
    EXPECT_NEAR(NSHEL.cd[1], 2 * n * s11, 1e-12);
    EXPECT_NEAR(NSHEL.cd[2], 2 * n * s12, 1e-12);
}

TEST(ExplicitShells, CardFormsAndScaleFactor) {
    // The count may stand before or after the type letter, and K is read as an S shell. A scale
    // factor multiplies the exponents by its square: 1.24 squared is 1.5376, so 2.0 is stored as
    // 3.0752.
    struct Case {
        const char* cards;
        int type;  // shell-type index of the first shell
        int ngauss;
        double ex1;  // first exponent as stored
    } cases[] = {
        {"1 S 3\n1 3.0 0.2\n2 1.0 0.5\n3 0.2 0.4\n\n", 1, 3, 3.0},
        {"1 3 S\n1 3.0 0.2\n2 1.0 0.5\n3 0.2 0.4\n\n", 1, 3, 3.0},
        {"K 2\n1 3.0 0.2\n2 1.0 0.5\n\n", 1, 2, 3.0},
        {"S 1 1.24\n1 2.0 1.0\n\n", 1, 1, 2.0 * 1.5376},
        {"L 2\n1 3.0 0.2 0.3\n2 1.0 0.5 0.6\n\n", 8, 2, 3.0},
        {"P 1\n1 0.8 1.0\n\n", 2, 1, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        read_basis(c.cards, 0, 0);
        ASSERT_EQ(NSHEL.nshell, 1);
        EXPECT_EQ(MOLW.ityp[1], c.type);
        EXPECT_EQ(NSHEL.kng[1], c.ngauss);
        EXPECT_EQ(NSHEL.kmin[1], MINF_TAB[c.type]);
        EXPECT_EQ(NSHEL.kmax[1], MAXF_TAB[c.type]);
        // MOLW.loc counts basis functions and started at zero, so after one shell it equals the
        // size of that shell.
        EXPECT_EQ(MOLW.loc, NBFS_TAB[c.type]);
        EXPECT_NEAR(NSHEL.ex[1], c.ex1, 1e-12);
    }
}

TEST(ExplicitShells, BadCardsStop) {
    // Each deck ends at the card that must be refused. In the second, 3 is taken as the leading
    // integer and 1.0 as the exponent, which leaves no coefficient.
    struct Case {
        const char* cards;
        const char* message;
    } cases[] = {
        {"S 31\n", "NO MORE THAN    30 GAUSSIANS PER SHELL"},
        {"S 2\n3 1.0\n", "DID YOU FORGET THE LEADING INTEGER\\?\n CONTRACTION COEFFICIENT NOT FOUND!"},
        {"S 1\n1 0.0 1.0\n", "INPUT ATOM   1 HAS ZERO EXPONENT FOR BASIS FUNCTION TYPE   S"},
        {"Q 1\n", "ILLEGAL BASIS FUNCTION TYPE=Q        IGAUSS=   1"},
        {"3SPD 3\n", "STO -3M- SHELLS DO NOT EXIST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        EXPECT_EXIT(
            {
                ENDPAUSE = 0;
                set_unit_stream(6, stderr);
                load_basis(c.cards, 0, 0);
            },
            ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The shell tables are filled by hand here, so atomss is tested without the card reader.
TEST(GeometryServices, RadiiDistancesAndShellCopies) {
    // sums of the tabulated radii
    EXPECT_DOUBLE_EQ(gtdist(8.0, 1.0), 0.66 + 0.3);
    EXPECT_DOUBLE_EQ(gtdist(6.0, 1.0), 0.77 + 0.3);
    EXPECT_DOUBLE_EQ(gtdist(26.7, 1.2), 1.165 + 0.3);  // charges truncated
    // Coordinates are a flat x, y, z list and rij counts atoms from 1. Atom 2 lies at (3, 4, 12),
    // so its distance from the origin is sqrt(9 + 16 + 144) = 13.
    const double c[6] = {0, 0, 0, 3, 4, 12};
    EXPECT_EQ(rij(c, 1, 1), 0.0);
    EXPECT_DOUBLE_EQ(rij(c, 1, 2), 13.0);
    // copying an atom with an s, a p and a d shell advances the function count by 10
    NSHEL.nshell = 3;
    // Atom 1 owns shells 1 to 3: ifirst is its first shell and ns the number of them.
    MOLW.ifirst[1] = 1;
    MOLW.ns[1] = 3;
    const int types[3] = {1, 2, 3};
    for (int s = 1; s <= 3; ++s) {
        NSHEL.kmin[s] = MINF_TAB[types[s - 1]];
        NSHEL.kmax[s] = MAXF_TAB[types[s - 1]];
        NSHEL.kstart[s] = s;
        NSHEL.kng[s] = 1;
        NSHEL.katom[s] = 1;
        MOLW.ityp[s] = types[s - 1];
    }
    // The functions already placed for atom 1: one s, three p and six d.
    MOLW.loc = 10;
    atomss(1, 2);
    EXPECT_EQ(MOLW.loc, 20);
    EXPECT_EQ(NSHEL.nshell, 6);
    EXPECT_EQ(MOLW.ifirst[2], 4);
    for (int s = 4; s <= 6; ++s) {
        EXPECT_EQ(NSHEL.katom[s], 2);
        // The copy points at the same primitives as its source, so exponents and coefficients are
        // not stored twice.
        EXPECT_EQ(NSHEL.kstart[s], NSHEL.kstart[s - 3]);
        EXPECT_EQ(MOLW.ityp[s], MOLW.ityp[s - 3]);
    }
    // kloc is the first function of a shell. The copies begin after function 10: s takes 11, p
    // takes 12 to 14 and d takes 15 to 20, which agrees with the final count of 20.
    EXPECT_EQ(NSHEL.kloc[4], 11);
    EXPECT_EQ(NSHEL.kloc[5], 12);
    EXPECT_EQ(NSHEL.kloc[6], 15);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST(StoShells, ExpansionScaledBySlaterExponent) {
    double ex[3], cs[3], cp[3];
    // Fetches the three-Gaussian expansion before any Slater exponent is applied, as the reference
    // for both cases.
    s2sp(ex, cs, cp, 3);
    struct Case {
        const char* cards;
        // The first card gives no exponent, so the value of stosf for charge 6 is expected; the
        // second card sets 1.5 itself.
        double zeta;
    } cases[] = {{"2SP 3\n\n", stosf(6, 2, 0)}, {"2SP 3 1.5\n\n", 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        static std::vector<double> cin(7 * (MXGTOT + 1));
        for (int m = 0; m < 7; ++m) MOLW.cinp[m] = &cin[m * (MXGTOT + 1)];
        BASISC.state = 1;
        NSHEL.nshell = 0;
        NEOSHL.nprim = 0;
        MOLW.loc = 0;
        MOLW.normflag = 1;
        OUTPUT.normf = OUTPUT.normp = 0;
        INFOA.nat = 1;
        MOLW.ns[1] = 0;
        std::FILE* punch = std::tmpfile();
        set_unit_stream(7, punch);
        use_deck(c.cards);
        {
            // The inner block limits the capture to atom_basis, so unit 6 is restored before the
            // checks that follow.
            Capture out;
            atom_basis(6);
            EXPECT_EQ(out.text(), "");  // the expansion is normalised: no warning
        }
        set_unit_stream(7, nullptr);
        std::fclose(punch);
        ASSERT_EQ(NSHEL.nshell, 1);
        EXPECT_EQ(MOLW.ityp[1], 12);
        // One shell holds both the s and the three p functions, which share their exponents.
        EXPECT_EQ(MOLW.loc, 4);
        for (int i = 0; i < 3; ++i) {
            // Exponents scale with the square of zeta, a factor of 2.25 for 1.5. The tolerance
            // grows with the exponent to stay relative.
            EXPECT_NEAR(NSHEL.ex[1 + i], ex[i] * c.zeta * c.zeta, 1e-12 * ex[i]);
            // The expansion coefficients do not depend on zeta, so both cases expect the same
            // values, s in column 0 and p in column 1.
            EXPECT_NEAR(MOLW.cinp[0][1 + i], cs[i], 1e-6);
            EXPECT_NEAR(MOLW.cinp[1][1 + i], cp[i], 1e-6);
        }
    }
    EXPECT_NE(stosf(6, 2, 0), 1.5);  // the two cases differ
}

}  // namespace
}  // namespace korvid
