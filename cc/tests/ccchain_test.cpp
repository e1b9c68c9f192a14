// The chained matrix products against sums in long double over a table of shapes (every
// transposition, the rows left over by 32 and 8, the columns left over by 6 and by the blocks of
// the packed case, inner lengths on both sides of the packing limit and long ones in pieces, both
// betas, other betas and alphas, padded leading dimensions), with C's padding rows untouched; and, wherever the products
// run their own chains, the library's bits on values other than those the shape was checked with.
#include "cc/ccchain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/blas.h"

namespace korvid {
namespace {

struct Case {
    char ta, tb;
    int m, n, k;
    double alpha, beta;
};

// Values with every bit of the mantissa in use (so that any other order of the sums shows).
struct Values {
    uint64_t state;
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(state >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
    }
};

struct Operands {
    int64_t lda, ldb, ldc;
    std::vector<double> a, b, c;
    Operands(const Case& t, uint64_t seed) {
        lda = (t.ta == 'N' ? t.m : t.k) + 3;
        ldb = (t.tb == 'N' ? t.k : t.n) + 1;
        ldc = t.m + 2;
        Values v{seed};
        a.resize(size_t(lda) * (t.ta == 'N' ? t.k : t.m));
        b.resize(size_t(ldb) * (t.tb == 'N' ? t.n : t.k));
        c.resize(size_t(ldc) * t.n);
        for (double& x : a) x = v.next();
        for (double& x : b) x = v.next();
        for (double& x : c) x = v.next();
        // A beta of zero ignores what C held, even a NaN.
        if (t.beta == 0.0)
            for (int64_t j = 0; j < t.n; ++j) c[size_t(j * ldc)] = std::numeric_limits<double>::quiet_NaN();
    }
    double at_a(const Case& t, int64_t i, int64_t l) const {
        return t.ta == 'N' ? a[size_t(i + l * lda)] : a[size_t(l + i * lda)];
    }
    double at_b(const Case& t, int64_t l, int64_t j) const {
        return t.tb == 'N' ? b[size_t(l + j * ldb)] : b[size_t(j + l * ldb)];
    }
};

const Case kCases[] = {
    // The triples' own shapes (a cube of 12 x 60 x 60 x 60 in pieces).
    {'N', 'N', 60, 3600, 60, 1.0, 1.0},
    {'T', 'T', 3600, 60, 60, 1.0, 1.0},
    {'T', 'T', 60, 60, 60, 1.0, 1.0},
    {'N', 'N', 3600, 60, 12, -1.0, 0.0},
    {'T', 'T', 60, 3600, 12, -1.0, 1.0},
    // Rows left over by 32 and by 8, columns left over by 6.
    {'N', 'N', 1, 1, 1, 1.0, 1.0},
    {'N', 'T', 7, 5, 9, -1.0, 1.0},
    {'T', 'N', 9, 4, 17, 1.0, 0.0},
    {'T', 'T', 31, 3, 8, 1.0, 1.0},
    {'N', 'N', 33, 2, 7, -1.0, 1.0},
    {'T', 'N', 45, 13, 29, 0.5, 1.0},
    // All of A packed first (blocks of 96 columns), then panel by panel.
    {'N', 'N', 64, 200, 100, 1.0, 1.0},
    {'T', 'T', 100, 97, 256, -1.0, 1.0},
    {'N', 'T', 160, 11, 256, 1.0, 0.0},
    {'T', 'T', 600, 14, 60, 1.0, 1.0},
    // Long inner lengths, in pieces: 256 + 232 + 232, 152 + 149, 3 x 256 + 168 + 164.
    {'N', 'N', 72, 40, 720, -1.0, 1.0},
    {'T', 'N', 20, 9, 301, 1.0, 0.0},
    {'N', 'T', 9, 21, 1100, 1.0, 1.0},
    // To the library: a beta of neither 0 nor 1, a zero alpha.
    {'T', 'N', 19, 8, 10, 1.0, 0.5},
    {'N', 'N', 6, 7, 5, 0.0, 1.0},
};

TEST(ChainGemm, ProductsOfEveryShapeAndTheLibrarysBitsWhereItsOwn) {
    for (const Case& t : kCases) {
        SCOPED_TRACE(::testing::Message() << t.ta << t.tb << " m " << t.m << " n " << t.n << " k " << t.k
                                          << " alpha " << t.alpha << " beta " << t.beta);
        const Operands x(t, 0x9e3779b97f4a7c15ull + uint64_t(t.m) * 131 + uint64_t(t.n));
        std::vector<double> c = x.c;
        chain_gemm(t.ta, t.tb, t.m, t.n, t.k, t.alpha, x.a.data(), x.lda, x.b.data(), x.ldb, t.beta, c.data(), x.ldc);
        double worst = 0;
        for (int64_t j = 0; j < t.n; ++j) {
            for (int64_t i = 0; i < t.m; ++i) {
                long double sum = 0, scale = 0;
                for (int64_t l = 0; l < t.k; ++l) {
                    const long double p = (long double)x.at_a(t, i, l) * x.at_b(t, l, j);
                    sum += p;
                    scale += std::fabs(p);
                }
                const long double c0 = t.beta == 0.0 ? 0.0L : (long double)t.beta * x.c[size_t(i + j * x.ldc)];
                const long double want = (long double)t.alpha * sum + c0;
                const double err = double(std::fabs(want - (long double)c[size_t(i + j * x.ldc)]) /
                                          (std::fabs((long double)t.alpha) * scale + std::fabs(c0) + 1e-300L));
                worst = std::max(worst, err);
            }
            // The rows of C's leading dimension past m are left as they were.
            for (int64_t i = t.m; i < x.ldc; ++i)
                ASSERT_EQ(std::memcmp(&c[size_t(i + j * x.ldc)], &x.c[size_t(i + j * x.ldc)], sizeof(double)), 0);
        }
        // The bound of a sum of k products taken one after another.
        EXPECT_LT(worst, double(t.k + 2) * std::ldexp(1.0, -52));
        if (chain_gemm_own(t.ta, t.tb, t.m, t.n, t.k, t.alpha, t.beta)) {
            std::vector<double> lib = x.c;
            const int m = t.m, n = t.n, k = t.k, lda = int(x.lda), ldb = int(x.ldb), ldc = int(x.ldc);
            dgemm_(&t.ta, &t.tb, &m, &n, &k, &t.alpha, x.a.data(), &lda, x.b.data(), &ldb, &t.beta, lib.data(), &ldc);
            EXPECT_EQ(std::memcmp(lib.data(), c.data(), c.size() * sizeof(double)), 0);
        }
    }
}

// The chains themselves, bit for bit: each element the fused multiply-adds over a piece of the
// inner index from zero, then alpha times that sum added to C with one more, piece after piece
// (256 long while twice that is left, then the rest in two, the first half rounded up to a
// multiple of 4).
TEST(ChainGemm, ChainsAreTheFusedSumsInOrder) {
    const bool has = __builtin_cpu_supports("avx512f") != 0;
    for (const Case& t : kCases) {
        SCOPED_TRACE(::testing::Message() << t.ta << t.tb << " m " << t.m << " n " << t.n << " k " << t.k);
        const Operands x(t, 0x51ed2701a4b3c5d7ull + uint64_t(t.k) * 977);
        std::vector<double> c = x.c, want = x.c;
        ASSERT_EQ(chain_gemm_chains(t.ta, t.tb, t.m, t.n, t.k, t.alpha, x.a.data(), x.lda, x.b.data(), x.ldb, c.data(),
                                    x.ldc),
                  has);
        if (!has) {
            // Then every call is the library's.
            EXPECT_FALSE(chain_gemm_own(t.ta, t.tb, t.m, t.n, t.k, t.alpha, t.beta));
            EXPECT_EQ(std::memcmp(c.data(), x.c.data(), c.size() * sizeof(double)), 0);
            continue;
        }
        for (int64_t j = 0; j < t.n; ++j)
            for (int64_t i = 0; i < t.m; ++i) {
                double& w = want[size_t(i + j * x.ldc)];
                for (int64_t l0 = 0; l0 < t.k;) {
                    const int64_t left = t.k - l0,
                                  len = left >= 512 ? 256 : left > 256 ? (left / 2 + 3) / 4 * 4 : left;
                    double acc = 0;
                    for (int64_t l = l0; l < l0 + len; ++l) acc = std::fma(x.at_a(t, i, l), x.at_b(t, l, j), acc);
                    w = std::fma(acc, t.alpha, w);
                    l0 += len;
                }
            }
        EXPECT_EQ(std::memcmp(want.data(), c.data(), c.size() * sizeof(double)), 0);
    }
}

TEST(ChainGemm, CallsThatCannotRunTheirOwnChainsSaySo) {
    EXPECT_FALSE(chain_gemm_own('T', 'N', 19, 8, 10, 1.0, 0.5));
    EXPECT_FALSE(chain_gemm_own('N', 'N', 6, 7, 5, 0.0, 1.0));
    EXPECT_FALSE(chain_gemm_own('N', 'N', 0, 7, 5, 1.0, 1.0));
    EXPECT_FALSE(chain_gemm_own('N', 'N', 6, 7, 0, 1.0, 1.0));
}

}  // namespace
}  // namespace korvid
