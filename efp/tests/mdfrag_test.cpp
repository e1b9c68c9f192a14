// The rigid-body pieces of the dynamics: the two quaternion conventions, the rotation between two
// orientations, the orientation made from a fragment's geometry, the move of a fragment's tables,
// and the stop for a fragment whose points give no frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "core/records/efp.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "efp/md.h"

namespace korvid {
namespace {

void expect_matrix(const double* a, const double* b, double tol) {
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], tol) << k;
}

TEST(MdQuaternions, ConventionsOfTheUnitQuaternion) {
    const double q[4] = {1, 0, 0, 0};
    double a[9];
    md_quat_matrix(q, 2, a);
    const double v[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    expect_matrix(a, v, 0);
    md_quat_matrix(q, 1, a);
    const double l[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_matrix(a, l, 0);
}

TEST(MdQuaternions, RotationBetweenOrientations) {
    double q[4] = {0.3, -0.5, 0.7, 0.2};
    const double n = std::sqrt(0.09 + 0.25 + 0.49 + 0.04);
    for (double& x : q) x /= n;
    double qb[4] = {0.1, 0.8, -0.2, 0.4};
    const double nb = std::sqrt(0.01 + 0.64 + 0.04 + 0.16);
    for (double& x : qb) x /= nb;
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int conv : {1, 2}) {
        double r[9], a[9], b[9];
        mdrott(q, q, r, conv);
        expect_matrix(r, id, 1e-15);
        // A(qb) R = A(qa): a vector carried from qa to qb keeps its body-frame components.
        mdrott(q, qb, r, conv);
        md_quat_matrix(q, conv, a);
        md_quat_matrix(qb, conv, b);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int k = 0; k < 3; ++k) s += b[3 * i + k] * r[k + 3 * j];
                EXPECT_NEAR(s, a[3 * i + j], 1e-14);
            }
        // Both A are rotations: R is orthogonal with determinant 1.
        const double det = r[0] * (r[4] * r[8] - r[7] * r[5]) - r[3] * (r[1] * r[8] - r[7] * r[2]) +
                           r[6] * (r[1] * r[5] - r[4] * r[2]);
        EXPECT_NEAR(det, 1.0, 1e-14);
    }
}

// One water-like fragment of three points with charges, dipoles, quadrupoles, octupoles and one
// polarisable point.
void one_fragment(const double (*x)[3]) {
    static const auto empty = std::make_unique<Frginf>();
    FRGINF = *empty;
    FRGINF.nfrag = 1;
    FRGINF.n_mult_pts[1] = 3;
    FRGINF.n_pol_pts[1] = 1;
    FRGTYP.n_types = 1;
    FRGTYP.frag_type[1] = 1;
    FRGTYP.type_first_frag[1] = 1;
    FRAGMT.potential_name[1] = Word8("H2ORHF");
    const double m[3] = {15.99491, 1.007825, 1.007825};
    for (int g = 1; g <= 3; ++g) {
        EFMULT.mult_xyz[g] = {x[g - 1][0], x[g - 1][1], x[g - 1][2]};
        FRGMSS.mult_mass[g] = m[g - 1];
        EFMULT.mult_dipole[g] = {0.1 * g, -0.2, 0.3};
        for (int c = 0; c < 6; ++c) EFMULT.mult_quad[g][c] = 0.05 * (c + g);
        for (int c = 0; c < 10; ++c) EFMULT.mult_oct[g][c] = 0.01 * (c - g);
    }
    EFPPAR.pol_xyz[1] = {0.2, 0.1, -0.3};
    for (int c = 0; c < 9; ++c) EFPPAR.pol_tensor[1][c] = 1.0 + 0.1 * c;
    efcm();
    mdconv();
    ATMDAT.nfrag = 1;
    MDSIM.md_pbcnow = 0;
    EFPOTD.polmethd = 2;
}

const double kWater[3][3] = {{0.1, -0.2, 0.3}, {1.5, 0.4, 1.2}, {-1.2, 0.2, 1.4}};

TEST(MdFragments, SameOrientationNoShiftLeavesEveryTableAlone) {
    one_fragment(kWater);
    eu2qut();
    const auto saved = std::make_unique<Efmult>(EFMULT);
    const auto saved_pol = std::make_unique<Efppar>(EFPPAR);
    const Efmult& before = *saved;
    const Efppar& pol = *saved_pol;
    const double d[3] = {0, 0, 0};
    for (int conv : {1, 2}) {
        mddspq(1, d, &ATMDAT.frquat[0], &ATMDAT.frquat[0], conv);
        for (int g = 1; g <= 3; ++g) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(EFMULT.mult_xyz[g][c], before.mult_xyz[g][c], 1e-14);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(EFMULT.mult_dipole[g][c], before.mult_dipole[g][c], 1e-15);
            for (int c = 0; c < 6; ++c) EXPECT_NEAR(EFMULT.mult_quad[g][c], before.mult_quad[g][c], 1e-15);
            for (int c = 0; c < 10; ++c) EXPECT_NEAR(EFMULT.mult_oct[g][c], before.mult_oct[g][c], 1e-15);
        }
        for (int c = 0; c < 9; ++c) EXPECT_NEAR(EFPPAR.pol_tensor[1][c], pol.pol_tensor[1][c], 1e-14);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(EFPPAR.pol_xyz[1][c], pol.pol_xyz[1][c], 1e-14);
    }
}

TEST(MdFragments, OrientationFromGeometryMatchesTheBodyFrame) {
    // The quaternion eu2qut makes from the geometry takes each point, relative to the centre of
    // mass, to the same body-frame components as the axes modset builds for the type.
    one_fragment(kWater);
    modset();
    eu2qut();
    double a[9];
    md_quat_matrix(&ATMDAT.frquat[0], 2, a);
    EXPECT_NEAR(ATMDAT.frquat[0] * ATMDAT.frquat[0] + ATMDAT.frquat[1] * ATMDAT.frquat[1] +
                    ATMDAT.frquat[2] * ATMDAT.frquat[2] + ATMDAT.frquat[3] * ATMDAT.frquat[3],
                1.0, 1e-14);
    // Moments from the body coordinates: I1 = sum m (y^2 + z^2) and so on.
    double in[3] = {0, 0, 0};
    for (int g = 1; g <= 3; ++g) {
        double d[3], b[3];
        for (int c = 0; c < 3; ++c) d[c] = EFMULT.mult_xyz[g][c] - FGRAD.efcent[1][c];
        for (int i = 0; i < 3; ++i) b[i] = a[3 * i] * d[0] + a[3 * i + 1] * d[1] + a[3 * i + 2] * d[2];
        const double m = FRGMSS.mult_mass[g];
        in[0] += m * (b[1] * b[1] + b[2] * b[2]);
        in[1] += m * (b[2] * b[2] + b[0] * b[0]);
        in[2] += m * (b[0] * b[0] + b[1] * b[1]);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(in[k], MODDAT.ty_inertia[1][k], 1e-10 * in[k]) << k;
}

TEST(MdFragments, PointsOnALineStopTheRun) {
    const double line[3][3] = {{0, 0, 0}, {1.2, 0, 0}, {-1.2, 0, 0}};
    EXPECT_EXIT(
        {
            one_fragment(line);
            eu2qut();
        },
        testing::ExitedWithCode(911 % 256), "");
    EXPECT_EXIT(
        {
            one_fragment(line);
            modset();
        },
        testing::ExitedWithCode(911 % 256), "");
}

// Cartesian exponents of the s, p, d, f and g components in the order of the orbital columns.
const int kPowers[35][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                            {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0},
                            {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}, {4, 0, 0},
                            {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3},
                            {0, 1, 3}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};

// The angular part of an orbital at r: normalised Cartesian functions, each with its relative norm
// 1/sqrt((2a-1)!! (2b-1)!! (2c-1)!!).
double orbital_at(const double* c, const int (*shells)[2], int nshell, const double* r) {
    auto dfact = [](int n) {
        double f = 1;
        for (int k = 2 * n - 1; k > 1; k -= 2) f *= k;
        return f;
    };
    double v = 0;
    int bf = 0;
    for (int s = 0; s < nshell; ++s)
        for (int comp = shells[s][0]; comp <= shells[s][1]; ++comp, ++bf) {
            const int* p = kPowers[comp - 1];
            v += c[bf] * std::pow(r[0], p[0]) * std::pow(r[1], p[1]) * std::pow(r[2], p[2]) /
                 std::sqrt(dfact(p[0]) * dfact(p[1]) * dfact(p[2]));
        }
    return v;
}

TEST(MdFragments, TurnedOrbitalIsTheOrbitalTurned) {
    // s, p, L, d, f and g shells of a second-model fragment type: the coefficients turned by R
    // give the orbital whose value at R r is the old one's at r.
    const int shells[6][2] = {{1, 1}, {2, 4}, {1, 4}, {5, 10}, {11, 20}, {21, 35}};
    EFPBAS.n_shells[1] = 6;
    int bf = 1;
    for (int s = 1; s <= 6; ++s) {
        EFPBAS.shell_first_comp[1][s] = shells[s - 1][0];
        EFPBAS.shell_last_comp[1][s] = shells[s - 1][1];
        EFPBAS.shell_first_bf[1][s] = bf;
        bf += shells[s - 1][1] - shells[s - 1][0] + 1;
    }
    const int n = bf - 1;
    std::vector<double> c(n), turned(n);
    for (int k = 0; k < n; ++k) c[k] = std::sin(1.3 * k + 0.4);
    double qa[4] = {0.3, -0.5, 0.7, 0.2}, qb[4] = {0.1, 0.8, -0.2, 0.4};
    for (double* q : {qa, qb}) {
        const double nq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (int k = 0; k < 4; ++k) q[k] /= nq;
    }
    double r[9];
    mdrott(qa, qb, r, 2);
    turned = c;
    efp_turn_orbital(r, 1, turned.data());
    const double points[2][3] = {{0.4, -0.9, 1.3}, {-1.1, 0.2, 0.5}};
    for (const double* x : points) {
        double y[3];
        for (int i = 0; i < 3; ++i) y[i] = r[i] * x[0] + r[i + 3] * x[1] + r[i + 6] * x[2];
        // Shell by shell, so that a fault names its shell.
        int first = 0;
        for (int s = 0; s < 6; ++s) {
            const int m = shells[s][1] - shells[s][0] + 1;
            const double want = orbital_at(&c[first], &shells[s], 1, x);
            EXPECT_NEAR(orbital_at(&turned[first], &shells[s], 1, y), want, 2e-8) << "shell " << s;
            // The turned orbital moved: it differs from the old one at R r (the s shell aside).
            if (s != 0) EXPECT_GT(std::abs(orbital_at(&c[first], &shells[s], 1, y) - want), 1e-3) << "shell " << s;
            first += m;
        }
    }
}

TEST(MdRadialDistributions, BinsReachHalfTheShortestEdge) {
    mdconv();
    GOFR.gr_delr = 0.02;
    struct Case {
        double box;
        int bins;
    } cases[] = {{20.0, 265}, {80.0, 1000}, {7.0, 93}};
    for (const Case& c : cases) {
        EFPPBC.box_x = EFPPBC.box_y = 100.0;
        EFPPBC.box_z = c.box;
        initgr();
        EXPECT_EQ(GOFR.gr_nbin, c.bins) << c.box;
    }
}

TEST(MdRadialDistributions, WaterPairsAndGeneralPairsCountOncePerSample) {
    // Two waters whose oxygens are 2.91 angstrom apart along x, in a 20-bohr box.
    const double a = 2.91 / 0.52917724924;
    const double w1[3][3] = {{0, 0, 0}, {1.4, 0, 1.1}, {-1.4, 0, 1.1}};
    one_fragment(w1);
    FRGINF.nfrag = 2;
    FRGINF.n_mult_pts[2] = 3;
    FRGTYP.frag_type[2] = 1;
    FRAGMT.potential_name[2] = Word8("H2ORHF");
    for (int g = 4; g <= 6; ++g) {
        EFMULT.mult_xyz[g] = {w1[g - 4][0] + a, w1[g - 4][1], w1[g - 4][2] + 0.05 * (g - 4)};
        FRGMSS.mult_mass[g] = FRGMSS.mult_mass[g - 3];
    }
    efcm();
    EFPPBC.box_x = EFPPBC.box_y = EFPPBC.box_z = 20.0;
    GOFR.gr_delr = 0.02;
    initgr();
    RDFPAR.rdf_n = 1;
    RDFPAR.rdf_name1[0] = RDFPAR.rdf_name2[0] = "H2ORHF";
    RDFPAR.rdf_coeff[0] = 1;
    RDFPAR.rdf_npair[0] = 1;
    RDFPAR.rdf_atom1[0][0] = RDFPAR.rdf_atom2[0][0] = 1;
    for (int sample = 1; sample <= 2; ++sample) {
        calcgr();
        cgengr();
        double oo = 0, oh = 0, hh = 0, gen = 0;
        for (int b = 0; b < GOFR.gr_nbin; ++b) {
            oo += GOFR.gr_hist[b];
            oh += GOFR.gr_hist[RDF_MXBIN + b];
            hh += GOFR.gr_hist[2 * RDF_MXBIN + b];
            gen += GOFR.gr_hist[3 * RDF_MXBIN + b];
        }
        EXPECT_EQ(GOFR.gr_hist[145], sample);  // bin 146
        EXPECT_EQ(GOFR.gr_hist[3 * RDF_MXBIN + 145], sample);
        EXPECT_EQ(oo, sample);
        EXPECT_EQ(oh, 4 * sample);
        EXPECT_EQ(hh, 4 * sample);
        EXPECT_EQ(gen, sample);
    }
    // The minimum image: the same pair seen across the box wall.
    const double p[3] = {0.5, 0, 0}, q[3] = {19.0, 0, 0};
    EXPECT_NEAR(md_image_distance(p, q), 1.5, 1e-14);
}

}  // namespace
}  // namespace korvid
