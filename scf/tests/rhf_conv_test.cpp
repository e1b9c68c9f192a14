// Convergence aids of the SCF drivers: the damping-factor rules, the density change, Fock
// extrapolation on a sequence whose limit is known in closed form, and the level shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/molecule.h"
#include "scf/convergers.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

struct DampCase {
    const char* what;
    double e, p, dav, dp, diff, diffp;
    double expected;  // worked out by hand from the rule named in `what`
};

TEST(Dampd, RulesByEnergyAndDensityChange) {
    const double acc = 1.0e-5, dmin = 0.01;
    const DampCase cases[] = {
        {"tiny energy change divides by 16", 1.0e-12, 0.3, 0.1, 0.8, 0.0, 1.0, 0.8 / 16},
        {"tiny previous change, energy rising: doubled", 1.0e-3, 1.0e-12, 0.1, 0.1, 0.0, 1.0, 0.2},
        {"tiny previous change, energy rising: at least the least factor", 1.0e-3, 1.0e-12, 0.1, 0.004, 0.0, 1.0,
         0.01},
        {"tiny previous change, energy falling: unchanged", -1.0e-3, 1.0e-12, 0.1, 0.3, 0.0, 1.0, 0.3},
        {"small fall, density not growing", -1.0e-6, -0.2, 0.1, 0.32, 0.1, 0.2, 0.02},
        {"both rising, E >= 4P", 0.4, 0.1, 0.5, 0.1, 0.1, 0.2, 32.0},
        {"both rising, E <= P/4", 0.02, 0.1, 0.05, 0.1, 0.1, 0.2, 0.4 / 16},
        {"both rising, in between", 0.2, 0.1, 0.05, 0.1, 0.1, 0.2, 1.6},
        {"rising after a fall, large step", 0.3, -0.1, 0.2, 0.1, 0.1, 0.2, 0.8 * 16},
        {"falling after a rise, small step", -0.01, 0.01, 0.5, 0.1, 0.1, 0.2, 2.0 / 16},
        {"decrease shrank below a quarter", -0.01, -0.1, 0.05, 0.32, 0.1, 0.2, 0.02},
        {"decrease shrank by half", -0.05, -0.1, 0.05, 0.32, 0.1, 0.2, 0.25 * 0.32},
        {"growing density keeps the old factor", -0.01, -0.1, 0.05, 0.32, 0.3, 0.2, 0.32},
        {"decrease grew, large", -0.3, -0.1, 0.1, 0.2, 0.1, 0.2, 16 * 0.2},
        {"decrease grew, small against the mean", -0.12, -0.1, 0.3, 0.2, 0.1, 0.2, 0.2 / 16},
        {"decrease grew, middle: unchanged", -0.2, -0.1, 0.3, 0.2, 0.1, 0.2, 0.2},
    };
    for (const auto& c : cases) {
        double f = c.dp;
        dampd(c.e, c.p, c.dav, f, acc, c.diff, c.diffp, dmin);
        EXPECT_NEAR(f, c.expected, 1e-14 * std::max(1.0, c.expected)) << c.what;
    }
}

TEST(Ddiff, LargestAbsoluteDifference) {
    const std::vector<double> a{1.0, -2.0, 3.0, 0.5}, b{1.5, -2.75, 3.0, 0.5};
    double d = -1;
    ddiff(a.data(), b.data(), 4, d);
    EXPECT_DOUBLE_EQ(d, 0.75);
    ddiff(a.data(), a.data(), 4, d);
    EXPECT_EQ(d, 0.0);
    d = -1;
    ddiff(a.data(), b.data(), 0, d);
    EXPECT_EQ(d, 0.0);
}

// F_k = F* + r1^k U + r2^k W: two geometric modes, which the four-point extrapolation removes
// exactly once four matrices are known.
class Extrapolation : public ::testing::Test {
  protected:
    testing_util::ScratchDir scratch_{"scfext"};  // the test's dictionary and work files
    void SetUp() override {
        const std::string& dir = scratch_.path();
        setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
        ENDPAUSE = 0;
        PAR.maswrk = 1;
        openda(0);
        aconv_defaults();
        extrap_reset();
        ACCFLG = {true, false, false};
    }
    static std::vector<double> fock(int k) {
        const double r1 = 0.5, r2 = -0.3;
        std::vector<double> f{-1.0, 0.2, -0.5, 0.1, 0.3, 0.7};  // the limit, packed order 3
        const double u[6] = {1.0, 0, 0, 0, 0, 0.5}, w[6] = {0, 0.4, 0, 0, -0.2, 0};
        for (int i = 0; i < 6; ++i) f[i] += std::pow(r1, k) * u[i] + std::pow(r2, k) * w[i];
        return f;
    }
    // Feeds F_1 .. F_iters with the given iteration counters since the last extrapolation.
    std::vector<double> run(int iters, int ns_at_last) {
        std::vector<double> f, t1(6), t2(6), t3(6);
        double dampf = 0;
        int k = 0;
        for (int it = 1; it <= iters; ++it) {
            CONV.iter = it;
            CONV.nextra = it == iters ? ns_at_last : it;
            f = fock(it);
            extrap(-1.0e-3, dampf, f.data(), t1.data(), t2.data(), t3.data(), 3, 6, 6, 23, k, 1, 1);
        }
        return f;
    }
};

TEST_F(Extrapolation, FourPointRemovesTwoGeometricModes) {
    const auto f = run(4, 4);
    const auto limit = fock(1000);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(f[i], limit[i], 1e-12) << i;
    EXPECT_EQ(CONV.nextra, 0);
    // The extrapolated matrix becomes the newest entry of the history.
    std::vector<double> h(6);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), 6, 23, 0);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(h[i], f[i]);
}

TEST_F(Extrapolation, WaitsForEnoughIterationsSinceTheLast) {
    const struct {
        int iters, ns;
    } cases[] = {{4, 2}, {3, 4}};
    for (const auto& c : cases) {
        extrap_reset();
        const auto f = run(c.iters, c.ns);
        const auto plain = fock(c.iters);
        for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(f[i], plain[i]) << c.iters << " " << c.ns;
        EXPECT_EQ(CONV.nextra, c.ns);
    }
}

}  // namespace

namespace {

// Packed (i,j), 1-based.
size_t pk(int i, int j) { return i >= j ? size_t(i) * (i - 1) / 2 + j - 1 : size_t(j) * (j - 1) / 2 + i - 1; }

struct ShiftCase {
    const char* what;
    int iter;
    double s_in, de, dep, diff;
    int safe, zero;
    double expected;  // worked out by hand from the shift rules
};

TEST(Levels, AdaptedShiftStaysWithinItsBoundsOrIsZero) {
    const int n = 3, l2 = 6;
    std::vector<double> f(l2, 0.0), a(l2, 0.0), b(n * n, 0.0), h(l2), hao(l2), w1(n * n), w2(8 * n);
    for (int i = 1; i <= n; ++i) a[pk(i, i)] = 1, b[(i - 1) * n + i - 1] = 1;
    const ShiftCase cases[] = {
        {"large fall: five times the change, at most 2", 2, 0.0, -0.5, -0.1, 0.1, 0, 0, 2.0},
        {"late small fall: the lower bound 0.1", 30, 0.0, -1.0e-4, -1.0e-3, 0.1, 0, 0, 0.1},
        {"rising energy: at least 0.8", 30, 0.0, 1.0e-6, -1.0e-3, 0.1, 0, 0, 0.8},
        {"rising after a large shift: twice the shift, at most 10", 30, 8.0, 1.0e-6, -1.0e-3, 0.1, 0, 0, 10.0},
        {"zero flag", 2, 1.0, -0.5, -0.1, 0.1, 0, 1, 0.0},
        {"safe, no shift before and a small change: stays off", 30, 0.0, -1.0e-5, -1.0e-3, 0.1, 1, 0, 0.0},
        {"safe, small shift and a tiny change: off", 30, 0.2, -1.0e-5, -1.0e-3, 0.1, 1, 0, 0.0},
        {"safe, small shift and a change above T2: kept", 30, 0.2, -5.0e-4, -1.0e-3, 0.1, 1, 0, 0.2},
    };
    for (const auto& c : cases) {
        aconv_defaults();
        int k = 0;
        std::fill(f.begin(), f.end(), 0.0);
        // The first call only records the density change.
        levels(f.data(), a.data(), b.data(), h.data(), hao.data(), w1.data(), w2.data(), n, n, l2, n * n, 1, 1, 0, 0,
               0, 1.0, k, 1, c.safe, c.zero);
        EXPECT_EQ(k, 1) << c.what;
        ACONV.shift = c.s_in;
        levels(f.data(), a.data(), b.data(), h.data(), hao.data(), w1.data(), w2.data(), n, n, l2, n * n, c.iter, 1,
               0, c.de, c.dep, c.diff, k, 1, c.safe, c.zero);
        EXPECT_NEAR(ACONV.shift, c.expected, 1e-15) << c.what;
        EXPECT_EQ(k, c.expected != c.s_in ? 0 : 2) << c.what;
        // With unit transformation matrices the virtual diagonal of F carries the shift.
        EXPECT_NEAR(f[pk(3, 3)], c.expected, 1e-15) << c.what;
        EXPECT_EQ(f[pk(1, 1)], 0.0) << c.what;
    }
}

// In the orbital basis the shift is S on the virtual and S/2 on the open-shell diagonal and zero
// elsewhere: C^T dF C with dF = (S C) H (S C)^T and C^T S C = 1.
TEST(Levels, ShiftIsDiagonalInTheOrbitalBasis) {
    const int n = 4, l2 = 10, nocc = 1, nopen = 1;
    // Overlap and orbitals with C^T S C = 1: S diagonal, C = S^-1/2.
    const double sdiag[4] = {1.0, 4.0, 0.25, 2.0};
    std::vector<double> s(l2, 0.0), c(n * n, 0.0), f(l2, 0.0), h(l2), hao(l2), w1(n * n), w2(8 * n);
    for (int i = 1; i <= n; ++i) {
        s[pk(i, i)] = sdiag[i - 1];
        c[(i - 1) * n + i - 1] = 1 / std::sqrt(sdiag[i - 1]);
    }
    aconv_defaults();
    ACONV.shift = 0;
    int k = 0;
    levels(f.data(), s.data(), c.data(), h.data(), hao.data(), w1.data(), w2.data(), n, n, l2, n * n, 1, nocc, nopen,
           0, 0, 1.0, k, 1, 0, 0);
    levels(f.data(), s.data(), c.data(), h.data(), hao.data(), w1.data(), w2.data(), n, n, l2, n * n, 2, nocc, nopen,
           -0.3, -0.1, 0.1, k, 1, 0, 0);
    const double sh = ACONV.shift;
    EXPECT_NEAR(sh, 2.0, 1e-15);  // 5 * 0.3 raised to the early floor 2 * 0.4^0
    // Orbital-basis diagonal: F(i,i) / S(i,i).
    const double want[4] = {0.0, sh / 2, sh, sh};
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(f[pk(i, i)] / sdiag[i - 1], want[i - 1], 1e-14) << i;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j < i; ++j) EXPECT_EQ(f[pk(i, j)], 0.0);
}

}  // namespace

namespace {

TEST(RhfLoosening, FactorByTheGradientSize) {
    // Boundaries belong to the lower band: 0.1 gives 20 and 0.005 gives 1.
    const struct {
        double g, h;
    } cases[] = {{0.5, 50}, {0.1000001, 50}, {0.1, 20}, {0.021, 20}, {0.02, 5}, {0.0051, 5}, {0.005, 1}, {0.0, 1}};
    for (const auto& c : cases) EXPECT_EQ(rhf_loosening(c.g), c.h) << c.g;
}

// The Lagrangian 2 V^T F V of orbitals that diagonalise F is diagonal with 2 e_i (1 e_i beyond nocc).
TEST(Makeij, LagrangianOfEigenvectors) {
    const int n = 2;
    // F = [[2, 1], [1, 2]]: eigenvalues 1 and 3 with vectors (1,-1)/sqrt2 and (1,1)/sqrt2.
    const std::vector<double> f{2, 1, 2};
    const double r = 1 / std::sqrt(2.0);
    const std::vector<double> v{r, -r, r, r};
    const int32_t ia[3] = {0, 0, 1};
    std::vector<double> fv(4, 0.0), lag(4, 9.0), w(2);
    makfv(f.data(), v.data(), fv.data(), w.data(), ia, 1, 2, n, n);
    makeij(v.data(), fv.data(), lag.data(), w.data(), 2, 2, n, 1, n);
    EXPECT_NEAR(lag[0], 2.0, 1e-15);
    EXPECT_NEAR(lag[1], 0.0, 1e-15);
    EXPECT_NEAR(lag[2], 0.0, 1e-15);
    EXPECT_NEAR(lag[3], 3.0, 1e-15);
}

}  // namespace
