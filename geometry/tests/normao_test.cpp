// Normalisation of contraction coefficients around a change of exponents.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geometry.h"
#include "input/molecule.h"

namespace korvid {
namespace {

// Overlap of the contracted shell with itself for angular kind l (s or p, one component).
double self_overlap(const double* c, int k1, int k2, int l) {
    double s = 0;
    for (int i = k1; i <= k2; ++i)
        for (int j = k1; j <= k2; ++j) {
            const double a = NSHEL.ex[i] + NSHEL.ex[j];
            s += c[i] * c[j] * std::pow(M_PI / a, 1.5) * (l == 0 ? 1.0 : 0.5 / a);
        }
    return s;
}

class NormaoShell : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = NSHEL;
        NSHEL = Nshel{};
        // One L shell of three primitives, coefficients of unnormalised primitives.
        NSHEL.nshell = 1;
        NSHEL.kstart[1] = 1;
        NSHEL.kng[1] = 3;
        const double ex[3] = {5.0331513, 1.1695961, 0.380389};
        const double cs[3] = {-0.09996723, 0.39951283, 0.70011547};
        const double cp[3] = {0.15591627, 0.60768372, 0.39195739};
        for (int k = 0; k < 3; ++k) {
            NSHEL.ex[k + 1] = ex[k];
            NSHEL.cs[k + 1] = cs[k];
            NSHEL.cp[k + 1] = cp[k];
        }
    }
    void TearDown() override { NSHEL = saved_; }
    Nshel saved_;
};

TEST_F(NormaoShell, ModeTwoNormalisesEachAngularKind) {
    normao(2);
    EXPECT_NEAR(self_overlap(NSHEL.cs.data(), 1, 3, 0), 1.0, 1e-12);
    EXPECT_NEAR(self_overlap(NSHEL.cp.data(), 1, 3, 1), 1.0, 1e-12);
    // The d coefficients of an L shell stay zero.
    EXPECT_EQ(NSHEL.cd[1], 0.0);
}

TEST_F(NormaoShell, OneThenTwoLeavesANormalisedBasisUnchanged) {
    normao(2);
    const Nshel normalised = NSHEL;
    normao(1);
    normao(2);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(NSHEL.cs[k], normalised.cs[k], 1e-13);
        EXPECT_NEAR(NSHEL.cp[k], normalised.cp[k], 1e-13);
    }
}

TEST_F(NormaoShell, ScaledExponentsAreRenormalised) {
    normao(2);
    normao(1);
    for (int k = 1; k <= 3; ++k) NSHEL.ex[k] *= 1.1;
    normao(2);
    EXPECT_NEAR(self_overlap(NSHEL.cs.data(), 1, 3, 0), 1.0, 1e-12);
    EXPECT_NEAR(self_overlap(NSHEL.cp.data(), 1, 3, 1), 1.0, 1e-12);
}

}  // namespace
}  // namespace korvid
