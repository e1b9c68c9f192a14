// The AO integrals of one MCSCF held in memory by AO pair. Every iteration of the CAS
// transformation needs every integral twice over, once under each of its two pairs, and the
// integral file holds them in shell order: a block of pairs finds its integrals scattered over
// the whole file. Here each integral (ij|kl) is listed once under pair ij and once under pair kl,
// so that a block of pairs reads its own run of the list, and within a pair by the other pair's
// first function, so that the kernels gather over it in registers. The list is made from two
// reads of the file in the first iteration and serves all the others.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <cstring>
#include <utility>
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

// Storage for the list, taken from the system without clearing it: every element is written when
// the list is made.
template <class T>
class BigArray {
  public:
    BigArray() = default;
    BigArray(const BigArray&) = delete;
    BigArray& operator=(const BigArray&) = delete;
    BigArray(BigArray&& o) noexcept { swap(o); }
    BigArray& operator=(BigArray&& o) noexcept {
        reset();
        swap(o);
        return *this;
    }
    ~BigArray() { reset(); }
    void allocate(size_t n) {
        reset();
        len_ = std::max<size_t>(n, 1) * sizeof(T);
        void* m = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        base_ = m;
        p_ = static_cast<T*>(m);
        n_ = n;
    }
    void reset() {
        if (base_) munmap(base_, len_);
        base_ = nullptr, p_ = nullptr, n_ = 0, len_ = 0;
    }
    bool empty() const { return n_ == 0; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    T& operator[](size_t k) { return p_[k]; }
    const T& operator[](size_t k) const { return p_[k]; }

  private:
    void swap(BigArray& o) {
        std::swap(base_, o.base_), std::swap(p_, o.p_), std::swap(n_, o.n_), std::swap(len_, o.len_);
    }
    void* base_ = nullptr;
    T* p_ = nullptr;
    size_t n_ = 0, len_ = 0;
};

struct CasRows {
    bool open = false;     // inside an MCSCF: the list may be made
    bool refused = false;  // it did not fit: the iterations read the file
    bool ready = false;
    int n = 0;
    int64_t t = 0;
    int32_t nt = 0;               // the point group's order the integrals were taken in
    std::vector<int64_t> start;   // t + 1: pair p's entries are start[p-1] .. start[p]-1,
    std::vector<int64_t> mid;     // those where it is the first pair of the integral up to mid[p-1]
    BigArray<double> val;      // the integral as the file holds it
    BigArray<uint16_t> lab8;   // the other pair's functions, (a << 8) | b, up to 255 functions
    BigArray<uint32_t> lab16;  // (a << 16) | b above that
};
CasRows ROWS;

bool small_labels(int n) { return n <= 255; }

// The file's integrals as the kernels of the transformation read them: plain labels, every
// integral once, no recomputation, one process.
bool usable() {
    return ROWS.open && !ROWS.refused && !PAR.goparr() && TRFOPT.dirtrf == 0 && SCFLINKS.nsquar != 1 &&
           INFOA.num > 0;
}

// Each pair's two runs (as the first pair of its integrals, as the second) in the order of the
// other pair's larger function a, so that the kernels find the integrals of one a together.
template <class Lab>
void sort_runs(Lab* lab, double* val, int n) {
    constexpr int shift = sizeof(Lab) == 2 ? 8 : 16;
    std::vector<int64_t> at(size_t(n) + 2);
    std::vector<Lab> tl;
    std::vector<double> tv;
    auto sort = [&](int64_t e0, int64_t e1) {
        if (e1 - e0 < 2) return;
        std::fill(at.begin(), at.end(), 0);
        for (int64_t e = e0; e < e1; ++e) ++at[size_t(lab[e] >> shift) + 1];
        for (int a = 1; a <= n + 1; ++a) at[size_t(a)] += at[size_t(a - 1)];
        tl.resize(size_t(e1 - e0)), tv.resize(size_t(e1 - e0));
        for (int64_t e = e0; e < e1; ++e) {
            const int64_t to = at[size_t(lab[e] >> shift)]++;
            tl[size_t(to)] = lab[e], tv[size_t(to)] = val[e];
        }
        std::copy(tl.begin(), tl.end(), lab + e0);
        std::copy(tv.begin(), tv.end(), val + e0);
    };
    for (int64_t p = 1; p <= ROWS.t; ++p) {
        sort(ROWS.start[size_t(p - 1)], ROWS.mid[size_t(p - 1)]);
        sort(ROWS.mid[size_t(p - 1)], ROWS.start[size_t(p)]);
    }
}

void make(int64_t words, bool wide) {
    const int n = INFOA.num;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    const int labsiz = PCKLAB.labsiz;
    // Counts of the pairs as first (c1) and second (c2) pair of an integral.
    std::vector<int64_t> c1(size_t(t) + 1, 0), c2(size_t(t) + 1, 0);
    ao_all([&](const double*, const int32_t* ix, int64_t m) {
        for (int64_t e = 0; e < m; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, labsiz, i, j, k, l);
            ++c1[size_t(int64_t(i) * (i - 1) / 2 + j)];
            ++c2[size_t(int64_t(k) * (k - 1) / 2 + l)];
        }
    });
    std::vector<int64_t> start(size_t(t) + 1, 0), mid(static_cast<size_t>(t), 0);
    for (int64_t p = 1; p <= t; ++p) {
        mid[size_t(p - 1)] = start[size_t(p - 1)] + c1[size_t(p)];
        start[size_t(p)] = mid[size_t(p - 1)] + c2[size_t(p)];
    }
    const int64_t total = start[size_t(t)];
    const bool small = small_labels(n) && !wide;
    const int64_t bytes = total * (8 + (small ? 2 : 4)) + 16 * (t + 1);
    if (bytes / 8 > words) {
        ROWS.refused = true;
        return;
    }
    ROWS.val.allocate(size_t(total));
    if (small)
        ROWS.lab8.allocate(size_t(total));
    else
        ROWS.lab16.allocate(size_t(total));
    // The next free entry of each run.
    for (int64_t p = 1; p <= t; ++p) c1[size_t(p)] = start[size_t(p - 1)], c2[size_t(p)] = mid[size_t(p - 1)];
    auto put = [&](int64_t at, double v, int a, int b) {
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
            put(c1[size_t(int64_t(i) * (i - 1) / 2 + j)]++, buf[e], k, l);
            put(c2[size_t(int64_t(k) * (k - 1) / 2 + l)]++, buf[e], i, j);
        }
    });
    ROWS.start = std::move(start);
    ROWS.mid = std::move(mid);
    ROWS.n = n, ROWS.t = t, ROWS.nt = SYMTRY.nt;
    if (small)
        sort_runs(ROWS.lab8.data(), ROWS.val.data(), n);
    else
        sort_runs(ROWS.lab16.data(), ROWS.val.data(), n);
    ROWS.ready = true;
}

// M doubles in registers: four at a time, then two, then one.
typedef double dpair __attribute__((vector_size(16)));
typedef double dquad __attribute__((vector_size(32)));
template <int M>
struct Regs {
    static constexpr int q = M / 4, p = (M % 4) / 2, s = M % 2;
    dquad vq[q > 0 ? q : 1];
    dpair vp;
    double vs;
    [[gnu::always_inline]] inline void zero() {
        for (int k = 0; k < q; ++k) vq[k] = dquad{0, 0, 0, 0};
        vp = dpair{0, 0};
        vs = 0;
    }
    [[gnu::always_inline]] inline void load(const double* x) {
        for (int k = 0; k < q; ++k) std::memcpy(&vq[k], x + 4 * k, sizeof(dquad));
        if constexpr (p) std::memcpy(&vp, x + 4 * q, sizeof(dpair));
        if constexpr (s) vs = x[M - 1];
    }
    // this += w x
    [[gnu::always_inline]] inline void add(double w, const double* x) {
        const dquad wq = {w, w, w, w};
        for (int k = 0; k < q; ++k) {
            dquad xv;
            std::memcpy(&xv, x + 4 * k, sizeof xv);
            vq[k] += wq * xv;
        }
        if constexpr (p) {
            dpair xv;
            std::memcpy(&xv, x + 4 * q, sizeof xv);
            vp += dpair{w, w} * xv;
        }
        if constexpr (s) vs += w * x[M - 1];
    }
    // y += w this
    [[gnu::always_inline]] inline void add_to(double* y, double w) const {
        const dquad wq = {w, w, w, w};
        for (int k = 0; k < q; ++k) {
            dquad yv;
            std::memcpy(&yv, y + 4 * k, sizeof yv);
            yv += wq * vq[k];
            std::memcpy(y + 4 * k, &yv, sizeof yv);
        }
        if constexpr (p) {
            dpair yv;
            std::memcpy(&yv, y + 4 * q, sizeof yv);
            yv += dpair{w, w} * vp;
            std::memcpy(y + 4 * q, &yv, sizeof yv);
        }
        if constexpr (s) y[M - 1] += w * vs;
    }
    // y += this
    [[gnu::always_inline]] inline void add_to(double* y) const {
        for (int k = 0; k < q; ++k) {
            dquad yv;
            std::memcpy(&yv, y + 4 * k, sizeof yv);
            yv += vq[k];
            std::memcpy(y + 4 * k, &yv, sizeof yv);
        }
        if constexpr (p) {
            dpair yv;
            std::memcpy(&yv, y + 4 * q, sizeof yv);
            yv += vp;
            std::memcpy(y + 4 * q, &yv, sizeof yv);
        }
        if constexpr (s) y[M - 1] += vs;
    }
};

// The pairs p1 .. p1+np-1: H(l, q, rho) at h[q m + l + m np rho] for q = p - p1, ct the
// coefficients with the orbital index fastest (ct[s m + l]). Over a run of one a the row H(a)
// gathers in registers, and each entry adds to the row of its b.
template <int M, class Lab>
[[gnu::always_inline]] inline void quarter_rows(double* h, const double* ct, int64_t p1, int64_t np, const Lab* lab) {
    constexpr int shift = sizeof(Lab) == 2 ? 8 : 16;
    constexpr uint32_t mask = sizeof(Lab) == 2 ? 255u : 65535u;
    const int64_t lam = int64_t(M) * np;
    const double* val = ROWS.val.data();
    const int64_t* start = ROWS.start.data();
    int i = 1;
    while (int64_t(i) * (i + 1) / 2 < p1) ++i;
    int j = int(p1 - int64_t(i) * (i - 1) / 2);
    for (int64_t q = 0; q < np; ++q) {
        double* base = h + q * M - lam;  // the row of function a at base + lam a
        const double two = i == j ? 2.0 : 1.0;
        const int64_t e1 = start[p1 + q];
        int64_t e = start[p1 - 1 + q];
        while (e < e1) {
            const int a = int(uint32_t(lab[e]) >> shift);
            Regs<M> acc, ca;
            acc.zero();
            ca.load(ct + size_t(a - 1) * M);
            // The runs of the two kinds follow each other; one a may end one and start the next.
            for (; e < e1 && int(uint32_t(lab[e]) >> shift) == a; ++e) {
                const int b = int(uint32_t(lab[e]) & mask);
                const double w = val[e] * two;
                acc.add(w, ct + size_t(b - 1) * M);
                ca.add_to(base + lam * b, w);
            }
            acc.add_to(base + lam * a);
        }
        if (++j > i) ++i, j = 1;
    }
}

// Any width, the coefficient rows through memory.
template <class Lab>
[[gnu::always_inline]] inline void quarter_rows_any(double* h, const double* ct, int m, int64_t p1, int64_t np, const Lab* lab) {
    constexpr int shift = sizeof(Lab) == 2 ? 8 : 16;
    constexpr uint32_t mask = sizeof(Lab) == 2 ? 255u : 65535u;
    const int64_t lam = int64_t(m) * np;
    const double* val = ROWS.val.data();
    const int64_t* start = ROWS.start.data();
    int i = 1;
    while (int64_t(i) * (i + 1) / 2 < p1) ++i;
    int j = int(p1 - int64_t(i) * (i - 1) / 2);
    for (int64_t q = 0; q < np; ++q) {
        double* base = h + q * m - lam;
        const double two = i == j ? 2.0 : 1.0;
        for (int64_t e = start[p1 - 1 + q]; e < start[p1 + q]; ++e) {
            const int a = int(uint32_t(lab[e]) >> shift), b = int(uint32_t(lab[e]) & mask);
            const double w = val[e] * two;
            double* ha = base + lam * a;
            double* hb = base + lam * b;
            const double* ca = ct + size_t(a - 1) * m;
            const double* cb = ct + size_t(b - 1) * m;
            for (int k = 0; k < m; ++k) ha[k] += w * cb[k];
            for (int k = 0; k < m; ++k) hb[k] += w * ca[k];
        }
        if (++j > i) ++i, j = 1;
    }
}

template <class Lab, int... Ms>
[[gnu::always_inline]] inline void quarter_by_width(double* h, const double* ct, int m, int64_t p1, int64_t np, const Lab* lab,
                      std::integer_sequence<int, Ms...>) {
    bool done = false;
    ((m == Ms + 1 && !done ? (quarter_rows<Ms + 1>(h, ct, p1, np, lab), done = true) : false), ...);
    if (!done) quarter_rows_any(h, ct, m, p1, np, lab);
}

template <class Lab>
[[gnu::always_inline]] inline void quarter_lab(double* h, const double* ct, int m, int64_t p1, int64_t np, const Lab* lab) {
    quarter_by_width(h, ct, m, p1, np, lab, std::make_integer_sequence<int, 16>{});
}

[[gnu::noinline, gnu::target("avx2")]] void quarter_avx2(double* h, const double* ct, int m, int64_t p1, int64_t np) {
    if (!ROWS.lab8.empty())
        quarter_lab(h, ct, m, p1, np, ROWS.lab8.data());
    else
        quarter_lab(h, ct, m, p1, np, ROWS.lab16.data());
}

void quarter_plain(double* h, const double* ct, int m, int64_t p1, int64_t np) {
    if (!ROWS.lab8.empty())
        quarter_lab(h, ct, m, p1, np, ROWS.lab8.data());
    else
        quarter_lab(h, ct, m, p1, np, ROWS.lab16.data());
}

// The core operator's sums over the first-pair runs (each integral once): the Coulomb terms
// packed, the exchange terms into the square gx (row-major, gx[p n + q] for the packed element
// of p and q) from the square density ds.
template <class Lab>
void g_rows(const double* d, double* g, const double* ds, double* gx, const Lab* lab) {
    constexpr int shift = sizeof(Lab) == 2 ? 8 : 16;
    constexpr uint32_t mask = sizeof(Lab) == 2 ? 255u : 65535u;
    const int n = ROWS.n;
    const double* val = ROWS.val.data();
    const int64_t* start = ROWS.start.data();
    const int64_t* mid = ROWS.mid.data();
    int64_t ij = 0;
    for (int i = 1; i <= n; ++i) {
        const double* di = ds + size_t(i - 1) * n - 1;  // di[l] = D(i, l)
        double* gi = gx + size_t(i - 1) * n - 1;
        for (int j = 1; j <= i; ++j, ++ij) {
            const double* dj = ds + size_t(j - 1) * n - 1;
            double* gj = gx + size_t(j - 1) * n - 1;
            const double dij = d[ij];
            double acc = 0;
            const int64_t e1 = mid[ij];
            int64_t e = start[ij];
            while (e < e1) {
                const int k = int(uint32_t(lab[e]) >> shift);
                const double* dk = d + int64_t(k) * (k - 1) / 2 - 1;  // dk[l] = D(kl), l <= k
                double* gk = g + int64_t(k) * (k - 1) / 2 - 1;
                const double djk = dj[k], dik = di[k];
                double sik = 0, sjk = 0;
                for (; e < e1 && int(uint32_t(lab[e]) >> shift) == k; ++e) {
                    const int l = int(uint32_t(lab[e]) & mask);
                    const double x = val[e], x4 = 4 * x;
                    acc += x4 * dk[l];
                    gk[l] += x4 * dij;
                    sik += x * dj[l];
                    gi[l] -= x * djk;
                    sjk += x * di[l];
                    gj[l] -= x * dik;
                }
                gi[k] -= sik;
                gj[k] -= sjk;
            }
            g[ij] += acc;
        }
    }
}

}  // namespace

void cas_rows_begin() {
    ROWS = CasRows{};
    ROWS.open = true;
}

void cas_rows_end() { ROWS = CasRows{}; }

bool cas_rows_take(int64_t words, bool wide) {
    if (!usable()) return false;
    if (ROWS.ready) return ROWS.n == INFOA.num && ROWS.nt == SYMTRY.nt;
    make(words, wide);
    return ROWS.ready;
}

bool cas_rows_ready() { return usable() && ROWS.ready && ROWS.n == INFOA.num && ROWS.nt == SYMTRY.nt; }

void cas_rows_first_quarter(double* h, const double* ct, int m, int64_t p1, int64_t np) {
    if (CPU_AVX2)
        quarter_avx2(h, ct, m, p1, np);
    else
        quarter_plain(h, ct, m, p1, np);
}

void cas_rows_g(const double* d, double* g) {
    const int n = ROWS.n;
    std::vector<double> ds(size_t(n) * n), gx(size_t(n) * n, 0.0);
    for (int p = 1, pq = 0; p <= n; ++p)
        for (int q = 1; q <= p; ++q, ++pq) ds[size_t(p - 1) * n + q - 1] = ds[size_t(q - 1) * n + p - 1] = d[pq];
    if (!ROWS.lab8.empty())
        g_rows(d, g, ds.data(), gx.data(), ROWS.lab8.data());
    else
        g_rows(d, g, ds.data(), gx.data(), ROWS.lab16.data());
    for (int p = 1, pq = 0; p <= n; ++p)
        for (int q = 1; q <= p; ++q, ++pq)
            g[pq] += p == q ? gx[size_t(p - 1) * n + p - 1] : gx[size_t(p - 1) * n + q - 1] + gx[size_t(q - 1) * n + p - 1];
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
