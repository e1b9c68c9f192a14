// The frozen-orbital hooks: the column order of read orbitals, the Fock couplings removed, and
// the search of the input checks.
#include <gtest/gtest.h>

#include <vector>

#include "scf/mofrz.h"

using namespace korvid;

namespace {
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
    const std::vector<Case> cases = {
        {{4, 2}, {4, 2, 1, 3, 5, 6}}, {{1, 2}, {1, 2, 3, 4, 5, 6}}, {{6}, {6, 1, 2, 3, 4, 5}}, {{}, {1, 2, 3, 4, 5, 6}}};
    const int n = 6, ld = 7;  // a leading dimension above the rows: the padding row stays put
    for (const Case& c : cases) {
        set_frozen(c.frozen);
        std::vector<double> v(size_t(ld) * n);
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
    for (int nf : {0, 2, 4, 6}) {
        std::vector<int32_t> list;
        for (int i = 1; i <= nf; ++i) list.push_back(i);
        set_frozen(list);
        std::vector<double> f(n * (n + 1) / 2);
        for (size_t k = 0; k < f.size(); ++k) f[k] = 1.0 + double(k);
        const std::vector<double> before = f;
        frfock(f.data(), n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                const size_t k = size_t(i) * (i - 1) / 2 + j - 1;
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
    const std::vector<Case> cases = {{{-3, 3}, 2, 1, 1}, {{1, -7, 7, 2}, 4, 1, 2}, {{5}, 1, 1, 1},
                                     {{1, 2, 3}, 0, 1, 0}, {{1, 2, 3}, -1, 1, 0}, {{1, 9, 4, 0, 8}, 3, 2, 3}};
    for (const Case& c : cases) EXPECT_EQ(inamax(c.n, c.x.data(), c.inc), c.want);
}
