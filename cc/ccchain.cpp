// The chains of chain_gemm: tiles of up to 32 rows by 6 columns of C held in 24 registers while
// the inner index runs; A is packed panel by panel (32 rows, the inner index outermost), B read in
// place one broadcast element at a time (a block of its columns copied first where it is given as
// its transpose with long rows). A panel of A given as its transpose is packed through 8 x 8
// register transposes, so the whole products of the triples run as fast as the direct ones.
#include "cc/ccchain.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/blas.h"
#include "core/thread_scratch.h"

namespace korvid {

namespace {

void library(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
             const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

template <int R, int J>
[[gnu::target("avx512f"), gnu::always_inline]] inline void tile(int64_t k, const double* __restrict pk,
                                                                const double* __restrict b, int64_t brs, int64_t bcs,
                                                                double* __restrict c, int64_t ldc, __mmask8 last,
                                                                double alpha) {
    __m512d acc[J][R];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j)
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) acc[j][r] = _mm512_setzero_pd();
    for (int64_t l = 0; l < k; ++l) {
        const double* al = pk + l * (8 * R);
        const double* bl = b + l * brs;
        __m512d av[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) av[r] = _mm512_load_pd(al + 8 * r);
#pragma GCC unroll 8
        for (int j = 0; j < J; ++j) {
            const __m512d bv = _mm512_set1_pd(bl[j * bcs]);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) acc[j][r] = _mm512_fmadd_pd(av[r], bv, acc[j][r]);
        }
    }
    const __m512d av = _mm512_set1_pd(alpha);
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j)
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            double* cj = c + j * ldc + 8 * r;
            const __mmask8 msk = r == R - 1 ? last : __mmask8(0xff);
            _mm512_mask_storeu_pd(cj, msk, _mm512_fmadd_pd(acc[j][r], av, _mm512_maskz_loadu_pd(msk, cj)));
        }
}

template <int R>
[[gnu::target("avx512f")]] void panel_columns(int64_t n, int64_t k, const double* pk, const double* b, int64_t brs,
                                              int64_t bcs, double* c, int64_t ldc, __mmask8 last, double alpha) {
    int64_t j = 0;
    for (; j + 6 <= n; j += 6) tile<R, 6>(k, pk, b + j * bcs, brs, bcs, c + j * ldc, ldc, last, alpha);
    const double* bj = b + j * bcs;
    double* cj = c + j * ldc;
    switch (n - j) {
        case 5:
            tile<R, 5>(k, pk, bj, brs, bcs, cj, ldc, last, alpha);
            break;
        case 4:
            tile<R, 4>(k, pk, bj, brs, bcs, cj, ldc, last, alpha);
            break;
        case 3:
            tile<R, 3>(k, pk, bj, brs, bcs, cj, ldc, last, alpha);
            break;
        case 2:
            tile<R, 2>(k, pk, bj, brs, bcs, cj, ldc, last, alpha);
            break;
        case 1:
            tile<R, 1>(k, pk, bj, brs, bcs, cj, ldc, last, alpha);
            break;
        default:
            break;
    }
}

// The 8 x 8 block x (x[q] = row q) turned: x[p] becomes column p. (GCC 12 takes the undefined
// pass-through operand inside the unmasked shuffles for an uninitialised read.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::target("avx512f"), gnu::always_inline]] inline void transpose8(__m512d* x) {
    const __m512i lo = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0), hi = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    __m512d t[8], s[8];
    for (int q = 0; q < 4; ++q) {
        t[2 * q] = _mm512_unpacklo_pd(x[2 * q], x[2 * q + 1]);
        t[2 * q + 1] = _mm512_unpackhi_pd(x[2 * q], x[2 * q + 1]);
    }
    // s[0..3]: rows 0-3 of columns (0,4), (2,6), (1,5), (3,7); s[4..7] the same of rows 4-7.
    for (int h = 0; h < 2; ++h) {
        s[4 * h + 0] = _mm512_permutex2var_pd(t[4 * h + 0], lo, t[4 * h + 2]);
        s[4 * h + 1] = _mm512_permutex2var_pd(t[4 * h + 0], hi, t[4 * h + 2]);
        s[4 * h + 2] = _mm512_permutex2var_pd(t[4 * h + 1], lo, t[4 * h + 3]);
        s[4 * h + 3] = _mm512_permutex2var_pd(t[4 * h + 1], hi, t[4 * h + 3]);
    }
    x[0] = _mm512_shuffle_f64x2(s[0], s[4], 0x44);
    x[4] = _mm512_shuffle_f64x2(s[0], s[4], 0xEE);
    x[2] = _mm512_shuffle_f64x2(s[1], s[5], 0x44);
    x[6] = _mm512_shuffle_f64x2(s[1], s[5], 0xEE);
    x[1] = _mm512_shuffle_f64x2(s[2], s[6], 0x44);
    x[5] = _mm512_shuffle_f64x2(s[2], s[6], 0xEE);
    x[3] = _mm512_shuffle_f64x2(s[3], s[7], 0x44);
    x[7] = _mm512_shuffle_f64x2(s[3], s[7], 0xEE);
}
#pragma GCC diagnostic pop

// Rows 0..nr-1 (nr <= 32) of A, A(i,l) = a[i ars + l acs] with ars or acs 1, into pk: column l at
// pk + l lp, lp = 8 ceil(nr / 8), the rows past nr zero.
[[gnu::target("avx512f")]] void pack(int nr, int64_t k, const double* a, int64_t ars, int64_t acs, double* pk) {
    const int R = (nr + 7) / 8, lp = 8 * R;
    const __mmask8 last = __mmask8((1u << (nr - 8 * (R - 1))) - 1u);
    if (ars == 1) {
        for (int64_t l = 0; l < k; ++l)
            for (int r = 0; r < R; ++r) {
                const double* src = a + l * acs + 8 * r;
                const __m512d v = r == R - 1 ? _mm512_maskz_loadu_pd(last, src) : _mm512_loadu_pd(src);
                _mm512_store_pd(pk + l * lp + 8 * r, v);
            }
        return;
    }
    // Given as its transpose (acs 1).
    for (int r = 0; r < R; ++r) {
        const int rows = r == R - 1 ? nr - 8 * r : 8;
        for (int64_t l = 0; l < k; l += 8) {
            const int64_t cols = std::min<int64_t>(8, k - l);
            const __mmask8 lm = __mmask8((1u << cols) - 1u);
            __m512d x[8];
            for (int q = 0; q < 8; ++q)
                x[q] = q < rows ? _mm512_maskz_loadu_pd(lm, a + (8 * r + q) * ars + l) : _mm512_setzero_pd();
            transpose8(x);
            for (int64_t p = 0; p < cols; ++p) _mm512_store_pd(pk + (l + p) * lp + 8 * r, x[p]);
        }
    }
}

constexpr int64_t kPackWords = 32768;   // all panels of A packed first up to this many words
constexpr int64_t kBlockWords = 65536;  // B's columns taken in blocks of about this many words
constexpr int64_t kInner = 256;         // the library's longest chain

// One chain over all of k (k <= kInner).
[[gnu::target("avx512f")]] void own_chains(int64_t m, int64_t n, int64_t k, double alpha, const double* a,
                                           int64_t ars, int64_t acs, const double* b, int64_t brs, int64_t bcs,
                                           double* c, int64_t ldc) {
    static thread_local ThreadScratch<double, kPackWords, 64> store;
    static thread_local ThreadScratch<double, kBlockWords, 64> bstore;
    double* pk = store.get();
    const int64_t np = (m + 31) / 32;
    // B given as its transpose with long rows: each block of its columns copied whole first, so
    // that a tile's broadcasts do not each fall on a page of their own.
    const bool copy_b = bcs == 1 && brs > 96;
    const double* bb = b;
    int64_t bbrs = brs;
    auto block_of_b = [&](int64_t j0, int64_t nn) {
        if (!copy_b) {
            bb = b + j0 * bcs;
            return;
        }
        double* pb = bstore.get();
        for (int64_t l = 0; l < k; ++l) std::memcpy(pb + l * nn, b + l * brs + j0, size_t(nn) * sizeof(double));
        bb = pb, bbrs = nn;
    };
    auto run = [&](int64_t p, const double* panel, int64_t j0, int64_t nn) {
        const int nr = int(std::min<int64_t>(32, m - 32 * p)), R = (nr + 7) / 8;
        const __mmask8 last = __mmask8((1u << (nr - 8 * (R - 1))) - 1u);
        double* cij = c + 32 * p + j0 * ldc;
        switch (R) {
            case 4:
                panel_columns<4>(nn, k, panel, bb, bbrs, bcs, cij, ldc, last, alpha);
                break;
            case 3:
                panel_columns<3>(nn, k, panel, bb, bbrs, bcs, cij, ldc, last, alpha);
                break;
            case 2:
                panel_columns<2>(nn, k, panel, bb, bbrs, bcs, cij, ldc, last, alpha);
                break;
            default:
                panel_columns<1>(nn, k, panel, bb, bbrs, bcs, cij, ldc, last, alpha);
                break;
        }
    };
    auto rows_of = [&](int64_t p) { return int(std::min<int64_t>(32, m - 32 * p)); };
    if (np * 32 * k <= kPackWords) {
        // A small: packed whole, then blocks of B's columns taken by every panel while they are in
        // the first-level cache.
        for (int64_t p = 0; p < np; ++p) pack(rows_of(p), k, a + 32 * p * ars, ars, acs, pk + 32 * k * p);
        constexpr int64_t kColumns = 96;
        for (int64_t j0 = 0; j0 < n; j0 += kColumns) {
            const int64_t nn = std::min(kColumns, n - j0);
            block_of_b(j0, nn);
            for (int64_t p = 0; p < np; ++p) run(p, pk + 32 * k * p, j0, nn);
        }
        return;
    }
    // Else panel by panel, over blocks of B's columns that the second-level cache holds.
    const int64_t columns = std::max<int64_t>(96, kBlockWords / k);
    for (int64_t j0 = 0; j0 < n; j0 += columns) {
        const int64_t nn = std::min(columns, n - j0);
        block_of_b(j0, nn);
        for (int64_t p = 0; p < np; ++p) {
            pack(rows_of(p), k, a + 32 * p * ars, ars, acs, pk);
            run(p, pk, j0, nn);
        }
    }
}

// The library's split of a long inner index (on one thread): chains of kInner while twice that is
// left, then the rest in two, the first half rounded up to a multiple of 4.
[[gnu::target("avx512f")]] void own(int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t ars,
                                    int64_t acs, const double* b, int64_t brs, int64_t bcs, double* c, int64_t ldc) {
    for (int64_t l = 0; l < k;) {
        int64_t len = k - l;
        if (len >= 2 * kInner)
            len = kInner;
        else if (len > kInner)
            len = (len / 2 + 3) / 4 * 4;
        own_chains(m, n, len, alpha, a + l * acs, ars, acs, b + l * brs, brs, bcs, c, ldc);
        l += len;
    }
}

// The library's products are not the plain chains for every shape (for some it sums parts of a
// column's chains apart), so each shape is compared once, with values that make every rounding
// count: any other order of the sums changes bits.
struct Shape {
    bool an, bn, beta0;
    int64_t m, n, k;
    double alpha;
    bool operator==(const Shape&) const = default;
};

constexpr int64_t kCheckWords = int64_t(1) << 21;  // larger shapes go to the library unchecked

[[gnu::target("avx512f")]] bool same_as_library(const Shape& s) {
    if (s.m * s.k + s.k * s.n + s.m * s.n > kCheckWords) return false;
    uint64_t state = 0x2545f4914f6cdd1dull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(state >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
    };
    const int64_t lda = s.an ? s.m : s.k, ldb = s.bn ? s.k : s.n;
    std::vector<double> a(size_t(s.m * s.k)), b(size_t(s.k * s.n)), c(size_t(s.m * s.n));
    for (double& x : a) x = next();
    for (double& x : b) x = next();
    for (double& x : c) x = s.beta0 ? 0.0 : next();
    std::vector<double> d = c;
    library(s.an ? 'N' : 'T', s.bn ? 'N' : 'T', s.m, s.n, s.k, s.alpha, a.data(), lda, b.data(), ldb,
            s.beta0 ? 0.0 : 1.0, c.data(), s.m);
    own(s.m, s.n, s.k, s.alpha, a.data(), s.an ? 1 : lda, s.an ? lda : 1, b.data(), s.bn ? 1 : ldb, s.bn ? ldb : 1,
        d.data(), s.m);
    return std::memcmp(c.data(), d.data(), c.size() * sizeof(double)) == 0;
}

bool processor_has_chains() {
    static const bool on = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return on;
}

// Whether the shape's chains are the library's, from the shapes this thread has seen (a few
// dozen in a run; a thread checks its own, so no lock is taken on the way to every product).
bool own_shape(const Shape& s) {
    static thread_local std::vector<std::pair<Shape, bool>> seen;
    for (const auto& [shape, ok] : seen)
        if (shape == s) return ok;
    const bool ok = same_as_library(s);
    seen.emplace_back(s, ok);
    return ok;
}

}  // namespace

bool chain_gemm_own(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, double beta) {
    if (m <= 0 || n <= 0 || k <= 0 || alpha == 0.0 || (beta != 0.0 && beta != 1.0)) return false;
    if (!processor_has_chains()) return false;
    return own_shape(Shape{ta == 'N' || ta == 'n', tb == 'N' || tb == 'n', beta == 0.0, m, n, k, alpha});
}

bool chain_gemm_chains(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                       const double* b, int64_t ldb, double* c, int64_t ldc) {
    if (!processor_has_chains()) return false;
    const bool an = ta == 'N' || ta == 'n', bn = tb == 'N' || tb == 'n';
    own(m, n, k, alpha, a, an ? 1 : lda, an ? lda : 1, b, bn ? 1 : ldb, bn ? ldb : 1, c, ldc);
    return true;
}

void chain_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    if (!chain_gemm_own(ta, tb, m, n, k, alpha, beta)) {
        library(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
        return;
    }
    if (beta == 0.0)
        for (int64_t j = 0; j < n; ++j) std::fill(c + j * ldc, c + j * ldc + m, 0.0);
    const bool an = ta == 'N' || ta == 'n', bn = tb == 'N' || tb == 'n';
    own(m, n, k, alpha, a, an ? 1 : lda, an ? lda : 1, b, bn ? 1 : ldb, bn ? ldb : 1, c, ldc);
}

}  // namespace korvid
