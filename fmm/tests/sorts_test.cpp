// Heap sorts (ascending and by decreasing magnitude, with their tie order) and the neighbour-box
// search against a brute-force scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "fmm/fmm.h"

namespace korvid {
namespace {

// Checks the in-place sorts and the neighbour-box search through properties that can be verified
// independently. Small fixed cases pin the exact output order, ties included, while larger seeded
// random arrays check that the carried arrays stay attached to their keys. The search runs on a
// randomly filled box grid, and each list it returns is compared with a scan over every occupied
// box. The generators have fixed seeds and are drawn from in sequence, so adding or moving a draw
// changes all later data.
struct SortCase {
    const char* what;
    bool by_magnitude;
    std::vector<double> v;
    // Labels carried along with the keys; they show the order among equal keys, which v_out alone
    // cannot.
    std::vector<int32_t> c;
    std::vector<double> v_out;
    std::vector<int32_t> c_out;
};

// Expected orders traced by hand through the heap construction and extraction.
TEST(HeapSorts, OrderAndTies) {
    // The sorts are not stable: in the last case the two 4s enter with labels 1 and 3 and leave as
    // 3, 1. A different algorithm that sorts correctly could still fail here.
    const std::vector<SortCase> cases = {
        {"magnitude, signs kept", true, {3, -5, 1}, {1, 2, 3}, {-5, 3, 1}, {2, 1, 3}},
        {"equal keys come out rotated", false, {1, 1, 1}, {1, 2, 3}, {1, 1, 1}, {2, 3, 1}},
        {"equal magnitudes swap", true, {2, -2}, {1, 2}, {-2, 2}, {2, 1}},
        {"one entry", false, {7}, {9}, {7}, {9}},
        {"ascending with a repeat", false, {4, 2, 4, 1}, {1, 2, 3, 4}, {1, 2, 4, 4}, {4, 2, 3, 1}},
    };
    for (const auto& k : cases) {
        auto v = k.v;
        auto c = k.c;
        if (k.by_magnitude) dasort(int32_t(v.size()), v.data(), c.data());
        else dsort(int32_t(v.size()), v.data(), c.data());
        EXPECT_EQ(v, k.v_out) << k.what;
        EXPECT_EQ(c, k.c_out) << k.what;
    }
}

TEST(HeapSorts, CarriedDataFollowKeys) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> small(-6, 6);
    const int n = 257;
    std::vector<double> key(n), a(n), b(n);
    std::vector<int32_t> ia(n), ib(n);
    // 257 entries share 13 possible keys, so ties are certain. The carried values are exact
    // functions of the key or index, which allows equality tests without a tolerance.
    for (int i = 0; i < n; ++i) {
        key[i] = small(gen);
        a[i] = 10 * key[i] + 0.5;
        b[i] = -key[i];
        ia[i] = i;
        ib[i] = 3 * i;
    }
    const auto orig = key;
    dsort5(n, key.data(), a.data(), b.data(), ia.data(), ib.data());
    EXPECT_TRUE(std::is_sorted(key.begin(), key.end()));
    std::vector<int> seen(n, 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(a[i], 10 * key[i] + 0.5);
        EXPECT_EQ(b[i], -key[i]);
        EXPECT_EQ(ib[i], 3 * ia[i]);
        EXPECT_EQ(orig[size_t(ia[i])], key[i]);
        // Counting each original index catches an entry that was duplicated over another, which
        // the key relations above would accept.
        ++seen[size_t(ia[i])];
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));

    std::vector<int32_t> ikey(n), carried(n);
    for (int i = 0; i < n; ++i) ikey[i] = small(gen), carried[i] = 1000 * ikey[i] + i;
    isort2(n, ikey.data(), carried.data());
    EXPECT_TRUE(std::is_sorted(ikey.begin(), ikey.end()));
    // The inner expression recovers i even for negative values, where % gives a negative
    // remainder: key -2 with i = 5 carries -1995, the remainder -995 becomes 5, and (-1995 - 5) /
    // 1000 is -2.
    for (int i = 0; i < n; ++i) EXPECT_EQ((carried[i] - (carried[i] % 1000 + 1000) % 1000) / 1000, ikey[i]);

    std::vector<double> mag(n);
    std::vector<int32_t> idx(n);
    for (int i = 0; i < n; ++i) mag[i] = small(gen) * 0.25, idx[i] = i;
    const auto before = mag;
    dasort(n, mag.data(), idx.data());
    for (int i = 1; i < n; ++i) EXPECT_GE(std::fabs(mag[i - 1]), std::fabs(mag[i]));
    // Compares signed values, so a sort that stored magnitudes instead of the original keys would
    // fail.
    for (int i = 0; i < n; ++i) EXPECT_EQ(before[size_t(idx[i])], mag[i]);
}

TEST(NeighbourSearch, SameBoxesAsBruteForce) {
    const int ns = 3, m = 1 << ns, nc = 3;
    std::mt19937 gen(11);
    std::bernoulli_distribution occupied(0.45), has_class(0.6);
    BoxMap map;
    map.m = m;
    map.cell.assign(size_t(m * m * m), 0);
    std::vector<std::array<int, 3>> where;
    for (int x = 1; x <= m; ++x)
        for (int y = 1; y <= m; ++y)
            for (int z = 1; z <= m; ++z)
                if (occupied(gen)) {
                    where.push_back({x, y, z});
                    // Boxes are numbered from 1 after the push, leaving 0 for an empty cell.
                    map.at(x, y, z) = int32_t(where.size());
                }
    SlotTable slots;
    slots.rows = int32_t(where.size()) + 1;
    slots.nc = nc;
    slots.v.assign(size_t(slots.rows * nc), 0);
    int next = 0;
    // A slot left at 0 means the box has nothing of that class, so the search must omit it for
    // that c.
    for (size_t b = 1; b <= where.size(); ++b)
        for (int c = 1; c <= nc; ++c)
            if (has_class(gen)) slots.at(int(b), c) = ++next;

    const int lo_full[3] = {1, 1, 1}, hi_full[3] = {m, m, m};
    // The clipped range cuts x, y and z differently, so mixed-up axes show. Centres outside it are
    // searched too.
    const int lo_clip[3] = {2, 1, 3}, hi_clip[3] = {7, 5, 8};
    std::vector<int32_t> list;
    for (const auto* bounds : {&lo_full, &lo_clip}) {
        const int* lo = *bounds;
        const int* hi = bounds == &lo_full ? hi_full : hi_clip;
        for (const auto& p : where)
            for (int d = 1; d <= 3; ++d)
                for (int c = 1; c <= nc; ++c) {
                    const int n = getnbr(p[0], p[1], p[2], d, ns, list, map, c, slots, lo, hi);
                    std::vector<int32_t> brute;
                    for (size_t b = 1; b <= where.size(); ++b) {
                        const auto& q = where[b - 1];
                        bool near = true, inside = true;
                        for (int k = 0; k < 3; ++k) {
                            near = near && std::abs(q[size_t(k)] - p[size_t(k)]) <= d;
                            inside = inside && q[size_t(k)] >= lo[k] && q[size_t(k)] <= hi[k];
                        }
                        // Only boxes later in x, y, z order count, so a pair is found from one
                        // side only and a box never finds itself: from (4,4,4), (4,5,3) qualifies
                        // but (4,4,3) does not.
                        const bool after = std::tie(q[0], q[1], q[2]) > std::tie(p[0], p[1], p[2]);
                        if (near && inside && after && slots.at(int(b), c) > 0) brute.push_back(int32_t(b));
                    }
                    auto got = list;
                    // The scan yields ascending box numbers; the search may return its boxes in
                    // any order.
                    std::sort(got.begin(), got.end());
                    ASSERT_EQ(n, int(list.size()));
                    EXPECT_EQ(got, brute) << p[0] << " " << p[1] << " " << p[2] << " d=" << d << " c=" << c;
                    EXPECT_EQ(std::count(list.begin(), list.end(), map.at(p[0], p[1], p[2])), 0);
                }
    }
}

}  // namespace
}  // namespace korvid
