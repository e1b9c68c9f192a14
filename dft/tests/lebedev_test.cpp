// Lebedev rules: orbit make-up, unit points, weights, exactness up to each rule's degree and not
// beyond, the five smallest rules digit for digit, and the refusal of counts not offered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/lebedev_rules.h"

using namespace korvid;

namespace {

// codes[c] is the number of orbits of code c + 1 in the rule; degree is the highest polynomial
// degree it integrates exactly.
struct Row {
    int n, degree, codes[6];
};
// The orbit codes 1 to 6 contribute 6, 12, 8, 24, 24 and 48 points, which ties each row to its
// count: for 194, 6 + 12 + 8 + 4 * 24 + 24 + 48 = 194. Rows must keep the order of LEBEDEV_RULES,
// because the test pairs them by index.
const Row kRules[] = {
    {6, 3, {1, 0, 0, 0, 0, 0}},       {14, 5, {1, 0, 1, 0, 0, 0}},        {26, 7, {1, 1, 1, 0, 0, 0}},
    {38, 9, {1, 0, 1, 0, 1, 0}},      {50, 11, {1, 1, 1, 1, 0, 0}},       {86, 15, {1, 0, 1, 2, 1, 0}},
    {110, 17, {1, 0, 1, 3, 1, 0}},    {146, 19, {1, 1, 1, 3, 0, 1}},      {170, 21, {1, 1, 1, 3, 1, 1}},
    {194, 23, {1, 1, 1, 4, 1, 1}},    {302, 29, {1, 0, 1, 6, 2, 2}},      {350, 31, {1, 0, 1, 6, 2, 3}},
    {434, 35, {1, 1, 1, 7, 2, 4}},    {590, 41, {1, 0, 1, 9, 3, 6}},      {770, 47, {1, 1, 1, 10, 3, 9}},
    {974, 53, {1, 0, 1, 12, 4, 12}},  {1202, 59, {1, 1, 1, 13, 4, 16}},   {1454, 65, {1, 0, 1, 15, 5, 20}},
    {1730, 71, {1, 1, 1, 16, 5, 25}}, {2030, 77, {1, 0, 1, 18, 6, 30}},   {2354, 83, {1, 1, 1, 19, 6, 36}},
    {2702, 89, {1, 0, 1, 21, 7, 42}}, {3074, 95, {1, 1, 1, 22, 7, 49}},   {3470, 101, {1, 0, 1, 24, 8, 56}},
    {3890, 107, {1, 1, 1, 25, 8, 64}}, {4334, 113, {1, 0, 1, 27, 9, 72}}, {4802, 119, {1, 1, 1, 28, 9, 81}},
    {5294, 125, {1, 0, 1, 30, 10, 90}}, {5810, 131, {1, 1, 1, 31, 10, 100}},
};

// For l = 0..lmax the largest |sum_k w_k P_l(u_k . e) - mean| over a few generic directions e (the
// sphere mean of P_l is 1 for l = 0 and 0 above), all degrees from one recurrence per point.
std::vector<double> residuals(const std::vector<double>& xyz, const std::vector<double>& w, int lmax) {
    const double dirs[3][3] = {{0.3, 0.5, 0.81}, {-0.7, 0.2, 0.4}, {0.11, -0.9, 0.33}};
    std::vector<double> worst(lmax + 1, 0.0);
    for (const auto& d : dirs) {
        // The directions are not unit vectors, so the dot product is divided by their length to
        // make t a cosine.
        const double nn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        std::vector<double> s(lmax + 1, 0.0);
        for (size_t k = 0; k < w.size(); ++k) {
            const double t = (xyz[3 * k] * d[0] + xyz[3 * k + 1] * d[1] + xyz[3 * k + 2] * d[2]) / nn;
            double p0 = 1, p1 = t;
            s[0] += w[k];
            // With lmax 0 the vector has a single entry, so s[1] must not be touched.
            if (lmax >= 1) s[1] += w[k] * t;
            for (int m = 2; m <= lmax; ++m) {
                // Legendre recurrence m P_m = (2m - 1) t P_(m-1) - (m - 1) P_(m-2). For t = 0.5
                // and m = 2 it gives (3 * 0.5 * 0.5 - 1) / 2 = -0.125.
                const double p2 = ((2 * m - 1) * t * p1 - (m - 1) * p0) / m;
                p0 = p1;
                p1 = p2;
                s[m] += w[k] * p2;
            }
        }
        for (int l = 0; l <= lmax; ++l) worst[l] = std::max(worst[l], std::abs(l == 0 ? s[l] - 1 : s[l]));
    }
    return worst;
}

TEST(Lebedev, EveryRule) {
    // The tables must have equal length, so a rule added to one has to be added to the other.
    ASSERT_EQ(std::size(kRules), std::size(LEBEDEV_RULES));
    for (size_t r = 0; r < std::size(kRules); ++r) {
        const Row& row = kRules[r];
        SCOPED_TRACE(row.n);
        const LebRule& rule = LEBEDEV_RULES[r];
        ASSERT_EQ(rule.n, row.n);
        int count[6] = {};
        int last = 0;
        for (int k = 0; k < rule.norbit; ++k) {
            ++count[rule.orbits[k].code - 1];
            EXPECT_GE(rule.orbits[k].code, last);  // ascending codes
            last = rule.orbits[k].code;
        }
        for (int c = 0; c < 6; ++c) EXPECT_EQ(count[c], row.codes[c]) << "code " << c + 1;
        std::vector<double> xyz(3 * row.n), w(row.n);
        lebptw(xyz.data(), w.data(), row.n);
        long double sum = 0;  // long accumulator: 5810 terms lose 1e-14 in double
        for (int k = 0; k < row.n; ++k) {
            const double r2 = xyz[3 * k] * xyz[3 * k] + xyz[3 * k + 1] * xyz[3 * k + 1] + xyz[3 * k + 2] * xyz[3 * k + 2];
            EXPECT_NEAR(r2, 1.0, 4e-16);
            EXPECT_GT(w[k], 0.0);
            sum += w[k];
        }
        EXPECT_NEAR(double(sum), 1.0, 1e-15);
        // One degree more than the rule claims is computed. The degrees are odd and the point sets
        // symmetric under inversion, which cancels odd polynomials, so the first failure can only
        // appear at the next even degree.
        const std::vector<double> res = residuals(xyz, w, row.degree + 1);
        for (int l = 0; l <= row.degree; ++l) EXPECT_LT(res[l], 5e-14) << "l=" << l;
        // Proves that the listed degree is the true limit and not an understatement.
        EXPECT_GT(res[row.degree + 1], 1e-8);
    }
}

TEST(Lebedev, SmallestRulesDigitForDigit) {
    std::vector<double> xyz(3 * 50), w(50);
    lebptw(xyz.data(), w.data(), 6);
    EXPECT_EQ(w[0], 0.1666666666666667);
    // Exact comparison also fixes the point order: plus then minus along x, y and z.
    const double want6[18] = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(xyz[i], want6[i]);
    lebptw(xyz.data(), w.data(), 14);
    EXPECT_EQ(w[0], 0.06666666666666667);
    // Weights are laid out orbit by orbit, so index 6 is the first point after the six of code 1.
    EXPECT_EQ(w[6], 0.075);
    // First code-3 point, then the sign of x flips first.
    EXPECT_EQ(xyz[18], std::sqrt(1.0 / 3.0));
    EXPECT_EQ(xyz[21], -std::sqrt(1.0 / 3.0));
    lebptw(xyz.data(), w.data(), 26);
    EXPECT_EQ(w[0], 0.04761904761904762);
    EXPECT_EQ(w[6], 0.0380952380952381);
    EXPECT_EQ(w[18], 0.03214285714285714);
    // Code 2 starts with (0, a, a), (0, -a, a).
    EXPECT_EQ(xyz[18], 0.0);
    EXPECT_EQ(xyz[19], std::sqrt(0.5));
    EXPECT_EQ(xyz[22], -std::sqrt(0.5));
    lebptw(xyz.data(), w.data(), 38);
    EXPECT_EQ(w[0], 0.009523809523809525);
    EXPECT_EQ(w[6], 0.03214285714285714);
    // Point 14 follows 6 + 8 points and opens the code 5 orbit. Its x and y squares add up to 1,
    // so z is zero.
    EXPECT_EQ(w[14], 0.02857142857142857);
    EXPECT_EQ(xyz[3 * 14], 0.4597008433809831);
    EXPECT_EQ(xyz[3 * 14 + 1], std::sqrt(1 - 0.4597008433809831 * 0.4597008433809831));
    lebptw(xyz.data(), w.data(), 50);
    EXPECT_EQ(w[0], 0.0126984126984127);
    EXPECT_EQ(w[6], 0.02257495590828924);
    EXPECT_EQ(w[18], 0.02109375);
    EXPECT_EQ(w[26], 0.02017333553791887);
    EXPECT_EQ(xyz[3 * 26], 0.3015113445777636);
    // Point 26 follows 6 + 12 + 8 points and opens the code 4 orbit, with two coordinates of equal
    // size and z fixed by the unit length.
    EXPECT_EQ(xyz[3 * 26 + 2], std::sqrt(1 - 2 * 0.3015113445777636 * 0.3015113445777636));
}

void ask(int n) {
    // The death test matches its pattern against the child's stderr, so unit 6 has to be sent
    // there.
    set_unit_stream(6, stderr);
    ENDPAUSE = 0;
    IOFILE.iw = 6;
    std::vector<double> xyz(3 * 6000), w(6000);
    lebptw(xyz.data(), w.data(), n);
    // Reached only if lebptw returns; exit status 0 then fails the test, which expects 911 & 255 =
    // 143.
    std::exit(0);
}

TEST(LebedevDeathTest, CountsNotOffered) {
    for (int n : {74, 230, 266, 0, 7, 5811}) {
        // I4 pads the count to four columns, so 74 appears as two blanks and 74. The expected text
        // has to be built with the same format.
        const std::string line = " LEBEDEV INTEGRATION WITH " + fformat("(I4)", {n}) + " POINTS NOT AVAILABLE. STOP";
        EXPECT_EXIT(ask(n), ::testing::ExitedWithCode(911 & 255), line) << n;
    }
    // 10000 does not fit in I4, so the field is filled with four asterisks, escaped here because
    // the pattern is a regular expression.
    EXPECT_EXIT(ask(10000), ::testing::ExitedWithCode(911 & 255), "WITH \\*\\*\\*\\* POINTS");
}

}  // namespace
