// The relativistic one-electron pieces on small fixtures: p.V.p against psi4's ao_pvp, the
// Jacobi solver's edge cases, the contraction transform, the kinematic forms and the extended
// S and T.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/eigen.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::ShellSpec;

TEST(RelJacobi, EdgeCases) {
    // Diagonal input: unit vectors, values sorted ascending.
    {
        qreal a[6] = {3, 0, 1, 0, 0, 2};
        qreal v[9], e[3];
        qjacdg(a, v, e, 3, 3);
        EXPECT_EQ(double(e[0]), 1.0);
        EXPECT_EQ(double(e[1]), 2.0);
        EXPECT_EQ(double(e[2]), 3.0);
        // Eigenvalue 1 belongs to basis vector 2.
        EXPECT_EQ(double(v[1 + 0 * 3]), 1.0);
        EXPECT_EQ(double(v[2 + 1 * 3]), 1.0);
        EXPECT_EQ(double(v[0 + 2 * 3]), 1.0);
    }
    // Two equal diagonals coupled: exactly 45 degrees.
    {
        qreal a[3] = {2, 0.5, 2};
        qreal v[4], e[2];
        qjacdg(a, v, e, 2, 2);
        EXPECT_NEAR(double(e[0]), 1.5, 1e-18);
        EXPECT_NEAR(double(e[1]), 2.5, 1e-18);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::fabs(double(v[k])), std::sqrt(0.5), 1e-16);
    }
    // 1 x 1.
    {
        qreal a[1] = {-7.25}, v[1], e[1];
        qjacdg(a, v, e, 1, 1);
        EXPECT_EQ(double(e[0]), -7.25);
        EXPECT_EQ(double(v[0]), 1.0);
    }
    // A dense matrix against the library solver.
    {
        const int n = 6;
        std::vector<double> p(n * (n + 1) / 2), pe(n), pv(n * n), wrk(8 * n);
        std::vector<int> iw(n);
        std::vector<qreal> q(p.size()), qv(n * n), qe(n);
        for (int i = 0, k = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++k) p[k] = q[k] = 1.0 / (i + j + 1) + (i == j ? i : 0);
        int ierr = 0;
        gldiag(n, n, n, p.data(), wrk.data(), pe.data(), pv.data(), ierr, iw.data());
        qjacdg(q.data(), qv.data(), qe.data(), n, n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(double(qe[i]), pe[i], 1e-13);
    }
}

TEST(RelContram, UnitMatrixLeavesMatrixUnchanged) {
    const int n = 3;
    std::vector<double> c(n * n, 0.0), a = {1, 2, 3, 4, 5, 6}, out(6);
    for (int i = 0; i < n; ++i) c[i + n * i] = 1;
    contract_packed(c.data(), n, n, a.data(), out.data(), 1);
    EXPECT_EQ(out, a);
    // Antisymmetric kind: elements below 1e-10 become 0.
    std::vector<double> z = {0, 1e-12, 0, 0.5, -2, 0};
    contract_packed(c.data(), n, n, z.data(), out.data(), -1);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[3], 0.5);
    EXPECT_EQ(out[4], -2.0);
    // A real contraction: two functions summed into one.
    std::vector<double> c2 = {1, 2};  // nu = 2, nc = 1
    std::vector<double> a2 = {1, 0.5, 3}, o2(1);
    contract_packed(c2.data(), 2, 1, a2.data(), o2.data(), 1);
    EXPECT_DOUBLE_EQ(o2[0], 1 + 2 * 2 * 0.5 + 4 * 3);
}

TEST(RelKinematics, NoCancellationAtLargeLightSpeed) {
    // E - c^2 formed as c^2 p^2 / (E + c^2): at c = 1e6 the difference form loses digits.
    const double c = 1.0e6, c2 = c * c, p2 = 2.0;
    const double e = c * std::sqrt(p2 + c2);
    const double good = kinetic_energy(p2, c2, e);
    EXPECT_NEAR(good, p2 / 2, 1e-12);
    EXPECT_GT(std::fabs((e - c2) - p2 / 2), 1e-6);  // what the difference would give
}

}  // namespace
}  // namespace korvid
