// Symmetric eigensolvers against LAPACK's dsyev, on random and specially shaped matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/eigen.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"

namespace korvid {
namespace {

using namespace testing_util;

struct Result {
    std::vector<double> eig, vec;
    int ierr = 0;
};

Result diagonalise(int kdiag, const std::vector<double>& sq, int n, int nvect, int ldvect) {
    MACHSW.kdiag = kdiag;
    auto a = pack(sq, n);
    Result r;
    r.eig.assign(n, 0.0);
    r.vec.assign(size_t(ldvect) * std::max(nvect, 1), 7.0);
    std::vector<double> wrk(8 * n);
    std::vector<int> iwrk(n);
    gldiag(ldvect, nvect, n, a.data(), wrk.data(), r.eig.data(), r.vec.data(), r.ierr, iwrk.data());
    MACHSW.kdiag = 0;
    return r;
}

// Largest |V^T V - I| and largest |A v - lambda v| over the vectors.
void check_vectors(const std::vector<double>& sq, int n, const Result& r, int nvect, int ldv, double tol) {
    double scale = 1.0;
    for (double e : r.eig) scale = std::max(scale, std::fabs(e));
    for (int p = 0; p < nvect; ++p) {
        for (int q = 0; q <= p; ++q) {
            double d = 0;
            for (int i = 0; i < n; ++i) d += r.vec[size_t(p) * ldv + i] * r.vec[size_t(q) * ldv + i];
            ASSERT_NEAR(d, p == q ? 1.0 : 0.0, tol) << "columns " << p + 1 << "," << q + 1;
        }
        for (int i = 0; i < n; ++i) {
            double av = 0;
            for (int k = 0; k < n; ++k) av += sq[size_t(k) * n + i] * r.vec[size_t(p) * ldv + k];
            ASSERT_NEAR(av, r.eig[p] * r.vec[size_t(p) * ldv + i], tol * scale) << "vector " << p + 1;
        }
    }
}

class RandomMatrices : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RandomMatrices, AgreeWithLapackAndGiveOrthonormalVectors) {
    const auto [kdiag, n] = GetParam();
    const auto sq = random_symmetric(n, 1000u + n);
    const auto ref = lapack_eigenvalues(sq, n);
    const auto r = diagonalise(kdiag, sq, n, n, n);
    ASSERT_EQ(r.ierr, 0);
    double scale = 0;
    for (double e : ref) scale = std::max(scale, std::fabs(e));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(r.eig[i], ref[i], 1e-10 * scale) << "root " << i + 1;
    check_vectors(sq, n, r, n, n, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Methods, RandomMatrices,
                         ::testing::Combine(::testing::Values(0, 2, 3),
                                            ::testing::Values(1, 2, 3, 7, 16, 50, 121, 200)));

TEST(Gldiag, SubsetOfVectorsInLargerArray) {
    const int n = 40, nvect = 9, ld = 45;
    const auto sq = random_symmetric(n, 77);
    for (int kdiag : {0, 2}) {
        const auto r = diagonalise(kdiag, sq, n, nvect, ld);
        ASSERT_EQ(r.ierr, 0) << kdiag;
        const auto ref = lapack_eigenvalues(sq, n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(r.eig[i], ref[i], 1e-10 * 4);
        check_vectors(sq, n, r, nvect, ld, 1e-10);
        // Rows beyond N and columns beyond NVECT are not written.
        EXPECT_EQ(r.vec[size_t(2) * ld + n + 1], 7.0);
    }
}

TEST(Gldiag, OrderOneMatrix) {
    for (int kdiag : {0, 2, 3}) {
        const auto r = diagonalise(kdiag, {-2.5}, 1, 1, 1);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.eig[0], -2.5);
        EXPECT_EQ(std::fabs(r.vec[0]), 1.0);
    }
}

TEST(Gldiag, DiagonalMatrixGivesSortedDiagonal) {
    const int n = 5;
    const double d[n] = {3.0, -1.0, 4.0, 1.5, -9.0};
    std::vector<double> sq(n * n, 0.0);
    for (int i = 0; i < n; ++i) sq[i * n + i] = d[i];
    const std::vector<double> sorted = {-9.0, -1.0, 1.5, 3.0, 4.0};
    for (int kdiag : {0, 2, 3}) {
        const auto r = diagonalise(kdiag, sq, n, n, n);
        ASSERT_EQ(r.ierr, 0);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(r.eig[i], sorted[i], 1e-14) << kdiag;
        // Each vector is a unit vector along the matching diagonal position.
        for (int p = 0; p < n; ++p) {
            const int pos = int(std::find(d, d + n, sorted[p]) - d);
            EXPECT_NEAR(std::fabs(r.vec[size_t(p) * n + pos]), 1.0, 1e-14) << kdiag << " vector " << p;
        }
    }
}

TEST(Gldiag, ExactlyDegenerateRootsGiveOrthonormalVectors) {
    // The all-ones matrix of order 6: one root 6, five roots 0; plus a block-diagonal copy of it
    // so the tridiagonal splits into blocks with equal roots in each.
    const int n = 12;
    std::vector<double> sq(n * n, 0.0);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) sq[j * n + i] = 1.0, sq[(j + 6) * n + i + 6] = 1.0;
    for (int kdiag : {0, 2, 3}) {
        const auto r = diagonalise(kdiag, sq, n, n, n);
        ASSERT_EQ(r.ierr, 0);
        for (int i = 0; i < 10; ++i) EXPECT_NEAR(r.eig[i], 0.0, 1e-13);
        EXPECT_NEAR(r.eig[10], 6.0, 1e-13);
        EXPECT_NEAR(r.eig[11], 6.0, 1e-13);
        check_vectors(sq, n, r, n, n, 1e-12);
    }
}

TEST(Gldiag, TridiagonalAndNearlySplitMatrices) {
    // Already tridiagonal rows need no reflection; a row whose couplings vanish next to the
    // diagonal (1e-20 against 1e3) is split off.
    const int n = 12;
    auto tri = random_symmetric(n, 90);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (std::abs(i - j) > 1) tri[size_t(j) * n + i] = 0;
    auto split = random_symmetric(n, 91);
    // The last row is reduced first: its couplings are negligible beside its diagonal.
    split[size_t(n) * n - 1] = 1e3;
    for (int i = 0; i < n - 1; ++i) split[size_t(n - 1) * n + i] = split[size_t(i) * n + n - 1] = 1e-20;
    for (const auto* sq : {&tri, &split})
        for (int kdiag : {0, 2, 3}) {
            const auto r = diagonalise(kdiag, *sq, n, n, n);
            ASSERT_EQ(r.ierr, 0);
            const auto ref = lapack_eigenvalues(*sq, n);
            double scale = 0;
            for (double e : ref) scale = std::max(scale, std::fabs(e));
            for (int i = 0; i < n; ++i) EXPECT_NEAR(r.eig[i], ref[i], 1e-10 * scale) << kdiag;
            check_vectors(*sq, n, r, n, n, 1e-10);
        }
}

TEST(Gldiag, NoVectorsLeavesArrayUntouched) {
    const int n = 6;
    const auto sq = random_symmetric(n, 5);
    const auto r = diagonalise(0, sq, n, 0, n);
    EXPECT_EQ(r.ierr, 0);
    for (double x : r.vec) EXPECT_EQ(x, 7.0);
    const auto ref = lapack_eigenvalues(sq, n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(r.eig[i], ref[i], 1e-12);
}

TEST(Gldiag, KdiagValuesWithoutOwnMethodSelectTheDefault) {
    const int n = 20;
    const auto sq = random_symmetric(n, 9);
    const auto base = diagonalise(0, sq, n, n, n);
    for (int kdiag : {1, 50, 100}) {
        const auto r = diagonalise(kdiag, sq, n, n, n);
        EXPECT_EQ(r.eig, base.eig) << kdiag;
        EXPECT_EQ(r.vec, base.vec) << kdiag;
    }
    // KDIAG 102 and 103 compute on the master exactly as 2 and 3 do.
    EXPECT_EQ(diagonalise(102, sq, n, n, n).vec, diagonalise(2, sq, n, n, n).vec);
    EXPECT_EQ(diagonalise(103, sq, n, n, n).vec, diagonalise(3, sq, n, n, n).vec);
}

TEST(Gldiag, EqualInputGivesEqualOutput) {
    const int n = 30;
    const auto sq = random_symmetric(n, 31);
    for (int kdiag : {0, 2, 3}) EXPECT_EQ(diagonalise(kdiag, sq, n, n, n).vec, diagonalise(kdiag, sq, n, n, n).vec);
}

TEST(Evvrsp, LargestRootFirst) {
    // A random matrix, and one with exactly equal roots in two split blocks (the all-ones
    // matrix of order 6 twice), where equal roots are pushed apart downwards.
    const int n = 12;
    std::vector<double> ones(n * n, 0.0);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) ones[j * n + i] = 1.0, ones[(j + 6) * n + i + 6] = 1.0;
    for (const auto& sq : {random_symmetric(n, 44), ones}) {
        auto a = pack(sq, n);
        std::vector<double> wrk(8 * n), eig(n), vec(n * n);
        std::vector<int> iwrk(n);
        int ierr = 0;
        evvrsp(-1, n, n, n * (n + 1) / 2, n, a.data(), wrk.data(), iwrk.data(), eig.data(), vec.data(), 2, ierr);
        ASSERT_EQ(ierr, 0);
        auto ref = lapack_eigenvalues(sq, n);
        std::reverse(ref.begin(), ref.end());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(eig[i], ref[i], 1e-12);
        Result r{eig, vec, 0};
        check_vectors(sq, n, r, n, n, 1e-10);
    }
}

struct EvvrspFailure {
    const char* name;
    int n, lena, nv, nvect, iorder;
    int ierr;  // expected; n + 1 etc. spelled out per row
    const char* message;
};

class EvvrspFailures : public ::testing::TestWithParam<EvvrspFailure> {};

TEST_P(EvvrspFailures, ReportErrorCodeAndMessage) {
    const auto& c = GetParam();
    const int n = std::max(c.n, 1);
    auto a = pack(random_symmetric(n, 3), n);
    std::vector<double> wrk(8 * n), eig(n), vec(size_t(n) * n + 8, 5.0);
    std::vector<int> iwrk(n);
    int ierr = 99;
    const std::string out = capture_unit(6, [&] {
        evvrsp(0, c.n, c.nvect, c.lena, c.nv, a.data(), wrk.data(), iwrk.data(), eig.data(), vec.data(), c.iorder,
               ierr);
    });
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("*** EVVRSP PARAMETERS ***"), std::string::npos);
    EXPECT_NE(out.find(" ***      N = "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvvrspFailures,
    ::testing::Values(EvvrspFailure{"zero_order", 0, 0, 1, 1, 0, -1, "VALUE OF N IS LESS THAN OR EQUAL ZERO"},
                      EvvrspFailure{"negative_order", -3, 0, 1, 1, 0, -4, "VALUE OF N IS LESS THAN OR EQUAL ZERO"},
                      EvvrspFailure{"short_packed", 4, 9, 4, 4, 0, 5, "VALUE OF LENA IS LESS THAN (N*N+N)/2"},
                      EvvrspFailure{"bad_order_flag", 4, 10, 4, 4, 1, -1, "2 (LARGEST ROOT FIRST)"},
                      // Vectors that cannot fit must not pass for success.
                      EvvrspFailure{"vectors_do_not_fit", 4, 10, 3, 4, 0, -5, "NV IS LESS THAN N"},
                      EvvrspFailure{"more_vectors_than_roots", 4, 10, 4, 5, 0, -5, "NVECT IS GREATER THAN N"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gldiag, TooSmallVectorArrayIsAnErrorForEveryMethod) {
    const int n = 6;
    const auto sq = random_symmetric(n, 8);
    for (int kdiag : {0, 2}) {
        Result r;
        const std::string out = capture_unit(6, [&] { r = diagonalise(kdiag, sq, n, n, n - 1); });
        EXPECT_NE(r.ierr, 0) << kdiag;
    }
}

TEST(GldiagDeath, JacobiNeedsAllVectors) {
    const int n = 4;
    const auto sq = random_symmetric(n, 2);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            diagonalise(3, sq, n, n - 1, n);
        },
        ::testing::ExitedWithCode(911 & 0xFF),
        "IN -GLDIAG-, N,NVECT,LDVECT=       4       3       4\n THE JACOBI CODE CANNOT COPE WITH N.NE.NVECT!\n"
        " SO THIS RUN DOES NOT PERMIT KDIAG=3.");
}

TEST(Epslon, IsTheDoubleRoundingUnit) {
    EXPECT_EQ(epslon(1.0), std::ldexp(1.0, -52));
    EXPECT_EQ(epslon(-4.0), std::ldexp(1.0, -50));
}

}  // namespace
}  // namespace korvid
