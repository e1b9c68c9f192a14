// Model core potentials of a fragment run: from the basis library to the atoms of the whole
// system, the slots of the fragment slot table and the per-fragment counts.
#include <gtest/gtest.h>

#include <vector>

#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

// Library: H without a potential, O flagged twice (basis sets 1 and 2: the last one decides),
// Si flagged; no Na atom at all.
McpLibrary library() {
    McpLibrary lib;
    lib.nat = 4;
    lib.flag = {0, 111, 112, 121};
    lib.core = {0.0, 2.0, 2.0, 10.0};
    lib.z = {1, 8, 8, 14};
    return lib;
}

TEST(FmoMcp, LibraryDataReachAtomsSlotsAndFragments) {
    // Fragment 1: O H H; fragment 2: Si H and an H added at a cut bond (system atom 2);
    // fragment 3: Na, which the library has no potential for.
    const std::vector<double> zan{8, 1, 1, 14, 1, 11};
    const std::vector<int32_t> nowfrg{3, 2, 1}, natfrg{3, 3, 1};
    const std::vector<int32_t> iatslt{1, 2, 3, 4, 5, 2, 6};
    const int natfmo = 6, nbdfmo = 1, nfrag = 3;
    std::vector<double> cored(natfmo, -1);
    std::vector<int32_t> mmpf(natfmo, -1), mmpslt(natfmo + nbdfmo, -1), ncrslt(natfmo + nbdfmo, -1), nmpfrg(nfrag, -1);
    mcpprpr(library(), natfmo, nbdfmo, nfrag, zan.data(), nowfrg.data(), natfrg.data(), iatslt.data(), cored.data(),
            ncrslt.data(), mmpf.data(), mmpslt.data(), nmpfrg.data());
    EXPECT_EQ(cored, (std::vector<double>{2, 0, 0, 10, 0, 0}));
    EXPECT_EQ(mmpf, (std::vector<int32_t>{112, 0, 0, 121, 0, 0}));
    // The H added at the cut bond (slot 6) carries nothing, whatever its element.
    EXPECT_EQ(mmpslt, (std::vector<int32_t>{112, 0, 0, 121, 0, 0, 0}));
    EXPECT_EQ(ncrslt, (std::vector<int32_t>{2, 0, 0, 10, 0, 0, 0}));
    EXPECT_EQ(nmpfrg, (std::vector<int32_t>{112, 121, 0}));
}

TEST(FmoMcp, AddedSlotOfAFlaggedElementStaysClear) {
    // Fragment 2 gains the O of fragment 1 at a cut bond: the slot holds no potential.
    const std::vector<double> zan{8, 8};
    const std::vector<int32_t> nowfrg{1, 1}, natfrg{1, 2}, iatslt{1, 2, 1};
    std::vector<double> cored(2);
    std::vector<int32_t> mmpf(2), mmpslt(3), ncrslt(3), nmpfrg(2);
    mcpprpr(library(), 2, 1, 2, zan.data(), nowfrg.data(), natfrg.data(), iatslt.data(), cored.data(), ncrslt.data(),
            mmpf.data(), mmpslt.data(), nmpfrg.data());
    EXPECT_EQ(mmpslt, (std::vector<int32_t>{112, 112, 0}));
    EXPECT_EQ(ncrslt, (std::vector<int32_t>{2, 2, 0}));
    EXPECT_EQ(nmpfrg, (std::vector<int32_t>{112, 112}));
}

TEST(FmoMcp, PoolLayoutWithAndWithoutTheSwitch) {
    MCPFMO = Mcpfmo{};
    int64_t l = 100;
    mcpfaloc(l, 10, 2, 4);
    EXPECT_EQ(l, 100);
    EXPECT_EQ(MCPFMO.cored, 100);
    EXPECT_EQ(MCPFMO.mmpf, 100);
    EXPECT_EQ(MCPFMO.mmpslt, 100);
    MCPFMO.on = 1;
    mcpfaloc(l, 10, 2, 4);
    EXPECT_EQ(MCPFMO.cored, 100);
    EXPECT_EQ(MCPFMO.mmpf, 110);
    EXPECT_EQ(MCPFMO.mmpslt, 120);
    EXPECT_EQ(MCPFMO.nmpfrg, 132);
    EXPECT_EQ(MCPFMO.ncrslt, 136);
    EXPECT_EQ(l, 148);
}

}  // namespace
