// The package's numerical kernels against LAPACK and the defining formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/blas.h"
#include "vb/kernels.h"

namespace korvid {
namespace {

// Column-major: element (i, j) is at i + j * n. One draw fills both mirror positions, so the
// symmetry is exact. The generator comes in by reference and its state advances, so two calls in a
// row give different matrices.
std::vector<double> random_symmetric(int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[i + size_t(j) * n] = a[j + size_t(i) * n] = u(gen);
    return a;
}

// The packed lower triangle counts from 1, row by row: for i >= j the position is i(i-1)/2 + j, so
// (5, 3) is 10 + 3 = 13.
TEST(VbKernels, PackedIndexAndProducts) {
    EXPECT_EQ(ij00(1, 1), 1);
    EXPECT_EQ(ij00(4, 4), 10);
    EXPECT_EQ(ij00(3, 5), ij00(5, 3));
    EXPECT_EQ(ij00(5, 3), 13);
    std::mt19937 gen(7);
    const int n = 4, m = 3;
    const auto full = random_symmetric(n, gen);
    // One element more than the triangle needs: position 0 stays unused because ij00 starts at 1.
    std::vector<double> packed(n * (n + 1) / 2 + 1);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) packed[ij00(i, j)] = full[(i - 1) + size_t(j - 1) * n];
    std::uniform_real_distribution<double> u(-1, 1);
    // at is the transpose of a, stored m by n. matsym reads the factor as a and matsym2 as at, yet
    // both must return the same n by m product.
    std::vector<double> a(size_t(n) * m), at(size_t(m) * n), b(size_t(n) * m), b2(size_t(n) * m);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < m; ++c) at[c + size_t(r) * m] = a[r + size_t(c) * n] = u(gen);
    matsym(n, m, packed.data(), a.data(), b.data());
    matsym2(n, m, packed.data(), at.data(), b2.data());
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < m; ++c) {
            double x = 0;
            for (int k = 0; k < n; ++k) x += full[r + size_t(k) * n] * a[k + size_t(c) * n];
            EXPECT_NEAR(b[r + size_t(c) * n], x, 1e-14);
            EXPECT_NEAR(b2[r + size_t(c) * n], x, 1e-14);
        }
}

TEST(VbKernels, JacobiAgreesWithLapack) {
    std::mt19937 gen(11);
    for (int n : {1, 2, 5, 9}) {
        auto a = random_symmetric(n, gen);
        // The copy has to be taken before diag gets the matrix through a non-const pointer. dsyev_
        // then overwrites ref with its eigenvectors.
        auto ref = a;
        std::vector<double> v(size_t(n) * n), e(n), w(n), work(64 * n);
        diag(a.data(), v.data(), e.data(), n, n);
        int lwork = 64 * n, info = 0;
        dsyev_("V", "L", &n, ref.data(), &n, w.data(), work.data(), &lwork, &info);
        // dsyev_ returns eigenvalues in ascending order, so comparing index by index also checks
        // the order diag gives.
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(e[k], w[k], 1e-12) << n;
            // Same vector up to its sign.
            double dot = 0;
            for (int r = 0; r < n; ++r) dot += v[r + size_t(k) * n] * ref[r + size_t(k) * n];
            EXPECT_NEAR(std::abs(dot), 1.0, 1e-10) << n;
        }
    }
    // Already diagonal: one sweep, no rotation, ascending order.
    std::vector<double> d{3.0, 0.0, 0.0, 1.0}, v(4), e(2);
    EXPECT_EQ(diag(d.data(), v.data(), e.data(), 2, 2), 1);
    EXPECT_EQ(e, (std::vector<double>{1.0, 3.0}));
    // Eigenvectors are columns: the first, (0, 1), belongs to the value 1.0 that stood second on
    // the diagonal.
    EXPECT_EQ(v, (std::vector<double>{0.0, 1.0, 1.0, 0.0}));
}

TEST(VbKernels, CholeskyReduction) {
    std::mt19937 gen(3);
    const int n = 5;
    auto a = random_symmetric(n, gen);
    auto m = random_symmetric(n, gen);
    std::vector<double> b(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // b = n I + M M^T has no eigenvalue below n, so it is positive definite and its
            // Cholesky factor exists. a needs only to be symmetric.
            double x = i == j ? n : 0.0;
            for (int k = 0; k < n; ++k) x += m[i + size_t(k) * n] * m[j + size_t(k) * n];
            b[i + size_t(j) * n] = x;
        }
    // reduc1 overwrites both matrices; the copies are what the products are checked against.
    auto a0 = a, b0 = b;
    std::vector<double> d(n);
    reduc1(n, a.data(), b.data(), d.data());
    // L from the lower triangle of b and d; check L (reduced A) L^T = A.
    std::vector<double> L(size_t(n) * n, 0.0), R(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        // The diagonal of L comes back in d, not in b. The reduced matrix is read from the lower
        // triangle of a alone and mirrored into R.
        L[i + size_t(i) * n] = d[i];
        for (int j = 0; j < i; ++j) L[i + size_t(j) * n] = b[i + size_t(j) * n];
        for (int j = 0; j <= i; ++j) R[i + size_t(j) * n] = R[j + size_t(i) * n] = a[i + size_t(j) * n];
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double x = 0, y = 0;
            for (int k = 0; k < n; ++k) {
                // y rebuilds B = L L^T, so a wrong factor shows up separately from a wrong
                // reduction in x.
                y += L[i + size_t(k) * n] * L[j + size_t(k) * n];
                for (int l = 0; l < n; ++l) x += L[i + size_t(k) * n] * R[k + size_t(l) * n] * L[j + size_t(l) * n];
            }
            EXPECT_NEAR(x, a0[i + size_t(j) * n], 1e-12);
            EXPECT_NEAR(y, b0[i + size_t(j) * n], 1e-12);
        }
}

TEST(VbKernels, FockContributionFromUniqueIntegrals) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 4;
    // Zero-based position in the full n^4 table, which uses no symmetry, so the reference sum can
    // look up every index order directly.
    auto idx = [&](int i, int j, int k, int l) { return ((size_t(i) * n + j) * n + k) * n + l; };
    std::vector<double> eri(size_t(n) * n * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            for (int k = 0; k < n; ++k)
                for (int l = 0; l <= k; ++l) {
                    // Draw once per pair of pairs. For example, (10|11) has pair numbers 1 and 2
                    // and is skipped here; (11|10) fills it through the permutations below.
                    if (i * (i + 1) / 2 + j < k * (k + 1) / 2 + l) continue;
                    const double v = u(gen);
                    // The eight index orders that leave a real integral unchanged. When indices
                    // coincide, some orders repeat and write the same value again.
                    for (auto [a, b, c, d] : {std::array<int, 4>{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                                              {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}})
                        eri[idx(a, b, c, d)] = v;
                }
    std::vector<AoIntegral> ints;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) ints.push_back({i, j, k, l, eri[idx(i - 1, j - 1, k - 1, l - 1)]});
    const int t = n * (n + 1) / 2;
    // Two densities lie one after the other, t = 10 elements each, with no unused first element:
    // (2, 1) of the second is at 10 + 2 - 1 = 11. Off-diagonal elements are stored as they are,
    // not doubled.
    std::vector<double> p(2 * t), full(2 * size_t(n) * n);
    for (int m = 0; m < 2; ++m)
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                const double x = u(gen);
                p[m * t + ij00(i, j) - 1] = x;
                full[m * n * n + (i - 1) * n + (j - 1)] = full[m * n * n + (j - 1) * n + (i - 1)] = x;
            }
    // g is passed empty, so fkengi_entries has to size it; the result is read with the same
    // packing as p.
    std::vector<double> g;
    fkengi_entries(g, p, n, 2, ints);
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double x = 0;
                // Coulomb minus half exchange, summed over all ordered k, l, so each off-diagonal
                // density element counts twice.
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l)
                        x += full[m * n * n + k * n + l] * (eri[idx(i, j, k, l)] - 0.5 * eri[idx(i, k, j, l)]);
                EXPECT_NEAR(g[m * t + ij00(i + 1, j + 1) - 1], x, 1e-13) << m << " " << i << " " << j;
            }
}

}  // namespace
}  // namespace korvid
