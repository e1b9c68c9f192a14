// The second-model fragment integrals and energies.
#include <gtest/gtest.h>

#include "efp/efp2.h"

namespace korvid {
namespace {

// An L primitive gives its s coefficient to the s slot and its p coefficient to the p slots; every
// slot of a range holds one value and each call overwrites the whole table.
TEST(EfpSetcon, FillsEachRangeWithItsCoefficient) {
    const double cs[3] = {0, 0.7, -0.2}, cp[3] = {0, 0.3, 0.5}, cd[3] = {0, 1.1, 1.2}, cf[3] = {0, 2.1, 2.2},
                 cg[3] = {0, 3.1, 3.2};
    double t[35];
    std::fill(t, t + 35, 99.0);
    setcon(t, 1, cs, cp, cd, cf, cg);
    EXPECT_EQ(t[0], 0.7);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(t[c], 0.3);
    for (int c = 4; c < 10; ++c) EXPECT_EQ(t[c], 1.1);
    for (int c = 10; c < 20; ++c) EXPECT_EQ(t[c], 2.1);
    for (int c = 20; c < 35; ++c) EXPECT_EQ(t[c], 3.1);
    setcon(t, 2, cs, cp, cd, cf, cg);
    EXPECT_EQ(t[0], -0.2);
    EXPECT_EQ(t[3], 0.5);
    EXPECT_EQ(t[34], 3.2);
}

}  // namespace
}  // namespace korvid
