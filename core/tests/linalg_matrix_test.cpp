// Matrix products, transforms and packed/square routines against plain loops written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "core/daf.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/records/contrl.h"
#include "core/tests/linalg_test_util.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

using namespace testing_util;

// Copies the rows x cols leading block of a matrix with leading dimension ld into a dense one.
std::vector<double> block(const std::vector<double>& a, int ld, int rows, int cols) {
    // The result has leading dimension rows, so the padding between columns is gone and it can go
    // straight into naive_product. The cast makes the size product use size_t instead of int.
    std::vector<double> out(size_t(rows) * cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) out[size_t(j) * rows + i] = a[size_t(j) * ld + i];
    return out;
}

// Takes a dense matrix without padding, since the result gets the same number of elements. Element
// (i,j) moves from j * rows + i to i * cols + j, so the result has leading dimension cols.
std::vector<double> transpose(const std::vector<double>& a, int rows, int cols) {
    std::vector<double> t(a.size());
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) t[size_t(i) * cols + j] = a[size_t(j) * rows + i];
    return t;
}

// ref is dense while c may have padding rows. A failed ASSERT_NEAR leaves just this helper at the
// first mismatch, and the calling test goes on. The message gives row and column counted from 1.
void expect_block_near(const std::vector<double>& c, int ldc, const std::vector<double>& ref, int rows, int cols,
                       double tol) {
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            ASSERT_NEAR(c[size_t(j) * ldc + i], ref[size_t(j) * rows + i], tol) << i + 1 << "," << j + 1;
}

TEST(Products, RectangularFormsMatchPlainLoops) {
    // The three sizes differ and ld exceeds them all, so a routine that confuses a dimension with
    // another or with the leading dimension gives a wrong result.
    const int r = 7, k = 5, c = 4, ld = 9;
    const auto a = random_matrix(ld, k, 1);      // r x k inside ld rows
    const auto at = random_matrix(ld, r, 2);     // k x r inside ld rows (for transposed A)
    const auto b = random_matrix(ld, c, 3);      // k x c
    const auto bt = random_matrix(ld, k, 4);     // c x k (for transposed B)
    // The filler shows that the product replaces what is in C instead of adding to it. It is put
    // back before each further call so that an earlier result cannot pass for a new one.
    std::vector<double> cc(size_t(ld) * c, 123.0);

    mrarbr(a.data(), ld, r, k, b.data(), ld, c, cc.data(), ld);
    expect_block_near(cc, ld, naive_product(block(a, ld, r, k), block(b, ld, k, c), r, k, c), r, c, 1e-13);

    std::fill(cc.begin(), cc.end(), 123.0);
    mrartr(a.data(), ld, r, k, bt.data(), ld, c, cc.data(), ld);
    expect_block_near(cc, ld, naive_product(block(a, ld, r, k), transpose(block(bt, ld, c, k), c, k), r, k, c), r, c,
                      1e-13);

    std::fill(cc.begin(), cc.end(), 123.0);
    mrtrbr(at.data(), ld, k, r, b.data(), ld, c, cc.data(), ld);
    expect_block_near(cc, ld, naive_product(transpose(block(at, ld, k, r), k, r), block(b, ld, k, c), r, k, c), r, c,
                      1e-13);
    // Rows past the product are left alone.
    EXPECT_EQ(cc[r], 123.0);
}

// The product has 4 rows but LDC is 3, so columns of C would overlap. The message must be sent to
// stderr because that is the stream a death test matches. The exit status keeps the low eight bits
// of 911, which is 143.
TEST(ProductsDeath, LeadingDimensionTooSmallStops) {
    const auto a = random_matrix(4, 4, 1);
    std::vector<double> c(16);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            mrarbr(a.data(), 4, 4, 4, a.data(), 4, 4, c.data(), 3);
        },
        ::testing::ExitedWithCode(911 & 0xFF),
        " ERROR IN CALL TO -MRARBR-\n LDA,NA,MA,LDB,MB,LDC=         4         4         4         4         4         3");
}

TEST(Products, PackedLowerTriangleFromGivenElement) {
    const int na = 6, ma = 5, naa = 8, nb = 7;
    auto a = random_matrix(naa, ma, 5);
    auto b = random_matrix(nb, ma, 6);
    b[size_t(2) * nb + 1] = 0.0;  // a skipped zero must not change the result
    // Full product P(i,j) = sum_k B(k,i) A(k,j).
    auto p = naive_product(transpose(block(b, nb, na, ma), na, ma), block(a, naa, na, ma), ma, na, ma);
    // The output starts at element (r0,c0) of the triangle and runs by rows to (5,5). Starting at
    // (1,1) gives 15 elements, at (3,2) gives 2 + 4 + 5 = 11, and at (5,5) just one.
    for (auto [r0, c0] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{5, 5}}) {
        std::vector<double> c(20, 99.0);
        mrtrbt(a.data(), naa, na, ma, b.data(), nb, c.data(), r0, c0);
        // pos follows the packed output: the first row begins at c0 and later rows begin at column
        // 1.
        size_t pos = 0;
        for (int i = r0; i <= ma; ++i)
            for (int j = (i == r0 ? c0 : 1); j <= i; ++j, ++pos)
                ASSERT_NEAR(c[pos], p[size_t(j - 1) * ma + i - 1], 1e-13) << r0 << c0 << " " << i << "," << j;
        // pos now stands one past the last element, so the filler there shows that the routine
        // stopped in time. The buffer of 20 leaves room for this even after the full 15.
        EXPECT_EQ(c[pos], 99.0);
    }
}

TEST(Products, PackedSymmetricTimesRectangularWithStride) {
    const int n = 6, m = 3, ldc = 8;
    const auto sq = random_symmetric(n, 7);
    auto packed = pack(sq, n);
    packed[4] = 0.0;  // element (3,2): skipped, and both mirror positions must still see zero
    auto sqz = sq;
    // The square copy needs the zero at both (3,2) and (2,3), because one packed element stands
    // for both.
    sqz[size_t(1) * n + 2] = sqz[size_t(2) * n + 1] = 0.0;
    const auto b = random_matrix(n, m, 8);
    const auto ref = naive_product(sqz, b, n, n, m);
    for (int inc : {1, 3}) {
        // The filler between the strided elements would spoil the product if the routine read with
        // the wrong increment. Element k of the triangle is at k * inc.
        std::vector<double> strided(packed.size() * inc, -5.0);
        for (size_t k = 0; k < packed.size(); ++k) strided[k * inc] = packed[k];
        std::vector<double> c(size_t(ldc) * m, 42.0);
        mtarbr(strided.data(), n, b.data(), m, c.data(), ldc, inc);
        expect_block_near(c, ldc, ref, n, m, 1e-13);
    }
}

// H = T^T F T by plain loops.
std::vector<double> congruence(const std::vector<double>& f, int n, const std::vector<double>& t, int ldt, int m) {
    // The padding rows of T are dropped first. F T is then formed as n x m and multiplied from the
    // left by T^T, which gives a dense m x m result. F need not be symmetric for this.
    const auto tb = block(t, ldt, n, m);
    return naive_product(transpose(tb, n, m), naive_product(f, tb, n, n, m), m, n, m);
}

TEST(Transforms, PackedSimilarityTransform) {
    const int n = 13, m = 8, ldt = 15;
    const auto f = random_symmetric(n, 11);
    const auto t = random_matrix(ldt, m, 12);
    const auto ref = congruence(f, n, t, ldt, m);
    const auto fp = pack(f, n);
    // The packed result takes 8 * 9 / 2 = 36 elements. The three extra ones keep their filler if
    // the routine stays within the triangle.
    std::vector<double> h(m * (m + 1) / 2 + 3, 77.0), wrk(n);
    tftri(h.data(), fp.data(), t.data(), wrk.data(), m, n, ldt);
    const auto expect = pack(ref, m);
    for (size_t k = 0; k < expect.size(); ++k) EXPECT_NEAR(h[k], expect[k], 1e-12) << k;
    EXPECT_EQ(h[expect.size()], 77.0);
}

TEST(Transforms, SquareTransformOfNonSymmetricMatrix) {
    const int n = 9, m = 6;
    // F is not symmetric here, so using F^T by mistake would give the transpose of the right
    // answer and fail. A symmetric F would hide that.
    const auto f = random_matrix(n, n, 13);
    const auto v = random_matrix(n, m, 14);
    std::vector<double> g(m * m, 0.0), wrk(n);
    tfsqu(g.data(), f.data(), v.data(), wrk.data(), n, m);
    const auto ref = naive_product(transpose(v, n, m), naive_product(f, v, n, n, m), m, n, m);
    for (int k = 0; k < m * m; ++k) EXPECT_NEAR(g[k], ref[k], 1e-12);
}

TEST(Transforms, BackTransformInPlace) {
    const int m = 4, n = 7, ldv = 9;
    auto v = random_matrix(ldv, m, 15);
    const auto q = random_matrix(ldv, m, 16);
    // The reference must be taken before the call, because V is both input and output. It goes in
    // as the leading 4 x 4 block and comes out as 7 x 4, so its columns need room for n rows from
    // the start.
    const auto ref = naive_product(block(q, ldv, n, m), block(v, ldv, m, m), n, m, m);
    std::vector<double> wrk(n);
    tfsqb(v.data(), q.data(), wrk.data(), m, n, ldv);
    expect_block_near(v, ldv, ref, n, m, 1e-13);
}

TEST(Transforms, SmallResultsAreCutInPackedAndBackTransformsOnly) {
    // F = 1, T columns (1,0) and (5e-12, 0): the off-diagonal of T^T T is 5e-12.
    const double f[3] = {1.0, 0.0, 1.0};
    const double fsq[4] = {1.0, 0.0, 0.0, 1.0};
    const double t[4] = {1.0, 0.0, 5e-12, 0.0};
    double wrk[2];
    double h[3] = {9, 9, 9};
    tftri(h, f, t, wrk, 2, 2, 2);
    // 5e-12 is under the cut of the packed transform and becomes an exact zero, while the diagonal
    // 1.0 passes unchanged.
    EXPECT_EQ(h[1], 0.0);
    EXPECT_EQ(h[0], 1.0);
    double g[4];
    tfsqu(g, fsq, t, wrk, 2, 2);
    // The square transform makes no such cut, so the same element comes through at its full value.
    EXPECT_EQ(g[1], 5e-12);
    // Q = (1, 5e-12)^T applied to V = (1): the second element is cut.
    double v[2] = {1.0, 3.0};
    const double q[2] = {1.0, 5e-12};
    tfsqb(v, q, wrk, 1, 2, 2);
    EXPECT_EQ(v[0], 1.0);
    // The 3.0 is not input, since V is 1 x 1 here. Its place receives 5e-12 * 1, which is cut to
    // zero.
    EXPECT_EQ(v[1], 0.0);
}

// Transformations that only move and negate: a signed permutation (its padding rows holding
// anything) gives F and V back moved and negated exactly, with only the small elements cut. A
// tiny off-diagonal, two columns on one row or a diagonal of 0.5 is no such matrix and acts as the
// product does.
TEST(Transforms, SignedPermutationMovesElementsExactly) {
    const int n = 6, ld = 8;
    // One element to overwrite in a unit matrix, with row and column counted from zero. Rows 6 and
    // 7 are padding.
    struct Entry {
        int row, col;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Entry> change;
        bool exact;
    };
    // In the signed swap, column 1 takes row 4 negated and column 4 takes row 1. The transformed
    // (1,1) is therefore F(4,4) and the transformed (4,1) is -F(1,4). In the case of two columns
    // on one row, columns 0 and 2 both pick row 0, so row 2 is lost.
    const Case cases[] = {
        {"unit", {}, true},
        {"padding row", {{7, 2, 5.0}}, true},
        {"sign flip", {{3, 3, -1.0}}, true},
        {"swap with a sign", {{1, 1, 0.0}, {4, 4, 0.0}, {4, 1, -1.0}, {1, 4, 1.0}}, true},
        {"tiny off-diagonal", {{4, 1, 1e-300}}, false},
        {"two columns on one row", {{2, 2, 0.0}, {0, 2, 1.0}}, false},
        {"half", {{5, 5, 0.5}}, false},
    };
    auto f = random_symmetric(n, 31);
    // This pair lies below the cut of 1e-11, so it must come out as zero even where elements are
    // simply moved.
    f[size_t(1) * n + 2] = f[size_t(2) * n + 1] = 3e-12;
    const auto fp = pack(f, n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> t(size_t(ld) * n, 0.0);
        for (int j = 0; j < n; ++j) t[size_t(j) * ld + j] = 1.0;
        // Changes are laid over the unit matrix, so a case that moves a 1 must also clear the old
        // diagonal element.
        for (const Entry& e : c.change) t[size_t(e.col) * ld + e.row] = e.value;
        auto ref = pack(congruence(f, n, t, ld, n), n);
        // The plain product knows no cut, so the reference gets the same one as the packed
        // transform before the two are compared.
        for (double& x : ref)
            if (std::fabs(x) < 1e-11) x = 0.0;
        std::vector<double> h(fp.size()), wrk(n);
        tftri(h.data(), fp.data(), t.data(), wrk.data(), n, n, ld);
        for (size_t k = 0; k < ref.size(); ++k) {
            // Products with 0, 1 and -1 and sums with zeros do not round, so the plain loops are
            // exact for these cases and equality can be asked for. The other cases are held to the
            // tolerance alone.
            if (c.exact) {
                EXPECT_EQ(h[k], ref[k]) << k;
            }
            EXPECT_NEAR(h[k], ref[k], 1e-13) << k;
        }
        auto v = random_matrix(ld, n, 32);
        // A small element of V, to check that the back transform also cuts values it merely moves.
        v[size_t(2) * ld + 3] = -4e-12;
        const auto vref = naive_product(block(t, ld, n, n), block(v, ld, n, n), n, n, n);
        // Kept for the last loop, which checks that the padding rows of V come through untouched.
        const auto v0 = v;
        tfsqb(v.data(), t.data(), wrk.data(), n, n, ld);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double want = std::fabs(vref[size_t(j) * n + i]) < 1e-11 ? 0.0 : vref[size_t(j) * n + i];
                if (c.exact) {
                    EXPECT_EQ(v[size_t(j) * ld + i], want) << i << "," << j;
                }
                EXPECT_NEAR(v[size_t(j) * ld + i], want, 1e-13) << i << "," << j;
            }
        for (int j = 0; j < n; ++j)
            for (int i = n; i < ld; ++i) EXPECT_EQ(v[size_t(j) * ld + i], v0[size_t(j) * ld + i]);
    }
}

TEST(Transforms, ProductThroughPackedMetric) {
    // H = (S C) F (S C)^T with S packed N x N, C N x M, F packed M x M.
    const int n = 6, m = 4;
    const auto s = random_symmetric(n, 17);
    const auto c = random_matrix(n, m, 18);
    const auto f = random_symmetric(m, 19);
    // S C is 6 x 4, so the transform carries the 4 x 4 matrix F up to order 6. The packed result
    // has 6 * 7 / 2 = 21 elements.
    const auto sc = naive_product(s, c, n, n, m);
    const auto ref = naive_product(naive_product(sc, f, n, m, m), transpose(sc, n, m), n, m, n);
    const auto sp = pack(s, n), fp = pack(f, m);
    std::vector<double> h(n * (n + 1) / 2), w1(n * n), w2(m);
    tftrib(h.data(), fp.data(), sp.data(), c.data(), w1.data(), w2.data(), m, n);
    const auto expect = pack(ref, n);
    for (size_t k = 0; k < expect.size(); ++k) EXPECT_NEAR(h[k], expect[k], 1e-12);
}

TEST(Transforms, DiagonalElementsOfTransform) {
    const int n = 5, m = 3, ldv = 6;
    const auto a = random_symmetric(n, 20);
    const auto v = random_matrix(ldv, m, 21);
    const auto ref = congruence(a, n, v, ldv, m);
    std::vector<double> e(m), wrk(n);
    // The packed temporary lives until the end of this statement, so its pointer is valid for the
    // whole call. The results are the diagonal of V^T A V, one value for each of the m columns.
    tfdiag(pack(a, n).data(), v.data(), e.data(), wrk.data(), n, 0, ldv, m);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(e[i], ref[size_t(i) * m + i], 1e-13);
}

TEST(Storage, PackedAndSquareConversions) {
    const int n = 4;
    // Packed triangle 1..10 by rows: (1,1)=1, (2,1)=2, (2,2)=3, (3,1)=4 ...
    std::vector<double> tri(10);
    std::iota(tri.begin(), tri.end(), 1.0);
    std::vector<double> sq(16);
    // With a last argument of 0 the triangle is mirrored with equal signs. With 1, below, the
    // upper half keeps the sign, the lower half is negated and the diagonal is zero. The square is
    // stored by columns, so element (i,j) counted from zero is at j * 4 + i.
    expnd(tri.data(), sq.data(), n, 0);
    EXPECT_EQ(sq[0 * 4 + 1], 2.0);  // (2,1)
    EXPECT_EQ(sq[1 * 4 + 0], 2.0);  // (1,2)
    EXPECT_EQ(sq[3 * 4 + 2], 9.0);  // (3,4) = packed (4,3)
    // sq still holds the symmetric result with 1, 3, 6, 10 on its diagonal, so the routine has to
    // write the zeros itself.
    expnd(tri.data(), sq.data(), n, 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(sq[i * 4 + i], 0.0);
    EXPECT_EQ(sq[1 * 4 + 0], 2.0);   // (1,2) = +TRI(2,1)
    EXPECT_EQ(sq[0 * 4 + 1], -2.0);  // (2,1) = -TRI(2,1)
    // Strided copies both ways, with the small-value cut on the way back.
    std::vector<double> strided(20, 0.0);
    for (int k = 0; k < 10; ++k) strided[2 * k] = tri[k];
    std::vector<double> full(16);
    // At stride 2 this must give the same full square as the symmetric form of expnd.
    cpytsq(strided.data(), full.data(), n, 2);
    expnd(tri.data(), sq.data(), n, 0);
    EXPECT_EQ(full, sq);
    // The two values lie on either side of the cut. Only the lower triangle is changed while (3,4)
    // still holds 9, so the checks below also show that the way back reads the lower half.
    full[2 * 4 + 3] = 5e-11;  // (4,3)
    full[1 * 4 + 3] = 2e-10;  // (4,2)
    std::vector<double> back(20, -1.0);
    cpysqt(full.data(), back.data(), n, 2);
    EXPECT_EQ(back[2 * 8], 0.0);    // packed (4,3) is element 9
    EXPECT_EQ(back[2 * 7], 2e-10);  // packed (4,2) is element 8
    EXPECT_EQ(back[2 * 0], 1.0);
    EXPECT_EQ(back[1], -1.0);  // between strided elements nothing is written
}

TEST(Storage, SymmetricAndAntisymmetricParts) {
    const int n = 3, lda = 4;
    const auto a0 = random_matrix(lda, n, 22);
    std::vector<double> b(6);
    // The packed output holds the mean of each mirrored pair. Its index 3 is the first element of
    // the third row.
    symsqt(n, a0.data(), lda, b.data(), 1);
    EXPECT_DOUBLE_EQ(b[3], 0.5 * (a0[0 * lda + 2] + a0[2 * lda + 0]));  // (3,1)
    auto s = a0;
    symtrze(s.data(), lda, n);
    EXPECT_EQ(s[1 * lda + 2], s[2 * lda + 1]);
    EXPECT_DOUBLE_EQ(s[1 * lda + 2], 0.5 * (a0[1 * lda + 2] + a0[2 * lda + 1]));
    auto t = a0;
    double avg = 0;
    // The matrix is replaced by its antisymmetric part. avg reports how far it was from
    // antisymmetric: the mean of |A(i,j) + A(j,i)| over the lower triangle with its diagonal, here
    // 6 elements, where a diagonal element counts as 2 |A(i,i)|.
    asymtrze(t.data(), lda, n, avg);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) sum += std::fabs(a0[j * lda + i] + a0[i * lda + j]);
    EXPECT_DOUBLE_EQ(avg, sum / 6);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_DOUBLE_EQ(t[0 * lda + 1], 0.5 * (a0[0 * lda + 1] - a0[1 * lda + 0]));
    EXPECT_EQ(t[1 * lda + 0], -t[0 * lda + 1]);
    EXPECT_EQ(t[3], a0[3]);  // padding row untouched
}

TEST(Storage, TransposesAndUnitVectors) {
    std::vector<double> a = {1, 2, 3, 4, 5, 6};  // 2 x 3
    std::vector<double> b(6, 0.0);
    // By columns, A is (1,2), (3,4), (5,6), and its transpose is (1,3,5), (2,4,6). A last argument
    // of 0 puts the result in b; with 1, below, it ends up in a as well.
    trpose(a.data(), b.data(), 2, 3, 0);
    EXPECT_EQ(b, (std::vector<double>{1, 3, 5, 2, 4, 6}));
    trpose(a.data(), b.data(), 2, 3, 1);
    EXPECT_EQ(a, b);
    std::vector<double> keep_a = {1, 2}, keep_b = {3, 4};
    // With a zero dimension there is nothing to transpose, and neither array may be written, even
    // with the copy back asked for.
    trpose(keep_a.data(), keep_b.data(), 0, 2, 1);
    EXPECT_EQ(keep_a, (std::vector<double>{1, 2}));
    EXPECT_EQ(keep_b, (std::vector<double>{3, 4}));
    std::vector<double> sq = {1, 2, 3, 4};
    trposq(sq.data(), 2);
    EXPECT_EQ(sq, (std::vector<double>{1, 3, 2, 4}));
    std::vector<double> u(6, 9.0);
    // Writes the first two columns of the unit matrix of order 3.
    runitv(3, 2, u.data());
    EXPECT_EQ(u, (std::vector<double>{1, 0, 0, 0, 1, 0}));
}

TEST(Vectors, TracesAndStridedArithmetic) {
    const int n = 5;
    const auto a = random_symmetric(n, 23), b = random_symmetric(n, 24);
    const auto ab = naive_product(a, b, n, n, n);
    double tr = 0;
    for (int i = 0; i < n; ++i) tr += ab[i * n + i];
    // Both triangles stand for symmetric matrices, so the trace of the product is the sum of
    // diagonal products plus twice the sum of the off-diagonal ones.
    EXPECT_NEAR(tracep(pack(a, n).data(), pack(b, n).data(), n), tr, 1e-13);
    std::vector<double> strided(2 * n * n);
    for (int k = 0; k < n * n; ++k) strided[2 * k] = ab[k];
    EXPECT_NEAR(tracew(strided.data(), 2, n), tr, 1e-13);

    const std::vector<double> x = {1, 2, 3}, y = {10, 0, 20, 0, 30, 0};
    std::vector<double> c(3);
    vadd(x.data(), 1, y.data(), 2, c.data(), 1, 3);
    EXPECT_EQ(c, (std::vector<double>{11, 22, 33}));
    vsub(x.data(), 1, y.data(), 2, c.data(), 1, 3);
    EXPECT_EQ(c, (std::vector<double>{9, 18, 27}));  // B - A
    vsub(x.data(), -1, y.data(), 2, c.data(), 1, 3);  // negative stride starts at the far end
    // X is taken as 3, 2, 1, which gives 10 - 3, 20 - 2 and 30 - 1.
    EXPECT_EQ(c, (std::vector<double>{7, 18, 29}));
    // Three elements at stride 3 reach index 6, so seven is the shortest array that holds them.
    std::vector<double> z(7, 1.0);
    vclr(z.data(), 3, 3);
    EXPECT_EQ(z, (std::vector<double>{0, 1, 1, 0, 1, 1, 0}));
    // The negative stride covers the same indices 0, 3 and 6 from the far end and must not step in
    // front of the array.
    dacopy(3, 2.5, z.data(), -3);
    EXPECT_EQ(z, (std::vector<double>{2.5, 1, 1, 2.5, 1, 1, 2.5}));
    // The differences are 0, 0.4 and 1. The third is the first above the tolerance of 0.5, and its
    // position is returned counted from 1. Zero means that no element differs by more.
    EXPECT_EQ(komvec(3, 0.5, x.data(), std::vector<double>{1, 2.4, 4}.data(), 1), 3);
    EXPECT_EQ(komvec(3, 0.5, x.data(), x.data(), 1), 0);
}

TEST(Vectors, IntegerHelpers) {
    // The input has a negative value and a repeated 3, and its length of 11 is not a power of two.
    std::vector<int32_t> ia = {5, -1, 9, 3, 3, 0, 12, 7, 2, 8, 1};
    auto sorted = ia;
    std::sort(sorted.begin(), sorted.end());
    sortin(ia.data(), int(ia.size()));
    EXPECT_EQ(ia, sorted);
    std::vector<int32_t> one = {4};
    sortin(one.data(), 1);
    EXPECT_EQ(one[0], 4);
    // The index counts from 1, so position 2 is ia[1].
    ixstor(ia.data(), 2, 77);
    EXPECT_EQ(ixftch(ia.data(), 2), 77);
    EXPECT_EQ(ia[1], 77);
    // Stride 2 and count 3 clear indices 0, 2 and 4, so the 77 at index 1 remains.
    viclr(ia.data(), 2, 3);
    EXPECT_EQ(ia[0], 0);
    EXPECT_EQ(ia[4], 0);
    EXPECT_EQ(ia[1], 77);
    // The length runs up to the first blank, not to the last character that is not blank. Without
    // a blank it is the full length given.
    EXPECT_EQ(lstrng("ABC DEF", 7), 3);
    EXPECT_EQ(lstrng("ABCDEFG", 7), 7);
    EXPECT_FALSE(chk2gb());
    double a[2] = {1, 1}, b[3] = {1, 1, 1}, c[1] = {1};
    zerod(a, b, c, 1, 3, 2);
    EXPECT_EQ(a[1] + b[2] + c[0], 0.0);
}

// Transforms by dictionary records, with a pool and a dictionary file of their own.
class DictionaryTransforms : public ::testing::Test {
protected:
    // The file name goes into the environment before openda is called. The global file tables are
    // reset first so that nothing from an earlier test remains in them, and the pool is set up
    // last.
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
        int64_t words = 100000;
        setfm(words);
    }
    // The pool balance is read before bigfm is called. The output of bigfm is captured to keep it
    // out of the test log. The print level goes back to 7 because the gradient test lowers it, and
    // the setting is shared by the whole process.
    void TearDown() override {
        EXPECT_EQ(FMPARM.inuse, 0) << "pool words not given back";
        int64_t used = 0;
        capture_unit(6, [&] { bigfm(used); });
        closda("DELETE");
        OUTPUT.nprint = 7;
    }
    // The transforms under test are given a record number or none at all, not the matrix, so their
    // input has to be stored here before the call.
    void put(int record, const std::vector<double>& v) {
        dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), record, 0);
    }
    testing_util::ScratchDir scratch_{"korvid-linalg-"};
    std::string dir_;
};

TEST_F(DictionaryTransforms, SquareTransformsBothWays) {
    // Both leading dimensions exceed the orders they serve, 8 over 6 and 5 over 4, so padding is
    // present in the input and output of both transforms.
    const int n = 6, m = 4, ld1 = 8, ld2 = 5;
    const auto v = random_matrix(n, m, 60);
    put(20, v);
    const auto hin = random_symmetric(n, 61);
    std::vector<double> hin_ld(size_t(ld1) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) hin_ld[size_t(j) * ld1 + i] = hin[size_t(j) * n + i];
    std::vector<double> hout(size_t(ld2) * m, 9.0);
    tfhb(hin_ld.data(), hout.data(), n, m, ld1, ld2, 20);
    expect_block_near(hout, ld2, congruence(hin, n, v, n, m), m, m, 1e-12);
    // The same record read as M x N carries an M x M matrix up to order N.
    const auto small = random_symmetric(m, 62);
    std::vector<double> small_ld(size_t(ld2) * m, 0.0);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) small_ld[size_t(j) * ld2 + i] = small[size_t(j) * m + i];
    std::vector<double> big(size_t(ld1) * n, 9.0);
    tfhf(small_ld.data(), big.data(), n, m, ld1, ld2, 20);
    // The same 24 numbers are read here as 4 x 6 instead of 6 x 4, without being rearranged. This
    // is not the transpose of the first matrix, so the two calls do not undo each other.
    expect_block_near(big, ld1, congruence(small, m, v, m, n), n, n, 1e-12);
}

TEST_F(DictionaryTransforms, GradientTransforms) {
    const int m = 5, n = 3;
    const auto b = random_matrix(m, n, 63);  // M x N
    // One matrix is stored under both records so that the three transforms share the same B for
    // their references.
    put(50, b);
    put(49, b);
    const auto g0 = random_matrix(m, 1, 64);
    const auto expect = naive_product(transpose(b, m, n), g0, n, m, 1);
    auto g = g0;
    // The gradient is replaced in place by B^T g and shrinks from 5 elements to 3.
    trang(g.data(), n, m);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(g[i], expect[i], 1e-14);
    EXPECT_EQ(g[n], g0[n]);  // only N elements are written
    // The first call overwrote the front of g, so trangb must start again from the original.
    g = g0;
    OUTPUT.nprint = 1;
    const auto out = capture_unit(6, [&] { trangb(g.data(), m, n); });
    EXPECT_EQ(out.rfind(" PURIFIED GRADIENT\n", 0), 0u) << out;
    // trangb also stores its result in record 3. The same doubles are read back, so they must
    // agree exactly with those left in g.
    std::vector<double> rec3(n);
    daread(IOFILE.idaf, IOFILE.dir(), rec3.data(), n, 3, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(rec3[i], g[i]);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(g[i], expect[i], 1e-14);
    // Three elements go in and five come out, so the array is sized for the result. The last two
    // values are not input to B d, and the reference ignores them too.
    auto d = random_matrix(m, 1, 65);
    const auto dexpect = naive_product(b, d, m, n, 1);
    tfds(d.data(), n, m);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(d[i], dexpect[i], 1e-14);
}

}  // namespace
}  // namespace korvid
