// The conjugate-gradient solver of the MO-basis Z-vector equations: the solutions it accepts, the
// zero right-hand side, and the stops for a singular direction and for a search that stalls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/format.h"
#include "mp2/mp2_internal.h"

namespace korvid {
namespace {

struct System {
    const char* name;
    int n;
    std::vector<double> m;  // column-major
    std::vector<double> c;
};

std::vector<double> solve(const System& s, SparProd prod, SparProd tprod) {
    const int n = s.n;
    const size_t sz = static_cast<size_t>(n);
    std::vector<double> x(sz, 0.0), g(sz), h(sz), xi(sz), chi(sz);
    sparsq(s.m.data(), n, s.c.data(), x.data(), n, g.data(), h.data(), xi.data(), chi.data(), prod, tprod);
    return x;
}

double residual(const System& s, const std::vector<double>& x) {
    double r = 0, b = 0;
    for (int i = 0; i < s.n; ++i) {
        double y = -s.c[size_t(i)];
        for (int j = 0; j < s.n; ++j) y += s.m[size_t(j) * s.n + i] * x[size_t(j)];
        r += y * y;
        b += s.c[size_t(i)] * s.c[size_t(i)];
    }
    return std::sqrt(r / b);
}

// Jacobi-scaled orbital-Hessian-like matrices: unit diagonal, off-diagonal couplings, a
// non-symmetric one as the row scaling leaves it.
TEST(Sparsq, SolvesScaledSystemsToItsCriterion) {
    const System cases[] = {
        {"symmetric 3x3", 3, {1.0, 0.2, -0.1, 0.2, 1.0, 0.3, -0.1, 0.3, 1.0}, {1.0, -2.0, 0.5}},
        {"row-scaled 4x4", 4, {1.0, 0.05, 0.4, -0.02, 0.3, 1.0, 0.01, 0.2, 0.1, 0.002, 1.0, -0.3, -0.05, 0.1, -0.6, 1.0},
         {0.1, 0.0, -0.3, 0.7}},
        {"1x1", 1, {2.5}, {5.0}},
    };
    for (const System& s : cases) {
        const std::vector<double> x = solve(s, sparax1, sparxa1);
        // The criterion |Mx - c|^2 <= n (1e-7)^2 |c|^2.
        EXPECT_LE(residual(s, x), std::sqrt(double(s.n)) * 1e-7) << s.name;
    }
    const std::vector<double> x = solve(cases[2], sparax1, sparxa1);
    EXPECT_NEAR(x[0], 2.0, 1e-12);
}

TEST(Sparsq, ZeroRightHandSideReturnsZero) {
    const System s{"zero", 2, {1.0, 0.3, 0.3, 1.0}, {0.0, 0.0}};
    std::vector<double> x = solve(s, sparax1, sparxa1);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
}

void run_and_exit(const System& s, SparProd prod, SparProd tprod) {
    set_unit_stream(6, stderr);
    solve(s, prod, tprod);
    std::exit(0);
}

// Minus the transpose: every step goes uphill, so no start makes progress.
void uphill(const double* m, int ld, const double* u, double* y, int n) {
    sparxa1(m, ld, u, y, n);
    for (int k = 0; k < n; ++k) y[k] = -y[k];
}

TEST(SparsqDeathTest, SingularDirectionStops) {
    const System s{"zero matrix", 2, {0.0, 0.0, 0.0, 0.0}, {1.0, 1.0}};
    EXPECT_EXIT(run_and_exit(s, sparax1, sparxa1), ::testing::ExitedWithCode(911 & 255), "VERY SINGULAR MATRIX IN SPARSQ");
}

TEST(SparsqDeathTest, StalledSearchStopsInsteadOfReturningItsVector) {
    const System s{"stall", 2, {1.0, 0.3, 0.3, 1.0}, {1.0, 2.0}};
    EXPECT_EXIT(run_and_exit(s, sparax1, uphill), ::testing::ExitedWithCode(911 & 255),
                "SPARSQ: NO PROGRESS AFTER 3 STARTS OF THE CPHF SOLUTION\n"
                "    RESIDUAL NORM \\|M\\*X-C\\| = 2\\.236068E\\+00\n"
                " CONVERGENCE CRITERION IS 3\\.162278E-07");
}

}  // namespace
}  // namespace korvid
