// Frames, rotations, Euler angles, the polynomial fit, and the atom print and distance check.
#include <gtest/gtest.h>

#include <cmath>

#include "core/linalg.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "core/records/contrl.h"

namespace korvid {
namespace {

using namespace testing_util;

// An exit status keeps only its low eight bits, so a run that ends with 911 = 3 * 256 + 143 is
// seen as 143 by the death tests.
constexpr int kAbnormal = 911 & 0xFF;
constexpr double kPi = 3.141592653589793;

using M3 = std::array<double, 9>;

// Matrices are stored by columns: element (i, j) sits at i + 3 * j, so a[3] is row 1, column 2. In
// a product the right-hand factor acts first on a column vector.
M3 mul(const M3& a, const M3& b) {
    // The braces zero the matrix, which the loops need because they add into it.
    M3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
    return c;
}
// Active rotations about the coordinate axes, written out by hand.
M3 rz(double t) { return {std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t), 0, 0, 0, 1}; }
// Read the nine numbers in threes, each three being the image of one axis. Here a quarter turn
// takes x to (0, 0, -1), that is to -z.
M3 ry(double t) { return {std::cos(t), 0, -std::sin(t), 0, 1, 0, std::sin(t), 0, std::cos(t)}; }
M3 rx(double t) { return {1, 0, 0, 0, std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t)}; }

TEST(Frames, ArcCosineHasExactEnds) {
    // Rounding in a dot product can push a cosine just past 1, where std::acos returns NaN. Such
    // an argument must give exactly 0.
    EXPECT_EQ(acos1(1.0000000000001), 0.0);
    EXPECT_EQ(acos1(-1.0), kPi);
    EXPECT_EQ(acos1(0.5), std::acos(0.5));
}

TEST(Frames, AxisAngleAndEulerMatricesMatchAxisProducts) {
    const double z[3] = {0, 0, 1};
    M3 r;
    matnom(0.3, z, r.data());
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], rz(0.3)[k], 1e-15);
    const double u[3] = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
    matnom(2 * kPi / 3, u, r.data());  // cyclic permutation x -> y -> z
    EXPECT_NEAR(r[1], 1.0, 1e-15);     // R(2,1)
    EXPECT_NEAR(r[5], 1.0, 1e-15);     // R(3,2)
    EXPECT_NEAR(r[6], 1.0, 1e-15);     // R(1,3)
    euleru(0.4, 1.1, -0.7, r.data());
    // The factors fix the argument order of euleru: the first angle turns about x, the second is
    // the z rotation on the left, applied last, and the third is the z rotation on the right,
    // applied first.
    const M3 ref = mul(mul(rz(1.1), rx(0.4)), rz(-0.7));
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], ref[k], 1e-15);
}

// A sign of -1 negates the whole matrix. In three dimensions that also negates the determinant, so
// the case becomes a rotation combined with inversion, and ieuler must report -1 and still find
// the angles of the rotation proper.
struct EulerCase {
    double alpha, beta, gamma;
    int sign;
};

class Euler : public ::testing::TestWithParam<EulerCase> {};

TEST_P(Euler, RecoversZyzAngles) {
    const auto& c = GetParam();
    M3 r = mul(mul(rz(c.alpha), ry(c.beta)), rz(c.gamma));
    for (double& x : r) x *= c.sign;
    int iprop = 0;
    double a, b, g, cosb;
    ieuler(iprop, r.data(), a, b, g, cosb);
    EXPECT_EQ(iprop, c.sign);
    EXPECT_NEAR(a, c.alpha, 1e-12);
    EXPECT_NEAR(b, c.beta, 1e-12);
    EXPECT_NEAR(g, c.gamma, 1e-12);
    EXPECT_NEAR(cosb, std::cos(c.beta), 1e-15);
}

// Angles of 5.0 and 4.0 must come back as they are, not as the equivalent negative ones (5.0 - 2
// pi is about -1.28). With beta = 0 both z rotations share an axis and only alpha + gamma is
// determined; the case with pi / 2 expects the whole turn in alpha and zero in gamma.
INSTANTIATE_TEST_SUITE_P(Cases, Euler,
                         ::testing::Values(EulerCase{0.3, 1.2, 2.0, 1}, EulerCase{5.0, 0.7, 4.0, 1},
                                           EulerCase{1.0, 2.5, 0.2, -1}, EulerCase{kPi / 2, 0.0, 0.0, 1},
                                           EulerCase{0.0, 0.0, 0.0, -1}));

TEST(EulerDeath, NonOrthogonalMatrixStops) {
    // The columns are perpendicular, but the second has length 2, so orthogonality must include
    // the normalisation.
    const M3 r = {1, 0, 0, 0, 2, 0, 0, 0, 1};
    // The statement runs in a child process, so the redirected unit and the exit do not reach the
    // other tests. Unit 6 goes to stderr because that is the stream the expected message is
    // matched against.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            int iprop;
            double angles[4];
            ieuler(iprop, r.data(), angles[0], angles[1], angles[2], angles[3]);
        },
        ::testing::ExitedWithCode(kAbnormal), " NON-ORTHOGONAL MATRIX IN EULER.\n");
}

// R as vecrot builds it carries A into B's direction when applied to rows: R^T A is along B.
void expect_turns(const double* a, const double* b) {
    // The index k + 3 * i below runs down column i, which multiplies by the transpose without
    // forming it.
    M3 r;
    vecrot(a, b, r.data());
    double ra[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) ra[i] += r[k + 3 * i] * a[k];
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // Only directions are compared, each vector divided by its own length, since a rotation cannot
    // make A as long as B.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ra[i] / la, b[i] / lb, 1e-13);
    // The determinant must be +1: for antiparallel vectors a plain inversion would also pass the
    // direction check, but with determinant -1.
    EXPECT_NEAR(det3(r.data()), 1.0, 1e-13);
}

TEST(Frames, VectorRotation) {
    const double a[3] = {1, 2, -0.5}, b[3] = {-3, 0.2, 1};
    expect_turns(a, b);
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    expect_turns(x, y);
    const double neg[3] = {-1, -2, 0.5};
    expect_turns(a, neg);  // antiparallel: half turn about a perpendicular axis
    // With no z component in either vector, this antiparallel pair tries the choice of the
    // perpendicular axis on a special case.
    const double flat[3] = {2, 1, 0}, flatneg[3] = {-2, -1, 0};
    expect_turns(flat, flatneg);
    M3 r;
    // A zero vector has no direction to turn, and dividing by its length would give NaN; the
    // identity is expected instead.
    const double zero[3] = {0, 0, 0};
    vecrot(zero, b, r.data());
    EXPECT_EQ(r, (M3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    vecrot(a, a, r.data());
    EXPECT_EQ(r, (M3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(Frames, InverseAndDeterminant) {
    const M3 a = {2, 1, 0, -1, 3, 1, 0.5, 0, 4};  // det by hand: 2*12 - (-1)*4 + 0.5*(1) = 28.5
    EXPECT_DOUBLE_EQ(det3(a.data()), 28.5);
    M3 inv{};
    // Starting from -1 shows that success really writes 0.
    int ifail = -1;
    matinv3(a.data(), inv.data(), ifail);
    EXPECT_EQ(ifail, 0);
    const M3 p = mul(a, inv);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[i + 3 * j], i == j ? 1.0 : 0.0, 1e-15);
    const M3 tiny = {1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1e-5};  // determinant 1e-17
    M3 keep;
    // The sevens show that a matrix rejected as singular leaves the output array alone.
    keep.fill(7.0);
    matinv3(tiny.data(), keep.data(), ifail);
    EXPECT_EQ(ifail, 1);
    for (double x : keep) EXPECT_EQ(x, 7.0);
}

TEST(Frames, LocalTransRotRoundTrip) {
    // FRAME, TRANSF and SYMTRY are shared by the whole program, so the test puts back FRAME and
    // the elements of t it sets.
    const Frame saved = FRAME;
    // A frame turned 30 degrees about z, origin moved.
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    FRAME = Frame{{c, s, 0}, {-s, c, 0}, {0, 0, 1}, 1.0, -2.0, 0.5};
    double xp, yp, zp;
    local(3.0, 4.0, -1.0, xp, yp, zp);
    // The order matters: local gives coordinates in the frame, these go into TRANSF for trans to
    // apply an operation, and rot then takes the result back to the original axes.
    TRANSF.xsmal = xp, TRANSF.ysmal = yp, TRANSF.zsmal = zp;
    trans(0);  // identity operation
    rot();
    EXPECT_NEAR(TRANSF.xp, 3.0, 1e-14);
    EXPECT_NEAR(TRANSF.yp, 4.0, 1e-14);
    EXPECT_NEAR(TRANSF.zp, -1.0, 1e-14);
    // A C2 about the frame's z axis as operation 2: frame x, y change sign.
    SYMTRY.t[10] = -1, SYMTRY.t[14] = -1, SYMTRY.t[18] = 1;
    // The argument is an offset into t, not an operation number. Operation 2 fills t[10] to t[18],
    // nine places after operation 1, with its diagonal at 10, 14 and 18.
    trans(9);
    EXPECT_EQ(TRANSF.xnew, -xp);
    EXPECT_EQ(TRANSF.ynew, -yp);
    EXPECT_EQ(TRANSF.znew, zp);
    SYMTRY.t[10] = SYMTRY.t[14] = SYMTRY.t[18] = 0;
    FRAME = saved;
}

TEST(Polfit, ExactLineAndDegenerateCases) {
    // The points lie on y = 1 + 2x, so a[0] is the constant term and a[1] the slope.
    const double x[3] = {0, 1, 2}, y[3] = {1, 3, 5}, sig[3] = {1, 1, 1};
    double a[10], chi = -1;
    polfit(3, 2, 0, x, y, a, sig, chi);
    EXPECT_NEAR(a[0], 1.0, 1e-13);
    EXPECT_NEAR(a[1], 2.0, 1e-13);
    EXPECT_NEAR(chi, 0.0, 1e-12);
    // All X equal: singular normal equations give zeros.
    const double same[3] = {2, 2, 2};
    // The array still holds 1 and 2 from the fit above, so the zeros must have been written by
    // this call.
    polfit(3, 2, 0, same, y, a, sig, chi);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(chi, 0.0);
}

TEST(Polfit, WeightedLineAgainstClosedForm) {
    // Weighted straight line: slope and intercept from the textbook sums, chi-square over N - 2.
    const double x[5] = {0, 1, 2, 3, 4}, y[5] = {1.1, 2.9, 5.2, 6.8, 9.3}, sig[5] = {0.5, 1, 2, 1, 0.25};
    // The sign of mode picks the weights: positive takes 1 / sig^2 (sig = 0.25 weighs 16), zero
    // weighs all points alike, negative takes 1 / |y|.
    for (int mode : {1, 0, -1}) {
        double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, w[5];
        for (int i = 0; i < 5; ++i) {
            w[i] = mode > 0 ? 1 / (sig[i] * sig[i]) : mode == 0 ? 1.0 : 1 / std::fabs(y[i]);
            s += w[i], sx += w[i] * x[i], sy += w[i] * y[i], sxx += w[i] * x[i] * x[i], sxy += w[i] * x[i] * y[i];
        }
        const double d = s * sxx - sx * sx;
        const double a0 = (sxx * sy - sx * sxy) / d, a1 = (s * sxy - sx * sy) / d;
        double chi2 = 0;
        for (int i = 0; i < 5; ++i) chi2 += w[i] * std::pow(y[i] - a0 - a1 * x[i], 2);
        double a[2], chi;
        polfit(5, 2, mode, x, y, a, sig, chi);
        EXPECT_NEAR(a[0], a0, 1e-11) << mode;
        EXPECT_NEAR(a[1], a1, 1e-11) << mode;
        // Five points less two fitted terms leave three degrees of freedom.
        EXPECT_NEAR(chi, chi2 / 3, 1e-9) << mode;
    }
    // As many points as terms: the quadratic through three points, divided by 1.
    double a[3], chi;
    const double q[3] = {2, -1, 7};
    // Subtracting a[0] = 2 from the values at x = 1 and x = 2 leaves a[1] + a[2] = -3 and 2 a[1] +
    // 4 a[2] = 5, so the curve is 2 - 8.5x + 5.5x^2.
    polfit(3, 3, 0, x, q, a, sig, chi);
    EXPECT_NEAR(a[0], 2.0, 1e-12);
    EXPECT_NEAR(a[1] + a[2], -3.0, 1e-12);
    EXPECT_NEAR(2 * a[1] + 4 * a[2], 5.0, 1e-12);
}

TEST(Polfit, DeterminantWithColumnExchange) {
    double empty[1] = {0};
    double det = 0;
    // Order 0 is the empty product, 1.
    poldet(det, empty, 0, 1);
    EXPECT_EQ(det, 1.0);
    // The zero in the first position cannot serve as a pivot, so columns must be exchanged, and
    // each exchange flips the sign of the result.
    double a[9] = {0, 1, 2, 3, 0, 1, 1, 1, 0};  // [[0,3,1],[1,0,1],[2,1,0]]: det = 0 - 3(0-2) + 1(1-0) = 7
    poldet(det, a, 3, 3);
    EXPECT_DOUBLE_EQ(det, 7.0);
    // The first row is all zero, so no exchange can supply a pivot and the answer is 0 without a
    // division.
    double z[4] = {0, 0, 0, 1};
    poldet(det, z, 2, 2);
    EXPECT_EQ(det, 0.0);
}

TEST(PolfitDeath, TooManyPointsStops) {
    double x[21] = {}, y[21] = {}, out[3];
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            polfit(21, 2, 0, x, y, out, x, out[2]);
        },
        ::testing::ExitedWithCode(kAbnormal), " POLFIT: BOGUS POLYNOMIAL FIT ARGUMENTS");
}

constexpr double kAngsToBohr = 1.8897259877218677;

std::string rstrip_copy(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The print routines read their atoms from global records, so each test fills these and TearDown
// empties the atom list and restores the print level and the single operation.
class Atoms : public ::testing::Test {
protected:
    void SetUp() override { OUTPUT.nprint = 7; }
    void TearDown() override {
        INFOA.nat = 0;
        INFOA.num = 0;
        OUTPUT.nprint = 7;
        SYMTRY.nt = 1;
    }
    // Atoms on the x axis at the given positions in angstrom.
    static void line_of_atoms(const std::vector<double>& xs) {
        INFOA.nat = int(xs.size());
        INFOA.num = 2 * int(xs.size());
        // The records count atoms from 1 while xs counts from 0. Atom 1 is the oxygen and the
        // others are hydrogens.
        for (int i = 1; i <= INFOA.nat; ++i) {
            INFOA.c[i] = {xs[i - 1] * kAngsToBohr, 0.0, 0.0};
            INFOA.zan[i] = i == 1 ? 8.0 : 1.0;
            RUNLAB.anam[i] = Word8(i == 1 ? "OXYGEN" : "HYDROGEN");
            RUNLAB.bnam[i] = Word8(std::to_string(i));
            // Operation 1 is the identity, which maps each atom onto itself.
            SYMTRY.mapctr[i][1] = i;
        }
    }
};

TEST_F(Atoms, CoordinatePrint) {
    line_of_atoms({0.0, 0.5});
    // Atoms count from 1 but components from 0, so this is the y coordinate of atom 2.
    INFOA.c[2][1] = -1.25;  // bohr
    auto out = lines(capture_unit(6, [] { pratm(6, -1); }));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], " COORDINATES OF ALL ATOMS ARE (BOHR)");
    EXPECT_EQ(rstrip_copy(out[1]), "   ATOM   CHARGE       X              Y              Z");
    EXPECT_EQ(out[2], " " + std::string(60, '-'));
    EXPECT_EQ(out[3], " OXYGEN  1   8.0   0.0000000000   0.0000000000   0.0000000000");
    EXPECT_EQ(out[4], " HYDROGEN2   1.0   0.9448629939  -1.2500000000   0.0000000000");
    out = lines(capture_unit(6, [] { pratm(6, 1); }));
    EXPECT_EQ(out[0], " COORDINATES OF ALL ATOMS ARE (ANGS)");
    EXPECT_EQ(out[4].substr(0, 33), " HYDROGEN2   1.0   0.5000000000  ");
    EXPECT_EQ(capture_unit(6, [] { pratm(6, 0); }), "");
    // Atom 1 has atom 2 as its image under a second operation: only atom 2 is unique.
    SYMTRY.nt = 2;
    // The two atoms are images of each other, and the one with the higher number stands for the
    // pair.
    SYMTRY.mapctr[1][2] = 2;
    SYMTRY.mapctr[2][2] = 1;
    out = lines(capture_unit(6, [] { pratm(6, 2); }));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], " COORDINATES OF SYMMETRY UNIQUE ATOMS (ANGS)");
    EXPECT_EQ(out[3].substr(0, 9), " HYDROGEN");
}

TEST_F(Atoms, DistanceTable) {
    line_of_atoms({0.0, 1.0, 4.0});
    const auto out = lines(capture_unit(6, [] { intr(); }));
    // Three title lines, one block of three heading lines and three rows, and the closing note
    // make 10.
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[1], "          INTERNUCLEAR DISTANCES (ANGS.)");
    EXPECT_EQ(out[2], "          " + std::string(30, '-'));
    // Heading: 11X, then per column 2X, I4, 1X, A4, A2.
    EXPECT_EQ(rstrip_copy(out[4]), std::string(16, ' ') + "1 OXYG1" + std::string(6, ' ') + "2 HYDR2" +
                                       std::string(6, ' ') + "3 HYDR3");
    // Rows: I4, 1X, A4, A2, then F11.7 and the two-character mark per column.
    EXPECT_EQ(out[6], "   1 OXYG1   0.0000000    1.0000000 *  4.0000000  ");
    EXPECT_EQ(out[7], "   2 HYDR2   1.0000000 *  0.0000000    3.0000000 *");
    EXPECT_EQ(out[9], "  * ... LESS THAN  3.000");
}

TEST_F(Atoms, StarAndBlockWidthFollowTheRules) {
    line_of_atoms({0.0, 2.9999999, 6.0, 9.0, 12.0, 15.0, 18.0, 21.0});
    auto out = lines(capture_unit(6, [] { intr(); }));
    // Blocks of five columns: 8 atoms take two blocks of 3 + 8 lines.
    ASSERT_EQ(out.size(), 3u + 2 * 11u + 1u);
    const std::string row1 = out[6], row2 = out[7];
    // A row has an 11-character label and then 13 characters per column, so the second column
    // starts at 24.
    EXPECT_EQ(row1.substr(11 + 13, 13), "  2.9999999 *");
    EXPECT_EQ(row2.substr(11 + 2 * 13, 13), "  3.0000001  ");
    EXPECT_EQ(row2.substr(11 + 13, 13), "  0.0000000  ");  // the diagonal never carries the star
    EXPECT_EQ(row1.size(), 11u + 5 * 13u);
    OUTPUT.nprint = 6;
    out = lines(capture_unit(6, [] { intr(); }));
    // The line count stays the same because eight atoms need two blocks either way: 5 + 3 columns
    // before, 7 + 1 now.
    ASSERT_EQ(out.size(), 3u + 2 * 11u + 1u);
    EXPECT_EQ(out[6].size(), 11u + 7 * 13u);  // seven columns in the first block
}

TEST_F(Atoms, CloseContactStopsTheRun) {
    line_of_atoms({0.0, 0.0999999});
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            intr();
        },
        ::testing::ExitedWithCode(kAbnormal), " \\*\\*\\*\\* THERE ARE ATOMS LESS THAN   0.100 APART, QUITTING\\.\\.\\. \\*\\*\\*\\*");
    // Just above the limit the same pair must print normally, which pins the threshold between
    // 0.0999999 and 0.1000001.
    line_of_atoms({0.0, 0.1000001});
    const auto out = capture_unit(6, [] { intr(); });
    EXPECT_EQ(out.find("QUITTING"), std::string::npos);
}

TEST_F(Atoms, LargeMoleculesAreCheckedToo) {
    std::vector<double> xs;
    for (int i = 0; i < 120; ++i) xs.push_back(1.5 * i);
    // Only the last pair, atoms 119 and 120, is too close (177.0 and 177.05); the other neighbours
    // are 1.5 apart, so the check has to reach the end of the list.
    xs[119] = xs[118] + 0.05;
    line_of_atoms(xs);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            intr();
        },
        ::testing::ExitedWithCode(kAbnormal), "THERE ARE ATOMS LESS THAN");
}

}  // namespace
}  // namespace korvid
