// The finite-field formulas and the bond-dipole fits against a model whose response tensors are
// known exactly: an energy (or bond dipole) that is a polynomial of degree four (three) in the
// field is differenced without error by the five-point patterns, so every table entry must come
// back to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "runtypes/lochpx.h"
#include "runtypes/runtypes.h"

namespace korvid {
namespace {

using Vec3 = std::array<double, 3>;

// E(F) = E0 - mu.F - 1/2 F.alpha.F - 1/6 beta F^3 - 1/24 gamma F^4 with fully symmetric tensors.
struct Model {
    double e0 = -76.02;
    double mu[3] = {0.11, -0.27, 0.73};
    double alpha[3][3] = {{7.1, 0.4, -0.3}, {0.4, 9.2, 0.6}, {-0.3, 0.6, 8.3}};
    double beta[3][3][3]{};
    double gamma[3][3][3][3]{};
    Model() {
        // Symmetric from a few free values.
        const double b[10] = {-2.1, 0.7, 1.3, -0.4, 3.2, 0.9, -1.7, 0.5, 2.6, -0.8};
        const double g[15] = {110, 45, 38, 60, 52, 130, 41, 33, 47, 120, 12, -9, 7, 5, -4};
        int ib = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
                for (int k = j; k < 3; ++k) {
                    const double v = b[ib++];
                    beta[i][j][k] = beta[i][k][j] = beta[j][i][k] = beta[j][k][i] = beta[k][i][j] = beta[k][j][i] = v;
                }
        int ig = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
                for (int k = j; k < 3; ++k)
                    for (int l = k; l < 3; ++l) {
                        const double v = g[ig++];
                        int idx[4] = {i, j, k, l};
                        // every permutation of the four indices
                        std::array<int, 4> p = {0, 1, 2, 3};
                        do {
                            gamma[idx[p[0]]][idx[p[1]]][idx[p[2]]][idx[p[3]]] = v;
                        } while (std::next_permutation(p.begin(), p.end()));
                    }
    }
    double energy(const Vec3& f) const {
        double e = e0;
        for (int i = 0; i < 3; ++i) {
            e -= mu[i] * f[i];
            for (int j = 0; j < 3; ++j) {
                e -= 0.5 * alpha[i][j] * f[i] * f[j];
                for (int k = 0; k < 3; ++k) {
                    e -= beta[i][j][k] * f[i] * f[j] * f[k] / 6;
                    for (int l = 0; l < 3; ++l) e -= gamma[i][j][k][l] * f[i] * f[j] * f[k] * f[l] / 24;
                }
            }
        }
        return e;
    }
    // mu(F) = -dE/dF
    Vec3 dipole(const Vec3& f) const {
        Vec3 d{};
        for (int i = 0; i < 3; ++i) {
            d[i] = mu[i];
            for (int j = 0; j < 3; ++j) {
                d[i] += alpha[i][j] * f[j];
                for (int k = 0; k < 3; ++k) {
                    d[i] += beta[i][j][k] * f[j] * f[k] / 2;
                    for (int l = 0; l < 3; ++l) d[i] += gamma[i][j][k][l] * f[j] * f[k] * f[l] / 6;
                }
            }
        }
        return d;
    }
};

FfieldResults run_pattern(const Model& m, double h) {
    FfieldResults r;
    const double steps[5] = {0, h, -h, 2 * h, -2 * h};
    for (int a = 0; a < 3; ++a) {
        FieldLists l;
        l.e[1] = m.e0;
        for (int i = 1; i <= 4; ++i) {
            Vec3 f{0, 0, 0};
            f[a] = steps[i];
            l.e[i + 1] = m.energy(f);
            const Vec3 d = m.dipole(f);
            for (int c = 0; c < 3; ++c) l.mu[i + 1][c] = d[c];
        }
        ffield_axis(a, h, l, r);
    }
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        FieldLists l;
        l.e[1] = m.e0;
        for (int n = 2; n <= 13; ++n) {
            const auto jk = plane_field(n, h);
            Vec3 f{0, 0, 0};
            f[p[0]] = jk[0];
            f[p[1]] = jk[1];
            l.e[n] = m.energy(f);
            const Vec3 d = m.dipole(f);
            for (int c = 0; c < 3; ++c) l.mu[n][c] = d[c];
        }
        ffield_plane(p[0], p[1], h, l, r);
    }
    return r;
}

TEST(FiniteField, PlanePatternIsTheFixedTable) {
    const double h = 0.001;
    const std::array<double, 2> expect[14] = {{0, 0},           {0, 0},         {-h, 0},        {-h, h},
                                              {0, h},           {h, h},         {h, 0},         {h, -h},
                                              {0, -h},          {-h, -h},       {-2 * h, -2 * h}, {-2 * h, 2 * h},
                                              {2 * h, 2 * h},   {2 * h, -2 * h}};
    for (int l = 1; l <= 13; ++l) {
        const auto f = plane_field(l, h);
        EXPECT_DOUBLE_EQ(f[0], expect[l][0]) << "field " << l;
        EXPECT_DOUBLE_EQ(f[1], expect[l][1]) << "field " << l;
    }
}

TEST(FiniteField, TensorsOfAQuarticEnergyComeBackExactly) {
    const Model m;
    const double h = 0.01;
    const FfieldResults r = run_pattern(m, h);
    const double tol_mu = 1e-9, tol_a = 1e-7, tol_b = 1e-5, tol_g = 2e-3;
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(r.energy.dip[a], m.mu[a], tol_mu) << a;
        EXPECT_NEAR(r.dipole.dip[a], m.mu[a], 1e-7) << a;  // extrapolated from +-h, +-2h
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(r.energy.alpha[a][c], m.alpha[a][c], tol_a) << a << c;
            EXPECT_NEAR(r.dipole.alpha[a][c], m.alpha[a][c], 1e-5) << a << c;
            // beta(r, c) = beta_{r,cc}: the energy-based table only on the diagonal and in the planes.
            EXPECT_NEAR(r.energy.beta[a][c], m.beta[a][c][c], tol_b) << a << c;
            EXPECT_NEAR(r.dipole.beta[a][c], m.beta[a][c][c], tol_b) << a << c;
            EXPECT_NEAR(r.energy.gamma[a][c], m.gamma[a][a][c][c], tol_g) << a << c;
            EXPECT_NEAR(r.dipole.gamma[a][c], m.gamma[a][a][c][c], tol_g) << a << c;
        }
    }
}

TEST(FiniteField, FitdpxReproducesACubicAndAveragesNoise) {
    const double x[5] = {0, 0.001, -0.001, 0.002, -0.002};
    const double k[4] = {0.8, -7.5, 3.0e2, -4.0e4};
    double y[5];
    for (int p = 0; p < 5; ++p) y[p] = k[0] + k[1] * x[p] + k[2] * x[p] * x[p] + k[3] * x[p] * x[p] * x[p];
    double c[4];
    fitdpx(4, 5, x, y, c);
    EXPECT_NEAR(c[0], k[0], 1e-10);
    EXPECT_NEAR(c[1], k[1], 1e-7);
    EXPECT_NEAR(c[2], k[2], 1e-3);
    EXPECT_NEAR(c[3], k[3], 1.0);
    // A straight line through five points, one of them off by d: the least-squares line of the
    // symmetric abscissae moves its intercept by d/5.
    const double xl[5] = {-2, -1, 0, 1, 2};
    double yl[5] = {1, 2, 3, 4, 5};
    yl[2] += 0.5;
    double cl[2];
    fitdpx(2, 5, xl, yl, cl);
    EXPECT_NEAR(cl[0], 3.1, 1e-12);
    EXPECT_NEAR(cl[1], 1.0, 1e-12);
}

TEST(FiniteField, CentroidsAreFollowedByTheNearestWithinTheRadius) {
    const std::vector<Vec3> ref = {Vec3{0, 0, 0}, Vec3{3, 0, 0}, Vec3{0, 3, 0}};
    // The localisation handed them back in another order, each moved a little.
    std::vector<Vec3> cent = {Vec3{0.1, 3.0, 0}, Vec3{0.05, 0, 0}, Vec3{2.9, 0.1, 0}};
    lochyp_match(ref, cent);
    EXPECT_NEAR(cent[0][0], 0.05, 1e-15);
    EXPECT_NEAR(cent[1][0], 2.9, 1e-15);
    EXPECT_NEAR(cent[2][1], 3.0, 1e-15);
    // One that moved farther than sqrt(3) bohr from every reference keeps its place.
    std::vector<Vec3> far = {Vec3{0, 0, 0}, Vec3{3, 2, 0}, Vec3{0, 3, 0}};
    lochyp_match(ref, far);
    EXPECT_DOUBLE_EQ(far[1][1], 2.0);
    EXPECT_DOUBLE_EQ(far[2][1], 3.0);
}

// A bond dipole cubic in the field, d_c(F) = m_c + A_ca F_a + 1/2 B_cab F_a F_b + 1/6 G_cabd F^3,
// fitted along the nine lines: the bond tables are its derivatives.
TEST(FiniteField, BondTablesAreTheDerivativesOfTheBondDipole) {
    const Model m;  // its dipole is such a cubic
    const double h = 0.002;
    const double ts[5] = {0, h, -h, 2 * h, -2 * h};
    // Lines X, Y, Z, XY+, XY-, YZ+, YZ-, ZX+, ZX-: field direction for abscissa t.
    const Vec3 dir[9] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 0},
                         {0, 1, 1}, {0, 1, -1}, {1, 0, 1}, {-1, 0, 1}};
    double k[9][3][4];
    for (int L = 0; L < 9; ++L)
        for (int c = 0; c < 3; ++c) {
            double y[5];
            for (int p = 0; p < 5; ++p) {
                const Vec3 f = {dir[L][0] * ts[p], dir[L][1] * ts[p], dir[L][2] * ts[p]};
                y[p] = m.dipole(f)[c];
            }
            fitdpx(4, 5, ts, y, k[L][c]);
        }
    BondResults b = bond_results(k);
    bond_isotropic(b);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(b.mu[c], m.mu[c], 1e-9);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(b.alpha[a][c], m.alpha[c][a], 1e-6);
            EXPECT_NEAR(b.beta[a][c], m.beta[c][a][a], 1e-3);
            EXPECT_NEAR(b.gamma[a][c], m.gamma[c][a][a][a], 1e-3);
        }
        EXPECT_NEAR(b.beta[3][c], m.beta[c][1][2], 1e-3);  // YZ
        EXPECT_NEAR(b.beta[4][c], m.beta[c][2][0], 1e-3);  // ZX
        EXPECT_NEAR(b.beta[5][c], m.beta[c][0][1], 1e-3);  // XY
    }
    // Mixed gamma entries: (row, column) = d3 mu_col / dF_i dF_j dF_k of the row's letters.
    struct Mixed {
        int row, col, i, j, k;
    };
    const Mixed mixed[] = {{3, 1, 0, 0, 1}, {3, 2, 0, 0, 1}, {4, 0, 0, 1, 1}, {4, 2, 0, 1, 1},
                           {5, 0, 1, 1, 2}, {5, 2, 1, 1, 2}, {6, 0, 1, 2, 2}, {6, 1, 1, 2, 2},
                           {7, 1, 0, 0, 2}, {7, 2, 0, 0, 2}, {8, 0, 0, 2, 2}, {8, 1, 0, 2, 2}};
    for (const auto& e : mixed)
        EXPECT_NEAR(b.gamma[e.row][e.col], m.gamma[e.col][e.i][e.j][e.k], 1e-3) << e.row << " " << e.col;
    // Entries the fits cannot give stay zero.
    EXPECT_EQ(b.gamma[3][0], 0.0);
    EXPECT_EQ(b.gamma[4][1], 0.0);
    EXPECT_NEAR(b.iso_a, (m.alpha[0][0] + m.alpha[1][1] + m.alpha[2][2]) / 3, 1e-6);
    BondResults sum;
    add_bond(sum, b);
    add_bond(sum, b);
    EXPECT_NEAR(sum.alpha[1][2], 2 * b.alpha[1][2], 1e-12);
}

}  // namespace
}  // namespace korvid
