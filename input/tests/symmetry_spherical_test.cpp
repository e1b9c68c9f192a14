// Spherical-harmonic tables, the operations carried into the spherical basis, contaminant
// removal and the whole-basis matrices. Reference values are closed forms of the normalised
// real solid harmonics (hand calculation).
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
#include "input/symmetry.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::read_group;
using test::use_deck;

// A default-constructed Frame stands for the unit axes: with it the p table comes out as the unit
// matrix in TablesInTheInputAxes. FRAME is a global, so a test that turns it has to be followed by
// this reset.
void input_axes() { FRAME = Frame{}; }
// An orthonormal frame with no zero component.
void generic_frame() {
    const double a = 0.3, b = -0.7, c = 1.1;  // Euler-like angles
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    // R = Rz(a) Ry(b) Rz(c), rows are the axes
    const double r[3][3] = {{ca * cb * cc - sa * sc, -ca * cb * sc - sa * cc, ca * sb},
                            {sa * cb * cc + ca * sc, -sa * cb * sc + ca * cc, sa * sb},
                            {-sb * cc, sb * sc, cb}};
    // u1, u2 and u3 take the columns of r. As a product of rotations, r has orthonormal columns as
    // well as orthonormal rows, so either choice gives a valid frame.
    for (int k = 0; k < 3; ++k) FRAME.u1[k] = r[k][0], FRAME.u2[k] = r[k][1], FRAME.u3[k] = r[k][2];
}

// Takes l from 1 (p) to 4 (g); there is no s table, and l = 0 would index before the array. The
// returned table is column-major with Cartesian components down the rows and harmonics across the
// columns.
const double* fwd(int l) {
    const double* t[4] = {SPHERI.psph.data(), SPHERI.dsph.data(), SPHERI.fsph.data(), SPHERI.gsph.data()};
    return t[l - 1];
}
// Same range of l as fwd, but here the harmonics run down the rows: element (m, k) sits at m + n *
// k.
const double* inv(int l) {
    const double* t[4] = {SPHERI.psphi.data(), SPHERI.dsphi.data(), SPHERI.fsphi.data(), SPHERI.gsphi.data()};
    return t[l - 1];
}
// Cartesian components per shell, (l + 1)(l + 2) / 2, indexed by l: l = 2 gives 3 * 4 / 2 = 6.
constexpr int SIZE[5] = {1, 3, 6, 10, 15};

// The fixture resets only the inputs of the tables, the normalisation flags and the frame. SPHERI
// itself keeps what the previous test built, so each test calls sphset_auto after choosing its
// inputs.
class Spherical : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT.normf = 0;
        OUTPUT.normp = 0;
        input_axes();
    }
    void TearDown() override {
        OUTPUT.normf = 0;
        OUTPUT.normp = 0;
        input_axes();
    }
};

TEST_F(Spherical, TablesInTheInputAxes) {
    sphset_auto(0);
    const double r3 = std::sqrt(3.0), r5 = std::sqrt(5.0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(SPHERI.psph[i], i % 4 == 0 ? 1.0 : 0.0, 1e-14);
    // One row per harmonic, over XX YY ZZ XY XZ YZ. D6 is the r^2 contaminant: two different
    // normalised squares overlap by 1/3, so their plain sum has norm squared 3 + 6/3 = 5, hence
    // 1/sqrt(5).
    const double dcol[6][6] = {{-0.5, -0.5, 1, 0, 0, 0}, {r3 / 2, -r3 / 2, 0, 0, 0, 0},
                               {0, 0, 0, 1, 0, 0},       {0, 0, 0, 0, 1, 0},
                               {0, 0, 0, 0, 0, 1},       {1 / r5, 1 / r5, 1 / r5, 0, 0, 0}};
    // The inverse is not the transpose here, because XX, YY and ZZ are not orthogonal. Row 1
    // against column 1 of the forward table gives 1/6 + 1/6 + 2/3 = 1.
    const double drow[6][6] = {{-1. / 3, -1. / 3, 2. / 3, 0, 0, 0},
                               {1 / r3, -1 / r3, 0, 0, 0, 0},
                               {0, 0, 0, 1, 0, 0},
                               {0, 0, 0, 0, 1, 0},
                               {0, 0, 0, 0, 0, 1},
                               {r5 / 3, r5 / 3, r5 / 3, 0, 0, 0}};
    for (int m = 0; m < 6; ++m)
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(SPHERI.dsph[k + 6 * m], dcol[m][k], 1e-14) << "D" << m + 1 << " component " << k + 1;
            EXPECT_NEAR(SPHERI.dsphi[m + 6 * k], drow[m][k], 1e-14) << "inverse D" << m + 1;
        }
    // F1 = sqrt(10)/4 XXX - 3 sqrt(2)/4 YYX; F6 = XYZ
    EXPECT_NEAR(SPHERI.fsph[0 + 10 * 0], std::sqrt(10.0) / 4, 1e-14);
    EXPECT_NEAR(SPHERI.fsph[5 + 10 * 0], -3 * std::sqrt(2.0) / 4, 1e-14);
    EXPECT_NEAR(SPHERI.fsph[9 + 10 * 5], 1.0, 1e-14);
    // G5 = 0.375 XXXX + 0.375 YYYY + ZZZZ + 0.219578 XXYY - 0.878310 XXZZ - 0.878310 YYZZ
    const double g5[15] = {0.375, 0.375, 1, 0, 0, 0, 0, 0, 0, 0.219578, -0.878310, -0.878310, 0, 0, 0};
    // The references are rounded to six decimals, hence 5e-7. The XXYY value is the polynomial's
    // 6/8 divided by sqrt(105/9), the ratio of the norms of XXXX and XXYY: 0.75 / 3.41565 =
    // 0.219578.
    for (int k = 0; k < 15; ++k) EXPECT_NEAR(SPHERI.gsph[k + 15 * 4], g5[k], 5e-7) << k;
}

TEST_F(Spherical, RawMonomialsAndTurnedFrame) {
    OUTPUT.normf = OUTPUT.normp = 1;
    sphset_auto(0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(SPHERI.psph[i], i % 4 == 0 ? std::sqrt(2.0) : 0.0, 1e-14);
    EXPECT_NEAR(SPHERI.dsph[3 + 6 * 2], 2.0, 1e-14);
    // This is 2/sqrt(15): the 1/sqrt(5) of normalised functions times 2/sqrt(3), the factor of a
    // square, which is sqrt(3) smaller than the 2 of XY.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(SPHERI.dsph[k + 6 * 5], 0.516398, 5e-7);

    OUTPUT.normf = OUTPUT.normp = 0;
    sphset_auto(0);
    // Copied because the next sphset_auto overwrites the table.
    const std::vector<double> d2(SPHERI.dsph.begin() + 6, SPHERI.dsph.begin() + 12);
    // A quarter turn about z: the new X is the old y and the new Y is the old -x. XX - YY
    // therefore becomes YY - XX, which is why D2 must change sign below.
    FRAME.u1[0] = 0, FRAME.u1[1] = 1, FRAME.u1[2] = 0;
    FRAME.u2[0] = -1, FRAME.u2[1] = 0, FRAME.u2[2] = 0;
    sphset_auto(0);
    const double p[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(SPHERI.psph[i], p[i], 1e-14);
        EXPECT_NEAR(SPHERI.psphi[(i % 3) * 3 + i / 3], p[i], 1e-14);  // inverse is the transpose
    }
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(SPHERI.dsph[6 + k], -d2[k], 1e-14);
}

TEST_F(Spherical, GeneralFrameExpansionAndInverses) {
    generic_frame();
    std::vector<double> c(225);
    sph_frame_matrix(4, c.data(), false);
    // The expected element comes from expanding (Y.r)^3 (X.r) and collecting y y x z. The X factor
    // supplies z, y or x, leaving multinomial weights 3, 6 and 3 from the cube; no normalisation
    // factor enters.
    const double *X = FRAME.u1, *Y = FRAME.u2;
    // element of YYXZ (component 14) in column YYYX (component 6)
    const double want = 3 * X[2] * Y[0] * Y[1] * Y[1] + 6 * X[1] * Y[0] * Y[1] * Y[2] + 3 * X[0] * Y[1] * Y[1] * Y[2];
    EXPECT_NEAR(c[13 + 15 * 5], want, 1e-14);
    for (int norm = 0; norm <= 1; ++norm) {
        OUTPUT.normf = OUTPUT.normp = norm;
        sphset_auto(0);
        for (int l = 1; l <= 4; ++l) {
            const int n = SIZE[l];
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    double x = 0;
                    // The sum runs over the harmonics k. Both tables are square, so a unit product
                    // in this order also proves the other order.
                    for (int k = 0; k < n; ++k) x += fwd(l)[i + n * k] * inv(l)[k + n * j];
                    EXPECT_NEAR(x, i == j ? 1.0 : 0.0, 1e-12) << "l=" << l;
                }
        }
    }
}

// Transformed operation of shell l (1 p .. 4 g) for operation op.
std::vector<double> op_block(int l, int op) {
    const int n = SIZE[l];
    // Operations are numbered from 1 and stored as consecutive n x n blocks: operation 2 of the d
    // shell covers elements 36 to 71.
    const double* base[4] = {SYMSPD.ptr.data(), SYMSPD.dtr.data(), SYMSPD.ftr.data(), SYMSPD.gtr.data()};
    return {base[l - 1] + n * n * (op - 1), base[l - 1] + n * n * op};
}

TEST_F(Spherical, OperationsInTheSphericalBasis) {
    // identity and inversion in a general frame
    read_group("CI\n0 0 0\n");
    generic_frame();
    sphset_auto(0);
    int noprint = 0;
    sphtrf(noprint);
    for (int l = 1; l <= 4; ++l) {
        const int n = SIZE[l];
        // Identity and inversion are multiples of the unit matrix, so a change of basis must leave
        // them unchanged in any frame, even one without zero components.
        const std::vector<double> e = op_block(l, 1), i = op_block(l, 2);
        const double sign = l % 2 ? -1.0 : 1.0;  // p and f odd
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                EXPECT_NEAR(e[a + n * b], a == b ? 1.0 : 0.0, 1e-12);
                EXPECT_NEAR(i[a + n * b], a == b ? sign : 0.0, 1e-12);
            }
    }
    // Works on the blocks sphtrf has already transformed. The 2l + 1 pure functions come first, so
    // for d the diagonal keeps five ones and the sixth becomes zero.
    sphcut(noprint);
    const int npure[5] = {1, 3, 5, 7, 9};
    for (int l = 1; l <= 4; ++l) {
        const int n = SIZE[l];
        const std::vector<double> e = op_block(l, 1);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                EXPECT_NEAR(e[a + n * b], a == b && a < npure[l] ? 1.0 : 0.0, 1e-12) << l << " " << a << " " << b;
    }

    // fourfold rotation about z in the input axes (operation 2 of C4)
    read_group("CN 4\n0 0 0 0 0 0\n");
    input_axes();
    sphset_auto(0);
    sphtrf(noprint);
    const std::vector<double> d = op_block(2, 2);
    // image of D(q) has coefficient d[m + 6 q] on D(m)
    const double want[6][6] = {{1, 0, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0}, {0, 0, -1, 0, 0, 0},
                               {0, 0, 0, 0, 1, 0}, {0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, 1}};
    // The rows of want are the sources. With x -> y and y -> -x, XZ goes to YZ but YZ goes to -XZ,
    // while XY and XX - YY change sign.
    for (int q = 0; q < 6; ++q)
        for (int m = 0; m < 6; ++m) EXPECT_NEAR(d[m + 6 * q], want[q][m], 1e-12) << "D" << q + 1 << " -> D" << m + 1;
}

// A shell table of the given types (8 for an L shell) on one atom.
void shells(const std::vector<int>& types) {
    // The shell arrays are filled from index 1 and kloc also counts from 1. Types {8, 3} give kloc
    // 1 and 5 and num 10.
    NSHEL.nshell = int(types.size());
    int loc = 1;
    for (size_t s = 0; s < types.size(); ++s) {
        const bool l = types[s] == 8;
        // An L shell is stored with type 2, like a p shell; only kmin = 1 instead of 2 tells that
        // it also holds an s function.
        const int ty = l ? 2 : types[s];
        NSHEL.ktype[s + 1] = ty;
        NSHEL.katom[s + 1] = 1;
        NSHEL.kloc[s + 1] = loc;
        NSHEL.kmin[s + 1] = l ? 1 : (ty == 1 ? 1 : ty == 2 ? 2 : ty == 3 ? 5 : ty == 4 ? 11 : ty == 5 ? 21 : 36);
        const int nf = l ? 4 : (ty == 1 ? 1 : ty == 2 ? 3 : ty == 3 ? 6 : ty == 4 ? 10 : ty == 5 ? 15 : 21);
        NSHEL.kmax[s + 1] = NSHEL.kmin[s + 1] + nf - 1;
        loc += nf;
    }
    INFOA.num = loc - 1;
}

TEST_F(Spherical, WholeBasisMatrices) {
    sphset_auto(0);
    // 1 + 4 + 6 + 10 + 15 + 3 = 39 functions, covering each type from s to g and an L shell.
    shells({1, 8, 3, 4, 5, 2});
    const int n = INFOA.num;
    std::vector<double> f(n * n), b(n * n), prod(n * n);
    const int fwdmode = 1, invmode = -1, plain = 0;
    sphmat(f.data(), n, fwdmode, plain);
    sphmat(b.data(), n, invmode, plain);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double x = 0;
            for (int k = 0; k < n; ++k) x += f[i + n * k] * b[k + n * j];
            EXPECT_NEAR(x, i == j ? 1.0 : 0.0, 1e-12);
        }

    // s shells only: unit matrices, count = NUM
    shells({1, 1, 1});
    // The nonzero fill shows that sphbcku writes the zeros too.
    std::vector<double> u(9, 5.0);
    int nsph = -1;
    sphbcku(u.data(), 3, 3, nsph);
    EXPECT_EQ(nsph, 3);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(u[i], i % 4 == 0 ? 1.0 : 0.0);

    // L shell then d shell: nine pure functions, column 10 empty
    shells({8, 3});
    std::vector<double> u2(100, 7.0);
    sphbcku(u2.data(), 10, 10, nsph);
    EXPECT_EQ(nsph, 9);
    EXPECT_EQ(u2[0], 1.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(u2[(1 + i) + 10 * (1 + j)], SPHERI.psph[i + 3 * j]);
    // Only the first five columns of the d table are used; the sixth, the contaminant, gets no
    // column.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(u2[(4 + i) + 10 * (4 + j)], SPHERI.dsph[i + 6 * j]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(u2[i + 10 * 9], 0.0);

    // sphbck carries the D6 coefficient vector to (1,1,1,0,0,0)/sqrt(5)
    shells({3});
    std::vector<double> c(36, 0.0), v(36), w(6);
    c[5] = 1.0;  // column 1 = unit vector of D6
    int noprint = 0;
    // The result replaces c, so the first column must now equal column 6 of the d table.
    sphbck(c.data(), v.data(), w.data(), 6, noprint);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(c[i], i < 3 ? 1 / std::sqrt(5.0) : 0.0, 1e-14);

    shells({1, 6});
    // The statement runs in a child process, so its settings do not reach later tests. Unit 6 goes
    // to stderr because the message is matched there, and an exit status keeps only the low eight
    // bits: 911 becomes 143.
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            std::vector<double> big(30 * 30);
            sphmat(big.data(), 30, fwdmode, plain);
        },
        ::testing::ExitedWithCode(911 & 255), " -SPHMAT- LIMITED TO -G- SHELLS . STOP .");
}

}  // namespace
}  // namespace korvid
