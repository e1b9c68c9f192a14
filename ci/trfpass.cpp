// The arithmetic of the transformation passes: first-quarter kernels on the AO integral stream,
// the second quarter, and the third and fourth quarters with the writing of the MO integrals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"

namespace korvid {

namespace {

inline int64_t tri(int p, int q) { return p >= q ? int64_t(p) * (p - 1) / 2 + q : int64_t(q) * (q - 1) / 2 + p; }

// The pass's coefficients with the orbital index fastest, so that the kernel updates run with
// unit stride over the orbitals of the pass.
const double* transposed(const double* c, int ldc, int m, int n) {
    thread_local std::vector<double> ct;
    ct.resize(size_t(m) * n);
    for (int k = 0; k < m; ++k)
        for (int s = 0; s < n; ++s) ct[size_t(s) * m + k] = c[s + size_t(ldc) * k];
    return ct.data();
}

// y += a x over m elements, W at a time in one vector register (the compiler leaves the plain
// loop scalar, as y and x might overlap), then two at a time and the last one alone; each element
// gets the same rounding as y[k] += a * x[k] (a product and a sum, never fused), whatever W.
typedef double dpair __attribute__((vector_size(16)));
typedef double dquad __attribute__((vector_size(32)));
template <class V>
[[gnu::always_inline]] inline void axpy(double* y, double a, const double* x, int m) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    int k = 0;
    if constexpr (w > 2) {
        V av;
        for (int t = 0; t < w; ++t) av[t] = a;
        for (; k + w <= m; k += w) {
            V yv, xv;
            std::memcpy(&xv, x + k, sizeof xv);
            std::memcpy(&yv, y + k, sizeof yv);
            yv += av * xv;
            std::memcpy(y + k, &yv, sizeof yv);
        }
    }
    const dpair av = {a, a};
    for (; k + 2 <= m; k += 2) {
        dpair yv, xv;
        std::memcpy(&xv, x + k, sizeof xv);
        std::memcpy(&yv, y + k, sizeof yv);
        yv += av * xv;
        std::memcpy(y + k, &yv, sizeof yv);
    }
    if (k < m) y[k] += a * x[k];
}

// G updates of one integral (labels 1-based, packed index tri).
inline void gupdate(double* g, const double* d, int i, int j, int k, int l, double x) {
    const int64_t ij = tri(i, j) - 1, kl = tri(k, l) - 1;
    g[ij] += 4 * x * d[kl];
    g[kl] += 4 * x * d[ij];
    const int64_t ik = tri(i, k) - 1, il = tri(i, l) - 1, jk = tri(j, k) - 1, jl = tri(j, l) - 1;
    g[ik] -= x * d[jl];
    g[il] -= x * d[jk];
    g[jk] -= x * d[il];
    g[jl] -= x * d[ik];
}

// gupdate's terms of the n integrals from off of a buffer summed as the SCF's closed-shell Fock
// build sums them: over a run of integrals of one pair ij the Coulomb term of G(ij) gathers in a
// register and is added at the end of the run (the file runs through long stretches of one pair),
// and the labels are read as stored, i >= j, k >= l, i >= k. Labsiz words a label.
template <int Labsiz>
void core_by_pairs(double* __restrict g, const double* __restrict d, const double* __restrict buf,
                   const int32_t* __restrict ix, int64_t n, int64_t off) {
    auto ia = [](int p) { return p * (p - 1) / 2 - 1; };  // packed from 0
    int64_t cur = -1;
    double acc = 0, dij = 0;
    for (int64_t e = off; e < off + n; ++e) {
        int i, j, k, l;
        unpack_label(ix, e, Labsiz, i, j, k, l);
        const double x = buf[e];
        const int ai = ia(i);
        const int64_t ij = ai + j, kl = ia(k) + l, ik = ai + k, il = ai + l;
        const int64_t jk = ia(std::max(j, k)) + std::min(j, k), jl = ia(std::max(j, l)) + std::min(j, l);
        if (ij != cur) {
            if (cur >= 0) g[cur] += acc;
            acc = 0;
            cur = ij;
            dij = d[ij];
        }
        const double x4 = 4 * x;
        acc += x4 * d[kl];
        g[kl] += x4 * dij;
        g[ik] -= x * d[jl];
        g[il] -= x * d[jk];
        g[jk] -= x * d[il];
        g[jl] -= x * d[ik];
    }
    if (cur >= 0) g[cur] += acc;
}

// The core operator's updates of the n integrals from off of a buffer, as the first quarter
// with a core makes them.
void core_part(double* g, const double* d, const double* buf, const int32_t* ix, int64_t n, int64_t off) {
    if (CORE_BY_PAIRS.on) {
        core_operator_by_pairs(g, d, buf, ix, n, off);
        return;
    }
    for (int64_t e = off; e < off + n; ++e) {
        int i, j, k, l;
        unpack_label(ix, e, i, j, k, l);
        gupdate(g, d, i, j, k, l, buf[e]);
    }
}

// The common body of the first-quarter kernels, its row additions V wide. Pairs outside p1..p2
// are skipped (p1 = 1, p2 = t for all pairs); H is M x npq x N with the pair stride `stride`;
// ct holds the pass's coefficients with the orbital index fastest.
template <class V>
[[gnu::always_inline]] inline void first_quarter_v(double* h, const double* ct, int64_t npq, int64_t p1, int64_t p2, int m, const double* buf,
                                                   const int32_t* ix, int64_t n, int64_t off, int64_t stride,
                                                   int nao) {
    const int64_t lam = stride * npq;  // stride between lambda slots
    const bool all = p1 == 1 && p2 >= int64_t(nao) * (nao + 1) / 2;
    // The four rows an integral updates lie far apart in H and are rarely in cache: their lines
    // are fetched a few integrals ahead so that the misses overlap.
    constexpr int64_t ahead = 4;
    const int labsiz = PCKLAB.labsiz;
    auto fetch = [&](int64_t e) {
        int i, j, k, l;
        unpack_label(ix, e, labsiz, i, j, k, l);
        const int64_t ij = int64_t(i) * (i - 1) / 2 + j, kl = int64_t(k) * (k - 1) / 2 + l;
        const char* rows[4] = {nullptr, nullptr, nullptr, nullptr};
        if (all || (ij >= p1 && ij <= p2)) {
            const double* base = h + (ij - p1) * stride;
            rows[0] = reinterpret_cast<const char*>(base + lam * (k - 1));
            rows[1] = reinterpret_cast<const char*>(base + lam * (l - 1));
        }
        if (all || (kl >= p1 && kl <= p2)) {
            const double* base = h + (kl - p1) * stride;
            rows[2] = reinterpret_cast<const char*>(base + lam * (i - 1));
            rows[3] = reinterpret_cast<const char*>(base + lam * (j - 1));
        }
        for (const char* r : rows)
            if (r) __builtin_prefetch(r, 1, 3);
    };
    for (int64_t e = off; e < std::min(off + n, off + ahead); ++e) fetch(e);
    for (int64_t e = off; e < off + n; ++e) {
        if (e + ahead < off + n) fetch(e + ahead);
        int i, j, k, l;
        unpack_label(ix, e, i, j, k, l);
        const double x = buf[e];
        const double ee = i == j ? 2 * x : x, ff = k == l ? 2 * x : x;
        const int64_t ij = int64_t(i) * (i - 1) / 2 + j, kl = int64_t(k) * (k - 1) / 2 + l;
        if (all || (ij >= p1 && ij <= p2)) {
            double* base = h + (ij - p1) * stride;
            axpy<V>(base + lam * (k - 1), ee, ct + size_t(l - 1) * m, m);
            axpy<V>(base + lam * (l - 1), ee, ct + size_t(k - 1) * m, m);
        }
        if (all || (kl >= p1 && kl <= p2)) {
            double* base = h + (kl - p1) * stride;
            axpy<V>(base + lam * (i - 1), ff, ct + size_t(j - 1) * m, m);
            axpy<V>(base + lam * (j - 1), ff, ct + size_t(i - 1) * m, m);
        }
    }
}


[[gnu::noinline, gnu::target("avx2")]] void first_quarter_avx2(double* h, const double* ct, int64_t npq, int64_t p1,
                                                              int64_t p2, int m, const double* buf, const int32_t* ix,
                                                              int64_t n, int64_t off, int64_t stride, int nao) {
    first_quarter_v<dquad>(h, ct, npq, p1, p2, m, buf, ix, n, off, stride, nao);
}

// The first quarter: four elements at a time where the processor has 256-bit registers and the
// pass holds enough orbitals to fill them, two at a time otherwise (the same sums either way).
void first_quarter(double* h, const double* c, double* g, const double* d, int64_t npq, int64_t p1, int64_t p2, int ldc,
                   int m, const double* buf, const int32_t* ix, int64_t n, int64_t off, int64_t stride, int nao) {
    const double* ct = transposed(c, ldc, m, nao);
    if (CPU_AVX2 && m >= 4)
        first_quarter_avx2(h, ct, npq, p1, p2, m, buf, ix, n, off, stride, nao);
    else
        first_quarter_v<dpair>(h, ct, npq, p1, p2, m, buf, ix, n, off, stride, nao);
    // The core operator in a loop of its own over the buffer, while it is still in cache: its
    // scattered updates of G and D inside the row loop above push out the rows of H fetched ahead
    // (measured: the first quarter of nine orbitals four times slower on formaldehyde cc-pVQZ).
    if (g) core_part(g, d, buf, ix, n, off);
}

// One pair's rows (nao x m, in cache) from its updates in stream order: entry q adds a[q] C(r2)
// to row r1 and a[q] C(r1) to row r2, as first_quarter_v adds them.
template <class V>
[[gnu::always_inline]] inline void pair_rows_v(double* hp, const double* ct, int m, const double* a,
                                               const uint32_t* lab, int64_t n) {
    for (int64_t q = 0; q < n; ++q) {
        const uint32_t r1 = lab[q] >> 16, r2 = lab[q] & 65535;
        axpy<V>(hp + size_t(r1) * m, a[q], ct + size_t(r2) * m, m);
        axpy<V>(hp + size_t(r2) * m, a[q], ct + size_t(r1) * m, m);
    }
}

[[gnu::noinline, gnu::target("avx2")]] void pair_rows_avx2(double* hp, const double* ct, int m, const double* a,
                                                          const uint32_t* lab, int64_t n) {
    pair_rows_v<dquad>(hp, ct, m, a, lab, n);
}

[[gnu::noinline]] void pair_rows_pairs(double* hp, const double* ct, int m, const double* a, const uint32_t* lab,
                                       int64_t n) {
    pair_rows_v<dpair>(hp, ct, m, a, lab, n);
}

// pair_rows_v over the runs of non-zero coefficients alone: function f's coefficients in ct are
// zero outside its runs run[at[f]] .. run[at[f + 1] - 1] (first slot, length), and the additions
// left out would add exact zeros, so every element gets the sums of pair_rows_v to the bit.
struct CoefRun {
    int first, len;
};
template <class V>
[[gnu::always_inline]] inline void pair_rows_runs_v(double* hp, const double* ct, int m, const double* a,
                                                    const uint32_t* lab, int64_t n, const CoefRun* run,
                                                    const int* at) {
    for (int64_t q = 0; q < n; ++q) {
        const uint32_t r1 = lab[q] >> 16, r2 = lab[q] & 65535;
        for (int r = at[r2]; r < at[r2 + 1]; ++r)
            axpy<V>(hp + size_t(r1) * m + run[r].first, a[q], ct + size_t(r2) * m + run[r].first, run[r].len);
        for (int r = at[r1]; r < at[r1 + 1]; ++r)
            axpy<V>(hp + size_t(r2) * m + run[r].first, a[q], ct + size_t(r1) * m + run[r].first, run[r].len);
    }
}

[[gnu::noinline, gnu::target("avx2")]] void pair_rows_runs_avx2(double* hp, const double* ct, int m, const double* a,
                                                               const uint32_t* lab, int64_t n, const CoefRun* run,
                                                               const int* at) {
    pair_rows_runs_v<dquad>(hp, ct, m, a, lab, n, run, at);
}

[[gnu::noinline]] void pair_rows_runs_pairs(double* hp, const double* ct, int m, const double* a, const uint32_t* lab,
                                            int64_t n, const CoefRun* run, const int* at) {
    pair_rows_runs_v<dpair>(hp, ct, m, a, lab, n, run, at);
}

// The first quarter with H dealt by its last index: only the rows of the functions lambda with
// slot[lambda - 1] >= 0 are kept, at H(., pq, slot) (stride m between pairs, m t between slots).
// Each kept element gets the same updates in the same order as first_quarter_v gives it.
// A process keeps about one in four of an integral's rows on four processes, at random to the
// branch predictor: a block of integrals is first turned into the list of its kept rows' updates,
// without a branch (every candidate is written, the count moves on for a kept one), and the list
// is then worked through in order, fetching the rows a few updates ahead.
struct RowUpdate {
    int64_t at;  // the row's first word in h
    double a;
    int64_t x;  // the first word of the coefficients' row
};
// The words of function f (1-based) for the list: rows[f] = lambda's slot times m t (negative for
// a row left to another process), pairs[f] = f (f - 1) / 2 times m and coef[f] = (f - 1) m, so
// that pair ij's row in slot s of lambda starts at pairs[i] + coef[j] + rows[lambda].
struct DealtWords {
    const int64_t *rows, *pairs, *coef;
};
template <class V>
[[gnu::always_inline]] inline void first_quarter_dealt_v(double* h, const double* ct, int m, DealtWords w,
                                                         const double* buf, const int32_t* ix, int64_t n) {
    constexpr int64_t block = 512, ahead = 32;
    RowUpdate list[4 * block];
    const int64_t *rows = w.rows, *pairs = w.pairs, *coef = w.coef;
    for (int64_t e0 = 0; e0 < n; e0 += block) {
        const int64_t e1 = std::min(n, e0 + block);
        int64_t cnt = 0;
        for (int64_t e = e0; e < e1; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, i, j, k, l);
            const int64_t rk = rows[k], rl = rows[l], ri = rows[i], rj = rows[j];
            const double x = buf[e];
            const double ee = i == j ? 2 * x : x, ff = k == l ? 2 * x : x;
            const int64_t bij = pairs[i] + coef[j], bkl = pairs[k] + coef[l];
            list[cnt] = {bij + rk, ee, coef[l]};
            cnt += rk >= 0;
            list[cnt] = {bij + rl, ee, coef[k]};
            cnt += rl >= 0;
            list[cnt] = {bkl + ri, ff, coef[j]};
            cnt += ri >= 0;
            list[cnt] = {bkl + rj, ff, coef[i]};
            cnt += rj >= 0;
        }
        for (int64_t q = 0; q < std::min(cnt, ahead); ++q) __builtin_prefetch(h + list[q].at, 1, 3);
        for (int64_t q = 0; q < cnt; ++q) {
            if (q + ahead < cnt) __builtin_prefetch(h + list[q + ahead].at, 1, 3);
            axpy<V>(h + list[q].at, list[q].a, ct + list[q].x, m);
        }
    }
}

[[gnu::noinline, gnu::target("avx2")]] void first_quarter_dealt_avx2(double* h, const double* ct, int m, DealtWords w,
                                                                    const double* buf, const int32_t* ix, int64_t n) {
    first_quarter_dealt_v<dquad>(h, ct, m, w, buf, ix, n);
}

// The integrals of one recomputed shell quartet (ERIOUT describes the block) as the direct stream
// hands them on: its unique integrals at or above the cut-off in the stream's order, each
// relabelled (i >= j, k >= l, ij >= kl) and scaled as the stream writes it into its buffer, to
// each(x, i, j, k, l). Consumers that take them from here do the same operations in the same
// order as on the stream's buffers, without the labels packed, stored and unpacked.
template <class Each>
[[gnu::always_inline]] inline void stream_integrals(const double* block, double cutoff, Each&& each) {
    for_unique_integrals(block, cutoff, [&](double x, int i, int j, int k, int l) [[gnu::always_inline]] {
        if (i < j) std::swap(i, j);
        if (k < l) std::swap(k, l);
        if (i < k || (i == k && j < l)) {
            std::swap(i, k);
            std::swap(j, l);
        }
        if (i == j) x *= 0.5;
        if (k == l) x *= 0.5;
        if (i == k && j == l) x *= 0.5;
        each(x, i, j, k, l);
    });
}

// The first quarter of one recomputed quartet: each integral added to its four rows exactly as
// first_quarter_v adds a buffered one.
// Mapped: pair pq's rows are at[pq] (from 0) instead of pq - p1 (a branch apart, kept out of the
// unmapped loop).
template <class V, bool Mapped>
[[gnu::always_inline]] inline void quartet_first_quarter_v(double* h, const double* ct, int64_t npq, int64_t p1,
                                                           int64_t p2, int m, const double* block, double cutoff,
                                                           int nao, const int64_t* at) {
    const int64_t stride = m, lam = stride * npq;
    const bool all = p1 == 1 && p2 >= int64_t(nao) * (nao + 1) / 2;
    stream_integrals(block, cutoff, [&](double x, int i, int j, int k, int l) [[gnu::always_inline]] {
        const double ee = i == j ? 2 * x : x, ff = k == l ? 2 * x : x;
        const int64_t ij = int64_t(i) * (i - 1) / 2 + j, kl = int64_t(k) * (k - 1) / 2 + l;
        if (all || (ij >= p1 && ij <= p2)) {
            double* base = h + (Mapped ? at[ij] : ij - p1) * stride;
            axpy<V>(base + lam * (k - 1), ee, ct + size_t(l - 1) * m, m);
            axpy<V>(base + lam * (l - 1), ee, ct + size_t(k - 1) * m, m);
        }
        if (all || (kl >= p1 && kl <= p2)) {
            double* base = h + (Mapped ? at[kl] : kl - p1) * stride;
            axpy<V>(base + lam * (i - 1), ff, ct + size_t(j - 1) * m, m);
            axpy<V>(base + lam * (j - 1), ff, ct + size_t(i - 1) * m, m);
        }
    });
}

[[gnu::noinline, gnu::target("avx2")]] void quartet_first_quarter_avx2(double* h, const double* ct, int64_t npq,
                                                                       int64_t p1, int64_t p2, int m,
                                                                       const double* block, double cutoff, int nao,
                                                                       const int64_t* at) {
    if (at)
        quartet_first_quarter_v<dquad, true>(h, ct, npq, p1, p2, m, block, cutoff, nao, at);
    else
        quartet_first_quarter_v<dquad, false>(h, ct, npq, p1, p2, m, block, cutoff, nao, at);
}

[[gnu::noinline]] void quartet_first_quarter_pairs(double* h, const double* ct, int64_t npq, int64_t p1, int64_t p2,
                                                   int m, const double* block, double cutoff, int nao,
                                                   const int64_t* at) {
    if (at)
        quartet_first_quarter_v<dpair, true>(h, ct, npq, p1, p2, m, block, cutoff, nao, at);
    else
        quartet_first_quarter_v<dpair, false>(h, ct, npq, p1, p2, m, block, cutoff, nao, at);
}

// The core operator's updates of one recomputed quartet, as the frozen-core pass makes them on a
// buffered integral.
[[gnu::noinline]] void quartet_core_operator(const double* block, double cutoff, const double* d, double* g) {
    stream_integrals(block, cutoff, [&](double x, int i, int j, int k, int l) { gupdate(g, d, i, j, k, l, x); });
}

}  // namespace

void direct_core_operator(bool share, const std::vector<double>& xints, const double* d, double* g) {
    const double cutoff = SHLT.cutoff;
    direct_quartets(share, xints, nullptr, [&](const double* block) { quartet_core_operator(block, cutoff, d, g); });
}

void direct_first_quarter(bool share, const std::vector<double>& xints, double* h, const double* c, int64_t npq,
                          int64_t p1, int64_t p2, int ldc, int m, int nao, double* g, const double* d,
                          const int64_t* at) {
    std::vector<double> ct(size_t(m) * nao);
    for (int k = 0; k < m; ++k)
        for (int s = 0; s < nao; ++s) ct[size_t(s) * m + k] = c[s + size_t(ldc) * k];
    const double cutoff = SHLT.cutoff;
    const bool wide = CPU_AVX2 && m >= 4;
    // The rows of H a quartet adds to lie far apart and are rarely in cache: their lines are
    // fetched before the quartet is computed, so that the misses overlap the integral work.
    // Rows (pq, lambda) for p of one shell, q of the other and lambda of the other pair's shells;
    // the q of one p are consecutive pairs, so each (p, lambda) is one run of words.
    const int64_t lam = int64_t(m) * npq;
    auto fetch_pair = [&](int P, int Q, int R, int S) {
        const int fq = NSHEL.kloc[Q], nq = NSHEL.kmax[Q] - NSHEL.kmin[Q] + 1;
        const int fp = NSHEL.kloc[P], np = NSHEL.kmax[P] - NSHEL.kmin[P] + 1;
        for (int p = fp; p < fp + np; ++p) {
            const int qmax = P == Q ? p : fq + nq - 1;
            int64_t a = int64_t(p) * (p - 1) / 2 + fq, b = int64_t(p) * (p - 1) / 2 + qmax;
            a = std::max(a, p1), b = std::min(b, p2);
            if (a > b) continue;
            // The pairs of one shell pair are all held or none, in consecutive rows.
            const int64_t w0 = (at ? at[a] : a - p1) * m, w1 = (at ? at[b] : b - p1) * m + m - 1;
            for (int twice = 0; twice < (R == S ? 1 : 2); ++twice) {
                const int sh = twice == 0 ? R : S;
                const int fl = NSHEL.kloc[sh], nl = NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1;
                for (int l = fl; l < fl + nl; ++l) {
                    const uintptr_t r0 = reinterpret_cast<uintptr_t>(h + lam * (l - 1) + w0) & ~uintptr_t(63);
                    const uintptr_t r1 = reinterpret_cast<uintptr_t>(h + lam * (l - 1) + w1);
                    for (uintptr_t at = r0; at <= r1; at += 64)
                        __builtin_prefetch(reinterpret_cast<const void*>(at), 1, 2);
                }
            }
        }
    };
    auto before = [&](int I, int J, int K, int L) {
        fetch_pair(I, J, K, L);
        fetch_pair(K, L, I, J);
    };
    const std::function<void(const double*)> kernel = [&](const double* block) {
        if (wide)
            quartet_first_quarter_avx2(h, ct.data(), npq, p1, p2, m, block, cutoff, nao, at);
        else
            quartet_first_quarter_pairs(h, ct.data(), npq, p1, p2, m, block, cutoff, nao, at);
        if (g != nullptr) quartet_core_operator(block, cutoff, d, g);
    };
    // Measured on hexadecane: the fetch gains a few per cent on passes of three orbitals (rows
    // of a line or less) and loses on passes of 17 (rows of three lines and more, where the
    // processor's own prefetcher does better), so only narrow passes fetch ahead.
    if (m < 4)
        direct_quartets_ahead(share, xints, before, kernel);
    else
        direct_quartets(share, xints, nullptr, kernel);
}

void first_quarter_dealt(double* h, const double* c, int64_t t, int ldc, int m, int nao, const int32_t* slot,
                         const double* buf, const int32_t* ix, int64_t n) {
    const double* ct = transposed(c, ldc, m, nao);
    thread_local std::vector<int64_t> words;
    words.resize(3 * size_t(nao + 1));
    int64_t* rows = words.data();
    int64_t* pairs = rows + nao + 1;
    int64_t* coef = pairs + nao + 1;
    for (int f = 1; f <= nao; ++f) {
        rows[f] = slot[f - 1] >= 0 ? int64_t(m) * t * slot[f - 1] : -1;
        pairs[f] = int64_t(f) * (f - 1) / 2 * m;
        coef[f] = int64_t(f - 1) * m;
    }
    const DealtWords w{rows, pairs, coef};
    if (CPU_AVX2 && m >= 4)
        first_quarter_dealt_avx2(h, ct, m, w, buf, ix, n);
    else
        first_quarter_dealt_v<dpair>(h, ct, m, w, buf, ix, n);
}

SortedQuarter::SortedQuarter(int64_t t, int nao, int m, const double* c, int ldc)
    : t_(t), nao_(nao), m_(m), count_(size_t(t) + 1, 0) {
    const double* ct = transposed(c, ldc, m, nao);
    ct_.assign(ct, ct + size_t(m) * nao);
}

void SortedQuarter::count(const int32_t* ix, int64_t n) {
    for (int64_t e = 0; e < n; ++e) {
        int i, j, k, l;
        unpack_label(ix, e, i, j, k, l);
        ++count_[size_t(int64_t(i) * (i - 1) / 2 + j - 1)];
        ++count_[size_t(int64_t(k) * (k - 1) / 2 + l - 1)];
    }
}

int SortedQuarter::plan(int64_t cap) {
    first_.assign(1, 0);
    int64_t in = 0;
    for (int64_t p = 0; p < t_; ++p) {
        const int64_t c = count_[size_t(p)];
        if (in > 0 && in + c > cap) {
            first_.push_back(p);
            in = 0;
        }
        in += c;
    }
    first_.push_back(t_);
    return int(first_.size()) - 1;
}

int64_t SortedQuarter::updates(int b) const {
    int64_t u = 0;
    for (int64_t p = first_[size_t(b)]; p < first_[size_t(b) + 1]; ++p) u += count_[size_t(p)];
    return u;
}

void SortedQuarter::begin(int b) {
    lo_ = first_[size_t(b)], hi_ = first_[size_t(b) + 1];
    at_.assign(size_t(hi_ - lo_) + 1, 0);
    for (int64_t p = lo_; p < hi_; ++p) at_[size_t(p - lo_) + 1] = at_[size_t(p - lo_)] + count_[size_t(p)];
    a_.resize(size_t(at_.back()));
    lab_.resize(size_t(at_.back()));
    next_.assign(at_.begin(), at_.end() - 1);
}

void SortedQuarter::fill(const double* buf, const int32_t* ix, int64_t n, double* g, const double* d) {
    if (g) core_part(g, d, buf, ix, n, 0);
    double* a = a_.data();
    uint32_t* lab = lab_.data();
    int64_t* next = next_.data();
    for (int64_t e = 0; e < n; ++e) {
        int i, j, k, l;
        unpack_label(ix, e, i, j, k, l);
        const double x = buf[e];
        const int64_t ij = int64_t(i) * (i - 1) / 2 + j - 1 - lo_, kl = int64_t(k) * (k - 1) / 2 + l - 1 - lo_;
        // The pair's updates of one integral in first_quarter_v's order: rows k and l of ij, then
        // rows i and j of kl.
        if (ij >= 0 && ij < hi_ - lo_) {
            const int64_t q = next[ij]++;
            a[q] = i == j ? 2 * x : x;
            lab[q] = (uint32_t(k - 1) << 16) | uint32_t(l - 1);
        }
        if (kl >= 0 && kl < hi_ - lo_) {
            const int64_t q = next[kl]++;
            a[q] = k == l ? 2 * x : x;
            lab[q] = (uint32_t(i - 1) << 16) | uint32_t(j - 1);
        }
    }
}

void SortedQuarter::finish(double* h) {
    const int m = m_, n = nao_;
    const int64_t lam = int64_t(m) * t_;
    std::vector<double> hp(size_t(m) * n);
    const bool wide = CPU_AVX2 && m >= 4;
    for (int64_t p = lo_; p < hi_; ++p) {
        std::fill(hp.begin(), hp.end(), 0.0);
        const int64_t q0 = at_[size_t(p - lo_)], q1 = at_[size_t(p - lo_) + 1];
        if (wide)
            pair_rows_avx2(hp.data(), ct_.data(), m, a_.data() + q0, lab_.data() + q0, q1 - q0);
        else
            pair_rows_pairs(hp.data(), ct_.data(), m, a_.data() + q0, lab_.data() + q0, q1 - q0);
        double* base = h + p * m;
        for (int f = 0; f < n; ++f) std::memcpy(base + lam * f, hp.data() + size_t(f) * m, sizeof(double) * m);
    }
}

void SortedQuarter::finish_orbitals(double* h, int j0, int w, const int* order, const int* row) {
    const int n = nao_;
    const int64_t lam = int64_t(w) * t_;
    // The block's coefficients as a pass of w orbitals holds them: rows of w words.
    std::vector<double> ct(size_t(w) * n), hp(size_t(w) * n);
    for (int f = 0; f < n; ++f)
        for (int k = 0; k < w; ++k) ct[size_t(f) * w + k] = ct_[size_t(f) * m_ + j0 + (order ? order[k] : k)];
    // Each function's runs of non-zero coefficients (zeros of symmetry: a function of an atom on
    // the symmetry elements has none in the orbitals of other representations), gaps of fewer
    // than four slots bridged; worth taking when they leave out a quarter of the additions.
    std::vector<CoefRun> run;
    std::vector<int> at(size_t(n) + 1, 0);
    int64_t kept = 0;
    for (int f = 0; f < n; ++f) {
        const double* cf = ct.data() + size_t(f) * w;
        for (int k = 0; k < w;) {
            if (cf[k] == 0.0) {
                ++k;
                continue;
            }
            int e = k + 1;
            for (int z = e; z < w && z < e + 4; ++z)
                if (cf[z] != 0.0) e = z + 1, z = e - 1;
            run.push_back({k, e - k});
            kept += e - k;
            k = e;
        }
        at[size_t(f) + 1] = int(run.size());
    }
    const bool runs = 4 * kept <= 3 * int64_t(n) * w;
    const bool wide = CPU_AVX2 && w >= 4;
    for (int64_t p = lo_; p < hi_; ++p) {
        std::fill(hp.begin(), hp.end(), 0.0);
        const int64_t q0 = at_[size_t(p - lo_)], q1 = at_[size_t(p - lo_) + 1];
        if (runs && wide)
            pair_rows_runs_avx2(hp.data(), ct.data(), w, a_.data() + q0, lab_.data() + q0, q1 - q0, run.data(),
                                at.data());
        else if (runs)
            pair_rows_runs_pairs(hp.data(), ct.data(), w, a_.data() + q0, lab_.data() + q0, q1 - q0, run.data(),
                                 at.data());
        else if (wide)
            pair_rows_avx2(hp.data(), ct.data(), w, a_.data() + q0, lab_.data() + q0, q1 - q0);
        else
            pair_rows_pairs(hp.data(), ct.data(), w, a_.data() + q0, lab_.data() + q0, q1 - q0);
        double* base = h + p * w;
        for (int f = 0; f < n; ++f)
            std::memcpy(base + lam * (row ? row[f] : f), hp.data() + size_t(f) * w, sizeof(double) * w);
    }
}

void onetrf(double* h, const double* c, int64_t t, int ldc, int m, const double* buf, const int32_t* ix, int64_t n,
            int64_t off) {
    first_quarter(h, c, nullptr, nullptr, t, 1, t, ldc, m, buf, ix, n, off, m, DIRMEM.nao);
}

void onetff(double* h, const double* c, double* g, const double* d, int64_t t, int ldc, int m, const double* buf,
            const int32_t* ix, int64_t n, int64_t off) {
    first_quarter(h, c, g, d, t, 1, t, ldc, m, buf, ix, n, off, m, DIRMEM.nao);
}

void oneprf(double* h, const double* c, int64_t nb, int64_t p1, int64_t p2, int ldc, int m, const double* buf,
            const int32_t* ix, int64_t n, int64_t off) {
    first_quarter(h, c, nullptr, nullptr, nb, p1, p2, ldc, m, buf, ix, n, off, m, DIRMEM.nao);
}

void onepff(double* h, const double* c, double* g, const double* d, int64_t nb, int64_t p1, int64_t p2, int ldc, int m,
            const double* buf, const int32_t* ix, int64_t n, int64_t off) {
    first_quarter(h, c, g, d, nb, p1, p2, ldc, m, buf, ix, n, off, m, DIRMEM.nao);
}

void frsttr(double* h, const double* c, int64_t t, int ldc, int m, const double* buf, const int32_t* ix, int64_t n,
            int64_t ldh) {
    first_quarter(h, c, nullptr, nullptr, t, 1, t, ldc, m, buf, ix, n, 0, ldh, DIRMEM.nao);
}

void twotff(double* x, const double* c, double* g, const double* d, int64_t l2, int nao, int nci, const double* buf,
            const int32_t* ix, int64_t n, int64_t off) {
    (void)l2;
    const int64_t nab = int64_t(nci) * (nci + 1) / 2;
    auto C = [&](int p, int a) { return c[size_t(p - 1) + size_t(nao) * a]; };
    n = n < 0 ? -n : n;
    for (int64_t e = off; e < off + n; ++e) {
        int i, j, k, l;
        unpack_label(ix, e, i, j, k, l);
        const double v = buf[e];
        if (g) gupdate(g, d, i, j, k, l, v);
        const double fij = i == j ? 2 * v : v, fkl = k == l ? 2 * v : v;
        double* xij = x + (tri(i, j) - 1) * nab;
        double* xkl = x + (tri(k, l) - 1) * nab;
        int64_t ab = 0;
        for (int a = 0; a < nci; ++a)
            for (int b = 0; b <= a; ++b, ++ab) {
                xij[ab] += fij * (C(k, a) * C(l, b) + C(l, a) * C(k, b));
                xkl[ab] += fkl * (C(i, a) * C(j, b) + C(j, a) * C(i, b));
            }
    }
}

void core_operator_by_pairs(double* g, const double* d, const double* buf, const int32_t* ix, int64_t n, int64_t off) {
    if (PCKLAB.labsiz == 1)
        core_by_pairs<1>(g, d, buf, ix, n, off);
    else
        core_by_pairs<2>(g, d, buf, ix, n, off);
}

void getden(double* d, const double* c, int n, int ncore) {
    int64_t pq = 0;
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q) {
            double s = 0;
            for (int k = 0; k < ncore; ++k) s += c[p + size_t(n) * k] * c[q + size_t(n) * k];
            d[pq++] = s;
        }
}

void oneidx(const double* buf, const int32_t* ix, int64_t n) {
    const Dirmem& dm = DIRMEM;
    double* h = FMCOM.x(dm.lh);
    const double* c = FMCOM.x(dm.lc);
    switch (DIRCAS.i2case) {
        case 1:
            onetff(h, c, FMCOM.x(dm.lg), FMCOM.x(dm.ld), dm.npq, dm.nao, dm.norb, buf, ix, n, 0);
            return;
        case 3:
            onetrf(h, c, dm.npq, dm.nao, dm.norb, buf, ix, n, 0);
            return;
        case 4:
            onepff(h, c, FMCOM.x(dm.lg), FMCOM.x(dm.ld), dm.npq, dm.p1, dm.p2, dm.nao, dm.norb, buf, ix, n, 0);
            return;
        case 5:
            oneprf(h, c, dm.npq, dm.p1, dm.p2, dm.nao, dm.norb, buf, ix, n, 0);
            return;
        case 6:
            frsttr(h, c + int64_t(DIRZPT.ioff) * dm.nao, dm.npq, dm.nao, dm.norb, buf, ix, n, DIRZPT.nper);
            return;
        case 2:
            twotff(h, c, FMCOM.x(dm.lg), FMCOM.x(dm.ld), int64_t(dm.nao) * (dm.nao + 1) / 2, dm.nao, dm.norb, buf, ix,
                   n, 0);
            return;
        default:
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'WRONG I2CASE PARAMETER (',I3,') IN ONEIDX')", DIRCAS.i2case);
            abrt();
    }
}

// ---------------------------------------------------------------- writing

namespace {
struct Tr2prt {
    int lab[3][4] = {};
    int64_t pos[3] = {};
    double val[3] = {};
    int n = 0;
};
Tr2prt TR2PRT;
}  // namespace

void tr2out(int i, int j, int k, int l, int64_t n, double value, int mode) {
    Tr2prt& b = TR2PRT;
    auto flush = [&] {
        if (b.n == 0) return;
        if (PAR.maswrk) {
            std::string line;
            for (int e = 0; e < b.n; ++e)
                line += fformat("(4I3,I5,E20.12)",
                                {b.lab[e][0], b.lab[e][1], b.lab[e][2], b.lab[e][3], b.pos[e], b.val[e]});
            fwrite(IOFILE.iw, "(A)", line);
        }
        b.n = 0;
    };
    if (mode < 0) {
        b.n = 0;
        return;
    }
    if (mode > 0) {
        flush();
        return;
    }
    b.lab[b.n][0] = i, b.lab[b.n][1] = j, b.lab[b.n][2] = k, b.lab[b.n][3] = l;
    b.pos[b.n] = n, b.val[b.n] = value;
    if (++b.n == 3) flush();
}

void trfwt(int unit, double* val, int64_t& nrec, int64_t* ikeep, double* buf, int64_t n, int64_t kl0, double cut,
           int64_t& nrecs, bool debug, int i, int j, int32_t* ix) {
    int64_t nk = 0;
    for (int64_t g = 0; g < n; ++g) {
        if (std::fabs(val[g]) >= cut) {
            val[nk] = val[g];
            ikeep[nk] = kl0 + g;
            ++nk;
        }
    }
    if (nk == 0) return;
    const int64_t nintmx = INTFIL.nintmx;
    const int labsiz = PCKLAB.labsiz;
    // Walk the (K,L) pairs in canonical order from the first kept index.
    int64_t at = 0;
    int k = 1;
    while (int64_t(k) * (k + 1) / 2 < ikeep[0]) ++k;
    for (; at < nk; ++k) {
        const int64_t base = int64_t(k) * (k - 1) / 2;
        while (at < nk && ikeep[at] <= base + k) {
            const int l = int(ikeep[at] - base);
            buf[nrec] = val[at];
            pack_label(ix, nrec, labsiz, i, j, k, l);
            ++nrec;
            if (debug) tr2out(i, j, k, l, nrec, val[at], 0);
            if (nrec == nintmx) {
                // Each process writes the records of its own passes to its own file.
                const int32_t dsk = PAR.dskwrk;
                if (PAR.goparr()) PAR.dskwrk = 1;
                pwrit(unit, buf, ix, int32_t(nintmx), nintmx);
                PAR.dskwrk = dsk;
                ++nrecs;
                nrec = 0;
            }
            ++at;
        }
    }
}

// ---------------------------------------------------------------- quarters

namespace {

void second_quarter_src(const double* src, double* h, int m, int64_t npq, int nao, const double* c, int ldc, int nmo,
                        bool segmented, int first, int nocc) {
    // R(m, r) = sum_lambda H(m, pq, lambda) C(lambda, r) for a block of pairs at a time.
    const int64_t ld = int64_t(m) * npq;
    const int64_t chunk = std::max<int64_t>(1, std::min<int64_t>(npq, (1 << 18) / std::max(1, m * nmo)));
    std::vector<double> r(size_t(m) * chunk * nmo);
    const double one = 1.0, zero = 0.0;
    const char nn = 'N';
    for (int64_t p0 = 0; p0 < npq; p0 += chunk) {
        const int np = int(std::min<int64_t>(chunk, npq - p0));
        const int rows = m * np, ldh = int(ld), n = nao, k = nmo;
        dgemm_(&nn, &nn, &rows, &k, &n, &one, src + p0 * m, &ldh, c, &ldc, &zero, r.data(), &rows);
        for (int pq = 0; pq < np; ++pq) {
            double* hb = h + (p0 + pq) * m;
            const double* rb = r.data() + size_t(pq) * m;
            if (!segmented) {
                for (int i = 0; i < nmo; ++i) std::memcpy(hb + ld * i, rb + size_t(rows) * i, sizeof(double) * m);
                continue;
            }
            // Pass orbital ii (global first+ii): partners 1..i in slots 1..i, virtual partners after.
            for (int ii = 0; ii < m; ++ii) {
                const int i = first + ii;
                for (int mm = 1; mm <= i; ++mm) hb[ii + ld * (mm - 1)] = rb[ii + size_t(rows) * (mm - 1)];
                for (int mm = nocc + 1; mm <= nmo; ++mm)
                    hb[ii + ld * (i + mm - nocc - 1)] = rb[ii + size_t(rows) * (mm - 1)];
            }
        }
    }
}

}  // namespace

void second_quarter(double* h, int m, int64_t npq, int nao, const double* c, int ldc, int nmo, bool segmented,
                    int first, int nocc) {
    second_quarter_src(h, h, m, npq, nao, c, ldc, nmo, segmented, first, nocc);
}

bool function_classes(const double* c, int n, int nmo, const int32_t* rep, std::vector<int>& row,
                      std::vector<uint32_t>& mask) {
    mask.assign(size_t(n), 0);
    for (int i = 0; i < nmo; ++i) {
        if (rep[i] < 1 || rep[i] > 32) return false;
        for (int f = 0; f < n; ++f)
            if (c[f + size_t(n) * i] != 0.0) mask[size_t(f)] |= uint32_t(1) << (rep[i] - 1);
    }
    // Worth it when the products left out are a quarter of the second quarter's or more.
    int64_t kept = 0;
    for (int i = 0; i < nmo; ++i)
        for (int f = 0; f < n; ++f) kept += (mask[size_t(f)] >> (rep[i] - 1)) & 1;
    if (4 * kept > 3 * int64_t(n) * nmo) return false;
    std::vector<int> f_of(static_cast<size_t>(n));
    for (int f = 0; f < n; ++f) f_of[size_t(f)] = f;
    std::stable_sort(f_of.begin(), f_of.end(), [&](int a, int b) { return mask[size_t(a)] < mask[size_t(b)]; });
    row.assign(size_t(n), 0);
    for (int r = 0; r < n; ++r) row[size_t(f_of[size_t(r)])] = r;
    return true;
}

void second_quarter_by_class(double* h, int m, int64_t npq, int nao, const double* c, int ldc, int nmo,
                             const int32_t* rep, const int* row, const uint32_t* mask) {
    const int n = nao;
    // The rows' classes (runs of one mask) and the columns by representation.
    std::vector<uint32_t> rmask(static_cast<size_t>(n));
    for (int f = 0; f < n; ++f) rmask[size_t(row[f])] = mask[f];
    std::vector<int> cls(1, 0);
    for (int r = 1; r <= n; ++r)
        if (r == n || rmask[size_t(r)] != rmask[size_t(r - 1)]) cls.push_back(r);
    std::vector<int> col;
    std::vector<int> crun(1, 0), crep;
    for (int b = 1; b <= 32; ++b) {
        for (int i = 0; i < nmo; ++i)
            if (rep[i] == b) col.push_back(i);
        if (int(col.size()) > crun.back()) crun.push_back(int(col.size())), crep.push_back(b);
    }
    // C with its rows in H's row order and its columns by representation.
    std::vector<double> cp(size_t(n) * nmo);
    for (int q = 0; q < nmo; ++q)
        for (int f = 0; f < n; ++f) cp[size_t(row[f]) + size_t(n) * q] = c[f + size_t(ldc) * col[size_t(q)]];
    const int64_t ld = int64_t(m) * npq;
    const int64_t chunk = std::max<int64_t>(1, std::min<int64_t>(npq, (1 << 18) / std::max(1, m * nmo)));
    std::vector<double> r(size_t(m) * chunk * nmo);
    const double one = 1.0, zero = 0.0;
    const char nn = 'N';
    for (int64_t p0 = 0; p0 < npq; p0 += chunk) {
        const int np = int(std::min<int64_t>(chunk, npq - p0));
        const int rows = m * np, ldh = int(ld);
        for (size_t g = 0; g + 1 < crun.size(); ++g) {
            const int q0 = crun[g], nq = crun[g + 1] - q0;
            const uint32_t bit = uint32_t(1) << (crep[g] - 1);
            bool first = true;
            for (size_t k = 0; k + 1 < cls.size(); ++k) {
                if (!(rmask[size_t(cls[k])] & bit)) continue;
                const int r0 = cls[k], nr = cls[k + 1] - r0;
                dgemm_(&nn, &nn, &rows, &nq, &nr, &one, h + p0 * m + ld * r0, &ldh, cp.data() + r0 + size_t(n) * q0,
                       &n, first ? &zero : &one, r.data() + size_t(rows) * q0, &rows);
                first = false;
            }
            if (first) std::fill(r.data() + size_t(rows) * q0, r.data() + size_t(rows) * (q0 + nq), 0.0);
        }
        for (int pq = 0; pq < np; ++pq) {
            double* hb = h + (p0 + pq) * m;
            const double* rb = r.data() + size_t(pq) * m;
            for (int q = 0; q < nmo; ++q)
                std::memcpy(hb + ld * col[size_t(q)], rb + size_t(rows) * q, sizeof(double) * m);
        }
    }
}

void second_quarter_from(const double* src, double* h, int m, int64_t npq, int nao, const double* c, int ldc,
                         int nmo) {
    second_quarter_src(src, h, m, npq, nao, c, ldc, nmo, false, 1, m);
}

namespace {

// The records of ng pairs sharing their first K (k0) from zb, (KL|IJ) of pair g at
// zb[(L - 1) + lmax (g + ng (K - k0))]: each pair keeps its own classes and K and L ranges.
void write_pairs(const PairSrc* pairs, int ng, int k0, int lmax, const double* zb, const PairContext& pc,
                 int64_t& nrec, int64_t& nrecs) {
    const int nmo = pc.nmo, nocc = pc.nocc, ncore = pc.ncore;
    double* val = pc.val->data();
    const int32_t* irr = pc.irrep;
    // The symmetry test of (KL|IJ) depends on L through its representation alone: for each K it
    // is answered once for every representation among the orbitals.
    thread_local std::vector<char> allowed;
    thread_local std::vector<int> present;
    if (!pc.one_op) {
        int top = 0;
        for (int k = 1; k <= nmo; ++k) top = std::max(top, int(irr[k]));
        allowed.assign(size_t(top) + 1, 0);
        present.clear();
        for (int k = 1; k <= nmo; ++k)
            if (!allowed[size_t(irr[k])]) allowed[size_t(irr[k])] = 1, present.push_back(irr[k]);
    }
    for (int g = 0; g < ng; ++g) {
        const int I = pairs[g].I, J = pairs[g].J;
        const int kp = I <= ncore ? ncore + 1 : I;
        if (kp > nmo) continue;
        int64_t at = 0;
        for (int k = kp; k <= nmo; ++k) {
            const double* zk = zb + size_t(lmax) * (g + size_t(ng) * (k - k0));
            if (!pc.one_op)
                for (const int b : present) allowed[size_t(b)] = sym2ei(irr[k], b, irr[I], irr[J]) ? 1 : 0;
            for (int l = 1; l <= k; ++l, ++at) {
                bool on;
                if (I <= ncore)
                    on = l > ncore;
                else if (I <= nocc)
                    on = k > I || l >= J;
                else
                    on = l <= nocc && (k > I || l >= J);
                if (on && !pc.one_op) on = allowed[size_t(irr[l])] != 0;
                val[at] = on ? zk[l - 1] : std::numeric_limits<double>::quiet_NaN();
            }
        }
        const int64_t kl0 = int64_t(kp) * (kp - 1) / 2 + 1;
        trfwt(pc.unit, val, nrec, pc.ikeep->data(), pc.buf, at, kl0, pc.cut, nrecs, pc.debug, I, J, pc.ix);
    }
}

// The orbitals of a group grouped by representation, for a fourth quarter that makes only the
// (KL|IJ) the symmetry allows: K >= k0 in representation order (kperm, with the coefficients cp
// in that order and the runs of one representation), L <= lmax by representation (cl holds each
// representation's coefficients side by side). make is false, and the full product is taken,
// without symmetry or when an orbital carries no representation code.
struct RepOrder {
    std::vector<int> kperm, krun, krep;  // K at position p: kperm[p]; run r: positions krun[r]..krun[r + 1]
    std::vector<int> lorb, lrun, lrep;   // L lists, run r of representation lrep[r]
    std::vector<double> cp, cl;
    // The functions by class (the representations in which a function has coefficients; the
    // zeros of symmetry of atoms on the symmetry elements): function f at row[f] of X, Y and the
    // coefficients, the classes at rows cls[k]..cls[k + 1] with their masks cmask[k]. The third
    // and fourth quarters then add, for the orbitals of a representation, over the classes that
    // have coefficients in it alone. classes is false when that would leave out less than a
    // quarter of the additions.
    bool classes = false;
    // Every orbital in one representation: the symmetry leaves nothing out.
    bool single = false;
    std::vector<int> row, f_of, cls;
    std::vector<uint32_t> cmask;
    // after[k n + b]: the first slot of class k whose function comes after the function of slot
    // b (within a class the functions ascend), for a mirror that goes over the places it fills
    // alone.
    std::vector<int> after;
    void make_classes(const PairContext& pc, int top) {
        const int n = pc.nao, nmo = pc.nmo;
        classes = false;
        if (top > 32) return;
        std::vector<uint32_t> mask(size_t(n), 0);
        int64_t kept = 0;
        for (int k = 1; k <= nmo; ++k) {
            const double* ck = pc.c + size_t(pc.ldc) * (k - 1);
            for (int f = 0; f < n; ++f)
                if (ck[f] != 0.0) mask[size_t(f)] |= uint32_t(1) << (pc.irrep[k] - 1);
        }
        for (int k = 1; k <= nmo; ++k)
            for (int f = 0; f < n; ++f) kept += (mask[size_t(f)] >> (pc.irrep[k] - 1)) & 1;
        if (4 * kept > 3 * int64_t(n) * nmo) return;
        f_of.resize(size_t(n));
        for (int f = 0; f < n; ++f) f_of[size_t(f)] = f;
        std::stable_sort(f_of.begin(), f_of.end(), [&](int a, int b) { return mask[size_t(a)] < mask[size_t(b)]; });
        row.assign(size_t(n), 0);
        for (int r = 0; r < n; ++r) row[size_t(f_of[size_t(r)])] = r;
        cls.assign(1, 0), cmask.clear();
        for (int r = 1; r <= n; ++r)
            if (r == n || mask[size_t(f_of[size_t(r)])] != mask[size_t(f_of[size_t(r - 1)])]) {
                cmask.push_back(mask[size_t(f_of[size_t(r - 1)])]);
                cls.push_back(r);
            }
        after.resize(size_t(n) * cmask.size());
        for (size_t k = 0; k < cmask.size(); ++k)
            for (int b = 0; b < n; ++b)
                after[k * size_t(n) + size_t(b)] =
                    int(std::upper_bound(f_of.begin() + cls[k], f_of.begin() + cls[k + 1], f_of[size_t(b)]) -
                        f_of.begin());
        classes = true;
    }
    bool make(const PairContext& pc, int k0, int lmax) {
        const int n = pc.nao, nmo = pc.nmo;
        const int32_t* irr = pc.irrep;
        if (pc.one_op || irr == nullptr) return false;
        int top = 0;
        single = true;
        for (int k = 1; k <= nmo; ++k) {
            if (irr[k] <= 0) return false;
            top = std::max(top, int(irr[k]));
            single = single && irr[k] == irr[1];
        }
        auto runs = [&](int lo, int hi, std::vector<int>& orb, std::vector<int>& run, std::vector<int>& rep) {
            orb.clear(), run.assign(1, 0), rep.clear();
            for (int b = 1; b <= top; ++b) {
                for (int k = lo; k <= hi; ++k)
                    if (irr[k] == b) orb.push_back(k);
                if (int(orb.size()) > run.back()) run.push_back(int(orb.size())), rep.push_back(b);
            }
        };
        runs(k0, nmo, kperm, krun, krep);
        runs(1, lmax, lorb, lrun, lrep);
        make_classes(pc, top);
        auto copy = [&](std::vector<double>& to, const std::vector<int>& orb) {
            to.resize(size_t(n) * orb.size());
            for (size_t p = 0; p < orb.size(); ++p) {
                const double* from = pc.c + size_t(pc.ldc) * (orb[p] - 1);
                double* col = to.data() + size_t(n) * p;
                if (classes)
                    for (int f = 0; f < n; ++f) col[row[size_t(f)]] = from[f];
                else
                    std::memcpy(col, from, sizeof(double) * n);
            }
        };
        copy(cp, kperm);
        copy(cl, lorb);
        return true;
    }
};

}  // namespace

void pair_group(const std::vector<PairSrc>& pairs, int k0, int lmax, const PairContext& pc, int64_t& nrec,
                int64_t& nrecs) {
    const int n = pc.nao, nmo = pc.nmo, ldc = pc.ldc;
    if (pairs.empty() || k0 > nmo) return;
    const int nk = nmo - k0 + 1;
    const int64_t* at = pc.at;
    // At most about 8 million doubles of AO matrices at a time.
    const size_t chunk = std::max<size_t>(1, size_t(8000000) / (size_t(n) * n));
    thread_local std::vector<double> xb, yb, zb, zs;
    const double one = 1.0, zero = 0.0;
    const char nn = 'N', tt = 'T';
    // With symmetry the fourth quarter makes, for each K, only the L whose representation the
    // pair and K allow (a fraction 1/h of the L in an Abelian group of h representations); the
    // others are never written.
    thread_local RepOrder ro;
    const bool by_rep = ro.make(pc, k0, lmax);
    const double* ck = by_rep ? ro.cp.data() : pc.c + size_t(ldc) * (k0 - 1);
    const int ldck = by_rep ? n : ldc;
    for (size_t g0 = 0; g0 < pairs.size(); g0 += chunk) {
        const int ng = int(std::min(chunk, pairs.size() - g0));
        const int rows = n * ng;
        // X of every pair stacked by rows: element (p, q) of pair g at row p + n g, column q.
        xb.resize(size_t(rows) * n);
        // Upper triangles first (row q <= column p: consecutive q are consecutive words), then
        // mirrored tile by tile, so that neither half is written with the stride of a column.
        constexpr int tile = 32;
        // Pairs side by side in memory (the in-memory layout, one pair a word further than the
        // one before, all with one stride): a few pair indices at a time for every pair, so that
        // each line read serves all the pairs it holds.
        bool adjacent = ng > 1;
        for (int g = 1; g < ng && adjacent; ++g)
            adjacent = pairs[g0 + g].stride == pairs[g0].stride && pairs[g0 + g].src == pairs[g0].src + g;
        // With classes, element (p, q) goes to (row[p], row[q]): the element of p >= q is
        // written at (row[q], row[p]), and the mirror fills each place whose row's function
        // comes after its column's.
        const bool by_class = by_rep && ro.classes;
        const int* fr = by_class ? ro.row.data() : nullptr;
        if (adjacent) {
            const double* s0 = pairs[g0].src;
            const int64_t st = pairs[g0].stride;
            constexpr int run = 8;
            for (int p = 0; p < n; ++p) {
                const int64_t pq0 = int64_t(p) * (p + 1) / 2;
                for (int q0 = 0; q0 <= p; q0 += run) {
                    const int q1 = std::min(q0 + run, p + 1);
                    for (int g = 0; g < ng; ++g) {
                        const double* sg = s0 + g;
                        auto value = [&](int q) {
                            const int64_t r = at[pq0 + q + 1];
                            return r < 0 ? 0.0 : sg[r * st];
                        };
                        if (by_class) {
                            double* x = xb.data() + size_t(n) * g + size_t(rows) * fr[p];
                            if (at)
                                for (int q = q0; q < q1; ++q) x[fr[q]] = value(q);
                            else
                                for (int q = q0; q < q1; ++q) x[fr[q]] = sg[(pq0 + q) * st];
                        } else {
                            double* x = xb.data() + size_t(n) * g + size_t(rows) * p;
                            if (at)
                                for (int q = q0; q < q1; ++q) x[q] = value(q);
                            else
                                for (int q = q0; q < q1; ++q) x[q] = sg[(pq0 + q) * st];
                        }
                    }
                }
            }
        }
        for (int g = 0; g < ng; ++g) {
            const PairSrc& ps = pairs[g0 + g];
            double* x = xb.data() + size_t(n) * g;
            int64_t pq = 0;
            if (!adjacent && at)
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q <= p; ++q, ++pq) {
                        const int64_t r = at[pq + 1];
                        x[(by_class ? fr[q] : q) + size_t(rows) * (by_class ? fr[p] : p)] =
                            r < 0 ? 0.0 : ps.src[r * ps.stride];
                    }
            else if (!adjacent)
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q <= p; ++q, ++pq)
                        x[(by_class ? fr[q] : q) + size_t(rows) * (by_class ? fr[p] : p)] = ps.src[pq * ps.stride];
            if (by_class) {
                // The places (a, b) whose row's function comes after its column's: in each class
                // the rows from after[k n + b] on.
                for (int b0 = 0; b0 < n; b0 += tile)
                    for (size_t k = 0; k + 1 < ro.cls.size(); ++k) {
                        const int* from = ro.after.data() + k * size_t(n);
                        for (int a0 = ro.cls[k]; a0 < ro.cls[k + 1]; a0 += tile) {
                            const int a1 = std::min(a0 + tile, ro.cls[k + 1]);
                            for (int b = b0; b < std::min(b0 + tile, n); ++b) {
                                double* col = x + size_t(rows) * b;
                                for (int a = std::max(a0, from[b]); a < a1; ++a) col[a] = x[b + size_t(rows) * a];
                            }
                        }
                    }
                continue;
            }
            for (int p0 = 0; p0 < n; p0 += tile)
                for (int q0 = 0; q0 <= p0; q0 += tile)
                    for (int p = p0; p < std::min(p0 + tile, n); ++p)
                        for (int q = q0; q < std::min(q0 + tile, p); ++q)
                            x[p + size_t(rows) * q] = x[q + size_t(rows) * p];
        }
        // Y = X C(:, k0..nmo); seen with leading dimension n its column (g, K) is Y_g(:, K).
        yb.resize(size_t(rows) * nk);
        // (with symmetry the columns K in the order of ro.kperm; with classes, each
        // representation's columns over the rows of its classes alone)
        if (!by_class) {
            dgemm_(&nn, &nn, &rows, &nk, &n, &one, xb.data(), &rows, ck, &ldck, &zero, yb.data(), &rows);
        } else {
            for (size_t rk = 0; rk + 1 < ro.krun.size(); ++rk) {
                const int p0 = ro.krun[rk], nkr = ro.krun[rk + 1] - p0;
                const uint32_t bit = uint32_t(1) << (ro.krep[rk] - 1);
                bool first = true;
                for (size_t k = 0; k + 1 < ro.cls.size(); ++k) {
                    if (!(ro.cmask[k] & bit)) continue;
                    const int r0 = ro.cls[k], nr = ro.cls[k + 1] - r0;
                    dgemm_(&nn, &nn, &rows, &nkr, &nr, &one, xb.data() + size_t(rows) * r0, &rows,
                           ck + r0 + size_t(n) * p0, &n, first ? &zero : &one, yb.data() + size_t(rows) * p0, &rows);
                    first = false;
                }
                if (first)
                    std::fill(yb.data() + size_t(rows) * p0, yb.data() + size_t(rows) * (p0 + nkr), 0.0);
            }
        }
        const int cols = ng * nk;
        zb.resize(size_t(lmax) * cols);
        // With one representation and every L below every K the blocks by representation and by
        // K leave nothing out: one product for the group.
        if (!by_rep || (ro.single && !ro.classes && lmax < k0)) {
            dgemm_(&tt, &nn, &lmax, &cols, &n, &one, pc.c, &ldc, yb.data(), &n, &zero, zb.data(), &lmax);
        } else {
            const int32_t* irr = pc.irrep;
            for (int g = 0; g < ng; ++g) {
                const PairSrc& ps = pairs[g0 + g];
                for (size_t rk = 0; rk + 1 < ro.krun.size(); ++rk) {
                    const int p0 = ro.krun[rk], nkr = ro.krun[rk + 1] - p0;
                    for (size_t rl = 0; rl + 1 < ro.lrun.size(); ++rl) {
                        if (!sym2ei(ro.krep[rk], ro.lrep[rl], irr[ps.I], irr[ps.J])) continue;
                        const int q0 = ro.lrun[rl], q1 = ro.lrun[rl + 1];
                        // The pairs take L <= K alone: columns in runs of kcols, each with the L up
                        // to its last K (both lists ascend).
                        constexpr int kcols = 16;
                        for (int c0 = 0; c0 < nkr; c0 += kcols) {
                            const int nc = std::min(kcols, nkr - c0), kl = ro.kperm[p0 + c0 + nc - 1];
                            const int nlr = int(std::upper_bound(ro.lorb.begin() + q0, ro.lorb.begin() + q1, kl) -
                                                (ro.lorb.begin() + q0));
                            if (nlr == 0) continue;
                            zs.resize(size_t(nlr) * nc);
                            if (!by_class) {
                                dgemm_(&tt, &nn, &nlr, &nc, &n, &one, ro.cl.data() + size_t(n) * q0, &n,
                                       yb.data() + size_t(n) * g + size_t(rows) * (p0 + c0), &rows, &zero,
                                       zs.data(), &nlr);
                            } else {
                                const uint32_t bit = uint32_t(1) << (ro.lrep[rl] - 1);
                                bool first = true;
                                for (size_t k = 0; k + 1 < ro.cls.size(); ++k) {
                                    if (!(ro.cmask[k] & bit)) continue;
                                    const int r0 = ro.cls[k], nr = ro.cls[k + 1] - r0;
                                    dgemm_(&tt, &nn, &nlr, &nc, &nr, &one, ro.cl.data() + r0 + size_t(n) * q0, &n,
                                           yb.data() + size_t(n) * g + r0 + size_t(rows) * (p0 + c0), &rows,
                                           first ? &zero : &one, zs.data(), &nlr);
                                    first = false;
                                }
                                if (first) std::fill(zs.begin(), zs.begin() + ptrdiff_t(nlr) * nc, 0.0);
                            }
                            // Into Z's layout: (L - 1) + lmax (g + ng (K - k0)).
                            const int* lq = ro.lorb.data() + q0;
                            for (int c = 0; c < nc; ++c) {
                                const int K = ro.kperm[p0 + c0 + c];
                                double* zk = zb.data() + size_t(lmax) * (g + size_t(ng) * (K - k0)) - 1;
                                const double* s = zs.data() + size_t(nlr) * c;
                                const int nq = int(std::upper_bound(lq, lq + nlr, K) - lq);
                                for (int q = 0; q < nq; ++q) zk[lq[q]] = s[q];
                            }
                        }
                    }
                }
            }
        }
        write_pairs(pairs.data() + g0, ng, k0, lmax, zb.data(), pc, nrec, nrecs);
    }
}

void pair_group_last(const std::vector<PairSrc>& pairs, int k0, int lmax, const PairContext& pc, int64_t& nrec,
                     int64_t& nrecs) {
    const int n = pc.nao, nmo = pc.nmo, ldc = pc.ldc;
    if (pairs.empty() || k0 > nmo) return;
    const int ng = int(pairs.size()), nk = nmo - k0 + 1, ldz = lmax * ng;
    thread_local std::vector<double> zb;
    zb.resize(size_t(ldz) * nk);
    const double one = 1.0, zero = 0.0;
    const char nn = 'N', tt = 'T';
    // Z_g(L, K) = W_g(:, L)' C(:, K), column (g, K) of the layout pair_group writes from.
    for (int g = 0; g < ng; ++g) {
        const int ldw = int(pairs[size_t(g)].stride);
        dgemm_(&tt, &nn, &lmax, &nk, &n, &one, pairs[size_t(g)].src, &ldw, pc.c + size_t(ldc) * (k0 - 1), &ldc, &zero,
               zb.data() + size_t(lmax) * g, &ldz);
    }
    write_pairs(pairs.data(), ng, k0, lmax, zb.data(), pc, nrec, nrecs);
}

}  // namespace korvid
