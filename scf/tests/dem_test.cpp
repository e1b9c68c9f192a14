// Direct energy minimisation: the scaling of the occupied-virtual block of a packed Fock matrix.
#include <gtest/gtest.h>

#include <vector>

#include "scf/convergers.h"

using namespace korvid;

namespace {

TEST(Demscl, ScalesOnlyTheOccupiedVirtualBlock) {
    // Packed order 4, element (i,j) = 10 i + j; two occupied orbitals.
    std::vector<double> f;
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= i; ++j) f.push_back(10 * i + j);
    auto g = f;
    demscl(g.data(), 0.5, 2, 4);
    const std::vector<double> want{11, 21, 22, 15.5, 16, 33, 20.5, 21, 43, 44};
    EXPECT_EQ(g, want);
    // Tau 0 removes the block; tau 1 leaves F as it was.
    g = f;
    demscl(g.data(), 1.0, 2, 4);
    EXPECT_EQ(g, f);
    demscl(g.data(), 0.0, 2, 4);
    for (int a = 3; a <= 4; ++a)
        for (int i = 1; i <= 2; ++i) EXPECT_EQ(g[a * (a - 1) / 2 + i - 1], 0.0);
    // Fewer orbitals than the order: rows beyond nmo are not touched.
    g = f;
    demscl(g.data(), 2.0, 1, 3);
    const std::vector<double> want3{11, 42, 22, 62, 32, 33, 41, 42, 43, 44};
    EXPECT_EQ(g, want3);
}

}  // namespace
