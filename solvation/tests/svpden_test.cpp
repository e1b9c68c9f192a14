// Electron density at points: against basis functions evaluated directly, derivatives against
// finite differences, the arrays an order leaves alone, the far-point cut, L shells.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/records/contrl.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using testing_shells::build;

// Each row gives the atom, the shell type, the exponents and the coefficients; types 1 to 5 are s,
// p, d, f, g, and type 0 is an L shell whose second coefficient list is for p. Counting Cartesian
// components, the rows add 1 + 4 + 6 + 10 + 15 + 3 + 1 + 4 = 44 functions.
int spdfg_basis() {
    return build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
                 {{1, 1, {130.7, 23.8, 6.44}, {0.154, 0.535, 0.445}, {}},
                  {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
                  {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                  {1, 4, {0.761}, {1.0}, {}},
                  {2, 5, {1.2, 0.35}, {0.4, 0.7}, {}},
                  {2, 2, {5.956, 1.707, 0.5314}, {0.2433, 0.5817, 0.4318}, {}},
                  {3, 1, {13.01, 1.962, 0.4446, 0.122}, {0.0197, 0.138, 0.478, 0.501}, {}},
                  {3, 0, {0.5, 0.08}, {0.3, 0.8}, {0.5, 0.6}}});
}

// Value of every basis function at r, straight from the shell table.
std::vector<double> ao_values(const double* r, int nbf) {
    // Basis functions are numbered from 1, so element 0 is never filled.
    std::vector<double> v(nbf + 1, 0.0);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const auto& a = INFOA.c[NSHEL.katom[sh]];
        const double x = r[0] - a[0], y = r[1] - a[1], z = r[2] - a[2], r2 = x * x + y * y + z * z;
        for (int c = NSHEL.kmin[sh]; c <= NSHEL.kmax[sh]; ++c) {
            const CartPow& p = cart_powers(c);
            const double poly = std::pow(x, p.lx) * std::pow(y, p.ly) * std::pow(z, p.lz) * component_norm(c);
            double radial = 0;
            for (int k = NSHEL.kstart[sh]; k < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++k) {
                const double* cs[5] = {&NSHEL.cs[k], &NSHEL.cp[k], &NSHEL.cd[k], &NSHEL.cf[k], &NSHEL.cg[k]};
                // The angular momentum is chosen per component, not per shell: in an L shell
                // component 1 takes the s coefficients and components 2 to 4 the p coefficients
                // over the same exponents.
                const int l = c == 1 ? 0 : c <= 4 ? 1 : c <= 10 ? 2 : c <= 20 ? 3 : 4;
                radial += *cs[l] * std::exp(-NSHEL.ex[k] * r2);
            }
            // Subtracting kmin puts the first component of the shell on kloc: a p shell, with
            // components 2 to 4, fills kloc to kloc + 2.
            v[NSHEL.kloc[sh] + c - NSHEL.kmin[sh]] = poly * radial;
        }
    }
    return v;
}

class PointDensity : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
        n = spdfg_basis();
        // Offsets into the packed lower triangle: element (i, j) with i >= j sits at ia[i] + j,
        // counted from 1. For (3, 2) that is 3 + 2 = 5, index 4 in d.
        for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        // The fixed seed makes every run use the same numbers. The density is drawn before the
        // points, so a change of the basis size also moves the points.
        std::mt19937 gen(23);
        std::uniform_real_distribution<double> u(-1, 1);
        d.resize(size_t(n) * (n + 1) / 2);
        for (double& e : d) e = u(gen);
        for (double& e : pts) e = 2.5 * u(gen);
    }
    int n = 0;
    std::vector<double> d;
    double pts[3 * 8];
};

TEST_F(PointDensity, DensityIsTheSumOverBasisFunctionPairs) {
    double rho[8], rhoc[8];
    svp_eldend(8, pts, rho, nullptr, nullptr, d.data(), 0);
    svp_eldenc(8, pts, rhoc, d.data());
    for (int k = 0; k < 8; ++k) {
        const std::vector<double> v = ao_values(pts + 3 * k, n);
        double ref = 0;
        // The sum runs over the full square while d holds one triangle, so each off-diagonal
        // element counts twice, as the density needs.
        for (int m = 1; m <= n; ++m)
            for (int l = 1; l <= n; ++l) ref += d[IJPAIR.ia[std::max(m, l)] + std::min(m, l) - 1] * v[m] * v[l];
        // The tolerance is relative for large densities and absolute below 1, so a value near zero
        // does not demand impossible accuracy.
        EXPECT_NEAR(rho[k], ref, 1e-12 * std::max(1.0, std::fabs(ref))) << k;
        EXPECT_NEAR(rhoc[k], rho[k], 1e-14 * std::max(1.0, std::fabs(ref))) << k;
    }
}

TEST_F(PointDensity, DerivativesAreThoseOfTheDensity) {
    double rho[8], grad[24], hess[48];
    svp_eldend(8, pts, rho, grad, hess, d.data(), 2);
    // Central differences have an error of order h^2, here 1e-8 times a third derivative; a much
    // smaller step would lose digits in the subtraction instead.
    const double h = 1e-4;
    for (int k = 0; k < 8; ++k) {
        for (int a = 0; a < 3; ++a) {
            double p[3] = {pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]}, m[3] = {p[0], p[1], p[2]};
            p[a] += h;
            m[a] -= h;
            // A single double can stand for the six second derivatives because order 1 does not
            // write them, which UnaskedArraysAndFarPointsStayPut checks.
            double rp, rm, gp[3], gm[3], dummy;
            svp_eldend(1, p, &rp, gp, &dummy, d.data(), 1);
            svp_eldend(1, m, &rm, gm, &dummy, d.data(), 1);
            EXPECT_NEAR(grad[3 * k + a], (rp - rm) / (2 * h), 1e-7 * std::max(1.0, std::fabs(grad[3 * k + a])));
            // Second derivatives in the order xx yy zz xy xz yz, from the gradient.
            const int diag[3] = {0, 1, 2};
            EXPECT_NEAR(hess[6 * k + diag[a]], (gp[a] - gm[a]) / (2 * h), 1e-6 * std::max(1.0, std::fabs(gp[a])));
            // Position in the packed six for each pair of directions: x with z, mixed[0][2], is 4,
            // the xz entry. The loop takes b > a only, since the table is symmetric.
            const int mixed[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
            for (int b = a + 1; b < 3; ++b)
                EXPECT_NEAR(hess[6 * k + mixed[a][b]], (gp[b] - gm[b]) / (2 * h),
                            1e-6 * std::max(1.0, std::fabs(gp[b])));
        }
    }
}

// An order leaves the arrays it does not ask for exactly as they were; far points are exact zeros.
TEST_F(PointDensity, UnaskedArraysAndFarPointsStayPut) {
    double rho[8], grad[24], hess[48];
    // Both fill values are exact in binary, so an exact comparison afterwards shows whether an
    // element was written.
    for (double& g : grad) g = 7.25;
    for (double& h : hess) h = -3.5;
    svp_eldend(8, pts, rho, grad, hess, d.data(), 0);
    for (double g : grad) EXPECT_EQ(g, 7.25);
    svp_eldend(8, pts, rho, grad, hess, d.data(), 1);
    for (double h : hess) EXPECT_EQ(h, -3.5);
    // Guards against a call that writes nothing at all, which would satisfy the checks on
    // untouched arrays.
    EXPECT_NE(grad[0], 7.25);
    const double far[3] = {60.0, -40.0, 25.0};
    // The nonzero start values show that the zeros below were stored by the call and not merely
    // left there.
    double r = 9, g[3] = {9, 9, 9}, hh[6];
    svp_eldend(1, far, &r, g, hh, d.data(), 2);
    EXPECT_EQ(r, 0.0);
    for (double v : g) EXPECT_EQ(v, 0.0);
    for (double v : hh) EXPECT_EQ(v, 0.0);
    r = 9;
    // With no points even the outputs that order 2 asks for keep their contents.
    svp_eldend(0, far, &r, g, hh, d.data(), 2);
    EXPECT_EQ(r, 9.0);
}

TEST_F(PointDensity, LShellEqualsSeparateShells) {
    const std::vector<testing_shells::Atom> atoms = {{8, 0.0, 0.1, -0.2}, {1, 1.4, 1.0, 0.3}};
    const std::vector<double> ex = {5.03, 1.17, 0.38}, cs = {-0.1, 0.4, 0.7}, cp = {0.15, 0.55, 0.45};
    const int nl = build(atoms, {{1, 0, ex, cs, cp}, {2, 1, {0.8}, {1.0}, {}}});
    std::vector<double> dl(size_t(nl) * (nl + 1) / 2);
    for (size_t k = 0; k < dl.size(); ++k) dl[k] = std::sin(1.3 * k + 0.2);
    double rl[8], gl[24], hl[48], rs[8], gs[24], hs[48];
    svp_eldend(8, pts, rl, gl, hl, dl.data(), 2);
    // This replaces the shell table in place. The functions keep their order, one s, three p, then
    // the s of the second atom, so the five-function density dl means the same in both runs.
    build(atoms, {{1, 1, ex, cs, {}}, {1, 2, ex, cp, {}}, {2, 1, {0.8}, {1.0}, {}}});
    svp_eldend(8, pts, rs, gs, hs, dl.data(), 2);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(rl[k], rs[k], 1e-13);
    for (int k = 0; k < 24; ++k) EXPECT_NEAR(gl[k], gs[k], 1e-12);
    for (int k = 0; k < 48; ++k) EXPECT_NEAR(hl[k], hs[k], 1e-11);
}

}  // namespace
}  // namespace korvid
