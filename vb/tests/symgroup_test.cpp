// Term records, their canonical form and order, the node tree, and the MAP tables as vbmatr
// loads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/symgroup.h"

namespace korvid {
namespace {

std::vector<VbRecord> records(int nel, int twos, int L, std::vector<int32_t> list) {
    std::vector<VbRecord> out;
    gsym_level(nel, twos, L, list.data(), 1, out);
    return out;
}

// The records with a chosen whole pair put in one order: the expansion takes its two orbitals
// alike, and the canonical form leaves the chosen block as chosen.
std::multiset<VbRecord> as_set(std::vector<VbRecord> r, int nel, int twos) {
    for (auto& x : r)
        if (x[nel + 4] == 2 && x[nel + 1] == 0 && x[nel] == twos && x[0] > x[1]) std::swap(x[0], x[1]);
    return {r.begin(), r.end()};
}

TEST(VbRecords, ClosedShellLevelOneCarriesThePartner) {
    // (1,2)(3,4): choosing position 1 puts orbital 2 in the partner block, the other pair last.
    const auto r = records(4, 0, 1, {5, 6, 7, 8});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], (VbRecord{5, 6, 7, 8, 0, 1, 0, 1, 1}));
    EXPECT_EQ(r[1], (VbRecord{6, 5, 7, 8, 0, 1, 0, 1, 1}));
    EXPECT_EQ(r[2], (VbRecord{7, 8, 5, 6, 0, 1, 0, 1, 1}));
    // A level-2 choice of one whole pair writes that pair in the chosen block.
    const auto r2 = records(4, 0, 2, {5, 6, 7, 8});
    EXPECT_EQ(r2[0], (VbRecord{5, 6, 7, 8, 0, 0, 0, 1, 2}));
}

TEST(VbRecords, PairSwapsLeaveRecordsAlone) {
    for (int L = 1; L <= 2; ++L) {
        const auto a = records(6, 2, L, {1, 2, 3, 4, 5, 6});
        const auto swapped_in_pair = records(6, 2, L, {2, 1, 3, 4, 5, 6});
        const auto swapped_pairs = records(6, 2, L, {3, 4, 1, 2, 5, 6});
        const auto sa = as_set(a, 6, 2), sb = as_set(swapped_in_pair, 6, 2), sc = as_set(swapped_pairs, 6, 2);
        EXPECT_EQ(sa, sb) << L;
        EXPECT_EQ(sa, sc) << L;
    }
}

TEST(VbRecords, UnpairedOrderChangesOnlyTheParity) {
    // 5 and 6 unpaired in either order: the same orbitals, parity counts one exchange apart.
    const auto a = records(4, 2, 1, {1, 2, 5, 6});
    const auto b = records(4, 2, 1, {1, 2, 6, 5});
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        const VbRecord& ra = a[k];
        auto it = std::find_if(b.begin(), b.end(), [&](const VbRecord& rb) {
            return std::equal(ra.begin(), ra.begin() + 6, rb.begin()) && ra[8] == rb[8];
        });
        ASSERT_NE(it, b.end());
        EXPECT_EQ(std::abs(ra[6] - (*it)[6]) % 2, 1);
    }
}

TEST(VbRecords, OrderFromTheLastPosition) {
    const auto r = records(4, 0, 1, {1, 2, 3, 4});
    // Same chosen block length, tails compared from the end: the larger last orbital is later.
    EXPECT_EQ(ibtdiff(r[0], r[2], 4), 1);
    EXPECT_EQ(ibtdiff(r[2], r[0], 4), -1);
    EXPECT_EQ(ibtdiff(r[0], r[0], 4), 0);
    // Records 0 and 1 share their last two positions (the pair 3 4) and differ below.
    EXPECT_EQ(kbtdiff(r[0], r[1], 4, 3), 0);
    EXPECT_NE(kbtdiff(r[0], r[1], 4, 2), 0);
}

TEST(VbNodes, SharedTailsAndOwnLeaves) {
    LTAB = Ltab{};
    yanghui();
    std::vector<int32_t> list{1, 2, 3, 4};
    std::vector<VbNode> nodes;
    gsymbo(4, 0, list.data(), 1, nodes, 0, 150000);
    int leaves = 0, internal = 0;
    for (const auto& n : nodes) (n[4] == 1 ? leaves : internal) += 1;
    // 4 level-1 and 6 level-2 records: one leaf each.
    EXPECT_EQ(leaves, 10);
    // Fewer internal nodes than record positions: tails are shared.
    EXPECT_LT(internal, 4 * 3 + 6 * 2);
    // The node at the last position of the first record starts from the empty minor.
    EXPECT_EQ(LTAB.key[nodes[0][1]][0], 0);
}

TEST(VbMapTables, LoadedOncePerShape) {
    const std::string dir = testing::TempDir() + "vbmap_once_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    setvbpath(dir);
    vb_fill_invers();
    yanghui();
    LTAB = Ltab{};
    // One two-electron pair on two orbitals with overlap 0.5.
    std::vector<double> s{0, 1.0, 0.5, 1.0}, h{0, -1.0, -0.5, -0.8};
    std::vector<double> eri(3 * 4 / 2 + 1, 0.1);
    std::vector<int32_t> str{1, 2};
    const auto a = vbmatr(2, 0, 2, 1, str, {1.0}, s, h, eri, 10000);
    // The density over the overlap: diagonal once, off-diagonal twice, makes two electrons.
    EXPECT_NEAR(a.d1[1] * s[1] + 2 * a.d1[2] * s[2] + a.d1[3] * s[3], 2.0, 1e-13);
    EXPECT_NEAR(a.energy, a.hstr[1] / a.sstr[1], 1e-13);
    // A second call with the same shape does not read the file again.
    std::ofstream(map_path(dir, 2, 0), std::ios::trunc) << " 9 9 1 0\n";
    const auto b = vbmatr(2, 0, 2, 1, str, {1.0}, s, h, eri, 10000);
    EXPECT_EQ(a.hstr, b.hstr);
    EXPECT_EQ(LTAB.nel, 2);
    // Another spin loads (and here first writes) its own file.
    std::vector<int32_t> trip{1, 2};
    vbmatr(2, 2, 2, 1, trip, {1.0}, s, h, eri, 10000);
    EXPECT_EQ(LTAB.twos, 2);
    EXPECT_TRUE(std::filesystem::exists(map_path(dir, 2, 2)));
}

TEST(VbMapTables, FileOfAnotherGeneratorIsMadeAgain) {
    const std::string dir = testing::TempDir() + "vbmap_version_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(ensure_map(dir, 2, 0));
    const std::string path = map_path(dir, 2, 0);
    std::ofstream(path, std::ios::trunc) << " 2 0 0 0\n 0 0 0 0 0 0 0 0 0 0\n";
    ASSERT_TRUE(ensure_map(dir, 2, 0));
    loadmap(path, 2, 0);
    EXPECT_EQ(LTAB.nkey, int(mapgen(2, 0).size()));
    EXPECT_GT(LTAB.nkey, 0);
}

TEST(VbMapTables, GeneratedFileReadsBack) {
    const std::string dir = testing::TempDir() + "vbmap_back_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(ensure_map(dir, 5, 1));
    const auto entries = mapgen(5, 1);
    loadmap(map_path(dir, 5, 1), 5, 1);
    ASSERT_EQ(LTAB.nkey, int(entries.size()));
    for (int e = 1; e <= LTAB.nkey; ++e) {
        const auto& m = entries[e - 1];
        EXPECT_EQ(LTAB.key[e], m.key);
        EXPECT_EQ(LTAB.rec[e][0], m.v);
        EXPECT_EQ(LTAB.rec[e][2], int(m.triples.size()));
        const int64_t at = mapadd(map_path(dir, 5, 1), e) - 1;
        for (size_t k = 0; k < m.triples.size(); ++k) ASSERT_EQ(MAP.triples[at + k], m.triples[k]);
        // Every coefficient is the reciprocal of a small integer (0: no term); an internal step
        // has one triple per column of each output minor.
        for (const auto& t : m.triples) EXPECT_LE(std::abs(t[1]), 64);
        if (m.key[3] != 5 || m.key[5] != 0) {
            EXPECT_EQ(int(m.triples.size()), m.v * m.key[3]);
        }
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST(VbBrillouin, RotationTableAndMask) {
    const std::string path = testing::TempDir() + "vb_brill_" + std::to_string(getpid()) + ".V80";
    std::remove(path.c_str());
    ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path));
    for (const char* l : {"#! VB(2)/STO-3G", "", "$BRILLMASK", "1", "1 2"}) vbwrite_line(IOENGI_UNIT, l);
    const BrillouinTable t = britab(2, 3);
    vbclose(IOENGI_UNIT);
    // Orbital 1 takes 2 and 3, orbital 2 takes 1 and 3.
    ASSERT_EQ(t.nrot, 4);
    EXPECT_EQ(t.pairs, (std::vector<std::array<int32_t, 2>>{{1, 2}, {1, 3}, {2, 1}, {2, 3}}));
    EXPECT_EQ(t.number, (std::vector<int32_t>{0, 1, 2, 3, 0, 4}));
    EXPECT_EQ(t.partners, (std::vector<int32_t>{2, 3, 0, 1, 3, 0}));
    // The pair 1, 2 freezes only the rotation in which orbital 1 takes orbital 2.
    EXPECT_EQ(t.mask, (std::vector<int32_t>{0, 1, 1, 1}));
}

}  // namespace
}  // namespace korvid
