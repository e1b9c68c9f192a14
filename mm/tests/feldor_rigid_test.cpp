// Rigid-body and torsional coordinates of MM models: conversions, energy derivatives against
// differences of the MM energy, finite-difference Hessians, the choice of rotatable torsions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "input/cardio.h"
#include "mm/mm.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void model(const std::string& xyz, const std::string& key, const std::string& extra = "") {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + xyz) + " $END\n $FELKEY\n" + slurp(DATA + key) + extra + " $END\n");
    testing::internal::CaptureStdout();
    feldin(5, 6);
    testing::internal::GetCapturedStdout();
    unbind_card_text(5);
}

// The waters of the cluster as rigid bodies, one group a molecule.
void water_groups() {
    model("water.xyz", "water_nb.key");
    GROUP.ngrp = MOLCUL.nmol;
    for (int i = 1; i <= ATOMST.n; ++i) GROUP.grplist[size_t(i)] = MOLCUL.molcule[size_t(i)];
}

// A four-point difference (steps h and 2h) of f along one coordinate.
template <class F>
double derivative(F f, double& coordinate, double h) {
    const double keep = coordinate;
    auto at = [&](double d) {
        coordinate = keep + d;
        return f();
    };
    const double v = (8 * (at(h) - at(-h)) - (at(2 * h) - at(-2 * h))) / (12 * h);
    coordinate = keep;
    return v;
}

// The Z-matrix of butane (C1 C2 C3 C4, then the hydrogens) from its coordinates: carbons by a
// chain of dihedrals; H5 by a dihedral about C1-C2 and H12 about C4-C3, so that those bonds and
// C2-C3 (through C4) are the rotatable torsions; the other hydrogens take their angle from H5,
// which makes them no candidates.
void butane_zmatrix() {
    auto d = [](int a, int b) { return bndleng(a, b); };
    auto set = [&](int i, int a, int b, int c) {
        ZCOORD.iz[size_t(i)] = {0, a, b, c, 0};
        ZCOORD.zbond[size_t(i)] = a ? d(i, a) : 0;
        ZCOORD.zang[size_t(i)] = b ? bndangle_deg(i, a, b) : 0;
        ZCOORD.ztors[size_t(i)] = c ? dihedral(i, a, b, c) : 0;
    };
    set(1, 0, 0, 0);
    set(2, 1, 0, 0);
    set(3, 2, 1, 0);
    set(4, 3, 2, 1);
    set(5, 1, 2, 3);
    for (int i : {6, 7}) set(i, 1, 5, 2);
    for (int i : {8, 9}) set(i, 2, 5, 1);
    for (int i : {10, 11}) set(i, 3, 5, 2);
    set(12, 4, 3, 2);
    for (int i : {13, 14}) set(i, 4, 5, 3);
}

}  // namespace

// roteuler returns the angles of R = Rz(phi) Ry(theta) Rx(psi) from its transpose, for general
// angles and at theta = +/-90 degrees (phi fixed at 0); the identity gives three zeros.
TEST(FeldorRigidBody, EulerAnglesRebuildTheRotation) {
    const double cases[][3] = {{0, 0, 0}, {0.3, -0.4, 1.1}, {2.5, 0.7, -2.9}, {-1.2, 1.3, 0.2}, {0, M_PI / 2, 0.6},
                               {0, -M_PI / 2, -1.0}, {3.0, -1.5, 3.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        const double cp = std::cos(c[0]), sp = std::sin(c[0]), ct = std::cos(c[1]), st = std::sin(c[1]),
                     cs = std::cos(c[2]), ss = std::sin(c[2]);
        const double r[3][3] = {{cp * ct, cp * st * ss - sp * cs, cp * st * cs + sp * ss},
                                {sp * ct, sp * st * ss + cp * cs, sp * st * cs - cp * ss},
                                {-st, ct * ss, ct * cs}};
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = r[j][i];
        double phi, theta, psi;
        roteuler(a, phi, theta, psi);
        const double cp2 = std::cos(phi), sp2 = std::sin(phi), ct2 = std::cos(theta), st2 = std::sin(theta),
                     cs2 = std::cos(psi), ss2 = std::sin(psi);
        const double r2[3][3] = {{cp2 * ct2, cp2 * st2 * ss2 - sp2 * cs2, cp2 * st2 * cs2 + sp2 * ss2},
                                 {sp2 * ct2, sp2 * st2 * ss2 + cp2 * cs2, sp2 * st2 * cs2 - cp2 * ss2},
                                 {-st2, ct2 * ss2, ct2 * cs2}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(r2[i][j], r[i][j], 1e-7);
        if (c[0] == 0 && c[1] == 0 && c[2] == 0) {
            EXPECT_EQ(phi * phi + theta * theta + psi * psi, 0.0);
        }
    }
}

// The water cluster as 27 rigid bodies: orient then rigidxyz gives back the coordinates; the
// derivative with respect to each of the 162 rigid-body coordinates equals the difference of
// the MM energy when that coordinate moves (1e-6); the "full" Hessian is symmetric and leaves
// the coordinates as they were; a group of massless atoms is centred at the origin.
TEST(FeldorRigidBody, DerivativesEqualEnergyDifferences) {
    water_groups();
    ASSERT_EQ(GROUP.ngrp, 27);
    const auto x0 = ATOMST.x, y0 = ATOMST.y, z0 = ATOMST.z;
    orient();
    rigidxyz();
    for (int i = 1; i <= ATOMST.n; ++i) {
        EXPECT_NEAR(ATOMST.x[size_t(i)], x0[size_t(i)], 1e-12);
        EXPECT_NEAR(ATOMST.y[size_t(i)], y0[size_t(i)], 1e-12);
        EXPECT_NEAR(ATOMST.z[size_t(i)], z0[size_t(i)], 1e-12);
    }
    double e = 0;
    std::vector<double> d;
    gradrgd(e, d);
    EXPECT_DOUBLE_EQ(e, energy());
    double worst = 0, largest = 0;
    for (int g = 1; g <= GROUP.ngrp; ++g)
        for (int k = 0; k < 6; ++k) {
            const double num = derivative(
                [] {
                    rigidxyz();
                    return energy();
                },
                RIGID.rbc[size_t(g)][size_t(k)], 1e-4);
            worst = std::max(worst, std::fabs(num - d[size_t(6 * (g - 1) + k)]));
            largest = std::max(largest, std::fabs(num));
        }
    rigidxyz();
    EXPECT_LT(worst, 1e-6);
    EXPECT_GT(largest, 1.0);

    // Hessian of the first three groups' coordinates
    GROUP.ngrp = 3;
    const auto rbc = RIGID.rbc;
    std::vector<double> h;
    hessrgd("full", h);
    EXPECT_EQ(RIGID.rbc, rbc);
    for (int j = 0; j < 18; ++j)
        for (int k = 0; k < 18; ++k) EXPECT_EQ(h[size_t(j + 600 * k)], h[size_t(k + 600 * j)]);
    // its diagonal against second differences of the energy
    for (int k = 0; k < 18; ++k) {
        double& c = RIGID.rbc[size_t(k / 6 + 1)][size_t(k % 6)];
        const double keep = c, step = 1e-3;
        auto en = [&](double v) {
            c = v;
            rigidxyz();
            return energy();
        };
        const double second = (en(keep + step) - 2 * en(keep) + en(keep - step)) / (step * step);
        c = keep;
        EXPECT_NEAR(h[size_t(k + 600 * k)], second, 1e-2 * std::max(1.0, std::fabs(second))) << k;
    }
    rigidxyz();
    std::vector<double> diag;
    hessrgd("diag", diag);
    EXPECT_EQ(diag.size(), 18u);
    EXPECT_EQ(RIGID.rbc, rbc);

    for (int i = 1; i <= 3; ++i) ATMTYP.mass[size_t(i)] = 0;
    xyzrigid();
    EXPECT_EQ(RIGID.rbc[1][0], 0.0);
    EXPECT_EQ(RIGID.rbc[1][1], 0.0);
    EXPECT_EQ(RIGID.rbc[1][2], 0.0);
}

// Butane: makexyz rebuilds the structure from its Z-matrix (all distances kept); initrot picks
// the C1-C2, C2-C3 and C3-C4 torsions; each torsional derivative equals the difference of the
// MM energy when the moving side turns about its bond (1e-6), and is the sum of its components;
// the Hessian in the torsions is symmetric and restores the dihedrals.
TEST(FeldorTorsions, DerivativesEqualEnergyDifferences) {
    model("butane.xyz", "butane_nb.key");
    const int n = ATOMST.n;
    std::vector<double> dist;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) dist.push_back(bndleng(i, j));
    butane_zmatrix();
    makexyz();
    size_t p = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) EXPECT_NEAR(bndleng(i, j), dist[p++], 1e-9) << i << " " << j;
    command_from({"korvid", "0"});
    testing::internal::CaptureStdout();
    initrot();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Number of Torsions Used in Derivative Computation :     3"), std::string::npos) << out;
    ASSERT_EQ(OMEGA.nomega, 3);
    EXPECT_EQ(OMEGA.iomega[1], (std::array<int32_t, 2>{3, 2}));
    EXPECT_EQ(OMEGA.iomega[2], (std::array<int32_t, 2>{1, 2}));
    EXPECT_EQ(OMEGA.iomega[3], (std::array<int32_t, 2>{4, 3}));
    EXPECT_NEAR(OMEGA.dihed[1], dihedral(4, 3, 2, 1) * M_PI / 180, 1e-12);
    double e = 0;
    std::vector<double> d;
    gradrot(e, d);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const int a = OMEGA.iomega[size_t(k)][0], b = OMEGA.iomega[size_t(k)][1];
        rotlist(a, b);
        const std::vector<int32_t> moving = ROTATET.rot;
        const auto x0 = ATOMST.x, y0 = ATOMST.y, z0 = ATOMST.z;
        // turn the moving side by t about the axis from b to a through a (right-handed)
        double t = 0;
        auto turned = [&]() {
            double u[3] = {x0[size_t(a)] - x0[size_t(b)], y0[size_t(a)] - y0[size_t(b)], z0[size_t(a)] - z0[size_t(b)]};
            const double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (double& v : u) v /= l;
            const double c = std::cos(t), s = std::sin(t);
            for (int j : moving) {
                const double r[3] = {x0[size_t(j)] - x0[size_t(a)], y0[size_t(j)] - y0[size_t(a)], z0[size_t(j)] - z0[size_t(a)]};
                const double ur = u[0] * r[0] + u[1] * r[1] + u[2] * r[2];
                const double ux[3] = {u[1] * r[2] - u[2] * r[1], u[2] * r[0] - u[0] * r[2], u[0] * r[1] - u[1] * r[0]};
                ATOMST.x[size_t(j)] = x0[size_t(a)] + r[0] * c + ux[0] * s + u[0] * ur * (1 - c);
                ATOMST.y[size_t(j)] = y0[size_t(a)] + r[1] * c + ux[1] * s + u[1] * ur * (1 - c);
                ATOMST.z[size_t(j)] = z0[size_t(a)] + r[2] * c + ux[2] * s + u[2] * ur * (1 - c);
            }
            return energy();
        };
        const double num = derivative(turned, t, 1e-4);
        ATOMST.x = x0, ATOMST.y = y0, ATOMST.z = z0;
        EXPECT_NEAR(d[size_t(k - 1)], num, 1e-6);
        EXPECT_GT(std::fabs(num), 1e-3);
        double sum = 0;
        for (int c = 1; c <= NCOMP; ++c) sum += DOMEGA.d[size_t(c)][size_t(k)];
        EXPECT_EQ(sum, d[size_t(k - 1)]);
    }
    const auto ztors = ZCOORD.ztors;
    std::vector<double> h;
    hessrot("full", h);
    EXPECT_EQ(ZCOORD.ztors, ztors);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(h[size_t(j + 500 * k)], h[size_t(k + 500 * j)]);
    EXPECT_GT(h[0], 0.0);
}

// rotcheck: inactive atoms on one side of a bond leave it rotatable (the other side moves),
// inactive atoms on both sides do not; a Z-matrix without candidates stops initrot.
TEST(FeldorTorsions, RotatableBondsAndTheNoTorsionStop) {
    // The process holds the linear-algebra library's threads: the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    model("butane.xyz", "butane_nb.key", "INACTIVE 1\n");
    EXPECT_TRUE(rotcheck(2, 3));
    EXPECT_TRUE(rotcheck(3, 2));
    model("butane.xyz", "butane_nb.key", "INACTIVE 1 4\n");
    EXPECT_FALSE(rotcheck(2, 3));
    model("butane.xyz", "butane_nb.key");
    butane_zmatrix();
    for (int i = 1; i <= ATOMST.n; ++i) ZCOORD.iz[size_t(i)][4] = i > 3 ? 1 : 0;  // no true dihedrals
    command_from({"korvid", "0"});
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            initrot();
        },
        testing::ExitedWithCode(143), "INITROT  --  No Torsions for Subsequent Computation");
}
