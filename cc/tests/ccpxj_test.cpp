// The memory model of the distributed CCSD: the sizes a user reads off the report before a long run.
#include <gtest/gtest.h>

#include "cc/ccpxj.h"

namespace korvid {
namespace {

TEST(CcPxjMemory, LargestShellComponents) {
    // s, p and L shells, and anything beyond i, count four.
    const int table[][2] = {{0, 4}, {1, 4}, {2, 6}, {3, 10}, {4, 15}, {5, 21}, {6, 28}, {7, 4}};
    for (const auto& row : table) EXPECT_EQ(cc_pxj_shell_components(row[0]), row[1]) << "L=" << row[0];
}

TEST(CcPxjMemory, TriplesTasks) {
    const int table[][2] = {{1, 0}, {2, 0}, {3, 1}, {4, 4}, {5, 10}, {15, 455}};
    for (const auto& row : table) EXPECT_EQ(cc_pxj_triples_tasks(row[0]), row[1]) << "NO=" << row[0];
}

// Water 6-31G(d) with the O 1s frozen: NO=4, NU=14, N=19, d shells (M=6), worked by hand.
TEST(CcPxjMemory, WaterByHand) {
    const CcPxjMemory t = cc_pxj_memory(4, 14, 19, 6, 3);
    EXPECT_EQ(t.lenrep, 380);
    EXPECT_EQ(t.ints, 19277);  // 266 + 1083 + 1296 + 36*(266 + 196)
    EXPECT_EQ(t.need1a, 72677);
    EXPECT_EQ(t.need1b, 64043);
    EXPECT_EQ(t.mw1a, 1);
    EXPECT_EQ(t.mw1b, 1);
    EXPECT_EQ(t.shmcc, 10672);
    EXPECT_EQ(t.shmt, 12128);
    EXPECT_EQ(t.shm, 12128);  // the triples need more than the iterations
    EXPECT_EQ(t.needpxj, 1);  // 42372 words
    const int64_t blocks[] = {896, 3192, 3192, 256, 3136, 4312};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(t.s[b], blocks[b]) << "S" << b + 1;
    EXPECT_EQ(t.s[0] + t.s[1] + t.s[2] + t.s[3] + t.s[4], t.shmcc);

    // CCSD alone keeps no shared words for the triples.
    const CcPxjMemory d = cc_pxj_memory(4, 14, 19, 6, 2);
    EXPECT_EQ(d.shmt, 0);
    EXPECT_EQ(d.shm, d.shmcc);
    EXPECT_EQ(d.need1a, t.need1a);
}

// Benzene 6-31G(d), frozen C 1s: NO=15, NU=81, N=102. The amplitude terms dominate.
TEST(CcPxjMemory, BenzeneByHand) {
    const CcPxjMemory t = cc_pxj_memory(15, 81, 102, 6, 3);
    // 2*NO²NU² + 3*NO*NU² + 10 = 2952450 + 295245 + 10; INTS = 8262 + 31212 + 1296 + 36*(8262 + 6561).
    EXPECT_EQ(t.ints, 574398);
    EXPECT_EQ(t.need1a, 574398 + 3247705 + 225 + 6561 + 1215 + 44100 + 3 * 1215 + 225 + 6561 + 15 + 81);
    EXPECT_EQ(t.mw1a, 4);
    EXPECT_EQ(t.need1b, 574398 + 225 + 6561 + 1215 + 44100 + 3 * 1215 + 225 + 6561 + 15 + 81);
    EXPECT_EQ(t.mw1b, 1);
    // 120*(1215 + 5253 + 120) + 5253*1215 + 2*120*10404 + 7*1476225 = 790560 + 6382395 + 2496960 + 10333575.
    EXPECT_EQ(t.needpxj, 21);
    // NO⁴ + 2*(NO²NU² + NOU + NU³) against NO³NU + 3*NO²NU² + NO⁴ + 2*NOU.
    EXPECT_EQ(t.shmt, 50625 + 2 * (1476225 + 1215 + 531441));
    EXPECT_EQ(t.shmcc, 273375 + 3 * 1476225 + 50625 + 2 * 1215);
    EXPECT_EQ(t.shm, t.shmcc);
}

TEST(CcPxjMemory, NodeMegabytes) {
    CcPxjMemory m;
    m.mw1b = 1;
    m.needpxj = 1;
    m.shm = 0;
    EXPECT_EQ(cc_pxj_node_mbytes(1, 1, m), 16);  // 2e6 words = 15.26 MB, rounded up
    m.mw1b = 4;
    m.needpxj = 21;
    m.shm = 4563732;
    // 4 processes of 8: 16e6 + 4563732 + 10.5e6 words.
    EXPECT_EQ(cc_pxj_node_mbytes(4, 8, m), 237);
    EXPECT_EQ(cc_pxj_node_mbytes(1, 128, m), int64_t((4e6 + 4563732 + 21e6 / 128) / 131072 + 1));
}

}  // namespace
}  // namespace korvid
