// Rotated-axis engine for quartets with d shells: the quartet is put into one of fifteen canonical
// classes (every d shell in the ket, one at engine position 4), a local frame puts the bra pair on
// z and the ket pair in a plane parallel to xz, the bra sums of each ket primitive pair are folded
// into the class intermediates KI4, and once per quartet the class's assembly forms the local-frame
// integrals as polynomials in the two components of D - C before the back-rotation. The class
// tables (genr03_tables.cpp) are generated once for both the writer and the reader of KI4.
#include "integrals/genr03.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/genr03_tables.h"
#include "integrals/genr70.h"
#include "integrals/genr70_ctx.h"
#include "integrals/rys2e.h"

namespace korvid {

namespace {

using g03::ClassTable;

constexpr int MAXPAIR = 900;
constexpr int MAXFAC = 16;
constexpr int MAXFQ = 512;
constexpr int MAXV = 2660;

// Class of the engine-order types (A B C D, 0 s, 1 p, 2 d), index 27 tA + 9 tB + 3 tC + tD.
int class_of(const int e[4]) {
    static const int cls[15][4] = {{0, 0, 0, 2}, {0, 0, 1, 2}, {0, 1, 0, 2}, {0, 0, 2, 2}, {0, 1, 1, 2},
                                   {0, 2, 0, 2}, {1, 1, 0, 2}, {0, 1, 2, 2}, {0, 2, 1, 2}, {1, 1, 1, 2},
                                   {0, 2, 2, 2}, {1, 1, 2, 2}, {1, 2, 1, 2}, {1, 2, 2, 2}, {2, 2, 2, 2}};
    for (int c = 0; c < 15; ++c)
        if (cls[c][0] == e[0] && cls[c][1] == e[1] && cls[c][2] == e[2] && cls[c][3] == e[3]) return c + 7;
    return 0;
}

int pair_rank(int a, int b) {
    static const int rank[3][3] = {{0, 1, 3}, {1, 2, 4}, {3, 4, 5}};
    return rank[a][b];
}

constexpr int hcoef(int e, int k) {
    int f = 1;
    for (int x = 2; x <= e; ++x) f *= x;
    int d = 1;
    for (int x = 2; x <= k; ++x) d *= x;
    for (int x = 2; x <= e - 2 * k; ++x) d *= x;
    d <<= k;
    return (k % 2 ? -1 : 1) * f / d;
}

// Terms of the Hermite values of order n: a component (ex, ey, ez) has one for each kx <= ex / 2,
// ky <= ey / 2, kz <= ez / 2.
constexpr int herm_terms(int n) {
    int m = 0;
    for (int ex = n; ex >= 0; --ex)
        for (int ey = n - ex; ey >= 0; --ey) m += (ex / 2 + 1) * (ey / 2 + 1) * ((n - ex - ey) / 2 + 1);
    return m;
}
constexpr int HERMTERMS = [] {
    int m = 0;
    for (int n = 0; n <= 8; ++n) m += herm_terms(n);
    return m;
}();  // terms of the orders 0 to 8 together

int ncomp(int n) { return (n + 1) * (n + 2) / 2; }

struct Shell03 {
    int ng;
    double ex[30], c[3][30], mx[30];  // exponents, s p d coefficients, coefficient maxima
};

// Ket primitive pairs of one quartet are taken up to KLANES at a time ("lanes"): the bra sums of
// lane l live at fq[KLANES i + l], so that the Hermite sums of the lanes run side by side in
// vector registers. Every lane does the operations of a lone ket pair in the same order, and the
// lanes add to KI4 one after the other, so the integrals do not depend on the grouping.
constexpr int KLANES = 4;
constexpr int MAXHV = 1200;  // Hermite values of a ket pair over the jobs of a class

struct Work03 {
    Shell03 sh[4];
    int npair;
    double zeta[MAXPAIR], paz[MAXPAIR];
    int32_t flag[MAXPAIR];
    double fac[MAXFAC][MAXPAIR];            // bra factors per pair
    alignas(32) double fq[MAXFQ * KLANES];  // bra sums of the ket pairs in work, lane innermost
    alignas(32) double v[MAXHV * KLANES];   // their Hermite values, lane innermost
    double ket[32][KLANES];                 // their ket monomials
};
Work03 W;

// Values of the NL lanes in one vector (element-wise products and sums: no fused multiply-add).
using Vec2 = double __attribute__((vector_size(16)));
using Vec4 = double __attribute__((vector_size(32)));
template <int NL>
using LaneVec = std::conditional_t<NL == 1, double, std::conditional_t<NL == 2, Vec2, Vec4>>;

// Unaligned vector loads and stores through these pointers are plain vector moves (a memcpy into an
// array of vectors made the compiler stage the data on the stack).
using Vec2u = double __attribute__((vector_size(16), aligned(8), may_alias));
using Vec4u = double __attribute__((vector_size(32), aligned(8), may_alias));
inline const Vec4u* at4(const double* p) { return reinterpret_cast<const Vec4u*>(p); }
inline Vec4u* at4(double* p) { return reinterpret_cast<Vec4u*>(p); }
inline const Vec2u* at2(const double* p) { return reinterpret_cast<const Vec2u*>(p); }
inline Vec2u* at2(double* p) { return reinterpret_cast<Vec2u*>(p); }

// Adds x dz^j to the NS shifts j of one group's bra sums (SET: sets them to it).
template <int NS, bool SET, class V>
[[gnu::always_inline]] inline void add_shifts(V* o, const V& x, const V* dzp) {
    for (int j = 0; j < NS; ++j) {
        if constexpr (SET)
            o[j] = x * dzp[j];
        else
            o[j] += x * dzp[j];
    }
}

// One bra pair's share of every bra sum of the class (SET: the first pair's, which the sums start
// at).
template <bool SET, class V>
[[gnu::always_inline]] inline void add_pair(const ClassTable& t, V* fq, const V* gm, const V* dzp, int k) {
    for (int gi = 0; gi < t.nfq; ++gi) {
        const g03::SumGroup& s = t.fq[gi];
        const V x = gm[s.s] * W.fac[s.f][k];
        V* o = fq + s.off;
        switch (s.nshift) {
            case 1: add_shifts<1, SET>(o, x, dzp); break;
            case 2: add_shifts<2, SET>(o, x, dzp); break;
            case 3: add_shifts<3, SET>(o, x, dzp); break;
            case 4: add_shifts<4, SET>(o, x, dzp); break;
            case 5: add_shifts<5, SET>(o, x, dzp); break;
            case 6: add_shifts<6, SET>(o, x, dzp); break;
            case 7: add_shifts<7, SET>(o, x, dzp); break;
            case 8: add_shifts<8, SET>(o, x, dzp); break;
            default:
                for (int j = 0; j < s.nshift; ++j) {
                    if constexpr (SET)
                        o[j] = x * dzp[j];
                    else
                        o[j] += x * dzp[j];
                }
                break;
        }
    }
}

// Bra loop of the ket pairs in work: the class's bra sums over the surviving bra pairs, lane l
// from ket pair l. A lane past nl, or whose ket pair skips the bra pair, adds exact zeros, which
// leave its sums as they are (they start at +0 and so never hold -0). A lone lane (NL = 1) has no
// such lanes: its sums start at the first surviving bra pair's share instead of +0 + that share,
// the same value except that a zero share leaves -0 where +0 + it gives +0. No value the engine
// returns sees the difference: the Hermite values formed from the sums reach the block only
// through sums that start at +0 (each KI4 word: 0 + or the word + its product with a ket
// monomial; a lane word, monomial times Hermite value: through the ket stage's sums of the
// two-stage assembly), which make such a zero +0.
template <BoysSource S, int NL>
[[gnu::always_inline]] inline void intj_body(const ClassTable& t, const g70::G70Ket* qs, int nl) {
    using V = LaneVec<NL>;
    bool first = NL == 1;
    if (!first) std::fill(W.fq, W.fq + NL * t.fqsize, 0.0);
    V* fq = reinterpret_cast<V*>(W.fq);
    const int L = t.L;
    for (int k = 0; k < W.npair; ++k) {
        double g[NL][17], z[NL];
        bool any = false;
        for (int l = 0; l < NL; ++l) {
            double* gm = g[l];
            if (l >= nl || W.flag[k] + qs[l].flag > 1) {
                for (int m = 0; m <= L; ++m) gm[m] = 0.0;
                z[l] = 0.0;
                continue;
            }
            any = true;
            const g70::G70Ket& q = qs[l];
            const double zeta = W.zeta[k], sum = zeta + q.eta;
            const double rsum = 1.0 / sum;
            double rho = zeta * q.eta * rsum;
            double pre = std::sqrt(rsum);
            if (q.att) {
                const double r2 = rho * q.mu2 / (rho + q.mu2);
                pre *= std::sqrt(r2 / rho);
                rho = r2;
            }
            const double dz = W.paz[k] - q.qz;
            const double tt = rho * (dz * dz + q.qperp2);
            if constexpr (S == BoysSource::table)
                fmt_values(tt, L, gm);
            else
                boys_reference(tt, L, gm);
            double f = pre;
            const double r2 = 2.0 * rho;
            for (int m = 0; m <= L; ++m) {
                gm[m] *= f;
                f *= r2;
            }
            z[l] = dz;
        }
        if (!any) continue;
        V gm[17], dzp[9], dz;
        if constexpr (NL == 1) {
            for (int m = 0; m <= L; ++m) gm[m] = g[0][m];
            dz = z[0];
        } else {
            for (int m = 0; m <= L; ++m)
                for (int l = 0; l < NL; ++l) gm[m][l] = g[l][m];
            for (int l = 0; l < NL; ++l) dz[l] = z[l];
        }
        dzp[0] = V{} + 1.0;
        for (int m = 1; m <= L; ++m) dzp[m] = dzp[m - 1] * dz;
        if (first) {
            add_pair<true>(t, fq, gm, dzp, k);
            first = false;
        } else {
            add_pair<false>(t, fq, gm, dzp, k);
        }
    }
    if (first) std::fill(W.fq, W.fq + NL * t.fqsize, 0.0);  // no bra pair survived
}

// Kept out of line so that profiles show the two per-ket-pair stages.
template <BoysSource S>
[[gnu::noinline]] void intj1(const ClassTable& t, const g70::G70Ket* qs, int nl) {
    intj_body<S, 1>(t, qs, nl);
}
template <BoysSource S>
[[gnu::noinline, gnu::target("avx2")]] void intj1_avx2(const ClassTable& t, const g70::G70Ket* qs, int nl) {
    intj_body<S, 1>(t, qs, nl);
}
template <BoysSource S>
[[gnu::noinline]] void intj2(const ClassTable& t, const g70::G70Ket* qs, int nl) {
    intj_body<S, 2>(t, qs, nl);
}
template <BoysSource S>
[[gnu::noinline, gnu::target("avx2")]] void intj4_avx2(const ClassTable& t, const g70::G70Ket* qs, int nl) {
    intj_body<S, 4>(t, qs, nl);
}
template <BoysSource S>
[[gnu::noinline]] void intj4(const ClassTable& t, const g70::G70Ket* qs, int nl) {
    intj_body<S, 4>(t, qs, nl);
}

// One block of KI4 words as the fold reads it: its first word, the first of its Hermite values,
// its ket monomial and its number of words.
struct FoldBlock {
    uint16_t first, v;
    uint8_t ket, n;
};

// Jobs of one order taken together for a lone ket pair: b[d][l] is base[d] of lane l's job and
// out[l] where its Hermite values go (W.v + its first); lanes from nl on repeat lane 0's sums and
// store into a spare run.
struct HermGroup {
    int n, nl;
    int b[5][4];
    double* out[4];
};
alignas(32) double HERM_SPARE[48];

// The lane-innermost intermediates of a quartet with one ket primitive pair for the class's
// `bra_lanes` (g03::Factored), and whether this quartet wants them (set before its ket pairs) and
// has them (until its assembly).
constexpr int MAXKL = 2400;
alignas(32) double KLANE[MAXKL];
bool WANT_LANES = false, LANES_FORMED = false;

// Per class, where each job's Hermite terms read the bra sums: base[j][d] is the first sum of the
// job's factor at Boys order n - d (a term adds its shift along z). Made once, on the first quartet
// of the class.
struct HermPlan {
    int wfirst[9];                     // first term of order n among the terms of all orders
    std::vector<std::array<int, 5>> base;
    std::vector<int> vfirst;           // first Hermite value of each job in W.v
    bool used[9] = {};                 // orders some job of the class needs
    // With C and D on one centre (P = Q = 0) the assembly reads only its constant terms: the
    // blocks holding a KI4 word such a term reads, and the jobs and orders those blocks need.
    std::vector<uint16_t> blk0;
    std::vector<uint8_t> job0;
    bool used0[9] = {};
    // The blocks as the fold reads them, by word count (all of them, then those of blk0, then
    // those whose ket monomial is in no lane group of the class's `bra_lanes`).
    std::vector<FoldBlock> fold, fold0, foldl;
    // A lone ket pair forms the jobs of one order four at a time, a job in each vector lane (all of
    // them, then those of job0).
    std::vector<HermGroup> grp, grp0;
    // Whether the class has the bra stage with ket monomials in lanes (for a lone ket pair).
    bool lanes = false;
};

// The jobs js in groups of up to four of one order each, in job order within an order.
void group_jobs(const std::vector<int>& js, const std::vector<std::array<int, 5>>& base, const std::vector<int>& vfirst,
                const ClassTable& t, std::vector<HermGroup>& out) {
    for (int n = 0; n <= 8; ++n) {
        std::vector<int> on;
        for (int j : js)
            if (t.job[j].n == n) on.push_back(j);
        for (size_t i = 0; i < on.size(); i += 4) {
            HermGroup g{};
            g.n = n;
            g.nl = int(std::min<size_t>(4, on.size() - i));
            for (int l = 0; l < 4; ++l) {
                const int j = on[i + size_t(l < g.nl ? l : 0)];
                for (int d = 0; d < 5; ++d) g.b[d][l] = base[size_t(j)][size_t(d)];
                g.out[l] = l < g.nl ? W.v + vfirst[size_t(j)] : HERM_SPARE;
            }
            out.push_back(g);
        }
    }
}

const HermPlan& herm_plan(int cls) {
    static HermPlan plans[15];
    static bool made[15] = {};
    HermPlan& hp = plans[cls - 7];
    if (made[cls - 7]) return hp;
    const ClassTable& t = g03::CLASS_TABLES[cls - 7];
    for (int n = 0, w = 0; n <= 8; ++n) hp.wfirst[n] = w, w += herm_terms(n);
    int off = 0;
    for (int j = 0; j < t.njob; ++j) {
        const int f = t.job[j].f, n = t.job[j].n;
        hp.vfirst.push_back(off);
        hp.used[n] = true;
        std::array<int, 5> b{};
        for (int d = 0; 2 * d <= n; ++d) {
            const int fo = t.fqoff[(n - d) * t.nfac + f];
            b[size_t(d)] = fo < 0 ? 0 : fo;
        }
        hp.base.push_back(b);
        off += ncomp(n);
    }
    if (off > MAXHV) std::abort();  // more Hermite values than a lane holds: a generator fault
    std::vector<uint8_t> read0(MAXV, 0);
    // intk adds the ket pairs of a quartet block by block: the blocks must not share a KI4 word.
    std::vector<uint8_t> taken(MAXV, 0);
    for (int b = 0; b < t.nblk; ++b)
        for (int c = 0; c < ncomp(t.job[t.blk[b].job].n); ++c)
            if (taken[size_t(t.blk[b].first + c)]++) std::abort();
    for (int i = 0; i < t.nterm; ++i)
        if (t.term[i].pq == 0) read0[t.term[i].k] = 1;
    hp.job0.assign(size_t(t.njob), 0);
    for (int b = 0; b < t.nblk; ++b) {
        const g03::Block& bl = t.blk[b];
        const int nc = ncomp(t.job[bl.job].n);
        if (std::any_of(read0.begin() + bl.first, read0.begin() + bl.first + nc, [](uint8_t r) { return r != 0; })) {
            hp.blk0.push_back(uint16_t(b));
            hp.job0[size_t(bl.job)] = 1;
            hp.used0[t.job[bl.job].n] = true;
        }
    }
    for (int b = 0; b < t.nblk; ++b) {
        const g03::Block& bl = t.blk[b];
        hp.fold.push_back({uint16_t(bl.first), uint16_t(hp.vfirst[size_t(bl.job)]), uint8_t(bl.ket),
                           uint8_t(ncomp(t.job[bl.job].n))});
    }
    for (uint16_t b : hp.blk0) hp.fold0.push_back(hp.fold[b]);
    const g03::Factored& two = g03::FACTORED[cls - 7];
    std::vector<uint8_t> in_lanes(size_t(t.nket), 0);
    for (int g = 0; g < two.ngrp; ++g)
        for (int i = 0; i < 4; ++i)
            if (two.lket[4 * g + i] >= 0) in_lanes[size_t(two.lket[4 * g + i])] = 1;
    for (const FoldBlock& b : hp.fold)
        if (!in_lanes[b.ket]) hp.foldl.push_back(b);
    // The blocks by word count, so that fold takes each count's blocks in one loop (no two blocks
    // share a word, so their order does not change a bit).
    auto by_count = [](const FoldBlock& a, const FoldBlock& b) { return a.n < b.n; };
    std::stable_sort(hp.fold.begin(), hp.fold.end(), by_count);
    std::stable_sort(hp.fold0.begin(), hp.fold0.end(), by_count);
    std::stable_sort(hp.foldl.begin(), hp.foldl.end(), by_count);
    std::vector<int> all, some;
    for (int j = 0; j < t.njob; ++j) {
        all.push_back(j);
        if (hp.job0[size_t(j)]) some.push_back(j);
    }
    group_jobs(all, hp.base, hp.vfirst, t, hp.grp);
    group_jobs(some, hp.base, hp.vfirst, t, hp.grp0);
    for (int x = 0; x < two.nfold; ++x) {
        const g03::LaneFold& lf = two.fold[x];
        if (lf.to + 4 * ncomp(t.job[lf.job].n) > MAXKL) std::abort();  // past the lane buffer: a generator fault
        // The generated fold reads each job's Hermite values where this plan keeps them.
        if (two.lvfirst[lf.job] != hp.vfirst[size_t(lf.job)]) std::abort();  // a generator fault
    }
    hp.lanes = two.nfold > 0 && two.lane_fold && two.bra_lanes;
    made[cls - 7] = true;
    return hp;
}

// The Hermite terms of order N at compile time: components xx yy zz xy xz yz for N = 2, otherwise
// x exponent falling, then y; per component c its run cs[c]..cs[c+1] (kx, then ky, then kz rising),
// per term the drop in Boys order and the shift along z.
template <int N>
struct HermShape {
    static constexpr int NC = (N + 1) * (N + 2) / 2;
    int cs[NC + 1] = {};
    int drop[300] = {}, shift[300] = {};
    int coef[300] = {}, xy[300] = {};  // coefficient, and 9 (power of x) + (power of y)
    constexpr HermShape() {
        int e[NC][3] = {};
        if constexpr (N == 2) {
            const int d[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
            for (int c = 0; c < 6; ++c)
                for (int a = 0; a < 3; ++a) e[c][a] = d[c][a];
        } else {
            int c = 0;
            for (int ex = N; ex >= 0; --ex)
                for (int ey = N - ex; ey >= 0; --ey) e[c][0] = ex, e[c][1] = ey, e[c][2] = N - ex - ey, ++c;
        }
        int m = 0;
        for (int c = 0; c < NC; ++c) {
            cs[c] = m;
            for (int kx = 0; 2 * kx <= e[c][0]; ++kx)
                for (int ky = 0; 2 * ky <= e[c][1]; ++ky)
                    for (int kz = 0; 2 * kz <= e[c][2]; ++kz, ++m) {
                        drop[m] = kx + ky + kz, shift[m] = e[c][2] - 2 * kz;
                        coef[m] = hcoef(e[c][0], kx) * hcoef(e[c][1], ky) * hcoef(e[c][2], kz);
                        xy[m] = 9 * (e[c][0] - 2 * kx) + e[c][1] - 2 * ky;
                    }
        }
        cs[NC] = m;
    }
};
static_assert(HermShape<8>{}.cs[45] == herm_terms(8) && herm_terms(8) <= 300);

// The x and y parts of the Hermite terms of order N, coefficient times ux^ax uy^ay (from pxy), in
// the order of HermShape.
// UNIT: only the terms whose coefficient is not +1 or -1 (herm_group takes the others from the
// powers themselves).
template <int N, class V, bool UNIT = false>
[[gnu::always_inline]] inline void herm_weights(const V* pxy, V* w) {
    static constexpr HermShape<N> H{};
    [&]<int... M>(std::integer_sequence<int, M...>) __attribute__((always_inline)) {
        ((UNIT && (H.coef[M] == 1 || H.coef[M] == -1) ? void() : void(w[M] = double(H.coef[M]) * pxy[H.xy[M]])),
         ...);
    }(std::make_integer_sequence<int, H.cs[HermShape<N>::NC]>{});
}

// Hermite values of one job of order N: component c sums w[m] fq[base[drop] + shift] over its run,
// even and odd places in two partial sums, then adds them (the order of the run-time loop it
// replaces, so the values keep their bits). Every index but base is a compile-time constant.
template <int N, class V>
[[gnu::always_inline]] inline void herm_job(const V* w, const V* fq, const int* base, V* v) {
    static constexpr HermShape<N> H{};
    [&]<int... C>(std::integer_sequence<int, C...>) __attribute__((always_inline)) {
        auto comp = [&]<int CC>(std::integral_constant<int, CC>) __attribute__((always_inline)) {
            constexpr int b = H.cs[CC], e = H.cs[CC + 1];
            V s0{}, s1{};
            [&]<int... M>(std::integer_sequence<int, M...>) __attribute__((always_inline)) {
                ((M % 2 == 0 ? (s0 += w[b + M] * fq[base[H.drop[b + M]] + H.shift[b + M]])
                             : (s1 += w[b + M] * fq[base[H.drop[b + M]] + H.shift[b + M]])),
                 ...);
            }(std::make_integer_sequence<int, e - b>{});
            v[CC] = s0 + s1;
        };
        (comp(std::integral_constant<int, C>{}), ...);
    }(std::make_integer_sequence<int, HermShape<N>::NC>{});
}

// herm_job for the jobs of one group at once, lane l doing job l's operations in its order: the
// bra sums each term reads (drop d, shift k) gathered once into G[d][k], the weights broadcast, and
// the component sums of the lanes transposed into each job's run of Hermite values.
// A term whose coefficient is +1 or -1 has the weight +-ux^ax uy^ay exactly: it multiplies the
// power itself, broadcast in pxy4, and adds or subtracts the product (the same bits as adding the
// product of the weight).
template <int N>
[[gnu::always_inline]] inline void herm_group(const double* w, const Vec4* pxy4, const double* fq, const HermGroup& g,
                                              double* const* out) {
    static constexpr HermShape<N> H{};
    constexpr int NC = HermShape<N>::NC;
    Vec4 G[N / 2 + 1][N + 1];
    for (int d = 0; 2 * d <= N; ++d)
        for (int k = 0; k + 2 * d <= N; ++k) {
            const int* b = g.b[d];
            const Vec2 lo = {fq[b[0] + k], fq[b[1] + k]}, hi = {fq[b[2] + k], fq[b[3] + k]};
            G[d][k] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
        }
    Vec4 r[NC];
    [&]<int... C>(std::integer_sequence<int, C...>) __attribute__((always_inline)) {
        auto comp = [&]<int CC>(std::integral_constant<int, CC>) __attribute__((always_inline)) {
            constexpr int b = H.cs[CC], e = H.cs[CC + 1];
            // Each partial sum starts at its first product instead of at +0 + that product: the
            // two differ only in the sign of a zero, and every use of a Hermite value goes through a
            // sum that starts at +0 (a KI4 word: 0 + or word + its product with a ket monomial; a
            // lane word: the ket stage's sums), which makes a zero +0 either way.
            Vec4 s[2];
            auto term = [&]<int M>(std::integral_constant<int, M>) __attribute__((always_inline)) {
                constexpr int m = b + M, cf = H.coef[m];
                const Vec4& x = G[H.drop[m]][H.shift[m]];
                const Vec4 y = cf == 1 || cf == -1 ? pxy4[H.xy[m]] * x : Vec4{w[m], w[m], w[m], w[m]} * x;
                if constexpr (M < 2)
                    s[M] = cf == -1 ? Vec4{} - y : y;
                else if constexpr (cf == -1)
                    s[M % 2] -= y;
                else
                    s[M % 2] += y;
            };
            [&]<int... M>(std::integer_sequence<int, M...>) __attribute__((always_inline)) {
                (term(std::integral_constant<int, M>{}), ...);
            }(std::make_integer_sequence<int, e - b>{});
            if constexpr (e - b > 1)
                r[CC] = s[0] + s[1];
            else
                r[CC] = s[0];
        };
        (comp(std::integral_constant<int, C>{}), ...);
    }(std::make_integer_sequence<int, NC>{});
    int c = 0;
    for (; c + 4 <= NC; c += 4) {
        const Vec4 a0 = __builtin_shufflevector(r[c], r[c + 1], 0, 4, 2, 6),
                   a1 = __builtin_shufflevector(r[c], r[c + 1], 1, 5, 3, 7),
                   a2 = __builtin_shufflevector(r[c + 2], r[c + 3], 0, 4, 2, 6),
                   a3 = __builtin_shufflevector(r[c + 2], r[c + 3], 1, 5, 3, 7);
        *at4(out[0] + c) = __builtin_shufflevector(a0, a2, 0, 1, 4, 5);
        *at4(out[1] + c) = __builtin_shufflevector(a1, a3, 0, 1, 4, 5);
        *at4(out[2] + c) = __builtin_shufflevector(a0, a2, 2, 3, 6, 7);
        *at4(out[3] + c) = __builtin_shufflevector(a1, a3, 2, 3, 6, 7);
    }
    for (; c < NC; ++c)
        for (int l = 0; l < 4; ++l) out[l][c] = r[c][l];
}

// Each of the N KI4 words o of a block takes x[l] v[l] of the lanes l = 0..NL-1 one after the
// other, as if the ket pairs came one by one. Four words at a time (two for NL = 2): the lanes'
// products of those words are transposed so that the additions of one lane run across the words.
template <int NL, int N, bool STORE = false>
[[gnu::always_inline]] inline void fold_block(const double* x, const double* v, double* o) {
    int c = 0;
    if constexpr (NL == 1) {
        const Vec4 xv = {x[0], x[0], x[0], x[0]};
        for (; c + 4 <= N; c += 4) *at4(o + c) = (STORE ? Vec4{} : Vec4(*at4(o + c))) + xv * *at4(v + c);
    } else if constexpr (NL == 2) {
        const Vec2 xv = *at2(x);
        for (; c + 2 <= N; c += 2) {
            Vec2 y = STORE ? Vec2{} : Vec2(*at2(o + c));
            const Vec2 p0 = xv * *at2(v + 2 * c), p1 = xv * *at2(v + 2 * c + 2);
            y += __builtin_shufflevector(p0, p1, 0, 2);
            y += __builtin_shufflevector(p0, p1, 1, 3);
            *at2(o + c) = y;
        }
    } else {
        const Vec4 xv = *at4(x);
        for (; c + 4 <= N; c += 4) {
            Vec4 y = STORE ? Vec4{} : Vec4(*at4(o + c));
            const Vec4 p0 = xv * *at4(v + 4 * c), p1 = xv * *at4(v + 4 * c + 4), p2 = xv * *at4(v + 4 * c + 8),
                       p3 = xv * *at4(v + 4 * c + 12);
            const Vec4 a0 = __builtin_shufflevector(p0, p1, 0, 4, 2, 6), a1 = __builtin_shufflevector(p0, p1, 1, 5, 3, 7);
            const Vec4 a2 = __builtin_shufflevector(p2, p3, 0, 4, 2, 6), a3 = __builtin_shufflevector(p2, p3, 1, 5, 3, 7);
            y += __builtin_shufflevector(a0, a2, 0, 1, 4, 5);
            y += __builtin_shufflevector(a1, a3, 0, 1, 4, 5);
            y += __builtin_shufflevector(a0, a2, 2, 3, 6, 7);
            y += __builtin_shufflevector(a1, a3, 2, 3, 6, 7);
            *at4(o + c) = y;
        }
    }
    for (; c < N; ++c) {
        double y = STORE ? 0.0 : o[c];
        for (int l = 0; l < NL; ++l) y += x[l] * v[NL * c + l];
        o[c] = y;
    }
}

// The blocks of N words from fb on into KI4; returns the first block of another count.
template <int NL, int N, bool STORE>
[[gnu::always_inline]] inline const FoldBlock* fold_count(const FoldBlock* fb, const FoldBlock* end, double* ki4) {
    for (; fb < end && fb->n == N; ++fb) fold_block<NL, N, STORE>(W.ket[fb->ket], W.v + NL * fb->v, ki4 + fb->first);
    return fb;
}

// The blocks fb[0..nb) into KI4 (sorted by word count), each with its word count (the components
// of one Hermite order) known at compile time. STORE: the words are not read but taken as +0 (KI4
// not cleared when the quartet's ket pairs all come in this one group, whose blocks cover every
// word of the class).
template <int NL, bool STORE = false>
[[gnu::always_inline]] inline void fold(const FoldBlock* fb, int nb, double* ki4) {
    const FoldBlock* end = fb + nb;
    fb = fold_count<NL, 1, STORE>(fb, end, ki4);
    fb = fold_count<NL, 3, STORE>(fb, end, ki4);
    fb = fold_count<NL, 6, STORE>(fb, end, ki4);
    fb = fold_count<NL, 10, STORE>(fb, end, ki4);
    fb = fold_count<NL, 15, STORE>(fb, end, ki4);
    fb = fold_count<NL, 21, STORE>(fb, end, ki4);
    fb = fold_count<NL, 28, STORE>(fb, end, ki4);
    fb = fold_count<NL, 36, STORE>(fb, end, ki4);
    fb = fold_count<NL, 45, STORE>(fb, end, ki4);
    if (fb != end) std::abort();  // a block of another word count: a generator fault
}

// Folds the bra sums of nl ket pairs (lanes of NL, nl <= NL) into KI4: Hermite values per
// (factor, order), then each block adds its ket monomial times those values. Each KI4 word takes
// the lanes' shares in lane order, as if the ket pairs came one by one. With a same-centre ket
// (one0) only the blocks the constant assembly terms read are formed.
template <int NL, bool GROUPED = false>
[[gnu::always_inline]] inline void intk_body(const ClassTable& t, const g70::G70Ket* qs, const double (*pis)[3], int nl,
                                             bool one0, bool alone = false) {
    using V = LaneVec<NL>;
    const HermPlan& hp = herm_plan(t.cls);
    const bool* used = one0 ? hp.used0 : hp.used;
    const int L = t.L;
    // The x and y parts of every Hermite term are the same for all bra groups of the ket pair.
    // Lanes past nl repeat lane 0; their bra sums are zeros.
    V ux{}, uy{};
    for (int l = 0; l < NL; ++l) {
        const int ql = l < nl ? l : 0;
        if constexpr (NL == 1)
            ux = -qs[ql].qx, uy = -qs[ql].cy;
        else
            ux[l] = -qs[ql].qx, uy[l] = -qs[ql].cy;
    }
    V pxy[81];
    V px = V{} + 1.0;
    for (int ax = 0; ax <= L; ++ax, px *= ux) {
        V x = px;
        for (int ay = 0; ay <= L - ax; ++ay, x *= uy) pxy[9 * ax + ay] = x;
    }
    V wt[HERMTERMS];
    for (int n = 0; n <= L; ++n) {
        if (!used[n]) continue;
        V* w = wt + hp.wfirst[n];
        switch (n) {
            case 0: herm_weights<0, V, GROUPED>(pxy, w); break;
            case 1: herm_weights<1, V, GROUPED>(pxy, w); break;
            case 2: herm_weights<2, V, GROUPED>(pxy, w); break;
            case 3: herm_weights<3, V, GROUPED>(pxy, w); break;
            case 4: herm_weights<4, V, GROUPED>(pxy, w); break;
            case 5: herm_weights<5, V, GROUPED>(pxy, w); break;
            case 6: herm_weights<6, V, GROUPED>(pxy, w); break;
            case 7: herm_weights<7, V, GROUPED>(pxy, w); break;
            default: herm_weights<8, V, GROUPED>(pxy, w); break;
        }
    }
    const V* fq = reinterpret_cast<const V*>(W.fq);
    V* hv = reinterpret_cast<V*>(W.v);
    if constexpr (GROUPED) {
        Vec4 pxy4[81];
        for (int ax = 0; ax <= L; ++ax)
            for (int ay = 0; ay <= L - ax; ++ay) {
                const double x = pxy[9 * ax + ay];
                pxy4[9 * ax + ay] = Vec4{x, x, x, x};
            }
        for (const HermGroup& g : one0 ? hp.grp0 : hp.grp) {
            double* const* out = g.out;
            const double* w = wt + hp.wfirst[g.n];
            switch (g.n) {
                case 0: herm_group<0>(w, pxy4, W.fq, g, out); break;
                case 1: herm_group<1>(w, pxy4, W.fq, g, out); break;
                case 2: herm_group<2>(w, pxy4, W.fq, g, out); break;
                case 3: herm_group<3>(w, pxy4, W.fq, g, out); break;
                case 4: herm_group<4>(w, pxy4, W.fq, g, out); break;
                case 5: herm_group<5>(w, pxy4, W.fq, g, out); break;
                case 6: herm_group<6>(w, pxy4, W.fq, g, out); break;
                case 7: herm_group<7>(w, pxy4, W.fq, g, out); break;
                default: herm_group<8>(w, pxy4, W.fq, g, out); break;
            }
        }
    } else {
        for (int j = 0; j < t.njob; ++j) {
            if (one0 && !hp.job0[size_t(j)]) continue;
            const int n = t.job[j].n;
            V* v = hv + hp.vfirst[size_t(j)];
            const V* w = wt + hp.wfirst[n];
            const int* base = hp.base[size_t(j)].data();
            switch (n) {
                case 0: herm_job<0>(w, fq, base, v); break;
                case 1: herm_job<1>(w, fq, base, v); break;
                case 2: herm_job<2>(w, fq, base, v); break;
                case 3: herm_job<3>(w, fq, base, v); break;
                case 4: herm_job<4>(w, fq, base, v); break;
                case 5: herm_job<5>(w, fq, base, v); break;
                case 6: herm_job<6>(w, fq, base, v); break;
                case 7: herm_job<7>(w, fq, base, v); break;
                default: herm_job<8>(w, fq, base, v); break;
            }
        }
    }
    for (int l = 0; l < nl; ++l) {
        const g70::G70Ket& q = qs[l];
        const double g = 0.5 * q.reta, mk = -q.kappa, la = q.lambda;
        for (int m = 0; m < t.nket; ++m) {
            const g03::KetMono& km = t.ket[m];
            double x = pis[l][int(km.kind)];
            for (int a = 0; a < km.I; ++a) x *= la;
            for (int a = 0; a < km.J; ++a) x *= mk;
            for (int a = 0; a < km.gp; ++a) x *= g;
            W.ket[m][l] = x;
        }
    }
    // Lanes past nl take a zero ket monomial: they add exact zeros, which leave a word as it is (a
    // word never holds -0: it starts at +0, and a sum of two numbers is -0 only if both are).
    for (int l = nl; l < NL; ++l)
        for (int m = 0; m < t.nket; ++m) W.ket[m][l] = 0.0;
    bool lanes = false;
    if constexpr (NL == 1 && GROUPED) lanes = WANT_LANES && alone && !one0 && nl == 1 && hp.lanes;
    // A quartet whose assembly takes the lane words (`bra_lanes`) reads from KI4 only the blocks of
    // the monomials in no lane group (KI4 is the quartet's scratch: nothing reads it after the
    // assembly, and the next quartet writes or clears every word of its class before reading it),
    // so only those are formed in KI4.
    const std::vector<FoldBlock>& fb = one0 ? hp.fold0 : (lanes ? hp.foldl : hp.fold);
    if (alone)
        fold<NL, true>(fb.data(), int(fb.size()), KI4.k.data());
    else
        fold<NL>(fb.data(), int(fb.size()), KI4.k.data());
    if constexpr (NL == 1 && GROUPED) {
        // The same products lane-innermost for the bra stage with ket monomials in lanes: lane i of
        // a group's vector is the KI4 word of its monomial i (monomial times Hermite value; the KI4
        // word, where a quartet forms it, is 0 + that).
        const g03::Factored& two = g03::FACTORED[t.cls - 7];
        if (lanes) {
            if (two.nkl > MAXKL) std::abort();  // more lane words than the buffer holds: a generator fault
            if (two.ngrp > 8) std::abort();  // more lane groups than kept here: a generator fault
            alignas(32) double x[8][4] = {};
            for (int g = 0; g < two.ngrp; ++g)
                for (int i = 0; i < 4 && two.lket[4 * g + i] >= 0; ++i) x[g][i] = W.ket[two.lket[4 * g + i]][0];
            two.lane_fold(W.v, &x[0][0], KLANE);
            LANES_FORMED = true;
        }
    }
}

[[gnu::noinline]] void intk1(const ClassTable& t, const g70::G70Ket* qs, const double (*pis)[3], int nl, bool one0,
                             bool alone) {
    intk_body<1>(t, qs, pis, nl, one0, alone);
}
[[gnu::noinline, gnu::target("avx2")]] void intk1_avx2(const ClassTable& t, const g70::G70Ket* qs,
                                                       const double (*pis)[3], int nl, bool one0, bool alone) {
    intk_body<1, true>(t, qs, pis, nl, one0, alone);
}
[[gnu::noinline]] void intk2(const ClassTable& t, const g70::G70Ket* qs, const double (*pis)[3], int nl, bool one0,
                             bool alone) {
    intk_body<2>(t, qs, pis, nl, one0, alone);
}
// Four lanes in one register where the processor has 256-bit vectors (no fused multiply-add, so
// the lanes round as the scalar code does).
[[gnu::noinline, gnu::target("avx2")]] void intk4_avx2(const ClassTable& t, const g70::G70Ket* qs,
                                                       const double (*pis)[3], int nl, bool one0, bool alone) {
    intk_body<4>(t, qs, pis, nl, one0, alone);
}
[[gnu::noinline]] void intk4(const ClassTable& t, const g70::G70Ket* qs, const double (*pis)[3], int nl, bool one0,
                             bool alone) {
    intk_body<4>(t, qs, pis, nl, one0, alone);
}
int LANE_WIDTH = KLANES;    // ket pairs taken together
bool USE_AVX2 = CPU_AVX2;  // the 256-bit form of the four-lane stages

// The ket pairs in work (up to KLANES): the bra loop of the class for each, then their share of
// the class intermediates (alone: the quartet's only group of ket pairs, into an uncleared KI4).
void spdgen(const ClassTable& t, const g70::G70Ket* qs, const double (*pis)[3], int nl, BoysSource source, bool one0,
            bool alone) {
    const int NL = nl == 1 ? 1 : (nl == 2 ? 2 : 4);
    if (source == BoysSource::table) {
        if (NL == 1 && USE_AVX2)
            intj1_avx2<BoysSource::table>(t, qs, nl);
        else if (NL == 1)
            intj1<BoysSource::table>(t, qs, nl);
        else if (NL == 2)
            intj2<BoysSource::table>(t, qs, nl);
        else if (USE_AVX2)
            intj4_avx2<BoysSource::table>(t, qs, nl);
        else
            intj4<BoysSource::table>(t, qs, nl);
    } else {
        if (NL == 1 && USE_AVX2)
            intj1_avx2<BoysSource::reference>(t, qs, nl);
        else if (NL == 1)
            intj1<BoysSource::reference>(t, qs, nl);
        else if (NL == 2)
            intj2<BoysSource::reference>(t, qs, nl);
        else if (USE_AVX2)
            intj4_avx2<BoysSource::reference>(t, qs, nl);
        else
            intj4<BoysSource::reference>(t, qs, nl);
    }
    if (NL == 1 && USE_AVX2)
        intk1_avx2(t, qs, pis, nl, one0, alone);
    else if (NL == 1)
        intk1(t, qs, pis, nl, one0, alone);
    else if (NL == 2)
        intk2(t, qs, pis, nl, one0, alone);
    else if (USE_AVX2)
        intk4_avx2(t, qs, pis, nl, one0, alone);
    else
        intk4(t, qs, pis, nl, one0, alone);
}

void unit_vector(const double v[3], double len2, double e[3]) {
    if (len2 == 0.0) {
        e[0] = 0, e[1] = 0, e[2] = 1;
        return;
    }
    const double f = 1.0 / std::sqrt(len2);
    for (int c = 0; c < 3; ++c) e[c] = v[c] * f;
}

// Component counts of the engine positions per class (1 s, 4 p or L, 6 d).
void class_counts(int cls, int n[4]) {
    const int* types = nullptr;
    static const int T[15][4] = {{0, 0, 0, 2}, {0, 0, 1, 2}, {0, 1, 0, 2}, {0, 0, 2, 2}, {0, 1, 1, 2},
                                 {0, 2, 0, 2}, {1, 1, 0, 2}, {0, 1, 2, 2}, {0, 2, 1, 2}, {1, 1, 1, 2},
                                 {0, 2, 2, 2}, {1, 1, 2, 2}, {1, 2, 1, 2}, {1, 2, 2, 2}, {2, 2, 2, 2}};
    types = T[cls - 7];
    for (int p = 0; p < 4; ++p) n[p] = types[p] == 0 ? 1 : (types[p] == 1 ? 4 : 6);
}

}  // namespace

void genr03_lanes(int width) {
    LANE_WIDTH = width == 0 ? KLANES : std::clamp(width, 1, KLANES);
    USE_AVX2 = width != 0 && CPU_AVX2;
}

int genr03_order(const int t[4], int at[4]) {
    int pr[2][2] = {{0, 1}, {2, 3}};
    if (pair_rank(t[0], t[1]) > pair_rank(t[2], t[3])) std::swap(pr[0], pr[1]);
    for (auto& p : pr)
        if (t[p[1]] < t[p[0]]) std::swap(p[0], p[1]);
    at[0] = pr[0][0], at[1] = pr[0][1], at[2] = pr[1][0], at[3] = pr[1][1];
    const int e[4] = {t[at[0]], t[at[1]], t[at[2]], t[at[3]]};
    return class_of(e);
}

namespace {

// The assembly terms of a class repacked on first use: per output word the length of its run, per
// term its KI4 word (low 16 bits) and the index of its (coefficient, P^a Q^b) pair (high 16 bits),
// so that a quartet forms each pair's product once and a term reads four bytes instead of eight.
constexpr size_t MAXCP = 256;
struct McPlan {
    std::vector<uint16_t> out, len;
    std::vector<uint32_t> term;
    std::vector<int16_t> coef;
    std::vector<uint8_t> pq;
};

const McPlan& mc_plan(int cls) {
    static McPlan plans[15];
    static bool made[15] = {};
    McPlan& mp = plans[cls - 7];
    if (made[cls - 7]) return mp;
    const ClassTable& t = g03::CLASS_TABLES[cls - 7];
    for (int i = 0; i < t.nterm; ++i) {
        const g03::Term& x = t.term[i];
        if (mp.out.empty() || mp.out.back() != x.out) mp.out.push_back(x.out), mp.len.push_back(0);
        ++mp.len.back();
        size_t c = 0;
        while (c < mp.coef.size() && (mp.coef[c] != x.coef || mp.pq[c] != x.pq)) ++c;
        if (c == mp.coef.size()) mp.coef.push_back(x.coef), mp.pq.push_back(x.pq);
        if (c >= MAXCP) std::abort();  // more pairs than the per-quartet table holds: a generator fault
        mp.term.push_back(uint32_t(x.k) | uint32_t(c) << 16);
    }
    made[cls - 7] = true;
    return mp;
}

}  // namespace

namespace {

constexpr int MAXY = 36 * 76;
constexpr int MAXENT = 370;

// The products of the bra stage, the ket stage's input (the engine runs one quartet at a time).
alignas(32) double KET_Y[MAXY];

// The ket stage of a two-stage class as the quartet reads it, made on the first quartet of the
// class: the number of entries of each ket component, each entry's first y word (its address in
// KET_Y) and polynomial,
// and the distinct polynomials of the entries (a few dozen among some hundred entries) with their
// coefficients as doubles.
struct KetPlan {
    std::vector<uint16_t> count;
    std::vector<const double*> yptr;
    std::vector<uint8_t> poly;
    std::vector<uint8_t> nterm, pq;
    std::vector<double> coef;
};
constexpr size_t MAXPOLY = 64;

// Bra component ab's output word within a ket component's run: the bra components of a class run
// a-major over n_b = 4 (p or L) or 6 (d) components of position 2 (216 a + 36 b).
template <int NAB>
constexpr int ab_word(int ab) {
    constexpr int NB = NAB % 6 == 0 ? 6 : 4;
    return 216 * (ab / NB) + 36 * (ab % NB);
}

const KetPlan& ket_plan(int cls) {
    static KetPlan plans[15];
    static bool made[15] = {};
    KetPlan& kp = plans[cls - 7];
    if (made[cls - 7]) return kp;
    const g03::Factored& f = g03::FACTORED[cls - 7];
    for (int ab = 0; ab < f.nab; ++ab) {
        const int want = f.nab == 4    ? ab_word<4>(ab)
                         : f.nab == 6  ? ab_word<6>(ab)
                         : f.nab == 16 ? ab_word<16>(ab)
                         : f.nab == 24 ? ab_word<24>(ab)
                                       : ab_word<36>(ab);
        if (f.abw[ab] != want) std::abort();  // bra words out of the a-major order: a generator fault
    }
    // The ket stage stores the ket components in neighbouring pairs.
    if (f.ncd % 2 != 0) std::abort();
    for (int cd = 0; cd < f.ncd; cd += 2)
        if (f.cdw[cd + 1] != f.cdw[cd] + 1) std::abort();  // ket words not in pairs: a generator fault
    kp.count.assign(size_t(f.ncd), 0);
    for (int e = 0; e < f.nent; ++e) {
        const g03::KetEntry& x = f.ent[e];
        if (x.cd >= f.ncd || (e > 0 && x.cd < f.ent[e - 1].cd)) std::abort();  // entries not by ket component
        ++kp.count[x.cd];
        kp.yptr.push_back(KET_Y + f.nab * x.j);
        // The same polynomial as an earlier entry: the same terms in the same order.
        size_t d = 0, at = 0;
        for (; d < kp.nterm.size(); at += kp.nterm[d], ++d) {
            if (kp.nterm[d] != x.n) continue;
            int i = 0;
            while (i < x.n && kp.coef[at + size_t(i)] == f.poly[x.first + i].coef &&
                   kp.pq[at + size_t(i)] == f.poly[x.first + i].pq)
                ++i;
            if (i == x.n) break;
        }
        if (d == kp.nterm.size()) {
            kp.nterm.push_back(uint8_t(x.n));
            for (int i = 0; i < x.n; ++i) {
                kp.coef.push_back(double(f.poly[x.first + i].coef));
                kp.pq.push_back(f.poly[x.first + i].pq);
            }
        }
        if (d >= MAXPOLY) std::abort();  // more polynomials than the per-quartet table holds
        // The straight-line ket stage numbers the polynomials as this plan does.
        if (f.ket && f.kpe[e] != d) std::abort();  // a generator fault
        kp.poly.push_back(uint8_t(d));
    }
    made[cls - 7] = true;
    return kp;
}

// Stage two of the two-stage assembly for NAB bra components: per ket component cd the sum over its
// entries of m y[j], across all bra components at once (each lane one bra component, its additions
// in entry order); an entry whose polynomial is an exact zero (P = 0 or Q = 0) adds nothing. SKIP:
// some polynomial of the quartet is zero, so each entry's is tested. The ket components come in
// pairs whose output words are neighbours (cd, cd + 1): the two sums of a bra component are
// interleaved and stored as one 128-bit pair.
template <int NAB, bool SKIP>
[[gnu::always_inline]] inline void ket_stage_body(const KetPlan& kp, const g03::Factored& f, const double* m,
                                                  double* blk) {
    // The bra components in vectors of 4, and a pair when there are 6 of them.
    constexpr int N4 = NAB / 4;
    constexpr bool PAIR = NAB % 4 != 0;
    const double* const* yp = kp.yptr.data();
    const uint8_t* pe = kp.poly.data();
    auto sums = [&](int cd, Vec4* a4, Vec2& a2) {
        for (int a = 0; a < N4; ++a) a4[a] = Vec4{};
        a2 = Vec2{};
        const int n = kp.count[size_t(cd)];
        auto entry = [&](int i) {
            const double x = m[pe[i]];
            if (SKIP && x == 0.0) return;
            const double* yj = yp[i];
            // One broadcast of x for the vectors of four and the pair.
            const Vec4 x4 = {x, x, x, x};
            for (int a = 0; a < N4; ++a) a4[a] += x4 * *at4(yj + 4 * a);
            if constexpr (PAIR) a2 += __builtin_shufflevector(x4, x4, 0, 1) * *at2(yj + 4 * N4);
        };
        // The short entries of six bra components two to a loop step (the loop's own work is a
        // third of theirs).
        if constexpr (NAB <= 6) {
            int i = 0;
            for (; i + 1 < n; i += 2) entry(i), entry(i + 1);
            if (i < n) entry(i);
        } else {
            for (int i = 0; i < n; ++i) entry(i);
        }
        pe += n, yp += n;
    };
    for (int cd = 0; cd + 1 < f.ncd; cd += 2) {
        Vec4 a4[N4], b4[N4];
        Vec2 a2, b2;
        sums(cd, a4, a2);
        sums(cd + 1, b4, b2);
        double* o = blk + f.cdw[cd];
        for (int a = 0; a < N4; ++a) {
            const Vec4 lo = __builtin_shufflevector(a4[a], b4[a], 0, 4, 2, 6),
                       hi = __builtin_shufflevector(a4[a], b4[a], 1, 5, 3, 7);
            *at2(o + ab_word<NAB>(4 * a)) = __builtin_shufflevector(lo, lo, 0, 1);
            *at2(o + ab_word<NAB>(4 * a + 1)) = __builtin_shufflevector(hi, hi, 0, 1);
            *at2(o + ab_word<NAB>(4 * a + 2)) = __builtin_shufflevector(lo, lo, 2, 3);
            *at2(o + ab_word<NAB>(4 * a + 3)) = __builtin_shufflevector(hi, hi, 2, 3);
        }
        if constexpr (PAIR) {
            *at2(o + ab_word<NAB>(4 * N4)) = __builtin_shufflevector(a2, b2, 0, 2);
            *at2(o + ab_word<NAB>(4 * N4 + 1)) = __builtin_shufflevector(a2, b2, 1, 3);
        }
    }
}
template <bool SKIP>
[[gnu::always_inline]] inline void ket_stage_of(const KetPlan& kp, const g03::Factored& f, const double* m,
                                                double* blk) {
    switch (f.nab) {
        case 4:
            ket_stage_body<4, SKIP>(kp, f, m, blk);
            break;
        case 6:
            ket_stage_body<6, SKIP>(kp, f, m, blk);
            break;
        case 16:
            ket_stage_body<16, SKIP>(kp, f, m, blk);
            break;
        case 24:
            ket_stage_body<24, SKIP>(kp, f, m, blk);
            break;
        default:
            ket_stage_body<36, SKIP>(kp, f, m, blk);
            break;
    }
}
template <bool AVX2>
void ket_stage(const KetPlan& kp, const g03::Factored& f, const double* m, double* blk, bool skip);
template <>
[[gnu::noinline, gnu::target("avx2")]] void ket_stage<true>(const KetPlan& kp, const g03::Factored& f, const double* m,
                                                            double* blk, bool skip) {
    if (skip)
        ket_stage_of<true>(kp, f, m, blk);
    else
        ket_stage_of<false>(kp, f, m, blk);
}
template <>
[[gnu::noinline]] void ket_stage<false>(const KetPlan& kp, const g03::Factored& f, const double* m, double* blk,
                                        bool skip) {
    if (skip)
        ket_stage_of<true>(kp, f, m, blk);
    else
        ket_stage_of<false>(kp, f, m, blk);
}

void assemble_two_stage(int cls, const g03::Factored& f, double* blk, const double pw[25], bool planar, bool lanes) {
    if (f.nab * f.nj > MAXY || f.nent > MAXENT ||
        (f.nab != 4 && f.nab != 6 && f.nab != 16 && f.nab != 24 && f.nab != 36))
        std::abort();  // a class larger than the buffers: a generator fault
    const KetPlan& kp = ket_plan(cls);
    double* y = KET_Y;
    double m[MAXPOLY];
    if (lanes && !planar && f.bra_lanes)
        f.bra_lanes(KI4.k.data(), KLANE, y);
    else
        (planar ? f.bra_planar : f.bra)(KI4.k.data(), y);
    const double* c = kp.coef.data();
    const uint8_t* pq = kp.pq.data();
    bool zero = false;
    for (size_t d = 0; d < kp.nterm.size(); ++d) {
        const int n = kp.nterm[d];
        double x = c[0] * pw[pq[0]];
        for (int i = 1; i < n; ++i) x += c[i] * pw[pq[i]];
        m[d] = x;
        zero |= x == 0.0;
        c += n, pq += n;
    }
    if (USE_AVX2 && !zero && f.ket)
        f.ket(y, m, blk);
    else if (USE_AVX2)
        ket_stage<true>(kp, f, m, blk, zero);
    else
        ket_stage<false>(kp, f, m, blk, zero);
}

void assemble(int cls, double* blk, double p, double q, bool walk, bool planar) {
    const g03::Factored& two = g03::FACTORED[cls - 7];
    // The lane intermediates serve the one assembly of the quartet that formed them.
    const bool lanes = LANES_FORMED && USE_AVX2;
    LANES_FORMED = false;
    if (!walk && two.nab > 0) {
        // Every word of the class's block is written.
        double pw[25];
        double pp = 1.0;
        for (int a = 0; a < 5; ++a) {
            double x = pp;
            for (int b = 0; b < 5; ++b) pw[5 * a + b] = x, x *= q;
            pp *= p;
        }
        assemble_two_stage(cls, two, blk, pw, planar, lanes);
        return;
    }
    int n[4];
    class_counts(cls, n);
    for (int a = 0; a < n[0]; ++a)
        for (int b = 0; b < n[1]; ++b)
            for (int c = 0; c < n[2]; ++c)
                for (int d = 0; d < n[3]; ++d) blk[216 * a + 36 * b + 6 * c + d] = 0.0;
    const g03::Assembly sl = walk ? g03::Assembly{} : g03::ASSEMBLY[cls - 7];
    // With C and D on one centre every term with a power of P or Q adds an exact zero.
    if (sl.constant && p == 0.0 && q == 0.0) {
        sl.constant(KI4.k.data(), blk);
        return;
    }
    const McPlan& mp = mc_plan(cls);
    double pw[25];
    double pp = 1.0;
    for (int a = 0; a < 5; ++a) {
        double x = pp;
        for (int b = 0; b < 5; ++b) pw[5 * a + b] = x, x *= q;
        pp *= p;
    }
    double cp[MAXCP];
    const size_t ncp = mp.coef.size();
    for (size_t c = 0; c < ncp; ++c) cp[c] = double(mp.coef[c]) * pw[mp.pq[c]];
    const double* k = KI4.k.data();
    if (sl.full) {
        (planar ? sl.planar : sl.full)(k, cp, blk);
        return;
    }
    // Each word's run is summed in four independent partial sums, so the additions do not wait
    // on each other.
    const uint32_t* x = mp.term.data();
    auto term = [&](uint32_t v) { return cp[v >> 16] * k[v & 0xffffu]; };
    const size_t nout = mp.out.size();
    for (size_t o = 0; o < nout; ++o) {
        const uint32_t* end = x + mp.len[o];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (; x + 3 < end; x += 4) {
            s0 += term(x[0]);
            s1 += term(x[1]);
            s2 += term(x[2]);
            s3 += term(x[3]);
        }
        for (; x < end; ++x) s0 += term(*x);
        blk[mp.out[o]] = (s0 + s1) + (s2 + s3);
    }
}

}  // namespace

void mcdv(int cls, double* blk, double p, double q, bool planar) { assemble(cls, blk, p, q, false, planar); }

void mcdv_walk(int cls, double* blk, double p, double q) { assemble(cls, blk, p, q, true, false); }

namespace {

// The d rotation dm: molecular component t from local component u; v holds each element in all
// four lanes, so that the vector passes read it as a memory operand instead of broadcasting it.
struct RotD {
    double m[6][6];
    Vec4 v[6][6];
    Vec4 p[3][3];  // the p rotation r[u][m] in all four lanes, likewise
};

// How the back-rotation adds a product b c to a partial sum a, in place: a rounded product then a
// rounded sum (split: on a processor without fused multiply-add), or one rounding (fused: the
// "avx2,fma" form, where the lanes make one vector instruction, and the portable form by std::fma),
// so on one processor the portable form and every lane width give the same bits.
enum class Mad { split, fused, vec };
template <Mad M>
[[gnu::always_inline]] inline void mad(double& a, double b, double c) {
    if constexpr (M == Mad::split)
        a += b * c;
    else
        a = std::fma(b, c, a);
}
template <Mad M>
[[gnu::always_inline]] inline void mad(Vec4& a, const Vec4& b, const Vec4& c) {
    if constexpr (M == Mad::split)
        a += b * c;
    else if constexpr (M == Mad::vec)
        asm("vfmadd231pd %2, %1, %0" : "+x"(a) : "x"(c), "xm"(b));
    else
        for (int i = 0; i < 4; ++i) a[i] = std::fma(b[i], c[i], a[i]);
}

// One back-rotation pass over rows u = 0..5 (d) or 1..3 (p part of an L position) at stride s,
// each row LEN contiguous elements: four columns at a time in registers, the last LEN % 4 through a
// copy; either way each element takes dm[t][0] w0 + dm[t][1] w1 + ... in that order.
template <Mad M, int LEN>
[[gnu::always_inline]] inline void rotate_d_rows(double* e, int s, const RotD& dm) {
    if constexpr (LEN >= 4) {
        constexpr int NV = LEN / 4;
        for (int i = 0; i < 4 * NV; i += 4) {
            Vec4 w[6], x[6];
            for (int u = 0; u < 6; ++u) w[u] = *at4(e + u * s + i);
            for (int t = 0; t < 6; ++t) {
                x[t] = dm.v[t][0] * w[0];
                for (int u = 1; u < 6; ++u) mad<M>(x[t], dm.v[t][u], w[u]);
            }
            for (int t = 0; t < 6; ++t) *at4(e + t * s + i) = x[t];
        }
        if constexpr (LEN % 4 != 0) rotate_d_rows<M, LEN % 4>(e + 4 * NV, s, dm);
        return;
    }
    double w[6][LEN];
    for (int u = 0; u < 6; ++u)
        for (int i = 0; i < LEN; ++i) w[u][i] = e[u * s + i];
    for (int t = 0; t < 6; ++t) {
        double x[LEN];
        for (int i = 0; i < LEN; ++i) x[i] = dm.m[t][0] * w[0][i];
        for (int u = 1; u < 6; ++u)
            for (int i = 0; i < LEN; ++i) mad<M>(x[i], dm.m[t][u], w[u][i]);
        for (int i = 0; i < LEN; ++i) e[t * s + i] = x[i];
    }
}

template <Mad M, int LEN>
[[gnu::always_inline]] inline void rotate_p_rows(double* e, int s, const RotD& dm, const double r[3][3]) {
    if constexpr (LEN >= 4) {
        constexpr int NV = LEN / 4;
        for (int i = 0; i < 4 * NV; i += 4) {
            Vec4 w[3];
            for (int u = 0; u < 3; ++u) w[u] = *at4(e + (u + 1) * s + i);
            for (int m = 0; m < 3; ++m) {
                Vec4 x = dm.p[0][m] * w[0];
                mad<M>(x, dm.p[1][m], w[1]);
                mad<M>(x, dm.p[2][m], w[2]);
                *at4(e + (m + 1) * s + i) = x;
            }
        }
        if constexpr (LEN % 4 != 0) rotate_p_rows<M, LEN % 4>(e + 4 * NV, s, dm, r);
        return;
    }
    double w[3][LEN];
    for (int u = 0; u < 3; ++u)
        for (int i = 0; i < LEN; ++i) w[u][i] = e[(u + 1) * s + i];
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i < LEN; ++i) {
            double x = r[0][m] * w[0][i];
            mad<M>(x, r[1][m], w[1][i]);
            mad<M>(x, r[2][m], w[2][i]);
            e[(m + 1) * s + i] = x;
        }
}

// Rows of length 6 n (n = 1, 4 or 6 components of the position after the pass's one).
template <Mad M, bool D>
[[gnu::always_inline]] inline void rotate_rows(double* e, int s, int len, const RotD& dm, const double r[3][3]) {
    switch (len) {
        case 1:
            if constexpr (D) rotate_d_rows<M, 1>(e, s, dm); else rotate_p_rows<M, 1>(e, s, dm, r);
            break;
        case 6:
            if constexpr (D) rotate_d_rows<M, 6>(e, s, dm); else rotate_p_rows<M, 6>(e, s, dm, r);
            break;
        case 24:
            if constexpr (D) rotate_d_rows<M, 24>(e, s, dm); else rotate_p_rows<M, 24>(e, s, dm, r);
            break;
        default:
            if constexpr (D) rotate_d_rows<M, 36>(e, s, dm); else rotate_p_rows<M, 36>(e, s, dm, r);
            break;
    }
}

}  // namespace

namespace {

// The pass over position 4 (a d shell in every class) on four rows r0-r3 of six components at
// once: the rows transposed into w[u] = (r0[u], r1[u], r2[u], r3[u]) by 128-bit halves and
// unpacks, each lane taking dm[t][0] w0 + dm[t][1] w1 + ... in the order of rotate_d_rows, and the
// results transposed back into whole-pair stores to o0-o3, so every element keeps its bits. All
// four rows are read before the first store, so a row may be given twice.
template <Mad M>
[[gnu::always_inline]] inline void rotate_last_rows4(const double* r0, const double* r1, const double* r2,
                                                     const double* r3, const RotD& dm, double* o0, double* o1,
                                                     double* o2, double* o3) {
    Vec4 w[6], x[6];
    for (int p = 0; p < 6; p += 2) {
        const Vec4 a = __builtin_shufflevector(Vec2(*at2(r0 + p)), Vec2(*at2(r2 + p)), 0, 1, 2, 3);
        const Vec4 b = __builtin_shufflevector(Vec2(*at2(r1 + p)), Vec2(*at2(r3 + p)), 0, 1, 2, 3);
        w[p] = __builtin_shufflevector(a, b, 0, 4, 2, 6);
        w[p + 1] = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    }
    for (int t = 0; t < 6; ++t) {
        x[t] = dm.v[t][0] * w[0];
        for (int u = 1; u < 6; ++u) mad<M>(x[t], dm.v[t][u], w[u]);
    }
    for (int p = 0; p < 6; p += 2) {
        const Vec4 a = __builtin_shufflevector(x[p], x[p + 1], 0, 4, 2, 6);  // r0 (p, p+1), r2 (p, p+1)
        const Vec4 b = __builtin_shufflevector(x[p], x[p + 1], 1, 5, 3, 7);  // r1, r3
        *at2(o0 + p) = __builtin_shufflevector(a, a, 0, 1);
        *at2(o2 + p) = __builtin_shufflevector(a, a, 2, 3);
        *at2(o1 + p) = __builtin_shufflevector(b, b, 0, 1);
        *at2(o3 + p) = __builtin_shufflevector(b, b, 2, 3);
    }
}
// The same in place.
template <Mad M>
[[gnu::always_inline]] inline void rotate_last_rows4(double* r0, double* r1, double* r2, double* r3, const RotD& dm) {
    rotate_last_rows4<M>(r0, r1, r2, r3, dm, r0, r1, r2, r3);
}
// The pass over position 4 of every (a, b) tile: n2 rows of six per tile, the tiles 216 a + 36 b.
// With n2 = 6 the rows of one a follow one another; with n2 = 4 each tile is one group of
// four; with n2 = 1 the groups take four tiles. A last group of fewer rows repeats its rows (a row
// taken twice is read before either store and gets the same values twice).
template <Mad M>
[[gnu::always_inline]] inline void rotate_last_pass(const int n[4], double* blk, const RotD& dm) {
    if (n[2] == 6) {
        // The tiles of one a follow one another; with n1 = 6 (or one a) the whole block does.
        const bool whole = n[1] == 6 || n[0] == 1;
        const int nrow = 6 * n[1] * (whole ? n[0] : 1);
        for (int a = 0; a < (whole ? 1 : n[0]); ++a) {
            double* e = blk + 216 * a;
            int r = 0;
            for (; r + 4 <= nrow; r += 4, e += 24) rotate_last_rows4<M>(e, e + 6, e + 12, e + 18, dm);
            if (r < nrow) rotate_last_rows4<M>(e, e + 6, e, e + 6, dm);  // nrow is even
        }
    } else if (n[2] == 4) {
        for (int a = 0; a < n[0]; ++a)
            for (int b = 0; b < n[1]; ++b) {
                double* e = blk + 216 * a + 36 * b;
                rotate_last_rows4<M>(e, e + 6, e + 12, e + 18, dm);
            }
    } else {
        double* row[36];
        int nrow = 0;
        for (int a = 0; a < n[0]; ++a)
            for (int b = 0; b < n[1]; ++b) row[nrow++] = blk + 216 * a + 36 * b;
        int r = 0;
        for (; r + 4 <= nrow; r += 4) rotate_last_rows4<M>(row[r], row[r + 1], row[r + 2], row[r + 3], dm);
        if (r < nrow)
            rotate_last_rows4<M>(row[r], row[std::min(r + 1, nrow - 1)], row[std::min(r + 2, nrow - 1)], row[nrow - 1], dm);
    }
}
// The pass over position 3 (d) of two neighbouring 6 x 6 tiles e and e + 36: columns 0-3 of each
// as rotate_d_rows<6> takes them, and columns 4 and 5 of both tiles together in one vector of four
// (each element the sum of rotate_d_rows in its order).
template <Mad M>
[[gnu::always_inline]] inline void rotate_d_tile_pair(double* e, const RotD& dm) {
    rotate_d_rows<M, 4>(e, 6, dm);
    rotate_d_rows<M, 4>(e + 36, 6, dm);
    Vec4 w[6], x[6];
    for (int u = 0; u < 6; ++u)
        w[u] = __builtin_shufflevector(Vec2(*at2(e + 6 * u + 4)), Vec2(*at2(e + 40 + 6 * u)), 0, 1, 2, 3);
    for (int t = 0; t < 6; ++t) {
        x[t] = dm.v[t][0] * w[0];
        for (int u = 1; u < 6; ++u) mad<M>(x[t], dm.v[t][u], w[u]);
    }
    for (int t = 0; t < 6; ++t) {
        *at2(e + 6 * t + 4) = __builtin_shufflevector(x[t], x[t], 0, 1);
        *at2(e + 40 + 6 * t) = __builtin_shufflevector(x[t], x[t], 2, 3);
    }
}

// The pass over position 3 (p or L) of two neighbouring tiles e and e + 36 (rows 1-3 of six): columns
// 0-3 of each as rotate_p_rows<6> takes them, columns 4 and 5 of both tiles together in one vector.
template <Mad M>
[[gnu::always_inline]] inline void rotate_p_tile_pair(double* e, const RotD& dm, const double r[3][3]) {
    rotate_p_rows<M, 4>(e, 6, dm, r);
    rotate_p_rows<M, 4>(e + 36, 6, dm, r);
    Vec4 w[3];
    for (int u = 0; u < 3; ++u)
        w[u] = __builtin_shufflevector(Vec2(*at2(e + 6 * (u + 1) + 4)), Vec2(*at2(e + 40 + 6 * (u + 1))), 0, 1, 2, 3);
    for (int m = 0; m < 3; ++m) {
        Vec4 x = dm.p[0][m] * w[0];
        mad<M>(x, dm.p[1][m], w[1]);
        mad<M>(x, dm.p[2][m], w[2]);
        *at2(e + 6 * (m + 1) + 4) = __builtin_shufflevector(x, x, 0, 1);
        *at2(e + 40 + 6 * (m + 1)) = __builtin_shufflevector(x, x, 2, 3);
    }
}

// One pass over the rows of a position of npos components (6 d, 4 L or p).
template <Mad M>
[[gnu::always_inline]] inline void rotate_pass(double* e, int s, int len, int npos, const RotD& dm,
                                              const double r[3][3]) {
    if (npos == 6)
        rotate_rows<M, true>(e, s, len, dm, r);
    else
        rotate_rows<M, false>(e, s, len, dm, r);
}

// Where the last pass stores the (a, b) tiles of a block (tiles in a-, then b-major order): tile t
// row c (c < n2) goes to to[t] + c * step[t] (the quartet buffer, or the tile itself when a shell
// lacks the tile's component); with a p shell at position 3 (s0 false) its row 0 (the s part)
// stays in the block and rows 1-3 go to to[t] + (c - 1) step[t].
struct LastRows {
    int ntile;
    bool s0;
    double* to[36];
    int64_t step[36];
};

// The pass over position 4 with the rows of six stored by out: the rows of two neighbouring tiles
// of six rows in three groups of four, one tile of four rows a group, or four tiles of one row.
template <Mad M>
[[gnu::always_inline]] inline void rotate_last_pass_to(const int n[4], double* blk, const RotD& dm,
                                                       const LastRows& out) {
    const int nt = out.ntile;
    auto from = [&](int t) { return blk + 216 * (t / n[1]) + 36 * (t % n[1]); };
    if (n[2] == 6) {
        int t = 0;
        for (; t + 2 <= nt; t += 2) {
            const double *e = from(t), *f = from(t + 1);
            double *d = out.to[t], *g = out.to[t + 1];
            const int64_t s = out.step[t], u = out.step[t + 1];
            rotate_last_rows4<M>(e, e + 6, e + 12, e + 18, dm, d, d + s, d + 2 * s, d + 3 * s);
            rotate_last_rows4<M>(e + 24, e + 30, f, f + 6, dm, d + 4 * s, d + 5 * s, g, g + u);
            rotate_last_rows4<M>(f + 12, f + 18, f + 24, f + 30, dm, g + 2 * u, g + 3 * u, g + 4 * u, g + 5 * u);
        }
        if (t < nt) {
            const double* e = from(t);
            double* d = out.to[t];
            const int64_t s = out.step[t];
            rotate_last_rows4<M>(e, e + 6, e + 12, e + 18, dm, d, d + s, d + 2 * s, d + 3 * s);
            rotate_last_rows4<M>(e + 24, e + 30, e + 24, e + 30, dm, d + 4 * s, d + 5 * s, d + 4 * s, d + 5 * s);
        }
    } else if (n[2] == 4) {
        for (int t = 0; t < nt; ++t) {
            double* e = from(t);
            double* d = out.to[t];
            const int64_t s = out.step[t];
            if (out.s0)
                rotate_last_rows4<M>(e, e + 6, e + 12, e + 18, dm, d, d + s, d + 2 * s, d + 3 * s);
            else
                rotate_last_rows4<M>(e, e + 6, e + 12, e + 18, dm, e, d, d + s, d + 2 * s);
        }
    } else {
        int t = 0;
        for (; t + 4 <= nt; t += 4)
            rotate_last_rows4<M>(from(t), from(t + 1), from(t + 2), from(t + 3), dm, out.to[t], out.to[t + 1],
                              out.to[t + 2], out.to[t + 3]);
        if (t < nt) {
            const int t1 = std::min(t + 1, nt - 1), t2 = std::min(t + 2, nt - 1), t3 = nt - 1;
            rotate_last_rows4<M>(from(t), from(t1), from(t2), from(t3), dm, out.to[t], out.to[t1], out.to[t2],
                              out.to[t3]);
        }
    }
}

// All passes of the back-rotation of a block with component counts n, the last one in place or
// (out not null) by the rows out. Compiled for 256-bit vectors with the fused multiply-add
// instruction, for 256-bit vectors without it where the processor lacks it (each sum rounded after
// its product), and portable, rounding as this processor's 256-bit form does.
template <Mad M>
[[gnu::always_inline]] inline void rotate_passes(const int n[4], double* blk, RotD& dm, const double r[3][3],
                                                const LastRows* out) {
    // The four-lane copies of the matrices (the p one only for a class with a p or L position).
    for (int t = 0; t < 6; ++t)
        for (int u = 0; u < 6; ++u) {
            const double x = dm.m[t][u];
            dm.v[t][u] = Vec4{x, x, x, x};
        }
    if (n[0] == 4 || n[1] == 4 || n[2] == 4)
        for (int u = 0; u < 3; ++u)
            for (int m = 0; m < 3; ++m) {
                const double x = r[u][m];
                dm.p[u][m] = Vec4{x, x, x, x};
            }
    // Position 4 is a d shell in every class, so the elements after position 2 are contiguous
    // rows of 6 and those after position 1 rows of 6 n[2]: every pass works on whole rows.
    if (n[0] > 1)
        for (int b = 0; b < n[1]; ++b) rotate_pass<M>(blk + 36 * b, 216, 6 * n[2], n[0], dm, r);
    if (n[1] > 1)
        for (int a = 0; a < n[0]; ++a) rotate_pass<M>(blk + 216 * a, 36, 6 * n[2], n[1], dm, r);
    if (n[2] == 6)
        for (int a = 0; a < n[0]; ++a) {
            int b = 0;
            for (; b + 1 < n[1]; b += 2) rotate_d_tile_pair<M>(blk + 216 * a + 36 * b, dm);
            if (b < n[1]) rotate_d_rows<M, 6>(blk + 216 * a + 36 * b, 6, dm);
        }
    else if (n[2] == 4)
        for (int a = 0; a < n[0]; ++a) {
            int b = 0;
            for (; b + 1 < n[1]; b += 2) rotate_p_tile_pair<M>(blk + 216 * a + 36 * b, dm, r);
            if (b < n[1]) rotate_p_rows<M, 6>(blk + 216 * a + 36 * b, 6, dm, r);
        }
    if (out)
        rotate_last_pass_to<M>(n, blk, dm, *out);
    else
        rotate_last_pass<M>(n, blk, dm);
}
[[gnu::noinline, gnu::target("avx2,fma")]] void rotate_passes_fma(const int n[4], double* blk, RotD& dm,
                                                                  const double r[3][3], const LastRows* out) {
    rotate_passes<Mad::vec>(n, blk, dm, r, out);
}
[[gnu::noinline, gnu::target("avx2")]] void rotate_passes_avx2(const int n[4], double* blk, RotD& dm,
                                                               const double r[3][3], const LastRows* out) {
    rotate_passes<Mad::split>(n, blk, dm, r, out);
}
const bool CPU_FMA = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
// The portable form rounds as the 256-bit form of this processor does: fused where it has the
// instruction, split where it lacks it (std::fma there would be a slow library emulation).
[[gnu::noinline]] void rotate_passes_portable(const int n[4], double* blk, RotD& dm, const double r[3][3],
                                              const LastRows* out) {
    if (CPU_FMA)
        rotate_passes<Mad::fused>(n, blk, dm, r, out);
    else
        rotate_passes<Mad::split>(n, blk, dm, r, out);
}

// r30s1d with the last pass by the rows out (null: in place).
void r30s1d_to(int cls, double* blk, const double r[3][3], const LastRows* out) {
    if (cls < 7 || cls > 21) return;
    int n[4];
    class_counts(cls, n);
    // d[t][u]: molecular component t from local component u (pairs xx yy zz xy xz yz).
    static const int PA[6] = {0, 1, 2, 0, 0, 1}, PB[6] = {0, 1, 2, 1, 2, 2};
    RotD dm;
    for (int t = 0; t < 6; ++t) {
        const int a = PA[t], b = PB[t];
        for (int u = 0; u < 6; ++u) {
            const int rr = PA[u], s = PB[u];
            double x = rr == s ? r[rr][a] * r[rr][b] : r[rr][a] * r[s][b] + r[s][a] * r[rr][b];
            if (t >= 3) x *= 1.73205080756888;
            dm.m[t][u] = x;
        }
    }
    if (USE_AVX2 && CPU_FMA)
        rotate_passes_fma(n, blk, dm, r, out);
    else if (USE_AVX2)
        rotate_passes_avx2(n, blk, dm, r, out);
    else
        rotate_passes_portable(n, blk, dm, r, out);
}

}  // namespace

void r30s1d(int cls, double* blk, const double r[3][3]) { r30s1d_to(cls, blk, r, nullptr); }

namespace {

// Where the quartet buffer takes a quartet's elements (caller order): its first element, the strides
// and component counts of the four shells, and the engine component of each shell's first one.
struct QuartetOut {
    double* out;
    int64_t stride[4];
    int n[4], first[4];
};

// genr03 into blk; with dest, when the last caller shell is the last engine position with stride one,
// the last back-rotation pass stores the rows of six straight into the quartet buffer (every
// element of the quartet, the same bits as the copy from blk) and the result is true; otherwise the
// block is left in blk.
bool genr03_into(double* blk, const QuartetOut* dest) {
    int t[4], at[4];
    for (int m = 0; m < 4; ++m) t[m] = NSHEL.ktype[SHLG70.sh[size_t(m)]] - 1;
    const int cls = genr03_order(t, at);
    if (cls == 0) return false;
    for (int p = 0; p < 4; ++p) {
        SHLG70.sh[size_t(4 + p)] = SHLG70.sh[size_t(at[p])];
        FLIPS.f[0][size_t(at[p])] = p + 1;
    }
    const ClassTable& tab = g03::CLASS_TABLES[cls - 7];
    auto clear_ki4 = [&tab] {
        for (int s = 0, o = 0; s < tab.nsec; ++s) {
            static const int START[9] = {0, 25, 145, 481, 1001, 1631, 2135, 2471, 2615};
            o = START[s];
            std::fill(KI4.k.data() + o, KI4.k.data() + o + tab.ki4n[s], 0.0);
        }
    };

    // Shell copies in engine order; shell 3 carries the quartet factor.
    const double qf = SHLNOS.qq4;
    int shl[4];
    for (int p = 0; p < 4; ++p) {
        const int s = SHLG70.sh[size_t(4 + p)];
        shl[p] = s;
        Shell03& e = W.sh[p];
        e.ng = NSHEL.kng[s];
        const double f = p == 2 ? qf : 1.0;
        for (int i = 0; i < e.ng; ++i) {
            const size_t k = size_t(NSHEL.kstart[s] + i);
            e.ex[i] = NSHEL.ex[k];
            e.c[0][i] = NSHEL.cs[k] * f;
            e.c[1][i] = NSHEL.cp[k] * f;
            e.c[2][i] = NSHEL.cd[k] * f;
            e.mx[i] = MAXC.prim[k] * f;
        }
    }

    // Geometry and the local frame (as in the s, p, L engine).
    double ctr[4][3];
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 3; ++c) ctr[p][c] = INFOA.c[size_t(NSHEL.katom[shl[p]])][size_t(c)];
    double ab[3], cd[3];
    for (int c = 0; c < 3; ++c) ab[c] = ctr[1][c] - ctr[0][c], cd[c] = ctr[3][c] - ctr[2][c];
    const double ab2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    const double cd2 = cd[0] * cd[0] + cd[1] * cd[1] + cd[2] * cd[2];
    const double rab = std::sqrt(ab2), rcd = std::sqrt(cd2);
    double eab[3], ecd[3];
    unit_vector(ab, ab2, eab);
    unit_vector(cd, cd2, ecd);
    double cosv = eab[0] * ecd[0] + eab[1] * ecd[1] + eab[2] * ecd[2];
    cosv = std::clamp(cosv, -1.0, 1.0);
    double ca[3];
    for (int c = 0; c < 3; ++c) ca[c] = ctr[2][c] - ctr[0][c];
    double r[3][3] = {};
    const double u[3] = {eab[1] * ecd[2] - eab[2] * ecd[1], eab[2] * ecd[0] - eab[0] * ecd[2],
                         eab[0] * ecd[1] - eab[1] * ecd[0]};
    const double ulen = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double sinv = std::fabs(cosv) <= 0.9 ? std::sqrt(1.0 - cosv * cosv) : ulen;
    for (int c = 0; c < 3; ++c) r[2][c] = eab[c];
    if (std::fabs(cosv) > 0.9 && sinv < 1e-12) {
        if (std::fabs(eab[0]) <= 0.7) {
            const double f = 1.0 / std::sqrt(1.0 - eab[0] * eab[0]);
            r[1][0] = 0.0, r[1][1] = eab[2] * f, r[1][2] = -eab[1] * f;
        } else {
            const double f = 1.0 / std::sqrt(1.0 - eab[2] * eab[2]);
            r[1][0] = eab[1] * f, r[1][1] = -eab[0] * f, r[1][2] = 0.0;
        }
    } else {
        const double f = 1.0 / sinv;
        for (int c = 0; c < 3; ++c) r[1][c] = u[c] * f;
    }
    r[0][0] = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    r[0][1] = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    r[0][2] = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    const double cx = r[0][0] * ca[0] + r[0][1] * ca[1] + r[0][2] * ca[2];
    double cy = r[1][0] * ca[0] + r[1][1] * ca[1] + r[1][2] * ca[2];
    const double cz = r[2][0] * ca[0] + r[2][1] * ca[1] + r[2][2] * ca[2];
    if (std::fabs(cy) <= 1e-10) cy = 0.0;

    // Bra primitive pairs: flags, and the bra factors of the class's groups (the full
    // coefficient weights, so a zero s or p coefficient never hides the other part).
    const double small = INTAC2.v[0], skipthr = INTAC2.v[1], xmax = INTAC2.v[2];
    const Shell03 &s1 = W.sh[0], &s2 = W.sh[1], &s3 = W.sh[2], &s4 = W.sh[3];
    W.npair = s1.ng * s2.ng;
    for (int i = 0; i < s1.ng; ++i)
        for (int j = 0; j < s2.ng; ++j) {
            const int k = i * s2.ng + j;
            const double a = s1.ex[i], bb = s2.ex[j], zeta = a + bb, rz = 1.0 / zeta;
            W.zeta[k] = zeta;
            const double h = 0.5 * rz;
            const double paz = bb * rab * rz, pbz = paz - rab;
            W.paz[k] = paz;
            const double x = a * bb * ab2 * rz;
            int flag = 2;
            double e = 0.0;
            if (x <= xmax) {
                e = std::exp(-x);
                const double p = s1.mx[i] * e * rz * s2.mx[j];
                flag = p <= small ? 1 : 0;
                if (p <= skipthr) flag = 2;
            }
            W.flag[k] = flag;
            const double kk = 34.9868366552497 * e * rz;
            for (int f = 0; f < tab.nfac; ++f) {
                const g03::Factor& fc = tab.fac[f];
                double v = s1.c[fc.w / 3][i] * s2.c[fc.w % 3][j] * kk;
                for (int m = 0; m < fc.i; ++m) v *= paz;
                for (int m = 0; m < fc.j; ++m) v *= pbz;
                for (int m = 0; m < fc.hp; ++m) v *= h;
                W.fac[f][k] = v;
            }
        }
    std::copy(W.flag, W.flag + W.npair, MAXC.bra.begin());

    // Ket primitive pairs: each surviving one adds its share to KI4.
    g70::G70Ket q{};
    nlrc_state(q.att, q.mu2);
    q.cy = cy;
    g70::G70Ket qs[KLANES];
    double pis[KLANES][3];
    int nl = 0;
    const BoysSource source = BOYS_SOURCE;
    const double pd = rcd * sinv, qd = rcd * cosv;
    const bool one0 = pd == 0.0 && qd == 0.0;  // the rule mcdv follows for its constant terms
    // The ket pairs of a quartet that all fit in one group of lanes write every KI4 word of the
    // class once (0 + the lanes' shares in lane order, as if cleared), unless the same-centre ket
    // forms only the blocks of the constant terms.
    const bool alone = s3.ng * s4.ng <= LANE_WIDTH && !one0;
    if (!alone) clear_ki4();
    // The bra stage with ket monomials in lanes (not for Cy = 0, whose planar stage leaves out the
    // intermediates that are exact zeros).
    WANT_LANES = alone && cy != 0.0;
    LANES_FORMED = false;
    bool formed = false;
    for (int kc = 0; kc < s3.ng; ++kc)
        for (int ld = 0; ld < s4.ng; ++ld) {
            const double c = s3.ex[kc], d = s4.ex[ld], eta = c + d, reta = 1.0 / eta;
            const double y = c * d * cd2 * reta;
            if (y > xmax) continue;
            const double e = std::exp(-y) * reta;
            const double p = s3.mx[kc] * e * s4.mx[ld];
            if (p <= skipthr) continue;
            q.flag = p <= small ? 1 : 0;
            MAXC.ket = q.flag;
            q.eta = eta, q.reta = reta;
            q.kappa = c * reta, q.lambda = d * reta;
            const double off = q.lambda * rcd;
            q.qz = cz + cosv * off;
            q.qx = cx + sinv * off;
            q.qperp2 = q.qx * q.qx + cy * cy;
            qs[nl] = q;
            pis[nl][0] = s3.c[0][kc] * s4.c[2][ld] * e;
            pis[nl][1] = s3.c[1][kc] * s4.c[2][ld] * e;
            pis[nl][2] = s3.c[2][kc] * s4.c[2][ld] * e;
            if (++nl == LANE_WIDTH) spdgen(tab, qs, pis, nl, source, one0, alone), nl = 0, formed = true;
        }
    if (nl > 0) spdgen(tab, qs, pis, nl, source, one0, alone), formed = true;
    if (alone && !formed) clear_ki4();

    // With Cy = 0 the four centres lie in the local xz plane.
    mcdv(cls, blk, pd, qd, cy == 0.0);
    if (dest && at[3] == 3 && dest->stride[3] == 1 && dest->n[3] == 6 && dest->first[3] == 0) {
        // The destination of each engine tile (a, b); a tile whose component a shell does not
        // have (the s part of a p shell's position) stays in blk.
        int ne[4];
        class_counts(cls, ne);
        int64_t off[2][6];
        for (int p = 0; p < 2; ++p) {
            const int m = at[p];
            for (int e = 0; e < ne[p]; ++e) {
                const int c = e - dest->first[m];
                off[p][e] = c >= 0 && c < dest->n[m] ? c * dest->stride[m] : -1;
            }
        }
        // Position 3 (engine index 2): d and s shells have all their engine components, a p shell
        // all but the s part (its first component is engine component 1).
        const int m2 = at[2];
        LastRows rows;
        rows.ntile = ne[0] * ne[1];
        rows.s0 = dest->first[m2] == 0;
        const int64_t s2 = dest->stride[m2];
        for (int a = 0, t = 0; a < ne[0]; ++a)
            for (int b = 0; b < ne[1]; ++b, ++t) {
                if (off[0][a] >= 0 && off[1][b] >= 0) {
                    rows.to[t] = dest->out + off[0][a] + off[1][b];
                    rows.step[t] = s2;
                } else {
                    // The tile stays in place (with a p shell at position 3 its rows 1-3 from to).
                    rows.to[t] = blk + 216 * a + 36 * b + (rows.s0 ? 0 : 6);
                    rows.step[t] = 6;
                }
            }
        r30s1d_to(cls, blk, r, &rows);
        return true;
    }
    r30s1d(cls, blk, r);
    return false;
}

}  // namespace

void genr03(double* blk) { genr03_into(blk, nullptr); }

void rotated_axis_d_quartet(int i, int j, int k, int l, double* ghondo) {
    static double blk[1296];
    const int type = SHLEXC.iexch;
    const int64_t s1 = SHLEXC.ngth[0], s2 = SHLEXC.ngth[1], s3 = SHLEXC.ngth[2], s4 = SHLEXC.ngth[3];
    double* out = ghondo + SHLEXC.norgsh[type - 1];
    const int sh[4] = {i, j, k, l};
    QuartetOut q{out, {s1, s2, s3, s4}, {}, {}};
    for (int m = 0; m < 4; ++m) {
        q.n[m] = NSHEL.kmax[sh[m]] - NSHEL.kmin[sh[m]] + 1;
        // Engine component of the shell's first component: s 0; p 1 (x), L 0 (s); d 0 (xx).
        q.first[m] = NSHEL.ktype[sh[m]] == 2 ? NSHEL.kmin[sh[m]] - 1 : 0;
    }
    SHLG70.sh = {i, j, k, l, 0, 0, 0, 0};
    const bool written = genr03_into(blk, &q);
    ERIOUT.ish = i, ERIOUT.jsh = j, ERIOUT.ksh = k, ERIOUT.lsh = l;
    ERIOUT.ist = int32_t(s1), ERIOUT.jst = int32_t(s2), ERIOUT.kst = int32_t(s3), ERIOUT.lst = int32_t(s4);
    if (written) return;
    static const int STRIDE[4] = {216, 36, 6, 1};
    const int64_t* stride = q.stride;
    const int* n = q.n;
    int64_t to[4][6];
    int from[4][6];
    for (int m = 0; m < 4; ++m)
        for (int c = 0; c < n[m]; ++c) {
            to[m][c] = c * stride[m];
            from[m][c] = (q.first[m] + c) * STRIDE[FLIPS.f[0][size_t(m)] - 1];
        }
    // Every element is copied: a consumer reads a subset (triangles of equal shells, and with both
    // pairs the same pair the ket pairs not after the bra pair, in its own pair order).
    // Where the last caller shell is the last engine position (mostly so, and then the engine has
    // stored the quartet itself unless the stride is not one) its components are contiguous on both
    // sides: runs of the shell's 1, 3, 4 or 6 components, a length known here at compile time.
    const bool unit = stride[3] == 1 && STRIDE[FLIPS.f[0][3] - 1] == 1;
    auto copy = [&]<int N>(std::integral_constant<int, N>) {
        for (int a = 0; a < n[0]; ++a)
            for (int b = 0; b < n[1]; ++b) {
                const int64_t tab = to[0][a] + to[1][b];
                const int fab = from[0][a] + from[1][b];
                for (int c = 0; c < n[2]; ++c) {
                    double* o = out + tab + to[2][c];
                    const double* src = blk + fab + from[2][c];
                    if constexpr (N == 6) {
                        const Vec2 x = *at2(src + from[3][0]), y = *at2(src + from[3][0] + 2),
                                   z = *at2(src + from[3][0] + 4);
                        *at2(o) = x, *at2(o + 2) = y, *at2(o + 4) = z;
                    } else if constexpr (N == 4) {
                        const Vec2 x = *at2(src + from[3][0]), y = *at2(src + from[3][0] + 2);
                        *at2(o) = x, *at2(o + 2) = y;
                    } else if constexpr (N == 3) {
                        const Vec2 x = *at2(src + from[3][0]);
                        const double y = src[from[3][0] + 2];
                        *at2(o) = x, o[2] = y;
                    } else if constexpr (N == 1) {
                        o[0] = src[from[3][0]];
                    } else
                        for (int d = 0; d < n[3]; ++d) o[to[3][d]] = src[from[3][d]];
                }
            }
    };
    if (!unit)
        copy(std::integral_constant<int, 0>{});
    else if (n[3] == 6)
        copy(std::integral_constant<int, 6>{});
    else if (n[3] == 4)
        copy(std::integral_constant<int, 4>{});
    else if (n[3] == 3)
        copy(std::integral_constant<int, 3>{});
    else
        copy(std::integral_constant<int, 1>{});
}

}  // namespace korvid
