// LU factorisation, solve, condition estimate, determinant and inverse, checked against LAPACK
// (dgetrf/dgetri) and hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>

#include "core/lu.h"
#include "core/tests/linalg_test_util.h"

namespace korvid {
namespace {

using namespace testing_util;

// Order of the random matrices. They are stored by columns with the leading dimension equal to the
// order, so element (i,k), counted from zero, is at k * kN + i.
constexpr int kN = 6;

TEST(Lu, PivotsAgreeWithLapackAndBothSolvesWork) {
    const auto a0 = random_matrix(kN, kN, 31);
    auto lap = a0;
    std::vector<int> ipiv(kN);
    int info = 0;
    const int n = kN;
    dgetrf_(&n, &n, lap.data(), &n, ipiv.data(), &info);
    auto a = a0;
    std::vector<int> ipvt(kN);
    // The factors overwrite a, so a0 has to stay intact for the residuals below. ipvt can be
    // compared directly with LAPACK's ipiv because both hold row numbers counted from 1.
    dgefa(a.data(), kN, kN, ipvt.data(), info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipvt, ipiv);
    const auto b0 = random_matrix(kN, 1, 32);
    // Both solves reuse one factorisation. Job 0 is checked as A x = b and job 1 as A^T x = b,
    // which is why the residual swaps the indices of a0. x goes in as b and comes out as the
    // solution.
    for (int job : {0, 1}) {
        auto x = b0;
        dgesl(a.data(), kN, kN, ipvt.data(), x.data(), job);
        for (int i = 0; i < kN; ++i) {
            double r = 0;
            for (int k = 0; k < kN; ++k) r += (job == 0 ? a0[k * kN + i] : a0[i * kN + k]) * x[k];
            EXPECT_NEAR(r, b0[i], 1e-12) << "job " << job << " row " << i;
        }
    }
}

TEST(Lu, DeterminantAndInverseAgreeWithLapack) {
    const auto a0 = random_matrix(kN, kN, 33);
    auto lap = a0;
    std::vector<int> ipiv(kN);
    int info = 0;
    const int n = kN;
    dgetrf_(&n, &n, lap.data(), &n, ipiv.data(), &info);
    double det = 1;
    // The determinant is the product of U's diagonal, with one sign change for each step that
    // exchanged rows. It must be formed here, because dgetri_ then overwrites the factors with the
    // inverse.
    for (int i = 0; i < kN; ++i) det *= (ipiv[i] != i + 1 ? -1 : 1) * lap[i * kN + i];
    std::vector<double> work(64 * kN);
    int lwork = int(work.size());
    dgetri_(&n, lap.data(), &n, ipiv.data(), work.data(), &lwork, &info);

    auto a = a0;
    std::vector<int> ipvt(kN);
    dgefa(a.data(), kN, kN, ipvt.data(), info);
    double d[2];
    std::vector<double> wk(kN);
    // Job 11 yields both results: the determinant in d and the inverse in place of the factors in
    // a. The hand cases pass 10 where they need just the determinant.
    dgedi(a.data(), kN, kN, ipvt.data(), d, wk.data(), 11);
    // The determinant is held as d[0] * 10^d[1], with the mantissa kept in [1, 10) in magnitude.
    EXPECT_GE(std::fabs(d[0]), 1.0);
    EXPECT_LT(std::fabs(d[0]), 10.0);
    EXPECT_NEAR(d[0] * std::pow(10.0, d[1]), det, 1e-12 * std::fabs(det));
    for (int k = 0; k < kN * kN; ++k) EXPECT_NEAR(a[k], lap[k], 1e-11);
}

TEST(Lu, HandCases) {
    // 1 x 1 zero: INFO 1, determinant (0, 0).
    double z[1] = {0.0};
    int ip[3], info = -1;
    dgefa(z, 1, 1, ip, info);
    EXPECT_EQ(info, 1);
    // The fives make sure that dgedi itself writes the zeros.
    double det[2] = {5, 5}, wk[3];
    dgedi(z, 1, 1, ip, det, wk, 10);
    EXPECT_EQ(det[0], 0.0);
    EXPECT_EQ(det[1], 0.0);
    // Zero in the leading position: a row exchange and no zero pivot.
    double a[4] = {0.0, 2.0, 1.0, 3.0};  // [[0,1],[2,3]]
    dgefa(a, 2, 2, ip, info);
    EXPECT_EQ(info, 0);
    // Step 1 brings up row 2, and the last step has nothing to exchange. U then has the diagonal
    // 2, 1, and the single exchange makes the determinant -2.
    EXPECT_EQ(ip[0], 2);
    EXPECT_EQ(ip[1], 2);
    dgedi(a, 2, 2, ip, det, wk, 10);
    EXPECT_DOUBLE_EQ(det[0] * std::pow(10.0, det[1]), -2.0);
    // 20 times the unit matrix of order 3: 8 x 10^3.
    double t[9] = {20, 0, 0, 0, 20, 0, 0, 0, 20};
    dgefa(t, 3, 3, ip, info);
    dgedi(t, 3, 3, ip, det, wk, 10);
    EXPECT_NEAR(det[0], 8.0, 1e-14);
    EXPECT_EQ(det[1], 3.0);
    // A zero column: the last zero pivot is reported and the factorisation completes.
    double s[9] = {1, 2, 3, 0, 0, 0, 4, 5, 7};
    dgefa(s, 3, 3, ip, info);
    // The second column stays zero through elimination, so pivot 2 is zero. The third pivot is 4 -
    // 7/3 = 5/3, so it does not replace the reported index.
    EXPECT_EQ(info, 2);
}

TEST(Lu, SingularSystemLeavesRightHandSide) {
    // The second row is twice the first, so the second pivot becomes exactly zero.
    double a[4] = {1, 2, 2, 4};
    double b[2] = {3, -1};
    int ip[2], info = 0;
    slvleq(a, b, ip, 2, 2, 0, info);
    EXPECT_NE(info, 0);
    EXPECT_EQ(b[0], 3.0);
    EXPECT_EQ(b[1], -1.0);
    double c[4] = {2, 1, 1, 3};  // [[2,1],[1,3]] x = (3, 5) -> x = (0.8, 1.4)
    double r[2] = {3, 5};
    slvleq(c, r, ip, 2, 2, 0, info);
    EXPECT_EQ(info, 0);
    EXPECT_NEAR(r[0], 0.8, 1e-15);
    EXPECT_NEAR(r[1], 1.4, 1e-15);
}

TEST(Lu, ConditionEstimateBracketsTheTrueValue) {
    // diag(1, 1e-8): traced by hand through the estimate, whose scaling of the first solve leaves
    // 1e-8 (1 + 1e-8). Other matrices are bracketed by the true value and ten times it.
    double d[4] = {1.0, 0.0, 0.0, 1e-8};
    int ip[kN];
    double rcond = -1, z[kN];
    dgeco(d, 2, 2, ip, rcond, z);
    // The tolerance lies far below the 1e-16 that the second term adds, so an estimate of plain
    // 1e-8 would fail.
    EXPECT_NEAR(rcond, 1e-8 * (1 + 1e-8), 1e-22);
    double zero[4] = {};
    dgeco(zero, 2, 2, ip, rcond, z);
    EXPECT_EQ(rcond, 0.0);
    // The true value is 1 / (|A| |A^-1|) in the 1-norm, the largest column sum of magnitudes. The
    // estimate can understate |A^-1| but not overstate it, so rcond may exceed the truth but not
    // fall below it beyond rounding.
    for (unsigned seed : {40u, 41u, 42u}) {
        auto a = random_matrix(kN, kN, seed);
        double anorm = 0, inorm = 0;
        for (int j = 0; j < kN; ++j) {
            double s = 0;
            for (int i = 0; i < kN; ++i) s += std::fabs(a[j * kN + i]);
            anorm = std::max(anorm, s);
        }
        auto inv = a;
        int info;
        std::vector<int> piv(kN);
        const int n = kN;
        dgetrf_(&n, &n, inv.data(), &n, piv.data(), &info);
        std::vector<double> work(64 * kN);
        int lwork = int(work.size());
        dgetri_(&n, inv.data(), &n, piv.data(), work.data(), &lwork, &info);
        for (int j = 0; j < kN; ++j) {
            double s = 0;
            for (int i = 0; i < kN; ++i) s += std::fabs(inv[j * kN + i]);
            inorm = std::max(inorm, s);
        }
        const double truth = 1.0 / (anorm * inorm);
        dgeco(a.data(), kN, kN, ip, rcond, z);
        EXPECT_GE(rcond, truth * (1 - 1e-12)) << seed;
        EXPECT_LE(rcond, 10 * truth) << seed;
    }
}

}  // namespace
}  // namespace korvid
