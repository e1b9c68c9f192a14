// Machine constants, the pivoted QR factorisation with its damped solve, and bounded nonlinear
// least squares on an exponential fit with a known solution.
#include <gtest/gtest.h>

#include <cmath>

#include "mm/mm.h"

using namespace korvid;

namespace {

void fresh(const std::vector<std::string>& keys = {}) {
    KEYS = Keys{};
    set_keys(keys);
    MINIMA = Minima{};
}

// y = a exp(-b t) + c at t = 0, 0.25, ..., 4.75, from a = 2, b = 0.7, c = 0.5; a fourth
// parameter, when there is one, enters nothing (its Jacobian column is zero).
constexpr int M = 20;
double tt(int i) { return 0.25 * i; }
double yy(int i) { return 2.0 * std::exp(-0.7 * tt(i)) + 0.5; }
void residuals(int m, int, const double* x, double* f) {
    for (int i = 0; i < m; ++i) f[i] = x[0] * std::exp(-x[1] * tt(i)) + x[2] - yy(i);
}

// The least-squares a and c for a fixed b (2 x 2 normal equations).
void linear_fit(double b, double& a, double& c) {
    double see = 0, se = 0, sy = 0, sey = 0;
    for (int i = 0; i < M; ++i) {
        const double e = std::exp(-b * tt(i));
        see += e * e, se += e, sy += yy(i), sey += e * yy(i);
    }
    const double det = see * M - se * se;
    a = (sey * M - se * sy) / det;
    c = (see * sy - se * sey) / det;
}

struct FitRun {
    std::vector<double> x, f, g;
    std::vector<int> writes;
    std::string out;
};

FitRun fit(std::vector<double> x, const std::vector<double>& lo, const std::vector<double>& hi, double grdmin,
        bool quiet = false) {
    FitRun r;
    const int n = int(x.size());
    r.f.assign(M, 0.0);
    r.g.assign(size_t(n), 0.0);
    std::vector<double> fjac(size_t(M * n));
    testing::internal::CaptureStdout();
    square(M, n, lo.data(), hi.data(), x.data(), r.f.data(), r.g.data(), fjac.data(), M, grdmin, residuals,
           [&](int iter, const double*, const double*, int, const double*) { r.writes.push_back(iter); });
    r.out = testing::internal::GetCapturedStdout();
    if (!quiet) std::printf("%s", r.out.c_str());
    r.x = x;
    return r;
}

}  // namespace

TEST(FeldorLeastSquares, MachineConstants) {
    const double eps = precise(2);
    EXPECT_NE(1.0 + eps, 1.0);
    EXPECT_EQ(1.0 + eps * 0.9090909090909091, 1.0);
    EXPECT_LT(eps, 3e-16);
    const double tiny = precise(1);
    EXPECT_GE(tiny, 2.3e-308);
    EXPECT_LT(tiny * 0.9090909090909091, 2.3e-308);
    const double huge = precise(3);
    EXPECT_EQ(huge + 1.0, huge);
    EXPECT_NE(huge / 1.1 / 1.1 + 1.0, huge / 1.1 / 1.1);
    EXPECT_EQ(precise(0), 1.0);
}

// qrsolv on the pivoted factor of a 7 x 4 matrix solves min |Ax - b|^2 + |Dx|^2, the same as
// the normal equations (A'A + D^2) x = A'b; with a zero column and D = 0 the triangle is
// singular and the component from the zero diagonal on is 0, the rest the reduced solution.
TEST(FeldorLeastSquares, PivotedQrAndDampedSolve) {
    const int m = 7, n = 4;
    auto elem = [](int i, int j) { return std::cos(1.3 * i + 0.7 * j * j) + (i == j ? 2.0 : 0.0); };
    std::vector<double> b(m);
    for (int i = 0; i < m; ++i) b[size_t(i)] = std::sin(0.4 + i);
    for (int singular = 0; singular < 2; ++singular) {
        SCOPED_TRACE(singular);
        std::vector<double> a(size_t(m * n)), a0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) a[size_t(i + m * j)] = singular && j == 1 ? 0.0 : elem(i, j);
        a0 = a;
        std::vector<double> d = singular ? std::vector<double>(n, 0.0) : std::vector<double>{0.3, 1.1, 0.0, 0.7};
        std::vector<int32_t> ipvt(n);
        std::vector<double> rdiag(n), work(n), qtb = b;
        qrfact(m, n, a.data(), m, true, ipvt.data(), rdiag.data(), work.data());
        // the diagonal of R decreases in size under pivoting and the zero column comes last
        for (int j = 1; j < n; ++j) EXPECT_LE(std::fabs(rdiag[size_t(j)]), std::fabs(rdiag[size_t(j - 1)]) + 1e-12);
        if (singular) EXPECT_EQ(ipvt[n - 1], 1);
        for (int j = 0; j < n; ++j) {
            if (a[size_t(j + m * j)] != 0) {
                double t = 0;
                for (int i = j; i < m; ++i) t += a[size_t(i + m * j)] * qtb[size_t(i)];
                t /= a[size_t(j + m * j)];
                for (int i = j; i < m; ++i) qtb[size_t(i)] -= t * a[size_t(i + m * j)];
            }
            a[size_t(j + m * j)] = rdiag[size_t(j)];
        }
        std::vector<double> x(n), sdiag(n), w(n);
        qrsolv(n, a.data(), m, ipvt.data(), d.data(), qtb.data(), x.data(), sdiag.data(), w.data());
        // normal equations over the columns that are not zero
        std::vector<int> cols;
        for (int j = 0; j < n; ++j)
            if (!(singular && j == 1)) cols.push_back(j);
        const int k = int(cols.size());
        std::vector<double> ne(size_t(k * (k + 1)));
        for (int p = 0; p < k; ++p) {
            for (int q = 0; q < k; ++q) {
                double s = 0;
                for (int i = 0; i < m; ++i) s += a0[size_t(i + m * cols[size_t(p)])] * a0[size_t(i + m * cols[size_t(q)])];
                if (p == q) s += d[size_t(cols[size_t(p)])] * d[size_t(cols[size_t(p)])];
                ne[size_t(p * (k + 1) + q)] = s;
            }
            double s = 0;
            for (int i = 0; i < m; ++i) s += a0[size_t(i + m * cols[size_t(p)])] * b[size_t(i)];
            ne[size_t(p * (k + 1) + k)] = s;
        }
        for (int c = 0; c < k; ++c)
            for (int r = c + 1; r < k; ++r) {
                const double f = ne[size_t(r * (k + 1) + c)] / ne[size_t(c * (k + 1) + c)];
                for (int q = c; q <= k; ++q) ne[size_t(r * (k + 1) + q)] -= f * ne[size_t(c * (k + 1) + q)];
            }
        std::vector<double> ref(static_cast<size_t>(k));
        for (int r = k - 1; r >= 0; --r) {
            double s = ne[size_t(r * (k + 1) + k)];
            for (int q = r + 1; q < k; ++q) s -= ne[size_t(r * (k + 1) + q)] * ref[size_t(q)];
            ref[size_t(r)] = s / ne[size_t(r * (k + 1) + r)];
        }
        for (int p = 0; p < k; ++p) EXPECT_NEAR(x[size_t(cols[size_t(p)])], ref[size_t(p)], 1e-12);
        if (singular) {
            EXPECT_EQ(x[1], 0.0);
            EXPECT_EQ(sdiag[n - 1], 0.0);
        }
        // R is kept in the upper triangle
        for (int j = 0; j < n; ++j) EXPECT_EQ(a[size_t(j + m * j)], rdiag[size_t(j)]);
    }
}

// The exponential fit from (1, 0.3, 0) inside generous bounds recovers (2, 0.7, 0.5) to 1e-8
// (gradient criterion 1e-10, a function floor below it) with "Normal Termination"; the write routine sees iteration 0 and every iteration but the last.
TEST(FeldorLeastSquares, ExponentialFitIsRecovered) {
    fresh({"FCTMIN 1e-30"});  // the default floor (1e-10) would stop at residuals of ~3e-6
    const FitRun r = fit({1.0, 0.3, 0.0}, {0.0, 0.01, -5.0}, {10.0, 5.0, 5.0}, 1e-10);
    EXPECT_EQ(square_end(), "converged");
    EXPECT_NEAR(r.x[0], 2.0, 1e-8);
    EXPECT_NEAR(r.x[1], 0.7, 1e-8);
    EXPECT_NEAR(r.x[2], 0.5, 1e-8);
    EXPECT_NE(r.out.find(" Levenberg-Marquardt Nonlinear Least Squares :"), std::string::npos);
    EXPECT_NE(r.out.find(" LS Iter    F Value      Total G     Active G    N Active   F Calls"), std::string::npos);
    EXPECT_NE(r.out.find("\n SQUARE  --  Normal Termination of Least Squares"), std::string::npos) << r.out;
    ASSERT_GE(r.writes.size(), 2u);
    for (size_t k = 0; k < r.writes.size(); ++k) EXPECT_EQ(r.writes[k], int(k));
    // the last iteration's line is printed, its write is not
    char last[16];
    std::snprintf(last, sizeof last, "\n%6d", r.writes.back() + 1);
    EXPECT_NE(r.out.find(last), std::string::npos) << r.out;
}

// With b bounded above by 0.5 the fit ends on that bound, with a and c the least-squares values
// for b = 0.5; a start above the bound is projected onto it; a start outside below the lower
// bound of c with the gradient pointing inside is released and fitted.
TEST(FeldorLeastSquares, ActiveBoundsAreRespected) {
    double a, c;
    linear_fit(0.5, a, c);
    for (double b0 : {0.3, 3.0}) {
        SCOPED_TRACE(b0);
        fresh({"PRINTOUT 0"});
        const FitRun r = fit({1.0, b0, -2.0}, {0.0, 0.01, -1.0}, {10.0, 0.5, 5.0}, 1e-10, true);
        EXPECT_EQ(r.out.find("LS Iter"), std::string::npos);
        EXPECT_EQ(r.x[1], 0.5);
        EXPECT_NEAR(r.x[0], a, 1e-8);
        EXPECT_NEAR(r.x[2], c, 1e-8);
        EXPECT_LE(r.x[0], 10.0);
        EXPECT_GE(r.x[2], -1.0);
        // the bound parameter's gradient points out of the box
        EXPECT_LT(r.g[1], 0.0);
    }
}

// A fourth parameter that enters no residual makes the Jacobian singular: the unbounded fit
// still returns through the zero-diagonal rule, leaves that parameter where it started and fits
// the others.
TEST(FeldorLeastSquares, SingularJacobianStillReturns) {
    fresh({"PRINTOUT 0"});
    const double big = 1e30;
    const FitRun r = fit({1.0, 0.3, 0.0, 0.25}, {-big, -big, -big, -big}, {big, big, big, big}, 1e-10, true);
    EXPECT_FALSE(square_end().empty());
    EXPECT_EQ(r.x[3], 0.25);
    EXPECT_NEAR(r.x[0], 2.0, 1e-7);
    EXPECT_NEAR(r.x[1], 0.7, 1e-7);
    EXPECT_NEAR(r.x[2], 0.5, 1e-7);
    for (double v : r.x) EXPECT_TRUE(std::isfinite(v));
}

// MAXITER 2 prints the limit block; a start already at the solution returns after the head and
// iteration 0 with no termination message; too many parameters or residuals are refused.
TEST(FeldorLeastSquares, LimitsAndEarlyReturns) {
    fresh({"MAXITER 2"});
    FitRun r = fit({1.0, 0.3, 0.0}, {0.0, 0.01, -5.0}, {10.0, 5.0, 5.0}, 0.0, true);
    EXPECT_EQ(square_end(), "maxiter");
    EXPECT_NE(r.out.find("\n SQUARE  --  Maximum Number of Allowed Iterations"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n     2 "), std::string::npos);
    EXPECT_EQ(r.out.find("\n     3 "), std::string::npos);

    fresh();
    r = fit({2.0, 0.7, 0.5}, {0.0, 0.01, -5.0}, {10.0, 5.0, 5.0}, 0.0, true);
    EXPECT_EQ(r.writes, std::vector<int>{0});
    EXPECT_EQ(r.out.find("SQUARE  --"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n     0 "), std::string::npos) << r.out;

    fresh();
    std::vector<double> x(MAXLSQ + 1, 1.0), lo(MAXLSQ + 1, 0.0), hi(MAXLSQ + 1, 2.0), f(1), g(MAXLSQ + 1), j(MAXLSQ + 1);
    double crit = 0;
    int calls = 0;
    const LsqResidual count = [&](int, int, const double*, double*) { ++calls; };
    testing::internal::CaptureStdout();
    square(1, MAXLSQ + 1, lo.data(), hi.data(), x.data(), f.data(), g.data(), j.data(), 1, crit, count, LsqWriter());
    std::vector<double> f2(MAXRSD + 1), j2(size_t(MAXRSD + 1) * 2);
    square(MAXRSD + 1, 2, lo.data(), hi.data(), x.data(), f2.data(), g.data(), j2.data(), MAXRSD + 1, crit, count,
           LsqWriter());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n SQUARE  --  Too many Parameters, Increase value of MAXLSQ\n"
                   "\n SQUARE  --  Too many Residuals, Increase value of MAXRSD\n");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(crit, 0.0);
}
