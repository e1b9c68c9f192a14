// Process groups on loopback: gpxj_init's list and switch lines, the layout PAR takes in every
// scope, and the refusal of node counts that do not add up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "pxj/testing/clean_run.h"

namespace {

using LaunchResult = korvid::testing::LaunchResult;

LaunchResult kick(int np, const std::string& args) {
    // The launcher has its own limit; timeout(1) bounds the whole run in case even that fails.
    const std::string cmd = std::string("PXJKICK_TIMEOUT=60 timeout -s KILL 120 ") + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + GPXJ_PROG_PATH + " " + args + " 2>&1";
    LaunchResult r = korvid::testing::run_shell(cmd);
    return r;
}

std::string switch_line(const char* what, int meglob, int ngroup, int mygroup) {
    // The blank line before it travels separately, so other processes' lines may come between.
    char line[128];
    std::snprintf(line, sizeof line, "\n %sMEGLOB=%4d NGROUPS=%3d MYGROUP=%3d\n", what, meglob, ngroup, mygroup);
    return line;
}

struct GroupCase {
    const char* name;
    int np;
    const char* args;
    std::vector<int> mygroup;  // by world rank
    const char* list;          // what world rank 0 prints while the groups are made
};

class GroupRun : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupRun, GroupsFormAndEveryScopeHasItsLayout) {
    const GroupCase& c = GetParam();
    const LaunchResult r = kick(c.np, c.args);
    EXPECT_TRUE(korvid::testing::ran_clean(r, c.np));
    EXPECT_NE(r.out.find(c.list), std::string::npos) << r.out;
    const int ngroup = 2;
    for (int k = 0; k < c.np; ++k) {
        EXPECT_NE(r.out.find(switch_line("GPXJ IS ABOUT TO SWITCH GROUPS: ", k, ngroup, 0)), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(switch_line("GPXJ HAS SWITCHED GROUPS: ", k, ngroup, c.mygroup[size_t(k)])),
                  std::string::npos)
            << r.out;
    }
}

// Group sizes follow the layer's division rule: an odd node falls to the first group.
INSTANTIATE_TEST_SUITE_P(Divisions, GroupRun,
                         ::testing::Values(GroupCase{"even4", 4, "even", {0, 0, 1, 1}, " list = { 0,1,0,1 }"},
                                           GroupCase{"even3", 3, "even", {0, 0, 1}, " list = { 0,1,0 }"},
                                           GroupCase{"custom31", 4, "custom 3 1", {0, 0, 0, 1},
                                                     " list = { 0,1,2,0 }"},
                                           GroupCase{"custom13", 4, "custom 1 3", {0, 1, 1, 1},
                                                     " list = { 0,0,1,2 }"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GroupRunRefused, NodeCountsThatDoNotAddUpStopTheRun) {
    const LaunchResult r = kick(4, "custom 1 2");
    EXPECT_EQ(r.status, 911 % 256) << r.out;  // what a shell sees of 911
    EXPECT_NE(r.out.find(" PXJ: invalid list of groups sizes in divide_custom.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DONE"), std::string::npos) << r.out;
}

}  // namespace
