// The determinant level of the spin-orbit CSF-pair loop and its CSF screening services.
#include "spinorbit/getsoc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <span>
#include <type_traits>

#include <immintrin.h>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "spinorbit/spnory.h"

namespace korvid {

namespace {

// Change of twice the intermediate spin by each step code.
constexpr int kN1234[5] = {0, 0, 1, -1, 0};
// |n_a - n_b| from the exclusive-or of two 2-bit occupation codes.
constexpr int kM1234[4] = {0, 1, 2, 1};

// Spin bit of a label: 0 alpha, 1 beta.
inline int spin_bit(int label) { return label > 0 ? 0 : 1; }

// G(a, b, c, d) of component k (from first2), active orbitals from 1.
inline double g_int(const SoDetInts& in, int k, int a, int b, int c, int d) {
    const int n = in.nact;
    if (in.gfull != nullptr) {
        const size_t n4 = size_t(n) * n * n * n;
        return in.gfull[size_t(k - in.first2) * n4 + size_t(a - 1) +
                        size_t(n) * (size_t(b - 1) + size_t(n) * (size_t(c - 1) + size_t(n) * size_t(d - 1)))];
    }
    const size_t ab = size_t(a - 1) + size_t(n) * size_t(b - 1), cd = size_t(c - 1) + size_t(n) * size_t(d - 1);
    const size_t nrc = size_t(in.nr) * size_t(in.nc);
    return in.gcomp[size_t(k - in.first2) * nrc + size_t(in.grow[ab] - 1) + size_t(in.nr) * size_t(in.gcol[cd] - 1)] *
           in.gsign[ab];
}

// The four-term rule of a double difference (P1 -> Q1, P2 -> Q2) for component k; with skip2
// the G(p2, q2, p1, q1) term is left out.
double four_term(const SoDetInts& in, int k, int P1, int Q1, int P2, int Q2, bool skip2) {
    const int p1 = std::abs(P1), q1 = std::abs(Q1), p2 = std::abs(P2), q2 = std::abs(Q2);
    const int b1 = spin_bit(P1), c1 = spin_bit(Q1), b2 = spin_bit(P2), c2 = spin_bit(Q2);
    auto f = [&](int w, int x, int y, int z) { return in.f[w + 2 * x + 4 * y + 8 * z]; };
    double t = g_int(in, k, p1, q1, p2, q2) * f(b1, c1, b2, c2);
    if (!skip2) t += g_int(in, k, p2, q2, p1, q1) * f(b2, c2, b1, c1);
    t -= g_int(in, k, p1, q2, p2, q1) * f(b1, c2, b2, c1);
    t -= g_int(in, k, p2, q1, p1, q2) * f(b2, c1, b1, c2);
    return t;
}

// Bit of a spin-orbital label in the determinant masks.
inline int mask_bit(int nact, int label) { return label > 0 ? label - 1 : nact - label - 1; }
// Set bits of m above bit b.
inline int bits_above(uint64_t m, int b) { return b >= 63 ? 0 : std::popcount(m >> (b + 1)); }

inline double hmat(const double* h, int n, int k, int k0, int a, int b) {
    return h[size_t(k - k0) * size_t(n) * n + size_t(a - 1) + size_t(n) * size_t(b - 1)];
}

double max_abs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

std::vector<int> build_det(int nact, const SoCsf& c, const std::vector<int>& fn) {
    std::vector<int> steps(c.steps, c.steps + nact), orbs(c.orbs, c.orbs + nact);
    return makdet(nact, steps.data(), fn.data(), orbs.data());
}

}  // namespace

int so_step_walk(int nact, const int32_t* steps, std::vector<int>& codes, int& phase) {
    codes.clear();
    phase = 1;
    int twos = 0;
    for (int i = 0; i < nact; ++i) {
        const int s = steps[i];
        if (s == 2 || s == 3) codes.push_back(s);
        twos += kN1234[s];
        if (s == 4 && (twos & 1)) phase = -phase;
    }
    return int(codes.size());
}

void packiec(int nact, const int32_t* occ, uint32_t* packed) {
    for (int i = 0; i < nact; ++i) {
        uint32_t& w = packed[i / 16];
        w = (w << 2) | uint32_t(occ[i] & 3);
    }
}

void setmare(int r, int32_t* table) {
    const int n = 1 << r;
    for (int v = 0; v < n; ++v) {
        int sum = 0;
        for (int b = 0; b < r; b += 2) sum += kM1234[(v >> b) & 3];
        table[v] = sum;
    }
}

int so_occ_difference(const uint32_t* a, const uint32_t* b, int nword, const int32_t* table, int maxdiff) {
    int sum = 0;
    for (int w = 0; w < nword; ++w) {
        const uint32_t x = a[w] ^ b[w];
        sum += table[x & 0xffffu] + table[x >> 16];
        if (sum > maxdiff) break;
    }
    return sum;
}

uint64_t so_occ_word(int nact, const int32_t* occ) {
    uint64_t w = 0;
    for (int i = 0; i < nact; ++i) {
        if (occ[i] >= 1) w |= uint64_t(1) << i;
        if (occ[i] >= 2) w |= uint64_t(1) << (32 + i);
    }
    return w;
}

namespace {

[[gnu::always_inline]] inline size_t occ_within(const uint64_t* occ, size_t n, uint64_t k, int maxdiff,
                                                uint32_t* within) {
    size_t m = 0;
    for (size_t v = 0; v < n; ++v) {
        within[m] = uint32_t(v);
        m += std::popcount(occ[v] ^ k) <= maxdiff;
    }
    return m;
}
[[gnu::noinline, gnu::target("popcnt")]] size_t occ_within_popcnt(const uint64_t* occ, size_t n, uint64_t k,
                                                                  int maxdiff, uint32_t* within) {
    return occ_within(occ, n, k, maxdiff, within);
}

}  // namespace

size_t so_occ_within(const uint64_t* occ, size_t n, uint64_t k, int maxdiff, uint32_t* within) {
    if (CPU_AVX2) return occ_within_popcnt(occ, n, k, maxdiff, within);
    return occ_within(occ, n, k, maxdiff, within);
}

namespace {

// The reordering of csfreo once the number of differences is known to be within reach.
int reorder(int nel, int* bra, int* ket, int& sign) {
    sign = 1;
    int end = nel, i = 0;
    while (i < end) {
        const int label = bra[i];
        int j = i;
        while (j < nel && ket[j] != label) ++j;
        if (j < nel) {
            if (j > i) {
                // ket[j] to position i, the labels between one place on.
                for (int t = j; t > i; --t) ket[t] = ket[t - 1];
                ket[i] = label;
                if ((j - i) & 1) sign = -sign;
            }
            ++i;
        } else {
            // Absent from the ket: to the end of the part not yet fixed.
            for (int t = i; t + 1 < end; ++t) bra[t] = bra[t + 1];
            bra[end - 1] = label;
            if ((end - 1 - i) & 1) sign = -sign;
            --end;
        }
    }
    return nel - end;
}

}  // namespace

int csfreo(int maxd, int nel, int* bra, int* ket, int nact, const int32_t* mark, int& sign) {
    sign = 1;
    int ndiff = 0;
    for (int i = 0; i < nel; ++i)
        if (mark[ket[i] + nact] == 0 && ++ndiff > maxd) return ndiff;
    return reorder(nel, bra, ket, sign);
}

void addff(int kind, SoFormFactors& ff, int i1, int i2, int i3, int i4, double value, double thr) {
    std::vector<double>& v = kind == 1 ? ff.v1 : ff.v2;
    std::vector<uint32_t>& l = kind == 1 ? ff.l1 : ff.l2;
    const uint32_t label = kind == 1 ? uint32_t(i2) + 256u * uint32_t(i1)
                                     : uint32_t(i4) + 256u * uint32_t(i3) + 65536u * uint32_t(i2) + 16777216u * uint32_t(i1);
    for (size_t e = 0; e < l.size(); ++e) {
        if (l[e] != label) continue;
        v[e] += value;
        if (std::fabs(v[e]) < thr) v.erase(v.begin() + long(e)), l.erase(l.begin() + long(e));
        return;
    }
    const size_t cap = kind == 1 ? ff.cap1 : ff.cap2;
    if (l.size() + 1 > cap) {
        fwrite(IOFILE.iw, "(1X,'*** ERROR ***',I4,'-BODY FORM FACTOR BUFFER IS FULL,',/,1X,'INCREASE NFFBUF TO AT LEAST',I10)",
               kind, int64_t(cap));
        abrt();
    }
    l.push_back(label);
    v.push_back(value);
}

void so2fmrmp2(SoFormFactors& ff, int p1, int p2, int q1, int q2, double cc, const double* f, double thr) {
    auto bit = [](int label) { return label > 0 ? 0 : 1; };
    auto fs = [&](int a, int b, int c, int d) { return f[bit(a) + 2 * bit(b) + 4 * bit(c) + 8 * bit(d)]; };
    const int o1 = std::abs(p1), o2 = std::abs(p2), r1 = std::abs(q1), r2 = std::abs(q2);
    auto put = [&](int a, int b, int c, int d, double x) {
        if (std::fabs(x) > thr) addff(2, ff, a, b, c, d, x, thr);
    };
    if (r1 == r2) {
        put(o1, r1, o2, r2, cc * (fs(p1, q1, p2, q2) - fs(p1, q2, p2, q1)));
        put(o2, r2, o1, r1, cc * (fs(p2, q2, p1, q1) - fs(p2, q1, p1, q2)));
        return;
    }
    put(o1, r1, o2, r2, cc * fs(p1, q1, p2, q2));
    put(o2, r2, o1, r1, cc * fs(p2, q2, p1, q1));
    put(o1, r2, o2, r1, -cc * fs(p1, q2, p2, q1));
    put(o2, r1, o1, r2, -cc * fs(p2, q1, p1, q2));
}

void so_csf_dets(SoCsf& c, int nact, int nel) {
    c.dets.assign(size_t(nel) * c.fns.size(), 0);
    for (size_t j = 0; j < c.fns.size(); ++j) {
        const std::vector<int> d = build_det(nact, c, c.fns[j]);
        if (int(d.size()) != nel) {
            lwrite(IOFILE.iw, "MISMATCH", int(d.size()), nel);
            abrt();
        }
        std::copy(d.begin(), d.end(), c.dets.begin() + ptrdiff_t(j * size_t(nel)));
    }
    const bool masked = 2 * nact <= 64;
    const bool withcoef = c.coef.size() == c.fns.size();
    c.ent.assign(masked ? c.fns.size() : 0, SoCsf::Det{});
    c.rank.fill(0);
    for (int i = 0; masked && i < nact; ++i) {
        const int o = c.orbs[i];
        c.rank[size_t(o - 1)] = uint8_t(2 * i), c.rank[size_t(nact + o - 1)] = uint8_t(2 * i + 1);
    }
    c.cabs = withcoef ? max_abs(c.coef) : -1.0;
    for (size_t j = 0; j < c.ent.size(); ++j) {
        const int* d = c.dets.data() + j * size_t(nel);
        int inv = 0;
        for (int i = 0; i < nel; ++i) {
            const int bi = mask_bit(nact, d[i]);
            c.ent[j].mask |= uint64_t(1) << bi;
            for (int m = i + 1; m < nel; ++m) inv += mask_bit(nact, d[m]) < bi;
        }
        c.ent[j].sign = inv & 1 ? -1 : 1;
        c.ent[j].coef = withcoef ? c.coef[j] : 0.0;
    }
}

namespace {

// The ket determinants from..n - 1 (masks km) within maxd (1 or 2) labels of the bra determinant
// bmask, in order: clearing the lowest set bit maxd times leaves nothing within reach.
int scan_plain(const uint64_t* km, int from, int n, uint64_t bmask, int maxd, int64_t tag, int64_t* cand) {
    const uint64_t two = maxd >= 2 ? ~uint64_t(0) : 0;
    int nc = 0;
    for (int j = from; j < n; ++j) {
        uint64_t x = km[j] & ~bmask;
        x &= x - 1;
        x &= (x - 1) | ~two;
        cand[nc] = tag + j;
        nc += x == 0;
    }
    return nc;
}
// The positions of the set bits of a 4-bit pattern, in order.
alignas(16) constexpr int32_t kHitPos[16][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
                                                {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
                                                {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
                                                {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
// The same test four determinants at a time, over km padded with all-ones masks to a multiple of
// four (cand has room for four more entries than km): the candidates of each group are stored as
// four indices (plus tag) at once and counted.
[[gnu::target("avx2,popcnt")]] int scan_wide(const uint64_t* km, int n, uint64_t bmask, int maxd, int64_t tag,
                                             int64_t* cand) {
    const __m256i notb = _mm256_set1_epi64x(int64_t(~bmask)), one = _mm256_set1_epi64x(1),
                  zero = _mm256_setzero_si256();
    int nc = 0;
    for (int j = 0; j < n; j += 4) {
        __m256i x = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(km + j)), notb);
        x = _mm256_and_si256(x, _mm256_sub_epi64(x, one));
        if (maxd >= 2) x = _mm256_and_si256(x, _mm256_sub_epi64(x, one));
        const unsigned hit = unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(x, zero))));
        const __m256i at = _mm256_add_epi64(_mm256_set1_epi64x(tag + j),
                                            _mm256_cvtepi32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(kHitPos[hit]))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cand + nc), at);
        nc += std::popcount(hit);
    }
    // A padding mask is within reach only of a bra determinant holding every spin orbital.
    while (nc > 0 && cand[nc - 1] - tag >= n) --nc;
    return nc;
}

inline int bit_label(int nact, int bit) { return bit < nact ? bit + 1 : -(bit - nact + 1); }

// Entry of a double difference P1 -> Q1, P2 -> Q2 in the table t2 (before the components), or
// -1 where the spins of P1 and P2 are not those of Q1 and Q2. The six spin cases that keep the
// spin projection, c = s(P1) + 2 s(Q1) + 4 s(P2) + 8 s(Q2) in 0, 3, 6, 9, 12, 15 (s = 1 for a
// beta label), lie side by side for each orbital quadruple, at c / 3.
inline int64_t t2_index(int n, int P1, int Q1, int P2, int Q2) {
    const int c = spin_bit(P1) + 2 * spin_bit(Q1) + 4 * spin_bit(P2) + 8 * spin_bit(Q2);
    if (c % 3 != 0) return -1;
    const int64_t o = int64_t(std::abs(Q2) - 1) +
                      int64_t(n) * (int64_t(std::abs(P2) - 1) + int64_t(n) * (int64_t(std::abs(Q1) - 1) + int64_t(n) * int64_t(std::abs(P1) - 1)));
    return 6 * o + c / 3;
}


template <bool WIDE>
[[gnu::always_inline]] inline void looprm_body(const SoCsf& bra, const SoCsf& ket, int nact, int nel,
                                               const SoDetInts& in, const SoDetOptions& o, bool diagonal,
                                               SoPairAcc& acc, SoLoopWork& w) {
    const int nket = int(ket.fns.size());
    const SoCsf* kd = &ket;
    if (ket.dets.size() != size_t(nel) * size_t(nket)) {
        SoCsf& kown = w.own[0];
        kown.steps = ket.steps, kown.orbs = ket.orbs, kown.fns = ket.fns;
        so_csf_dets(kown, nact, nel);
        kd = &kown;
    }
    const SoCsf* bd = &bra;
    if (bra.dets.size() != size_t(nel) * bra.fns.size()) {
        SoCsf& bown = w.own[1];
        bown.steps = bra.steps, bown.orbs = bra.orbs, bown.fns = bra.fns;
        so_csf_dets(bown, nact, nel);
        bd = &bown;
    }
    const std::vector<int>& kdet = kd->dets;
    w.bcopy.resize(size_t(nel));
    int* bcopy = w.bcopy.data();
    // Spin-orbital masks (alpha p at bit p - 1, beta at nact + p - 1): a determinant pair with
    // more than maxd ket labels outside the bra is passed over before any reordering, as csfreo
    // would count it.
    const bool masked = 2 * nact <= 64;
    // With one orbital set the coefficient threshold of a determinant pair is known before its
    // labels: ket determinants that miss it with the largest bra coefficient, and bra
    // determinants that miss it with the largest ket coefficient, miss it with every partner
    // (the rounded products grow with their factors), so the scan runs over the others.
    const bool screen = !o.diffsets;
    const double bmax = !screen ? 0.0 : bd == &bra && bra.cabs >= 0 ? bra.cabs : max_abs(bra.coef);
    const double kmax = !screen ? 0.0 : kd == &ket && ket.cabs >= 0 ? ket.cabs : max_abs(ket.coef);
    // The coefficients as they lie beside the masks, where so_csf_dets copied them.
    const SoCsf::Det* bent = masked ? bd->ent.data() : nullptr;
    const SoCsf::Det* kent = masked ? kd->ent.data() : nullptr;
    const double* bcoef = masked && bd == &bra && bra.cabs >= 0 ? nullptr : bra.coef.data();
    const double* kcoef = masked && kd == &ket && ket.cabs >= 0 ? nullptr : ket.coef.data();
    auto bco = [&](size_t b) { return bcoef != nullptr ? bcoef[b] : bent[b].coef; };
    auto kco = [&](size_t j) { return kcoef != nullptr ? kcoef[j] : kent[j].coef; };
    int nlive = nket;
    const uint64_t* kmask = nullptr;
    const SoLoopWork::Live* live = nullptr;
    if (masked) {
        if (w.live.size() < size_t(nket)) w.live.resize(size_t(nket)), w.lmask.resize(size_t(nket) + 3);
        live = w.live.data();
        nlive = 0;
        for (int j = 0; j < nket; ++j) {
            if (screen && std::fabs(o.c12max * (kco(size_t(j)) * bmax)) < o.thresh) continue;
            w.lmask[size_t(nlive)] = kent[j].mask, w.live[size_t(nlive)] = {kco(size_t(j)), j, kent[j].sign}, ++nlive;
        }
        for (int j = nlive; j % 4 != 0; ++j) w.lmask[size_t(j)] = ~uint64_t(0);
        kmask = w.lmask.data();
    }
    // Without masks: csfreo's marks and a copy of the ket determinants to reorder.
    if (!masked) {
        w.mark.assign(size_t(2 * nact + 1), 0);
        w.kcopy = kdet;
    }
    const int maxd = o.ddiff >= 1 ? 2 : o.oplevel == 3 ? 1 : o.oplevel;
    // The tables of two-electron terms, where built for these components (component fastest).
    const bool use_t = in.t1 != nullptr && o.first >= in.t1first && o.last <= in.t1last;
    const int m2 = 2 * nact;
    const size_t nt = size_t(in.t1last - in.t1first + 1);
    // Bra occupation by orbital, for the doubly occupied skips of the diagonal.
    int* bocc = nullptr;
    if (diagonal || o.mq != nullptr) {
        w.bocc.assign(size_t(nact) + 1, 0);
        bocc = w.bocc.data();
        for (int i = 0; i < nact; ++i) bocc[size_t(bra.orbs[i])] = bra.steps[i] == 4 ? 2 : bra.steps[i] == 1 ? 0 : 1;
    }
    auto docc = [&](int p) { return !o.singleslot && bocc[size_t(p)] == 2; };
    auto s_of = [&](int p) { return in.ovl != nullptr ? in.ovl[p - 1] : 1.0; };
    const int nf = in.nfzc;
    const SoMqDirect* mq = o.mq;
    // The second-order couplings pair the spin of the spin-orbit electron with a spin-free
    // two-electron perturbation: the factors s_z(b1) d(b1, b2) d(b3, b4) of the table g.
    double ftab[16], gtab[16];
    const double* fs = in.g;
    if (mq != nullptr && fs == nullptr) formf(ftab, gtab), fs = gtab;
    // The second-order sums of a one-electron coupling p -> q of component k, both sides.
    auto mq1 = [&](int k, int p, int q, double h) {
        if (mq->ff != nullptr) {
            if ((k == o.first || p == q) && std::fabs(h) > o.thresh) addff(1, *mq->ff, p, q, 0, 0, h, o.thresh);
            return;
        }
        const SoMqComponent& c = mq->comp[k - 1];
        so1mrmp2(mq->p2 + size_t(k - 1) * mq->mxst, nf + p, nf + q, h, mq->ket, o.thresh, c);
        so1mrmp2(mq->p1 + size_t(k - 1) * mq->mxst, nf + q, nf + p, h, mq->bra, o.thresh, c);
    };
    auto mq2 = [&](int k, int P1, int Q1, int P2, int Q2, double cc) {
        if (mq->ff != nullptr) {
            if (k == o.first || (P1 == Q1 && P2 == Q2)) so2fmrmp2(*mq->ff, P1, P2, Q1, Q2, cc, fs, o.thresh);
            return;
        }
        so2emrmp2(mq->p1 + size_t(k - 1) * mq->mxst, mq->p2 + size_t(k - 1) * mq->mxst, P1, P2, Q1, Q2, cc, fs, nf,
                  mq->bra, mq->ket, o.thresh, mq->etol, *mq->groups, mq->comp[k - 1]);
    };
    const uint8_t* brank = masked ? bd->rank.data() : nullptr;
    const uint8_t* krank = masked ? kd->rank.data() : nullptr;
    // One determinant pair: bra determinant b and candidate ci (an entry of the kept ket
    // determinants with the masks, a ket determinant without).
    auto pair = [&](size_t b, const int* bdet, uint64_t bmask, int ci) __attribute__((always_inline)) {
        const int j = masked ? live[ci].j : ci;
        const double kcj = masked ? live[ci].coef : kcoef[j];
        // Passed over before the reordering, as after it: equal determinants off the diagonal
        // terms, and (one orbital set: no overlap factors) products below the threshold.
        if (masked && kmask[ci] == bmask && !diagonal && mq == nullptr) return;
        if (!o.diffsets && std::fabs(o.c12max * (kcj * bco(b))) < o.thresh) return;
        int sign = 1, ndiff = 0;
        // The differing labels as csfreo's reordering leaves them: the bra's absent labels
        // last in reverse order (P1 = bcopy[nel - 2], P2 = bcopy[nel - 1]), the ket's in their
        // order (Q1, Q2); one difference: P2 and Q2.
        int P1 = 0, P2 = 0, Q1 = 0, Q2 = 0;
        uint64_t km = 0;
        const int* kc = nullptr;
        if (masked) {
            // Read off the masks: each determinant's sign to mask-bit order, the moves of the
            // absent labels past the common ones above them, and a swap where two absent labels
            // of one side are not in bit order. The order of two labels within a determinant
            // is that of their ranks.
            km = kmask[ci];
            const uint64_t common = km & bmask, pm = bmask & ~km, qm = km & ~bmask;
            int parity = 0;
            for (uint64_t x = pm | qm; x != 0; x &= x - 1) parity += bits_above(common, std::countr_zero(x));
            ndiff = std::popcount(pm);
            if (ndiff == 1) {
                P2 = bit_label(nact, std::countr_zero(pm)), Q2 = bit_label(nact, std::countr_zero(qm));
            } else if (ndiff == 2) {
                const int plo = std::countr_zero(pm), phi = 63 - std::countl_zero(pm);
                const int qlo = std::countr_zero(qm), qhi = 63 - std::countl_zero(qm);
                // The first of each side in its determinant's order.
                const bool pfirst_lo = brank[plo] < brank[phi], qfirst_lo = krank[qlo] < krank[qhi];
                parity += int(pfirst_lo) + int(!qfirst_lo);
                P2 = bit_label(nact, pfirst_lo ? plo : phi), P1 = bit_label(nact, pfirst_lo ? phi : plo);
                Q1 = bit_label(nact, qfirst_lo ? qlo : qhi), Q2 = bit_label(nact, qfirst_lo ? qhi : qlo);
            }
            sign = (parity & 1 ? -1 : 1) * bent[b].sign * live[ci].sign;
        } else {
            std::copy_n(bdet, nel, bcopy);
            int* kj = w.kcopy.data() + size_t(j) * nel;
            std::copy_n(kdet.data() + size_t(j) * nel, nel, kj);
            ndiff = csfreo(maxd, nel, bcopy, kj, nact, w.mark.data(), sign);
            if (ndiff > maxd) return;
            kc = kj;
            if (ndiff >= 1) P2 = bcopy[nel - 1], Q2 = kc[nel - 1];
            if (ndiff >= 2) P1 = bcopy[nel - 2], Q1 = kc[nel - 2];
        }
        // The common labels in bra order: the bra determinant less the absent labels (with the
        // masks), or the first nel - ndiff labels after csfreo.
        const int* const lab = masked ? bdet : bcopy;
        const int nlab = masked ? nel : nel - ndiff;
        auto is_common = [&](int l) { return !masked || ((km >> mask_bit(nact, l)) & 1) != 0; };
        double ov = 1.0;
        if (o.diffsets)
            for (int i = 0; i < nlab; ++i)
                if (is_common(lab[i])) ov *= s_of(std::abs(lab[i]));
        const double cc = kcj * bco(b) * sign * ov;
        if (std::fabs(o.c12max * cc) < o.thresh) return;
        if (ndiff >= 3) {
            lwrite(IOFILE.iw, "TOO MANY DISCOS");
            abrt();
        }
        if (ndiff == 1) {
            const int P = P2, Q = Q2;
            if ((P > 0) != (Q > 0)) {
                lwrite(IOFILE.iw, "NONSTOP");
                abrt();
            }
            const int p = std::abs(P), q = std::abs(Q);
            const double h = P > 0 ? 0.5 * cc : -0.5 * cc;
            const double* t1pq =
                use_t ? in.t1 + nt * size_t(m2) * (size_t(mask_bit(nact, Q)) + size_t(m2) * size_t(mask_bit(nact, P)))
                      : nullptr;
            for (int k = o.first; k <= o.last; ++k) {
                acc.so1[k - 1] += hmat(in.h, in.n, k, 1, nf + p, nf + q) * h;
                if (o.oplevel >= 2) acc.so2[k - 1] += h * hmat(in.hp, in.n, k, in.first2, nf + p, nf + q);
                if (mq != nullptr) mq1(k, p, q, h);
            }
            if (o.dipole)
                for (int k = 0; k < 3; ++k)
                    acc.dip[k] -= cc * in.dip[size_t(k) * nact * nact + size_t(p - 1) + size_t(nact) * (q - 1)];
            if (o.lz) acc.lz += cc * in.lzi[size_t(p - 1) + size_t(nact) * (q - 1)];
            if (maxd == 2 && (o.oplevel == 2 || mq != nullptr))
                for (int i = 0; i < nlab; ++i) {
                    const int R = lab[i];
                    if (!is_common(R)) continue;
                    const double wr = cc / s_of(std::abs(R));
                    const double* t = use_t ? t1pq + nt * size_t(mask_bit(nact, R)) : nullptr;
                    for (int k = o.first; k <= o.last; ++k) {
                        if (o.oplevel == 2)
                            acc.so2[k - 1] += wr * (use_t ? t[k - in.t1first] : four_term(in, k, P, Q, R, R, in.gfull == nullptr));
                        if (mq != nullptr) mq2(k, P, Q, R, R, wr);
                    }
                }
        } else if (ndiff == 2) {
            if (o.oplevel == 2 || mq != nullptr) {
                const int64_t at2 = use_t && in.t2 != nullptr ? t2_index(nact, P1, Q1, P2, Q2) : -1;
                const double* t2 = at2 >= 0 ? in.t2 + nt * size_t(at2) : nullptr;
                for (int k = o.first; k <= o.last; ++k) {
                    if (o.oplevel == 2)
                        acc.so2[k - 1] += cc * (t2 != nullptr ? t2[k - in.t1first] : four_term(in, k, P1, Q1, P2, Q2, false));
                    if (mq != nullptr) mq2(k, P1, Q1, P2, Q2, cc);
                }
            }
        } else if (diagonal || mq != nullptr) {
            const int* all = masked ? bdet : bcopy;
            if (o.dipole)
                for (int k = 0; k < 3; ++k) acc.dip[k] += in.cdip[k] * cc / ov;
            for (int i = 0; i < nel; ++i) {
                const int P = all[i], p = std::abs(P);
                if (o.dipole)
                    for (int k = 0; k < 3; ++k)
                        acc.dip[k] -= cc * in.dip[size_t(k) * nact * nact + size_t(p - 1) + size_t(nact) * (p - 1)];
                if (o.lz) acc.lz += cc * in.lzi[size_t(p - 1) + size_t(nact) * (p - 1)] / s_of(p);
                // The z terms of the diagonal, formed only in the pass of z.
                if ((o.numvec == 1 && mq == nullptr) || o.last != 3) continue;
                if (!docc(p)) {
                    const double h = (P > 0 ? 0.5 : -0.5) * cc / s_of(p);
                    acc.so1[2] += hmat(in.h, in.n, 3, 1, nf + p, nf + p) * h;
                    if (o.oplevel >= 2) acc.so2[2] += 2.0 * h * hmat(in.hp, in.n, 3, in.first2, nf + p, nf + p);
                    if (mq != nullptr) mq1(3, p, p, h);
                }
                if (maxd == 2 && ((o.oplevel == 2 && o.numvec == 2) || mq != nullptr))
                    for (int m = 0; m < nel; ++m) {
                        const int S = all[m], s = std::abs(S);
                        if (docc(p) && docc(s)) continue;
                        const double h2 = cc / (s_of(s) * s_of(p));
                        if (o.oplevel == 2 && o.numvec == 2)
                            acc.so2[2] += h2 * (use_t ? in.t0[size_t(mask_bit(nact, P)) + size_t(m2) * size_t(mask_bit(nact, S))]
                                                      : four_term(in, 3, S, S, P, P, false));
                        if (mq != nullptr) mq2(3, S, S, P, P, h2);
                    }
            }
        }
    };
    if (masked) {
        // The candidates of every bra determinant first, tagged with it and in order, then
        // their terms in that order.
        const size_t need = bra.fns.size() * size_t(nlive + 4) + 4;
        if (w.flat.size() < need) w.flat.resize(need);
        int64_t* flat = w.flat.data();
        size_t nflat = 0;
        for (size_t b = 0; b < bra.fns.size(); ++b) {
            if (screen && std::fabs(o.c12max * (kmax * bco(b))) < o.thresh) continue;
            if constexpr (WIDE)
                nflat += size_t(scan_wide(kmask, nlive, bent[b].mask, maxd, int64_t(b) << 32, flat + nflat));
            else
                nflat += size_t(scan_plain(kmask, 0, nlive, bent[b].mask, maxd, int64_t(b) << 32, flat + nflat));
        }
        for (size_t f = 0; f < nflat; ++f) {
            const size_t b = size_t(flat[f] >> 32);
            pair(b, bd->dets.data() + b * size_t(nel), bent[b].mask, int(flat[f] & 0xffffffff));
        }
    } else {
        for (size_t b = 0; b < bra.fns.size(); ++b) {
            const int* bdet = bd->dets.data() + b * size_t(nel);
            std::fill(w.mark.begin(), w.mark.end(), 0);
            for (int i = 0; i < nel; ++i) w.mark[size_t(bdet[i] + nact)] = 1;
            for (int j = 0; j < nket; ++j) pair(b, bdet, 0, j);
        }
    }
}

[[gnu::noinline, gnu::target("avx2,popcnt,bmi,lzcnt")]] void looprm_wide(const SoCsf& bra, const SoCsf& ket, int nact,
                                                                          int nel, const SoDetInts& in,
                                                                          const SoDetOptions& o, bool diagonal,
                                                                          SoPairAcc& acc, SoLoopWork& w) {
    looprm_body<true>(bra, ket, nact, nel, in, o, diagonal, acc, w);
}
[[gnu::noinline]] void looprm_plain(const SoCsf& bra, const SoCsf& ket, int nact, int nel, const SoDetInts& in,
                                    const SoDetOptions& o, bool diagonal, SoPairAcc& acc, SoLoopWork& w) {
    looprm_body<false>(bra, ket, nact, nel, in, o, diagonal, acc, w);
}

}  // namespace

void looprm(const SoCsf& bra, const SoCsf& ket, int nact, int nel, const SoDetInts& in, const SoDetOptions& o,
            bool diagonal, SoPairAcc& acc, SoLoopWork* work) {
    if (work == nullptr) {
        SoLoopWork own;
        looprm(bra, ket, nact, nel, in, o, diagonal, acc, &own);
    } else if (CPU_AVX2) {
        looprm_wide(bra, ket, nact, nel, in, o, diagonal, acc, *work);
    } else {
        looprm_plain(bra, ket, nact, nel, in, o, diagonal, acc, *work);
    }
}

void so_single_tables(const SoDetInts& in, int first, int last, std::vector<double>& t1, std::vector<double>& t0,
                      std::vector<double>& t2) {
    const int n = in.nact, m = 2 * n;
    auto label = [n](int b) { return b < n ? b + 1 : -(b - n + 1); };
    t1.assign(size_t(last - first + 1) * m * m * m, 0.0);
    t0.assign(size_t(m) * m, 0.0);
    const bool skip = in.gfull == nullptr;
    const int nt = last - first + 1;
    size_t at = 0;
    for (int p = 0; p < m; ++p)
        for (int q = 0; q < m; ++q)
            for (int r = 0; r < m; ++r)
                for (int k = first; k <= last; ++k) {
                    // Spin-changing differences of one label do not reach the two-electron terms.
                    if ((p < n) == (q < n)) t1[at] = four_term(in, k, label(p), label(q), label(r), label(r), skip);
                    ++at;
                }
    if (first <= 3 && last >= 3)
        for (int s = 0; s < m; ++s)
            for (int p = 0; p < m; ++p)
                t0[size_t(p) + size_t(m) * s] = four_term(in, 3, label(s), label(s), label(p), label(p), false);
    t2.clear();
    if (n > 12) return;
    t2.assign(size_t(nt) * 6 * n * n * n * n, 0.0);
    at = 0;
    auto spin = [](int p, int s) { return s != 0 ? -p : p; };
    for (int p1 = 1; p1 <= n; ++p1)
        for (int q1 = 1; q1 <= n; ++q1)
            for (int p2 = 1; p2 <= n; ++p2)
                for (int q2 = 1; q2 <= n; ++q2)
                    for (int c = 0; c < 16; c += 3)
                        for (int k = first; k <= last; ++k)
                            t2[at++] = four_term(in, k, spin(p1, c & 1), spin(q1, (c >> 1) & 1), spin(p2, (c >> 2) & 1),
                                                 spin(q2, (c >> 3) & 1), false);
}

void so_prepare_bra(int jopen, int mult, bool lower, SoCsf& bra, int nact, int nel) {
    std::vector<int> codes;
    int phase = 1;
    const int ipx = so_step_walk(nact, bra.steps, codes, phase);
    if (ipx != jopen) {
        if (PAR.maswrk) {
            fwrite(IOFILE.iw,
                   "(1X,'IP(',I5,' ) IS NOT EQUAL TO IPX(',I5,' ).',/,1X,'CHECK YOUR $DRT AND $TRNSTN GROUPS.')", jopen,
                   ipx);
            fwrite(IOFILE.iw, "(1X,40I3)", std::span<const int>(codes));
            fwrite(IOFILE.iw, "(1X,40I3)", std::span<const int32_t>(bra.steps, size_t(nact)));
        }
        abrt();
    }
    spnfnc(ipx, mult, codes.data(), bra.fns, bra.coef);
    if (lower && mult > 1) sminus(ipx, mult, bra.fns, bra.coef);
    if (phase < 0)
        for (double& c : bra.coef) c = -c;
    so_csf_dets(bra, nact, nel);
}

void getsoc_prepared(const SoCsf& bra, const SoCsf& ket, int nact, int nel, const SoDetInts& ints,
                     const SoDetOptions& o, SoPairAcc& acc, SoLoopWork* work) {
    const bool diagonal = (!o.sameblock && o.numvec == 2) || o.dipole || o.lz;
    looprm(bra, ket, nact, nel, ints, o, diagonal, acc, work);
}

void getsoc(int jopen, int mult, bool lower, SoCsf& bra, const SoCsf& ket, int nact, int nel, const SoDetInts& ints,
            const SoDetOptions& o, SoPairAcc& acc) {
    so_prepare_bra(jopen, mult, lower, bra, nact, nel);
    getsoc_prepared(bra, ket, nact, nel, ints, o, acc);
}

void collect(SoPairAcc acc, const SoCollect& c, const double* c1, const double* c2, double* so1, double* so2,
             double* dip, double* lz) {
    const int l = c.mxst;
    for (int k = 0; k < 3; ++k) acc.so1[k] *= kSoCsfScale, acc.so2[k] *= kSoCsfScale;
    auto at = [l](int k, int i, int j) { return size_t(k) + 3 * (size_t(i) + size_t(l) * size_t(j)); };
    // The spin-orbit blocks, the tests on the kind of pair taken out of the loops.
    auto spin_orbit = [&](auto off, auto two) {
        for (int k = c.first - 1; k < c.last; ++k) {
            if (!c.soflag[k]) continue;
            const double a1 = acc.so1[k], a2 = acc.so2[k];
            for (int j = 0; j < c.nket; ++j)
                for (int i = 0; i < c.nbra; ++i) {
                    double& x1 = so1[at(k, i, j)];
                    x1 += c1[i] * a1 * c2[j];
                    if constexpr (off()) x1 -= a1 * c2[i] * c1[j];
                    if constexpr (two()) {
                        double& x2 = so2[at(k, i, j)];
                        x2 += c1[i] * a2 * c2[j];
                        if constexpr (off()) x2 -= a2 * c2[i] * c1[j];
                    }
                }
        }
    };
    using yes = std::true_type;
    using no = std::false_type;
    if (c.mp2 > 0) {
        for (int k = c.first - 1; k < c.last; ++k) {
            if (!c.soflag[k]) continue;
            for (int j = 0; j < c.nket; ++j)
                for (int i = 0; i < c.nbra; ++i) {
                    so1[at(k, i, j)] += c1[i] * acc.so1[k] * c2[j];
                    if (c.offdiag) so1[at(k, i, j)] -= acc.so1[k] * c2[i] * c1[j];
                    so1[3 * size_t(l) * l + at(k, i, j)] +=
                        0.5 * kSoCsfScale * c1[i] * c2[j] * (c.p2[size_t(j) + size_t(l) * k] - c.p1[size_t(i) + size_t(l) * k]);
                    if (c.oplevel > 1) {
                        so2[at(k, i, j)] += c1[i] * acc.so2[k] * c2[j];
                        if (c.offdiag) so2[at(k, i, j)] -= acc.so2[k] * c2[i] * c1[j];
                    }
                }
        }
    } else if (c.offdiag) {
        if (c.oplevel > 1)
            spin_orbit(yes{}, yes{});
        else
            spin_orbit(yes{}, no{});
    } else {
        if (c.oplevel > 1)
            spin_orbit(no{}, yes{});
        else
            spin_orbit(no{}, no{});
    }
    if (c.dipole)
        for (int k = 0; k < 3; ++k) {
            if (!c.dflag[k]) continue;
            for (int j = 0; j < c.nket; ++j)
                for (int i = 0; i < c.nbra; ++i) {
                    dip[at(k, i, j)] += acc.dip[k] * c1[i] * c2[j];
                    if (c.offdiag) dip[at(k, i, j)] += acc.dip[k] * c2[i] * c1[j];
                }
        }
    if (c.lz)
        for (int j = 0; j < c.nket; ++j)
            for (int i = 0; i < c.nbra; ++i) {
                lz[size_t(i) + size_t(l) * j] += acc.lz * c1[i] * c2[j];
                if (c.offdiag) lz[size_t(i) + size_t(l) * j] -= acc.lz * c2[i] * c1[j];
            }
}

}  // namespace korvid
