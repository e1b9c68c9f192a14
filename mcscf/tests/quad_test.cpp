// The solver and the CI update of the coupled orbital and CI step: conjugate gradients on the
// normal equations of a packed symmetric matrix against a direct solution, its exact start and
// its singular stop; the new CI vector without the step's component along the old one, the other
// roots cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ci/guga.h"
#include "ci/tests/guga_fixture.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/linalg.h"
#include "mcscf/mcscf_internal.h"

using namespace korvid;

namespace {

// Solves the dense system by Gaussian elimination with partial pivoting.
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b, int n) {
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[size_t(r * n + c)]) > std::fabs(a[size_t(p * n + c)])) p = r;
        for (int k = 0; k < n; ++k) std::swap(a[size_t(c * n + k)], a[size_t(p * n + k)]);
        std::swap(b[size_t(c)], b[size_t(p)]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[size_t(r * n + c)] / a[size_t(c * n + c)];
            for (int k = c; k < n; ++k) a[size_t(r * n + k)] -= f * a[size_t(c * n + k)];
            b[size_t(r)] -= f * b[size_t(c)];
        }
    }
    std::vector<double> x(static_cast<size_t>(n));
    for (int r = n - 1; r >= 0; --r) {
        double s = b[size_t(r)];
        for (int k = r + 1; k < n; ++k) s -= a[size_t(r * n + k)] * x[size_t(k)];
        x[size_t(r)] = s / a[size_t(r * n + r)];
    }
    return x;
}

// A random symmetric matrix (packed by rows and dense) with the diagonal shifted by shift.
void random_symmetric(int n, double shift, unsigned seed, std::vector<double>& packed, std::vector<double>& dense) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    packed.assign(size_t(n) * (n + 1) / 2, 0.0);
    dense.assign(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const double v = u(g) + (i == j ? shift : 0.0);
            packed[size_t(i * (i + 1) / 2 + j)] = v;
            dense[size_t(i * n + j)] = dense[size_t(j * n + i)] = v;
        }
}

}  // namespace

TEST(CoupledStep, ConjugateGradientsSolveSmallSystems) {
    struct Case {
        const char* name;
        int n;
        double shift;  // large: positive definite; 0: indefinite, as the coupled Hessian is
        unsigned seed;
    };
    const Case cases[] = {
        {"positive definite", 4, 6.0, 1}, {"indefinite", 6, 0.0, 2}, {"larger indefinite", 12, 0.5, 3}};
    for (const Case& c : cases) {
        std::vector<double> a, d;
        random_symmetric(c.n, c.shift, c.seed, a, d);
        std::vector<double> b(static_cast<size_t>(c.n));
        for (int i = 0; i < c.n; ++i) b[size_t(i)] = std::sin(1.0 + i);
        const std::vector<double> want = dense_solve(d, b, c.n);
        std::vector<double> x = b;
        spmrsq(a.data(), x.data(), c.n);
        double worst = 0;
        for (int i = 0; i < c.n; ++i) worst = std::max(worst, std::fabs(x[size_t(i)] - want[size_t(i)]));
        // It stops once |Ax - b|^2 <= n 1e-10 |b|^2; a small system is solved before that.
        double r2 = 0, b2 = 0;
        for (int i = 0; i < c.n; ++i) {
            double ax = 0;
            for (int j = 0; j < c.n; ++j) ax += d[size_t(i * c.n + j)] * x[size_t(j)];
            r2 += (ax - b[size_t(i)]) * (ax - b[size_t(i)]);
            b2 += b[size_t(i)] * b[size_t(i)];
        }
        EXPECT_LE(r2, c.n * 1e-10 * b2) << c.name;
        if (c.n <= 6) {
            EXPECT_LT(worst, 1e-10) << c.name;
        }
    }
    // The right-hand side is the starting vector: with the unit matrix it is the solution.
    std::vector<double> unit(10, 0.0);
    for (int i = 0; i < 4; ++i) unit[size_t(i * (i + 1) / 2 + i)] = 1.0;
    std::vector<double> x{0.3, -0.2, 0.1, 0.7};
    spmrsq(unit.data(), x.data(), 4);
    EXPECT_EQ(x, (std::vector<double>{0.3, -0.2, 0.1, 0.7}));
}

TEST(CoupledStepDeathTest, AZeroMatrixIsVerySingular) {
    std::vector<double> zero(6, 0.0), x{1.0, 2.0, 3.0};
    set_unit_stream(6, stderr);
    EXPECT_EXIT(spmrsq(zero.data(), x.data(), 3), ::testing::ExitedWithCode(911 & 255),
                "STOP IN SPMRSQ : VERY SINGULAR MATRIX");
    set_unit_stream(6, stdout);
}

namespace {

class CiUpdate : public korvid::test::GugaRun {
  protected:
    void vectors(const std::vector<std::vector<double>>& v, int ncsf) {
        const int u = CIFILS.nft12;
        seqrew(u);
        const int32_t h[2] = {int32_t(v.size()), ncsf};
        char title[80], name[80];
        std::memset(title, 'T', 80);
        std::memset(name, 'N', 80);
        sqwrit_parts(u, {{h, 8}, {title, 80}, {name, 80}});
        for (const auto& c : v) sqwrit(u, c.data(), ncsf);
        seqrew(u);
    }
    std::vector<std::vector<double>> read_back(int nroots, int ncsf) {
        const int u = CIFILS.nft12;
        seqrew(u);
        int32_t h[2];
        char title[80], name[80];
        EXPECT_TRUE(sqread_parts(u, {{h, 8}, {title, 80}, {name, 80}}));
        EXPECT_EQ(h[0], nroots);
        EXPECT_EQ(h[1], ncsf);
        EXPECT_EQ(title[79], 'T');
        EXPECT_EQ(name[0], 'N');
        std::vector<std::vector<double>> v(static_cast<size_t>(nroots), std::vector<double>(static_cast<size_t>(ncsf)));
        for (auto& c : v) {
            int64_t len = ncsf;
            sqread(u, c.data(), len);
            EXPECT_EQ(len, ncsf);
        }
        seqrew(u);
        return v;
    }
};

}  // namespace

TEST_F(CiUpdate, StepAlongTheVectorIsRemovedAndOtherRootsCleared) {
    molecule(4, 4, 1);
    table(" $CIDRT FORS=.T. NDOC=2 NVAL=2 $END");
    const double r = 1.0 / std::sqrt(2.0);
    const std::vector<double> c1{0.6, 0.8, 0.0, 0.0}, c2{r, 0.0, r, 0.0}, c3{0.0, 0.0, 0.0, 1.0};
    vectors({c1, c2, c3}, 4);
    for (int k = 1; k <= 3; ++k) ENRGYS.w[size_t(14 + k)] = -1.0 * k;
    // Root 2 with a step that has a part along it.
    std::vector<double> dx{0.01, 0.02, 0.01, -0.03};
    const double along = 0.01 * r + 0.01 * r;
    std::vector<double> perp(4);
    double s = 0;
    for (int k = 0; k < 4; ++k)
        perp[size_t(k)] = dx[size_t(k)] - along * c2[size_t(k)], s += perp[size_t(k)] * perp[size_t(k)];
    qudvci(CIFILS.nft12, 2, 3, 4, dx.data(), -7.5);
    const auto v = read_back(3, 4);
    std::vector<double> want(4);
    double nrm = 0;
    for (int k = 0; k < 4; ++k)
        want[size_t(k)] = (1 - 0.5 * s) * c2[size_t(k)] + perp[size_t(k)], nrm += want[size_t(k)] * want[size_t(k)];
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(v[1][size_t(k)], want[size_t(k)] / std::sqrt(nrm), 1e-15);
        EXPECT_EQ(v[0][size_t(k)], 0.0);
        EXPECT_EQ(v[2][size_t(k)], 0.0);
    }
    EXPECT_EQ(ENRGYS.w[16], -7.5);
    EXPECT_EQ(ENRGYS.w[15], 0.0);
    EXPECT_EQ(ENRGYS.w[17], 0.0);
    // A step along the vector alone leaves it as it was.
    vectors({c1}, 4);
    std::vector<double> par{0.3, 0.4, 0.0, 0.0};
    qudvci(CIFILS.nft12, 1, 1, 4, par.data(), -1.0);
    const auto p = read_back(1, 4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[0][size_t(k)], c1[size_t(k)], 1e-15);
}
