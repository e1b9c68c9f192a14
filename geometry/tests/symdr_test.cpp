// Symmetric displacements over the operations of C2v water (O on the C2 axis, the hydrogens
// exchanged by C2 and by the yz mirror).
#include <gtest/gtest.h>

#include <array>

#include "core/frames.h"
#include "geometry/geometry.h"
#include "input/molecule.h"

namespace korvid {
namespace {

class SymdrWater : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = SYMTRY;
        frame_ = FRAME;
        FRAME = Frame{};
        INFOA.nat = 3;
        // E, C2(z), sigma(xz), sigma(yz); O = 1, H = 2 at +y, H = 3 at -y.
        const std::array<std::array<double, 9>, 4> ops = {{{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                                           {-1, 0, 0, 0, -1, 0, 0, 0, 1},
                                                           {1, 0, 0, 0, -1, 0, 0, 0, 1},
                                                           {-1, 0, 0, 0, 1, 0, 0, 0, 1}}};
        SYMTRY.nt = 4;
        for (int op = 0; op < 4; ++op)
            for (int k = 0; k < 9; ++k) SYMTRY.t[9 * op + k + 1] = ops[op][k];
        const int image[3][4] = {{1, 1, 1, 1}, {2, 3, 3, 2}, {3, 2, 2, 3}};
        for (int a = 0; a < 3; ++a)
            for (int op = 0; op < 4; ++op) SYMTRY.mapctr[a + 1][op + 1] = image[a][op];
    }
    void TearDown() override {
        SYMTRY = saved_;
        FRAME = frame_;
    }
    Symtry saved_;
    Frame frame_;
};

TEST_F(SymdrWater, KeepsASymmetricDisplacement) {
    // O along z, the hydrogens mirror images in y.
    std::array<double, 9> d = {0, 0, 0.03, 0, 0.02, -0.01, 0, -0.02, -0.01};
    const auto before = d;
    symdr(d.data());
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(d[k], before[k], 1e-14) << k;
}

TEST_F(SymdrWater, AtomOnTheAxisKeepsOnlyItsInvariantComponent) {
    // x and y of O are not invariant under C2; the hydrogens' x breaks the yz mirror and their
    // unequal y breaks C2: only the symmetric average of each survives.
    std::array<double, 9> d = {0.5, 0.4, 0.03, 0.1, 0.02, -0.01, 0.2, -0.04, -0.03};
    symdr(d.data());
    EXPECT_NEAR(d[0], 0.0, 1e-14);
    EXPECT_NEAR(d[1], 0.0, 1e-14);
    EXPECT_NEAR(d[2], 0.03, 1e-14);
    EXPECT_NEAR(d[3], 0.0, 1e-14);
    EXPECT_NEAR(d[6], 0.0, 1e-14);
    EXPECT_NEAR(d[4], 0.03, 1e-14);
    EXPECT_NEAR(d[7], -0.03, 1e-14);
    EXPECT_NEAR(d[5], -0.02, 1e-14);
    EXPECT_NEAR(d[8], -0.02, 1e-14);
}

TEST_F(SymdrWater, OneOperationLeavesTheDisplacementAlone) {
    SYMTRY.nt = 1;
    std::array<double, 9> d = {0.5, 0.4, 0.03, 0.1, 0.02, -0.01, 0.2, -0.04, -0.03};
    const auto before = d;
    symdr(d.data());
    EXPECT_EQ(d, before);
}

TEST_F(SymdrWater, ShiftedFrameOriginChangesNothing) {
    // The operations act about the frame origin; a displacement is a difference of points.
    FRAME.x0 = 0.3;
    FRAME.y0 = -1.2;
    FRAME.z0 = 2.0;
    std::array<double, 9> d = {0.5, 0.4, 0.03, 0.1, 0.02, -0.01, 0.2, -0.04, -0.03};
    symdr(d.data());
    EXPECT_NEAR(d[0], 0.0, 1e-13);
    EXPECT_NEAR(d[2], 0.03, 1e-13);
    EXPECT_NEAR(d[4], 0.03, 1e-13);
    EXPECT_NEAR(d[8], -0.02, 1e-13);
}

}  // namespace
}  // namespace korvid
