// The trace, density, work-memory and reordering routines of the extended response package
// against plain loops over random matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "response/tdxstore.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;

std::vector<double> random_values(size_t n, unsigned seed) {
    std::vector<double> v(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : v) x = u(rng);
    return v;
}

using korvid::testing_util::max_diff;

}  // namespace

TEST(TdxTraces, EveryFormEqualsItsSum) {
    const int n = 4, m = 6, ld = 8;  // leading dimension larger than every bound
    const auto a = random_values(size_t(ld) * ld, 1), b = random_values(size_t(ld) * ld, 2);
    auto A = [&](int i, int j) { return a[size_t(j) * ld + i]; };
    auto B = [&](int i, int j) { return b[size_t(j) * ld + i]; };
    struct Case {
        char ta, tb;
        bool at, bt;  // op is a transpose
        int ra, ca;   // shape of A as stored
    };
    // op(A) is n by m and op(B) m by n.
    const Case cases[] = {{'N', 'N', false, false, n, m},
                          {'T', 'N', true, false, m, n},
                          {'N', 'T', false, true, n, m},
                          {'T', 'T', true, true, m, n}};
    for (const auto& c : cases) {
        double want = 0.0;
        std::vector<double> diag(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < m; ++k) {
                const double opa = c.at ? A(k, i) : A(i, k);
                const double opb = c.bt ? B(i, k) : B(k, i);
                want += opa * opb;
                diag[size_t(i)] += opa * opb;
            }
        EXPECT_NEAR(dtrace(c.ta, c.tb, a.data(), ld, b.data(), ld, n, m), want, 1e-13) << c.ta << c.tb;
        std::vector<double> v(n, 9.0);
        vtrace(v.data(), c.ta, c.tb, a.data(), ld, b.data(), ld, n, m);
        EXPECT_LT(max_diff(v, diag), 1e-13) << c.ta << c.tb;
    }
    // Tight leading dimensions take the one long dot product; it agrees with the columns.
    std::vector<double> at(size_t(n) * m), bt(size_t(n) * m);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
            at[size_t(j) * n + i] = A(i, j);
            bt[size_t(j) * n + i] = B(i, j);
        }
    EXPECT_NEAR(dtrace('N', 'T', at.data(), n, bt.data(), n, n, m), dtrace('N', 'T', a.data(), ld, b.data(), ld, n, m),
                1e-13);
    // 'S' for a symmetric A is the stored form.
    std::vector<double> s(size_t(n) * n), q = random_values(size_t(n) * n, 3);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s[size_t(j) * n + i] = A(std::max(i, j), std::min(i, j));
    EXPECT_NEAR(dtrace('S', 'N', s.data(), n, q.data(), n, n, n), dtrace('N', 'N', s.data(), n, q.data(), n, n, n),
                1e-13);
    EXPECT_NEAR(dtrace('s', 'n', s.data(), n, q.data(), n, n, n), dtrace('N', 'N', s.data(), n, q.data(), n, n, n),
                1e-13);
}

TEST(TdxTraces, DensityAndSum) {
    const int nao = 5, nmo = 4, nocc = 2;
    const auto c = random_values(size_t(nao) * nmo, 4);
    std::vector<double> d(size_t(nao) * nao, 7.0);
    maked0(d.data(), c.data(), nocc, nmo, nao);
    for (int i = 0; i < nao; ++i)
        for (int j = 0; j < nao; ++j) {
            double want = 0;
            for (int k = 0; k < nocc; ++k) want += 2 * c[size_t(k) * nao + i] * c[size_t(k) * nao + j];
            EXPECT_NEAR(d[size_t(j) * nao + i], want, 1e-14);
        }
    const double x[6] = {1, 10, 2, 20, 3, 30};
    EXPECT_EQ(dsum(3, x, 2), 6.0);
    EXPECT_EQ(dsum(2, x + 1, 2), 30.0);
}

TEST(TdxReorder, DerivativeArraysAndNormalCoordinates) {
    const int n = 3, nat = 2, nx = 3 * nat, m = 2, nq = 4;
    const auto l = random_values(size_t(nx) * nq, 5);
    // first derivatives: element-major, direction fastest
    const auto s = random_values(size_t(n) * nx * m, 6);
    std::vector<double> t(size_t(n) * nx * m), tq(size_t(n) * nq * m), tp(size_t(n) * nq * m);
    dxtoda(nullptr, 0, s.data(), t.data(), n, nx, nx, m);
    for (int k = 0; k < n; ++k)
        for (int x = 0; x < nx; ++x)
            for (int d = 0; d < m; ++d) EXPECT_EQ(t[(size_t(x) * m + d) * n + k], s[(size_t(k) * nx + x) * m + d]);
    dxtoda(l.data(), 1, s.data(), tq.data(), n, nx, nq, m);
    for (int k = 0; k < n; ++k)
        for (int q = 0; q < nq; ++q)
            for (int d = 0; d < m; ++d) {
                double want = 0;
                for (int x = 0; x < nx; ++x) want += l[size_t(q) * nx + x] * s[(size_t(k) * nx + x) * m + d];
                EXPECT_NEAR(tq[(size_t(q) * m + d) * n + k], want, 1e-14);
            }
    // project2q over direction-major matrices: one set per direction when the coordinate is outer
    // is not its layout, so take m sets of nx matrices directly.
    const auto sets = random_values(size_t(n) * nx * m, 7);
    project2q(l.data(), sets.data(), tp.data(), nx, nq, n, m);
    for (int i = 0; i < m; ++i)
        for (int q = 0; q < nq; ++q)
            for (int k = 0; k < n; ++k) {
                double want = 0;
                for (int x = 0; x < nx; ++x) want += l[size_t(q) * nx + x] * sets[(size_t(i) * nx + x) * n + k];
                EXPECT_NEAR(tp[(size_t(i) * nq + q) * n + k], want, 1e-14);
            }

    // second derivatives over atom-pair blocks; with modes equals the plain pairs projected
    const size_t ncomp = 9 * size_t(nat) * (nat + 1) / 2, px = size_t(nx) * (nx + 1) / 2,
                 pq = size_t(nq) * (nq + 1) / 2;
    auto s2 = random_values(size_t(n) * ncomp * m, 8);
    // second derivatives: the blocks of an atom with itself are symmetric
    for (int at = 0; at < nat; ++at) {
        const size_t block = size_t(at) * (at + 1) / 2 + at;
        for (int k = 0; k < n; ++k)
            for (int p = 0; p < 3; ++p)
                for (int q = 0; q < p; ++q)
                    for (int d = 0; d < m; ++d)
                        s2[(size_t(k) * ncomp + block * 9 + 3 * q + p) * m + d] =
                            s2[(size_t(k) * ncomp + block * 9 + 3 * p + q) * m + d];
    }
    std::vector<double> p2(px * m * n), q2(pq * m * n);
    dxytodab(nullptr, 0, s2.data(), p2.data(), n, nat, nx, m);
    dxytodab(l.data(), 1, s2.data(), q2.data(), n, nat, nq, m);
    // p2 is pair outer, direction inner: as m-set input of project2qq it needs direction outer
    std::vector<double> bydir(px * m * n), proj(pq * m * n), back(pq * m * n);
    for (size_t p = 0; p < px; ++p)
        for (int d = 0; d < m; ++d)
            for (int k = 0; k < n; ++k) bydir[(size_t(d) * px + p) * n + k] = p2[(p * m + d) * n + k];
    project2qq(l.data(), bydir.data(), proj.data(), nx, nq, n, m);
    for (size_t p = 0; p < pq; ++p)
        for (int d = 0; d < m; ++d)
            for (int k = 0; k < n; ++k) back[(p * m + d) * n + k] = proj[(size_t(d) * pq + p) * n + k];
    EXPECT_LT(max_diff(q2, back), 1e-13);

    // one atom: six pairs per direction, (2,1) from block element (1,0)
    const auto one = random_values(size_t(n) * 9 * m, 9);
    std::vector<double> p1(6 * size_t(m) * n);
    dxytodab(nullptr, 0, one.data(), p1.data(), n, 1, 3, m);
    const int blockel[6] = {0, 3, 4, 6, 7, 8};  // (1,1) (2,1) (2,2) (3,1) (3,2) (3,3)
    for (int p = 0; p < 6; ++p)
        for (int d = 0; d < m; ++d)
            for (int k = 0; k < n; ++k)
                EXPECT_EQ(p1[(size_t(p) * m + d) * n + k], one[(size_t(k) * 9 + blockel[p]) * m + d]) << p;
}

TEST(TdxMemory, StackDiscipline) {
    int64_t size = 1000;
    setfm(size);
    const int64_t top = valfm();
    int64_t a = 0, b = 0;
    newmem(a, 10);
    newmem(b, 20);
    EXPECT_EQ(a, top + 1);
    EXPECT_EQ(b, top + 11);
    deletemem(b, 20);
    deletemem(a, 10);
    EXPECT_EQ(valfm(), top);
    ENDPAUSE = 0;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            int64_t o = 0;
            newmem(o, 0);
        },
        ::testing::ExitedWithCode(kAbnormal), "Could not allocate block of size <= 0!\\(isize=         0\\)\n NEW\n");
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            int64_t x = 0;
            int64_t y = 0;
            newmem(x, 10);
            newmem(y, 20);
            deletemem(x, 10);
        },
        ::testing::ExitedWithCode(kAbnormal), "Deallocate non consistent\n DELETE\n");
    const std::vector<double> m9(9, 1.0);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            dtrace('N', 'N', m9.data(), 2, m9.data(), 3, 3, 3);
        },
        ::testing::ExitedWithCode(kAbnormal),
        "N\\( +3 \\) must be <= LDA\\( +2 \\) and\n M\\( +3 \\) must be <= LDB\\( +3 "
        "\\) in DTRACE!\n DTRACE:3\n");
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            double v[3];
            vtrace(v, 'N', 'X', m9.data(), 3, m9.data(), 3, 3, 3);
        },
        ::testing::ExitedWithCode(kAbnormal), "Wrong type for TRANSB \\[X\\] in VTRACE\n VTRACE:2\n");
}

TEST(TdxPermutationSums, KernelsAgainstTheirSums) {
    if (FMPARM.ready == 0) {
        int64_t words = 10000;
        setfm(words);
    }
    const int n = 5, k = 2;
    const auto a = random_values(size_t(n) * n, 61), b = random_values(size_t(n) * n, 62);
    const auto m = random_values(size_t(n) * n, 63), c0 = random_values(size_t(n) * n, 64);
    auto A = [&](int i, int j) { return a[size_t(j) * n + i]; };
    auto B = [&](int i, int j) { return b[size_t(j) * n + i]; };
    // orbital-pair product: sum_i L(p,i) R(i,q)
    for (char ta : {'a', 'f', 'o', 'm'})
        for (char tb : {'a', 'f', 'o', 'm'}) {
            auto c = c0;
            compniusum(c.data(), a.data(), ta, b.data(), tb, n, k, 0.5, 0);
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) {
                    double s = 0;
                    for (int i = 0; i < k; ++i) {
                        const double l = ta == 'm' ? -A(i, p) : A(p, i);
                        const double r = tb == 'a' || tb == 'm' ? B(q, i) : tb == 'f' ? -B(i, q) : B(i, q);
                        s += l * r;
                    }
                    EXPECT_NEAR(c[size_t(q) * n + p], c0[size_t(q) * n + p] + 0.5 * s, 1e-14) << ta << tb;
                }
        }
    // occupied-block products: sum_p L(i,p) R(p,j) and sum_pq L(i,p) M(p,q) R(q,j)
    for (char ta : {'a', 'f', 'o', 'm', 'J'})
        for (char tb : {'a', 'f', 'o', 'm', 'J'}) {
            std::vector<double> c(size_t(k) * k, 3.0);
            compnixsum(c.data(), a.data(), ta, b.data(), tb, n, k, 2.0, 1);
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    double s = 0;
                    for (int p = 0; p < n; ++p) {
                        const double l = ta == 'a' || ta == 'f' ? A(i, p) : ta == 'o' ? -A(i, p) : -A(p, i);
                        const double r = tb == 'a' || tb == 'm' ? -B(j, p) : B(p, j);
                        s += l * r;
                    }
                    EXPECT_NEAR(c[size_t(j) * k + i], 2.0 * s, 1e-13) << ta << tb;
                }
        }
    for (char ta : {'f', 'o', 'm'})
        for (char td : {'f', 'o', 'm'}) {
            std::vector<double> c(size_t(k) * k, 1.0);
            compnixsum2(c.data(), a.data(), ta, m.data(), b.data(), td, n, k, 1.0, 0);
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    double s = 0;
                    for (int p = 0; p < n; ++p)
                        for (int q = 0; q < n; ++q) {
                            const double l = ta == 'f' ? A(i, p) : ta == 'o' ? -A(i, p) : -A(p, i);
                            const double r = td == 'm' ? -B(j, q) : B(q, j);
                            s += l * m[size_t(q) * n + p] * r;
                        }
                    EXPECT_NEAR(c[size_t(j) * k + i], 1.0 + s, 1e-13) << ta << td;
                }
        }
    // equal factors: one product with doubled scale gives both orderings
    std::vector<double> one(size_t(n) * n), two(size_t(n) * n), x1(size_t(k) * k), x2(size_t(k) * k);
    compniufgsum(one.data(), a.data(), 'f', a.data(), 'f', 1, k, n, 1.0, 1);
    compniufgsum(two.data(), a.data(), 'f', a.data(), 'f', 0, k, n, 1.0, 1);
    compnixfgsum(x1.data(), a.data(), 'f', a.data(), 'f', 1, k, n, 1.0, 1);
    compnixfgsum(x2.data(), a.data(), 'f', a.data(), 'f', 0, k, n, 1.0, 1);
    EXPECT_LT(max_diff(one, two), 1e-14);
    EXPECT_LT(max_diff(x1, x2), 1e-14);
    ENDPAUSE = 0;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            std::vector<double> c(size_t(n) * n);
            compniusum(c.data(), a.data(), 'J', b.data(), 'o', n, k, 1.0, 1);
        },
        ::testing::ExitedWithCode(kAbnormal), "Wrong type for Tx \\[J\\] in CompNIUsum\n CompNIUsum:1\n");
}
