// The response pieces of a GUGA CI gradient that need no integrals: the Z-vector right-hand side
// of the CI Lagrangian without a frozen core, the refusal of a core and an active orbital of equal
// energy, and the response terms of the gradient and the relaxed density.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "response/response_internal.h"

using namespace korvid;

namespace {

// An unsymmetric nq x nq Lagrangian, column-major.
std::vector<double> lagrangian(int nq) {
    std::vector<double> l(size_t(nq) * nq);
    for (int c = 0; c < nq; ++c)
        for (int r = 0; r < nq; ++r) l[size_t(c) * nq + r] = std::sin(1.0 + r + 3.0 * c) + 0.1 * r * c;
    return l;
}

}  // namespace

TEST(CiZvector, WithoutFrozenCoreOnlyTheVirtualOccupiedBlock) {
    // Two occupied and two virtual orbitals: x(b, i) = L(2+b, i) - L(i, 2+b); the multipliers stay
    // untouched, as no core-active rotation exists.
    const int nq = 4, nocc = 2, nvir = 2;
    const std::vector<double> l = lagrangian(nq);
    const std::vector<double> e = {-1.0, -0.5, 0.3, 0.8}, c(size_t(nq) * nq, 0.0);
    std::vector<double> x(4, 99.0), zfc(1, 7.0);
    xdelta(l.data(), x.data(), zfc.data(), e.data(), c.data(), nocc, nvir, nq, nq, nocc, 0);
    auto L = [&](int r, int s) { return l[size_t(s - 1) * nq + r - 1]; };
    for (int b = 1; b <= nvir; ++b)
        for (int i = 1; i <= nocc; ++i) EXPECT_DOUBLE_EQ(x[size_t(b - 1) * nocc + i - 1], L(2 + b, i) - L(i, 2 + b));
    EXPECT_EQ(zfc[0], 7.0);
}

TEST(CiZvector, CoreAndActiveOrbitalOfEqualEnergyStop) {
    // Orbital 1 frozen, orbital 2 active at the same energy: no multiplier exists for their
    // rotation, so the run stops naming both instead of dividing by zero.
    const int nq = 4, nocc = 2, nvir = 2;
    const std::vector<double> l = lagrangian(nq);
    const std::vector<double> e = {-0.5, -0.5, 0.3, 0.8}, c(size_t(nq) * nq, 0.0);
    std::vector<double> x(4), zfc(1);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            xdelta(l.data(), x.data(), zfc.data(), e.data(), c.data(), nocc, nvir, nq, nq, 1, 1);
        },
        ::testing::ExitedWithCode(911 & 255),
        "CORE ORBITAL    1 AND ACTIVE ORBITAL    2 HAVE EQUAL ORBITAL ENERGIES(.|\n)*FROZEN-CORE MULTIPLIER OF THEIR "
        "ROTATION IS UNDEFINED");
}

TEST(CiZvector, ResponseTermsOfGradientAndDensity) {
    // One occupied orbital and two virtuals, unit orbitals: D = Cv Z Co' lands in the rows of the
    // virtuals and column 1, and the packed density receives 4 (D + D').
    const int num = 3, nocc = 1, nvir = 2;
    std::vector<double> c(size_t(num) * num, 0.0);
    for (int k = 0; k < num; ++k) c[size_t(k) * num + k] = 1.0;
    const std::vector<double> z = {0.5, -0.25};
    std::vector<double> dp(6, 1.0), zfc(1, 0.0);
    zdenci(z.data(), c.data(), zfc.data(), nocc, nvir, num, 0, 0, dp.data());
    // Packed (1,1) (2,1) (2,2) (3,1) (3,2) (3,3).
    const std::vector<double> want = {1.0, 1.0 + 4 * 0.5, 1.0, 1.0 - 4 * 0.25, 1.0, 1.0};
    for (size_t k = 0; k < dp.size(); ++k) EXPECT_DOUBLE_EQ(dp[k], want[k]) << k;
    // Frozen orbital 1, active orbital 2, one virtual: the multiplier enters the density as
    // Cact zfc Ccore' / 4 and the gradient with half its WAXC weight.
    const std::vector<double> z2 = {0.0, 0.0}, zf = {2.0};
    std::vector<double> dp2(6, 0.0);
    zdenci(z2.data(), c.data(), zf.data(), 2, 1, num, 1, 1, dp2.data());
    EXPECT_DOUBLE_EQ(dp2[1], 4 * 0.25 * 2.0);  // element (2,1)
    const std::vector<double> wax = {1.0, 2.0, 3.0, 4.0}, waxc = {10.0, -6.0};
    std::vector<double> grad(2, 0.0);
    zgrdci(z.data(), wax.data(), waxc.data(), zf.data(), 2, 1, 2, 1, 1, grad.data());
    EXPECT_DOUBLE_EQ(grad[0], 2 * (0.5 * 1.0 - 0.25 * 2.0) + 0.5 * 2.0 * 10.0);
    EXPECT_DOUBLE_EQ(grad[1], 2 * (0.5 * 3.0 - 0.25 * 4.0) + 0.5 * 2.0 * -6.0);
}

TEST(CiZvector, EnvironmentsWithoutCiGradientTermsStopByName) {
    // The Onsager reaction field has no CI gradient term: the run stops saying so, before it
    // reads any density.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ZRFPAR.iscrf = 1;
            cigrdm();
        },
        ::testing::ExitedWithCode(911 & 255), "CI GRADIENTS DO NOT TAKE THE ONSAGER REACTION FIELD \\(SCRF\\)");
}
