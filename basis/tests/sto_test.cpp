// STO-NG: the expansions, the Slater exponents, stong's shells and its stops.
#include <gtest/gtest.h>

#include <string>

#include "basis/tests/digits.h"
#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

// Tests the STO-NG expansions by themselves, then the Slater exponents and layouts, then the
// shells that c.sto builds. An expansion is written to plain arrays from index 0 and belongs to a
// Slater exponent of one; in a built shell its exponents are multiplied by the square of the
// element's Slater exponent. Built shells are read from the global NSHEL table from index 1, and
// their input coefficients from the caller's arrays from index 0. Printed digits check the stored
// numbers, closed-form overlaps the normalisation and message texts the stops.
void expect_digits(double v, const char* printed) { EXPECT_TRUE(MatchesDigits(v, printed)); }

// Published expansions (Hehre, Stewart and Pople's STO-NG sets); one-Gaussian 1s from Stewart's fits.
TEST(StoExpansions, PublishedRowsComeOutDigitForDigit) {
    // Six places are enough because the longest expansion has six Gaussians.
    double ex[6], cs[6], cp[6];
    s1s(ex, cs, 3);
    const char* e1[] = {"2.227660584", "0.4057711562", "0.1098175104"};
    const char* c1[] = {"0.1543289673", "0.5353281423", "0.4446345422"};
    for (int i = 0; i < 3; ++i) expect_digits(ex[i], e1[i]), expect_digits(cs[i], c1[i]);
    // One set of exponents serves both the s and the p coefficients, and it replaces the 1s values
    // in ex and cs.
    s2sp(ex, cs, cp, 3);
    const char* e2[] = {"0.9942027296", "0.2310313333", "0.07513856"};
    const char* s2[] = {"-0.09996722919", "0.3995128261", "0.7001154689"};
    const char* p2[] = {"0.155916275", "0.6076837186", "0.3919573931"};
    for (int i = 0; i < 3; ++i) expect_digits(ex[i], e2[i]), expect_digits(cs[i], s2[i]), expect_digits(cp[i], p2[i]);
    s1s(ex, cs, 1);
    expect_digits(ex[0], "0.2709498091");
    EXPECT_EQ(cs[0], 1.0);
}

// Every stored expansion is a normalised contraction of its Gaussians (closed-form overlaps).
TEST(StoExpansions, EveryExpansionIsNormalised) {
    using Fn = void (*)(double*, double*, double*, double*, int32_t);
    struct Row {
        const char* name;
        // The lambdas give all the routines one signature; a part that a routine does not have is
        // simply not passed on.
        Fn fn;
        // The shortest length with an expansion. It is 2 for the combined shells that stop when
        // asked for one Gaussian, while s3sp does have that form.
        int nmin;
        // The sum is quadratic in the coefficients, so a small relative error in them shows up
        // about twice as large; the comparison allows 2 * tol.
        double tol;
    };
    const Row rows[] = {
        {"s1s", [](double* e, double* s, double*, double*, int32_t n) { s1s(e, s, n); }, 1, 1e-8},
        {"s2s", [](double* e, double* s, double*, double*, int32_t n) { s2s(e, s, n); }, 1, 1e-8},
        {"s2p", [](double* e, double*, double* p, double*, int32_t n) { s2p(e, p, n); }, 1, 1e-8},
        {"s2sp", [](double* e, double* s, double* p, double*, int32_t n) { s2sp(e, s, p, n); }, 2, 5e-6},
        {"s3s", [](double* e, double* s, double*, double*, int32_t n) { s3s(e, s, n); }, 1, 1e-8},
        {"s3p", [](double* e, double*, double* p, double*, int32_t n) { s3p(e, p, n); }, 1, 1e-8},
        {"s3d", [](double* e, double*, double*, double* d, int32_t n) { s3d(e, d, n); }, 1, 1e-8},
        {"s3sp", [](double* e, double* s, double* p, double*, int32_t n) { s3sp(e, s, p, n); }, 1, 5e-6},
        {"s3spd", [](double* e, double* s, double* p, double* d, int32_t n) { s3spd(e, s, p, d, n); }, 2, 5e-6},
        {"s4s", [](double* e, double* s, double*, double*, int32_t n) { s4s(e, s, n); }, 1, 1e-8},
        {"s4p", [](double* e, double*, double* p, double*, int32_t n) { s4p(e, p, n); }, 1, 1e-8},
        {"s4d", [](double* e, double*, double*, double* d, int32_t n) { s4d(e, d, n); }, 1, 1e-8},
        {"s4sp", [](double* e, double* s, double* p, double*, int32_t n) { s4sp(e, s, p, n); }, 2, 5e-6},
        {"s4spd", [](double* e, double* s, double* p, double* d, int32_t n) { s4spd(e, s, p, d, n); }, 2, 5e-6},
        {"s5s", [](double* e, double* s, double*, double*, int32_t n) { s5s(e, s, n); }, 1, 1e-8},
        {"s5p", [](double* e, double*, double* p, double*, int32_t n) { s5p(e, p, n); }, 1, 1e-8},
        {"s5d", [](double* e, double*, double*, double* d, int32_t n) { s5d(e, d, n); }, 1, 1e-8},
        {"s5sp", [](double* e, double* s, double* p, double*, int32_t n) { s5sp(e, s, p, n); }, 2, 1e-5},
    };
    for (const Row& r : rows) {
        for (int n = r.nmin; n <= 6; ++n) {
            // The arrays start at zero so that parts the routine did not fill can be recognised
            // below.
            double ex[6] = {}, c[3][6] = {};
            r.fn(ex, c[0], c[1], c[2], n);
            for (int l = 0; l < 3; ++l) {
                double sum = 0;
                // An unfilled part would sum to 0 and fail, so a part is checked only if it has a
                // nonzero coefficient.
                bool any = false;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        if (c[l][i] != 0) any = true;
                        // overlap of normalised Gaussians of the same angular momentum
                        const double s = std::pow(2 * std::sqrt(ex[i] * ex[j]) / (ex[i] + ex[j]), 1.5 + l);
                        // The overlap s is 1 when i equals j. Exponents 4 and 1 give 2*2/5 = 0.8,
                        // raised to 1.5 for an s part, or about 0.716.
                        sum += c[l][i] * c[l][j] * s;
                    }
                if (any) { EXPECT_NEAR(sum, 1.0, 2 * r.tol) << r.name << " N=" << n << " l=" << l; }
            }
            // Exponents must fall strictly from the tightest to the most diffuse, which also rules
            // out duplicates.
            for (int i = 1; i < n; ++i) EXPECT_GT(ex[i - 1], ex[i]) << r.name << " N=" << n;
        }
    }
}

TEST(StoExpansions, OutOfRangeLengthsGiveTheOneGaussianForm) {
    double ex[6] = {}, cs[6] = {}, cp[6] = {};
    // One length below the range and one above it; both must give the same result as length 1.
    for (int32_t n : {0, 7}) {
        s3sp(ex, cs, cp, n);
        EXPECT_EQ(cs[0], 1.0);
        EXPECT_EQ(cp[0], 1.0);
        double e1[6], c1[6], p1[6];
        s3sp(e1, c1, p1, 1);
        EXPECT_EQ(ex[0], e1[0]);
        s1s(ex, cs, n);
        EXPECT_EQ(cs[0], 1.0);
        expect_digits(ex[0], "0.2709498091");
    }
}

TEST(StoExpansions, ShellsWithoutOneGaussianFormStop) {
    double ex[6], cs[6], cp[6], cd[6];
    KORVID_EXPECT_STOP(s3spd(ex, cs, cp, cd, 1), "STO-1G FOR -3M- SHELL DOES NOT EXIST");
    KORVID_EXPECT_STOP(s4sp(ex, cs, cp, 1), "STO-1G FOR -4L- SHELL DOES NOT EXIST");
    // Length 7 is out of range and takes the one-Gaussian path, so it stops with the STO-1G
    // message as well.
    KORVID_EXPECT_STOP(s4spd(ex, cs, cp, cd, 7), "STO-1G FOR -4M- SHELL DOES NOT EXIST");
    KORVID_EXPECT_STOP(s5sp(ex, cs, cp, 1), "STO-1G FOR -5L- SHELL DOES NOT EXIST");
    // This shell stops with the general line that berror prints for kind 1, not with a message of
    // its own.
    KORVID_EXPECT_STOP(s2sp(ex, cs, cp, 1), "ILLEGAL MINIMAL  BASIS FUNCTION REQUESTED\\.");
}

TEST(Stosf, SlaterExponentsByShell) {
    struct Row {
        int32_t z, n, d;
        double want;
    };
    // The third column is 1 for a d shell. The last three rows expect 0.0: two elements outside 1
    // to 54, and carbon, which has no 3d shell.
    const Row rows[] = {{1, 1, 0, 1.24},  {6, 1, 0, 5.67},  {6, 2, 0, 1.72}, {21, 3, 1, 2.33}, {31, 3, 1, 5.26},
                        {39, 3, 1, 7.97}, {39, 4, 1, 3.46}, {49, 4, 1, 4.65}, {54, 5, 0, 2.57}, {37, 5, 0, 1.90},
                        {0, 1, 0, 0.0},   {55, 1, 0, 0.0},  {6, 3, 1, 0.0}};
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(stosf(r.z, r.n, r.d), r.want) << r.z << " " << r.n << " " << r.d;
}

TEST(Stoshl, LayoutWords) {
    std::string w[7];
    // The starting value of -1 cannot be a real count, so the checks show that stoshl sets n
    // itself, to 0 for an element out of range.
    int32_t n = -1;
    stoshl(39, n, w);
    ASSERT_EQ(n, 7);
    // Each word is padded with blanks to eight characters, and the padding is part of the
    // comparison.
    const char* want[] = {"1S      ", "2SP     ", "3SP     ", "3D      ", "4SP     ", "4D      ", "5SP     "};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w[i], want[i]);
    stoshl(55, n, w);
    EXPECT_EQ(n, 0);
    stoshl(0, n, w);
    EXPECT_EQ(n, 0);
}

TEST(Stong, CarbonSto3G) {
    Caller c;
    c.sto(6, 3);
    const Nshel& s = NSHEL;
    ASSERT_EQ(s.nshell, 2);
    EXPECT_EQ(c.ityp[0], KS);
    EXPECT_EQ(c.ityp[1], KL);
    EXPECT_EQ(s.ktype[1], 1);
    EXPECT_EQ(s.ktype[2], 2);
    // Functions 1 to 4 of an L shell are s and the three p. The 1s shell takes one function and
    // three primitives, so shell 2 begins at function 2 and primitive 4.
    EXPECT_EQ(s.kmin[2], 1);
    EXPECT_EQ(s.kmax[2], 4);
    EXPECT_EQ(s.kstart[2], 4);
    EXPECT_EQ(s.kloc[2], 2);
    EXPECT_EQ(c.loc, 5);
    EXPECT_EQ(c.nprim, 6);
    EXPECT_EQ(c.ns[0], 2);
    // The squared Slater exponents are 32.1489 and 2.9584, so the first 1s exponent becomes
    // 2.227660584 * 32.1489, about 71.617.
    const double z1 = 5.67 * 5.67, z2 = 1.72 * 1.72;
    const double e1[] = {2.227660584, 0.4057711562, 0.1098175104};
    const double e2[] = {0.9942027296, 0.2310313333, 0.07513856};
    const double c1[] = {0.1543289673, 0.5353281423, 0.4446345422};
    const double c2s[] = {-0.09996722919, 0.3995128261, 0.7001154689};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s.ex[1 + i], e1[i] * z1, 1e-9 * e1[i] * z1);
        EXPECT_NEAR(s.ex[4 + i], e2[i] * z2, 1e-9 * e2[i] * z2);
        // Normalising the contraction shifts the printed coefficients slightly, hence a ratio with
        // a tolerance here and exact equality in the test with normf at 1.
        EXPECT_NEAR(c.cs[i] / c1[i], 1.0, 5e-6);
        EXPECT_NEAR(c.cs[3 + i] / c2s[i], 1.0, 5e-6);
    }
    EXPECT_NEAR(self_overlap(1, 0), 1.0, 1e-12);
    EXPECT_NEAR(self_overlap(2, 0), 1.0, 1e-12);
    EXPECT_NEAR(self_overlap(2, 1), 1.0, 1e-12);
}

TEST(Stong, HydrogenOneGaussian) {
    Caller c;
    c.sto(1, 1);
    ASSERT_EQ(NSHEL.nshell, 1);
    EXPECT_EQ(NSHEL.kng[1], 1);
    // 1.24 squared is 1.5376, which makes the exponent about 0.4166.
    EXPECT_NEAR(NSHEL.ex[1], 0.2709498091 * 1.24 * 1.24, 1e-12);
    EXPECT_DOUBLE_EQ(c.cs[0], 1.0);
}

// Shells and Cartesian functions of each row of the layout (counted by hand from it).
TEST(Stong, CountsByRowAndEveryElementBuildsNormalised) {
    struct Row {
        int32_t z, shells, functions;
    };
    // Yttrium has seven shells with 1+4+4+6+4+6+4 = 29 Cartesian functions; a d shell counts six.
    const Row rows[] = {{1, 1, 1},   {2, 1, 1},   {3, 2, 5},   {10, 2, 5},  {11, 3, 9},  {18, 3, 9},
                        {19, 4, 13}, {20, 4, 13}, {21, 5, 19}, {36, 5, 19}, {37, 6, 23}, {38, 6, 23},
                        {39, 7, 29}, {54, 7, 29}};
    for (const Row& r : rows) {
        Caller c;
        c.sto(r.z, 3);
        EXPECT_EQ(NSHEL.nshell, r.shells) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        EXPECT_EQ(c.nprim, 3 * r.shells) << r.z;
    }
    for (int32_t z = 1; z <= 54; ++z) {
        // From lithium on there is a 2SP shell, which has no one-Gaussian form, so the lengths
        // start at 2.
        for (int32_t n = (z <= 2 ? 1 : 2); n <= 6; ++n) {
            Caller c;
            c.sto(z, n);
            for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
                const int32_t code = c.ityp[k - 1];
                if (code == KS || code == KL) { EXPECT_NEAR(self_overlap(k, 0), 1.0, 1e-12) << z << " " << n; }
                if (code == KL) { EXPECT_NEAR(self_overlap(k, 1), 1.0, 1e-12) << z << " " << n; }
                if (code == KD) { EXPECT_NEAR(self_overlap(k, 2), 1.0, 1e-12) << z << " " << n; }
            }
        }
    }
}

TEST(Stong, YttriumDShellsTakeTheirOwnExponents) {
    Caller c;
    c.sto(39, 3);
    double e3d[3], e4d[3], d[3];
    // Only the exponents are wanted here; d just receives coefficients and is overwritten by the
    // second call.
    s3d(e3d, d, 3);
    s4d(e4d, d, 3);
    ASSERT_EQ(c.ityp[3], KD);
    ASSERT_EQ(c.ityp[5], KD);
    // The d shells are the fourth and sixth of the layout, at 3 and 5 in the zero-based ityp but
    // at 4 and 6 in NSHEL.
    const int32_t k3 = NSHEL.kstart[4], k4 = NSHEL.kstart[6];
    EXPECT_NEAR(NSHEL.ex[k3], e3d[0] * 7.97 * 7.97, 1e-10);
    EXPECT_NEAR(NSHEL.ex[k4], e4d[0] * 3.46 * 3.46, 1e-10);
}

TEST(Stong, NormfOneKeepsExpansionCoefficients) {
    Caller c;
    OUTPUT.normf = 1;
    c.sto(6, 3);
    OUTPUT.normf = 0;
    double ex[6], cs[6], cp[6];
    s2sp(ex, cs, cp, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.cs[3 + i], cs[i]);
        EXPECT_EQ(c.cp[3 + i], cp[i]);
        const double a = NSHEL.ex[4 + i];
        // NSHEL has the s normalisation factor of each primitive, (2a/pi) to the power 0.75,
        // multiplied in even with normf at 1; the caller's array keeps the bare coefficient.
        EXPECT_NEAR(NSHEL.cs[4 + i], cs[i] * std::pow(2 * a / M_PI, 0.75), 1e-10 * std::fabs(NSHEL.cs[4 + i]));
    }
}

TEST(Stong, ElementZeroAddsNothing) {
    Caller c;
    // Values that are neither 0 nor 1 show that a call for element 0 leaves both flags as they
    // were instead of clearing them.
    c.ovfsh = 7, c.ovfpr = 8;
    c.sto(0, 3);
    EXPECT_EQ(NSHEL.nshell, 0);
    EXPECT_EQ(c.nprim, 0);
    EXPECT_EQ(c.ovfsh, 7);
    EXPECT_EQ(c.ovfpr, 8);
}

TEST(Stong, TinFiveSpTwoGaussiansIsBuilt) {
    Caller c;
    // Two Gaussians is the shortest length at which the sp shells exist, and tin has the full
    // seven-shell layout.
    c.sto(50, 2);
    EXPECT_EQ(NSHEL.nshell, 7);
}

TEST(Stong, OverflowFlags) {
    {
        Caller c;
        // The table is already full, so the first shell takes the count to MXSH + 1, raises the
        // flag and ends the call before the second shell.
        NSHEL.nshell = MXSH;
        c.sto(6, 3);
        EXPECT_EQ(c.ovfsh, 1);
        EXPECT_EQ(NSHEL.nshell, MXSH + 1);
        EXPECT_EQ(c.ovfpr, 0);
    }
    {
        Caller c;
        // Four places are left. The 1s shell takes three, and the 2sp shell then goes two past the
        // limit; it has already been counted, so nshell is 2.
        c.nprim = MXGTOT - 4;
        c.sto(6, 3);
        EXPECT_EQ(c.ovfpr, 1);
        EXPECT_EQ(c.ovfsh, 0);
        EXPECT_EQ(NSHEL.nshell, 2);
    }
}

TEST(Stong, Refusals) {
    Caller c;
    KORVID_EXPECT_STOP(c.sto(6, 0), "STO-NG EXISTS ONLY FOR N=1,2,3,4,5,6\\.");
    // Both arguments are out of range here, and the message about N shows that the length is
    // checked before the element.
    KORVID_EXPECT_STOP(c.sto(99, 7), "STO-NG EXISTS ONLY FOR N=1,2,3,4,5,6\\.");
    KORVID_EXPECT_STOP(c.sto(55, 3), "THERE ARE CANNED STO-NG BASES ONLY FOR Z\\.LE\\.54");
    // Lithium's 2SP shell has no one-Gaussian form, so this stop comes from the expansion and not
    // from the argument checks.
    KORVID_EXPECT_STOP(c.sto(3, 1), "ILLEGAL MINIMAL  BASIS FUNCTION REQUESTED\\.");
}

TEST(Berror, NamesTheKindOfSet) {
    const char* want[] = {"ILLEGAL MINIMAL  BASIS", "ILLEGAL EXTENDED BASIS", "ILLEGAL GENERAL  BASIS",
                          "ILLEGAL          BASIS"};
    // The kind fills a field of eight characters, so the blanks after a shorter word must match; 4
    // names no kind and leaves the field blank.
    for (int n = 1; n <= 4; ++n) KORVID_EXPECT_STOP(berror(n), want[n - 1]);
}

}  // namespace
}  // namespace korvid::basis_test
