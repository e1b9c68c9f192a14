// Transforms of one- and two-electron matrices to package orbitals against direct sums.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "vb/kernels.h"
#include "vb/transform.h"

namespace korvid {
namespace {

// The cases sit on row ends of the packed triangle, where ij = i(i-1)/2 + j with i >= j and both
// counted from 1. Index 5050 is 100*99/2 + 100, the last element of row 100, and 5051 is the first
// of row 101, so decoding into the wrong row shows up here.
TEST(VbTransform, PairIndexDecoding) {
    struct Case {
        int64_t ij;
        int i, j;
    } cases[] = {{1, 1, 1}, {3, 2, 2}, {4, 3, 1}, {6, 3, 3}, {7, 4, 1}, {5050, 100, 100}, {5051, 101, 1}};
    for (const auto& c : cases) {
        int i = 0, j = 0;
        decodeij(c.ij, i, j);
        EXPECT_EQ(i, c.i) << c.ij;
        EXPECT_EQ(j, c.j) << c.ij;
    }
}

TEST(VbTransform, OneElectronCongruence) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 5, m = 3;
    // Packed arrays count from 1 and slot 0 is padding: n = 5 gives 15 elements in 16 slots.
    std::vector<double> a(n * (n + 1) / 2 + 1), full(n * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) full[(i - 1) * n + j - 1] = full[(j - 1) * n + i - 1] = a[ij00(i, j)] = u(gen);
    // matran takes the coefficients with the n index running fastest, matran1 and matran2 take the
    // transpose, so both layouts are filled from the same random numbers.
    std::vector<double> c(n * m), ct(m * n);
    for (int k = 0; k < n; ++k)
        for (int p = 0; p < m; ++p) ct[p + k * m] = c[k + p * n] = u(gen);
    std::vector<double> b(m * (m + 1) / 2 + 1), b1(b.size()), b2(b.size(), 0.0);
    matran(n, m, c.data(), a.data(), b.data());
    matran1(n, m, ct.data(), a.data(), b1.data());
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q) {
            double x = 0;
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l) x += c[k + (p - 1) * n] * full[k * n + l] * c[l + (q - 1) * n];
            EXPECT_NEAR(b[ij00(p, q)], x, 1e-13);
            EXPECT_NEAR(b1[ij00(p, q)], x, 1e-13);
        }
    // Adding and then subtracting the same product leaves B as it was.
    std::vector<double> keep = b;
    // B still holds the product from matran, so the two calls also show that matran2 accumulates
    // into B, with the sign given by its last argument, and does not overwrite it.
    matran2(n, m, ct.data(), a.data(), b.data(), 1);
    matran2(n, m, ct.data(), a.data(), b.data(), -1);
    for (size_t k = 1; k < b.size(); ++k) EXPECT_NEAR(b[k], keep[k], 1e-14);
}

TEST(VbTransform, InCoreSupermatrixEachIntegralOnce) {
    std::mt19937 gen(13);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 4, m = 3;
    const int64_t nap = n * (n + 1) / 2;
    std::vector<double> g(nap * (nap + 1) / 2 + 1);
    for (auto& x : g) x = u(gen);
    std::vector<double> c(n * m);
    for (auto& x : c) x = u(gen);
    // The integral is found through a pair index of pair indices. ij00 has to accept its arguments
    // in either order, because the reference loops below run over all a, b, cc, d and not just a
    // >= b.
    auto G = [&](int a, int b, int cc, int d) { return g[ij00(ij00(a, b), ij00(cc, d))]; };
    const auto pairs = trann2e(n, m, g, c);
    std::map<int64_t, double> got;
    for (const auto& [k, v] : pairs) {
        // The lookup must come before the assignment, which would otherwise hide a repeated key by
        // overwriting it.
        EXPECT_EQ(got.count(k), 0u) << k;
        got[k] = v;
    }
    const int64_t mp = m * (m + 1) / 2;
    // m = 3 gives mp = 6 and 21 distinct keys. The size is checked before the comparison loop
    // because got[...] there inserts a zero for an absent key and would change the count.
    EXPECT_EQ(int64_t(got.size()), mp * (mp + 1) / 2);
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q)
            for (int r = 1; r <= m; ++r)
                for (int s = 1; s <= r; ++s) {
                    if (ij00(r, s) > ij00(p, q)) continue;
                    double x = 0;
                    for (int a = 1; a <= n; ++a)
                        for (int b = 1; b <= n; ++b)
                            for (int cc = 1; cc <= n; ++cc)
                                for (int d = 1; d <= n; ++d)
                                    x += c[a - 1 + (p - 1) * n] * c[b - 1 + (q - 1) * n] * c[cc - 1 + (r - 1) * n] *
                                         c[d - 1 + (s - 1) * n] * G(a, b, cc, d);
                    EXPECT_NEAR(got[ij00(ij00(p, q), ij00(r, s))], x, 1e-12);
                }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST(VbTransform, DensityOfTheGroups) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 4;
    std::vector<GroupDensity> groups(2);
    groups[0].m = 2;
    groups[1].m = 1;
    for (auto& g : groups) {
        g.c.resize(size_t(n) * g.m);
        for (auto& x : g.c) x = u(gen);
        g.p.assign(g.m * (g.m + 1) / 2 + 1, 0.0);
        for (size_t k = 1; k < g.p.size(); ++k) g.p[k] = u(gen);
    }
    const auto d = vb_total_density(n, groups);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double x = 0;
            // a and b run over the full square, so the packed P(1,2) enters as (1,2) and as (2,1);
            // there are no cross terms between groups.
            for (const auto& g : groups)
                for (int a = 1; a <= g.m; ++a)
                    for (int b = 1; b <= g.m; ++b)
                        x += g.c[(i - 1) + (a - 1) * n] * g.p[ij00(a, b)] * g.c[(j - 1) + (b - 1) * n];
            EXPECT_NEAR(d[ij00(i, j)], x, 1e-13);
        }
    // s is the difference of the two parts, so a = (d + s)/2 and b = (d - s)/2: d = 0.75 with s =
    // 0.25 gives 0.5 and 0.25.
    std::vector<double> s(d.size(), 0.25), a, b;
    vb_spin_split(d, s, a, b);
    for (size_t k = 1; k < d.size(); ++k) {
        EXPECT_NEAR(a[k] + b[k], d[k], 1e-15);
        EXPECT_NEAR(a[k] - b[k], 0.25, 1e-15);
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST(VbTransform, OrbitalNormsLowdinAndCoreField) {
    std::mt19937 gen(23);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 4, m = 3;
    // S is built as A A^T from n rows of length n + 2, so the random metric is symmetric and,
    // barring linearly dependent rows, positive definite, as the norms and the orthonormalisation
    // need.
    std::vector<double> a(n * (n + 2));
    for (auto& x : a) x = u(gen);
    std::vector<double> sfull(n * n), s(n * (n + 1) / 2 + 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double v = 0;
            for (int k = 0; k < n + 2; ++k) v += a[i * (n + 2) + k] * a[j * (n + 2) + k];
            sfull[i + j * n] = v;
        }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) s[ij00(i, j)] = sfull[(i - 1) + (j - 1) * n];
    std::vector<double> c(n * m);
    for (auto& x : c) x = u(gen);
    // vbonorm scales c in place, so the raw orbitals are kept for the Lowdin part.
    std::vector<double> c0 = c;
    const auto norms = vbonorm(n, m, c.data(), s);
    std::vector<double> smo, hmo;
    tran1e(n, m, s, s, c.data(), nullptr, smo, hmo);
    for (int p = 1; p <= m; ++p) EXPECT_NEAR(smo[ij00(p, p)], 1.0, 1e-13);
    // A structure of orbitals 1, 1, 2 keeps its function when it takes the norms.
    std::vector<double> coef{1.0};
    rncstr(1, coef, norms, 3, {1, 1, 2});
    // Each orbital was divided by its norm, so the coefficient takes that norm once for each
    // appearance: norms 2 and 3 would turn 1.0 into 2*2*3 = 12.
    EXPECT_NEAR(coef[0], norms[0] * norms[0] * norms[1], 1e-15);
    // Lowdin: orthonormal in the metric, and the closest such set (symmetric), so C^T S L is
    // symmetric.
    std::vector<double> l;
    ASSERT_TRUE(lowd(n, m, sfull, c0, l));
    for (int p = 0; p < m; ++p)
        for (int q = 0; q < m; ++q) {
            double o = 0, x = 0, y = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    o += l[i + p * n] * sfull[i + j * n] * l[j + q * n];
                    x += c0[i + p * n] * sfull[i + j * n] * l[j + q * n];
                    y += c0[i + q * n] * sfull[i + j * n] * l[j + p * n];
                }
            EXPECT_NEAR(o, p == q ? 1.0 : 0.0, 1e-12);
            EXPECT_NEAR(x, y, 1e-12);
        }
    // One vector comes back unnormalised.
    std::vector<double> one(c0.begin(), c0.begin() + n), l1;
    ASSERT_TRUE(lowd(n, 1, sfull, one, l1));
    EXPECT_EQ(l1, one);
    // The core field is added to H before the transform.
    std::vector<double> field(n * (n + 1) / 2, 0.5);
    std::vector<double> s2, h2;
    // S is passed as H too, so h2 - s2 leaves just the transformed field.
    tran1e(n, m, s, s, c.data(), &field, s2, h2);
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q) {
            double x = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) x += c[i + (p - 1) * n] * 0.5 * c[j + (q - 1) * n];
            EXPECT_NEAR(h2[ij00(p, q)] - s2[ij00(p, q)], x, 1e-13);
        }
}

}  // namespace
}  // namespace korvid
