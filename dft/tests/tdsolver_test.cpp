// The pieces of the restricted TDDFT eigensolver: the reduced random-phase problem solves its
// equations (full space and a single vector), the correction vectors of a root equal to an
// orbital-energy difference stay finite, the initial vectors follow the exchange sort, the
// subspace grows by orthonormal vectors only, and the pair and packing helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/daf.h"
#include "core/run.h"
#include "dft/tddft_internal.h"

using namespace korvid;

namespace {

std::vector<double> spd(int n, unsigned seed, double shift) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    std::vector<double> m(size_t(n) * n), a(size_t(n) * n, 0.0);
    for (double& x : m) x = u(g);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) a[size_t(j) * n + i] += m[size_t(i) * n + k] * m[size_t(j) * n + k];
            if (i == j) a[size_t(j) * n + i] += shift + 0.1 * i;
        }
    return a;
}

std::vector<double> mul(const std::vector<double>& a, const double* x, int n) {
    std::vector<double> y(size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) y[size_t(i)] += a[size_t(j) * n + i] * x[j];
    return y;
}

void quiet() {
    PAR = Par{};
    PAR.maswrk = 0;
}

}  // namespace

// With the unit vectors as the subspace the reduced matrices are A+B and A-B themselves: every root
// then satisfies (A+B)(X+Y) = w (X-Y) and (A-B)(X-Y) = w (X+Y), with (X+Y)'(X-Y) = 1, increasing.
TEST(TdSolver, ReducedProblemSolvesTheRandomPhaseEquations) {
    quiet();
    const int n = 6;
    const std::vector<double> apb = spd(n, 3, 0.8), amb = spd(n, 4, 0.6);
    std::vector<double> rp = apb, rm = amb, u(size_t(n) * n), v(size_t(n) * n), w2(static_cast<size_t>(n));
    rpaeig(w2.data(), u.data(), v.data(), rp.data(), rm.data(), n);
    for (int k = 0; k < n; ++k) {
        ASSERT_GT(w2[size_t(k)], 0.0);
        if (k > 0) {
            EXPECT_GE(w2[size_t(k)], w2[size_t(k - 1)]);
        }
        const double w = std::sqrt(w2[size_t(k)]);
        const double* xpy = v.data() + size_t(k) * n;
        const double* xmy = u.data() + size_t(k) * n;
        const std::vector<double> a = mul(apb, xpy, n), b = mul(amb, xmy, n);
        double norm = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(a[size_t(i)], w * xmy[i], 1e-12);
            EXPECT_NEAR(b[size_t(i)], w * xpy[i], 1e-12);
            norm += xpy[i] * xmy[i];
        }
        EXPECT_NEAR(norm, 1.0, 1e-12);
    }
    // One vector: w^2 = RP RM, and the same equations in the one dimension.
    double p1 = 0.9, m1 = 0.4, u1 = 0, v1 = 0, s1 = 0;
    rpaeig(&s1, &u1, &v1, &p1, &m1, 1);
    EXPECT_NEAR(s1, 0.9 * 0.4, 1e-15);
    const double w = std::sqrt(s1);
    EXPECT_NEAR(0.9 * v1, w * u1, 1e-15);
    EXPECT_NEAR(0.4 * u1, w * v1, 1e-15);
    EXPECT_NEAR(u1 * v1, 1.0, 1e-15);
}

// A root exactly at an orbital-energy difference: the corrections stay finite, the pair of that
// difference dominating them; converged roots and roots with a negative square get none.
TEST(TdSolver, CorrectionDenominatorAtAnOrbitalEnergyDifference) {
    quiet();
    const int nov = 4, ns = 2;
    const std::vector<double> de = {0.5, 0.7, 0.7, 0.9};
    const std::vector<double> w = {0.7, 0.95};
    std::vector<double> pxy(size_t(nov) * ns), qxy(pxy.size()), xmy(pxy.size()), xpy(pxy.size());
    for (size_t k = 0; k < pxy.size(); ++k) {
        pxy[k] = 0.1 + 0.01 * double(k);
        qxy[k] = -0.05 + 0.02 * double(k);
        xmy[k] = 0.3 - 0.03 * double(k);
        xpy[k] = 0.2 + 0.015 * double(k);
    }
    std::vector<double> corr(size_t(2 * nov * ns), 99.0);
    double maxerr = 0;
    const bool conv = rparesvec(corr.data(), pxy.data(), qxy.data(), xmy.data(), xpy.data(), w.data(), de.data(), nov,
                                ns, maxerr, 1e-7, 0);
    EXPECT_FALSE(conv);
    EXPECT_GT(maxerr, 1e-7);
    for (double x : corr) EXPECT_TRUE(std::isfinite(x));
    // the two degenerate pairs of root 1 (de = w) take the floored denominator
    const double r11 = pxy[1] - w[0] * xmy[1];
    EXPECT_NEAR(corr[1], r11 / 1.0e-8, 1e-6 * std::fabs(r11 / 1.0e-8));
    EXPECT_GT(std::fabs(corr[1]), 1e5 * std::fabs(corr[0]));
    // the others divide by w - de
    EXPECT_NEAR(corr[0], (pxy[0] - w[0] * xmy[0]) / (w[0] - de[0]), 1e-14);
    EXPECT_NEAR(corr[size_t(nov) * ns + 3], (qxy[3] - w[0] * xpy[3]) / (w[0] - de[3]), 1e-14);
    // A root below NNEG gets no correction and no test; a loose tolerance converges the rest.
    std::fill(corr.begin(), corr.end(), 99.0);
    EXPECT_TRUE(rparesvec(corr.data(), pxy.data(), qxy.data(), xmy.data(), xpy.data(), w.data(), de.data(), nov, ns,
                          maxerr, 1.0, 1));
    for (double x : corr) EXPECT_EQ(x, 0.0);
}

// A state far from its root ("LARGE ERROR DETECTED") stays out of the largest error but is not
// converged: it keeps its correction vectors, whatever the other states do.
TEST(TdSolver, LargeErrorStateIsNotConverged) {
    quiet();
    const int nov = 3, ns = 2;
    const std::vector<double> de = {0.4, 0.6, 0.8};
    const std::vector<double> w = {0.5, 0.7};
    struct Case {
        const char* what;
        double r0, r1;  // residual element of states 1 and 2 in every (A+B) pair
        bool converged;
        double maxerr;
    };
    const Case cases[] = {
        {"both converged", 1e-6, 2e-6, true, 3 * 4e-12},
        {"one large, one converged", 2.0, 1e-6, false, 3e-12},
        {"all large", 1.0, 3.0, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> xmy(size_t(nov) * ns, 0.1), xpy(xmy.size(), 0.2), pxy(xmy.size()), qxy(xmy.size());
        for (int s = 0; s < ns; ++s)
            for (int p = 0; p < nov; ++p) {
                const size_t k = size_t(s) * nov + p;
                pxy[k] = w[size_t(s)] * xmy[k] + (s == 0 ? c.r0 : c.r1);
                qxy[k] = w[size_t(s)] * xpy[k];
            }
        std::vector<double> corr(size_t(2 * nov * ns), 99.0);
        double maxerr = -1;
        EXPECT_EQ(rparesvec(corr.data(), pxy.data(), qxy.data(), xmy.data(), xpy.data(), w.data(), de.data(), nov,
                            ns, maxerr, 1e-10, 0),
                  c.converged);
        EXPECT_NEAR(maxerr, c.maxerr, 1e-12 * std::max(1.0, c.maxerr));
        for (int s = 0; s < ns; ++s) {
            const double r = s == 0 ? c.r0 : c.r1;
            const bool open = r * r * nov > 1e-10;
            for (int p = 0; p < nov; ++p) {
                const double want = open ? r / (w[size_t(s)] - de[size_t(p)]) : 0.0;
                EXPECT_NEAR(corr[size_t(s) * nov + p], want, 1e-12 * std::max(1.0, std::fabs(want)))
                    << "state " << s << " pair " << p;
                EXPECT_NEAR(corr[size_t(ns + s) * nov + p], 0.0, 1e-12);
            }
        }
    }
}

TEST(TdSolver, InitialVectorsFollowTheExchangeSort) {
    quiet();
    // 2 occupied, 3 virtual orbitals; pairs (i, a) occupied fastest.
    const int nocc = 2, nmo = 5, nov = 6, nt = 3, mxvec = 4;
    const std::vector<double> eps = {-1.0, -0.5, 0.2, 0.1, 0.6};
    std::vector<int32_t> pairs(static_cast<size_t>(2 * nov)), index(static_cast<size_t>(nov));
    std::vector<double> de(static_cast<size_t>(nov)), b(size_t(nov) * mxvec, 7.0);
    tdinivec(eps.data(), pairs.data(), de.data(), index.data(), b.data(), nmo, nov, nocc, nt, mxvec);
    const int expect_pairs[12] = {1, 3, 2, 3, 1, 4, 2, 4, 1, 5, 2, 5};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(pairs[size_t(k)], expect_pairs[k]);
    // Delta in pair order: 1.2 0.7 1.1 0.6 1.6 1.1
    const double dex[6] = {1.2, 0.7, 1.1, 0.6, 1.6, 1.1};
    for (int p = 0; p < nov; ++p) EXPECT_DOUBLE_EQ(de[size_t(p)], dex[p]);
    // unit vectors on the three smallest: pairs 4, 2, then 3 or 6 (1.1 twice: the exchange sort keeps 3 first)
    const int unit[3] = {4, 2, 3};
    for (int k = 0; k < mxvec; ++k)
        for (int p = 0; p < nov; ++p)
            EXPECT_EQ(b[size_t(k) * nov + p], k < nt && p + 1 == unit[k] ? 1.0 : 0.0) << k << " " << p;
    // one state's dominant pair, the first on ties
    const std::vector<double> x = {0.1, -0.8, 0.8, 0.2, 0.0, 0.0};
    int occ = 0, vir = 0;
    mocvir(x.data(), 0, nov, occ, vir, pairs.data());
    EXPECT_EQ(occ, 2);
    EXPECT_EQ(vir, 3);
}

TEST(TdSolver, SubspaceGrowsByOrthonormalVectors) {
    quiet();
    const int nov = 5, ns = 2, mxvec = 5;
    std::vector<double> b(size_t(nov) * mxvec, 0.0);
    b[0] = 1.0;                // e1
    b[size_t(nov) + 1] = 1.0;  // e2
    // corrections: one along e1 (dependent), two new directions, one combination of them
    std::vector<double> corr(size_t(2 * ns * nov), 0.0);
    corr[0] = 3.0;
    corr[size_t(nov) + 0] = 1.0, corr[size_t(nov) + 2] = 2.0;
    corr[size_t(2 * nov) + 3] = -1.0, corr[size_t(2 * nov) + 1] = 0.5;
    corr[size_t(3 * nov) + 2] = 1.0, corr[size_t(3 * nov) + 3] = 1.0;
    bool overflow = false;
    const int nvec = rpanewb(nov, ns, mxvec, b.data(), corr.data(), 2, overflow);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(nvec, 4);
    for (int i = 0; i < nvec; ++i)
        for (int j = 0; j < nvec; ++j) {
            double s = 0;
            for (int p = 0; p < nov; ++p) s += b[size_t(i) * nov + p] * b[size_t(j) * nov + p];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
        }
    // No room for a fifth independent one beyond mxvec 4.
    std::vector<double> b2(b);
    const std::vector<double> c2 = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int n2 = rpanewb(nov, ns, 4, b2.data(), c2.data(), 4, overflow);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(n2, 5);
}

TEST(TdSolver, PackingHelpers) {
    const int n = 3;
    const std::vector<double> s = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // column-major
    std::vector<double> p(6);
    gentocan(s.data(), p.data(), n);
    EXPECT_EQ(p, (std::vector<double>{1, 2, 5, 3, 6, 9}));
    tdpcmden(p.data(), s.data(), n);
    EXPECT_EQ(p, (std::vector<double>{2, 6, 10, 10, 14, 18}));
    // iatogentd puts pair values in the occupied-row, virtual-column block
    const int nocc = 1, nmo = 3, nov = 2;
    const std::vector<double> b = {0.5, -0.25};
    std::vector<double> z(9, 3.0);
    iatogentd(b.data(), z.data(), nmo, nov, nocc, 0);
    EXPECT_EQ(z, (std::vector<double>{0, 0, 0, 0.5, 0, 0, -0.25, 0, 0}));
}
