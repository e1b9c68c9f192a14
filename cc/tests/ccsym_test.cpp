// The symmetry label of an excitation vector of water in C2v, and the index sort of trial roots.
#include "cc/ccsym.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"

namespace korvid {
namespace {

constexpr int kAbnormal = 911 & 0xFF;

// Frozen-core water in 6-31G(d), C2v: the correlated occupied orbitals 2a1, 1b2, 3a1, 1b1 and
// the first virtual ones 4a1, 2b2, 2b1, 5a1 (representations A1 1, A2 2, B1 3, B2 4).
struct WaterC2v {
    static constexpr int no = 4, nu = 4;
    WaterC2v() {
        EOMSYM.group = 6;
        EOMSYM.orbsym = {1, 4, 1, 3, 1, 4, 3, 1};
        const char* names[4] = {"A1 ", "A2 ", "B1 ", "B2 "};
        for (int r = 0; r < 4; ++r) std::memcpy(EOMSYM.names[size_t(r)].data(), names[r], 3);
    }
};

std::string label_of(const std::vector<double>& r1, const std::vector<double>& r2) {
    char label[3] = {'?', '?', '?'};
    fixsym(WaterC2v::no, WaterC2v::nu, r1.data(), r2.data(), label);
    return std::string(label, 3);
}

TEST(Fixsym, LabelsOfWaterExcitations) {
    const WaterC2v w;
    const int no = w.no, nu = w.nu;
    auto r1of = [&](int i, int a, double x) {
        std::vector<double> r(size_t(no * nu), 0.0);
        r[size_t(i + no * a)] = x;
        return r;
    };
    const std::vector<double> none(size_t(no * nu * nu * no), 0.0);
    struct Case {
        int i, a;
        const char* label;
    };
    // The product of the occupied and the virtual representation.
    const Case singles[] = {{3, 0, "B1 "}, {1, 0, "B2 "}, {3, 1, "A2 "}, {3, 2, "A1 "}, {1, 2, "A2 "}, {0, 3, "A1 "}};
    for (const Case& c : singles) EXPECT_EQ(label_of(r1of(c.i, c.a, 0.7), none), c.label) << c.i << "->" << c.a;
    // A component of exactly 0.1 does not count; the first one above it does (in storage order,
    // the occupied index outermost).
    std::vector<double> r1(size_t(no * nu), 0.0);
    r1[size_t(0 + no * 0)] = 0.1;    // would be A1
    r1[size_t(1 + no * 0)] = 0.9;    // B2
    r1[size_t(0 + no * 1)] = -0.15;  // B2 of 2a1 -> 2b2, met first
    r1[size_t(3 + no * 1)] = 0.95;   // A2
    EXPECT_EQ(label_of(r1, none), "B2 ");
    r1[size_t(0 + no * 1)] = 0.0;
    r1[size_t(0 + no * 3)] = -0.15;  // A1 of 2a1 -> 5a1, met before 1b2 -> 4a1
    EXPECT_EQ(label_of(r1, none), "A1 ");
    // Singles all at most 0.1: the label comes from the doubles, the product of four.
    std::vector<double> small(size_t(no * nu), 0.1), r2 = none;
    auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
    r2[at(3, 0, 1, 1)] = 0.5;  // b1 b2 -> a1 b2: B1
    EXPECT_EQ(label_of(small, r2), "B1 ");
    r2[at(0, 0, 0, 0)] = -0.3;  // earlier in the loop order (i, j, a, b): a1 a1 -> a1 a1
    EXPECT_EQ(label_of(small, r2), "A1 ");
    // Nothing above 0.1: the label is left as it was.
    EXPECT_EQ(label_of(small, none), "???");
}

TEST(Fixsym, CharacterTablesOfTheAbelianGroups) {
    Eomsym s;
    eomsym_tables(s);
    const int sizes[NSYMGRP] = {1, 2, 2, 2, 4, 4, 4, 8};
    for (int g = 0; g < NSYMGRP; ++g) {
        EXPECT_EQ(s.nirrep[size_t(g)], sizes[g]);
        // Rows orthogonal, the first totally symmetric.
        const int n = sizes[g];
        for (int r = 0; r < n; ++r)
            for (int q = 0; q < n; ++q) {
                int dot = 0;
                for (int o = 0; o < 8; ++o)
                    dot += s.chi[size_t(g)][size_t(r)][size_t(o)] * s.chi[size_t(g)][size_t(q)][size_t(o)];
                EXPECT_EQ(dot, r == q ? n : 0) << "group " << g + 1;
            }
        for (int o = 0; o < n; ++o) EXPECT_EQ(s.chi[size_t(g)][0][size_t(o)], 1);
    }
}

std::vector<int32_t> sort_of(const std::vector<double>& arr, int m, int nstack = 100) {
    std::vector<int32_t> indx(arr.size()), stack(static_cast<size_t>(nstack));
    indexx(int(arr.size()), arr.data(), indx.data(), m, stack.data(), nstack);
    return indx;
}

TEST(Indexx, InsertionKeepsEqualKeysInOrder) {
    EXPECT_EQ(sort_of({1.0, 1.0, 0.5, 1.0}, 80), (std::vector<int32_t>{3, 1, 2, 4}));
    EXPECT_EQ(sort_of({2.5}, 80), (std::vector<int32_t>{1}));
    EXPECT_EQ(sort_of({3, 1, 2}, 80), (std::vector<int32_t>{2, 3, 1}));
}

TEST(Indexx, QuicksortWithManyTiesAndASmallStack) {
    std::vector<double> arr(300);
    for (size_t k = 0; k < arr.size(); ++k) arr[k] = double((k * 37) % 11) - 0.5 * double(k % 3);
    const std::vector<double> before = arr;
    const std::vector<int32_t> indx = sort_of(arr, 7);
    EXPECT_EQ(arr, before);
    std::vector<int32_t> seen = indx;
    std::sort(seen.begin(), seen.end());
    std::vector<int32_t> all(arr.size());
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(seen, all);
    for (size_t k = 1; k < indx.size(); ++k) EXPECT_LE(arr[size_t(indx[k - 1] - 1)], arr[size_t(indx[k] - 1)]);
    // Descending input of distinct keys through the partitioning.
    std::vector<double> desc(500);
    for (size_t k = 0; k < desc.size(); ++k) desc[k] = 1000.0 - double(k);
    const std::vector<int32_t> d = sort_of(desc, 7);
    for (size_t k = 0; k < d.size(); ++k) EXPECT_EQ(d[k], int32_t(desc.size() - k));
}

TEST(Indexx, StackTooSmallStops) {
    std::vector<double> arr(2000);
    for (size_t k = 0; k < arr.size(); ++k) arr[k] = double((k * 7919) % 2003);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            sort_of(arr, 2, 2);
        },
        ::testing::ExitedWithCode(kAbnormal), "NSTACK TOO SMALL IN INDEXX");
}

}  // namespace
}  // namespace korvid
