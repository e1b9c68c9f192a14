// The orientation sweeps, the assignment of orbitals to atoms and the rows of the bonding table.
#include "properties/orient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace korvid::orient {
namespace {

using Dense = std::vector<double>;  // n x n, column-major

Dense unpacked(const Dense& p, int n) {
    Dense d(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) d[size_t(i - 1 + n * (j - 1))] = p[size_t(ltpos(i, j) - 1)];
    return d;
}

// T^T A T for dense n x n matrices.
Dense similar(const Dense& a, const Dense& t, int n) {
    Dense out(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l) s += t[size_t(k + n * i)] * a[size_t(k + n * l)] * t[size_t(l + n * j)];
            out[size_t(i + n * j)] = s;
        }
    return out;
}

Dense random_packed(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Dense p(size_t(n) * (n + 1) / 2);
    for (double& x : p) x = u(g);
    for (int i = 1; i <= n; ++i) p[size_t(ltpos(i, i) - 1)] = 1.0 + 0.5 * u(g);
    return p;
}

Blocks blocks_of(const std::vector<int>& sizes) {
    Blocks b;
    int at = 1;
    for (size_t k = 0; k < sizes.size(); ++k) {
        b.first.push_back(at);
        b.atom.push_back(int(k) + 1);
        b.nangles += sizes[k] * (sizes[k] - 1) / 2;
        at += sizes[k];
    }
    b.first.push_back(at);
    return b;
}

// Sum of P(i,k)^4 over orbitals of different blocks (p packed): what the sweeps maximise.
double objective(const Blocks& b, const Dense& p, int n) {
    double s = 0;
    for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= n; ++k)
            if (b.block_of(i) != b.block_of(k)) s += std::pow(p[size_t(ltpos(i, k) - 1)], 4);
    return s;
}

TEST(OrientTest, Rot1intIsTheSimilarityTransformOfAPlaneRotation) {
    const int n = 5, a = 2, b = 4;
    const double th = 0.37, c = std::cos(th), s = std::sin(th);
    Dense p = random_packed(n, 3);
    const Dense before = unpacked(p, n);
    rot1int(n, a, b, c, s, p.data());
    // Columns: a' = c a - s b, b' = s a + c b.
    Dense t(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) t[size_t(i + n * i)] = 1.0;
    t[size_t((a - 1) + n * (a - 1))] = c;
    t[size_t((b - 1) + n * (a - 1))] = -s;
    t[size_t((a - 1) + n * (b - 1))] = s;
    t[size_t((b - 1) + n * (b - 1))] = c;
    const Dense want = similar(before, t, n);
    const Dense got = unpacked(p, n);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-13) << k;
}

TEST(OrientTest, SweepsReachAMaximumAndKeepTheDensitySimilar) {
    const std::vector<int> sizes = {3, 1, 2, 2};
    const Blocks b = blocks_of(sizes);
    const int n = 8;
    Dense p = random_packed(n, 11);
    const Dense p0 = unpacked(p, n);
    Dense t(size_t(n) * n);
    const int sweeps = orien(b, n, p.data(), t.data(), 1.0e-10, 100000);
    ASSERT_GT(sweeps, 1);
    // T is orthogonal and P is T^T P0 T.
    const Dense pt = similar(p0, t, n), got = unpacked(p, n);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], pt[k], 1e-11);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += t[size_t(k + n * i)] * t[size_t(k + n * j)];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    // No small rotation inside a block raises the objective.
    const double best = objective(b, p, n);
    for (int k = 0; k < b.nblock(); ++k)
        for (int f = b.first[size_t(k)]; f < b.first[size_t(k + 1)]; ++f)
            for (int l = f + 1; l < b.first[size_t(k + 1)]; ++l)
                for (double th : {1e-3, -1e-3}) {
                    Dense q = p;
                    rot1int(n, f, l, std::cos(th), std::sin(th), q.data());
                    EXPECT_LT(objective(b, q, n), best) << f << " " << l;
                }
    // Populations fall within each block.
    for (int k = 0; k < b.nblock(); ++k)
        for (int i = b.first[size_t(k)]; i + 1 < b.first[size_t(k + 1)]; ++i)
            EXPECT_GE(got[size_t((i - 1) * (n + 1))], got[size_t(i * (n + 1))]);
}

TEST(OrientTest, TheSweepLimitStopsTheOrientation) {
    const Blocks b = blocks_of({3, 3});
    Dense p = random_packed(6, 5), t(36);
    EXPECT_EQ(orien(b, 6, p.data(), t.data(), 1.0e-10, 1), -1);
    Dense q = random_packed(6, 5);
    const int sweeps = orien(b, 6, q.data(), t.data(), 1.0e-10, 100000);
    EXPECT_GT(sweeps, 1);
    Dense r = random_packed(6, 5);
    EXPECT_EQ(orien(b, 6, r.data(), t.data(), 1.0e-10, sweeps), sweeps);
}

TEST(OrientTest, OrbitalsAreAssignedAndOrderedByAtom) {
    // Five orbitals over three atoms, populations by orbital (rows) and atom (columns).
    const int nloc = 5, nat = 3;
    const double rows[5][3] = {{0.1, 0.9, 0.0}, {0.5, 0.5, 0.0}, {0.95, 0.05, 0.0}, {0.2, 0.2, 0.2}, {0.0, 0.1, 0.9}};
    Dense pop(size_t(nloc) * nat);
    for (int k = 0; k < nloc; ++k)
        for (int a = 0; a < nat; ++a) pop[size_t(k + nloc * a)] = rows[k][a];
    struct Case {
        bool one_atom;
        std::vector<int32_t> order, first, atom;
        int nmulti;
    };
    const Case cases[] = {
        // Above 0.3: orbital 2 has two major atoms and orbital 4 none; they go last, a block each.
        {false, {3, 1, 5, 2, 4}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 0}, 2},
        // One atom each: the largest population (the first of equal ones).
        {true, {2, 3, 4, 1, 5}, {1, 4, 5, 6}, {1, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        const auto major = major_atoms(pop.data(), nloc, nat, c.one_atom);
        std::vector<int32_t> order;
        Blocks b;
        atom_order(major, nat, order, b);
        EXPECT_EQ(order, c.order) << c.one_atom;
        EXPECT_EQ(b.first, c.first) << c.one_atom;
        EXPECT_EQ(b.atom, c.atom) << c.one_atom;
        EXPECT_EQ(b.nmulti, c.nmulti) << c.one_atom;
    }
}

TEST(OrientTest, BondRowsOfACovalentBondAndALonePair) {
    // Orbitals 1 and 2 on two atoms share two electrons in a bond; orbital 3 on a third atom
    // holds a lone pair coupled to nothing.
    const Blocks b = blocks_of({1, 1, 1});
    Dense p(6, 0.0);
    p[size_t(ltpos(1, 1) - 1)] = p[size_t(ltpos(2, 2) - 1)] = p[size_t(ltpos(1, 2) - 1)] = 1.0;
    p[size_t(ltpos(3, 3) - 1)] = 2.0;
    const BondRow r = bond_row(b, 3, p.data(), 1);
    EXPECT_NEAR(r.pop, 1.0, 1e-14);
    EXPECT_NEAR(r.comp, 1.0, 1e-14);
    EXPECT_NEAR(r.acbo, 1.0, 1e-14);
    EXPECT_NEAR(r.mxbo, 1.0, 1e-14);
    EXPECT_NEAR(r.percent, 100.0, 1e-12);
    EXPECT_NEAR(r.t11, std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(r.t21, std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(r.nplus, 2.0, 1e-14);
    EXPECT_NEAR(r.nminus, 0.0, 1e-14);
    EXPECT_EQ(r.nb1, 1);
    EXPECT_EQ(r.nb2, 0);
    const BondRow lone = bond_row(b, 3, p.data(), 3);
    EXPECT_EQ(lone.acbo, 0.0);
    EXPECT_EQ(lone.comp, 0.0);
    EXPECT_EQ(lone.percent, 0.0);
    EXPECT_EQ(lone.nb1 + lone.nb2, 0);
    EXPECT_FALSE(std::isnan(lone.mxbo));
}

}  // namespace
}  // namespace korvid::orient
