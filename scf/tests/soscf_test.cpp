// Second-order SCF: gradient and inverse Hessian over the rotation pairs, the quasi-Newton step
// (first step, skipped iterations, the secant condition of the update, scaling, the stop on a
// huge step) and the orbital rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "input/contrl.h"
#include "core/format.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "scf/convergers.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

size_t pk(int i, int j) { return i >= j ? size_t(i) * (i - 1) / 2 + j - 1 : size_t(j) * (j - 1) / 2 + i - 1; }

std::vector<double> random_vec(size_t n, unsigned seed, double lo = -1, double hi = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(n);
    for (auto& x : v) x = u(rng);
    return v;
}

// Orthonormal columns by Gram-Schmidt of a random matrix (plain loops).
std::vector<double> orthonormal(int n, int m, unsigned seed) {
    auto c = random_vec(size_t(n) * m, seed);
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < j; ++i) {
            double s = 0;
            for (int r = 0; r < n; ++r) s += c[i * n + r] * c[j * n + r];
            for (int r = 0; r < n; ++r) c[j * n + r] -= s * c[i * n + r];
        }
        double s = 0;
        for (int r = 0; r < n; ++r) s += c[j * n + r] * c[j * n + r];
        for (int r = 0; r < n; ++r) c[j * n + r] /= std::sqrt(s);
    }
    return c;
}

TEST(Sograd, NegativeOccupiedVirtualFockElements) {
    const int n = 4, nmo = 4, nocc = 2, nrot = 4;
    SCFOPT.conv = 1.0e-5;
    const auto c = orthonormal(n, nmo, 5);
    auto f = random_vec(10, 6);
    // F_mo(a,i) = c_a^T F c_i, by plain sums over the full matrix.
    auto fmo = [&](int a, int i) {
        double s = 0;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) s += c[(a - 1) * n + p - 1] * f[pk(p, q)] * c[(i - 1) * n + q - 1];
        return s;
    };
    std::vector<double> g(nrot), v(n);
    double gmax = 0;
    sograd(g.data(), f.data(), c.data(), v.data(), nrot, nocc, nmo, n, gmax);
    double want_max = 0;
    for (int i = 1; i <= nocc; ++i)
        for (int a = nocc + 1; a <= nmo; ++a) {
            EXPECT_NEAR(g[(i - 1) * 2 + a - 3], -fmo(a, i), 1e-14) << i << " " << a;
            want_max = std::max(want_max, std::abs(fmo(a, i)));
        }
    EXPECT_DOUBLE_EQ(gmax, want_max);

    // Elements below 0.001*CONV are dropped.
    SCFOPT.conv = 1.0e3 * 2 * want_max;  // every element now counts as tiny
    sograd(g.data(), f.data(), c.data(), v.data(), nrot, nocc, nmo, n, gmax);
    for (double x : g) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(gmax, 0.0);
    SCFOPT.conv = 1.0e-5;
}

TEST(Sohess, InverseOrbitalEnergyGapsOverThePairs) {
    // Two doubly occupied, one open, two virtual: pairs (1,3..5), (2,3..5), (3,4..5).
    const std::vector<double> e{-1.0, -0.5, -0.498, 0.2, -0.6};
    std::vector<double> h(8);
    sohess(h.data(), e.data(), 0, 5, 3, 2);
    const std::vector<double> want{1 / 0.502, 1 / 1.2, 1 / 0.4, 200.0 /* gap 0.002 */, 1 / 0.7, 200.0 /* -0.1 */,
                                   1 / 0.698, 200.0 /* wrong order */};
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(h[k], want[k], 1e-12) << k;
}

TEST(Sogrro, OpenShellGradientFromAlphaAndBeta) {
    // nmo 4, na 2, nb 1: pairs (1,2) (1,3) (1,4) (2,3) (2,4).
    SCFOPT.conv = 1.0e-5;
    const std::vector<double> ga{0.1, 0.2, 0.3, 0.4};   // (1,3) (1,4) (2,3) (2,4)
    const std::vector<double> gb{0.5, 0.06, 0.07};       // (1,2) (1,3) (1,4)
    std::vector<double> g(5);
    double gmax = 0;
    sogrro(g.data(), ga.data(), gb.data(), 5, 0, 0, 4, 2, 1, gmax);
    const std::vector<double> want{0.5, 0.08, 0.135, 0.3, 0.4};
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(g[k], want[k], 1e-15) << k;
    EXPECT_DOUBLE_EQ(gmax, 0.5);
}

class Sonewt : public ::testing::Test {
  protected:
    static constexpr int nrot = 6, unit = 15;
    testing_util::ScratchDir scratch_{"sonewt"};
    std::string dir, out;
    std::FILE* log = nullptr;
    std::vector<double> h, w1, w2, w3, x, y, hy;
    void SetUp() override {
        dir = scratch_.path();
        setenv("WORK15", (dir + "/job.F15").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        SCFOPT.conv = 1.0e-5;
        out = dir + "/out";
        log = std::fopen(out.c_str(), "w");
        set_unit_stream(6, log);
        IOFILE.iw = 6;
        seqopn(unit, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        h = random_vec(nrot, 1, 0.5, 2.0);
        for (auto* v : {&w1, &w2, &w3, &x, &y, &hy}) v->assign(nrot, 0.0);
    }
    void TearDown() override {
        seqclo(unit, "DELETE");
        set_unit_stream(6, stdout);
        std::fclose(log);
    }
    void step(const std::vector<double>& g, const std::vector<double>& gp, std::vector<double>& s, double& gmax,
              int& itso) {
        sonewt(h.data(), g.data(), gp.data(), s.data(), w1.data(), w2.data(), w3.data(), x.data(), y.data(),
               hy.data(), gmax, nrot, itso, unit);
    }
    std::string printed() {
        std::fflush(log);
        std::FILE* f = std::fopen(out.c_str(), "r");
        std::string s;
        for (int ch; (ch = std::fgetc(f)) != EOF;) s += char(ch);
        std::fclose(f);
        return s;
    }
    // Records on the history file, read back from its start.
    int records() {
        seqrew(unit);
        std::vector<double> v(nrot);
        int n = 0;
        for (;;) {
            int64_t len = nrot;
            sqread(unit, v.data(), len);
            if (len == 0) return n;
            ++n;
        }
    }
};

TEST_F(Sonewt, FirstStepIsMinusHTimesG) {
    const auto g = random_vec(nrot, 2, -0.01, 0.01);
    std::vector<double> s(nrot, 5.0);
    double gmax = 0.01;
    int itso = 1;
    step(g, g, s, gmax, itso);
    for (int i = 0; i < nrot; ++i) EXPECT_EQ(s[i], -h[i] * g[i]) << i;
    EXPECT_EQ(itso, 1);
    EXPECT_EQ(records(), 0);
}

// With GP = 0 the gradient change y is G itself, so the step -H_new G must be -S by the secant
// condition H_new y = S that every BFGS update satisfies, whatever history came before.
TEST_F(Sonewt, UpdateSatisfiesTheSecantCondition) {
    const std::vector<double> zero(nrot, 0.0);
    int itso = 1;
    double gmax = 0.01;
    std::vector<double> s(nrot);
    step(random_vec(nrot, 3, -0.01, 0.01), zero, s, gmax, itso);
    for (int k = 2; k <= 4; ++k) {
        itso = k;
        const auto y = random_vec(nrot, 10 + k, -0.01, 0.01);
        // A previous step with s.y > 0, as a descent history has it.
        std::vector<double> sprev(nrot);
        for (int i = 0; i < nrot; ++i) sprev[i] = (h[i] + 0.3 * (i % 2)) * y[i];
        std::vector<double> snew = sprev;
        step(y, zero, snew, gmax, itso);
        EXPECT_EQ(itso, k);
        for (int i = 0; i < nrot; ++i) EXPECT_NEAR(snew[i], -sprev[i], 1e-15) << "itso " << k << " " << i;
    }
    // Three update steps stored three triples.
    EXPECT_EQ(records(), 9);
}

// A step along which the gradient fell (s.y <= 0, negative curvature) does not join the history:
// the step is the one the history alone gives, nothing is written, and the count drops back so
// that the history on the file and the count agree at the next step.
TEST_F(Sonewt, NegativeCurvatureStepLeavesTheHistoryAlone) {
    const std::vector<double> zero(nrot, 0.0);
    int itso = 1;
    double gmax = 0.01;
    std::vector<double> s(nrot);
    step(random_vec(nrot, 3, -0.01, 0.01), zero, s, gmax, itso);
    // One good update: s.y > 0.
    itso = 2;
    const auto y = random_vec(nrot, 21, -0.01, 0.01);
    std::vector<double> s1(nrot);
    for (int i = 0; i < nrot; ++i) s1[i] = (h[i] + 0.2) * y[i];
    std::vector<double> s2 = s1;
    step(y, zero, s2, gmax, itso);
    ASSERT_EQ(itso, 2);
    ASSERT_EQ(records(), 3);
    // The step the history gives for a new gradient g, measured with a step of zero curvature
    // (s = 0 makes s.y = 0).
    const auto g = random_vec(nrot, 22, -0.01, 0.01);
    std::vector<double> gp(nrot);
    for (int i = 0; i < nrot; ++i) gp[i] = g[i] + 0.5 * y[i];
    std::vector<double> flat(nrot, 0.0);
    itso = 3;
    step(g, gp, flat, gmax, itso);
    EXPECT_EQ(itso, 2);
    EXPECT_EQ(records(), 3);
    // The same gradients after a step along which the gradient grew the other way: s.y < 0.
    std::vector<double> back(nrot);
    for (int i = 0; i < nrot; ++i) back[i] = 0.3 * y[i];  // y_new = g - gp = -0.5 y, so s.y < 0
    itso = 3;
    step(g, gp, back, gmax, itso);
    EXPECT_EQ(itso, 2);
    EXPECT_EQ(records(), 3);
    for (int i = 0; i < nrot; ++i) EXPECT_NEAR(back[i], flat[i], 1e-16) << i;
    // That step is a descent step: it lowers the energy to first order along -g.
    double descent = 0;
    for (int i = 0; i < nrot; ++i) descent += back[i] * g[i];
    EXPECT_LT(descent, 0.0);
}

TEST_F(Sonewt, TinyGradientIsNotCounted) {
    const std::vector<double> zero(nrot, 0.0);
    std::vector<double> s(nrot, 1.0e-3);
    const auto g = random_vec(nrot, 4, -1.0e-9, 1.0e-9);
    double gmax = 1.0e-9;  // below 0.001 * CONV
    int itso = 3;
    step(g, zero, s, gmax, itso);
    EXPECT_EQ(itso, 2);
    EXPECT_EQ(records(), 0);
    for (int i = 0; i < nrot; ++i) EXPECT_EQ(s[i], -h[i] * g[i]);
}

TEST_F(Sonewt, LargeStepIsScaledToRootOfTenthTimesItsNorm) {
    h.assign(nrot, 1.0);
    std::vector<double> g(nrot, 0.15), s(nrot);  // r = 0.15
    double gmax = 0.15;
    int itso = 1;
    step(g, g, s, gmax, itso);
    double r = 0;
    for (double v : s) r += v * v;
    r = std::sqrt(r / nrot);
    EXPECT_NEAR(r, std::sqrt(0.1 * 0.15), 1e-15);
    EXPECT_NE(printed().find(" SOSCF IS SCALING ROTATION ANGLE MATRIX, SQCDF=    0.150000\n"), std::string::npos);
}

TEST_F(Sonewt, HugeStepLateStopsTheRun) {
    h.assign(nrot, 1.0);
    const std::vector<double> g(nrot, 2.0);
    std::vector<double> s(nrot);
    // A tiny GMAX skips the update: ITSO drops from 7 to 6, still past the fifth step, and r = 2.
    double gmax = 1.0e-12;
    int itso = 7;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(step(g, g, s, gmax, itso), ::testing::ExitedWithCode(911 & 255),
                "THE ROTATION ANGLE VECTOR HAS A HUGE NORM, SQCDF=   2.000E.00");
}

// In an FMO run the same step fails only the n-mer: GMAX -123 and no step, the run goes on.
TEST_F(Sonewt, HugeStepLateInFragmentRunReturnsFailure) {
    h.assign(nrot, 1.0);
    const std::vector<double> g(nrot, 2.0);
    std::vector<double> s(nrot, 0.5);
    double gmax = 1.0e-12;
    int itso = 7;
    FMOINF.nfg = 2;
    step(g, g, s, gmax, itso);
    FMOINF.nfg = 0;
    EXPECT_EQ(gmax, -123.0);
    EXPECT_NE(printed().find("THE ROTATION ANGLE VECTOR HAS A HUGE NORM, SQCDF=   2.000E+00"), std::string::npos);
    EXPECT_EQ(printed().find("SCALING"), std::string::npos);
}

TEST(Sotran, RotatedOrbitalsStayOrthonormal) {
    const int n = 6, nmo = 5, na = 2, nb = 2, nrot = nb * (nmo - nb);
    const auto c0 = orthonormal(n, nmo, 8);
    auto c = c0;
    const auto x = random_vec(nrot, 9, -0.3, 0.3);
    std::vector<double> u(nmo * nmo), q(nmo);
    sotran(x.data(), c.data(), u.data(), q.data(), 0, nmo, n, na, nb, 0.5);
    for (int i = 0; i < nmo; ++i)
        for (int j = 0; j < nmo; ++j) {
            double s = 0;
            for (int r = 0; r < n; ++r) s += c[i * n + r] * c[j * n + r];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << " " << j;
        }
    // To first order a virtual orbital gains x times the occupied one: check with a tiny step.
    std::vector<double> xs(nrot, 0.0);
    xs[0] = 1.0e-7;  // pair (1,3)
    c = c0;
    sotran(xs.data(), c.data(), u.data(), q.data(), 0, nmo, n, na, nb, 0.5);
    for (int r = 0; r < n; ++r) {
        EXPECT_NEAR(c[2 * n + r], c0[2 * n + r] + 1.0e-7 * c0[r], 1e-13) << r;
        EXPECT_NEAR(c[r], c0[r] - 1.0e-7 * c0[2 * n + r], 1e-13) << r;
    }
}

// Orthonormalised in column order: the columns taken in blocks meet the same operations as one by
// one, so U equals the plain Gram-Schmidt to the last bit (with several blocks and a part block).
TEST(Sotran, BlockedGramSchmidtIsTheColumnOrderOne) {
    const int n = 41, nmo = 41, na = 13, nb = 13, nrot = nb * (nmo - nb);
    auto c = orthonormal(n, nmo, 4);
    const auto x = random_vec(nrot, 5, -0.2, 0.2);
    std::vector<double> u(nmo * nmo), q(nmo);
    sotran(x.data(), c.data(), u.data(), q.data(), 0, nmo, n, na, nb, 0.5);
    std::vector<double> w(nmo * nmo, 0.0);
    int k = 0;
    for (int i = 0; i < na; ++i)
        for (int j = nb; j < nmo; ++j, ++k) {
            w[size_t(j) * nmo + i] = x[k];
            w[size_t(i) * nmo + j] = -x[k];
        }
    for (int i = 0; i < nmo; ++i) w[size_t(i) * nmo + i] += 1;
    const int one = 1;
    for (int j = 0; j < nmo; ++j) {
        double* wj = w.data() + size_t(j) * nmo;
        for (int i = 0; i < j; ++i) {
            const double* wi = w.data() + size_t(i) * nmo;
            const double a = -ddot_(&nmo, wi, &one, wj, &one);
            daxpy_(&nmo, &a, wi, &one, wj, &one);
        }
        double s = 0;
        for (int r = 0; r < nmo; ++r) s += wj[r] * wj[r];
        const double norm = std::sqrt(s);
        for (int r = 0; r < nmo; ++r) wj[r] /= norm;
    }
    for (int e = 0; e < nmo * nmo; ++e) ASSERT_EQ(u[e], w[e]) << e;
    for (int i = 0; i < nmo; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int r = 0; r < n; ++r) s += c[i * n + r] * c[j * n + r];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << i << " " << j;
        }
}

// A semi-empirical run takes the factored closed-shell rotation: the same orbitals as the
// column-order Gram-Schmidt, to rounding.
TEST(Sotran, FactoredRotationOfASemiEmpiricalRun) {
    const int n = 37, nmo = 33, na = 11, nb = 11, nrot = nb * (nmo - nb);
    const auto c0 = orthonormal(n, nmo, 12);
    const auto x = random_vec(nrot, 13, -0.3, 0.3);
    std::vector<double> u(nmo * nmo), q(nmo);
    auto plain = c0;
    sotran(x.data(), plain.data(), u.data(), q.data(), 0, nmo, n, na, nb, 0.5);
    std::memcpy(WFNOPT.semi, "PM3 ", 4);
    auto factored = c0;
    sotran(x.data(), factored.data(), u.data(), q.data(), 0, nmo, n, na, nb, 0.5);
    std::memcpy(WFNOPT.semi, "NONE", 4);
    for (size_t e = 0; e < plain.size(); ++e) EXPECT_NEAR(factored[e], plain[e], 1e-13) << e;
    EXPECT_NE(factored, plain);  // the other road was taken
}

}  // namespace
