// The Jacobi sweeps of the Boys and population localisations on made-up criterion matrices, the
// transition populations, and the generator that draws the orbital order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "properties/local_internal.h"
#include "scf/scfmi.h"

namespace korvid {
namespace {

using loc::tri;
using test::Capture;

// k packed nocc x nocc symmetric matrices with random elements.
std::vector<double> random_criteria(int k, int nocc, unsigned seed, double offdiag = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> c(size_t(k) * nocc * (nocc + 1) / 2);
    for (int m = 0; m < k; ++m)
        for (int i = 0; i < nocc; ++i)
            for (int j = 0; j <= i; ++j) c[m * nocc * (nocc + 1) / 2 + tri(i, j)] = (i == j ? 2.0 : offdiag) * u(rng);
    return c;
}

// T^T D T for each packed matrix D.
std::vector<double> transform(const std::vector<double>& d, const std::vector<double>& t, int k, int nocc) {
    const size_t np = size_t(nocc) * (nocc + 1) / 2;
    std::vector<double> out(d.size(), 0.0);
    for (int m = 0; m < k; ++m)
        for (int i = 0; i < nocc; ++i)
            for (int j = 0; j <= i; ++j) {
                double x = 0;
                for (int p = 0; p < nocc; ++p)
                    for (int q = 0; q < nocc; ++q)
                        x += t[p + size_t(i) * nocc] * d[m * np + tri(p, q)] * t[q + size_t(j) * nocc];
                out[m * np + tri(i, j)] = x;
            }
    return out;
}

double sum_of(const std::vector<double>& d, int k, int nocc) {
    const size_t np = size_t(nocc) * (nocc + 1) / 2;
    double l = 0;
    for (int m = 0; m < k; ++m)
        for (int i = 0; i < nocc; ++i) l += d[m * np + tri(i, i)] * d[m * np + tri(i, i)];
    return l;
}

struct Sweeps {
    int k, nocc;
    std::vector<double> crit, t;
    std::vector<int32_t> mask, order, list;
    int sweeps = 0;
    double change = 0;
    Sweeps(int k_, int nocc_, std::vector<double> c)
        : k(k_),
          nocc(nocc_),
          crit(std::move(c)),
          t(size_t(nocc_) * nocc_),
          mask(size_t(nocc_) * nocc_, 0),
          order(nocc_),
          list(nocc_) {}
    // Every run starts the generator from the same seed, so runs of one matrix take one path.
    loc::SweepEnd run(bool boys = true, int maxloc = 250, double cvg = 1.0e-6) {
        INFOA.na = INFOA.num = 6;
        std::vector<double> v(36, 0.3);
        lmornd(1.0, v.data(), 6);
        return loc::sweep_attempt(loc::Style{boys, boys ? 6 : 3}, k, nocc, crit.data(), t.data(), mask.data(),
                                  order.data(), list.data(), cvg, maxloc, sweeps, change);
    }
    void bar(int i, int j) { mask[i + size_t(j) * nocc] = mask[j + size_t(i) * nocc] = 1; }
};

class Sweep : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        OUTPUT = Output{};
    }
};

// At convergence every pair is a maximum of the sum along its own rotation: the first derivative
// sum_k D_k(i,j) (D_k(j,j) - D_k(i,i)) vanishes and small turns either way lose; the rotated
// matrices are T^T D T with T orthogonal.
TEST_F(Sweep, ConvergedOrbitalsMaximiseTheSumPairByPair) {
    for (int k : {3, 5}) {
        SCOPED_TRACE(k);
        const int nocc = 7;
        const std::vector<double> d0 = random_criteria(k, nocc, 11 + k);
        Sweeps s(k, nocc, d0);
        Capture out;
        ASSERT_EQ(s.run(k == 3, 250, 1.0e-8), loc::SweepEnd::converged);
        const size_t np = size_t(nocc) * (nocc + 1) / 2;
        for (int i = 0; i < nocc; ++i)
            for (int j = 0; j < i; ++j) {
                double b = 0;
                for (int m = 0; m < k; ++m)
                    b += s.crit[m * np + tri(i, j)] * (s.crit[m * np + tri(j, j)] - s.crit[m * np + tri(i, i)]);
                EXPECT_NEAR(b, 0.0, 1.0e-8) << i << "," << j;
                for (double th : {-1.0e-3, 1.0e-3}) {
                    double g = 0;
                    const double c = std::cos(th), sn = std::sin(th);
                    for (int m = 0; m < k; ++m) {
                        const double a = s.crit[m * np + tri(i, i)], bb = s.crit[m * np + tri(j, j)],
                                     x = s.crit[m * np + tri(i, j)];
                        const double ai = c * c * a + sn * sn * bb + 2 * sn * c * x;
                        const double bj = sn * sn * a + c * c * bb - 2 * sn * c * x;
                        g += ai * ai + bj * bj - a * a - bb * bb;
                    }
                    EXPECT_LE(g, 1.0e-12) << i << "," << j;
                }
            }
        const std::vector<double> again = transform(d0, s.t, k, nocc);
        for (size_t e = 0; e < again.size(); ++e) EXPECT_NEAR(again[e], s.crit[e], 1.0e-10);
        for (int i = 0; i < nocc; ++i)
            for (int j = 0; j < nocc; ++j) {
                double x = 0;
                for (int p = 0; p < nocc; ++p) x += s.t[p + size_t(i) * nocc] * s.t[p + size_t(j) * nocc];
                EXPECT_NEAR(x, i == j ? 1.0 : 0.0, 1.0e-12);
            }
        EXPECT_GT(sum_of(s.crit, k, nocc), sum_of(d0, k, nocc));
    }
}

// Masked pairs never mix: two blocks (as the doubly and singly occupied orbitals of ROHF) and an
// excluded orbital, whose row and column of T stay those of the unit matrix.
TEST_F(Sweep, MaskedPairsNeverMix) {
    const int nocc = 6;
    Sweeps s(3, nocc, random_criteria(3, nocc, 5));
    for (int i = 0; i < 3; ++i)
        for (int j = 3; j < nocc; ++j) s.bar(i, j);
    for (int j = 0; j < nocc; ++j) s.bar(1, j);
    Capture out;
    ASSERT_EQ(s.run(), loc::SweepEnd::converged);
    for (int i = 0; i < nocc; ++i)
        for (int j = 0; j < nocc; ++j) {
            const double x = s.t[i + size_t(j) * nocc];
            if (i == 1 || j == 1) {
                EXPECT_EQ(x, i == j ? 1.0 : 0.0) << i << "," << j;
            }
            if ((i < 3) != (j < 3)) {
                EXPECT_EQ(x, 0.0) << i << "," << j;
            }
        }
    // The localisation sum leaves the excluded orbital out.
    std::vector<double> c = s.crit;
    const double with = loc::locsum(c.data(), 3, nocc, s.mask.data());
    c[tri(1, 1)] += 10.0;
    EXPECT_DOUBLE_EQ(loc::locsum(c.data(), 3, nocc, s.mask.data()), with);
}

// Orbitals that are localized already (far-apart fragments: no coupling between them) have no
// rotation to make: the first sweep changes nothing and converges.
TEST_F(Sweep, LocalizedOrbitalsConvergeInTheFirstSweep) {
    Sweeps s(3, 5, random_criteria(3, 5, 9, 0.0));
    const std::vector<double> d0 = s.crit;
    Capture out;
    EXPECT_EQ(s.run(), loc::SweepEnd::converged);
    EXPECT_EQ(s.sweeps, 1);
    EXPECT_EQ(s.change, 0.0);
    EXPECT_EQ(s.crit, d0);
}

// One orbital: nothing can turn, and the change of the sweep (which divides by nocc(nocc-1)) is 0.
TEST_F(Sweep, OneOrbitalConvergesAtOnce) {
    Sweeps s(3, 1, random_criteria(3, 1, 3));
    Capture out;
    EXPECT_EQ(s.run(), loc::SweepEnd::converged);
    EXPECT_EQ(s.sweeps, 1);
    EXPECT_EQ(s.change, 0.0);
    EXPECT_EQ(s.t[0], 1.0);
}

// The sweep limit: one sweep with a change far above CVGLOC does not converge; reaching the limit
// with a change below CVGLOC (but above the 0.001 CVGLOC that stops the sweeps early) converges.
TEST_F(Sweep, TheSweepLimitEndsAnAttempt) {
    const std::vector<double> d0 = random_criteria(3, 7, 21);
    Capture out;
    Sweeps s(3, 7, d0);
    EXPECT_EQ(s.run(true, 1, 1.0e-12), loc::SweepEnd::not_converged);
    EXPECT_EQ(s.sweeps, 1);
    EXPECT_GT(s.change, 1.0e-3);
    Sweeps q(3, 7, d0);
    ASSERT_EQ(q.run(true, 4, 0.0), loc::SweepEnd::not_converged);
    ASSERT_EQ(q.sweeps, 4);
    ASSERT_GT(q.change, 0.0);
    Sweeps p(3, 7, d0);
    EXPECT_EQ(p.run(true, 4, 2.0 * q.change), loc::SweepEnd::converged);
    EXPECT_EQ(p.sweeps, 4);
    EXPECT_EQ(p.change, q.change);
}

// Every tenth sweep prints its change; the population form prints after every sweep as well
// when NPRINT is -7, so twice on the tenth.
TEST_F(Sweep, ProgressLines) {
    const std::vector<double> d0 = random_criteria(3, 8, 4);
    {
        Sweeps s(3, 8, d0);
        Capture out;
        s.run(true, 10, 0.0);
        const std::string t = out.text();
        EXPECT_EQ(t.rfind(" BOYS ITERATION  10 ORBITAL CHANGE=", 0), 0u) << t;
        EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1);
    }
    {
        OUTPUT.nprint = -7;
        Sweeps s(3, 8, d0);
        Capture out;
        s.run(false, 10, 0.0);
        const auto lines = out.lines();
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[0].substr(0, 32), " ITERATION   1   ORBITAL CHANGE=");
        EXPECT_EQ(lines[9].substr(0, 14), " ITERATION  10");
        EXPECT_EQ(lines[10].substr(0, 14), " ITERATION  10");
    }
    {
        OUTPUT.nprint = -23;
        Sweeps s(3, 8, d0);
        Capture out;
        s.run(true, 10, 0.0);
        EXPECT_EQ(out.text(), "");
    }
}

// When the rotation of best angle still loses beyond 1e-8 (here by rounding: criteria of size
// 1e8 whose coupling gains less than their last digit), the second trial at the other stationary
// angle loses too, and the localisation ends with the no-gain message and the trial values.
TEST_F(Sweep, NoRotationThatGainsEndsTheLocalisation) {
    bool seen = false;
    for (int step = 0; step < 2000 && !seen; ++step) {
        std::vector<double> c(3 * 3, 0.0);
        // two orbitals, x component only
        c[tri(0, 0)] = 1.0e8 + 0.37 * step;
        c[tri(1, 1)] = 1.0e8 + 0.37 * step + 1.0e-3;
        c[tri(1, 0)] = 1.0e-5;
        Sweeps s(3, 2, c);
        Capture out;
        const loc::SweepEnd end = s.run();
        if (end != loc::SweepEnd::no_gain) continue;
        seen = true;
        const auto lines = out.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], " NO ROTATION INCREASES DIPOLE INTEGRALS --- LOCALIZATION ABORTED");
        EXPECT_TRUE(lines[1] == " I=  1  J=  2" || lines[1] == " I=  2  J=  1") << lines[1];
        EXPECT_EQ(lines[2].substr(0, 7), " THETA=");
        EXPECT_NE(lines[2].find("TOTAL CHANGE TO THIS POINT ="), std::string::npos);
        // The population form says so in its own words, on a line that begins with 0.
        Sweeps p(3, 2, c);
        Capture out2;
        ASSERT_EQ(p.run(false), loc::SweepEnd::no_gain);
        EXPECT_EQ(out2.lines()[0], "0NO ROTATION INCREASES ATOMIC POPULATIONS --- LOCALIZATION ABORTED");
    }
    EXPECT_TRUE(seen);
}

// Mulliken transition populations against the plain double sum over basis-function pairs; their
// sum over atoms is the orbital overlap.
TEST(TransitionPopulations, MatchTheDoubleSum) {
    const int num = 5, nocc = 3, nat = 2;
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(size_t(num) * num), s(size_t(num) * (num + 1) / 2), sq(size_t(num) * num);
    for (double& x : v) x = u(rng);
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j) {
            const double x = i == j ? 1.0 : 0.2 * u(rng);
            s[tri(i, j)] = x;
            sq[i + size_t(j) * num] = sq[j + size_t(i) * num] = x;
        }
    const std::vector<int32_t> atom = {0, 0, 1, 1, 1};
    std::vector<double> r1(num), r2(num), q(size_t(nat) * nocc * (nocc + 1) / 2);
    loc::transition_populations(v.data(), s.data(), atom.data(), num, nocc, nat, r1.data(), r2.data(), q.data());
    const size_t np = size_t(nocc) * (nocc + 1) / 2;
    for (int i = 0; i < nocc; ++i)
        for (int j = 0; j <= i; ++j) {
            double want[2] = {0, 0}, ovl = 0;
            for (int mu = 0; mu < num; ++mu)
                for (int nu = 0; nu < num; ++nu) {
                    const double t =
                        0.5 * v[mu + size_t(i) * num] * v[nu + size_t(j) * num] * sq[mu + size_t(nu) * num];
                    want[atom[mu]] += t;
                    want[atom[nu]] += t;
                    ovl += 2 * t;
                }
            EXPECT_NEAR(q[tri(i, j)], want[0], 1.0e-13);
            EXPECT_NEAR(q[np + tri(i, j)], want[1], 1.0e-13);
            EXPECT_NEAR(q[tri(i, j)] + q[np + tri(i, j)], ovl, 1.0e-13);
        }
}

// The generator: a seed from the orbital matrix, the fractional part of (pi + x)^5 after it.
// With fewer than six alpha electrons the seed element V(K+1, K+6) would lie past the matrix;
// it is V(K+1, NUM) then.
TEST(Lmornd, SeedsFromTheOrbitalsAndStaysInsideTheMatrix) {
    const double pi = std::numbers::pi;
    auto frac5 = [](double x) {
        x = std::pow(x, 5);
        return x - std::trunc(x);
    };
    struct Case {
        int na, num, row, col;  // the element that seeds, 1-based
    };
    for (const Case c : {Case{8, 20, 13, 18}, Case{1, 4, 4, 4}, Case{2, 11, 10, 11}, Case{5, 12, 8, 12}}) {
        SCOPED_TRACE(c.na);
        INFOA.na = c.na;
        INFOA.num = c.num;
        // Only the matrix itself: any read past it would be a fault (and caught under the sanitizers).
        std::vector<double> v(size_t(c.num) * c.num);
        for (size_t e = 0; e < v.size(); ++e) v[e] = 0.001 * double(e + 1);
        const double x0 = lmornd(1.0, v.data(), c.num);
        const double want = frac5(pi + pi / 4 * v[(c.row - 1) + size_t(c.col - 1) * c.num]);
        EXPECT_DOUBLE_EQ(x0, want);
        const double x1 = lmornd(0.0, nullptr, 0);
        EXPECT_DOUBLE_EQ(x1, frac5(pi + x0));
        EXPECT_GE(x1, 0.0);
        EXPECT_LT(x1, 1.0);
        // Seeding again from the same orbitals repeats the sequence.
        EXPECT_DOUBLE_EQ(lmornd(1.0, v.data(), c.num), x0);
        EXPECT_DOUBLE_EQ(lmornd(0.0, nullptr, 0), x1);
    }
}

}  // namespace
}  // namespace korvid
