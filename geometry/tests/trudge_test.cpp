// The conjugate-direction search on a model energy: three exponents of one shell whose energy is
// a correlated quadratic in their logarithms, so that only a search whose direction update makes
// the directions conjugate reaches the minimum in a few cycles.
#include <gtest/gtest.h>

#include <cmath>

#include "core/drivers.h"
#include "core/energy.h"
#include "geometry/trudge.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {
namespace {

const double kTarget[3] = {0.3, -0.2, 0.45};
const double kHess[3][3] = {{2.0, 1.5, 0.0}, {1.5, 2.0, 0.5}, {0.0, 0.5, 1.0}};
int calls = 0;

void model_energy() {
    ++calls;
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = std::log(NSHEL.ex[k + 1] / (k + 1.0)) - kTarget[k];
    double e = -10.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e += 0.5 * d[i] * kHess[i][j] * d[j];
    FUNCT.e = e;
}

void set_up(int npar) {
    NSHEL.nshell = 1;
    NSHEL.kstart[1] = 1;
    NSHEL.kng[1] = 3;
    NSHEL.ktype[1] = 1;
    for (int p = 1; p <= 3; ++p) NSHEL.ex[p] = p, NSHEL.cs[p] = 0.5;
    TRUOPT = Truopt{};
    TRUPAR = Trupar{};
    TRUDIR = Trudir{};
    TRURUN = Trurun{};
    TRUOPT.optmiz = Word8("BASIS");
    TRUOPT.npar = npar;
    for (int i = 1; i <= 3; ++i) TRUOPT.iex[i] = i, TRUOPT.p[i] = TRUOPT.p0[i] = i;
    TRUPAR.ndir = 3;
    TRUOPT.tolf = 1.0e-12;
    TRUOPT.tolr = 1.0e-6;
    TRUPAR.fnoise = 1.0e-12;
    RESTAR.timlim = 1.0e9;
    OUTPUT.normp = OUTPUT.normf = 1;  // the model energy needs no normalised coefficients
    DRIVER_STEPS.energx = model_energy;
    trudge_reset();
    calls = 0;
}

TEST(Trudge, ReachesTheMinimumOfACorrelatedQuadratic) {
    set_up(3);
    int32_t kstart = -1;
    trudge(kstart);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(TRUOPT.x[k + 1], kTarget[k], 1e-4) << k;
    EXPECT_NEAR(TRUOPT.f, -10.0, 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(NSHEL.ex[k + 1], (k + 1) * std::exp(TRUOPT.x[k + 1]), 1e-12);
    // The conjugate directions the updates built stay normalised and span the space.
    double det = 0;
    const auto& v = TRUPAR.v;
    det = v[1][1] * (v[2][2] * v[3][3] - v[2][3] * v[3][2]) - v[2][1] * (v[1][2] * v[3][3] - v[1][3] * v[3][2]) +
          v[3][1] * (v[1][2] * v[2][3] - v[1][3] * v[2][2]);
    EXPECT_GT(std::abs(det), 1e-3);
    // and are conjugate under the model's curvature.
    auto hv = [&](int a, int b) {
        double s = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s += v[a][i + 1] * kHess[i][j] * v[b][j + 1];
        return s;
    };
    for (int a = 1; a <= 3; ++a)
        for (int b = a + 1; b <= 3; ++b)
            EXPECT_LT(std::abs(hv(a, b)) / std::sqrt(hv(a, a) * hv(b, b)), 0.05) << a << " " << b;
    EXPECT_LT(calls, 400);
}

TEST(Trudge, OneVariableKeepsItsDirection) {
    // A single variable: the update has nothing to orthogonalise against and must not divide by
    // zero; the search still lands on the minimum along that variable.
    set_up(1);
    TRUPAR.ndir = 1;
    int32_t kstart = -1;
    trudge(kstart);
    EXPECT_TRUE(std::isfinite(TRUPAR.v[1][1]));
    EXPECT_NEAR(std::abs(TRUPAR.v[1][1]), 1.0, 1e-12);
    // With x2 = x3 = 0 the minimum along x1 is at x1* + (H12 x2* + H13 x3*) / H11 = 0.3 - 0.15.
    EXPECT_NEAR(TRUOPT.x[1], 0.15, 1e-4);
}

TEST(Trudge, ExponentKeepsItsShellNormalised) {
    // With normalisation on, a new exponent leaves the one-primitive s shell at unit norm.
    set_up(1);
    OUTPUT.normp = OUTPUT.normf = 0;
    NSHEL.kng[1] = 1;
    NSHEL.ex[1] = 1.0;
    NSHEL.cs[1] = std::pow(2.0 / std::acos(-1.0), 0.75);
    TRUPAR.ndir = 1;
    TRUOPT.x[1] = std::log(2.5);
    trunrg();
    EXPECT_DOUBLE_EQ(NSHEL.ex[1], 2.5);
    EXPECT_NEAR(NSHEL.cs[1], std::pow(5.0 / std::acos(-1.0), 0.75), 1e-12);
}

}  // namespace
}  // namespace korvid
