// The pair bounds of the NEO derivative passes: the quartet loop drops a quartet when the product
// of its two pair bounds is below the cut, so every quartet that carries factors in a pass must
// keep a product of 1, and the quartets with a mixed pair (whose factors are zero) should be
// dropped before they are set up.
#include <gtest/gtest.h>

#include <vector>

#include "derivatives/grad2e.h"
#include "neo/neo_internal.h"

namespace korvid {
namespace {

TEST(NeoPairBounds, KeepEveryCarryingQuartetAndDropMixedPairs) {
    struct Case {
        int nsh, nshtot;
    };
    // One nuclear shell; several of each; more nuclear than electronic shells.
    const Case cases[] = {{1, 2}, {4, 7}, {2, 6}};
    for (const Case& c : cases)
        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<double> b = neo_pair_bounds(kind, c.nsh, c.nshtot);
            ASSERT_EQ(b.size(), size_t(c.nshtot) * (c.nshtot + 1) / 2);
            int carrying = 0, dropped = 0;
            // Canonical quartets as the loop walks them: jj <= ii, kk <= ii, ll <= (kk == ii ? jj : kk).
            for (int i = 1; i <= c.nshtot; ++i)
                for (int j = 1; j <= i; ++j)
                    for (int k = 1; k <= i; ++k)
                        for (int l = 1; l <= (k == i ? j : k); ++l) {
                            const int sh[4] = {i, j, k, l};
                            const double x = b[size_t(pair_index(i, j) - 1)] * b[size_t(pair_index(k, l) - 1)];
                            const bool mixed = (i > c.nsh) != (j > c.nsh) || (k > c.nsh) != (l > c.nsh);
                            if (neo_quartet_carries(kind, c.nsh, sh)) {
                                ++carrying;
                                EXPECT_EQ(x, 1.0) << "kind " << kind << " drops (" << i << j << '|' << k << l << ')';
                            }
                            if (mixed) {
                                ++dropped;
                                EXPECT_EQ(x, 0.0) << "kind " << kind << " keeps (" << i << j << '|' << k << l << ')';
                            }
                        }
            // Both kinds of quartet occur in every case, so neither check above is empty.
            EXPECT_GT(carrying, 0) << c.nsh << ' ' << c.nshtot << " kind " << kind;
            EXPECT_GT(dropped, 0) << c.nsh << ' ' << c.nshtot << " kind " << kind;
        }
}

TEST(NeoPairBounds, CarryingQuartetsOfEachPass) {
    const int nsh = 2;  // shells 1-2 electronic, 3-4 nuclear
    struct Case {
        int kind, sh[4];
        bool carries;
    };
    const Case cases[] = {
        {0, {4, 3, 4, 3}, true},  {0, {3, 3, 3, 3}, true},  {0, {4, 3, 2, 1}, false}, {0, {4, 1, 3, 3}, false},
        {1, {4, 3, 2, 1}, true},  {1, {3, 3, 1, 1}, true},  {1, {4, 3, 4, 3}, false}, {1, {4, 1, 2, 1}, false},
        {1, {4, 3, 3, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(neo_quartet_carries(c.kind, nsh, c.sh), c.carries)
            << "kind " << c.kind << " (" << c.sh[0] << c.sh[1] << '|' << c.sh[2] << c.sh[3] << ')';
}

}  // namespace
}  // namespace korvid
