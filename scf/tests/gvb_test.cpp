// GVB services: the pair root, eigenvector sorting, Schmidt orthonormalisation, shell counts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scf/gvb.h"
#include "scf/scf.h"

namespace korvid {
namespace {

TEST(GvbPairRoot, LowerRootOfBothOrderingsWithSignConvention) {
    struct Case {
        double h11, h12, h22;
    };
    for (const Case c : {Case{-1.0, 0.1, 0.5}, Case{0.5, 0.1, -1.0}, Case{-2.0, 0.3, -1.9}, Case{0.0, 0.2, 0.0}}) {
        const PairRoot r = pair_root(c.h11, c.h12, c.h22);
        // Eigen-equation, normalisation and c1 >= 0.
        EXPECT_NEAR(c.h11 * r.c1 + c.h12 * r.c2, r.e * r.c1, 1e-13);
        EXPECT_NEAR(c.h12 * r.c1 + c.h22 * r.c2, r.e * r.c2, 1e-13);
        EXPECT_NEAR(r.c1 * r.c1 + r.c2 * r.c2, 1.0, 1e-14);
        EXPECT_GE(r.c1, 0.0);
        const double lower = 0.5 * (c.h11 + c.h22) - std::hypot(0.5 * (c.h11 - c.h22), c.h12);
        EXPECT_NEAR(r.e, lower, 1e-14);
        // A positive exchange coupling gives coefficients of opposite sign.
        EXPECT_LT(r.c2, 0.0);
    }
}

TEST(GvbSelgv2, MaskedTakeLowestEnergiesOthersLargestOverlap) {
    // Columns (eigenvectors) with their energies; position 1 masked, 2 and 3 by overlap.
    std::vector<double> v = {0, 1, 0,    // e=3, largest in row 2
                             0, 0, -1,   // e=1
                             1, 0, 0};   // e=2, largest in row 1
    std::vector<double> e = {3, 1, 2};
    const int32_t mask[3] = {1, 0, 0};
    selgv2(v.data(), e.data(), 3, 3, 3, mask);
    // The lowest energy goes to the masked position, whatever its overlap.
    EXPECT_EQ(e[0], 1.0);
    EXPECT_EQ(v[2], -1.0);
    // Position 2 keeps the column largest in row 2, position 3 what is left.
    EXPECT_EQ(e[1], 3.0);
    EXPECT_EQ(v[4], 1.0);
    EXPECT_EQ(e[2], 2.0);
    EXPECT_EQ(v[6], 1.0);
}

TEST(GvbSelgv2, NegativeDiagonalFlipsTheColumn) {
    std::vector<double> v = {-0.8, 0.6, 0.6, 0.8};
    std::vector<double> e = {-1, 1};
    const int32_t mask[2] = {0, 0};
    selgv2(v.data(), e.data(), 2, 2, 2, mask);
    EXPECT_EQ(v[0], 0.8);
    EXPECT_EQ(v[1], -0.6);
    EXPECT_EQ(v[3], 0.8);
    EXPECT_EQ(e[0], -1.0);
}

// Block vectors of a two-orbital core shell, a one-orbital pair shell and one virtual, the
// virtual's value below the pair orbital's (as in a cation).
TEST(GvbSortShellBlocks, EachShellSortsWithinItsOwnBlock) {
    const std::vector<double> v0 = {0.6, -0.8, 0, 0, 0.8, 0.6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<double> e0 = {-1.0, -2.0, 0.1, -0.3};
    const int conf[4] = {0, 1, 1, 2};  // conf[1..3]
    std::vector<double> v = v0, e = e0;
    sort_shell_blocks(v.data(), e.data(), 4, 3, 2, conf, false);
    // The core takes its lower vector first, signs making the diagonal positive.
    EXPECT_EQ(e, (std::vector<double>{-2.0, -1.0, 0.1, -0.3}));
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 8), (std::vector<double>{0.8, 0.6, 0, 0, -0.6, 0.8, 0, 0}));
    // The pair orbital stays in its place although the virtual lies lower.
    EXPECT_EQ(std::vector<double>(v.begin() + 8, v.end()), std::vector<double>(v0.begin() + 8, v0.end()));
    // Restricted: nothing is sorted by value; every position keeps the vector largest in its row.
    v = v0;
    e = e0;
    sort_shell_blocks(v.data(), e.data(), 4, 3, 2, conf, true);
    EXPECT_EQ(e, (std::vector<double>{-2.0, -1.0, 0.1, -0.3}));
    EXPECT_EQ(v[0], 0.8);
    EXPECT_EQ(v[10], 1.0);
    EXPECT_EQ(v[15], 1.0);
}

TEST(GvbSchort, OrthonormalisesInOrder) {
    std::vector<double> a = {2, 0, 0, 1, 1, 0, 1, 1, 1};
    schort(a.data(), 3, 3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double p = 0;
            for (int r = 0; r < 3; ++r) p += a[3 * i + r] * a[3 * j + r];
            EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-14);
        }
    // The first column keeps its direction; the second only loses its part along the first.
    EXPECT_NEAR(a[0], 1.0, 1e-14);
    EXPECT_NEAR(a[4], 1.0, 1e-14);
}

TEST(GvbSet, ShellCountAndPairOrbitals) {
    Gvbwfn& w = GVBWFN;
    w.nco = 3;
    w.nseto = 1;
    w.no[1] = 2;
    w.nopen = 2;
    w.npair = 2;
    w.norb = 3 + 2 + 4;
    gvbset(false);
    EXPECT_EQ(w.nham, 1 + 1 + 4);
    EXPECT_EQ(GVBCI.kcorb[1][1], 6);
    EXPECT_EQ(GVBCI.kcorb[1][2], 7);
    EXPECT_EQ(GVBCI.kcorb[2][1], 8);
    EXPECT_EQ(GVBCI.kcorb[2][2], 9);
    w.nco = 0;
    w.nseto = 0;
    w.nopen = 0;
    w.npair = 1;
    gvbset(false);
    EXPECT_EQ(w.nham, 2);
    EXPECT_EQ(GVBCI.kcorb[1][1], 1);
}

TEST(GvbPairSweeps, StopWhenSettledOnePairOnceAndCapAForeverChangingSet) {
    double dsum = -1;
    // Changes shrinking by 10 per sweep: settles once the sum drops to the threshold.
    int calls = 0;
    auto shrinking = [&](int) { return std::pow(0.1, calls++ / 2); };
    EXPECT_EQ(pair_sweeps(2, 1.0e-3, shrinking, dsum), 5);
    EXPECT_LE(dsum, 1.0e-3);
    // One pair: a single sweep whatever its change.
    calls = 0;
    EXPECT_EQ(pair_sweeps(1, 0.0, [&](int) { ++calls; return 1.0; }, dsum), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dsum, 0.0);
    // Two pairs that keep trading places never settle: the cap ends the sweeps.
    calls = 0;
    EXPECT_EQ(pair_sweeps(2, 1.0e-6, [&](int) { ++calls; return 0.5; }, dsum), 0);
    EXPECT_EQ(calls, 2 * kMaxPairSweeps);
    EXPECT_EQ(dsum, 1.0);
}

}  // namespace
}  // namespace korvid
