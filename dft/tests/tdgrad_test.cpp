// The pieces of the excited-state gradient preparation: the conjugate-gradient Z-vector solver
// (its solution meets the residual test against the full matrix, a zero right-hand side stops at
// once, the iteration limit is inclusive), the preconditioner of a degenerate occupied-virtual
// pair, the unrelaxed difference density, the right-hand side in matrix form and the layout of
// the energy-weighted difference matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/run.h"
#include "dft/tddft_internal.h"

using namespace korvid;

namespace {

void quiet() {
    PAR = Par{};
    PAR.maswrk = 0;
}

// A symmetric positive definite "A+B": the pair differences on the diagonal plus a coupling G'G.
std::vector<double> apb(const std::vector<double>& de, unsigned seed, double scale) {
    const int n = int(de.size());
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> m(size_t(n) * n), a(size_t(n) * n, 0.0);
    for (double& x : m) x = scale * u(g);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) a[size_t(j) * n + i] += m[size_t(k) * n + i] * m[size_t(k) * n + j];
            if (i == j) a[size_t(j) * n + i] += de[size_t(i)];
        }
    return a;
}

std::vector<double> random_vector(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) x = u(g);
    return v;
}

double residual2(const std::vector<double>& a, const std::vector<double>& x, const std::vector<double>& b) {
    const size_t n = b.size();
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
        double r = b[i];
        for (size_t j = 0; j < n; ++j) r -= a[j * n + i] * x[j];
        s += r * r;
    }
    return s;
}

}  // namespace

// Water-sized problems (5 occupied, 14 virtual orbitals and a smaller one): the solution's residual,
// recomputed from the full matrix, meets the solver's test on r.r; the preconditioner is 1/Delta.
TEST(TdGradZvector, SolutionMeetsTheResidualTestOfTheFullMatrix) {
    quiet();
    struct Case {
        int na, nvir;
        unsigned seed;
        double coupling;
    };
    for (const Case& cs : {Case{5, 14, 1u, 0.15}, Case{3, 4, 7u, 0.3}, Case{2, 9, 11u, 0.05}}) {
        const int n = cs.na * cs.nvir;
        std::vector<double> eps(size_t(cs.na + cs.nvir));
        for (int p = 0; p < cs.na + cs.nvir; ++p) eps[size_t(p)] = -1.5 + 0.17 * p + (p >= cs.na ? 0.4 : 0.0);
        std::vector<double> de(static_cast<size_t>(n)), m(static_cast<size_t>(n)), x(static_cast<size_t>(n));
        xecalc(de.data(), eps.data(), cs.na, cs.na + cs.nvir);
        EXPECT_DOUBLE_EQ(de[size_t(cs.na) * 1 + 0], eps[size_t(cs.na + 1)] - eps[0]);  // pair (1, NA+2)
        pcgmin(de.data(), m.data(), n);
        for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(m[size_t(k)], 1.0 / de[size_t(k)]);
        const std::vector<double> a = apb(de, cs.seed, cs.coupling);
        const std::vector<double> b = random_vector(n, cs.seed + 100);
        auto op = [&](const double* in, double* out) {
            for (int i = 0; i < n; ++i) {
                out[i] = 0;
                for (int j = 0; j < n; ++j) out[i] += a[size_t(j) * n + i] * in[j];
            }
        };
        const int it = tdpcg(op, b.data(), m.data(), x.data(), n, 50, false);
        ASSERT_GT(it, 0) << "na " << cs.na;
        EXPECT_LE(residual2(a, x, b), 1.0e-10) << "na " << cs.na;
    }
}

// A right-hand side already below the threshold is the solution's own: Z = 0 with no iteration.
TEST(TdGradZvector, ZeroRightHandSideStopsAtOnce) {
    quiet();
    const int n = 6;
    std::vector<double> de(size_t(n), 0.8), m(static_cast<size_t>(n)), x(size_t(n), 3.0), b(size_t(n), 0.0);
    pcgmin(de.data(), m.data(), n);
    const std::vector<double> a = apb(de, 3u, 0.2);
    int calls = 0;
    auto op = [&](const double* in, double* out) {
        ++calls;
        for (int i = 0; i < n; ++i) {
            out[i] = 0;
            for (int j = 0; j < n; ++j) out[i] += a[size_t(j) * n + i] * in[j];
        }
    };
    b[2] = 1.0e-6;  // r.r = 1e-12, under the threshold
    EXPECT_EQ(tdpcg(op, b.data(), m.data(), x.data(), n, 50, false), 0);
    EXPECT_EQ(calls, 1);  // only the product of the starting zero vector
    for (double v : x) EXPECT_EQ(v, 0.0);
}

// Conjugate gradients on a matrix with three distinct eigenvalues (and no preconditioning) end in
// exactly three iterations: a limit of three accepts it, a limit of two reports the failure in the
// iteration past the limit.
TEST(TdGradZvector, IterationLimitIsInclusive) {
    quiet();
    const int n = 9;
    std::vector<double> d(static_cast<size_t>(n)), one(size_t(n), 1.0), x(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) d[size_t(k)] = k % 3 == 0 ? 1.0 : k % 3 == 1 ? 2.5 : 6.0;
    const std::vector<double> b = random_vector(n, 5u);
    auto op = [&](const double* in, double* out) {
        for (int k = 0; k < n; ++k) out[k] = d[size_t(k)] * in[k];
    };
    EXPECT_EQ(tdpcg(op, b.data(), one.data(), x.data(), n, 3, false), 3);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(x[size_t(k)], b[size_t(k)] / d[size_t(k)], 1e-9);
    EXPECT_EQ(tdpcg(op, b.data(), one.data(), x.data(), n, 2, false), -3);
}

// Two equal orbital energies, the highest occupied and the lowest virtual: their pair has Delta = 0.
// The preconditioner stays finite (the difference is floored) and the solve still converges to the
// solution of the coupled problem.
TEST(TdGradZvector, DegeneratePairKeepsThePreconditionerFinite) {
    quiet();
    const int na = 3, nvir = 4, n = na * nvir;
    const std::vector<double> eps = {-1.2, -0.7, -0.3, -0.3, 0.2, 0.6, 1.1};
    std::vector<double> de(static_cast<size_t>(n)), m(static_cast<size_t>(n)), x(static_cast<size_t>(n));
    xecalc(de.data(), eps.data(), na, na + nvir);
    EXPECT_EQ(de[2], 0.0);  // pair (3, 4)
    pcgmin(de.data(), m.data(), n);
    for (double v : m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(m[2], 1.0e3);
    const std::vector<double> a = apb(de, 9u, 0.3);
    const std::vector<double> b = random_vector(n, 19u);
    auto op = [&](const double* in, double* out) {
        for (int i = 0; i < n; ++i) {
            out[i] = 0;
            for (int j = 0; j < n; ++j) out[i] += a[size_t(j) * n + i] * in[j];
        }
    };
    ASSERT_GT(tdpcg(op, b.data(), m.data(), x.data(), n, 50, false), 0);
    EXPECT_LE(residual2(a, x, b), 1.0e-10);
}

// The unrelaxed difference density moves charge from the occupied to the virtual block and keeps
// the electron count: symmetric, no occupied-virtual block, occupied block negative semidefinite
// on its diagonal, trace zero.
TEST(TdGradDensity, DifferenceDensityConservesElectrons) {
    const int na = 3, nvir = 5, nq = na + nvir, n = na * nvir;
    const std::vector<double> xpy = random_vector(n, 21u), xmy = random_vector(n, 22u);
    std::vector<double> t(size_t(nq) * nq, 7.0);
    tconst(t.data(), xpy.data(), xmy.data(), nq, na);
    double tr = 0;
    for (int p = 0; p < nq; ++p) {
        tr += t[size_t(p) * nq + p];
        for (int q = 0; q < nq; ++q) EXPECT_NEAR(t[size_t(q) * nq + p], t[size_t(p) * nq + q], 1e-14);
        if (p < na) {
            EXPECT_LE(t[size_t(p) * nq + p], 0.0);
        } else {
            EXPECT_GE(t[size_t(p) * nq + p], 0.0);
        }
    }
    EXPECT_NEAR(tr, 0.0, 1e-12);
    for (int i = 0; i < na; ++i)
        for (int a = na; a < nq; ++a) EXPECT_EQ(t[size_t(a) * nq + i], 0.0);
    // T(a, b) for one element by its definition.
    double s = 0;
    for (int i = 0; i < na; ++i)
        s += 0.5 *
             (xpy[size_t(1 * na + i)] * xpy[size_t(3 * na + i)] + xmy[size_t(1 * na + i)] * xmy[size_t(3 * na + i)]);
    EXPECT_NEAR(t[size_t(na + 3) * nq + na + 1], s, 1e-14);
}

// The right-hand side in matrix form against the element sums: R2_ia = sum_j (X+Y)_ja H+(j,i) +
// (X-Y)_ja H-(j,i); N_ia = sum_b H+(a,b) (X+Y)_ib + H-(a,b) (X-Y)_ib; R = -(N - R2 + J + 2 G3).
TEST(TdGradRhs, MatrixFormEqualsTheElementSums) {
    const int na = 3, nvir = 4, n = na * nvir;
    const std::vector<double> xpy = random_vector(n, 31u), xmy = random_vector(n, 32u);
    const std::vector<double> hpoo = random_vector(na * na, 33u), hmoo = random_vector(na * na, 34u);
    const std::vector<double> hpvv = random_vector(nvir * nvir, 35u), hmvv = random_vector(nvir * nvir, 36u);
    const std::vector<double> jov = random_vector(n, 37u), g3 = random_vector(n, 38u);
    for (bool grid : {false, true}) {
        std::vector<double> r(static_cast<size_t>(n)), r2(static_cast<size_t>(n));
        rcalc(r.data(), r2.data(), xpy.data(), xmy.data(), grid ? g3.data() : nullptr, hpoo.data(), hmoo.data(),
              hpvv.data(), hmvv.data(), jov.data(), na + nvir, n, na, na, nvir);
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < na; ++i) {
                double s2 = 0, sn = 0;
                for (int j = 0; j < na; ++j)
                    s2 += xpy[size_t(a * na + j)] * hpoo[size_t(i * na + j)] +
                          xmy[size_t(a * na + j)] * hmoo[size_t(i * na + j)];
                for (int b = 0; b < nvir; ++b)
                    sn += hpvv[size_t(b * nvir + a)] * xpy[size_t(b * na + i)] +
                          hmvv[size_t(b * nvir + a)] * xmy[size_t(b * na + i)];
                const size_t p = size_t(a * na + i);
                EXPECT_NEAR(r2[p], s2, 1e-13);
                EXPECT_NEAR(r[p], -(sn - s2 + jov[p] + (grid ? 2 * g3[p] : 0.0)), 1e-13);
            }
    }
}

// The energy-weighted difference matrix is stored as its lower triangle with half the diagonal,
// negated: nothing above the diagonal, and W + W' holds minus the full diagonal values (the
// virtual-row occupied-column block: R2 + eps_i Z).
TEST(TdGradWeighted, LowerTriangleWithHalfDiagonal) {
    const int na = 2, nvir = 3, nq = na + nvir, n = na * nvir;
    const std::vector<double> eps = {-1.0, -0.5, 0.3, 0.8, 1.4};
    const std::vector<double> xpy = random_vector(n, 41u), xmy = random_vector(n, 42u), z = random_vector(n, 43u);
    const std::vector<double> r2 = random_vector(n, 44u), hp = random_vector(na * na, 45u);
    const double omega = 0.37;
    std::vector<double> w(static_cast<size_t>(nq * nq));
    wcalc(w.data(), omega, eps.data(), xpy.data(), xmy.data(), z.data(), nq, na, na, r2.data(), nullptr, hp.data());
    for (int p = 0; p < nq; ++p)
        for (int q = p + 1; q < nq; ++q) EXPECT_EQ(w[size_t(q) * nq + p], 0.0);
    for (int a = 0; a < nvir; ++a)
        for (int i = 0; i < na; ++i)
            EXPECT_NEAR(w[size_t(i) * nq + na + a], -(r2[size_t(a * na + i)] + eps[size_t(i)] * z[size_t(a * na + i)]),
                        1e-14);
    // Diagonal of the virtual block: 2 (W + W')(a, a) / 2 = -(2 w sum_i XY XmY + sum_i eps_i (XY^2 + XmY^2)).
    for (int a = 0; a < nvir; ++a) {
        double s = 0;
        for (int i = 0; i < na; ++i) {
            const double u = xpy[size_t(a * na + i)], v = xmy[size_t(a * na + i)];
            s += omega * 2 * u * v + eps[size_t(i)] * (u * u + v * v);
        }
        EXPECT_NEAR(2 * w[size_t(na + a) * nq + na + a], -s, 1e-13);
    }
}
