// Structure lists of the VB methods: subsets, Rumer patterns, the complete-active-space list and
// the single configuration with its package-input overrides.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "vb/package.h"
#include "vb/structures.h"

namespace korvid {
namespace {

using Rows = std::vector<std::vector<int32_t>>;

// Checks how structures are built, from subsets through spin pairings to the complete list and the
// lists that setvb takes from the input. A structure is a row with one orbital number per
// electron, the pairs first and the unpaired electrons last, and a table holds its rows end to
// end. Most comparisons are exact, so the order of rows matters as well as their content. The
// setvb tests must write their deck to IOENGI_UNIT before calling run.
std::vector<int32_t> firsts(const std::vector<int32_t>& r, int k) { return {r.begin(), r.begin() + k}; }

TEST(VbStructures, SubsetsInGenerationOrder) {
    const Rows r = combin(2, 4);
    Rows subsets;
    for (const auto& x : r) subsets.push_back(firsts(x, 2));
    // The order is not lexicographic: the neighbours 1 2, 2 3, 3 4 come before 1 3, 1 4 and 2 4.
    EXPECT_EQ(subsets, (Rows{{1, 2}, {2, 3}, {3, 4}, {1, 3}, {1, 4}, {2, 4}}));
    // Each row carries the complement after its subset.
    for (const auto& x : r) {
        std::vector<int32_t> all = x;
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<int32_t>{1, 2, 3, 4}));
    }
    // Choosing more than there are gives no rows, but choosing none gives one row, which is all
    // complement.
    EXPECT_TRUE(combin(3, 2).empty());
    EXPECT_EQ(combin(0, 3).size(), 1u);
    EXPECT_EQ(combin(3, 6).size(), 20u);
}

TEST(VbStructures, RumerPatterns) {
    struct Case {
        int n, c;
        Rows expect;
    } cases[] = {
        {4, 0, {{1, 2, 3, 4}, {1, 3, 2, 4}}},
        {4, 2, {{1, 2, 3, 4}, {1, 3, 2, 4}, {1, 4, 2, 3}}},
        {6, 0, {{1, 2, 3, 4, 5, 6}, {1, 3, 2, 4, 5, 6}, {1, 4, 2, 5, 3, 6}, {1, 2, 3, 5, 4, 6}, {1, 3, 2, 5, 4, 6}}},
        {2, 0, {{1, 2}}},
        {3, 3, {{1, 2, 3}}},
    };
    for (const auto& c : cases) {
        // With this map electron e sits in orbital e, so the rows show the pairing itself: for 4
        // electrons with 2 unpaired, 1 4 2 3 pairs 1 with 4 and leaves 2 and 3 single.
        std::vector<int32_t> map(c.n);
        for (int e = 0; e < c.n; ++e) map[e] = e + 1;
        Rows out;
        ASSERT_TRUE(rumervb(c.n, c.c, map, 20000, out));
        EXPECT_EQ(out, c.expect) << c.n << " " << c.c;
    }
    // The map carries electrons to orbitals.
    Rows out;
    ASSERT_TRUE(rumervb(4, 0, {7, 7, 8, 9}, 20000, out));
    EXPECT_EQ(out[0], (std::vector<int32_t>{7, 7, 8, 9}));
    // Ten electrons have 42 singlet couplings: 420 entries do not fit into 400.
    std::vector<int32_t> map(10);
    for (int e = 0; e < 10; ++e) map[e] = e + 1;
    EXPECT_FALSE(rumervb(10, 0, map, 400, out));
    // out has been through earlier calls, so the 42 rows expected next also show that rumervb
    // starts its list afresh.
    ASSERT_TRUE(rumervb(10, 0, map, 20000, out));
    EXPECT_EQ(out.size(), 42u);
}

TEST(VbStructures, CompleteActiveSpaceList) {
    struct Case {
        int nel, twos, m;
        std::vector<int32_t> table;
    } cases[] = {
        {2, 0, 2, {1, 2, 1, 1, 2, 2}},  // covalent, then (1,1) and (2,2)
        {2, 2, 2, {1, 2}},
        {4, 0, 1, {}},                  // 2m < N: no structure
    };
    for (const auto& c : cases) {
        const auto g = setcasvb(c.nel, c.twos, c.m, 2, "$02", false);
        EXPECT_EQ(g.table, c.table) << c.nel << " " << c.m;
        // The first table has 6 entries for 2 electrons, hence 3 structures; an empty table gives
        // 0.
        EXPECT_EQ(g.count, int(c.table.size()) / c.nel);
    }
    // Four electrons in four orbitals, singlet: the count of singlet CSFs, 20.
    EXPECT_EQ(setcasvb(4, 0, 4, 2, "$02", false).count, 20);
    // Six in six: 175.
    EXPECT_EQ(setcasvb(6, 0, 6, 2, "$02", false).count, 175);
}

class VbSetvb : public testing::Test {
  protected:
    void open_input(const std::vector<std::string>& lines) {
        path_ = testing::TempDir() + "vb_setvb_" + std::to_string(getpid()) + ".V80";
        // The tests of this fixture share one path within a process, so the deck of the test
        // before has to be removed.
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path_));
        for (const auto& l : lines) vbwrite_line(IOENGI_UNIT, l);
    }
    // Runs even when an ASSERT has ended the test early, so the unit is closed before the next
    // test opens it.
    void TearDown() override { vbclose(IOENGI_UNIT); }
    GroupStructures run(int nel, int m, int group) {
        std::FILE* f = std::tmpfile();
        std::FILE* saved = unit_stream(6);
        set_unit_stream(6, f);
        auto g = setvb(nel, 0, m, 2, group, group_tag(group));
        set_unit_stream(6, saved);
        std::fclose(f);
        return g;
    }
    std::string path_;
};

TEST_F(VbSetvb, DefaultConfigurationAndControls) {
    open_input({"#! VB(4)/STO-3G", ""});
    // Here N - m = 1, so orbital 1 is doubly occupied and orbitals 2 and 3 form the second pair.
    // The deck has no $VBSCF, which leaves the threshold and the iteration limit at their
    // defaults.
    const auto g = run(4, 3, 2);
    // m < N: the first N - m orbitals doubly occupied.
    EXPECT_EQ(g.table, (std::vector<int32_t>{1, 1, 2, 3}));
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.threshold, 0.001);
    EXPECT_EQ(g.maxit, 15);
}

TEST_F(VbSetvb, StructuresAndControlsFromTheInput) {
    open_input({"#! VB(2)/STO-3G", "", "$03VBSTR", "3", "1 2", "1 1", "2 2", "$VBSCF", "1.0D-6 40", "$03VBSCF",
                "1e-5 30"});
    // The 3 under $03VBSTR is the number of structures, followed by one row of two orbitals for
    // each. Both exponent forms, 1.0D-6 and 1e-5, may stand in a deck.
    const auto g = run(2, 2, 3);
    EXPECT_EQ(g.count, 3);
    EXPECT_EQ(g.table, (std::vector<int32_t>{1, 2, 1, 1, 2, 2}));
    // The group's own $03VBSCF wins over $VBSCF.
    EXPECT_EQ(g.threshold, 1e-5);
    EXPECT_EQ(g.maxit, 30);
    EXPECT_EQ(group_tag(3), "$03");
    EXPECT_EQ(group_tag(12), "$12");
}

TEST_F(VbSetvb, GroupKeywordOfAnotherGroupIsNotRead) {
    open_input({"#! VB(2)/STO-3G", "", "$02VBSTR", "2", "1 2", "1 1", "$VBSCF", "0.01 5"});
    // Group 3 passes over $02VBSTR and falls back to its single default structure, while $VBSCF,
    // which carries no group number, still supplies 0.01 and 5.
    const auto g = run(2, 2, 3);
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.threshold, 0.01);
    EXPECT_EQ(g.maxit, 5);
}

}  // namespace
}  // namespace korvid
