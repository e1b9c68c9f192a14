// Point groups: operation counts, group closure, inverses, the frame of the frame cards, and
// the p/d/f/g transformation matrices as a representation of the group.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::read_group;
using test::use_deck;

using Mat = std::array<double, 9>;

// Returns operation k as a row-major 3 x 3 matrix. Operations are numbered from 1 and SYMTRY.t is
// filled from index 1, nine elements each, so operation 2 is read from t[10] to t[18]. A k of 0
// would read before the array.
Mat op(int k) {
    Mat m;
    for (int i = 0; i < 9; ++i) m[i] = SYMTRY.t[9 * (k - 1) + 1 + i];
    return m;
}
Mat mul(const Mat& a, const Mat& b) {
    // The braces zero the result, which the innermost loop needs because it accumulates with +=.
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
}
// Largest absolute difference between matching elements, so a tolerance on the result bounds each
// of the nine elements.
double diff(const Mat& a, const Mat& b) {
    double d = 0;
    for (int i = 0; i < 9; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}
// For an orthogonal matrix the transpose is the inverse, so this gives the expected inverse
// without relying on SYMSHL.invt.
Mat transpose(const Mat& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

// The text of the group card and its frame card, with the number of operations the group must
// have.
struct GroupCase {
    const char* cards;
    int nt;
};

TEST(PointGroup, OperationCountsClosureAndInverses) {
    // The counts follow from group theory: CNV 3 has 2 x 3 = 6 operations, DNH 6 has 4 x 6 = 24.
    // CN 48 and DNH 12 both reach 48, as OH does, which is the largest order in the table.
    const GroupCase cases[] = {
        {"C1\n", 1},
        {"CS\n0 0 0 0 0 0\n", 2},
        {"CI\n0 0 0\n", 2},
        {"CN 3\n0 0 0 0 0 0\n", 3},
        {"S2N 2\n0 0 0 0 0 0\n", 4},
        {"CNH 2\n0 0 0 0 0 0\n", 4},
        {"CNV 2\n0 0 0 0 0 0\n", 4},
        {"CNV 3\n0 0 0 0 0 0\n", 6},
        {"DN 3\n0 0 0 0 0 0\n", 6},
        {"DNH 2\n0 0 0 0 0 0\n", 8},
        {"DND 2\n0 0 0 0 0 0\n", 8},
        {"DNH 6\n0 0 0 0 0 0\n", 24},
        {"DND 3\n0 0 0 0 0 0\n", 12},
        {"T\n0 0 0 0 0 0\n", 12},
        {"TH\n0 0 0 0 0 0\n", 24},
        {"TD\n0 0 0 0 0 0\n", 24},
        {"O\n0 0 0 0 0 0\n", 24},
        {"OH\n0 0 0 0 0 0\n", 48},
        {"CN 48\n0 0 0 0 0 0\n", 48},
        {"DNH 12\n0 0 0 0 0 0\n", 48},
    };
    const Mat unit{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.cards);
        read_group(c.cards);
        // A wrong count ends the test here, because the loops below take their bounds from nt.
        ASSERT_EQ(SYMTRY.nt, c.nt);
        EXPECT_LT(diff(op(1), unit), 1e-14);
        for (int i = 1; i <= SYMTRY.nt; ++i) {
            EXPECT_LT(diff(mul(op(i), transpose(op(i))), unit), 1e-12) << "operation " << i;
            // invt is indexed by operation number and holds an operation number, both from 1. The
            // assertion that follows keeps op(j) from reading at a negative index.
            const int j = SYMSHL.invt[i];
            ASSERT_GE(j, 1);
            EXPECT_LT(diff(op(j), transpose(op(i))), 1e-12) << "inverse of " << i;
            // closure: every product is again an operation, and no two operations coincide
            for (int k = 1; k <= SYMTRY.nt; ++k) {
                const Mat p = mul(op(i), op(k));
                // A count is kept instead of stopping at the first match: 0 means the product left
                // the group, 2 or more means that two operations are the same matrix.
                int found = 0;
                for (int m = 1; m <= SYMTRY.nt; ++m)
                    if (diff(p, op(m)) < 1e-10) ++found;
                ASSERT_EQ(found, 1) << i << " x " << k;
            }
        }
    }
}

// The blank second card asks for the default frame, in which the local axes are the input axes.
TEST(PointGroup, CnvOrderAndDefaultFrame) {
    read_group("CNV 2\n\n");
    ASSERT_EQ(SYMTRY.nt, 4);
    // The order is part of the expectation: identity, half turn about z, the reflection that flips
    // y, then the one that flips x.
    const Mat expect[4] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                           {-1, 0, 0, 0, -1, 0, 0, 0, 1},
                           {1, 0, 0, 0, -1, 0, 0, 0, 1},
                           {-1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (int k = 1; k <= 4; ++k) EXPECT_LT(diff(op(k), expect[k - 1]), 1e-14) << k;
    EXPECT_EQ(SYMMOL.group, "CNV");
    EXPECT_EQ(SYMMOL.naxis, 2);
    EXPECT_EQ(FRAME.u1[0], 1.0);
    EXPECT_EQ(FRAME.u3[2], 1.0);
}

TEST(PointGroup, FrameDirectionPlacesThirdPoint) {
    // axis along input x through (1,1,1); the off-axis point lies along input y from the axis
    struct Case {
        const char* word;
        double x[3];  // expected local x axis in the input frame
        // Together with u3 along input x this completes a right-handed frame. For NORMAL, (0,0,1)
        // x (0,-1,0) = (1,0,0).
        double y[3];
    } cases[] = {{"", {0, 1, 0}, {0, 0, 1}}, {"PARALLEL", {0, 1, 0}, {0, 0, 1}}, {"NORMAL", {0, 0, 1}, {0, -1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The first two points give the axis direction (3,1,1) - (1,1,1), normalised to (1,0,0).
        // The third point (2,4,1) lies 3 units along input y from that axis, so PARALLEL, or no
        // word at all, puts local x along (0,1,0), while NORMAL turns it to (0,0,1).
        read_group(std::string("CNV 2\n1 1 1 3 1 1\n2 4 1 ") + c.word + "\n");
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(FRAME.u3[i], i == 0 ? 1.0 : 0.0, 1e-14);
            EXPECT_NEAR(FRAME.u1[i], c.x[i], 1e-14);
            EXPECT_NEAR(FRAME.u2[i], c.y[i], 1e-14);
        }
        // The origin is the point of the axis level with the third point: (2,4,1) drops to
        // (2,1,1).
        EXPECT_NEAR(FRAME.x0, 2.0, 1e-14);
        EXPECT_NEAR(FRAME.y0, 1.0, 1e-14);
        EXPECT_NEAR(FRAME.z0, 1.0, 1e-14);
    }
}

// CN 49 and DNH 13 are one step past the orders 48 and 12 that the count test accepts, so the two
// tests together pin the limits.
TEST(PointGroup, RefusalsStopWithTheirMessages) {
    struct Case {
        const char* cards;
        const char* message;
    } cases[] = {
        {"XYZ 2\n", "ILLEGAL POINT GROUP=XYZ   CHOSEN"},
        {"CINFV 2\n", "LINEAR MOLECULE , POINT GROUP IS CINFV OR DINFH"},
        {"CN 49\n0 0 0 0 0 0\n", "THE ORDER OF THE PRINCIPAL AXIS    49 IS NOT ALLOWED"},
        {"DNH 13\n0 0 0 0 0 0\n", "THE ORDER OF THE PRINCIPAL AXIS    13 IS NOT ALLOWED"},
        {"CNV 0\n0 0 0 0 0 0\n", "THE ORDER OF THE PRINCIPAL AXIS     0 IS NOT ALLOWED"},
        {"", "TROUBLE FINDING POINT GROUP CARD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        // The statement runs in a child process, so the changed pause setting and output unit do
        // not reach later tests. Unit 6 goes to stderr because that is the stream the message is
        // matched against. An exit status keeps the low eight bits, so 911 arrives as 143.
        EXPECT_EXIT(
            {
                ENDPAUSE = 0;
                set_unit_stream(6, stderr);
                use_deck(c.cards);
                ptgrp();
            },
            ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

// Column-major n x n block of an operation.
std::vector<double> block(const double* base, int n, int k) { return {base + n * n * (k - 1), base + n * n * k}; }
// Column-major product, c(i,j) = sum over l of a(i,l) b(l,j). The operation matrices in mul are
// row-major, so the two helpers cannot stand in for each other.
std::vector<double> matmul(const std::vector<double>& a, const std::vector<double>& b, int n) {
    std::vector<double> c(n * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int l = 0; l < n; ++l)
            for (int i = 0; i < n; ++i) c[i + n * j] += a[i + n * l] * b[l + n * j];
    return c;
}

// If R_i R_k = R_m, the blocks of the tables must multiply the same way, in the same order. This
// is tried with normalisation on and off.
TEST(Spdtr, TablesFormARepresentationOfTheGroup) {
    for (int normalised : {0, 1}) {
        // A flag value of 1 turns normalisation off. The flags are set ahead of read_group so that
        // the tables compared below are made under them.
        OUTPUT.normf = OUTPUT.normp = normalised ? 0 : 1;
        read_group("OH\n0 0 0 0 0 0\n");
        ASSERT_EQ(SYMTRY.nt, 48);
        const double* tabs[4] = {SYMSPD.ptr.data(), SYMSPD.dtr.data(), SYMSPD.ftr.data(), SYMSPD.gtr.data()};
        // Number of Cartesian functions of degree 1 to 4, (l+1)(l+2)/2: for f, 4 x 5 / 2 = 10.
        const int dims[4] = {3, 6, 10, 15};
        for (int t = 0; t < 4; ++t) {
            const int n = dims[t];
            for (int i = 1; i <= 48; ++i)
                for (int k = 1; k <= 48; ++k) {
                    // the operation R_i R_k
                    const Mat p = mul(op(i), op(k));
                    int m = 0;
                    for (int q = 1; q <= 48; ++q)
                        if (diff(p, op(q)) < 1e-10) m = q;
                    // With m still 0, block would start n * n elements before the table.
                    ASSERT_GT(m, 0);
                    const auto prod = matmul(block(tabs[t], n, i), block(tabs[t], n, k), n);
                    const auto want = block(tabs[t], n, m);
                    for (int e = 0; e < n * n; ++e) ASSERT_NEAR(prod[e], want[e], 1e-12) << t << " " << i << " " << k;
                }
        }
    }
    // These flags are global, so the value 0 is put back for the tests that follow.
    OUTPUT.normf = OUTPUT.normp = 0;
}

TEST(Spdtr, IdentityInversionAndRotations) {
    OUTPUT.normf = OUTPUT.normp = 0;
    read_group("CI\n0 0 0\n");
    const double* tabs[4] = {SYMSPD.ptr.data(), SYMSPD.dtr.data(), SYMSPD.ftr.data(), SYMSPD.gtr.data()};
    const int dims[4] = {3, 6, 10, 15};
    for (int t = 0; t < 4; ++t) {
        const int n = dims[t];
        // t starts at 0 for degree 1, so the even values of t are the p and f tables, which take
        // -1.
        const double sign = t % 2 == 0 ? -1.0 : 1.0;  // odd degree changes sign under inversion
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                EXPECT_DOUBLE_EQ(tabs[t][k + n * j], k == j ? 1.0 : 0.0);
                // The inversion is operation 2, whose block starts n * n elements in, for instance
                // at 36 in the d table.
                EXPECT_NEAR(tabs[t][n * n + k + n * j], k == j ? sign : 0.0, 1e-15);
            }
    }
    // 90 degrees about z (CN 4, operation 2): X -> Y, Y -> -X; XX -> YY; XY -> -XY
    read_group("CN 4\n0 0 0 0 0 0\n");
    // The nine elements of the identity come first, so operation 2 starts at index 9. Each column
    // is the image of one function: p[1] is the Y part of the image of X, p[3 + 0] the X part of
    // the image of Y.
    const double* p = &SYMSPD.ptr[9];
    EXPECT_NEAR(p[1], 1.0, 1e-15);
    EXPECT_NEAR(p[0], 0.0, 1e-15);
    EXPECT_NEAR(p[3 + 0], -1.0, 1e-15);
    const double* d = &SYMSPD.dtr[36];
    EXPECT_NEAR(d[1 + 6 * 0], 1.0, 1e-15);   // column XX has YY = 1
    EXPECT_NEAR(d[3 + 6 * 3], -1.0, 1e-15);  // XY -> -XY
    // 45 degrees (CN 8, operation 2): column XX unscaled (1/2, 1/2, 0, 1, 0, 0); XY element 1/sqrt(3) scaled
    OUTPUT.normf = OUTPUT.normp = 1;
    read_group("CN 8\n0 0 0 0 0 0\n");
    // X turns into (X + Y) / sqrt(2), whose square is XX/2 + YY/2 + XY, hence 0.5, 0.5 and 1 at
    // the places of XX, YY and XY.
    const double want[6] = {0.5, 0.5, 0, 1, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(SYMSPD.dtr[36 + k], want[k], 1e-15);
    OUTPUT.normf = OUTPUT.normp = 0;
    read_group("CN 8\n0 0 0 0 0 0\n");
    // A normalised XY function carries a factor sqrt(3) larger than XX, so the coefficient 1 found
    // above becomes 1/sqrt(3).
    EXPECT_NEAR(SYMSPD.dtr[36 + 3], 1.0 / std::sqrt(3.0), 1e-15);
}

}  // namespace
}  // namespace korvid
