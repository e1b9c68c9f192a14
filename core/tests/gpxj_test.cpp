// The group routines that need no second process: the fixed-turn task walker, the scope to
// communicator map, the hand-over to the file layer and the refusals.
#include "core/gpxj.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/files.h"
#include "core/run.h"

using namespace korvid;

namespace {

constexpr int kAbnormalStatus = 911 & 0xFF;

struct TurnCase {
    int ngroup, mygroup;
    std::vector<int> owners;  // task t belongs to group t mod NGROUP
};

class FixedTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(FixedTurn, TasksGoRoundTheGroupsFromAReset) {
    const TurnCase& c = GetParam();
    GPXJ = Gpxj{};
    GPXJ.ngroup = c.ngroup;
    GPXJ.mygroup = c.mygroup;
    GPXJ.ibtyp = 0;
    int32_t owner = 7, mine = 7;
    // A local reset touches no shared counter and makes the next task number 0.
    for (int pass = 0; pass < 2; ++pass) {
        gpxjcount(-1, owner, mine);
        EXPECT_EQ(owner, -1);
        EXPECT_EQ(mine, 1);
        for (size_t t = 0; t < c.owners.size(); ++t) {
            gpxjcount(0, owner, mine);
            EXPECT_EQ(owner, c.owners[t]) << "task " << t;
            EXPECT_EQ(mine, c.owners[t] == c.mygroup ? 1 : 0) << "task " << t;
        }
    }
}

// Owners worked out by hand from t mod NGROUP.
INSTANTIATE_TEST_SUITE_P(Groups, FixedTurn,
                         ::testing::Values(TurnCase{3, 1, {0, 1, 2, 0, 1, 2, 0}}, TurnCase{2, 0, {0, 1, 0, 1}},
                                           TurnCase{1, 0, {0, 0, 0}}));

// A declared phase under a fixed turn: group g takes the g-th contiguous block, the last block
// holding what is left; a reset drops the declaration and the turn goes round again.
struct BlockCase {
    int ngroup, ntask;
    std::vector<int> owners;
};

class FixedBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(FixedBlocks, DeclaredTasksGoOutInBlocksUntilTheNextReset) {
    const BlockCase& c = GetParam();
    for (int me = 0; me < c.ngroup; ++me) {
        GPXJ = Gpxj{};
        GPXJ.ngroup = c.ngroup;
        GPXJ.mygroup = me;
        GPXJ.ibtyp = 0;
        int32_t owner = 7, mine = 7;
        gpxjcount(-1, owner, mine);
        gpxjcount_runs(c.ntask);
        for (size_t t = 0; t < c.owners.size(); ++t) {
            gpxjcount(0, owner, mine);
            EXPECT_EQ(owner, c.owners[t]) << "task " << t << " group " << me;
            EXPECT_EQ(mine, owner == me ? 1 : 0) << "task " << t << " group " << me;
        }
        gpxjcount(-1, owner, mine);
        for (int t = 0; t < 2 * c.ngroup; ++t) {
            gpxjcount(0, owner, mine);
            EXPECT_EQ(owner, t % c.ngroup) << "task " << t << " after the reset";
        }
    }
    GPXJ = Gpxj{};
}

// Blocks of ceil(ntask / NGROUP); tasks drawn past the declared count go round in turn.
INSTANTIATE_TEST_SUITE_P(Groups, FixedBlocks,
                         ::testing::Values(BlockCase{3, 7, {0, 0, 0, 1, 1, 1, 2, 1, 2}},
                                           BlockCase{2, 4, {0, 0, 1, 1}}, BlockCase{4, 2, {0, 1}},
                                           BlockCase{1, 3, {0, 0, 0, 0}}));

// The runs of the dynamic hand-out: they cover the phase in order without gaps, never grow,
// start at a share of the phase and end in single tasks so that the groups finish together.
TEST(DynamicRuns, RunsCoverThePhaseAndShrinkToSingleTasks) {
    struct Case {
        int ntask, ngroup;
        std::vector<int32_t> start;  // worked out by hand where short
    };
    const std::vector<Case> cases = {
        {0, 8, {0}},
        {1, 8, {0, 1}},
        {10, 2, {0, 3, 5, 7, 8, 9, 10}},  // 3 = ceil(10/4), 2 = ceil(7/4), ...
        {48, 8, {}},
        {768, 8, {}},
        {5, 1, {0, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> s = gpxj_runs(c.ntask, c.ngroup);
        if (!c.start.empty()) {
            EXPECT_EQ(s, c.start) << c.ntask << " tasks, " << c.ngroup << " groups";
        }
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.front(), 0);
        EXPECT_EQ(s.back(), c.ntask);
        if (c.ntask == 0) continue;
        const int share = 2 * c.ngroup;
        EXPECT_EQ(s[1] - s[0], (c.ntask + share - 1) / share) << c.ntask << " tasks";
        for (size_t i = 1; i < s.size(); ++i) {
            EXPECT_GE(s[i] - s[i - 1], 1) << "run " << i - 1 << " of " << c.ntask;
            if (i >= 2) {
                EXPECT_LE(s[i] - s[i - 1], s[i - 1] - s[i - 2]) << "run " << i - 1 << " of " << c.ntask;
            }
        }
        // The last NGROUP runs are single tasks once the phase has that many.
        if (c.ntask >= 2 * c.ngroup) {
            for (size_t i = s.size() - size_t(c.ngroup); i < s.size(); ++i) {
                EXPECT_EQ(s[i] - s[i - 1], 1) << "run " << i - 1 << " of " << c.ntask;
            }
        }
    }
}

TEST(GroupRecords, ScopesMapToTheirCommunicators) {
    GRPCOM = Grpcom{0, 5, 9};
    const int32_t want[3] = {0, 5, 9};
    for (int32_t n = 0; n < 3; ++n) {
        int32_t id = -1;
        pxj_commid(n, id);
        EXPECT_EQ(id, want[n]) << "scope " << n;
    }
    GRPCOM = Grpcom{};
}

TEST(GroupRecords, FileLayerGetsTheGroupState) {
    GPXJ = Gpxj{};
    GPXJ.meglob = 3;
    GPXJ.npglob = 12;
    GPXJ.grprun = 1;
    GPXJ.parout = 1;
    GPXJ.dafwrt = 1;
    gpxj_file_links();
    EXPECT_EQ(FILELINKS.world_rank, 3);
    EXPECT_EQ(FILELINKS.world_nproc, 12);
    EXPECT_EQ(FILELINKS.groups, 1);
    EXPECT_EQ(FILELINKS.parout, 1);
    EXPECT_EQ(FILELINKS.dafscope, 1);
    EXPECT_NE(FILELINKS.group_scope, nullptr);
    // A run without groups leaves the file layer on the plain per-process rules.
    GPXJ = Gpxj{};
    gpxj_file_links();
    EXPECT_EQ(FILELINKS.groups, 0);
    EXPECT_EQ(FILELINKS.group_scope, nullptr);
    FILELINKS = FileLinks{};
}

void sum_five() {
    ENDPAUSE = 0;
    int32_t a = 1, b = 2, c = 3, d = 4;
    pxj_nsumi(3000, a, b, c, d, 5);
}

void scope_three() {
    ENDPAUSE = 0;
    gpxj_scope(3);
}

void commid_minus_one() {
    ENDPAUSE = 0;
    int32_t id = 0;
    pxj_commid(-1, id);
}

TEST(GroupRefusals, MoreThanFourScalarsStop) {
    EXPECT_EXIT(sum_five(), ::testing::ExitedWithCode(kAbnormalStatus), "");
}

// Either would index past the three communicators.
TEST(GroupRefusals, UnknownScopeStops) {
    EXPECT_EXIT(scope_three(), ::testing::ExitedWithCode(kAbnormalStatus), "");
    EXPECT_EXIT(commid_minus_one(), ::testing::ExitedWithCode(kAbnormalStatus), "");
}

}  // namespace
