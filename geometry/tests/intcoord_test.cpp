// B-matrix rows against central differences of the coordinate values, target folding, bonds from
// covalent radii, and the frozen-coordinate lookup and reordering.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/ecp.h"
#include "core/format.h"
#include "core/tests/linalg_test_util.h"
#include "input/contrl.h"
#include "geometry/intcoord.h"
#include "input/molecule.h"

namespace korvid {
namespace {

const double kPi = std::acos(-1.0);

using Value = std::function<double(const std::vector<double>&)>;
using Row = std::function<void(const std::vector<double>&, double*)>;  // fills a 1 x 3N row

// Compares a row with central differences of the value over every Cartesian coordinate.
void check_row(const char* name, const std::vector<double>& c, const Value& value, const Row& row) {
    const int n = int(c.size());
    std::vector<double> b(n, 0.0);
    row(c, b.data());
    const double h = 1.0e-5;
    for (int k = 0; k < n; ++k) {
        std::vector<double> p = c, m = c;
        p[k] += h;
        m[k] -= h;
        const double fd = (value(p) - value(m)) / (2 * h);
        EXPECT_NEAR(b[k], fd, 1.0e-8) << name << " component " << k;
    }
}

// Small molecules in bohr, away from symmetric arrangements so that no element vanishes by chance.
const std::vector<double> kFour = {0.10, -0.20, 0.05, 2.60, 0.15, -0.10, 3.10, 2.55, 0.30, 5.40, 3.20, 1.90};
// Mirror image through the xy plane: every torsion changes sign.
std::vector<double> mirror(std::vector<double> c) {
    for (size_t k = 2; k < c.size(); k += 3) c[k] = -c[k];
    return c;
}
const std::vector<double> kFourNeg = mirror(kFour);
// Pyramidal centre (atom 2) with three neighbours for the out-of-plane bend.
const std::vector<double> kPyramid = {0.3, 0.2, 2.1, 0.0, 0.0, 0.0, 1.9, 0.1, -0.6, -1.0, 1.7, -0.5};
// Five atoms: two planes sharing atom 3.
const std::vector<double> kFive = {-1.2, 1.9, 0.3, -2.0, -0.8, -0.2, 0.0, 0.0, 0.0, 1.6, 1.1, 0.9, 2.1, -1.2, -0.4};
// Six atoms for the ghost torsion: I1, I2 on J, L1, L2 on K.
const std::vector<double> kSix = {-1.1, 1.8, 0.4, -1.3, -1.5, 0.9, 0.0, 0.1, 0.0,
                                  2.8, -0.1, 0.2, 3.9, 1.5, -1.0, 4.1, -1.2, -1.4};
const std::vector<double> kSixMirror = mirror(kSix);

struct RowCase {
    const char* name;
    int type;
    std::vector<int> atoms;
    const std::vector<double>* geometry;
};

double value_of(int type, const std::vector<int>& at, const std::vector<double>& c) {
    std::vector<double> b(c.size(), 0.0);
    double v = 0;
    const int ld = 1;
    switch (type) {
        case 1: bstr(v, 0, at[0], at[1], c.data(), b.data(), ld); break;
        case 2: bend(v, 0, at[0], at[1], at[2], c.data(), b.data(), ld); break;
        case 3: tors(v, 0, at[0], at[1], at[2], at[3], c.data(), b.data(), ld); break;
        case 4: opla(v, 0, at[0], at[1], at[2], at[3], c.data(), b.data(), ld); break;
        case 6: bdiha5(v, 0, at.data(), c.data(), b.data(), ld, 1); break;
        case 7: gtors(v, 0, at.data(), c.data(), b.data(), ld); break;
    }
    return v;
}

TEST(BMatrix, EveryRowTypeMatchesCentralDifferences) {
    const RowCase cases[] = {
        {"stretch", 1, {1, 3}, &kFour},
        {"bend", 2, {1, 2, 3}, &kFour},
        {"torsion", 3, {1, 2, 3, 4}, &kFour},
        {"negative torsion", 3, {1, 2, 3, 4}, &kFourNeg},
        {"out-of-plane bend", 4, {1, 2, 3, 4}, &kPyramid},
        {"dihedral of two planes", 6, {1, 2, 3, 4, 5}, &kFive},
        {"ghost torsion, one atom each end", 7, {1, 1, 3, 4, 5, 5}, &kSix},
        {"ghost torsion, one atom each end, negative", 7, {1, 1, 3, 4, 5, 5}, &kSixMirror},
    };
    for (const auto& rc : cases) {
        const std::vector<int> at = rc.atoms;
        const int type = rc.type;
        check_row(
            rc.name, *rc.geometry, [&](const std::vector<double>& c) { return value_of(type, at, c); },
            [&](const std::vector<double>& c, double* b) {
                double v = 0;
                std::vector<double> full(c.size(), 0.0);
                switch (type) {
                    case 1: bstr(v, 0, at[0], at[1], c.data(), b, 1); break;
                    case 2: bend(v, 0, at[0], at[1], at[2], c.data(), b, 1); break;
                    case 3: tors(v, 0, at[0], at[1], at[2], at[3], c.data(), b, 1); break;
                    case 4: opla(v, 0, at[0], at[1], at[2], at[3], c.data(), b, 1); break;
                    case 6: bdiha5(v, 0, at.data(), c.data(), b, 1, 1); break;
                    case 7: gtors(v, 0, at.data(), c.data(), b, 1); break;
                }
            });
    }
}

// With two atoms on each end the row is the derivative of the mean of the four torsions
// I_a-J-K-L_b; the value is the torsion between the two midpoints, which it follows to first order.
TEST(BMatrix, GhostTorsionRowIsTheMeanOfItsFourTorsions) {
    const int at[6] = {1, 2, 3, 4, 5, 6};
    auto mean = [&](const std::vector<double>& c) {
        double s = 0;
        for (int a : {1, 2})
            for (int l : {5, 6}) s += value_of(3, {a, 3, 4, l}, c);
        return s / 4;
    };
    check_row("ghost torsion", kSix, mean, [&](const std::vector<double>& c, double* b) {
        double v = 0;
        gtors(v, 0, at, c.data(), b, 1);
    });
    double v = 0;
    std::vector<double> b(18);
    gtors(v, 0, at, kSix.data(), b.data(), 1);
    // The midpoints of the kSix ends span the same torsion as a four-atom chain through them.
    std::vector<double> chain(12);
    for (int k = 0; k < 3; ++k) {
        chain[k] = (kSix[k] + kSix[3 + k]) / 2;
        chain[3 + k] = kSix[6 + k];
        chain[6 + k] = kSix[9 + k];
        chain[9 + k] = (kSix[12 + k] + kSix[15 + k]) / 2;
    }
    EXPECT_NEAR(v, value_of(3, {1, 2, 3, 4}, chain), 1e-12);
}

TEST(BMatrix, TorsionSignFollowsTheTripleProduct) {
    EXPECT_GT(value_of(3, {1, 2, 3, 4}, kFour), 0.0);
    EXPECT_LT(value_of(3, {1, 2, 3, 4}, kFourNeg), 0.0);
    EXPECT_NEAR(value_of(3, {1, 2, 3, 4}, kFour), -value_of(3, {1, 2, 3, 4}, kFourNeg), 1e-12);
}

// The two linear-bend components: the angles by which I and K leave the J-K axis towards the
// reference direction (first component) and perpendicular to it (second), measured from pi.
TEST(BMatrix, LinearBendRowsMatchCentralDifferences) {
    const std::vector<double> c = {-2.1, 0.0, 0.0, 0.0, 0.0, 0.0, 2.3, 0.0, 0.0};
    const double apt[3] = {0.5, 1.5, 0.7};
    const double ek[3] = {1, 0, 0};
    // The reference direction projected off the axis, and the perpendicular e_K x e_A.
    const double na = std::sqrt(1.5 * 1.5 + 0.7 * 0.7);
    const double ea[3] = {0, 1.5 / na, 0.7 / na};
    const double q[3] = {ek[1] * ea[2] - ek[2] * ea[1], ek[2] * ea[0] - ek[0] * ea[2], ek[0] * ea[1] - ek[1] * ea[0]};
    for (int comp = 0; comp < 2; ++comp) {
        const double* dir = comp == 0 ? ea : q;
        auto value = [&](const std::vector<double>& x) {
            auto off = [&](int a, double sign) {
                double d[3];
                for (int k = 0; k < 3; ++k) d[k] = x[3 * (a - 1) + k] - x[3 + k];
                const double along = sign * (d[0] * ek[0] + d[1] * ek[1] + d[2] * ek[2]);
                const double side = d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2];
                return std::atan2(side, along);
            };
            return kPi - off(1, -1.0) - off(3, 1.0);
        };
        std::vector<double> b(2 * 9, 0.0);
        double v = 0;
        libe(v, 0, 1, 2, 3, apt, c.data(), b.data(), 2);
        EXPECT_NEAR(v, kPi, 1e-12);
        std::vector<double> row(9);
        for (int k = 0; k < 9; ++k) row[k] = b[comp + 2 * k];
        const double h = 1.0e-5;
        for (int k = 0; k < 9; ++k) {
            std::vector<double> p = c, m = c;
            p[k] += h;
            m[k] -= h;
            EXPECT_NEAR(row[k], (value(p) - value(m)) / (2 * h), 1e-8) << "component " << comp << " coordinate " << k;
        }
    }
}

TEST(BMatrix, ExactlyLinearBendStops) {
    const std::vector<double> c = {-2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0};
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            value_of(2, {1, 2, 3}, c);
        },
        ::testing::ExitedWithCode(911 & 255), "ROUNDOFF ERROR IN BEND - STOP");
}

TEST(Targets, FoldedByCoordinateType) {
    // stretch, bend, torsion, out-of-plane bend, linear bend (two components)
    const std::vector<int32_t> iz = {1, 1, 2, 2, 1, 2, 3, 3, 1, 2, 3, 4, 4, 1, 2, 3, 4, 5, 1, 2, 3};
    std::vector<double> q0 = {2.0, 3.0, 3.1, 1.5, 3.1, 3.1};
    const std::vector<double> dq = {0.5, 0.3, 0.2, 0.2, 0.2, -0.1};
    getq0(q0.data(), 6, iz.data(), dq.data());
    EXPECT_DOUBLE_EQ(q0[0], 2.5);
    EXPECT_NEAR(q0[1], 2 * kPi - 3.3, 1e-15);  // a bend never passes pi
    EXPECT_NEAR(q0[2], 3.3 - 2 * kPi, 1e-15);  // a torsion wraps round
    EXPECT_NEAR(q0[3], kPi - 1.7, 1e-15);      // an out-of-plane bend reflects at pi/2
    EXPECT_NEAR(q0[4], 3.3, 1e-15);            // a linear bend is left alone
    EXPECT_NEAR(q0[5], 3.0, 1e-15);
    std::vector<double> neg = {-3.1};
    const std::vector<int32_t> tor = {3, 1, 2, 3, 4};
    const double d = -0.2;
    getq0(neg.data(), 1, tor.data(), &d);
    EXPECT_NEAR(neg[0], -3.3 + 2 * kPi, 1e-15);
}

// Two atoms at a chosen distance along x (angstrom).
void pair_at(int z1, int z2, double angstrom) {
    INFOA.nat = 2;
    INFOA.zan[1] = z1;
    INFOA.zan[2] = z2;
    ECP2.izcore[1] = ECP2.izcore[2] = 0;
    INFOA.c[1] = {0, 0, 0};
    INFOA.c[2] = {angstrom / kBohrAng, 0, 0};
}

int32_t bonds_between(int z1, int z2, double angstrom) {
    pair_at(z1, z2, angstrom);
    std::vector<int32_t> b;
    int32_t n = 0;
    gtbond(b, 0, n, -1);
    return n;
}

TEST(Bonds, CovalentRadiiEdges) {
    struct Case {
        int z1, z2;
        double r;
        int bonded;
    } cases[] = {
        {1, 1, 0.5999999, 1},  {1, 1, 0.6000001, 0},   // unscaled 0.30 each
        {6, 1, 1.2239999, 1},  {6, 1, 1.2240001, 0},   // 0.30 + 1.2 x 0.77
        {87, 87, 3.1999999, 1}, {87, 87, 3.2000001, 0}, // beyond 86: 1.6 each
        {6, 6, 1.8479999, 1},  {6, 6, 1.8480001, 0},   // 2 x 1.2 x 0.77
    };
    for (const auto& c : cases) EXPECT_EQ(bonds_between(c.z1, c.z2, c.r), c.bonded) << c.z1 << " " << c.z2 << " " << c.r;
}

TEST(Bonds, EcpCoreElectronsCountInTheAtomicNumber) {
    pair_at(1, 1, 1.0);
    ECP2.izcore[2] = 5;  // charge 1 plus 5 core electrons: carbon's radius
    std::vector<int32_t> b;
    int32_t n = 0;
    gtbond(b, 0, n, -1);
    EXPECT_EQ(n, 1);
    ECP2.izcore[2] = 0;
}

// Atoms along x at the given positions (angstrom) with the given charges.
void line_of_atoms(const std::vector<int>& z, const std::vector<double>& x) {
    INFOA.nat = int(z.size());
    for (int i = 1; i <= INFOA.nat; ++i) {
        INFOA.zan[i] = z[i - 1];
        ECP2.izcore[i] = 0;
        INFOA.c[i] = {x[i - 1] / kBohrAng, 0, 0};
    }
}

TEST(Bonds, ChargelessPointsOfAFragmentPotentialRunAreNoAtoms) {
    // C, a chargeless point 1 A away, H on the other side of C, and an H 0.5 A beyond that H.
    line_of_atoms({6, 0, 1, 1}, {0.0, 1.0, -1.0, -1.5});
    struct Case {
        const char* runtyp;
        std::vector<int32_t> pairs;
    } cases[] = {
        // The chargeless point has radius 1.6 and bonds with the carbon like any atom.
        {"OPTIMIZE", {2, 1, 3, 1, 4, 3}},
        // It is skipped, and the scan of earlier atoms stops at it: atom 4 never meets atom 3.
        {"MAKEFP", {3, 1}},
    };
    const Word8 saved = RUNOPT.runtyp;
    for (const auto& c : cases) {
        RUNOPT.runtyp = Word8(c.runtyp);
        std::vector<int32_t> b(16, 0);
        int32_t n = 0;
        gtbond(b, 8, n, 0);
        ASSERT_EQ(n, int32_t(c.pairs.size() / 2)) << c.runtyp;
        EXPECT_EQ(std::vector<int32_t>(b.begin(), b.begin() + 2 * n), c.pairs) << c.runtyp;
    }
    RUNOPT.runtyp = saved;
}

TEST(Bonds, PrintedPairsSixOnTheFirstLineThenSevenWithContinuationMarks) {
    struct Case {
        int nbond;
        std::vector<int> per_line;  // pairs on each printed line
    } cases[] = {{0, {0}}, {6, {6}}, {7, {6, 1}}, {13, {6, 7}}, {14, {6, 7, 1}}};
    for (const auto& c : cases) {
        std::vector<int32_t> b;
        for (int k = 1; k <= c.nbond; ++k) {
            b.push_back(k + 1);
            b.push_back(k);
        }
        int32_t n = c.nbond;
        const std::string out = testing_util::capture_unit(6, [&] { gtbond(b, n, n, 6); });
        const auto got = testing_util::lines(out);
        ASSERT_EQ(got.size(), c.per_line.size()) << c.nbond << " bonds:\n" << out;
        int next = 1;
        for (size_t l = 0; l < got.size(); ++l) {
            std::string body = got[l];
            if (l == 0) {
                ASSERT_EQ(body.substr(0, 10), "BONDATOMS ") << out;
                body = body.substr(10);
            }
            const bool more = l + 1 < got.size();
            ASSERT_EQ(body.size() >= 2 && body.substr(body.size() - 2) == " >", more) << out;
            if (more) body.resize(body.size() - 2);
            std::string want;
            for (int k = 0; k < c.per_line[l]; ++k, ++next) want += fformat("(I4,I4)", {next + 1, next}) + "  ";
            // Trailing blanks of the last pair's 2X are not part of the comparison.
            auto rtrim = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
            EXPECT_EQ(rtrim(body), rtrim(want)) << c.nbond << " bonds, line " << l + 1;
        }
    }
}

TEST(FrozenCoordinates, LookupReversedAndReorderedFirst) {
    // stretch 1-2, bend 1-2-3, torsion 1-2-3-4, stretch 3-4
    std::vector<int32_t> list = {1, 1, 2, 2, 1, 2, 3, 3, 1, 2, 3, 4, 1, 3, 4, 0, 0, 0};
    const int32_t rev[4] = {4, 3, 2, 1};
    EXPECT_EQ(chkvec(rev, list, 3, 4), 3);
    const int32_t missing[2] = {1, 4};
    EXPECT_EQ(chkvec(missing, list, 1, 4), -1);
    // Freeze the stretch 4-3 and the torsion; both are in the list.
    std::vector<int32_t> ifz = {1, 4, 3, 3, 1, 2, 3, 4, 0};
    DLCFRZ = Dlcfrz{};
    DLCFRZ.fvalue[1] = 1.1;
    DLCFRZ.fvalue[2] = 120.0;
    chkfzt(ifz, list, 4);
    ASSERT_EQ(DLCFRZ.nfzc, 2);
    EXPECT_EQ(DLCFRZ.ifzidx[1], 4);
    EXPECT_EQ(DLCFRZ.ifzidx[2], 3);
    std::vector<int32_t> out(list.size(), 0);
    rrd(out, list, 4);
    // The frozen entries come first in list order (torsion, then stretch), targets following.
    const std::vector<int32_t> want = {3, 1, 2, 3, 4, 1, 3, 4, 1, 1, 2, 2, 1, 2, 3};
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 15), want);
    EXPECT_DOUBLE_EQ(DLCFRZ.fvalue[1], 120.0);
    EXPECT_DOUBLE_EQ(DLCFRZ.fvalue[2], 1.1);
    EXPECT_EQ(DLCFRZ.ifztyp[1], 3);
    EXPECT_EQ(DLCFRZ.ifzidx[1], 1);
    EXPECT_EQ(DLCFRZ.ifzidx[2], 2);
}

TEST(Repack, SqzmatShrinksTheLeadingDimension) {
    std::vector<double> a = {1, 2, 9, 3, 4, 9, 5, 6, 9};
    sqzmat(a.data(), 3, 2, 3);
    EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The Z-matrix conversion of VSCF INTTYP=1 is exact: the molecule rebuilt from Z-matrix values
// gives back those values as internal coordinates, for a chain with dihedrals of both signs, a
// molecule whose first three atoms are collinear (the later atoms still placed from their
// reference atoms), and reversed definitions; and definitions that are not a Z-matrix are refused.
TEST(ZmatConversion, RebuiltMoleculeHasItsOwnValues) {
    struct Case {
        const char* name;
        int nat;
        std::vector<int32_t> iz;
        std::vector<double> v;
    };
    const double d = kPi / 180;
    const Case cases[] = {
        {"H2O2, dihedral 115", 4, {1, 2, 1, 1, 3, 1, 2, 3, 1, 2, 1, 4, 2, 2, 4, 2, 1, 3, 4, 2, 1, 3},
         {2.74, 1.83, 100 * d, 1.84, 101 * d, 115 * d}},
        {"four atoms, dihedral -60", 4, {1, 2, 1, 1, 3, 2, 2, 3, 2, 1, 1, 4, 3, 2, 4, 3, 2, 3, 4, 3, 2, 1},
         {2.9, 2.7, 109 * d, 2.0, 95 * d, -60 * d}},
        {"five atoms, one definition reversed", 5,
         {1, 1, 2, 1, 3, 1, 2, 2, 1, 3, 1, 4, 1, 2, 4, 1, 2, 3, 4, 1, 2, 3, 1, 5, 2, 2, 5, 2, 1, 3, 3, 1, 2, 5},
         {2.1, 2.05, 107 * d, 2.06, 108 * d, 120 * d, 2.0, 111 * d, -150 * d}},
        {"collinear start", 4, {1, 2, 1, 1, 3, 2, 2, 3, 2, 1, 1, 4, 3, 2, 4, 3, 2, 3, 4, 3, 2, 1},
         {2.2, 2.5, kPi, 1.9, 80 * d, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int nz = int(c.v.size());
        std::vector<std::array<int, 3>> ref;
        ASSERT_TRUE(zmat_connectivity(c.iz.data(), nz, c.nat, ref));
        INFOA.nat = c.nat;
        convrt(c.v.data(), ref, c.nat, false);
        std::vector<double> x(3 * size_t(c.nat)), b(size_t(nz) * x.size()), q(static_cast<size_t>(nz));
        for (int a = 1; a <= c.nat; ++a)
            for (int k = 0; k < 3; ++k) x[3 * size_t(a - 1) + k] = INFOA.c[a][size_t(k)];
        EXPECT_EQ(x[0], 0.0);
        EXPECT_EQ(x[1], 0.0);
        EXPECT_EQ(x[2], 0.0);
        if (std::string(c.name) == "collinear start") continue;  // its torsion is undefined
        bmat_rows(c.iz.data(), nz, x.data(), b.data(), q.data());
        for (int i = 0; i < nz; ++i) EXPECT_NEAR(q[size_t(i)], c.v[size_t(i)], 1e-9) << "coordinate " << i + 1;
    }
    // Not a Z-matrix: a bend before the second bond, a reference atom after the atom, a wrong count.
    std::vector<std::array<int, 3>> ref;
    const std::vector<int32_t> bend_first = {2, 3, 1, 2, 1, 2, 1, 1, 3, 1};
    EXPECT_FALSE(zmat_connectivity(bend_first.data(), 3, 3, ref));
    const std::vector<int32_t> later_atom = {1, 2, 3, 1, 3, 1, 2, 3, 1, 2};
    EXPECT_FALSE(zmat_connectivity(later_atom.data(), 3, 3, ref));
    const std::vector<int32_t> water = {1, 2, 1, 1, 3, 1, 2, 3, 1, 2};
    EXPECT_FALSE(zmat_connectivity(water.data(), 2, 3, ref));
    EXPECT_TRUE(zmat_connectivity(water.data(), 3, 3, ref));
}

}  // namespace
}  // namespace korvid
