// Dense matrix utilities: inversion, the lowest eigenpairs of a packed symmetric matrix and
// modified Gram-Schmidt, on matrices whose answers are known by construction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "mm/mm.h"

using namespace korvid;

namespace {

using Mat = std::vector<double>;  // column-major n by n

Mat random_matrix(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Mat a(size_t(n * n));
    for (double& v : a) v = u(g);
    return a;
}
double at(const Mat& a, int n, int r, int c) { return a[size_t(c * n + r)]; }

// Q diag(values) Q^T with Q the orthonormalised columns of a random matrix.
Mat with_spectrum(const std::vector<double>& values, unsigned seed, Mat& q) {
    const int n = int(values.size());
    q = random_matrix(n, seed);
    orthog(n, n, n, q.data());
    Mat a(size_t(n * n), 0.0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int k = 0; k < n; ++k) a[size_t(c * n + r)] += at(q, n, r, k) * values[size_t(k)] * at(q, n, c, k);
    return a;
}

std::vector<double> pack(const Mat& a, int n) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) p.push_back(at(a, n, i, j));
    return p;
}

void eigen(const Mat& a, int n, int nv, std::vector<double>& vals, Mat& vecs) {
    auto p = pack(a, n);
    vals.assign(size_t(nv), 0.0);
    vecs.assign(size_t(n * nv), 0.0);
    std::vector<double> w[7];
    for (auto& v : w) v.assign(size_t(n), 0.0);
    diagq(n, n, nv, p.data(), vals.data(), vecs.data(), w[0].data(), w[1].data(), w[2].data(), w[3].data(),
          w[4].data(), w[5].data(), w[6].data());
}

}  // namespace

// A times its inverse is the unit matrix, for matrices that need row and column interchanges,
// an ill-scaled one and a leading dimension larger than the order.
TEST(MmDenseMatrix, InvertGivesTheInverse) {
    struct Case {
        const char* name;
        int n;
        Mat a;
    };
    std::vector<Case> cases = {
        {"one by one", 1, {2.0}},
        {"zero diagonal", 3, {0, 1, 2, 3, 0, 1, 1, 2, 0}},
        {"random 7", 7, random_matrix(7, 11)},
        {"scaled", 4, {1e3, 2, 0, 1, 0, 1e-3, 3, 0, 5, 0, 2, 1, 0, 4, 0, 7}},
        {"random 30", 30, random_matrix(30, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.n, ld = n + 2;
        std::vector<double> b(size_t(ld * n), -99.0);
        for (int col = 0; col < n; ++col)
            for (int r = 0; r < n; ++r) b[size_t(col * ld + r)] = at(c.a, n, r, col);
        invert(n, ld, b.data());
        for (int r = 0; r < n; ++r)
            for (int col = 0; col < n; ++col) {
                double s = 0;
                for (int k = 0; k < n; ++k) s += at(c.a, n, r, k) * b[size_t(col * ld + k)];
                EXPECT_NEAR(s, r == col ? 1.0 : 0.0, 1e-12) << r << "," << col;
            }
        for (int col = 0; col < n; ++col) EXPECT_EQ(b[size_t(col * ld + n)], -99.0);  // padding untouched
    }
    double one = 2.0;
    invert(1, 1, &one);
    EXPECT_EQ(one, 0.5);
}

TEST(MmDenseMatrixDeath, InvertStopsOnSingularOrLarge) {
    Mat zero_row = {1, 0, 3, 2, 0, 1, 4, 0, 2};  // row 2 is zero
    EXPECT_EXIT(
        {
            dup2(2, 1);
            invert(3, 3, zero_row.data());
            std::exit(3);
        },
        testing::ExitedWithCode(143), "INVERT  --  Cannot Invert a Singular Matrix");
    Mat big(101 * 101, 1.0);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            invert(101, 101, big.data());
            std::exit(3);
        },
        testing::ExitedWithCode(143), "INVERT  --  Matrix Too Large; Increase MAXINV");
}

// The lowest eigenvalues in ascending order with orthonormal eigenvectors that satisfy
// A v = lambda v: known spectra, a double eigenvalue, a tridiagonal matrix, a partial set.
TEST(MmDenseMatrix, DiagqFindsTheLowestEigenpairs) {
    {
        const Mat a = {3, 0, 0, 0, 1, 0, 0, 0, 2};
        std::vector<double> vals;
        Mat v;
        eigen(a, 3, 3, vals, v);
        EXPECT_NEAR(vals[0], 1, 1e-12);
        EXPECT_NEAR(vals[1], 2, 1e-12);
        EXPECT_NEAR(vals[2], 3, 1e-12);
        const int axis[3] = {1, 2, 0};
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(std::fabs(at(v, 3, axis[j], j)), 1.0, 1e-12);
    }
    struct Case {
        const char* name;
        std::vector<double> spectrum;
        int nv;
    };
    const Case cases[] = {
        {"distinct", {-2.5, 0.3, 1.0, 4.0, 7.5, 9.0}, 6},
        {"double", {1.0, 1.0, 2.0, 3.5, -1.0}, 5},
        {"lowest three of eight", {5, -3, 2, 8, 0.5, 1, -0.25, 4}, 3},
        {"wide range", {1e-3, 10, 100, 1000}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.spectrum.size());
        Mat q;
        const Mat a = with_spectrum(c.spectrum, 3, q);
        std::vector<double> vals;
        Mat v;
        eigen(a, n, c.nv, vals, v);
        auto sorted = c.spectrum;
        std::sort(sorted.begin(), sorted.end());
        double scale = 0;
        for (double s : sorted) scale = std::max(scale, std::fabs(s));
        for (int j = 0; j < c.nv; ++j) {
            EXPECT_NEAR(vals[size_t(j)], sorted[size_t(j)], 1e-12 * scale) << j;
            for (int r = 0; r < n; ++r) {
                double av = 0;
                for (int k = 0; k < n; ++k) av += at(a, n, r, k) * at(v, n, k, j);
                EXPECT_NEAR(av, vals[size_t(j)] * at(v, n, r, j), 1e-12 * scale) << j << " " << r;
            }
            for (int l = 0; l <= j; ++l) {
                double s = 0;
                for (int k = 0; k < n; ++k) s += at(v, n, k, j) * at(v, n, k, l);
                EXPECT_NEAR(s, l == j ? 1.0 : 0.0, 1e-12) << j << " " << l;
            }
        }
    }
    // an already tridiagonal matrix: 2 on the diagonal, -1 beside it
    const int n = 6;
    Mat t(size_t(n * n), 0.0);
    for (int i = 0; i < n; ++i) {
        t[size_t(i * n + i)] = 2;
        if (i + 1 < n) t[size_t(i * n + i + 1)] = t[size_t((i + 1) * n + i)] = -1;
    }
    std::vector<double> vals;
    Mat v;
    eigen(t, n, n, vals, v);
    for (int k = 1; k <= n; ++k) EXPECT_NEAR(vals[size_t(k - 1)], 2 - 2 * std::cos(k * M_PI / (n + 1)), 1e-12) << k;
    // a zero matrix computes nothing
    std::vector<double> z(6, 0.0), zv(3, -7.0), zvec(9, -7.0), w(21, 0.0);
    diagq(3, 3, 3, z.data(), zv.data(), zvec.data(), &w[0], &w[3], &w[6], &w[9], &w[12], &w[15], &w[18]);
    EXPECT_EQ(zv[0], -7.0);
}

// Modified Gram-Schmidt: orthonormal columns spanning the same nested subspaces (each original
// column lies in the span of the first columns of the result).
TEST(MmDenseMatrix, OrthogOrthonormalisesInOrder) {
    const int n = 7, m = 5, ld = 9;
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(size_t(ld * m)), orig;
    for (double& x : v) x = u(g);
    orig = v;
    orthog(n, ld, m, v.data());
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            double s = 0, t = 0;
            for (int k = 0; k < n; ++k) s += v[size_t(i * ld + k)] * v[size_t(j * ld + k)];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
            for (int k = 0; k < n; ++k) t += orig[size_t(i * ld + k)] * v[size_t(j * ld + k)];
            if (j > i) EXPECT_NEAR(t, 0.0, 1e-12) << i << " " << j;
        }
    EXPECT_EQ(v[size_t(n)], orig[size_t(n)]);  // rows past n untouched
}
