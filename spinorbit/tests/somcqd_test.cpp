// The orbital-range table of the second-order spin-orbit couplings: ranges per class and irrep,
// empty ranges that loop zero times, and the whole classes without symmetry.
#include "spinorbit/somcqd.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/records/mq2par.h"
#include "core/records/symmetry.h"

namespace korvid {
namespace {

TEST(Mp2irl, RangesByClassAndIrrep) {
    // One frozen core (A1), two doubly occupied (A1, B1), two active (B2, A1), four external
    // (A1, B1, A1, A2): irreps 1 A1, 2 A2, 3 B1, 4 B2.
    SOSYM = Sosym{};
    const std::vector<int32_t> irreps = {1, 1, 3, 4, 1, 1, 3, 1, 2};
    for (size_t i = 0; i < irreps.size(); ++i) SOSYM.irpmo[i + 1] = irreps[i];
    mp2irl(2, 2, 1, 9, 0);
    struct Case {
        int cls, s, first, last;
    };
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 3, 1, 0},  // frozen core: A1 only
        {2, 1, 2, 2}, {2, 3, 3, 3}, {2, 4, 1, 0},
        {3, 4, 4, 4}, {3, 1, 5, 5}, {3, 2, 1, 0},
        {4, 1, 6, 8}, {4, 3, 7, 7}, {4, 2, 9, 9},
        {4, 4, 1, 0},  // no external B2 orbital: the range runs zero times
        {4, 5, 1, 0}, {2, 8, 1, 0},  // irreps the group does not have
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MQSYLB.first(c.cls, c.s), c.first) << "class " << c.cls << " irrep " << c.s;
        EXPECT_EQ(MQSYLB.last(c.cls, c.s), c.last) << "class " << c.cls << " irrep " << c.s;
    }
}

TEST(Mp2irl, NoSymmetryTakesWholeClasses) {
    SOSYM = Sosym{};
    for (int i = 1; i <= 9; ++i) SOSYM.irpmo[size_t(i)] = 1 + i % 4;
    mp2irl(2, 2, 1, 9, 1);
    for (int s = 1; s <= 8; ++s) {
        EXPECT_EQ(MQSYLB.first(1, s), 1);
        EXPECT_EQ(MQSYLB.last(1, s), 1);
        EXPECT_EQ(MQSYLB.first(2, s), 2);
        EXPECT_EQ(MQSYLB.last(2, s), 3);
        EXPECT_EQ(MQSYLB.first(3, s), 4);
        EXPECT_EQ(MQSYLB.last(3, s), 5);
        EXPECT_EQ(MQSYLB.first(4, s), 6);
        EXPECT_EQ(MQSYLB.last(4, s), 9);
    }
    // Without doubly occupied orbitals their class is empty for every irrep.
    mp2irl(2, 0, 1, 9, 2);
    EXPECT_EQ(MQSYLB.first(2, 1), 2);
    EXPECT_EQ(MQSYLB.last(2, 1), 1);
}

}  // namespace
}  // namespace korvid
