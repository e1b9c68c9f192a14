// The two uniform generators.
#include <gtest/gtest.h>

#include <vector>

#include "runtypes/random.h"

namespace korvid {
namespace {

TEST(Random, CongruentialFixedSeedRepeatsItsFirstValues) {
    std::vector<double> a(4, -1.0), b(4, -1.0);
    rngen(a.data(), 4, 0, 0);
    rngen(b.data(), 4, 0, 0);
    EXPECT_EQ(a[0], 227397.0 / 524286.0);  // 1345 * 64097 mod 524287
    EXPECT_EQ(a[1], 189644.0 / 524286.0);
    EXPECT_EQ(a, b);
    std::vector<double> none(2, -1.0);
    rngen(none.data(), 0, 0, 0);
    EXPECT_EQ(none[0], -1.0);
}

TEST(Random, ContinuedCallsGoOnWithTheStreamInsteadOfRepeatingIt) {
    std::vector<double> whole(8), first(4), rest(4);
    rngen(whole.data(), 8, 0, 0);
    rngen(first.data(), 4, 0, 0);
    rngen(rest.data(), 4, 0, 1);
    EXPECT_EQ(std::vector<double>(whole.begin(), whole.begin() + 4), first);
    EXPECT_EQ(std::vector<double>(whole.begin() + 4, whole.end()), rest);
    // A call that seeds again starts over.
    rngen(rest.data(), 4, 0, 0);
    EXPECT_EQ(rest, first);
}

TEST(Random, SubtractiveStreamRepeatsFromTheSameNegativeSeed) {
    int32_t seed = -12345;
    std::vector<double> a(200), b(200);
    for (double& u : a) rand3(seed, u);
    EXPECT_EQ(seed, 1);
    seed = -12345;
    for (double& u : b) rand3(seed, u);
    EXPECT_EQ(a, b);
    // Values on the 1e-9 grid in [0, 1), spread over the interval.
    double lo = 1, hi = 0;
    for (double u : a) {
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        const double k = u * 1e9;
        EXPECT_NEAR(k, double(int64_t(k + 0.5)), 1e-6);
        lo = std::min(lo, u), hi = std::max(hi, u);
    }
    EXPECT_LT(lo, 0.05);
    EXPECT_GT(hi, 0.95);
    // Another seed gives another stream; a positive seed continues the current one.
    seed = -54321;
    double c = 0;
    rand3(seed, c);
    EXPECT_NE(c, a[0]);
    double d1 = 0, d2 = 0;
    rand3(seed, d1);
    rand3(seed, d2);
    EXPECT_NE(d1, d2);
}

TEST(Random, Rand3BatchOfRngenIsTheSubtractiveStream) {
    // IRAND=3 seeds rand3 from the clock; its batch is a rand3 stream, so its numbers stay below 1.
    std::vector<double> x(50, 2.0);
    rngen(x.data(), 50, 3, 0);
    for (double u : x) {
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

}  // namespace
}  // namespace korvid
