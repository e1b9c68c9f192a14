// The matrix routines of the TDHF code against plain loops over random matrices (with a leading
// dimension larger than the bounds where the routine takes one), the trace combinations of the
// non-iterative beta at their limits, the pieces of the first-order iteration, and the
// extrapolation of the response Fock-like matrices on a sequence whose limit is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/pool.h"
#include "core/records/tdhf.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "response/tdhf_internal.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

std::vector<double> random_matrix(int rows, int cols, unsigned seed) {
    std::vector<double> m(size_t(rows) * cols);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : m) v = u(rng);
    return m;
}

using korvid::testing_util::max_diff;

TEST(TdhfMatrices, RestrictedTracesEqualTheirSums) {
    const int l = 9;  // leading dimension; the bounds stay within 7
    const std::vector<double> a = random_matrix(l, l, 1), b = random_matrix(l, l, 2), c = random_matrix(l, l, 3);
    auto at = [l](const std::vector<double>& m, int i, int j) { return m[size_t(j) * l + i]; };
    struct Bounds {
        int nr, ni;
    } cases[] = {{3, 7}, {7, 3}, {0, 7}, {7, 0}, {1, 1}};
    for (const Bounds& bd : cases) {
        SCOPED_TRACE("bounds " + std::to_string(bd.nr) + ", " + std::to_string(bd.ni));
        double sub = 0, dgu = 0, gud = 0, gdu = 0;
        for (int j = 0; j < bd.nr; ++j)
            for (int k = 0; k < bd.ni; ++k)
                for (int m = 0; m < bd.ni; ++m) {
                    sub += at(a, j, k) * at(b, k, m) * at(c, m, j);
                    dgu += at(a, k, j) * at(b, k, m) * at(c, m, j);
                    gud += at(a, j, k) * at(b, k, m) * at(c, j, m);
                    gdu += at(a, j, k) * at(b, m, k) * at(c, m, j);
                }
        EXPECT_NEAR(trsub(a.data(), b.data(), c.data(), bd.nr, bd.ni, l), 2 * sub, 1e-13);
        EXPECT_NEAR(trudgu(a.data(), b.data(), c.data(), bd.nr, bd.ni, l), 2 * dgu, 1e-13);
        EXPECT_NEAR(trugud(a.data(), b.data(), c.data(), bd.nr, bd.ni, l), 2 * gud, 1e-13);
        EXPECT_NEAR(trugdu(a.data(), b.data(), c.data(), bd.nr, bd.ni, l), 2 * gdu, 1e-13);
    }
}

TEST(TdhfMatrices, ProductsTransformsAndCopies) {
    const int n = 6;
    const size_t nn = size_t(n) * n;
    const std::vector<double> a = random_matrix(n, n, 4), b = random_matrix(n, n, 5), c = random_matrix(n, n, 6),
                              d = random_matrix(n, n, 7);
    auto at = [n](const std::vector<double>& m, int i, int j) { return m[size_t(j) * n + i]; };
    // aval: minus the trace of A B; with the identity, minus the trace of A.
    double tr = 0, tra = 0;
    std::vector<double> one(nn, 0.0);
    for (int i = 0; i < n; ++i) {
        one[size_t(i) * n + i] = 1.0;
        tra += at(a, i, i);
        for (int k = 0; k < n; ++k) tr += at(a, i, k) * at(b, k, i);
    }
    EXPECT_NEAR(aval(a.data(), b.data(), n), -tr, 1e-13);
    EXPECT_NEAR(aval(a.data(), one.data(), n), -tra, 1e-14);

    // transff: B = C' A C, A kept.
    std::vector<double> t(nn), w(nn), ref(nn, 0.0);
    const std::vector<double> a0 = a;
    transff(a.data(), t.data(), c.data(), w.data(), n);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            for (int r = 0; r < n; ++r)
                for (int s = 0; s < n; ++s) ref[size_t(q) * n + p] += at(c, r, p) * at(a, r, s) * at(c, s, q);
    EXPECT_LT(max_diff(t, ref), 1e-13);
    EXPECT_EQ(a, a0);

    // tf: R = B C - C B + D A - A D.
    std::fill(ref.begin(), ref.end(), 0.0);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            for (int r = 0; r < n; ++r)
                ref[size_t(q) * n + p] += at(b, p, r) * at(c, r, q) - at(c, p, r) * at(b, r, q) +
                                          at(d, p, r) * at(a, r, q) - at(a, p, r) * at(d, r, q);
    tf(a.data(), b.data(), c.data(), d.data(), t.data(), n);
    EXPECT_LT(max_diff(t, ref), 1e-13);

    // trspou: modes 2 and 3 transpose with the factor, any other copies and ignores it.
    for (int mode : {1, 2, 3, 0}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        trspou(t.data(), a.data(), n, mode, -2.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                EXPECT_EQ(t[size_t(k) * n + i], mode == 2 || mode == 3 ? -2.0 * at(a, k, i) : at(a, i, k));
    }
}

TEST(TdhfMatrices, TraceCombinationsVanishAtTheirLimits) {
    const int n = 5;
    std::vector<double> m[6];
    for (int k = 0; k < 6; ++k) m[k] = random_matrix(n, n, 20u + unsigned(k));
    const std::vector<double> zero(size_t(n) * n, 0.0);
    // No virtual orbitals: every difference is a trace less itself.
    EXPECT_EQ(betal1(m[0].data(), m[1].data(), m[2].data(), m[3].data(), m[4].data(), m[5].data(), n, n), 0.0);
    EXPECT_EQ(betall(m[0].data(), m[1].data(), m[2].data(), m[3].data(), m[4].data(), m[5].data(), n, n), 0.0);
    EXPECT_EQ(betcom(m[0].data(), m[1].data(), m[2].data(), m[3].data(), n, n), 0.0);
    // All first arguments zero.
    EXPECT_EQ(betal1(zero.data(), m[1].data(), zero.data(), m[3].data(), zero.data(), m[5].data(), 2, n), 0.0);
    EXPECT_EQ(betall(zero.data(), m[1].data(), zero.data(), m[3].data(), zero.data(), m[5].data(), 2, n), 0.0);
    EXPECT_EQ(betcom(zero.data(), m[1].data(), zero.data(), m[3].data(), 2, n), 0.0);
    // The two-equal-fields form of SHG is the general one with its last two fields the same:
    // beta(-2w;w,w) is then symmetric in its last two indices.
    const double com = betcom(m[0].data(), m[1].data(), m[2].data(), m[3].data(), 2, n);
    const double all = betall(m[2].data(), m[3].data(), m[0].data(), m[1].data(), m[0].data(), m[1].data(), 2, n);
    EXPECT_NE(com, 0.0);
    EXPECT_NEAR(com, all, 1e-12 * std::fabs(all));
}

TEST(TdhfMatrices, FirstIterationIsTheUncoupledResponse) {
    const int n = 6, o = 2;
    const size_t nn = size_t(n) * n;
    const std::vector<double> fp = random_matrix(n, n, 30);
    const std::vector<double> e = {-2.0, -0.5, 0.3, 0.7, 1.1, 2.4};
    for (double w : {0.0, 0.1}) {
        SCOPED_TRACE("w " + std::to_string(w));
        std::vector<double> u(nn, 5.0), uprev(nn, 0.0);
        bool converged = false;
        double delta = 0;
        makeuf(u.data(), uprev.data(), fp.data(), e.data(), converged, n, o, w, 1e-5, delta);
        double big = 0;
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) {
                const double v = u[size_t(q) * n + p];
                big = std::max(big, std::fabs(v));
                const bool po = p < o, qo = q < o;
                // U(k,a) = F'(k,a) / (e_a - e_k - w) and U(a,k) = F'(a,k) / (e_k - e_a - w).
                if (po == qo)
                    EXPECT_EQ(v, 0.0) << p << " " << q;
                else
                    EXPECT_DOUBLE_EQ(v, fp[size_t(q) * n + p] / (e[size_t(q)] - e[size_t(p)] - w));
            }
        EXPECT_EQ(delta, big);
        EXPECT_FALSE(converged);
        EXPECT_EQ(uprev, u);
        // The same U again: no change, converged.
        makeuf(u.data(), uprev.data(), fp.data(), e.data(), converged, n, o, w, 1e-5, delta);
        EXPECT_EQ(delta, 0.0);
        EXPECT_TRUE(converged);
    }
}

TEST(TdhfMatrices, FirstOrderDensity) {
    const int n = 6, o = 2;
    const size_t nn = size_t(n) * n;
    const std::vector<double> c = random_matrix(n, n, 40), u = random_matrix(n, n, 41);
    auto at = [n](const std::vector<double>& m, int i, int j) { return m[size_t(j) * n + i]; };
    std::vector<double> d(nn), s1(size_t(n) * o), s2(size_t(n) * o), ref(nn, 0.0);
    densf(u.data(), c.data(), d.data(), s1.data(), s2.data(), n, o);
    for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s)
            for (int q = 0; q < n; ++q)
                for (int k = 0; k < o; ++k)
                    ref[size_t(s) * n + r] +=
                        2.0 * (at(c, r, q) * at(u, q, k) * at(c, s, k) - at(c, r, k) * at(u, k, q) * at(c, s, q));
    EXPECT_LT(max_diff(d, ref), 1e-13);
    // A static response (U antisymmetric, occupied-virtual blocks only) has a symmetric density.
    std::vector<double> ua(nn, 0.0);
    for (int a = o; a < n; ++a)
        for (int k = 0; k < o; ++k) {
            ua[size_t(k) * n + a] = at(u, a, k);
            ua[size_t(a) * n + k] = -at(u, a, k);
        }
    densf(ua.data(), c.data(), d.data(), s1.data(), s2.data(), n, o);
    for (int r = 0; r < n; ++r)
        for (int s = 0; s < r; ++s) EXPECT_NEAR(d[size_t(s) * n + r], d[size_t(r) * n + s], 1e-14);
}

// Matrices F_k = F + a r^k A + b s^k B converge to F. The extrapolation waits for the counter of
// the iterations (raised after each) to reach the interval of ACONV and for the fourth matrix,
// and then, the two ratios being found from the last four matrices, lands on F itself.
TEST(TdhfMatrices, ExtrapolationLandsOnTheLimitOfTwoGeometricModes) {
    int64_t words = 0;
    setfm(words);
    ACONV.minit = 4;
    const int64_t nn = 16;
    const std::vector<double> lim = random_matrix(4, 4, 50), a = random_matrix(4, 4, 51), b = random_matrix(4, 4, 52);
    const double r = 0.6, s = -0.3;
    Extrapolation x;
    for (int k = 1; k <= 5; ++k) {
        std::vector<double> f(static_cast<size_t>(nn));
        for (int64_t q = 0; q < nn; ++q)
            f[size_t(q)] = lim[size_t(q)] + std::pow(r, k) * a[size_t(q)] + std::pow(s, k) * b[size_t(q)];
        const std::vector<double> f0 = f;
        TDTEMP.iter = x.counter;
        extpns(f.data(), x, nn, k);
        if (k < 5) {
            EXPECT_EQ(f, f0) << "iteration " << k;
            EXPECT_EQ(x.counter, k - 1);
        } else {
            EXPECT_LT(max_diff(f, lim), 1e-12);
            EXPECT_GT(max_diff(f0, lim), 1e-2);
            EXPECT_EQ(x.counter, 0);
            EXPECT_EQ(TDTEMP.iter, 0);
            EXPECT_EQ(x.h1, f) << "the history starts again from the extrapolated matrix";
        }
        ++x.counter;
    }
    int64_t hw = 0;
    bigfm(hw);
}

}  // namespace
