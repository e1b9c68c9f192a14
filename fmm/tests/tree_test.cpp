// Distributions and the box tree: extents, the shell-pair tables, the boxes and classes of every
// level, the slots, the near-field capacities against a brute-force count, the partner lists and
// the stop for extents larger than the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "core/format.h"
#include "fmm/fmm.h"
#include "fmm/tests/molecule_fixture.h"
#include "fmm/tree.h"
#include "integrals/rys2e.h"

namespace korvid {
namespace {

TEST(FmmTree, InverseErrorFunction) {
    for (double y : {-0.95, -0.7, -0.3, 0.0, 0.2, 0.69, 0.71, 0.9, 0.999}) {
        const double x = derfinv(y);
        EXPECT_NEAR(std::erf(x), y, 5e-6 * (1 - std::fabs(y)) + 1e-7) << y;
    }
    // Deep in the tail, where the extents are taken from.
    for (double e : {1e-6, 1e-8, 1e-10}) EXPECT_NEAR(std::erfc(derfinv(1 - e)) / e, 1.0, 0.02) << e;
    EXPECT_TRUE(std::isnan(derfinv(1.0)));
    EXPECT_TRUE(std::isnan(derfinv(-1.5)));
}

TEST(FmmTree, DistributionTablesAndExtents) {
    fmm_defaults();
    // One atom: s of two primitives, p of one. Diagonal pairs keep h <= g and the lower triangle.
    set_molecule({{0, 0, 0}}, {{1, {50.0, 0.05}}, {2, {1.0}}});
    QMFM.cube = 4.0, QMFM.ns = 2;  // finest width 1
    QMFM.thrdpg = 1e-8;             // R = sqrt(2) erfinv(1 - 1e-8) = sqrt(2) 4.052 = 5.731
    FmmTree t;
    qmpm(t);
    ASSERT_EQ(t.n, 6);
    EXPECT_EQ(t.pair_ptr, (std::vector<int32_t>{0, 3, 5, 6}));
    EXPECT_EQ(t.cum_cp, (std::vector<int32_t>{1, 2, 3, 6, 9, 15}));
    EXPECT_EQ(t.maxcp, 6);
    EXPECT_EQ(t.prim_g, (std::vector<int32_t>{1, 2, 2, 1, 1, 1}));
    EXPECT_EQ(t.prim_h, (std::vector<int32_t>{1, 1, 2, 1, 2, 1}));
    // R / sqrt(a + b): 100 -> 0.57, IWS; 50.05 -> IWS; 0.1 -> 18.1, 36; 51 -> IWS; 1.05 -> 5.59, 10; 2 -> 4.05, 8.
    EXPECT_EQ(t.ws, (std::vector<int32_t>{2, 2, 36, 2, 10, 8}));
    EXPECT_EQ(t.maxws, 36);
    EXPECT_EQ(t.fn, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 1, 1, 2, 4, 1, 1, 2, 4, 2, 4}));
    EXPECT_GE(QFMLEX.maxprim, 4);
}

// Places distributions by hand (centres, extents) and builds the tree on them.
FmmTree hand_tree(const std::vector<std::array<double, 3>>& p, const std::vector<int32_t>& ws, int ns, double cube) {
    QMFM.cube = cube;
    FmmTree t;
    t.ns = ns, t.n = int32_t(p.size()), t.ws = ws;
    t.maxws = *std::max_element(ws.begin(), ws.end());
    for (int k = 0; k < 3; ++k)
        for (const auto& x : p) t.centre.push_back(x[size_t(k)]);
    tree_tables(t);
    divide(t);
    sortws(t);
    cmptbl(t);
    maxjk(t);
    return t;
}

TEST(FmmTree, ClassesOfOneBoxAndTheRoot) {
    fmm_defaults();
    // Two distributions at one point with extents 2 and 6: classes 1 and 3, class 2 without a slot.
    const auto t = hand_tree({{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, {-3.5, 3.5, -3.5}}, {2, 6, 2}, 3, 8.0);
    ASSERT_EQ(t.nb, 2);
    const int b = t.box_at(3, 5, 5, 5);
    ASSERT_GT(b, 0);
    EXPECT_EQ(t.classes.at(b, 1), 1);
    EXPECT_EQ(t.classes.at(b, 2), 0);
    EXPECT_EQ(t.classes.at(b, 3), 1);
    EXPECT_GT(t.slots.at(b, 1), 0);
    EXPECT_EQ(t.slots.at(b, 2), 0);
    EXPECT_GT(t.slots.at(b, 3), 0);
    // The root is the last box and keeps one slot, class 1, holding every distribution.
    const int root = t.box_at(0, 1, 1, 1);
    EXPECT_EQ(root, t.nb + t.per_level[1] + t.per_level[2] + t.per_level[3]);
    EXPECT_EQ(t.pop[size_t(root)], 3);
    EXPECT_EQ(t.classes.at(root, 1), 3);
    EXPECT_EQ(t.slots.at(root, 1), t.nslot);
    for (int c = 2; c <= t.nc; ++c) EXPECT_EQ(t.slots.at(root, c), 0);
}

TEST(FmmTree, BoxesClassesAndCapacitiesOfAWaterChain) {
    fmm_defaults();
    std::vector<std::array<double, 3>> atoms;
    for (int w = 0; w < 4; ++w) {
        const double z = -8.4 + 5.6 * w;
        atoms.push_back({0, 0, z}), atoms.push_back({0, 1.43, z + 1.1}), atoms.push_back({0, -1.43, z + 1.1});
    }
    set_molecule(atoms, {{1, {30.0, 4.0, 0.6}}, {1, {0.15}}, {2, {1.1, 0.25}}, {3, {0.8}}});
    initprmt(0);
    QMFM.ns = 3;
    std::vector<double> density(size_t(INFOA.num) * (INFOA.num + 1) / 2, 0.0);
    FmmTree t;
    qfmmup(density.data(), t);
    const int n = t.n, ns = t.ns, nside = 1 << ns;
    const double w = QMFM.cube / nside;
    EXPECT_EQ(FMMDER.ncxyz, n);
    EXPECT_EQ(FMMDER.nslot, t.nslot);
    // Every row lies in the finest box its coordinates name (upper faces belong to the box).
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < 3; ++k) {
            const double x = t.centre[size_t(r + k * n)];
            const int i = t.bxyz[size_t(r + k * n)];
            EXPECT_GT(x, -QMFM.cube / 2 + w * (i - 1) - 1e-12);
            EXPECT_LE(x, -QMFM.cube / 2 + w * i);
        }
    // The rows of each finest box carry its coordinates, in ascending extent; classes are ws / 2.
    int sum = 0;
    for (int b = 1; b <= t.nb; ++b) {
        std::vector<int> cls(size_t(t.nc) + 1, 0);
        for (int r = t.box_ptr[size_t(b - 1)]; r < t.box_ptr[size_t(b)]; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(t.bxyz[size_t(r + k * n)], t.box_xyz[size_t(3 * (b - 1) + k)]);
            if (r > t.box_ptr[size_t(b - 1)]) {
                EXPECT_LE(t.ws[size_t(r - 1)], t.ws[size_t(r)]);
            }
            ++cls[size_t(t.ws[size_t(r)] / 2)];
        }
        for (int c = 1; c <= t.nc; ++c) EXPECT_EQ(t.classes.at(b, c), cls[size_t(c)]);
        sum += t.pop[size_t(b)];
    }
    EXPECT_EQ(sum, n);
    // The order map inverts the box distribution list; the rows keep their distributions' centres.
    for (int k = 0; k < n; ++k) {
        const int r = t.order[size_t(k)] - 1;
        EXPECT_EQ(t.boxlist[size_t(r)], k + 1);
    }
    // Parent populations and classes are the sums over their children.
    int first = 1, count_slots = 0;
    for (int l = ns; l >= 1; --l) {
        const int nl = t.per_level[size_t(ns - l)];
        std::map<int, int> pop;
        std::map<std::pair<int, int>, int> cls;
        for (int b = first; b < first + nl; ++b) {
            const int* xyz = &t.box_xyz[size_t(3 * (b - 1))];
            EXPECT_EQ(t.box_at(l, xyz[0], xyz[1], xyz[2]), b);
            const int parent = t.box_at(l - 1, (xyz[0] + 1) / 2, (xyz[1] + 1) / 2, (xyz[2] + 1) / 2);
            ASSERT_GT(parent, first + nl - 1);
            pop[parent] += t.pop[size_t(b)];
            for (int c = 1; c <= t.nc; ++c) cls[{parent, (c + 1) / 2}] += t.classes.at(b, c);
        }
        for (const auto& [parent, p] : pop) EXPECT_EQ(t.pop[size_t(parent)], p);
        for (const auto& [key, c] : cls) EXPECT_EQ(t.classes.at(key.first, key.second), c);
        first += nl;
    }
    for (int b = 1; b < first + 1; ++b)
        for (int c = 1; c <= t.nc; ++c) count_slots += t.classes.at(b, c) > 0;
    EXPECT_EQ(t.nslot, count_slots);
    // Near-field capacity by brute force over pairs of finest boxes.
    int maxn = 0;
    for (int b = 1; b <= t.nb; ++b) maxn = std::max(maxn, t.pop[size_t(b)]);
    for (int b = 1; b <= t.nb; ++b)
        for (int k = 1; k <= t.nc; ++k) {
            if (t.classes.at(b, k) == 0) continue;
            for (int l = 1; l <= t.nc; ++l) {
                int total = 0;
                for (int b2 = 1; b2 <= t.nb; ++b2) {
                    const int* p = &t.box_xyz[size_t(3 * (b - 1))];
                    const int* q = &t.box_xyz[size_t(3 * (b2 - 1))];
                    bool near = true;
                    for (int a = 0; a < 3; ++a) near = near && std::abs(p[a] - q[a]) <= k + l;
                    if (near && std::tie(q[0], q[1], q[2]) > std::tie(p[0], p[1], p[2])) total += t.classes.at(b2, l);
                }
                maxn = std::max(maxn, total);
            }
        }
    EXPECT_EQ(t.maxn, maxn);
}

TEST(FmmTree, PartnersByDensity) {
    fmm_defaults();
    // Three s shells: 1 and 2 on atom 1, 3 on atom 2.
    set_molecule({{0, 0, 0}, {0, 0, 3}}, {{1, {1.0}}});
    NSHEL = Nshel{};
    NSHEL.nshell = 3;
    const int atom[4] = {0, 1, 1, 2};
    for (int s = 1; s <= 3; ++s) {
        NSHEL.kstart[size_t(s)] = s, NSHEL.kng[size_t(s)] = 1, NSHEL.katom[size_t(s)] = atom[s];
        NSHEL.ktype[size_t(s)] = 1, NSHEL.kmin[size_t(s)] = NSHEL.kmax[size_t(s)] = 1, NSHEL.kloc[size_t(s)] = s;
    }
    SHLT.cutoff = 1e-9;
    // Packed: (1,1) (2,1) (2,2) (3,1) (3,2) (3,3).
    const double d[6] = {0.5, 0.0, -0.2, 30.0, 1e-12, 0.7};
    FmmTree t;
    sorts(d, t);
    auto partners = [&](int j) {
        return std::vector<int32_t>(t.sig_list.begin() + t.sig_ptr[size_t(j - 1)], t.sig_list.begin() + t.sig_ptr[size_t(j)]);
    };
    // Shell 1: shell 3 (30), shell 2 (same atom, zero block, ranks as 10), itself (0.5).
    EXPECT_EQ(partners(1), (std::vector<int32_t>{3, 2, 1}));
    // Shell 2: shell 1 (same atom, zero block, 10) before its own block (0.2); shell 3 (1e-12,
    // another atom) is below the cut-off.
    EXPECT_EQ(partners(2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(partners(3), (std::vector<int32_t>{1, 3}));
}

TEST(FmmTree, ExtentsBeyondTheTreeStop) {
    fmm_defaults();
    QMFM.qops = 0;
    QMFM.cube = 8.0, QMFM.ns = 2, QMFM.thrdpg = 1e-9;
    OUTPUT.itol = 20;
    std::vector<double> density(1, 1.0);
    // Exponent 0.8 (p = 1.6): ws = 4, accepted with 2^NS = 4.
    set_molecule({{0, 0, 0}}, {{1, {0.8}}});
    FmmTree ok;
    qfmmup(density.data(), ok);
    EXPECT_EQ(ok.maxws, 4);
    // Exponent 0.4 (p = 0.8): ws = 6 > 4 stops the run.
    set_molecule({{0, 0, 0}}, {{1, {0.4}}});
    PAR.maswrk = 1;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(
        {
            FmmTree t;
            qfmmup(density.data(), t);
        },
        ::testing::ExitedWithCode(911 & 255), "NS MUST BE GREATER THAN");
    set_unit_stream(6, stdout);
    PAR.maswrk = 0;
}

}  // namespace
}  // namespace korvid
