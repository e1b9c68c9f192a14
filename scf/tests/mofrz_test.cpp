// The frozen-orbital hooks: the column order of read orbitals, the Fock couplings removed, and
// the search of the input checks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scf/mofrz.h"

using namespace korvid;

namespace {
// Replaces the whole of MFRPAR first, so a shorter list leaves no entries of an earlier, longer
// one. Entry i goes to ifrz[i + 1]: {4, 2} gives nfrz = 2, ifrz[1] = 4 and ifrz[2] = 2. An empty
// list still sets frz to 1, with a count of zero.
void set_frozen(std::vector<int32_t> list) {
    MFRPAR = Mfrpar{};
    MFRPAR.frz = 1;
    MFRPAR.nfrz = int32_t(list.size());
    for (size_t i = 0; i < list.size(); ++i) MFRPAR.ifrz[i + 1] = list[i];
}
}  // namespace

TEST(Mofrz, FrozenColumnsComeFirstInInputOrder) {
    struct Case {
        std::vector<int32_t> frozen;
        std::vector<int> order;  // new column k holds old column order[k]
    };
    // Frozen columns lead in the order listed, not sorted, and the others follow in ascending
    // order: {4, 2} gives 4, 2, 1, 3, 5, 6. {1, 2} and the empty list must leave the columns where
    // they are.
    const std::vector<Case> cases = {
        {{4, 2}, {4, 2, 1, 3, 5, 6}}, {{1, 2}, {1, 2, 3, 4, 5, 6}}, {{6}, {6, 1, 2, 3, 4, 5}}, {{}, {1, 2, 3, 4, 5, 6}}};
    const int n = 6, ld = 7;  // a leading dimension above the rows: the padding row stays put
    for (const Case& c : cases) {
        set_frozen(c.frozen);
        std::vector<double> v(size_t(ld) * n);
        // Each value names its origin, ten times the 1-based column plus the row, so row 3 of
        // column 4 holds 43. The values are only moved, hence the exact comparison below.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < ld; ++i) v[size_t(j) * ld + i] = 10.0 * (j + 1) + i;
        std::vector<int32_t> iwrk(n);
        rafr(ld, n, v.data(), iwrk.data());
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < ld; ++i)
                EXPECT_EQ(v[size_t(j) * ld + i], 10.0 * c.order[j] + i) << "column " << j + 1;
    }
}

TEST(Mofrz, FockLosesOnlyTheCouplingsOfFrozenOrbitals) {
    const int n = 4;
    // Zero frozen orbitals must change nothing; 4 and 6 must both leave just the diagonal, 6 being
    // more than the matrix has orbitals.
    for (int nf : {0, 2, 4, 6}) {
        std::vector<int32_t> list;
        for (int i = 1; i <= nf; ++i) list.push_back(i);
        set_frozen(list);
        std::vector<double> f(n * (n + 1) / 2);
        // Starting at 1 keeps zeros out of the input, so a cleared element cannot be mistaken for
        // an untouched one.
        for (size_t k = 0; k < f.size(); ++k) f[k] = 1.0 + double(k);
        const std::vector<double> before = f;
        frfock(f.data(), n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                const size_t k = size_t(i) * (i - 1) / 2 + j - 1;
                // With nf = 2 the pairs (2,1), (3,1), (3,2), (4,1) and (4,2) are cut, while (4,3)
                // and the diagonal stay.
                const bool cut = j < i && (i <= nf || j <= nf);
                EXPECT_EQ(f[k], cut ? 0.0 : before[k]) << "nf " << nf << " element " << i << "," << j;
            }
    }
}

TEST(Mofrz, LargestAbsoluteValueFirstWins) {
    struct Case {
        std::vector<int32_t> x;
        int n, inc, want;
    };
    // Positions are 1-based and count strides, not words: the last case looks at 1, 4 and 8, skips
    // the 9 and answers 3. A tie goes to the earlier element, and a count of zero or below gives
    // 0.
    const std::vector<Case> cases = {{{-3, 3}, 2, 1, 1}, {{1, -7, 7, 2}, 4, 1, 2}, {{5}, 1, 1, 1},
                                     {{1, 2, 3}, 0, 1, 0}, {{1, 2, 3}, -1, 1, 0}, {{1, 9, 4, 0, 8}, 3, 2, 3}};
    for (const Case& c : cases) EXPECT_EQ(inamax(c.n, c.x.data(), c.inc), c.want);
}

// An AO Fock matrix over non-orthogonal functions: after frzfck the frozen orbitals (the first
// columns of S-orthonormal C) are decoupled, C^T F C is frfock of what it was, and F c_f = w S c_f.
TEST(Mofrz, AoFockDecouplesTheFrozenOrbitals) {
    const int n = 4;
    auto pk = [](int i, int j) { return i >= j ? size_t(i) * (i + 1) / 2 + j : size_t(j) * (j + 1) / 2 + i; };
    std::vector<double> s(n * (n + 1) / 2), f(n * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            // The off-diagonal elements of any row sum to less than the unit diagonal (0.325 in
            // row 0), so S is positive definite and the norms below have real square roots.
            s[pk(i, j)] = i == j ? 1.0 : 0.3 / (1 + i + j);
            f[pk(i, j)] = -1.0 + 0.37 * i - 0.21 * j + 0.05 * i * j;
        }
    auto sdot = [&](const double* a, const double* b) {
        double x = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) x += a[i] * s[pk(i, j)] * b[j];
        return x;
    };
    // S-orthonormal orbitals from a skewed start, Gram-Schmidt in order.
    std::vector<double> c(n * n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) c[k * n + i] = (i == k ? 1.0 : 0.0) + 0.1 * (i + 1) * (k + 2) / (1 + i * k);
    for (int k = 0; k < n; ++k) {
        // The projection is subtracted without dividing by a norm, so columns before k must
        // already be normalized.
        for (int l = 0; l < k; ++l) {
            const double x = sdot(&c[k * n], &c[l * n]);
            for (int i = 0; i < n; ++i) c[k * n + i] -= x * c[l * n + i];
        }
        const double nrm = std::sqrt(sdot(&c[k * n], &c[k * n]));
        for (int i = 0; i < n; ++i) c[k * n + i] /= nrm;
    }
    auto mo = [&](const std::vector<double>& fa, int p, int q) {
        double x = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) x += c[p * n + i] * fa[pk(i, j)] * c[q * n + j];
        return x;
    };
    for (int nf : {1, 2}) {
        // The listed numbers differ from the columns checked: C is taken as already reordered,
        // with the frozen orbitals in front, so the expectations depend on the count nf alone.
        set_frozen(nf == 1 ? std::vector<int32_t>{3} : std::vector<int32_t>{2, 4});
        std::vector<double> g = f;
        frzfck(g.data(), c.data(), s.data(), n, n);
        for (int p = 0; p < n; ++p)
            for (int q = 0; q <= p; ++q) {
                const bool cut = q < p && (p < nf || q < nf);
                EXPECT_NEAR(mo(g, p, q), cut ? 0.0 : mo(f, p, q), 1e-12) << "nf " << nf << " pair " << p << "," << q;
            }
        // C is square and spans the whole space, so an orbital decoupled from all others must
        // satisfy the eigenvalue equation row by row, with its own diagonal element as w.
        for (int k = 0; k < nf; ++k) {
            const double w = mo(g, k, k);
            for (int i = 0; i < n; ++i) {
                double fc = 0, sc = 0;
                for (int j = 0; j < n; ++j) {
                    fc += g[pk(i, j)] * c[k * n + j];
                    sc += s[pk(i, j)] * c[k * n + j];
                }
                EXPECT_NEAR(fc, w * sc, 1e-12) << "frozen orbital " << k + 1 << " row " << i;
            }
        }
        // The gradient rows of the frozen orbitals, and only those, are cleared.
        std::vector<double> grad(3 * n, 1.0);
        // The gradient holds n values per orbital row; for nf = 2 the first 8 of 12 become zero.
        frzgrd(grad.data(), n);
        for (int k = 0; k < 3 * n; ++k) EXPECT_EQ(grad[k], k < nf * n ? 0.0 : 1.0) << "nf " << nf << " element " << k;
    }
}
