// DIIS of the response solvers: on a linear fixed-point iteration it must reach the exact solution
// far sooner than the plain iteration, for one vector and for an alpha and beta pair.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/cpdiis.h"

namespace korvid {
namespace {

// x = M x + b with a contraction M (spectral radius about 0.9): plain iteration needs ~200 steps
// for 1e-10.
struct Fixed {
    int n = 6;
    std::vector<double> m, b, exact;
    Fixed() {
        m.assign(size_t(n) * n, 0.0);
        b.assign(size_t(n), 0.0);
        for (int i = 0; i < n; ++i) {
            b[size_t(i)] = 1.0 + 0.3 * i;
            for (int j = 0; j < n; ++j) m[size_t(i) * n + j] = (i == j ? 0.8 : 0.02 * (1 + ((i + 2 * j) % 3)));
        }
        // Exact solution of (I - M) x = b by Gaussian elimination.
        std::vector<double> a(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[size_t(i) * n + j] = (i == j ? 1.0 : 0.0) - m[size_t(i) * n + j];
        exact = b;
        for (int k = 0; k < n; ++k)
            for (int i = k + 1; i < n; ++i) {
                const double f = a[size_t(i) * n + k] / a[size_t(k) * n + k];
                for (int j = k; j < n; ++j) a[size_t(i) * n + j] -= f * a[size_t(k) * n + j];
                exact[size_t(i)] -= f * exact[size_t(k)];
            }
        for (int i = n - 1; i >= 0; --i) {
            for (int j = i + 1; j < n; ++j) exact[size_t(i)] -= a[size_t(i) * n + j] * exact[size_t(j)];
            exact[size_t(i)] /= a[size_t(i) * n + i];
        }
    }
    std::vector<double> step(const std::vector<double>& x) const {
        std::vector<double> y(b);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) y[size_t(i)] += m[size_t(i) * n + j] * x[size_t(j)];
        return y;
    }
};

TEST(CpDiis, ReachesTheFixedPointQuickly) {
    const Fixed f;
    CpDiis s;
    s.reset(10);
    std::vector<double> x(size_t(f.n), 0.0);
    int it = 0;
    double dev = 1;
    for (it = 1; it <= 40 && dev > 1e-10; ++it) {
        std::vector<double> y = f.step(x), e(size_t(f.n));
        for (int i = 0; i < f.n; ++i) e[size_t(i)] = y[size_t(i)] - x[size_t(i)];
        cpdiis(s, y.data(), e.data(), f.n, 5.0);
        x = y;
        dev = 0;
        for (int i = 0; i < f.n; ++i) dev = std::max(dev, std::fabs(x[size_t(i)] - f.exact[size_t(i)]));
    }
    EXPECT_LT(dev, 1e-10);
    EXPECT_LE(it, 15);
}

TEST(CpDiis, AlphaAndBetaPairExtrapolateTogether) {
    const Fixed f;
    CpDiis s;
    s.reset(8);
    std::vector<double> xa(size_t(f.n), 0.0), xb(size_t(f.n), 1.0);
    double dev = 1;
    for (int it = 1; it <= 40 && dev > 1e-10; ++it) {
        std::vector<double> ya = f.step(xa), yb = f.step(xb), e(size_t(2 * f.n));
        for (int i = 0; i < f.n; ++i) {
            e[size_t(i)] = ya[size_t(i)] - xa[size_t(i)];
            e[size_t(f.n + i)] = yb[size_t(i)] - xb[size_t(i)];
        }
        cdiisu(s, ya.data(), f.n, yb.data(), f.n, e.data(), 2 * f.n, 5.0);
        xa = ya, xb = yb;
        dev = 0;
        for (int i = 0; i < f.n; ++i)
            dev = std::max({dev, std::fabs(xa[size_t(i)] - f.exact[size_t(i)]), std::fabs(xb[size_t(i)] - f.exact[size_t(i)])});
    }
    EXPECT_LT(dev, 1e-10);
}

TEST(CpDiis, NoExtrapolationWhileTheErrorIsAboveTheStartThreshold) {
    CpDiis s;
    s.reset(4);
    std::vector<double> x = {1, 2, 3}, e = {10, 0, 0};
    const double emax = cpdiis(s, x.data(), e.data(), 3, 0.05);
    EXPECT_EQ(emax, 10);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
}

}  // namespace
}  // namespace korvid
