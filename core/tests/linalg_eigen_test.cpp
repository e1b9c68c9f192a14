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

// The divide-and-conquer path: random matrices up to past the order a semi-empirical run switches
// at, the all-ones matrix (one root n, the rest 0) and a diagonal one. Roots as evvrsp's, ascending,
// orthonormal eigenvectors in a larger array whose padding rows stay, the packed input untouched.
TEST(Evdsyd, RootsAsEvvrspAndOrthonormalVectors) {
    struct Case {
        const char* name;
        int n;
        int kind;  // 0 random, 1 all ones, 2 diagonal
    };
    const Case cases[] = {{"order 1", 1, 0},   {"order 7", 7, 0},    {"order 50", 50, 0},
                          {"order 230", 230, 0}, {"all ones", 40, 1}, {"diagonal", 30, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.n, ldv = n + 3;
        std::vector<double> sq = random_symmetric(n, 500u + n);
        if (c.kind == 1) sq.assign(size_t(n) * n, 1.0);
        if (c.kind == 2) {
            sq.assign(size_t(n) * n, 0.0);
            for (int i = 0; i < n; ++i) sq[size_t(i) * n + i] = std::cos(1.7 * i);
        }
        const auto ref = diagonalise(0, sq, n, n, n);
        const auto a = pack(sq, n);
        auto a2 = a;
        Result r;
        r.eig.assign(n, 0.0);
        r.vec.assign(size_t(ldv) * n, 7.0);
        r.ierr = evdsyd(n, a2.data(), r.eig.data(), r.vec.data(), ldv);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_EQ(a2, a);
        double scale = 1.0;
        for (double e : ref.eig) scale = std::max(scale, std::fabs(e));
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(r.eig[i], ref.eig[i], 1e-12 * scale) << "root " << i + 1;
            if (i > 0) {
                EXPECT_LE(r.eig[i - 1], r.eig[i]);
            }
        }
        check_vectors(sq, n, r, n, ldv, 1e-12);
        for (int j = 0; j < n; ++j)
            for (int i = n; i < ldv; ++i) EXPECT_EQ(r.vec[size_t(j) * ldv + i], 7.0);
    }
}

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

// The back-transformation takes the vectors in groups; every vector must come out to the last bit
// as when it is transformed on its own by the reflections in turn (rows without a reflection
// included), whatever the count of vectors and the leading dimension.
TEST(Etrbk3, EachVectorAsWhenTransformedAlone) {
    const int n = 29;
    auto a = random_symmetric(n, 11);
    std::vector<double> packed = pack(a, n);
    for (int i : {3, 4, 17}) packed[size_t(i) * (i + 1) / 2 - 1] = 0.0;  // rows 3, 4, 17: no reflection
    for (int m : {1, 3, 4, 5, 8, 11, 12, 16, 19, 29})
        for (int ld : {n, n + 3}) {
            auto z = random_symmetric(std::max(ld, m), 100u + m);
            z.resize(size_t(ld) * m);
            auto ref = z;
            for (int j = 0; j < m; ++j) {
                double* col = ref.data() + size_t(j) * ld;
                for (int i = 2; i <= n; ++i) {
                    const int l = i - 1, iz = i * l / 2;
                    const double h = packed[iz + i - 1];
                    if (h == 0) continue;
                    double s = 0;
                    for (int k = 0; k < l; ++k) s += packed[iz + k] * col[k];
                    s = (s / h) / h;
                    for (int k = 0; k < l; ++k) col[k] -= s * packed[iz + k];
                }
            }
            etrbk3(n, packed.data(), m, z.data(), ld);
            for (size_t w = 0; w < z.size(); ++w)
                ASSERT_EQ(z[w], ref[w]) << m << " vectors, leading dimension " << ld << ": word " << w;
        }
}

// The reduction row by row, one running sum at a time, as the reference for the grouped rows.
void reduce_row_by_row(int n, double* a, double* d, double* e, double* e2, bool skip) {
    double amax = 0;
    for (int i = n; i >= 1; --i) {
        const int l = i - 1, iz = i * l / 2;
        amax = std::max(amax, std::fabs(a[iz + i - 1]));
        double h = 0, scale = 0;
        bool reflect = false;
        if (l >= 1) {
            for (int k = 0; k < l; ++k) d[k] = a[iz + k], scale += std::fabs(d[k]);
            if (scale == 0) {
                e[i - 1] = e2[i - 1] = 0;
            } else if (skip && scale == std::fabs(d[l - 1])) {
                e[i - 1] = d[l - 1], e2[i - 1] = d[l - 1] * d[l - 1];
            } else if (skip && amax + scale == amax) {
                e[i - 1] = e2[i - 1] = 0;
            } else {
                reflect = true;
            }
        } else {
            e[i - 1] = e2[i - 1] = 0;
        }
        if (reflect) {
            for (int k = 0; k < l; ++k) d[k] /= scale, h += d[k] * d[k];
            e2[i - 1] = scale * scale * h;
            double f = d[l - 1], g = -std::copysign(std::sqrt(h), f);
            e[i - 1] = scale * g;
            h -= f * g;
            d[l - 1] = f - g;
            a[iz + l - 1] = scale * d[l - 1];
            if (l > 1) {
                int jk = 0;
                for (int j = 0; j < l; ++j) {
                    f = d[j], g = 0;
                    for (int k = 0; k < j; ++k, ++jk) g += a[jk] * d[k], e[k] += a[jk] * f;
                    e[j] = g + a[jk++] * f;
                }
                f = 0;
                for (int j = 0; j < l; ++j) e[j] /= h, f += e[j] * d[j];
                const double hh = f / (h + h);
                for (int j = 0; j < l; ++j) e[j] -= hh * d[j];
                jk = 0;
                for (int j = 0; j < l; ++j)
                    for (int k = 0; k <= j; ++k, ++jk) a[jk] = a[jk] - d[j] * e[k] - e[j] * d[k];
            }
        }
        d[i - 1] = a[iz + i - 1];
        a[iz + i - 1] = reflect ? scale * std::sqrt(h) : 0.0;
    }
}

// The reduction takes the rows of A u in groups; the tridiagonal and the reflections must come
// out to the last bit as from one row at a time, for orders around the group size and with
// rows that get no reflection.
TEST(Etred3, SameBitsAsRowByRow) {
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 31, 64}) {
        auto sq = random_symmetric(n, 300u + n);
        if (n > 8) {
            // row 8 already tridiagonal, row 6 with no off-diagonal part
            for (int k = 0; k < 6; ++k) sq[size_t(k) * n + 7] = sq[size_t(7) * n + k] = 0.0;
            for (int k = 0; k < 5; ++k) sq[size_t(k) * n + 5] = sq[size_t(5) * n + k] = 0.0;
        }
        for (bool skip : {true, false}) {
            auto a = pack(sq, n), b = a;
            std::vector<double> d(n), e(n), e2(n), rd(n), re(n), re2(n);
            etred3(n, a.data(), d.data(), e.data(), e2.data(), skip);
            reduce_row_by_row(n, b.data(), rd.data(), re.data(), re2.data(), skip);
            SCOPED_TRACE(n);
            SCOPED_TRACE(skip);
            EXPECT_EQ(d, rd);
            EXPECT_EQ(e, re);
            EXPECT_EQ(e2, re2);
            EXPECT_EQ(a, b);
        }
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

// Gram matrices D^T D of a few rows: a cluster of roots at zero, with columns (and so whole rows
// and columns of the matrix) scaled down by up to 1e-30. The first is the matrix a Huckel guess
// meets when projecting onto a displaced water's basis: its tridiagonal has two roots near zero
// in one block whose shifted factors hide the second one's direction, so inverse iteration alone
// orthogonalises that vector to noise ("EINVIT HAS FAILED TO CONVERGE FOR VECTOR   10").
TEST(Gldiag, RankDeficientGramMatricesWithGradedColumns) {
    const std::vector<double> guess = {
        0x1.4101a7567cf9ap-6, -0x1.44691722c6b88p-48, 0x1.ea91148064c67p-5, 0x1.487eea4232bb4p-48,
        -0x1.738b070bebd0fp-5, 0x1.1965c3c9c8d3bp-5, -0x1.bb63bbbe30f02p-6, -0x1.2dfadfabead4p-50,
        -0x1.c9765c47274f6p-51, 0x1.32372c9b698c6p-5, 0x1.b684d021e4d94p-6, 0x1.4f006ebd1d68bp-48,
        -0x1.193c2101e2c0ap-49, -0x1.2eda05619fbd6p-5, 0x1.2b8653ee0c70fp-5, 0x1.2655712e0d4ecp-65,
        -0x1.ffa3b5562b703p-63, 0x1.8380c9088cd82p-63, -0x1.968c47580b76dp-65, 0x1.9214f74c99a5cp-65,
        0x1.1bad123158284p-120, 0x1.482ebf0584cf2p-4, 0x1.5fc72d655f17ap-47, -0x1.848adc0a4e55ep-49,
        -0x1.c54d36cb173fap-4, 0x1.c0526b2a0c021p-4, 0x1.2ce9e397c46d7p-63, 0x1.4f84e83a86859p-2,
        0x1.3259229888243p-51, 0x1.e6ab13bc4b66ep-58, -0x1.70972a2fb2906p-58, -0x1.a72492f48dddep-51,
        0x1.a27e97a941e26p-51, 0x1.10f66de4063b8p-110, 0x1.393256efdccd4p-49, 0x1.245fbdd8ffb5bp-96,
        -0x1.9857b26feaf82p-46, 0x1.56b0e63bcdacbp-3, -0x1.038bb1c127144p-3, 0x1.8c87bddb6390cp-47,
        -0x1.c73e8ffc450f8p-51, -0x1.656960fc53af4p-61, -0x1.f751ee646aeb6p-47, 0x1.53f7bb9f759e2p-56,
        0x1.dec80f3866ee3p-2, 0x1.b2a12278518a1p-4, 0x1.389a6ca506b86p-46, -0x1.f2a0500677e79p-48,
        -0x1.2c2a61adf67c6p-3, 0x1.28de3e09feabep-3, 0x1.8e8404f824f1bp-63, 0x1.bc587b51d7588p-2,
        0x1.9ec86155489dap-49, -0x1.babdbc05c4c52p-48, 0x1.263c3050cafd6p-1, 0x1.29b3daf9da754p-107,
        -0x1.28534293c3e0bp-132, 0x1.c0dc25b872bcap-133, -0x1.9b337c4511412p-107, 0x1.96af164262a5dp-107,
        0x1.10f75a10e645ap-166, 0x1.305b94e80493p-105, 0x1.1c1bc18a5a298p-152, -0x1.9e015f497e764p-131,
        0x1.9313b0f2c0251p-105, 0x1.141726fdbcb3cp-208, -0x1.4e5156e44120bp-58, -0x1.4e24b874b71a5p-60,
        0x1.fa24d808b059p-61, 0x1.cdc697d385ca7p-58, -0x1.c8b3f75eec0efp-58, -0x1.0894c1880d602p-118,
        -0x1.55ca9c782fc6ap-56, -0x1.3f601609a7dcp-103, -0x1.d2d6e7930ddf2p-59, -0x1.c4a6fff492e45p-56,
        -0x1.360c27c628a4dp-159, 0x1.634b1d2ff88e4p-110, -0x1.6e12988797aabp-46, 0x1.4a508c29021bep-3,
        -0x1.f4582058dc6acp-4, 0x1.322db6432b1efp-47, 0x1.7e29ea91e38c8p-50, -0x1.5880ed697c747p-61,
        -0x1.040a45192012fp-47, 0x1.47b08f34c71f9p-56, 0x1.cd7d7b7adaf7dp-2, 0x1.52f4ed33a9736p-49,
        -0x1.8f0d955baaad8p-131, -0x1.c1fabcc728938p-59, 0x1.bcd2c5af65014p-2};
    std::vector<std::pair<std::vector<double>, int>> cases;
    {
        const int n = 13;
        std::vector<double> sq(size_t(n) * n);
        for (int i = 0, k = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++k) sq[size_t(j) * n + i] = sq[size_t(i) * n + j] = guess[size_t(k)];
        cases.emplace_back(sq, n);
    }
    // Rank 2 and 3 of order 13, and rank 5 of order 40, with graded column scales.
    for (auto [rows, n, seed] : {std::tuple{2, 13, 5u}, std::tuple{3, 13, 6u}, std::tuple{5, 40, 7u}}) {
        auto d = random_matrix(rows, n, seed);
        const double scale[6] = {1.0, 1e-8, 1e-15, 1e-17, 1e-24, 1e-31};
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < rows; ++r) d[size_t(c) * rows + r] *= scale[(c * 7) % 6];
        std::vector<double> sq(size_t(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int r = 0; r < rows; ++r) sq[size_t(j) * n + i] += d[size_t(i) * rows + r] * d[size_t(j) * rows + r];
        cases.emplace_back(sq, n);
    }
    for (size_t c = 0; c < cases.size(); ++c) {
        const auto& [sq, n] = cases[c];
        const auto ref = lapack_eigenvalues(sq, n);
        for (int kdiag : {0, 2}) {
            Result r;
            const std::string out = capture_unit(6, [&] { r = diagonalise(kdiag, sq, n, n, n); });
            EXPECT_EQ(r.ierr, 0) << "case " << c << " kdiag " << kdiag << "\n" << out;
            if (r.ierr != 0) continue;
            EXPECT_EQ(out.find("EINVIT"), std::string::npos) << out;
            for (int i = 0; i < n; ++i) EXPECT_NEAR(r.eig[i], ref[i], 1e-13) << "case " << c << " root " << i + 1;
            check_vectors(sq, n, r, n, n, 1e-12);
        }
        // Largest root first, and only the first few vectors.
        auto a = pack(sq, n);
        const int nvect = 3;
        std::vector<double> wrk(8 * n), eig(n), vec(size_t(n) * nvect);
        std::vector<int> iwrk(n);
        int ierr = 0;
        evvrsp(-1, n, nvect, n * (n + 1) / 2, n, a.data(), wrk.data(), iwrk.data(), eig.data(), vec.data(), 2, ierr);
        EXPECT_EQ(ierr, 0) << "case " << c << " largest first";
        for (int i = 0; i < n; ++i) EXPECT_NEAR(eig[i], ref[n - 1 - i], 1e-13) << "case " << c << " root " << i + 1;
        check_vectors(sq, n, Result{eig, vec, 0}, nvect, n, 1e-12);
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
