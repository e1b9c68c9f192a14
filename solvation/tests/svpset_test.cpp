// The starting surface of the SS(V)PE model: sphere, product grid, the grid centres and
// rotations, principal axes as a proper frame, and the surface moving with a rotated molecule.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "input/masses.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

// The tests place a small molecule and the surface options in global records, run svpset, and
// check the points, normals, weights, area and volume it leaves in SVPPAR and SVPPRP against
// closed formulas or against a second surface. The steps below it, svpptw for the product grid,
// svptrn for the centre, svprot for the rotation and molaxs for the axes, are also called
// directly. Both molecule and options clear what they fill, so settings special to a test must
// follow them and precede svpset. Matrices are stored by columns, with element (i, j) at i + 3 *
// j.
constexpr double kPi = 3.141592653589793;

// The coordinate z is named zc because z is the nuclear charge.
struct Atom {
    double z, mass, x, y, zc;
};

// Replaces the whole molecule. The records count atoms from 1, so atom i of the list goes to slot
// i + 1 and slot 0 stays unused.
void molecule(const std::vector<Atom>& atoms) {
    INFOA = Infoa{};
    ECP2 = Ecp2{};
    MASSES = Masses{};
    INFOA.nat = int32_t(atoms.size());
    for (size_t i = 0; i < atoms.size(); ++i) {
        INFOA.zan[i + 1] = atoms[i].z;
        MASSES.zmass[i + 1] = atoms[i].mass;
        INFOA.c[i + 1] = {atoms[i].x, atoms[i].y, atoms[i].zc};
    }
}

// The atoms lie off the origin and off the coordinate axes, so a dropped shift or rotation changes
// the results.
const std::vector<Atom> kWater = {
    {8, 15.99491, 0.1, -0.2, 0.05}, {1, 1.007825, 1.53, 0.91, -0.3}, {1, 1.007825, -1.32, 1.02, 0.4}};

// Sets ncav to the Lebedev size. A test with another grid must set ncav again afterwards.
void options(int ishape = 0, int nptleb = 110) {
    SVPTGR = Svptgr{};
    SVPFLT = Svpflt{};
    SVPTGR.ishape = ishape;
    SVPTGR.nptleb = nptleb;
    SVPPAR = Svppar{};
    SVPPAR.ncav = nptleb;
}

double sum(const double* v, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += v[i];
    return s;
}

class SvpSet : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        IOFILE.iw = 6;
    }
};

// One atom: the grid sits on the nucleus on a sphere of 2 bohr.
TEST_F(SvpSet, SingleAtomSphereOfTwoBohr) {
    // The atom is off the origin, so the centre has to be found and not merely left at zero.
    molecule({{8, 15.99491, 0.7, -1.1, 0.4}});
    options();
    svpset();
    const Svppar& s = SVPPAR;
    EXPECT_NEAR(s.cen[0], 0.7, 1e-15);
    EXPECT_NEAR(s.cen[1], -1.1, 1e-15);
    EXPECT_NEAR(s.cen[2], 0.4, 1e-15);
    // The area is 4 pi * 2^2 = 50.265 and the volume 4/3 pi * 2^3 = 33.510.
    EXPECT_NEAR(SVPPRP.area, 50.265482457, 1e-9);
    EXPECT_NEAR(SVPPRP.volume, 33.510321638, 1e-9);
    EXPECT_NEAR(sum(s.wang.data(), 110), 4 * kPi, 1e-12);
    // The weights wang cover the unit sphere and cavw the real surface, here larger by 2^2 = 4.
    EXPECT_NEAR(sum(s.cavw.data(), 110), SVPPRP.area, 1e-10);
    for (int i = 0; i < 110; ++i) {
        double r = 0, dn = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = s.cavc[3 * i + k] - s.cen[k];
            r += d * d;
            dn += d * s.cavn[3 * i + k];
        }
        EXPECT_NEAR(std::sqrt(r), 2.0, 1e-12);
        // The offset has length 2, so its product with an outward radial unit normal is also 2; an
        // inward one would give -2.
        EXPECT_NEAR(dn, 2.0, 1e-12);
    }
}

// The product grid integrates low spherical harmonics exactly; the first point is at phi = pi/16.
TEST_F(SvpSet, ProductGridIntegratesTheSphere) {
    std::vector<double> c(3 * 128), w(128);
    // Asks for 8 values of theta and 16 of phi, 128 points in all. The weights from this call sum
    // to 1, and svpset's sum to 4 pi.
    svpptw(c.data(), w.data(), 8, 16);
    EXPECT_NEAR(sum(w.data(), 128), 1.0, 1e-14);
    // Phi starts half a step from zero: the step is 2 pi / 16, and half of it pi / 16.
    EXPECT_NEAR(std::atan2(c[1], c[0]), kPi / 16, 1e-14);
    // With weights summing to 1 these are averages over the sphere: 1/3 for a squared coordinate,
    // 1/5 for its fourth power, and 0 for x * y by symmetry.
    double zz = 0, xx = 0, x4 = 0, xy = 0;
    for (int i = 0; i < 128; ++i) {
        const double* u = &c[3 * i];
        EXPECT_NEAR(u[0] * u[0] + u[1] * u[1] + u[2] * u[2], 1.0, 1e-14);
        zz += w[i] * u[2] * u[2];
        xx += w[i] * u[0] * u[0];
        x4 += w[i] * std::pow(u[0], 4);
        xy += w[i] * u[0] * u[1];
    }
    EXPECT_NEAR(zz, 1.0 / 3, 1e-14);
    EXPECT_NEAR(xx, 1.0 / 3, 1e-14);
    EXPECT_NEAR(x4, 1.0 / 5, 1e-14);
    EXPECT_NEAR(xy, 0.0, 1e-14);
    // Through the set-up: a sphere of RADSPH with weights summing to 4 pi.
    molecule(kWater);
    options(1);
    SVPTGR.intcav = 1;
    SVPFLT.radsph = 3.1;
    // Has to come after options, which has set ncav to 110, and must equal 8 * 16.
    SVPPAR.ncav = 128;
    svpset();
    EXPECT_NEAR(sum(SVPPAR.wang.data(), 128), 4 * kPi, 1e-12);
    EXPECT_NEAR(sum(SVPPAR.cavw.data(), 128), 4 * kPi * 3.1 * 3.1, 1e-10);
}

// The centres of the ITRNGR table.
TEST_F(SvpSet, GridCentres) {
    struct Case {
        int itrngr;
        std::vector<Atom> atoms;
        double cx, cy, cz;
    };
    // Equal atoms, so the centre is the midpoint: (1 + 3) / 2 = 2, (2 - 2) / 2 = 0, (3 + 5) / 2 =
    // 4.
    const std::vector<Atom> hh = {{1, 1.0, 1.0, 2.0, 3.0}, {1, 1.0, 3.0, -2.0, 5.0}};
    // Mass and charge give different centres here: 1 * 4 / (7 + 1) = 0.5 by mass and 1 * 4 / (3 +
    // 1) = 1.0 by charge.
    const std::vector<Atom> lih = {{3, 7.0, 0, 0, 0}, {1, 1.0, 0, 0, 4.0}};
    const Case cases[] = {
        {0, lih, 0, 0, 0},
        {1, lih, 0, 0, 0.5},
        {2, lih, 0, 0, 1.0},
        {3, hh, 2.0, 0.0, 4.0},
        {4, hh, 0.0, 0.0, 0.0},
        {4, lih, 0.0, 0.0, 0.0},
        {5, lih, 1.5, -2.0, 0.25},
        {6, lih, 1.5 * 1.8897259877218677, -2.0 * 1.8897259877218677, 0.25 * 1.8897259877218677},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itrngr);
        molecule(c.atoms);
        const double tran[3] = {1.5, -2.0, 0.25};
        // The start values match no expected result, so an output left unwritten shows up even
        // where the centre is the origin.
        double cen[3] = {9, 9, 9}, rmax = -1;
        svptrn(c.itrngr, tran, cen, rmax);
        EXPECT_NEAR(cen[0], c.cx, 1e-14);
        EXPECT_NEAR(cen[1], c.cy, 1e-14);
        EXPECT_NEAR(cen[2], c.cz, 1e-14);
        // The radius is the distance from the centre to the farthest nucleus. For the mass centre
        // of lih the distances are 0.5 and 3.5, so 3.5 is expected.
        double far = 0;
        for (const Atom& a : c.atoms)
            far = std::max(
                far, std::sqrt(std::pow(a.x - cen[0], 2) + std::pow(a.y - cen[1], 2) + std::pow(a.zc - cen[2], 2)));
        EXPECT_NEAR(rmax, far, 1e-14);
    }
}

// The Euler matrix: zero angles give the identity, theta = 90 turns (0,0,1) into (-1,0,0).
TEST_F(SvpSet, EulerRotation) {
    molecule({{8, 16, 0, 0, 0}});
    double tpc[3] = {7, 7, 7}, cen[3] = {0, 0, 0}, rot[9];
    const double zero[3] = {0, 0, 0};
    svprot(3, zero, tpc, cen, rot);
    // Indices 0, 4 and 8 are the diagonal.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(rot[k], k % 4 == 0 ? 1.0 : 0.0, 1e-15);
    // Mode 3 takes its angles from the second argument and leaves tpc alone.
    EXPECT_EQ(tpc[0], 7.0);
    std::vector<double> u(3 * 6), w(6);
    lebptw(u.data(), w.data(), 6);
    // Looks up where the grid holds (0,0,1), so the test does not depend on the order of the
    // points. In a six-point grid along the axes only one z component exceeds 0.9.
    int top = -1;
    for (int i = 0; i < 6; ++i)
        if (u[3 * i + 2] > 0.9) top = i;
    ASSERT_GE(top, 0);
    options(1, 6);
    SVPTGR.irotgr = 3;
    SVPFLT.rotthe = 90.0;
    SVPFLT.radsph = 1.0;
    svpset();
    EXPECT_NEAR(SVPPAR.cavn[3 * top], -1.0, 1e-15);
    EXPECT_NEAR(SVPPAR.cavn[3 * top + 1], 0.0, 1e-15);
    EXPECT_NEAR(SVPPAR.cavn[3 * top + 2], 0.0, 1e-15);
}

// Principal axes always form a proper frame that diagonalises the tensor, also for degenerate
// tensors; the angles in TPC turn back into the same matrix through the Euler form.
TEST_F(SvpSet, PrincipalAxesAreAProperRotation) {
    // A fixed seed gives the same tensors on every run.
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> r(-1, 1);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        // Q diag(e) Q^T with a random orthogonal Q (either handedness) and some equal eigenvalues.
        double q[9], e[3] = {1.0 + trial % 3, 2.5, trial % 4 == 0 ? 2.5 : 4.0};
        for (double& x : q) x = r(gen);
        // Gram-Schmidt: each vector loses its parts along the earlier ones and is then normalised.
        // The sign of the determinant is left to chance, which gives both kinds of handedness.
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < j; ++i) {
                double d = 0;
                for (int k = 0; k < 3; ++k) d += q[3 * i + k] * q[3 * j + k];
                for (int k = 0; k < 3; ++k) q[3 * j + k] -= d * q[3 * i + k];
            }
            double n = 0;
            for (int k = 0; k < 3; ++k) n += q[3 * j + k] * q[3 * j + k];
            for (int k = 0; k < 3; ++k) q[3 * j + k] /= std::sqrt(n);
        }
        // Trial 0 has the values 1, 2.5, 2.5 with a degenerate pair, and trial 2 has 3, 2.5, 4,
        // which are not in order on input.
        double t[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                t[i + 3 * j] = 0;
                for (int k = 0; k < 3; ++k) t[i + 3 * j] += q[i + 3 * k] * e[k] * q[j + 3 * k];
            }
        double a[9], eig[3];
        molaxs(t, a, eig, 3, 3);
        // The determinant must be +1, since -1 would mean a reflection, which no Euler angles can
        // describe.
        const double det = a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) +
                           a[6] * (a[1] * a[5] - a[4] * a[2]);
        EXPECT_NEAR(det, 1.0, 1e-12);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Tests A^T T A instead of the axes themselves, because within a degenerate pair
                // the axes are not unique.
                double atta = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) atta += a[k + 3 * i] * t[k + 3 * l] * a[l + 3 * j];
                EXPECT_NEAR(atta, i == j ? eig[i] : 0.0, 1e-10);
            }
        // The eigenvalues come in ascending order; the small margin lets equal ones differ by
        // rounding.
        EXPECT_LE(eig[0], eig[1] + 1e-12);
        EXPECT_LE(eig[1], eig[2] + 1e-12);
    }
    molecule(kWater);
    double tpc[3], cen[3], rmax, rot[9], back[9];
    const double none[3] = {0, 0, 0};
    // The centre has to be known first, as svprot takes it as input.
    svptrn(2, none, cen, rmax);
    svprot(2, none, tpc, cen, rot);
    // Mode 2 returns radians, while mode 3 expects degrees.
    const double deg[3] = {tpc[0] * 180 / kPi, tpc[1] * 180 / kPi, tpc[2] * 180 / kPi};
    svprot(3, deg, tpc, cen, back);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], rot[k], 1e-12) << k;
}

// With the default centre and rotation the surface turns with the molecule: the points of a
// rotated and shifted water are the rotated points (as a set; the grid is octahedral).
TEST_F(SvpSet, SurfaceFollowsARotatedMolecule) {
    for (int irotgr : {1, 2}) {
        SCOPED_TRACE(irotgr);
        molecule(kWater);
        options(0, 110);
        SVPTGR.irotgr = irotgr;
        SVPTGR.itrngr = irotgr;
        svpset();
        // Copied because the second svpset overwrites the points; 330 is 3 * 110.
        const std::vector<double> first(SVPPAR.cavc.begin(), SVPPAR.cavc.begin() + 330);
        const double area = SVPPRP.area;
        const double a = 0.7, b = -1.2;
        const double rz[9] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
        const double rx[9] = {1, 0, 0, 0, std::cos(b), std::sin(b), 0, -std::sin(b), std::cos(b)};
        double m[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // The product rx * rz turns about z first and about x second.
                m[i + 3 * j] = 0;
                for (int k = 0; k < 3; ++k) m[i + 3 * j] += rx[i + 3 * k] * rz[k + 3 * j];
            }
        const double shift[3] = {0.4, -3.0, 1.7};
        auto move = [&](const double* p, double* out) {
            for (int i = 0; i < 3; ++i) out[i] = m[i] * p[0] + m[i + 3] * p[1] + m[i + 6] * p[2] + shift[i];
        };
        std::vector<Atom> turned = kWater;
        // The masses and charges stay with their atoms; only the positions move.
        for (Atom& t : turned) {
            const double p[3] = {t.x, t.y, t.zc};
            double q[3];
            move(p, q);
            t.x = q[0];
            t.y = q[1];
            t.zc = q[2];
        }
        molecule(turned);
        options(0, 110);
        SVPTGR.irotgr = irotgr;
        SVPTGR.itrngr = irotgr;
        svpset();
        EXPECT_NEAR(SVPPRP.area, area, 1e-10);
        for (int i = 0; i < 110; ++i) {
            // Turned axes may change sign in pairs, which permutes the octahedral grid, so point i
            // need not return as point i. The search takes the nearest point, comparing squared
            // distances and taking the root only at the end.
            double q[3], best = 1e9;
            move(&first[3 * i], q);
            for (int j = 0; j < 110; ++j) {
                double d = 0;
                for (int k = 0; k < 3; ++k) d += std::pow(SVPPAR.cavc[3 * j + k] - q[k], 2);
                best = std::min(best, d);
            }
            EXPECT_LT(std::sqrt(best), 1e-9) << i;
        }
    }
}

TEST_F(SvpSet, RefusedGrids) {
    struct Case {
        int ishape, intcav, nt, np;
        const char* message;
    };
    // The last message is a pattern in which " +4" stands for one or more blanks and then 4.
    const Case cases[] = {
        {0, 1, 129, 16, "LOCAL DIMENSION TOO SMALL FOR NPTTHE. STOP"},
        {0, 1, 8, 257, "LOCAL DIMENSION TOO SMALL FOR NPTPHI. STOP"},
        {4, 0, 8, 16, "ILLEGAL -ISHAPE- IN -SVPSET- ... ISHAPE = +4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                molecule(kWater);
                options(c.ishape);
                SVPTGR.intcav = c.intcav;
                SVPTGR.nptthe = c.nt;
                SVPTGR.nptphi = c.np;
                svpset();
            },
            ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

}  // namespace
}  // namespace korvid
