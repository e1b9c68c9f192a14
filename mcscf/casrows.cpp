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

// The core operator's sums of the rows as they pass: the packed density d and its square ds,
// the Coulomb terms into the packed g, the exchange terms into the square gx (gx[p n + q] for
// the packed element of p and q, the two halves added at the end).
struct CoreSums {
    const double* d = nullptr;
    double* g = nullptr;
    const double* ds = nullptr;
    double* gx = nullptr;
    int n = 0;
};

// The sums of one integral (ij|kl), x as the file holds it, in a run of one k of pair ij's
// first-pair entries: dk, gk the packed rows of k, di, dj, gi, gj the square rows of i and j
// (all from 1), dij = D(ij); acc gathers G(ij), sik and sjk the exchange terms of G(ik), G(jk).
struct CoreRun {
    const double *dk, *di, *dj;
    double *gk, *gi, *gj;
    double dij, djk, dik;
    double sik = 0, sjk = 0;
    [[gnu::always_inline]] inline void add(double x, int l, double& acc) {
        const double x4 = 4 * x;
        acc += x4 * dk[l];
        gk[l] += x4 * dij;
        sik += x * dj[l];
        gi[l] -= x * djk;
        sjk += x * di[l];
        gj[l] -= x * dik;
    }
};

// The runs of one kind of pair ij's entries e .. e1-1 (one a may end the first kind and start the
// second): over a run of one a the row H(a) (at base + lam a) gathers in registers and each entry
// adds to the row of its b; with Core the core operator's sums of each integral as well.
template <int M, bool Core, class Lab>
[[gnu::always_inline]] inline void quarter_runs(double* base, int64_t lam, const double* ct, double two, int64_t e,
                                                int64_t e1, const Lab* lab, const double* val, CoreSums* cs, int i,
                                                int j, int64_t ij) {
    constexpr int shift = sizeof(Lab) == 2 ? 8 : 16;
    constexpr uint32_t mask = sizeof(Lab) == 2 ? 255u : 65535u;
    double acc_ij = 0;
    while (e < e1) {
        const int a = int(uint32_t(lab[e]) >> shift);
        Regs<M> acc, ca;
        acc.zero();
        ca.load(ct + size_t(a - 1) * M);
        CoreRun cr{};
        if constexpr (Core) {
            const int n = cs->n;
            cr.dk = cs->d + int64_t(a) * (a - 1) / 2 - 1;
            cr.gk = cs->g + int64_t(a) * (a - 1) / 2 - 1;
            cr.di = cs->ds + size_t(i - 1) * n - 1, cr.dj = cs->ds + size_t(j - 1) * n - 1;
            cr.gi = cs->gx + size_t(i - 1) * n - 1, cr.gj = cs->gx + size_t(j - 1) * n - 1;
            cr.dij = cs->d[ij], cr.djk = cr.dj[a], cr.dik = cr.di[a];
        }
        for (; e < e1 && int(uint32_t(lab[e]) >> shift) == a; ++e) {
            const int b = int(uint32_t(lab[e]) & mask);
            const double x = val[e], w = x * two;
            acc.add(w, ct + size_t(b - 1) * M);
            ca.add_to(base + lam * b, w);
            if constexpr (Core) cr.add(x, b, acc_ij);
        }
        acc.add_to(base + lam * a);
        if constexpr (Core) cr.gi[a] -= cr.sik, cr.gj[a] -= cr.sjk;
    }
    if constexpr (Core) cs->g[ij] += acc_ij;
}

// The pairs p1 .. p1+np-1: H(l, q, rho) at h[q m + l + m ld rho] for q = p - p1, ct the
// coefficients with the orbital index fastest (ct[s m + l]); with cs the core operator's sums of
// the first-pair entries on the way.
template <int M, class Lab>
[[gnu::always_inline]] inline void quarter_rows(double* h, const double* ct, int64_t p1, int64_t np, int64_t ld,
                                                const Lab* lab, CoreSums* cs) {
    const int64_t lam = int64_t(M) * ld;
    const double* val = ROWS.val.data();
    const int64_t* start = ROWS.start.data();
    const int64_t* mid = ROWS.mid.data();
    int i = 1;
    while (int64_t(i) * (i + 1) / 2 < p1) ++i;
    int j = int(p1 - int64_t(i) * (i - 1) / 2);
    for (int64_t q = 0; q < np; ++q) {
        double* base = h + q * M - lam;  // the row of function a at base + lam a
        const double two = i == j ? 2.0 : 1.0;
        const int64_t ij = p1 - 1 + q;
        if (cs)
            quarter_runs<M, true>(base, lam, ct, two, start[ij], mid[ij], lab, val, cs, i, j, ij);
        else
            quarter_runs<M, false>(base, lam, ct, two, start[ij], mid[ij], lab, val, cs, i, j, ij);
        quarter_runs<M, false>(base, lam, ct, two, mid[ij], start[ij + 1], lab, val, cs, i, j, ij);
        if (++j > i) ++i, j = 1;
    }
}

// The core operator's sums over the first-pair runs of pairs p1 .. p1+np-1 alone.
template <class Lab>
[[gnu::always_inline]] inline void g_rows(CoreSums* cs, int64_t p1, int64_t np, const Lab* lab) {
    constexpr int shift = sizeof(Lab) == 2 ? 8 : 16;
    constexpr uint32_t mask = sizeof(Lab) == 2 ? 255u : 65535u;
    const int n = cs->n;
    const double* val = ROWS.val.data();
    const int64_t* start = ROWS.start.data();
    const int64_t* mid = ROWS.mid.data();
    int i = 1;
    while (int64_t(i) * (i + 1) / 2 < p1) ++i;
    int j = int(p1 - int64_t(i) * (i - 1) / 2);
    for (int64_t ij = p1 - 1; ij < p1 - 1 + np; ++ij) {
        double acc = 0;
        const int64_t e1 = mid[ij];
        int64_t e = start[ij];
        while (e < e1) {
            const int k = int(uint32_t(lab[e]) >> shift);
            CoreRun cr{};
            cr.dk = cs->d + int64_t(k) * (k - 1) / 2 - 1;
            cr.gk = cs->g + int64_t(k) * (k - 1) / 2 - 1;
            cr.di = cs->ds + size_t(i - 1) * n - 1, cr.dj = cs->ds + size_t(j - 1) * n - 1;
            cr.gi = cs->gx + size_t(i - 1) * n - 1, cr.gj = cs->gx + size_t(j - 1) * n - 1;
            cr.dij = cs->d[ij], cr.djk = cr.dj[k], cr.dik = cr.di[k];
            for (; e < e1 && int(uint32_t(lab[e]) >> shift) == k; ++e) cr.add(val[e], int(uint32_t(lab[e]) & mask), acc);
            cr.gi[k] -= cr.sik;
            cr.gj[k] -= cr.sjk;
        }
        cs->g[ij] += acc;
        if (++j > i) ++i, j = 1;
    }
}

// Any width, the coefficient rows through memory.
template <class Lab>
[[gnu::always_inline]] inline void quarter_rows_any(double* h, const double* ct, int m, int64_t p1, int64_t np, int64_t ld,
                                                    const Lab* lab, CoreSums* cs) {
    if (cs) g_rows(cs, p1, np, lab);
    constexpr int shift = sizeof(Lab) == 2 ? 8 : 16;
    constexpr uint32_t mask = sizeof(Lab) == 2 ? 255u : 65535u;
    const int64_t lam = int64_t(m) * ld;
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
[[gnu::always_inline]] inline void quarter_by_width(double* h, const double* ct, int m, int64_t p1, int64_t np, int64_t ld,
                                                    const Lab* lab, CoreSums* cs, std::integer_sequence<int, Ms...>) {
    bool done = false;
    ((m == Ms + 1 && !done ? (quarter_rows<Ms + 1>(h, ct, p1, np, ld, lab, cs), done = true) : false), ...);
    if (!done) quarter_rows_any(h, ct, m, p1, np, ld, lab, cs);
}

template <class Lab>
[[gnu::always_inline]] inline void quarter_lab(double* h, const double* ct, int m, int64_t p1, int64_t np, int64_t ld,
                                               const Lab* lab, CoreSums* cs) {
    quarter_by_width(h, ct, m, p1, np, ld, lab, cs, std::make_integer_sequence<int, 16>{});
}

[[gnu::noinline, gnu::target("avx2")]] void quarter_avx2(double* h, const double* ct, int m, int64_t p1, int64_t np,
                                                        int64_t ld, CoreSums* cs) {
    if (!ROWS.lab8.empty())
        quarter_lab(h, ct, m, p1, np, ld, ROWS.lab8.data(), cs);
    else
        quarter_lab(h, ct, m, p1, np, ld, ROWS.lab16.data(), cs);
}

void quarter_plain(double* h, const double* ct, int m, int64_t p1, int64_t np, int64_t ld, CoreSums* cs) {
    if (!ROWS.lab8.empty())
        quarter_lab(h, ct, m, p1, np, ld, ROWS.lab8.data(), cs);
    else
        quarter_lab(h, ct, m, p1, np, ld, ROWS.lab16.data(), cs);
}

// The whole first quarter of the latest transformation from the list, with the orbitals it was
// made with: the active Fock matrix of the orbital step after the CI step takes its Coulomb and
// exchange sums from it instead of another pass over the integrals.
struct WholeQuarter {
    std::vector<double> h;  // H(l, pq, rho) at h[(pq - 1) m + l + m t rho]
    std::vector<double> c;  // the m orbitals, num x m
    int m = 0;
    bool valid = false;
};
WholeQuarter WHOLE;

}  // namespace

void cas_rows_begin() {
    ROWS = CasRows{};
    WHOLE = WholeQuarter{};
    ROWS.open = true;
}

void cas_rows_end() {
    ROWS = CasRows{};
    WHOLE = WholeQuarter{};
}

int64_t cas_rows_words() {
    const int64_t e = int64_t(ROWS.val.empty() ? 0 : ROWS.start.back());
    return (e * (8 + (ROWS.lab8.empty() ? 4 : 2)) + 16 * (ROWS.t + 1)) / 8;
}

double* cas_rows_whole_quarter(const double* cact, int m, int64_t words) {
    WHOLE.valid = false;
    const int64_t need = int64_t(m) * ROWS.t * ROWS.n;
    // The point group's unique integrals give the symmetrised operators only.
    if (!cas_rows_ready() || SYMTRY.nt != 1 || m <= 0 || need + int64_t(ROWS.n) * m > words) {
        WHOLE = WholeQuarter{};
        return nullptr;
    }
    WHOLE.h.resize(size_t(need));
    WHOLE.c.assign(cact, cact + size_t(ROWS.n) * m);
    WHOLE.m = m;
    return WHOLE.h.data();
}

void cas_rows_whole_quarter_done() { WHOLE.valid = !WHOLE.h.empty(); }

bool cas_rows_active_fock(const double* cact, int m, const double* gam, double* f) {
    const int n = ROWS.n;
    const int64_t t = ROWS.t;
    if (!cas_rows_ready() || !WHOLE.valid || WHOLE.m != m || SYMTRY.nt != 1 ||
        !std::equal(WHOLE.c.begin(), WHOLE.c.end(), cact))
        return false;
    auto pk = [](int a, int b) { return a >= b ? int64_t(a) * (a + 1) / 2 + b : int64_t(b) * (b + 1) / 2 + a; };
    // E(s, J) = sum_I gamma(J, I) C(s, I): the active density is D(r, s) = sum_J C(r, J) E(s, J),
    // and H(J, pq, nu) = (pq|nu J) gives the Coulomb sum over nu and J of H(J, pq, nu) E(nu, J)
    // and the exchange row K(a, nu) = sum over b and J of H(J, ab, nu) E(b, J).
    std::vector<double> e(size_t(n) * m, 0.0), k(static_cast<size_t>(n));
    for (int s = 0; s < n; ++s)
        for (int J = 0; J < m; ++J) {
            double x = 0;
            for (int I = 0; I < m; ++I) x += gam[pk(J, I)] * cact[size_t(s) + size_t(n) * I];
            e[size_t(s) * m + J] = x;
        }
    std::fill(f, f + t, 0.0);
    for (int nu = 0; nu < n; ++nu) {
        const double* h = WHOLE.h.data() + int64_t(m) * t * nu;
        const double* enu = e.data() + size_t(nu) * m;
        std::fill(k.begin(), k.end(), 0.0);
        for (int a = 0, pq = 0; a < n; ++a) {
            const double* ea = e.data() + size_t(a) * m;
            double ka = 0;
            for (int b = 0; b <= a; ++b, ++pq) {
                const double* hv = h + int64_t(m) * pq;
                const double* eb = e.data() + size_t(b) * m;
                double jc = 0, xa = 0, xb = 0;
                for (int J = 0; J < m; ++J) jc += hv[J] * enu[J], xa += hv[J] * eb[J], xb += hv[J] * ea[J];
                f[pq] += jc;
                ka += xa;
                if (b != a) k[size_t(b)] += xb;
            }
            k[size_t(a)] += ka;
        }
        // The exchange term of a packed element is the mean of K(p, q) and K(q, p).
        for (int q = 0; q < n; ++q) f[pk(nu, q)] -= (q == nu ? 0.5 : 0.25) * k[size_t(q)];
    }
    return true;
}

bool cas_rows_take(int64_t words, bool wide) {
    if (!usable()) return false;
    if (ROWS.ready) return ROWS.n == INFOA.num && ROWS.nt == SYMTRY.nt;
    make(words, wide);
    return ROWS.ready;
}

bool cas_rows_ready() { return usable() && ROWS.ready && ROWS.n == INFOA.num && ROWS.nt == SYMTRY.nt; }

CasRowsCore::CasRowsCore(const double* d, double* g) : d_(d), g_(g), n_(ROWS.n) {
    ds_.resize(size_t(n_) * n_);
    gx_.assign(size_t(n_) * n_, 0.0);
    for (int p = 1, pq = 0; p <= n_; ++p)
        for (int q = 1; q <= p; ++q, ++pq) ds_[size_t(p - 1) * n_ + q - 1] = ds_[size_t(q - 1) * n_ + p - 1] = d[pq];
}

void CasRowsCore::finish() {
    for (int p = 1, pq = 0; p <= n_; ++p)
        for (int q = 1; q <= p; ++q, ++pq)
            g_[pq] += p == q ? gx_[size_t(p - 1) * n_ + p - 1] : gx_[size_t(p - 1) * n_ + q - 1] + gx_[size_t(q - 1) * n_ + p - 1];
    std::fill(gx_.begin(), gx_.end(), 0.0);
}

void cas_rows_first_quarter(double* h, const double* ct, int m, int64_t p1, int64_t np, int64_t ld, CasRowsCore* core) {
    if (ld <= 0) ld = np;
    CoreSums cs;
    if (core) cs = CoreSums{core->d_, core->g_, core->ds_.data(), core->gx_.data(), core->n_};
    if (CPU_AVX2)
        quarter_avx2(h, ct, m, p1, np, ld, core ? &cs : nullptr);
    else
        quarter_plain(h, ct, m, p1, np, ld, core ? &cs : nullptr);
}

void cas_rows_g(const double* d, double* g) {
    CasRowsCore core(d, g);
    CoreSums cs{core.d_, core.g_, core.ds_.data(), core.gx_.data(), core.n_};
    if (!ROWS.lab8.empty())
        g_rows(&cs, 1, ROWS.t, ROWS.lab8.data());
    else
        g_rows(&cs, 1, ROWS.t, ROWS.lab16.data());
    core.finish();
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
