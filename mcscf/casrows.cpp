// The AO integrals of one MCSCF held in memory by AO pair. Every iteration of the CAS
// transformation needs every integral twice over, once under each of its two pairs, and the
// integral file holds them in shell order: a block of pairs finds its integrals scattered over
// the whole file. Here each integral (ij|kl) is listed once under pair ij and once under pair kl,
// in the file's order within a pair, so that a block of pairs reads its own run of the list; the
// list is made from two reads of the file in the first iteration and serves all the others.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ci/trans.h"
#include "core/cpu.h"
#include "core/pool.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {

struct CasRows {
    bool open = false;     // inside an MCSCF: the list may be made
    bool refused = false;  // it did not fit: the iterations read the file
    bool ready = false;
    int n = 0;
    int64_t t = 0;
    int32_t nt = 0;                 // the point group's order the integrals were taken in
    std::vector<int64_t> start;     // t + 1: pair p's entries are start[p-1] .. start[p]-1
    std::vector<double> val;        // the integral as the file holds it
    std::vector<uint16_t> lab8;     // the other pair's functions, (a << 8) | b, up to 255 functions
    std::vector<uint32_t> lab16;    // (a << 16) | b above that
};
CasRows ROWS;

bool small_labels(int n) { return n <= 255; }

inline void other_pair(int64_t e, int& a, int& b) {
    if (!ROWS.lab8.empty()) {
        const uint16_t w = ROWS.lab8[size_t(e)];
        a = w >> 8, b = w & 255;
    } else {
        const uint32_t w = ROWS.lab16[size_t(e)];
        a = int(w >> 16), b = int(w & 65535);
    }
}

// The file's integrals as the kernels of the transformation read them: plain labels, every
// integral once, no recomputation, one process.
bool usable() {
    return ROWS.open && !ROWS.refused && !PAR.goparr() && TRFOPT.dirtrf == 0 && SCFLINKS.nsquar != 1 &&
           INFOA.num > 0;
}

void make(int64_t words) {
    const int n = INFOA.num;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    const int labsiz = PCKLAB.labsiz;
    std::vector<int64_t> start(size_t(t) + 1, 0);
    ao_all([&](const double*, const int32_t* ix, int64_t m) {
        for (int64_t e = 0; e < m; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, labsiz, i, j, k, l);
            ++start[size_t(int64_t(i) * (i - 1) / 2 + j)];
            ++start[size_t(int64_t(k) * (k - 1) / 2 + l)];
        }
    });
    int64_t total = 0;
    for (int64_t p = 1; p <= t; ++p) {
        const int64_t c = start[size_t(p)];
        start[size_t(p)] = total;
        total += c;
    }
    start[0] = 0;
    const bool small = small_labels(n);
    const int64_t bytes = total * (8 + (small ? 2 : 4)) + 8 * (t + 1);
    if (bytes / 8 > words) {
        ROWS.refused = true;
        return;
    }
    ROWS.val.assign(size_t(total), 0.0);
    if (small)
        ROWS.lab8.assign(size_t(total), 0);
    else
        ROWS.lab16.assign(size_t(total), 0);
    // start[p] runs from pair p's first entry to its end as the entries go in; shifted after.
    auto put = [&](int64_t p, double v, int a, int b) {
        const int64_t at = start[size_t(p)]++;
        ROWS.val[size_t(at)] = v;
        if (small)
            ROWS.lab8[size_t(at)] = uint16_t((a << 8) | b);
        else
            ROWS.lab16[size_t(at)] = (uint32_t(a) << 16) | uint32_t(b);
    };
    ao_all([&](const double* buf, const int32_t* ix, int64_t m) {
        for (int64_t e = 0; e < m; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, labsiz, i, j, k, l);
            put(int64_t(i) * (i - 1) / 2 + j, buf[e], k, l);
            put(int64_t(k) * (k - 1) / 2 + l, buf[e], i, j);
        }
    });
    // Each start[p] now stands at the end of pair p, the start of pair p + 1.
    ROWS.start = std::move(start);
    ROWS.n = n, ROWS.t = t, ROWS.nt = SYMTRY.nt;
    ROWS.ready = true;
}

// y += a x over m elements as the streamed first quarter adds them (a product and a sum, never
// fused), W at a time in one vector register, then two, then the last one.
typedef double dpair __attribute__((vector_size(16)));
typedef double dquad __attribute__((vector_size(32)));
template <class V>
[[gnu::always_inline]] inline void axpy(double* y, double a, const double* x, int m) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    int k = 0;
    if constexpr (w > 2) {
        V av;
        for (int s = 0; s < w; ++s) av[s] = a;
        for (; k + w <= m; k += w) {
            V yv, xv;
            std::memcpy(&xv, x + k, sizeof xv);
            std::memcpy(&yv, y + k, sizeof yv);
            yv += av * xv;
            std::memcpy(&y[k], &yv, sizeof yv);
        }
    }
    const dpair av = {a, a};
    for (; k + 2 <= m; k += 2) {
        dpair yv, xv;
        std::memcpy(&xv, x + k, sizeof xv);
        std::memcpy(&yv, y + k, sizeof yv);
        yv += av * xv;
        std::memcpy(&y[k], &yv, sizeof yv);
    }
    if (k < m) y[k] += a * x[k];
}

// The pairs p1 .. p1+np-1: H(l, q, rho) at h[q m + l + m np rho] for q = p - p1, ct the
// coefficients with the orbital index fastest (ct[s m + l]).
template <class V, class Lab>
[[gnu::always_inline]] inline void quarter_rows(double* h, const double* ct, int m, int64_t p1, int64_t np,
                                                const Lab* lab) {
    const int64_t lam = int64_t(m) * np;
    const double* val = ROWS.val.data();
    const int64_t* start = ROWS.start.data();
    int i = 1;
    while (int64_t(i) * (i + 1) / 2 < p1) ++i;
    int j = int(p1 - int64_t(i) * (i - 1) / 2);
    for (int64_t q = 0; q < np; ++q) {
        double* base = h + q * m;
        const bool diag = i == j;
        for (int64_t e = start[p1 - 1 + q]; e < start[p1 + q]; ++e) {
            const uint32_t w = lab[e];
            int a, b;
            if constexpr (sizeof(Lab) == 2)
                a = int(w >> 8), b = int(w & 255);
            else
                a = int(w >> 16), b = int(w & 65535);
            const double x = val[e], f = diag ? 2 * x : x;
            axpy<V>(base + lam * (a - 1), f, ct + size_t(b - 1) * m, m);
            axpy<V>(base + lam * (b - 1), f, ct + size_t(a - 1) * m, m);
        }
        if (++j > i) ++i, j = 1;
    }
}

template <class V>
void quarter_any(double* h, const double* ct, int m, int64_t p1, int64_t np) {
    if (!ROWS.lab8.empty())
        quarter_rows<V>(h, ct, m, p1, np, ROWS.lab8.data());
    else
        quarter_rows<V>(h, ct, m, p1, np, ROWS.lab16.data());
}

[[gnu::noinline, gnu::target("avx2")]] void quarter_avx2(double* h, const double* ct, int m, int64_t p1, int64_t np) {
    quarter_any<dquad>(h, ct, m, p1, np);
}

}  // namespace

void cas_rows_begin() {
    ROWS = CasRows{};
    ROWS.open = true;
}

void cas_rows_end() { ROWS = CasRows{}; }

bool cas_rows_take(int64_t words) {
    if (!usable()) return false;
    if (ROWS.ready) return ROWS.n == INFOA.num && ROWS.nt == SYMTRY.nt;
    make(words);
    return ROWS.ready;
}

bool cas_rows_ready() { return usable() && ROWS.ready && ROWS.n == INFOA.num && ROWS.nt == SYMTRY.nt; }

void cas_rows_first_quarter(double* h, const double* ct, int m, int64_t p1, int64_t np) {
    if (CPU_AVX2 && m >= 4)
        quarter_avx2(h, ct, m, p1, np);
    else
        quarter_any<dpair>(h, ct, m, p1, np);
}

void cas_rows_g(const double* d, double* g) {
    // Each integral once: under its first pair ij, where the other pair kl <= ij; an integral
    // with kl = ij is listed twice in a row under it, the first copy taken.
    const int n = ROWS.n;
    std::vector<int64_t> ia(size_t(n) + 1);
    for (int p = 0; p <= n; ++p) ia[size_t(p)] = int64_t(p) * (p - 1) / 2 - 1;  // packed from 0
    const double* val = ROWS.val.data();
    const int64_t* start = ROWS.start.data();
    int64_t ij = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j, ++ij) {
            const double dij = d[ij];
            const int64_t ai = ia[size_t(i)];
            double acc = 0;
            bool same = false;
            for (int64_t e = start[ij]; e < start[ij + 1]; ++e) {
                int k, l;
                other_pair(e, k, l);
                const int64_t kl = ia[size_t(k)] + l;
                if (kl > ij) continue;
                if (kl == ij) {
                    if (same) continue;
                    same = true;
                }
                const double x = val[e];
                const int64_t ik = ai + k, il = ai + l;
                const int64_t jk = ia[size_t(std::max(j, k))] + std::min(j, k);
                const int64_t jl = ia[size_t(std::max(j, l))] + std::min(j, l);
                const double x4 = 4 * x;
                acc += x4 * d[kl];
                g[kl] += x4 * dij;
                g[ik] -= x * d[jl];
                g[il] -= x * d[jk];
                g[jk] -= x * d[il];
                g[jl] -= x * d[ik];
            }
            g[ij] += acc;
        }
}

bool cas_rows_fock(const double* d, double* f) {
    if (!cas_rows_ready() || OUTPUT.nopk != 1 || SCFLINKS.hfscale != 1.0 || SCFLINKS.lrc != 0) return false;
    const int n = ROWS.n;
    std::fill(f, f + ROWS.t, 0.0);
    cas_rows_g(d, f);
    for (int64_t k = 0; k < ROWS.t; ++k) f[k] *= 0.5;
    for (int i = 1; i <= n; ++i) f[int64_t(i) * (i + 1) / 2 - 1] *= 2.0;
    return true;
}

}  // namespace korvid
