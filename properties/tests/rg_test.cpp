// The general real eigensolver on a table of matrices (symmetric, defective, with complex pairs,
// with rows and columns the balancing isolates, badly scaled): eigenvalues against LAPACK's dgeev,
// every A z = lambda z, the pair order and layout; the completion codes and the special forms
// (diagonal, triangular, n = 1, n > nm).
#include "properties/rg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "core/blas.h"

namespace korvid {
namespace {

using Vec = std::vector<double>;
using Cplx = std::complex<double>;

struct Case {
    std::string name;
    int n;
    Vec a;  // column-major, n x n
    bool symmetric;
    double tol;  // on the eigenvalues against dgeev (a defective pair splits by ~sqrt(eps))
};

Vec from_rows(int n, std::initializer_list<double> rows) {
    Vec a(size_t(n) * n);
    int k = 0;
    for (double v : rows) {
        a[size_t(k / n + (k % n) * n)] = v;
        ++k;
    }
    return a;
}

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back(
        {"symmetric", 4,
         from_rows(4, {4.0, 1.0, -2.0, 0.5, 1.0, 3.0, 0.25, -1.0, -2.0, 0.25, 1.5, 0.75, 0.5, -1.0, 0.75, -2.0}), true,
         1e-12});
    // 2 I + u v^T with v.u = 0: the eigenvalue 2 four times, with a Jordan block of order 2.
    c.push_back({"defective", 4,
                 from_rows(4, {3.0, -1.0, 1.0, 2.0, 2.0, 0.0, 2.0, 4.0, -1.0, 1.0, 1.0, -2.0, 1.0, -1.0, 1.0, 4.0}),
                 false, 1e-6});
    // Two complex pairs and a real eigenvalue.
    c.push_back({"complex pairs", 5,
                 from_rows(5, {1.0, -2.0, 0.3,  0.0, 0.7,  2.0,  1.0, -0.4, 0.2, 0.0, 0.1,  0.5, -1.0,
                               3.0, 0.4,  -0.3, 0.0, -3.0, -1.0, 0.2, 0.6,  0.1, 0.2, -0.5, 2.5}),
                 false, 1e-12});
    // Row 2 has only its diagonal (isolated to the bottom), column 4 too (isolated to the left).
    c.push_back({"isolated rows and columns", 5,
                 from_rows(5, {1.0, 2.0, 0.0, 0.0, 3.0, 0.0,  7.0, 0.0, 0.0,  0.0, 0.5, 1.0, -2.0,
                               0.0, 1.5, 0.3, 0.4, 0.9, -5.0, 0.2, 1.0, -1.0, 2.0, 0.0, 0.5}),
                 false, 1e-12});
    // Entries spread over twelve orders of magnitude: the balancing scales them.
    c.push_back({"badly scaled", 3, from_rows(3, {1.0, 1e6, 1e-6, 1e-6, 2.0, 1e-12, 1e6, 1e12, 3.0}), false, 1e-9});
    return c;
}

double residual(int n, const Vec& a, const Vec& wr, const Vec& wi, const Vec& z, int j) {
    // Largest element of A v - lambda v over the largest of v, v = z_j (+ i z_{j+1} in a pair).
    double big = 0, size = 0;
    const bool pair = wi[size_t(j)] != 0;
    const int re = wi[size_t(j)] < 0 ? j - 1 : j;
    const double sgn = wi[size_t(j)] < 0 ? -1.0 : 1.0;
    const Cplx lam(wr[size_t(j)], wi[size_t(j)]);
    for (int i = 0; i < n; ++i) {
        Cplx av = 0;
        for (int k = 0; k < n; ++k) {
            const Cplx vk(z[size_t(k + re * n)], pair ? sgn * z[size_t(k + (re + 1) * n)] : 0.0);
            av += a[size_t(i + k * n)] * vk;
        }
        const Cplx vi(z[size_t(i + re * n)], pair ? sgn * z[size_t(i + (re + 1) * n)] : 0.0);
        big = std::max(big, std::abs(av - lam * vi));
        size = std::max(size, std::abs(vi));
    }
    return size > 0 ? big / size : 1e300;
}

TEST(GeneralEigen, MatricesOfTheTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const int n = c.n;
        Vec a = c.a, wr(static_cast<size_t>(n)), wi(static_cast<size_t>(n)), z(size_t(n) * n);
        std::vector<int> iv1(static_cast<size_t>(n));
        Vec fv1(static_cast<size_t>(n));
        int ierr = -1;
        rg(n, n, a.data(), wr.data(), wi.data(), 1, z.data(), iv1.data(), fv1.data(), ierr);
        ASSERT_EQ(ierr, 0);

        // Eigenvalues only: the same values in the same positions.
        Vec a0 = c.a, wr0(static_cast<size_t>(n)), wi0(static_cast<size_t>(n)), z0(1);
        int ierr0 = -1;
        rg(n, n, a0.data(), wr0.data(), wi0.data(), 0, z0.data(), iv1.data(), fv1.data(), ierr0);
        ASSERT_EQ(ierr0, 0);
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(wr0[size_t(j)], wr[size_t(j)], 1e-13 * (1 + std::fabs(wr[size_t(j)]))) << j;
            EXPECT_NEAR(wi0[size_t(j)], wi[size_t(j)], 1e-13 * (1 + std::fabs(wi[size_t(j)]))) << j;
        }

        // Against dgeev, as sets.
        Vec al = c.a, lr(static_cast<size_t>(n)), li(static_cast<size_t>(n)), work(size_t(8 * n));
        const int lw = 8 * n, one = 1;
        double dummy = 0;
        int info = 0;
        dgeev_("N", "N", &n, al.data(), &n, lr.data(), li.data(), &dummy, &one, &dummy, &one, work.data(), &lw, &info);
        ASSERT_EQ(info, 0);
        std::vector<bool> used(size_t(n), false);
        for (int j = 0; j < n; ++j) {
            int best = -1;
            double d = 1e300;
            for (int k = 0; k < n; ++k)
                if (!used[size_t(k)]) {
                    const double e = std::abs(Cplx(wr[size_t(j)], wi[size_t(j)]) - Cplx(lr[size_t(k)], li[size_t(k)]));
                    if (e < d) d = e, best = k;
                }
            used[size_t(best)] = true;
            EXPECT_LT(d, c.tol * (1 + std::abs(Cplx(lr[size_t(best)], li[size_t(best)])))) << j;
        }

        // Pairs in consecutive positions, positive imaginary part first; every vector an eigenvector.
        for (int j = 0; j < n; ++j) {
            if (wi[size_t(j)] > 0) {
                ASSERT_LT(j + 1, n);
                EXPECT_EQ(wr[size_t(j + 1)], wr[size_t(j)]);
                EXPECT_EQ(wi[size_t(j + 1)], -wi[size_t(j)]);
            }
            if (wi[size_t(j)] < 0) {
                ASSERT_GT(j, 0);
                EXPECT_GT(wi[size_t(j - 1)], 0);
            }
            double anorm = 0;
            for (double v : c.a) anorm = std::max(anorm, std::fabs(v));
            EXPECT_LT(residual(n, c.a, wr, wi, z, j), 1e-14 * anorm * n) << j;
        }

        if (c.symmetric) {
            for (int j = 0; j < n; ++j) EXPECT_EQ(wi[size_t(j)], 0.0);
            for (int i = 0; i < n; ++i) EXPECT_EQ(fv1[size_t(i)], 1.0) << "the balancing scaled a symmetric matrix";
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j) {
                    double s = 0, ni = 0, nj = 0;
                    for (int k = 0; k < n; ++k) {
                        s += z[size_t(k + i * n)] * z[size_t(k + j * n)];
                        ni += z[size_t(k + i * n)] * z[size_t(k + i * n)];
                        nj += z[size_t(k + j * n)] * z[size_t(k + j * n)];
                    }
                    EXPECT_LT(std::fabs(s), 1e-12 * std::sqrt(ni * nj)) << i << " " << j;
                }
        }
    }
}

// The rotation ((0,-1),(1,0)): +i first, one complex eigenvector as its real and imaginary parts.
TEST(GeneralEigen, RotationGivesAConjugatePair) {
    Vec a = from_rows(2, {0.0, -1.0, 1.0, 0.0}), wr(2), wi(2), z(4), fv1(2);
    std::vector<int> iv1(2);
    int ierr = -1;
    rg(2, 2, a.data(), wr.data(), wi.data(), 1, z.data(), iv1.data(), fv1.data(), ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(wr[0], 0.0, 1e-15);
    EXPECT_NEAR(wr[1], 0.0, 1e-15);
    EXPECT_NEAR(wi[0], 1.0, 1e-15);
    EXPECT_NEAR(wi[1], -1.0, 1e-15);
    // A (x + i y) = i (x + i y): A x = -y, A y = x.
    const double x0 = z[0], x1 = z[1], y0 = z[2], y1 = z[3];
    EXPECT_NEAR(-x1, -y0, 1e-15);
    EXPECT_NEAR(x0, -y1, 1e-15);
    EXPECT_NEAR(-y1, x0, 1e-15);
    EXPECT_NEAR(y0, x1, 1e-15);
    EXPECT_GT(x0 * x0 + x1 * x1 + y0 * y0 + y1 * y1, 0.1);
}

// Diagonal and upper triangular matrices: every row isolated, the eigenvalues in their own
// positions; the diagonal matrix's eigenvectors are the unit vectors.
TEST(GeneralEigen, TriangularFormsNeedNoIteration) {
    struct Tri {
        const char* name;
        Vec a;
    };
    const std::vector<Tri> forms = {
        {"diagonal", from_rows(3, {5.0, 0.0, 0.0, 0.0, -2.0, 0.0, 0.0, 0.0, 0.5})},
        {"upper triangular", from_rows(3, {5.0, 1.0, -3.0, 0.0, -2.0, 4.0, 0.0, 0.0, 0.5})},
    };
    for (const Tri& t : forms) {
        SCOPED_TRACE(t.name);
        Vec a = t.a, wr(3), wi(3), z(9), fv1(3);
        std::vector<int> iv1(3);
        int ierr = -1, low = 0, igh = 0;
        Vec b = t.a;
        balanc(3, 3, b.data(), low, igh, fv1.data());
        EXPECT_EQ(low, 1);
        EXPECT_EQ(igh, 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fv1[size_t(i)], double(i + 1)) << "no exchange";
        rg(3, 3, a.data(), wr.data(), wi.data(), 1, z.data(), iv1.data(), fv1.data(), ierr);
        ASSERT_EQ(ierr, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(wr[size_t(i)], t.a[size_t(i + 3 * i)]);
            EXPECT_EQ(wi[size_t(i)], 0.0);
            EXPECT_LT(residual(3, t.a, wr, wi, z, i), 1e-14);
        }
        if (std::string(t.name) == "diagonal") {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_EQ(z[size_t(i + 3 * j)], i == j ? 1.0 : 0.0);
        }
    }
}

// A matrix holding an infinity or a NaN (a shielding tensor of an atom far out): the balancing
// once scaled such a row for ever. rg must come back, and nothing it returns may look like an answer.
TEST(GeneralEigen, NonFiniteEntriesEndTheBalancing) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {inf, -inf, nan}) {
        SCOPED_TRACE(bad);
        const Vec m = from_rows(3, {1.0, 2.0, bad, 0.5, 3.0, 1.0, 2.0, -1.0, 4.0});
        Vec b = m, fv1(3);
        int low = 0, igh = 0;
        balanc(3, 3, b.data(), low, igh, fv1.data());
        EXPECT_EQ(low, 1);
        EXPECT_EQ(igh, 3);
        for (int matz : {0, 1}) {
            Vec a = m, wr(3), wi(3), z(9);
            std::vector<int> iv1(3);
            int ierr = 0;
            rg(3, 3, a.data(), wr.data(), wi.data(), matz, z.data(), iv1.data(), fv1.data(), ierr);
            bool finite = ierr == 0;
            for (int i = 0; i < 3; ++i) finite = finite && std::isfinite(wr[size_t(i)]) && std::isfinite(wi[size_t(i)]);
            EXPECT_FALSE(finite) << "eigenvalues of a matrix holding " << bad;
        }
    }
}

TEST(GeneralEigen, OrderOneAndTooLarge) {
    {
        Vec a = {-3.5}, wr(1), wi(1, 7.0), z(1), fv1(1);
        std::vector<int> iv1(1);
        int ierr = -1;
        rg(1, 1, a.data(), wr.data(), wi.data(), 1, z.data(), iv1.data(), fv1.data(), ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(wr[0], -3.5);
        EXPECT_EQ(wi[0], 0.0);
        EXPECT_EQ(z[0], 1.0);
    }
    {
        // n = 3 on a declared row count of 2: nothing computed.
        Vec a(9, 1.0), wr(3, 9.0), wi(3, 9.0), z(9, 9.0), fv1(3);
        std::vector<int> iv1(3);
        int ierr = -1;
        rg(2, 3, a.data(), wr.data(), wi.data(), 1, z.data(), iv1.data(), fv1.data(), ierr);
        EXPECT_EQ(ierr, 30);
        for (double v : wr) EXPECT_EQ(v, 9.0);
        for (double v : wi) EXPECT_EQ(v, 9.0);
        for (double v : z) EXPECT_EQ(v, 9.0);
        for (double v : a) EXPECT_EQ(v, 1.0);
    }
}

// A leading dimension larger than the order: the rows beyond n are neither read nor written.
TEST(GeneralEigen, LeadingDimensionLargerThanOrder) {
    const Case c = cases()[2];
    const int n = c.n, nm = n + 2;
    Vec a(size_t(nm) * n, 77.0), z(size_t(nm) * n, 55.0), wr(static_cast<size_t>(n)), wi(static_cast<size_t>(n)),
        fv1(static_cast<size_t>(n));
    std::vector<int> iv1(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[size_t(i + j * nm)] = c.a[size_t(i + j * n)];
    int ierr = -1;
    rg(nm, n, a.data(), wr.data(), wi.data(), 1, z.data(), iv1.data(), fv1.data(), ierr);
    ASSERT_EQ(ierr, 0);
    Vec zp(size_t(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) zp[size_t(i + j * n)] = z[size_t(i + j * nm)];
    for (int j = 0; j < n; ++j) {
        EXPECT_LT(residual(n, c.a, wr, wi, zp, j), 1e-11) << j;
        for (int i = n; i < nm; ++i) {
            EXPECT_EQ(a[size_t(i + j * nm)], 77.0);
            EXPECT_EQ(z[size_t(i + j * nm)], 55.0);
        }
    }
}

}  // namespace
}  // namespace korvid
