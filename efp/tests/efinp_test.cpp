// $EFRAG read whole from decks held in memory: the options, the potential groups and built-in
// waters, the placement of points, tensors and orbitals, the switch-off options and the pair fits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/efp.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "efp/tests/efp_fixture.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

constexpr double kBohr = 1.8897259877218677;

class EfpInput : public efp_test::EfpFixture {
  protected:
    void SetUp() override {
        EfpFixture::SetUp();
        // A QM water: the fragment code sees atoms and basis functions.
        INFOA = Infoa{};
        INFOA.nat = 3;
        INFOA.num = 7;
        INFOA.zan[1] = 8, INFOA.zan[2] = INFOA.zan[3] = 1;
        INFOA.c[1] = {0.0, 0.0, -0.1294};
        INFOA.c[2] = {0.0, -1.4941, 1.0274};
        INFOA.c[3] = {0.0, 1.4941, 1.0274};
    }
    void TearDown() override {
        unbind_card_text(5);
        EfpFixture::TearDown();
    }
    // Reads a deck's $EFRAG (units 1: angstrom); returns the group-present result.
    int32_t read(const std::string& deck, int32_t units = 0) {
        reset_card_reader();
        bind_card_text(5, deck);
        opncrd(5, -6);
        int32_t present = -1;
        efinp(units, present);
        return present;
    }
};

// A potential written in a frame of its own: three points with charges, dipoles, second and third
// moments, a polarisable point and a repulsive point.
std::string own_group(const char* name, const double (*xyz)[3]) {
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  " $%s\nTITLE\nCOORDINATES\n A1 %.15f %.15f %.15f 15.99 8.0\n A2 %.15f %.15f %.15f 1.0 1.0\n"
                  " A3 %.15f %.15f %.15f 1.0 1.0\nSTOP\nMONOPOLES\n A1 -0.8 8.0\n A2 0.4 0.0\nSTOP\nDIPOLES\n A1 0.1 -0.2 0.3\n"
                  "STOP\nQUADRUPOLES\n A1 0.5 -0.2 -0.3 0.15 -0.1 0.2\nSTOP\nOCTUPOLES\n"
                  " A2 0.3 0.25 -0.4 -0.15 0.3 -0.1 0.1 -0.2 >\n -0.1 0.12\nSTOP\nPOLARIZABLE POINTS\nP1 0.2 0.1 0.3\n"
                  " 1.0 2.0 3.0 0.1 0.2 0.3 -0.4 0.5 -0.6\nSTOP\nREPULSIVE POTENTIAL\nA1 2\n 0.5 1.5 0\n 0.25 0.75 1\nSTOP\n $END\n",
                  name, xyz[0][0], xyz[0][1], xyz[0][2], xyz[1][0], xyz[1][1], xyz[1][2], xyz[2][0], xyz[2][1],
                  xyz[2][2]);
    return buf;
}

// A rigid motion: rotation about a skew axis, then a shift.
struct Motion {
    double r[3][3], t[3];
    void apply(const double* x, double* y) const {
        for (int a = 0; a < 3; ++a) y[a] = r[a][0] * x[0] + r[a][1] * x[1] + r[a][2] * x[2] + t[a];
    }
};
Motion skew_motion() {
    const double n[3] = {0.48, -0.6, 0.64}, ang = 1.1;  // |n| = 1
    const double c = std::cos(ang), s = std::sin(ang);
    Motion m{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) m.r[a][b] = (a == b ? c : 0.0) + (1 - c) * n[a] * n[b];
    m.r[0][1] -= s * n[2], m.r[0][2] += s * n[1], m.r[1][0] += s * n[2];
    m.r[1][2] -= s * n[0], m.r[2][0] -= s * n[1], m.r[2][1] += s * n[0];
    m.t[0] = 3.0, m.t[1] = -1.5, m.t[2] = 6.2;
    return m;
}

// Placement reproduces the rigid motion that carries the group's frame onto the $EFRAG points:
// every position, the dipole, the second and third moments and the (non-symmetric)
// polarisability tensor, while charges, masses and term ranges stay as given.
TEST_F(EfpInput, PlacementCarriesPointsAndTensorsRigidly) {
    const double own[3][3] = {{0.1, 0.2, -0.3}, {1.5, 0.4, 0.2}, {-0.3, 1.3, 0.6}};
    const Motion m = skew_motion();
    double lab[3][3];
    for (int k = 0; k < 3; ++k) m.apply(own[k], lab[k]);
    char frag[512];
    std::snprintf(frag, sizeof frag,
                  " $EFRAG\nCOORD=CART NOPOL\nFRAGNAME=OWNFR\n A1 %.15f %.15f %.15f\n A2 %.15f %.15f %.15f\n"
                  " A3 %.15f %.15f %.15f\n $END\n",
                  lab[0][0], lab[0][1], lab[0][2], lab[1][0], lab[1][1], lab[1][2], lab[2][0], lab[2][1], lab[2][2]);
    ASSERT_EQ(read(std::string(frag) + own_group("OWNFR", own)), 1);
    ASSERT_EQ(FRGINF.total_mult_pts, 3);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(EFMULT.mult_xyz[k + 1][c], lab[k][c], 1e-13) << "point " << k + 1;
    EXPECT_EQ(EFMULT.mult_charge[1][0], -0.8);
    EXPECT_EQ(EFMULT.mult_charge[1][1], 8.0);
    EXPECT_EQ(FRGMSS.mult_mass[1], 15.99);
    // Dipole.
    const double mu[3] = {0.1, -0.2, 0.3};
    for (int a = 0; a < 3; ++a) {
        double want = 0;
        for (int b = 0; b < 3; ++b) want += m.r[a][b] * mu[b];
        EXPECT_NEAR(EFMULT.mult_dipole[1][a], want, 1e-14);
    }
    // Second moments R Q R^T; the trace is kept.
    const double q[6] = {0.5, -0.2, -0.3, 0.15, -0.1, 0.2};
    const double qf[3][3] = {{q[0], q[3], q[4]}, {q[3], q[1], q[5]}, {q[4], q[5], q[2]}};
    const int qi[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 6; ++k) {
        double want = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) want += m.r[qi[k][0]][i] * qf[i][j] * m.r[qi[k][1]][j];
        EXPECT_NEAR(EFMULT.mult_quad[1][k], want, 1e-14) << "quadrupole component " << k;
    }
    // Third moments.
    const double o[10] = {0.3, 0.25, -0.4, -0.15, 0.3, -0.1, 0.1, -0.2, -0.1, 0.12};
    const int oi[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                           {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};
    auto raw = [&](int i, int j, int k) {
        int n[3] = {0, 0, 0};
        ++n[i], ++n[j], ++n[k];
        for (int c = 0; c < 10; ++c) {
            int w[3] = {0, 0, 0};
            for (int x : oi[c]) ++w[x];
            if (w[0] == n[0] && w[1] == n[1] && w[2] == n[2]) return o[c];
        }
        return 0.0;
    };
    for (int k = 0; k < 10; ++k) {
        double want = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int l = 0; l < 3; ++l)
                    want += m.r[oi[k][0]][i] * m.r[oi[k][1]][j] * m.r[oi[k][2]][l] * raw(i, j, l);
        EXPECT_NEAR(EFMULT.mult_oct[2][k], want, 1e-14) << "octupole component " << k;
    }
    // The polarisable point (NOPOL keeps the placed data): position and the full tensor.
    double p1[3];
    const double pown[3] = {0.2, 0.1, 0.3};
    m.apply(pown, p1);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(EFPPAR.pol_xyz[1][c], p1[c], 1e-13);
    const double t[9] = {1.0, 2.0, 3.0, 0.1, 0.2, 0.3, -0.4, 0.5, -0.6};
    const int ti[9][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}, {1, 0}, {2, 0}, {2, 1}};
    double tf[3][3];
    for (int k = 0; k < 9; ++k) tf[ti[k][0]][ti[k][1]] = t[k];
    for (int k = 0; k < 9; ++k) {
        double want = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) want += m.r[ti[k][0]][i] * tf[i][j] * m.r[ti[k][1]][j];
        EXPECT_NEAR(EFPPAR.pol_tensor[1][k], want, 1e-14) << "polarisability component " << k;
    }
    // The repulsive point takes the coordinates of A1; its two terms, powers stored plus 2.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(REPPAR.rep_xyz[1][c], lab[0][c], 1e-13);
    EXPECT_EQ(REPPAR.rep_first_term[1], 1);
    EXPECT_EQ(REPPAR.rep_last_term[1], 2);
    EXPECT_EQ(REPPAR.rep_power[2], 3);
    EXPECT_EQ(FRGINF.first_mult_pt[2] - 1, FRGINF.total_mult_pts);
}

// A group without MONOPOLES (or SCREEN) placed after one with them carries no charges and no
// damping of the earlier group, and its points have no charge flag.
TEST_F(EfpInput, AGroupCarriesNothingOfTheGroupBeforeIt) {
    const std::string deck =
        " $EFRAG\nCOORD=CART NOPOL NOEXREP\nFRAGNAME=CHG\n A1 0 0 5\n A2 1 0 5\n A3 0 1 5\n"
        "FRAGNAME=DIPONLY\n A1 0 0 -6\n A2 1 0 -6\n A3 0 1 -6\n $END\n"
        " $CHG\nCHARGED\nCOORDINATES\n A1 0 0 0 1 1\n A2 1 0 0 1 1\n A3 0 1 0 1 1\nSTOP\n"
        "MONOPOLES\n A1 -0.5 1.0\n A2 0.25 0.0\n A3 0.25 0.0\nSTOP\nSCREEN\n A1 1.0 2.0\n A2 1.0 2.0\n A3 1.0 2.0\nSTOP\n $END\n"
        " $DIPONLY\nDIPOLES ONLY\nCOORDINATES\n A1 0 0 0 1 1\n A2 1 0 0 1 1\n A3 0 1 0 1 1\nSTOP\n"
        "DIPOLES\n A1 0.1 0.2 0.3\nSTOP\n $END\n";
    ASSERT_EQ(read(deck), 1);
    ASSERT_EQ(FRGINF.total_mult_pts, 6);
    EXPECT_EQ(EFMULT.mult_charge[1][0], -0.5);
    EXPECT_EQ(DOMULT.mult_has_charge[1], 1);
    EXPECT_EQ(EFMULT.screen_bmult[1], 2.0);
    for (int g = 4; g <= 6; ++g) {
        EXPECT_EQ(EFMULT.mult_charge[g][0], 0.0) << "point " << g;
        EXPECT_EQ(EFMULT.mult_charge[g][1], 0.0) << "point " << g;
        EXPECT_EQ(DOMULT.mult_has_charge[g], 0) << "point " << g;
        EXPECT_EQ(EFMULT.screen_bmult[g], 0.0) << "point " << g;
    }
    EXPECT_EQ(DOMULT.mult_has_dipole[4], 1);
    // The flags are global; the last group decides the screening code.
    EXPECT_EQ(FRGINF.has_charges, 1);
    EXPECT_EQ(FRGINF.screen_code, 0);
}

// The built-in waters: their counts, flags and screening codes, the SPC/E geometry, and the
// water-water repulsion fit the RHF and DFT waters leave in record 75.
TEST_F(EfpInput, BuiltInWatersFillTheirTables) {
    struct Case {
        const char* name;
        int mult, pol, rep, screen;
        int flags[6];  // charges, dipoles, quadrupoles, octupoles, polarisability, repulsion
        double arel_oo, crel_cc;
    };
    const Case cases[] = {{"H2ORHF", 8, 5, 3, 3, {1, 1, 1, 1, 1, 1}, 1.4362041, 128.74969},
                          {"H2OEF2", 8, 5, 3, 3, {1, 1, 1, 1, 1, 1}, 1.4362041, 128.74969},
                          {"H2ODFT", 5, 5, 3, 5, {1, 1, 1, 1, 1, 1}, 1.502333, 146.763464},
                          {"H2OSPC", 3, 0, 0, 0, {1, 0, 0, 0, 0, 0}, 0, 0}};
    for (const Case& c : cases) {
        fresh_dictionary();
        const std::string deck = std::string(" $EFRAG\n\nFRAGNAME=") + c.name +
                                 (std::string(c.name) == "H2OSPC" ? "\n ZO1 0 0 0\n ZH2 0 -1.5 -1\n ZH3 0 1.5 -1\n"
                                                                  : "\n O1 0 0 0\n H2 -1.4 0 1\n H3 1.4 0 1\n") +
                                 " $END\n";
        ASSERT_EQ(read(deck), 1) << c.name;
        EXPECT_EQ(FRGINF.n_mult_pts[1], c.mult) << c.name;
        EXPECT_EQ(FRGINF.n_pol_pts[1], c.pol) << c.name;
        EXPECT_EQ(FRGINF.n_rep_pts[1], c.rep) << c.name;
        EXPECT_EQ(FRGINF.screen_code, c.screen) << c.name;
        const int flags[6] = {FRGINF.has_charges, FRGINF.has_dipoles, FRGINF.has_quadrupoles,
                              FRGINF.has_octupoles, FRGINF.has_polarizability, FRGINF.has_repulsion};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(flags[k], c.flags[k]) << c.name << " flag " << k;
        if (c.arel_oo != 0) {
            double fit[32];
            daread(IOFILE.idaf, IOFILE.dir(), fit, 32, 75, 0);
            EXPECT_EQ(fit[0], c.arel_oo) << c.name;
            EXPECT_EQ(fit[16 + 15], c.crel_cc) << c.name;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) EXPECT_EQ(fit[a + 4 * b], fit[b + 4 * a]) << c.name;
            EXPECT_EQ(fit[1], fit[2]) << c.name << ": H2 and H3 alike";
        }
    }
    // The SPC/E water in its own frame: 1 A bonds, the tetrahedral angle, centre of mass at 0.
    const double half = 0.5 * std::acos(-1.0 / 3.0);
    EXPECT_NEAR(std::hypot(FRGSTD.mult_xyz_own[2][1] - FRGSTD.mult_xyz_own[1][1],
                           FRGSTD.mult_xyz_own[2][2] - FRGSTD.mult_xyz_own[1][2]),
                kBohr, 1e-14);
    EXPECT_NEAR(FRGSTD.mult_xyz_own[3][1], std::sin(half) * kBohr, 1e-14);
    EXPECT_NEAR(FRGSTD.mult_xyz_own[1][2], 0.12210290700727396, 1e-14);
    EXPECT_NEAR(FRGSTD.mult_xyz_own[2][2], -0.9689309006985778, 1e-14);
    EXPECT_EQ(DOMULT.mult_has_charge[1], 1);
    EXPECT_EQ(DOMULT.mult_has_dipole[1], 0);
}

// The options card: defaults, lengths in angstrom, the integer SCROFF, POLSCR kept only as 1,
// and the switch-off options acting on totals and flags; NOESCR takes the damping exponents
// too, so that no QM-fragment term screens what the summary calls off.
TEST_F(EfpInput, OptionsAndSwitchOffs) {
    const std::string body = "\nFRAGNAME=H2ORHF\n O1 0 0 5\n H2 -1.4 0 6\n H3 1.4 0 6\n $END\n";
    ASSERT_EQ(read(" $EFRAG\n" + std::string("RCUT=2.0 SCROFF=7 POLSCR=5 INDSCR=5 XCUT=1.5") + body), 1);
    EXPECT_NEAR(EFPPBC.rcut_sq, (2.0 * kBohr) * (2.0 * kBohr), 1e-13);
    EXPECT_EQ(SCRPAR.scroff, 7.0);
    EXPECT_EQ(PLSCR.polscr, 0);
    EXPECT_EQ(PLSCR.indscr, 5);
    EXPECT_NEAR(EFPPBC.cut_x, 1.5 * kBohr, 1e-14);
    EXPECT_EQ(EFPPBC.swr2, 2.0e10);
    EXPECT_EQ(EFPOTD.position, 1);
    EXPECT_EQ(EFPOTD.polmethd, 2);
    struct Case {
        const char* options;
        int mult, pol, rep, screen, charges;
        bool damped;
    };
    const Case cases[] = {{"", 8, 5, 3, 3, 1, true},        {"NOELEC", 0, 0, 3, 0, 0, false},
                          {"NOESCR", 8, 5, 3, 0, 1, false}, {"NOPOL", 8, 0, 3, 3, 1, true},
                          {"NOEXREP", 8, 5, 0, 3, 1, true}};
    for (const Case& c : cases) {
        fresh_dictionary();
        ASSERT_EQ(read(std::string(" $EFRAG\n") + c.options + body), 1) << c.options;
        EXPECT_EQ(FRGINF.total_mult_pts, c.mult) << c.options;
        EXPECT_EQ(FRGINF.total_pol_pts, c.pol) << c.options;
        EXPECT_EQ(FRGINF.total_rep_pts, c.rep) << c.options;
        EXPECT_EQ(FRGINF.screen_code, c.screen) << c.options;
        EXPECT_EQ(FRGINF.has_charges, c.charges) << c.options;
        EXPECT_EQ(EFMULT.screen_bmult[4] != 0.0, c.damped) << c.options;
        EXPECT_EQ(FRGINF.n_mult_pts[1], 8) << c.options << ": the per-fragment counts stay";
    }
}

// COORD=INT builds each point from a distance (angstrom), an angle and a dihedral (degrees) to
// earlier positions: measured back from the points built.
TEST_F(EfpInput, InternalCoordinatesBuildThePointsAsked) {
    const std::string deck =
        " $EFRAG\nCOORD=INT\nFRAGNAME=H2ORHF\n"
        " O1 1 2.5 2 110.0 3 150.0\n H2 4 0.9572 1 104.0 2 30.0\n H3 4 0.9572 5 104.52 1 -120.0\n $END\n";
    ASSERT_EQ(read(deck), 1);
    auto pos = [](int k, double* r) {
        if (k <= 3) {
            for (int c = 0; c < 3; ++c) r[c] = INFOA.c[k][c];
        } else {
            const int p = k - 4;
            r[0] = FRAGMT.pos_x[1][p], r[1] = FRAGMT.pos_y[1][p], r[2] = FRAGMT.pos_z[1][p];
        }
    };
    auto dist = [&](int i, int j) {
        double a[3], b[3];
        pos(i, a), pos(j, b);
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    auto angle = [&](int i, int j, int k) {
        double a[3], b[3], c[3];
        pos(i, a), pos(j, b), pos(k, c);
        double u[3], v[3], d = 0, nu = 0, nv = 0;
        for (int x = 0; x < 3; ++x) {
            u[x] = a[x] - b[x], v[x] = c[x] - b[x];
            d += u[x] * v[x], nu += u[x] * u[x], nv += v[x] * v[x];
        }
        return std::acos(d / std::sqrt(nu * nv)) * 180.0 / M_PI;
    };
    auto dihedral = [&](int i, int j, int k, int l) {
        double a[3], b[3], c[3], d[3];
        pos(i, a), pos(j, b), pos(k, c), pos(l, d);
        double b1[3], b2[3], b3[3];
        for (int x = 0; x < 3; ++x) b1[x] = b[x] - a[x], b2[x] = c[x] - b[x], b3[x] = d[x] - c[x];
        auto cross = [](const double* u, const double* v, double* w) {
            w[0] = u[1] * v[2] - u[2] * v[1], w[1] = u[2] * v[0] - u[0] * v[2], w[2] = u[0] * v[1] - u[1] * v[0];
        };
        double n1[3], n2[3], m1[3];
        cross(b1, b2, n1), cross(b2, b3, n2);
        const double nb2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
        double u2[3] = {b2[0] / nb2, b2[1] / nb2, b2[2] / nb2};
        cross(n1, u2, m1);
        const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
        const double y = m1[0] * n2[0] + m1[1] * n2[1] + m1[2] * n2[2];
        return std::atan2(y, x) * 180.0 / M_PI;
    };
    struct Want {
        int p, i1, i2, i3;
        double bl, alpha, beta;
    };
    for (const Want& w : {Want{4, 1, 2, 3, 2.5, 110.0, 150.0}, Want{5, 4, 1, 2, 0.9572, 104.0, 30.0},
                          Want{6, 4, 5, 1, 0.9572, 104.52, -120.0}}) {
        EXPECT_NEAR(dist(w.p, w.i1), w.bl * kBohr, 1e-12) << "point " << w.p;
        EXPECT_NEAR(angle(w.p, w.i1, w.i2), w.alpha, 1e-10) << "point " << w.p;
        EXPECT_NEAR(std::fabs(dihedral(w.p, w.i1, w.i2, w.i3)), std::fabs(w.beta), 1e-9) << "point " << w.p;
    }
}

// $FRGRPL: one card sets one element, in the row of the higher type; 'SAME' copies an earlier
// pair; CENTER is index n + 1; pairs never named stay zero.
TEST_F(EfpInput, PairRepulsionFitGroup) {
    const double own[3][3] = {{0.1, 0.2, -0.3}, {1.5, 0.4, 0.2}, {-0.3, 1.3, 0.6}};
    const std::string deck =
        " $EFRAG\nCOORD=CART NOPOL\nFRAGNAME=TYPEA\n A1 0.1 0.2 -0.3\n A2 1.5 0.4 0.2\n A3 -0.3 1.3 0.6\n"
        "FRAGNAME=TYPEB\n A1 0.1 0.2 9.7\n A2 1.5 0.4 10.2\n A3 -0.3 1.3 10.6\n $END\n" +
        own_group("TYPEA", own) + own_group("TYPEB", own) +
        " $FRGRPL\nPAIR TYPEA TYPEB\n A1 CENTER 1.5 2.0\n CENTER A1 'SAME' A1 CENTER\nSTOP\n"
        "PAIR TYPEA TYPEA\n A1 A1 -0.5 0.75\nSTOP\n $END\n";
    ASSERT_EQ(read(deck), 1);
    ASSERT_EQ(FRGTYP.n_types, 2);
    const int mx = 2, npair = 3;  // one repulsive point per type, and the centre
    std::vector<double> arel(mx * mx * npair, -1.0), crel(mx * mx * npair, -1.0);
    card_rewind(5);
    rdfgrp(arel.data(), crel.data(), mx, npair);
    auto at = [&](const std::vector<double>& t, int a, int b, int pair) { return t[(a - 1) + mx * (b - 1) + mx * mx * (pair - 1)]; };
    // Pair (B, A) has index 1 + 2*1/2 = 2: row the point of B, column that of A.
    EXPECT_EQ(at(crel, 2, 1, 2), 1.5);
    EXPECT_EQ(at(arel, 2, 1, 2), 2.0);
    EXPECT_EQ(at(crel, 1, 2, 2), 1.5) << "the 'SAME' card copies to (A centre, B point)";
    EXPECT_EQ(at(crel, 1, 1, 1), -0.5);
    EXPECT_EQ(at(arel, 1, 1, 1), 0.75);
    EXPECT_EQ(at(crel, 2, 2, 1), 0.0) << "tables start cleared";
    EXPECT_EQ(at(crel, 1, 1, 3), 0.0);
}

// Second-model orbitals are turned with their fragment by the shell rule: the orbital, as a
// function, is carried rigidly (a rotated p, d or f function evaluated at the rotated point equals
// the original at the original point, to the digits of the rule's constants).
TEST_F(EfpInput, OrbitalsTurnWithTheirFragment) {
    // One centre with an L, a d and an f shell: 1 + 3 + 6 + 10 = 20 functions; one orbital.
    std::string grp = " $ORBF\nTITLE\nCOORDINATES\n A1 0.0 0.0 0.0 1.0 1.0\n A2 1.0 0.0 0.0 1.0 1.0\n"
                      " A3 0.0 1.0 0.0 1.0 1.0\nSTOP\nPROJECTION BASIS SET\nC1 0.0 0.0 0.0 6.0\nL 1\n 1 0.8 1.0 1.0\n"
                      "D 1\n 1 0.9 1.0\nF 1\n 1 1.1 1.0\n\nSTOP\nPROJECTION WAVEFUNCTION 1 20\n";
    const double coef[20] = {0.3, 0.1, -0.2, 0.25, 0.4, -0.1, 0.2, 0.15, -0.3, 0.05,
                             0.12, -0.22, 0.31, 0.07, -0.18, 0.26, -0.09, 0.14, 0.21, -0.33};
    for (int line = 0; line < 4; ++line) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%2d%3d", 1, line + 1);
        std::string s = buf;
        for (int k = 0; k < 5; ++k) {
            std::snprintf(buf, sizeof buf, "%15.8E", coef[5 * line + k]);
            s += buf;
        }
        grp += s + "\n";
    }
    grp += "FOCK MATRIX ELEMENTS\n -0.5\nLMO CENTROIDS\nCT1 0.1 0.2 0.3\nSTOP\n $END\n";
    const Motion m = skew_motion();
    const double own[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    double lab[3][3];
    for (int k = 0; k < 3; ++k) m.apply(own[k], lab[k]);
    char frag[512];
    std::snprintf(frag, sizeof frag,
                  " $EFRAG\nCOORD=CART NOPOL NOEXREP\nFRAGNAME=ORBF\n A1 %.15f %.15f %.15f\n A2 %.15f %.15f %.15f\n"
                  " A3 %.15f %.15f %.15f\n $END\n",
                  lab[0][0], lab[0][1], lab[0][2], lab[1][0], lab[1][1], lab[1][2], lab[2][0], lab[2][1], lab[2][2]);
    ASSERT_EQ(read(std::string(frag) + grp), 1);
    ASSERT_EQ(PAULMO.n_lmo[1], 1);
    // NOEXREP has switched the totals off; record 267 was written before with the orbital.
    std::vector<double> c(20);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), 20, 267, 0);
    // The Cartesian functions x^a y^b z^c (normalised: the sqrt factors of component_norm) at
    // r from the centre, without the radial part, which rotation keeps.
    auto value = [&](const double* cc, const double* r, int first, int last) {
        double v = 0;
        for (int k = first; k <= last; ++k) {
            const CartPow& p = cart_powers(k);
            OUTPUT.normf = OUTPUT.normp = 0;
            v += cc[k - first] * component_norm(k) * std::pow(r[0], p.lx) * std::pow(r[1], p.ly) * std::pow(r[2], p.lz);
        }
        return v;
    };
    const double r0[3] = {0.37, -0.52, 0.81};
    double r1[3];
    for (int a = 0; a < 3; ++a) r1[a] = m.r[a][0] * r0[0] + m.r[a][1] * r0[1] + m.r[a][2] * r0[2];
    struct Shell {
        int first_row, first, last;
        double tol;
    };
    for (const Shell& s : {Shell{0, 1, 1, 1e-15}, Shell{1, 2, 4, 1e-14}, Shell{4, 5, 10, 1e-7}, Shell{10, 11, 20, 1e-7}})
        EXPECT_NEAR(value(c.data() + s.first_row, r1, s.first, s.last), value(coef + s.first_row, r0, s.first, s.last),
                    s.tol)
            << "shell of components " << s.first << ".." << s.last;
    // The centroid moves with the fragment.
    double ct[3];
    const double ct_own[3] = {0.1, 0.2, 0.3};
    m.apply(ct_own, ct);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(PAULMO.lmo_centroid[1][a], ct[a], 1e-13);
}

// Orbital columns in the card layout of the potential groups: (I2,I3,5E15.8), five per line.
std::string orbital_cards(int ncols, int nrows, uint64_t seed) {
    std::string out;
    char buf[64];
    for (int j = 1; j <= ncols; ++j)
        for (int i = 1; i <= (nrows + 4) / 5; ++i) {
            std::snprintf(buf, sizeof buf, "%2d%3d", j % 100, i);
            out += buf;
            for (int k = 5 * (i - 1); k < std::min(5 * i, nrows); ++k) {
                seed = (1103515245 * seed + 12345) % 2147483648ULL;
                std::snprintf(buf, sizeof buf, "%15.8E", 2.0 * double(seed) / 2147483648.0 - 1.0);
                out += buf;
            }
            out += "\n";
        }
    return out;
}

// A rigid move of a second-model fragment (efdspl) carries everything it holds: placing the
// moved fragment anew from its moved positioning points gives the same points, moments, tensors,
// basis centres, centroids and localized and canonical orbital columns (records 267 and 269).
TEST_F(EfpInput, RigidMoveOfASecondModelFragmentEqualsPlacingItMoved) {
    // Two basis centres, an L, d and f shell on the first and a p shell on the second: 23
    // functions; two localized orbitals and 23 canonical ones.
    const std::string grp =
        " $ORBM\nTITLE\nCOORDINATES\n A1 0.0 0.0 0.0 15.99 8.0\n A2 1.4 0.3 0.0 1.0 1.0\n A3 -0.2 1.2 0.4 1.0 1.0\n"
        "STOP\nMONOPOLES\n A1 -0.8 8.0\n A2 0.4 0.0\n A3 0.4 0.0\nSTOP\nDIPOLES\n A1 0.1 -0.2 0.3\nSTOP\n"
        "QUADRUPOLES\n A1 0.5 -0.2 -0.3 0.15 -0.1 0.2\nSTOP\nOCTUPOLES\n"
        " A2 0.3 0.25 -0.4 -0.15 0.3 -0.1 0.1 -0.2 >\n -0.1 0.12\nSTOP\nPOLARIZABLE POINTS\nP1 0.2 0.1 0.3\n"
        " 1.0 2.0 3.0 0.1 0.2 0.3 -0.4 0.5 -0.6\nSTOP\n"
        "PROJECTION BASIS SET\nC1 0.1 -0.2 0.15 8.0\nL 1\n 1 0.8 1.0 1.0\nD 1\n 1 0.9 1.0\nF 1\n 1 1.1 1.0\n\n"
        "C2 1.3 0.4 -0.1 1.0\nP 1\n 1 0.7 1.0\n\nSTOP\nPROJECTION WAVEFUNCTION 2 23\n" +
        orbital_cards(2, 23, 7) + "FOCK MATRIX ELEMENTS\n -0.5 0.1 -0.4\nLMO CENTROIDS\nCT1 0.1 0.2 0.3\n"
                                  "CT2 0.9 -0.3 0.2\nSTOP\nCANONVEC 1 23\n" +
        orbital_cards(23, 23, 11) + "CANONFOK\n" + [] {
            std::string e;
            // Five to a card, continued by '>'.
            for (int k = 0; k < 23; ++k) e += " " + std::to_string(-1.0 + 0.1 * k) + (k % 5 == 4 && k < 22 ? " >\n" : "");
            return e + "\n";
        }() + "STOP\n $END\n";
    auto deck = [&](const double (*lab)[3]) {
        char frag[512];
        std::snprintf(frag, sizeof frag,
                      " $EFRAG\nCOORD=CART\nFRAGNAME=ORBM\n A1 %.15f %.15f %.15f\n A2 %.15f %.15f %.15f\n"
                      " A3 %.15f %.15f %.15f\n $END\n",
                      lab[0][0], lab[0][1], lab[0][2], lab[1][0], lab[1][1], lab[1][2], lab[2][0], lab[2][1],
                      lab[2][2]);
        return std::string(frag) + grp;
    };
    INFOA.nat = 0;
    INFOA.num = 0;
    const Motion m = skew_motion();
    const double own[3][3] = {{0, 0, 0}, {1.4, 0.3, 0.0}, {-0.2, 1.2, 0.4}};
    double lab[3][3];
    for (int k = 0; k < 3; ++k) m.apply(own[k], lab[k]);

    struct Snapshot {
        std::vector<double> v;
        std::vector<std::string> what;
        void add(const std::string& w, const double* x, int n) {
            for (int k = 0; k < n; ++k) {
                v.push_back(x[k]);
                what.push_back(w + "[" + std::to_string(k) + "]");
            }
        }
    };
    auto snapshot = [&] {
        Snapshot s;
        for (int g = 1; g <= 3; ++g) {
            s.add("point", EFMULT.mult_xyz[g].data(), 3);
            s.add("dipole", EFMULT.mult_dipole[g].data(), 3);
            s.add("quadrupole", EFMULT.mult_quad[g].data(), 6);
            s.add("octupole", EFMULT.mult_oct[g].data(), 10);
        }
        s.add("polarisable point", EFPPAR.pol_xyz[1].data(), 3);
        s.add("polarisability", EFPPAR.pol_tensor[1].data(), 9);
        for (int c = 1; c <= 2; ++c) s.add("basis centre", EFPBAS.ao_center_xyz[c].data(), 3);
        for (int c = 1; c <= 2; ++c) s.add("centroid", PAULMO.lmo_centroid[c].data(), 3);
        const int ld = PAULMO.orbital_ld;
        std::vector<double> lmo(2 * ld), canon(23 * ld);
        daread(IOFILE.idaf, IOFILE.dir(), lmo.data(), int64_t(lmo.size()), 267, 0);
        daread(IOFILE.idaf, IOFILE.dir(), canon.data(), int64_t(canon.size()), 269, 0);
        for (int j = 0; j < 2; ++j) s.add("localized orbital " + std::to_string(j + 1), lmo.data() + j * ld, 23);
        for (int j = 0; j < 23; ++j) s.add("canonical orbital " + std::to_string(j + 1), canon.data() + j * ld, 23);
        return s;
    };

    ASSERT_EQ(read(deck(lab)), 1);
    ASSERT_EQ(PAULMO.n_lmo[1], 2);
    ASSERT_EQ(PAULMO.n_canon[1], 23);
    ASSERT_EQ(EFPBAS.n_ao_centers[1], 2);
    ASSERT_GE(PAULMO.orbital_ld, 23);
    efcm();
    const double t[3] = {0.3, -0.2, 0.5}, th[3] = {0.4, -0.7, 0.25};
    double c[3], r[9], moved[3][3];
    for (int a = 0; a < 3; ++a) c[a] = FGRAD.efcent[1][a];
    efrott(th[0], th[1], th[2], r);
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
            moved[k][a] = c[a] + t[a];
            for (int b = 0; b < 3; ++b) moved[k][a] += r[a + 3 * b] * (lab[k][b] - c[b]);
        }
    const Snapshot before = snapshot();
    efdspl(1, t, th);
    const Snapshot after_move = snapshot();

    fresh_dictionary();
    ASSERT_EQ(read(deck(moved)), 1);
    const Snapshot placed = snapshot();
    ASSERT_EQ(after_move.v.size(), placed.v.size());
    int changed = 0;
    for (size_t k = 0; k < placed.v.size(); ++k) {
        // The d and f factors of the shell rule hold eight digits.
        EXPECT_NEAR(after_move.v[k], placed.v[k], 2e-7) << placed.what[k];
        if (std::fabs(before.v[k] - placed.v[k]) > 1e-3) ++changed;
    }
    // The move is no identity on any kind of data: the orbitals too have turned.
    for (const char* w : {"basis centre", "centroid", "localized orbital", "canonical orbital", "octupole"}) {
        bool any = false;
        for (size_t k = 0; k < placed.v.size(); ++k)
            any = any || (placed.what[k].rfind(w, 0) == 0 && std::fabs(before.v[k] - placed.v[k]) > 1e-3);
        EXPECT_TRUE(any) << w << " did not move";
    }
    EXPECT_GT(changed, 0);
}

// No $EFRAG: the result is 0 and every count stays 0.
TEST_F(EfpInput, NoGroupNoFragments) {
    EXPECT_EQ(read(" $CONTRL SCFTYP=RHF $END\n"), 0);
    EXPECT_EQ(FRGINF.nfrag, 0);
    EXPECT_EQ(FRGINF.total_mult_pts, 0);
    EXPECT_EQ(efp_switch_sum(), 0);
}

// The listing's own Fw.d edit against the format engine: ties and near-ties of the scaled value
// (where the short route must leave the rounding to the exact conversion), negative zero and
// values that round to it, fields too narrow for the leading zero or for the number, values
// beyond the short route, what is not finite, and random values of every magnitude printed.
TEST(EfpListing, FixedEditsAreTheFormatEngines) {
    const std::vector<std::pair<int, int>> edits = {{15, 10}, {11, 5}, {7, 1}, {10, 5},  {9, 5},
                                                    {8, 4},   {6, 5},  {4, 2}, {20, 12}, {22, 13}};
    std::vector<double> values = {0.0,          -0.0,      0.125,      -0.125,  0.375,    2.5e-5,       -2.5e-5,
                                  0.1250000001, 1.0 / 3,   -2.0 / 3,   0.99999, 0.999995, -0.999995,    9.999995,
                                  99.5,         -99.49999, 1e-11,      -1e-11,  4503.5,   0x1p52 / 1e5, 0x1p53,
                                  1e15,         -1e22,     123456.789, 0.05,    -0.05,    5e-6,         1.0};
    using limits = std::numeric_limits<double>;
    values.insert(values.end(), {limits::denorm_min(), limits::quiet_NaN(), limits::infinity(), -limits::infinity()});
    std::mt19937_64 gen(172);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> ex(-12, 9);
    for (int k = 0; k < 20000; ++k) values.push_back(mant(gen) * std::pow(10.0, ex(gen)));
    // Values halfway between numbers of five decimals (near-ties once in binary).
    for (int k = 0; k < 2000; ++k) values.push_back((std::floor(mant(gen) * 1e6) + 0.5) / 1e5);
    for (const auto& [w, d] : edits)
        for (double v : values) {
            std::string mine;
            efp_fixed(mine, v, w, d);
            const std::string engine = fformat("(F" + std::to_string(w) + "." + std::to_string(d) + ")", {v});
            ASSERT_EQ(mine, engine) << "F" << w << "." << d << " of " << std::hexfloat << v;
        }
}

}  // namespace
}  // namespace korvid
