// Whole-molecule input: Z-matrix geometry construction, the Z-matrix cards, the principal-axis
// transformation and the symmetry test of an orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/masses.h"
#include "input/off_forms.h"
#include "input/tests/harness.h"
#include "input/zmat.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;
using Vec = std::array<double, 3>;
constexpr double kDeg = 3.14159265359 / 180.0;

double dist(const Vec& a, const Vec& b) { return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2)); }
Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
// Angle a-b-c in degrees.
double angle(const Vec& a, const Vec& b, const Vec& c) {
    const Vec u = sub(a, b), v = sub(c, b);
    return std::acos(dot(u, v) / std::sqrt(dot(u, u) * dot(v, v))) / kDeg;
}
// Unsigned dihedral a-b-c-d in degrees.
double dihedral(const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
    const Vec n1 = cross(sub(b, a), sub(c, b)), n2 = cross(sub(c, b), sub(d, c));
    return std::acos(dot(n1, n2) / std::sqrt(dot(n1, n1) * dot(n2, n2))) / kDeg;
}

ZmatRow row(int i1, double r, int i2 = 0, double a = 0, int i3 = 0, double b = 0, int iz4 = 0) {
    ZmatRow z;
    z.iz[1] = i1, z.iz[2] = i2, z.iz[3] = i3, z.iz[4] = iz4;
    z.val[1] = r, z.val[2] = a * kDeg, z.val[3] = b * kDeg;
    return z;
}

std::vector<Vec> build(const std::vector<ZmatRow>& rows) {
    std::vector<Vec> xyz(rows.size());
    zmat_cartesians(rows, int(rows.size()) - 1, xyz);
    return xyz;
}

TEST(ZmatGeometry, DihedralRowKeepsItsBondAngleAndDihedral) {
    // Hydrogen peroxide: O, O 1 1.45, H 1 0.97 2 100, H 2 0.97 1 100 3 115.
    const auto x = build({{}, row(0, 0), row(1, 1.45), row(1, 0.97, 2, 100), row(2, 0.97, 1, 100, 3, 115)});
    EXPECT_NEAR(dist(x[1], x[2]), 1.45, 1e-10);
    EXPECT_NEAR(dist(x[1], x[3]), 0.97, 1e-10);
    EXPECT_NEAR(angle(x[3], x[1], x[2]), 100, 1e-8);
    EXPECT_NEAR(dist(x[2], x[4]), 0.97, 1e-10);
    EXPECT_NEAR(angle(x[4], x[2], x[1]), 100, 1e-8);
    EXPECT_NEAR(dihedral(x[4], x[2], x[1], x[3]), 115, 1e-8);
}

TEST(ZmatGeometry, SecondAngleRowsPlaceTheAtomOnEitherSideOfThePlane) {
    // Methane from C, three H and a fourth H given by two angles (IZ4 = +1 and -1).
    const double t = 109.4712206;
    for (int s : {1, -1}) {
        const auto x = build({{}, row(0, 0), row(1, 1.09), row(1, 1.09, 2, t), row(1, 1.09, 2, t, 3, t, s)});
        EXPECT_NEAR(dist(x[1], x[4]), 1.09, 1e-9);
        EXPECT_NEAR(angle(x[4], x[1], x[2]), t, 1e-6);
        EXPECT_NEAR(angle(x[4], x[1], x[3]), t, 1e-6);
        // The sign of IZ4 chooses the side of the plane of atoms 1, 2, 3.
        const Vec n = cross(sub(x[2], x[1]), sub(x[3], x[1]));
        const double side = dot(n, sub(x[4], x[1]));
        EXPECT_GT(std::fabs(side), 0.1);
        static double first = 0;
        if (s == 1)
            first = side;
        else
            EXPECT_LT(first * side, 0);
    }
}

TEST(ZmatGeometry, NormalAngleRowMakesTheAngleWithThePlaneNormal) {
    // IZ4 = 2: beta is the angle between the new bond and n = unit(A-C) x unit(B-A).
    const auto x = build({{}, row(0, 0), row(1, 1.0), row(1, 1.0, 2, 100), row(1, 1.2, 2, 110, 3, 70, 2)});
    EXPECT_NEAR(dist(x[1], x[4]), 1.2, 1e-9);
    EXPECT_NEAR(angle(x[4], x[1], x[2]), 110, 1e-6);
    const Vec n = cross(sub(x[1], x[3]), sub(x[2], x[1]));
    const Vec d = sub(x[4], x[1]);
    EXPECT_NEAR(std::acos(dot(n, d) / std::sqrt(dot(n, n) * dot(d, d))) / kDeg, 70, 1e-6);
}

TEST(ZmatGeometry, CollinearStartStaysOnTheAxis) {
    // Acetylene H-C-C-H from C, C, and two H at 180 degrees: every atom on z.
    const auto x = build({{}, row(0, 0), row(1, 1.2), row(1, 1.06, 2, 180), row(2, 1.06, 1, 180, 3, 0)});
    const double want[5] = {0, 0, 1.2, -1.06, 2.26};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(x[i][0], 0, 1e-9) << i;
        EXPECT_NEAR(x[i][1], 0, 1e-12) << i;
        EXPECT_NEAR(x[i][2], want[i], 1e-9) << i;
    }
}

struct ReadResult {
    int n = 0;
    std::vector<std::string> lab = std::vector<std::string>(MXATM + 2);
    std::vector<double> zan = std::vector<double>(MXATM + 2);
    std::vector<Vec> xyz = std::vector<Vec>(MXATM + 2);
    std::string out;
};

ReadResult read_zmat(const std::string& cards, int units = 1, int mpc = 0) {
    ReadResult r;
    use_deck(cards);
    Capture cap;
    r.n = zmatab(mpc, units, r.lab, r.zan, r.xyz);
    r.out = cap.text();
    return r;
}

TEST(ZmatCards, VariablesTakeTheirLastValueAndTheSignOfTheirName) {
    const auto v = read_zmat(
        "O\nO 1 ROO\nH 1 ROH 2 A\nH 2 ROH 1 A 3 -D1 0\n\nROO=1.45\nROH=0.5\nROH=0.97\nA=100.0\nD1=115.0\n $END\n");
    const auto lit = read_zmat("O\nO 1 1.45\nH 1 0.97 2 100.0\nH 2 0.97 1 100.0 3 -115.0 0\n $END\n");
    ASSERT_EQ(v.n, 4);
    ASSERT_EQ(lit.n, 4);
    for (int i = 1; i <= 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(v.xyz[i][k], lit.xyz[i][k]) << i << " " << k;
    EXPECT_NEAR(dist(v.xyz[1], v.xyz[3]), 0.97, 1e-10);
    EXPECT_EQ(v.zan[1], 8.0);
    EXPECT_EQ(v.zan[3], 1.0);
    EXPECT_NE(v.out.find(" H      2   0.9700000  1  100.0000  3 -115.0000  0"), std::string::npos) << v.out;
    EXPECT_EQ(ZMTALT.nint, 6);
    EXPECT_EQ(ZMTALT.nrows, 4);
}

TEST(ZmatCards, LabelsAsReferencesAndDummyAtoms) {
    // X is a dummy: charge 0, still a reference for the rows after it.
    const auto r = read_zmat("N\nX N 1.0\nH1 N 1.01 X 110.0\n $END\n");
    ASSERT_EQ(r.n, 3);
    EXPECT_EQ(r.zan[2], 0.0);
    EXPECT_EQ(r.zan[3], 1.0);
    EXPECT_NEAR(angle(r.xyz[3], r.xyz[1], r.xyz[2]), 110.0, 1e-8);
}

TEST(ZmatCards, BohrLengthsAreStoredInAngstrom) {
    const auto r = read_zmat("H\nH 1 1.8897259877218677\n $END\n", -1);
    EXPECT_NEAR(r.xyz[2][2], 1.0, 1e-10);
}

TEST(ZmatCards, MopacRowsDefaultTheThirdRowReferences) {
    const auto r = read_zmat("O\nH 0.96\nH 0.96 0 104.5 0 0.0 0 0 0 0\n\n", 1, 1);
    ASSERT_EQ(r.n, 3);
    EXPECT_NEAR(dist(r.xyz[1], r.xyz[2]), 0.96, 1e-10);
    // IZ1 + IZ2 = 0 on row 3 means atom 2, then atom 1.
    EXPECT_NEAR(dist(r.xyz[2], r.xyz[3]), 0.96, 1e-10);
    EXPECT_NEAR(angle(r.xyz[3], r.xyz[2], r.xyz[1]), 104.5, 1e-8);
}

TEST(ZmatHelpers, StripAndNumerc) {
    struct Case {
        const char* label;
        const char* stripped;
    } cases[] = {{"H1", "H   "}, {"CL12", "CL  "}, {"BQ", "BQ  "}, {"X", "X   "}, {"C H", "C   "}, {"ABCDEF", "ABCD"}};
    for (const auto& c : cases) EXPECT_EQ(strip(c.label), c.stripped) << c.label;
    EXPECT_TRUE(numerc("12"));
    EXPECT_TRUE(numerc("-1.5"));
    EXPECT_FALSE(numerc("H1"));
    EXPECT_FALSE(numerc(""));
}

// Water of the C2v deck, in angstrom; hand values of the principal moments (masses 15.99491
// and 1.007825 of the mass table, sums over the three atoms).
std::vector<Vec> water() { return {{}, {0, 0, -0.1}, {0, 0.75, 0.5}, {0, -0.75, 0.5}}; }
// The same water turned and shifted, so that its inertia tensor has off-diagonal products.
std::vector<Vec> tilted_water() {
    auto x = water();
    for (auto& p : x) {
        const Vec q = p;
        p = {0.3 + 0.6 * q[0] + 0.8 * q[1], -0.2 - 0.8 * q[0] + 0.6 * q[1], 0.5 + q[2]};
    }
    return x;
}

TEST(Praxis, WaterMomentsAndCentreOfMass) {
    auto x = tilted_water();
    const std::vector<double> z = {0, 8, 1, 1};
    double ixx, iyy, izz;
    praxis(x, z, 3, ixx, iyy, izz);
    EXPECT_NEAR(ixx, 0.644424744313336, 1e-9);
    EXPECT_NEAR(iyy, 1.133803125, 1e-9);
    EXPECT_NEAR(izz, 1.778227869313336, 1e-9);
    for (int k = 0; k < 3; ++k) {
        double c = 0;
        for (int i = 1; i <= 3; ++i) c += rams_table(int(z[i])) * x[i][k];
        EXPECT_NEAR(c, 0, 1e-9);
    }
    // Distances survive the transformation.
    const auto w = water();
    EXPECT_NEAR(dist(x[2], x[3]), dist(w[2], w[3]), 1e-12);
    EXPECT_NEAR(dist(x[1], x[2]), dist(w[1], w[2]), 1e-12);
}

TEST(Eqvatm, OnlyTheAssignmentWithTheTwofoldAxisOnZPasses) {
    use_deck("CNV 2\n\n");
    RESTAR.irest = 1;
    {
        Capture cap;
        std::FILE* punch = std::tmpfile();
        set_unit_stream(7, punch);
        ptgrp();
        set_unit_stream(7, nullptr);
        std::fclose(punch);
    }
    RESTAR.irest = 0;
    ASSERT_EQ(SYMTRY.nt, 4);
    auto x = tilted_water();
    const std::vector<double> z = {0, 8, 1, 1};
    double ixx, iyy, izz;
    praxis(x, z, 3, ixx, iyy, izz);
    // The twofold axis is the principal axis of the middle moment (index 1).
    EXPECT_EQ(eqvatm(z, x, 3, 0, 2, 1), 0);
    EXPECT_EQ(eqvatm(z, x, 3, 2, 0, 1), 0);
    EXPECT_NE(eqvatm(z, x, 3, 0, 1, 2), 0);
    EXPECT_NE(eqvatm(z, x, 3, 1, 2, 0), 0);
    // Atoms of different charge are never images of each other.
    const std::vector<double> zbad = {0, 8, 1, 2};
    EXPECT_NE(eqvatm(zbad, x, 3, 0, 2, 1), 0);
}

TEST(Reshuf, GeneratedAtomsFindTheirPartners) {
    ZMINF.nat = 2;
    ZMINF.c[1] = {0, 0, 0};
    ZMINF.c[2] = {0, 0, 1.0};
    INFOA.nat = 2;
    INFOA.c[1] = {0, 0, 1.8897259877218677};
    INFOA.c[2] = {0, 0, 0};
    reshuf();
    EXPECT_EQ(ZMINF.partner[1], 2);
    EXPECT_EQ(ZMINF.partner[2], 1);
}

TEST(ReshufDeathTest, AnAtomWithoutPartnerStopsTheRun) {
    ZMINF.nat = 2;
    ZMINF.c[1] = {0, 0, 0};
    ZMINF.c[2] = {0, 0, 1.0};
    INFOA.nat = 2;
    INFOA.c[1] = {0, 0, 0};
    INFOA.c[2] = {0, 0, 2.0};  // 1.06 angstrom: no input atom there
    // abrt ends with 911, which the parent sees as 143.
    EXPECT_EXIT(reshuf(), ::testing::ExitedWithCode(143), "");
}

}  // namespace
}  // namespace korvid
