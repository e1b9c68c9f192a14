// Orthonormalisation and orbital ordering.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/orthog.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"

namespace korvid {
namespace {

using namespace testing_util;

// A process exit status keeps just the low eight bits, so 911 is seen as 143.
constexpr int kAbnormal = 911 & 0xFF;

// Random symmetric positive definite overlap: B^T B + n I, scaled to unit diagonal-ish.
std::vector<double> random_overlap(int n, unsigned seed) {
    // B^T B has no negative eigenvalues, so adding n to the diagonal and dividing by 2n keeps the
    // eigenvalues at 0.5 or above. The overlap is thus far from linear dependence for any seed.
    const auto b = random_matrix(n, n, seed);
    std::vector<double> s(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double x = i == j ? n : 0.0;
            for (int k = 0; k < n; ++k) x += b[size_t(i) * n + k] * b[size_t(j) * n + k];
            s[size_t(j) * n + i] = x / (2.0 * n);
        }
    return s;
}

// Largest |C^T S C - I| over the first m columns of length n (S square or the unit matrix).
double orthonormality_error(const double* c, int ldc, int n, int m, const std::vector<double>* s) {
    // A null s stands for the unit matrix, so the same measure serves plain and metric
    // orthonormality. Norms are tested against 1 and the products of different columns against 0.
    double worst = 0;
    for (int p = 0; p < m; ++p)
        for (int q = 0; q < m; ++q) {
            double x = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const double sij = s ? (*s)[size_t(j) * n + i] : (i == j ? 1.0 : 0.0);
                    x += c[size_t(p) * ldc + i] * sij * c[size_t(q) * ldc + j];
                }
            worst = std::max(worst, std::fabs(x - (p == q ? 1.0 : 0.0)));
        }
    return worst;
}

TEST(Qmatrx, UnitOverlap) {
    const int n = 5;
    std::vector<double> s(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) s[size_t(i) * n + i] = 1.0;
    std::vector<double> q(n * n), e(n), wrk(8 * n);
    std::vector<int> iwrk(n);
    int nqmt = 0;
    // The last argument of qmatrx asks for printing, and the captured text is split into lines to
    // check its layout.
    const auto out = lines(capture_unit(6, [&] {
        qmatrx(pack(s, n).data(), q.data(), e.data(), wrk.data(), iwrk.data(), nqmt, n, n, true);
    }));
    // Heading, eigenvectors (blank, numbers, blank, values, blank, 5 rows), heading, vectors again.
    ASSERT_EQ(out.size(), 2 * (3u + 10u));
    EXPECT_EQ(out[0], "     " + std::string(17, '-'));
    EXPECT_EQ(out[1], "     EIGENVECTORS OF S");
    EXPECT_EQ(out[14], "     CANONICAL ORTHONORMAL ORBITALS");
    EXPECT_EQ(out[15], "     " + std::string(30, '-'));
    EXPECT_EQ(nqmt, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(e[i], 1.0);
    // An eigenvector is fixed just up to its sign, so magnitudes are compared.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) EXPECT_EQ(std::fabs(q[j * n + i]), i == j ? 1.0 : 0.0);
}

TEST(Qmatrx, CanonicalVectorsOfRandomOverlap) {
    const int n = 8;
    const auto s = random_overlap(n, 50);
    const auto sp = pack(s, n);
    std::vector<double> q(n * n), e(n), wrk(8 * n);
    std::vector<int> iwrk(n);
    int nqmt = 0;
    qmatrx(sp.data(), q.data(), e.data(), wrk.data(), iwrk.data(), nqmt, n, n, false);
    EXPECT_EQ(nqmt, n);
    EXPECT_LT(orthonormality_error(q.data(), n, n, n, &s), 1e-12);
    const auto ev = lapack_eigenvalues(s, n);
    // e comes back as 1 / sqrt(eigenvalue), the factor that scales an eigenvector to unit length
    // in the overlap metric, in the order in which LAPACK gives the eigenvalues.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(e[i], 1.0 / std::sqrt(ev[i]), 1e-12);
    EXPECT_EQ(pack(s, n), sp);  // the overlap is not consumed
}

TEST(QmatrxDeath, NearlyDependentBasisStopsWithWarning) {
    // Overlap with eigenvalues 5e-11, 1, 2.
    const int n = 3;
    std::vector<double> s = {5e-11, 0, 0, 0, 1, 0, 0, 0, 2};
    std::vector<double> q(n * n), e(n), wrk(8 * n);
    std::vector<int> iwrk(n);
    int nqmt = 0;
    // 5e-11 is under the limit of 1e-10 and counts as the one small eigenvalue, although eight
    // decimals print it as zero. The message is matched as a regular expression, hence the escaped
    // dots and brackets.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            qmatrx(pack(s, n).data(), q.data(), e.data(), wrk.data(), iwrk.data(), nqmt, n, n, false);
        },
        ::testing::ExitedWithCode(kAbnormal),
        " \\.\\.\\.\\.\\. WARNING \\.\\.\\.\\.\\.\n THE SMALLEST EIGENVALUE OF THE OVERLAP MATRIX IS +0\\.00000000\n"
        " THERE IS\\(ARE\\)    1 EIGENVALUE\\(S\\) LESS THAN  1\\.00E-10\n THE NUMBER OF CANONICAL ORBITALS KEPT IS    2\n"
        " THE FUNCTIONS ARE LINEARLY DEPENDENT .*\n NO ORBITAL IS DROPPED AND THE RUN STOPS\\.\n");
}

TEST(Schmd, CompletesAndOrthonormalises) {
    const int n = 6, ld = 7;
    auto v = random_matrix(ld, n, 51);
    const auto v0 = v;
    // Three columns are given and the routine supplies the other three, so what v held there is
    // not input. The check then covers all six.
    schmd(v.data(), 3, n, ld);
    EXPECT_LT(orthonormality_error(v.data(), ld, n, n, nullptr), 1e-13);
    // Column 1 keeps its direction; column 2 stays in the span of the first two inputs.
    double dot = 0, len = 0;
    // If column 1 was just scaled to unit length, its product with the original column is the
    // length of the original. A turned column would give less.
    for (int i = 0; i < n; ++i) dot += v[i] * v0[i], len += v0[i] * v0[i];
    EXPECT_NEAR(dot, std::sqrt(len), 1e-13);
}

TEST(Schmd, UnitVectorsWhenNothingGiven) {
    const int n = 4;
    std::vector<double> v(n * n, 3.0);
    // With no column given, the filler must have no effect on the result.
    schmd(v.data(), 0, n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) EXPECT_EQ(v[j * n + i], i == j ? 1.0 : 0.0);
    // With e1 given, e1 is skipped in the completion: the rest are e2..e4.
    std::vector<double> w(n * n, 3.0);
    std::fill(w.begin(), w.begin() + n, 0.0);
    w[0] = 1.0;
    // The first unit vector lies wholly in the space already covered, so nothing is left of it
    // after projection and the next one is tried.
    schmd(w.data(), 1, n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) EXPECT_EQ(w[j * n + i], i == j ? 1.0 : 0.0);
}

// found is the number of independent columns accepted before the bad one, as the message reports
// it.
struct NullCase {
    const char* name;
    std::vector<double> columns;  // three columns of length 3
    int found;
};

class SchmdRefuses : public ::testing::TestWithParam<NullCase> {};

TEST_P(SchmdRefuses, NullOrDependentColumnStopsInsteadOfNaN) {
    // The parameter is const and schmd writes into its argument, so each case works on a copy.
    auto v = GetParam().columns;
    const std::string expect = " ORTHOGONALIZING FOUND A REDUNDANT SET OF VECTORS\n ONLY    " +
                               std::to_string(GetParam().found) +
                               " INDEPENDENT VECTORS FOUND\n BUT THERE SHOULD BE    3 TOTAL MOS";
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            schmd(v.data(), 3, 3, 3);
        },
        ::testing::ExitedWithCode(kAbnormal), expect);
}

// In the last case the third column is 2 e1 - 3 e2. Projection leaves exactly zero, so two vectors
// are found and dividing by the norm would give NaN.
INSTANTIATE_TEST_SUITE_P(Cases, SchmdRefuses,
                         ::testing::Values(NullCase{"zero_first", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0},
                                           NullCase{"zero_second", {1, 0, 0, 0, 0, 0, 0, 1, 0}, 1},
                                           NullCase{"dependent_third", {1, 0, 0, 0, 1, 0, 2, -3, 0}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ortho, ProjectsThroughMetricThenOrthonormalises) {
    const int l = 5, n = 5, m = 2, ld = 6;
    const auto s = random_overlap(l, 52);
    const auto q = random_matrix(l, n, 53);
    // The first two columns hold the vectors to project. The others are there for the completion
    // to overwrite.
    auto v = random_matrix(ld, n, 54);
    auto expect = v;
    // Q^T S v by plain loops, then schmd.
    for (int j = 0; j < m; ++j) {
        std::vector<double> sv(l, 0.0);
        for (int i = 0; i < l; ++i)
            for (int k = 0; k < l; ++k) sv[i] += s[size_t(k) * l + i] * v[size_t(j) * ld + k];
        for (int i = 0; i < n; ++i) {
            double x = 0;
            for (int k = 0; k < l; ++k) x += q[size_t(i) * l + k] * sv[k];
            expect[size_t(j) * ld + i] = x;
        }
    }
    schmd(expect.data(), m, n, ld);
    // The work array takes the larger of the two lengths, since vectors have l elements before the
    // projection and n after it.
    std::vector<double> wrk(std::max(l, n));
    ortho(q.data(), pack(s, l).data(), v.data(), wrk.data(), m, n, l, 0, ld);
    // All n columns are compared, not just the m projected ones, because the completed columns
    // must match as well.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) EXPECT_NEAR(v[size_t(j) * ld + i], expect[size_t(j) * ld + i], 1e-12);
}

TEST(Schmidt, OrthonormalInOverlapMetric) {
    const int n = 7, m = 4, ldc = 8;
    const auto s = random_overlap(n, 55);
    auto c = random_matrix(ldc, m, 56);
    std::vector<double> wrk(n);
    schmidt(c.data(), pack(s, n).data(), wrk.data(), n, m, ldc);
    // Only the m given columns are checked: this routine works in the metric S and adds no columns
    // to reach n.
    EXPECT_LT(orthonormality_error(c.data(), ldc, n, m, &s), 1e-12);
}

TEST(SchmidtDeath, VanishingOrbitalStopsAfterAllOrbitals) {
    const int n = 2;
    const double s[3] = {1, 0, 1};
    std::vector<double> c = {1, 0, 0, 0, 0, 0};  // second and third columns null
    std::vector<double> wrk(n);
    // Both messages are expected, so the first null orbital must not end the loop. The stop comes
    // once the third has been looked at too.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            schmidt(c.data(), s, wrk.data(), n, 3, n);
        },
        ::testing::ExitedWithCode(kAbnormal),
        " SCHMIDT: VECTOR NORM TOO SMALL FOR ORBITAL    2\n SCHMIDT: VECTOR NORM TOO SMALL FOR ORBITAL    3\n");
}

TEST(Onvmgs, EqualColumnsLeaveOneNull) {
    std::vector<double> v = {1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0};
    // The second column equals the first, so nothing is left after projection. It is set to zero
    // and counted instead of being scaled. The third becomes (1.5, -0.5, -0.5, -0.5) / sqrt(3).
    int nnull = -1;
    onvmgs(4, 3, v.data(), nnull);
    EXPECT_EQ(nnull, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 0.5);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(v[i], 0.0);
    EXPECT_LT(orthonormality_error(v.data() + 8, 4, 4, 1, nullptr), 1e-15);
    EXPECT_NEAR(v[0] * v[8] + v[1] * v[9] + v[2] * v[10] + v[3] * v[11], 0.0, 1e-15);
}

// nfirst is the number of lowest values to bring to the front. iord gives, for each new place, the
// old position counted from 1.
struct OrderCase {
    const char* name;
    int nfirst;
    std::vector<double> sorted;
    std::vector<int> iord;
};

class Orderv : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Orderv, SortsValuesAndColumnsTogether) {
    const auto& c = GetParam();
    std::vector<double> e = {3.0, -1.0, 2.0, -1.0, 0.5};
    const auto e0 = e;
    const int n = 5, len = 2;
    std::vector<double> v(n * len);
    // Column j carries j + 1 and its negative. After the sort a column therefore names its old
    // position, and the loop below can check that values, columns and iord moved together.
    for (int j = 0; j < n; ++j) v[j * len] = j + 1, v[j * len + 1] = -(j + 1);
    std::vector<int> iord(n);
    double wrk[len];
    orderv(v.data(), e.data(), iord.data(), wrk, n, c.nfirst, len);
    EXPECT_EQ(e, c.sorted);
    EXPECT_EQ(iord, c.iord);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(v[k * len], iord[k]);
        EXPECT_EQ(v[k * len + 1], -iord[k]);
        EXPECT_EQ(e[k], e0[iord[k] - 1]);
    }
}

// Equal values keep their order, so 2 comes before 4. With nfirst of 2, the two lowest move to the
// front and the remaining 3.0, 2.0, 0.5 keep their old sequence instead of being sorted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Orderv,
    ::testing::Values(OrderCase{"full_sort", 5, {-1.0, -1.0, 0.5, 2.0, 3.0}, {2, 4, 5, 3, 1}},
                      OrderCase{"nothing_kept", 0, {3.0, -1.0, 2.0, -1.0, 0.5}, {1, 2, 3, 4, 5}},
                      OrderCase{"two_lowest_first", 2, {-1.0, -1.0, 3.0, 2.0, 0.5}, {2, 4, 1, 3, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrbitalPhase, TheFirstOfTheLargestCoefficientsDecides) {
    struct Case {
        std::vector<double> c;
        int sign;
    };
    // Magnitudes that differ by 1e-13 count as equal and the first of them decides, while a
    // difference of 1e-4 is a real one. This keeps the sign from depending on rounding.
    const Case cases[] = {
        {{0.1, -0.7, 0.3}, -1},
        {{0.1, 0.7, -0.3}, 1},
        // Equal by symmetry, opposite signs: rounding may make either larger.
        {{0.6, -0.6 - 1.0e-13, 0.1}, 1},
        {{0.6 - 1.0e-13, -0.6, 0.1}, 1},
        {{0.05, -0.6, 0.6 + 1.0e-13}, -1},
        // Near but distinct: the larger one.
        {{0.5, -0.6}, -1},
        {{-0.6 + 1.0e-4, 0.6}, 1},
    };
    for (const Case& k : cases) EXPECT_EQ(orbital_phase(k.c.data(), int(k.c.size())), k.sign) << k.c[0];
}

TEST(OrbitalPhase, FixingTurnsTheColumnsThatNeedItOnly) {
    // Three columns of three coefficients, leading dimension 4; the fourth row is not looked at,
    // and the null third column keeps its sign.
    std::vector<double> v = {0.2, -0.9, 0.1, 7.0, 0.8, 0.1, -0.3, -7.0, 0.0, 0.0, 0.0, -7.0};
    std::vector<double> twice;
    // The return value is the number of columns turned. The first has -0.9 as its largest
    // coefficient and is negated; the second has 0.8 and stays.
    EXPECT_EQ(fix_orbital_phases(v.data(), 4, 3, 3), 1);
    EXPECT_EQ(v, (std::vector<double>{-0.2, 0.9, -0.1, 7.0, 0.8, 0.1, -0.3, -7.0, 0.0, 0.0, 0.0, -7.0}));
    twice = v;
    // A second pass finds nothing to turn, so fixing the phases again changes nothing.
    EXPECT_EQ(fix_orbital_phases(v.data(), 4, 3, 3), 0);
    EXPECT_EQ(v, twice);
}

}  // namespace
}  // namespace korvid
