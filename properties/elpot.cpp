// The electrostatic potential at points: the electronic part by the Hermite expansion of each
// primitive pair's density (contracted once per pair) and the Hermite Coulomb integrals of each
// point, the nuclear part, the report, the punch lines and the potential-map file of a plotting
// grid.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "properties/esp.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "properties/work.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The basis code numbers a shell type as angular momentum plus one, so 7 stands for l = 6. The
// array sizes and the length of the lane tables below follow from this number.
constexpr int kMaxL = 7;                 // shell types up to i
constexpr int kMaxN = 2 * (kMaxL - 1);  // highest Hermite order of a pair
constexpr double kTwoPi = 6.283185307179586477;

// F_0..F_n(T): below T = 36 an eight-term Taylor expansion about the nearest point of a table
// every 1/20 and the downward recursion; from 36 on the closed F_0 and the upward recursion.
struct BoysTable {
    // The expansion for F_n reads the eight columns F_n to F_{n+7}. At the highest pair order, 12,
    // that reaches column 19, so raising kMaxL must go on raising this bound too.
    static constexpr int kTop = kMaxN + 8;
    // 36 * 20 + 1 rows: a T just below 36 rounds up to row 720, so the end point needs its own
    // row.
    static constexpr int kPoints = 721;
    double f[kPoints][kTop + 1];
    double e[kPoints];
};

// The table is built at the first call and is never freed, so the reference stays valid until the
// process ends.
const BoysTable& boys_table() {
    static const BoysTable* const table = [] {
        auto* tb = new BoysTable;
        for (int k = 0; k < BoysTable::kPoints; ++k) {
            const long double t = (long double)k / 20.0L, e = std::exp(-t);
            // Series for the highest order m = kTop: F_m(t) = exp(-t) * sum of (2t)^i /
            // ((2m+1)(2m+3)...(2m+2i+1)). All terms are positive, so nothing cancels. At t = 0 the
            // first added term is zero and the loop stops with F_m = 1/(2m+1).
            long double term = 1.0L / (2 * BoysTable::kTop + 1), sum = term;
            for (int i = 1; i < 2000; ++i) {
                term *= 2.0L * t / (2 * BoysTable::kTop + 2 * i + 1);
                sum += term;
                if (term < 1e-22L * sum) break;
            }
            long double fn = e * sum;
            tb->f[k][BoysTable::kTop] = double(fn);
            // The lower orders follow from F_m = (2t F_{m+1} + exp(-t)) / (2m+1), which adds only
            // positive numbers and so loses no digits on the way down.
            for (int m = BoysTable::kTop - 1; m >= 0; --m) {
                fn = (2.0L * t * fn + e) / (2 * m + 1);
                tb->f[k][m] = double(fn);
            }
            tb->e[k] = double(e);
        }
        return tb;
    }();
    return *table;
}

inline void boys(const BoysTable& tb, double t, int n, double* f) {
    if (t < 36.0) {
        const int k = int(t * 20.0 + 0.5);
        // The derivative of F_n is -F_{n+1}, so with d taken as table point minus t the Taylor
        // terms are F_{n+j} d^j / j! without alternating signs in the coefficients. Rounding to
        // the nearest row keeps |d| at about 0.025 or less, where the first dropped term is of
        // order 1e-18.
        const double d = k * 0.05 - t;
        const double* row = tb.f[k] + n;
        constexpr double c[8] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040};
        double s = row[7] * c[7];
        for (int j = 6; j >= 0; --j) s = s * d + row[j] * c[j];
        f[n] = s;
        if (n == 0) return;
        // exp(-t) is the tabulated exp(-t_k) times exp(d), and d is small enough for a
        // seventh-degree polynomial. This avoids a call to exp.
        const double ed =
            1.0 + d * (1.0 + d * (0.5 + d * (1.0 / 6 + d * (1.0 / 24 + d * (1.0 / 120 + d * (1.0 / 720 + d / 5040))))));
        const double e = tb.e[k] * ed, t2 = 2.0 * t;
        for (int m = n - 1; m >= 0; --m) f[m] = (t2 * f[m + 1] + e) / (2 * m + 1);
        return;
    }
    const double e = t < FMT_EXP_DROP[std::min(n, 16)] ? std::exp(-t) : 0.0, h = 0.5 / t;
    // The constant is sqrt(pi)/2. From T = 36 on, erf(sqrt(T)) differs from 1 by less than double
    // precision can show, so F_0 is sqrt(pi/T)/2.
    f[0] = 0.886226925452758014 / std::sqrt(t);
    for (int m = 0; m < n; ++m) f[m + 1] = ((2 * m + 1) * f[m] - e) * h;
}

// The Hermite indices (t, u, v) with t + u + v <= n, by increasing order, and for each the step
// of the recursion that makes it: R(t,u,v) = k R(-2 along d) + PC_d R(-1 along d) one level up.
struct HermiteSteps {
    // -1 means that nothing has been built yet. Afterwards n is the order of the present lists,
    // and "at" may be read only for indices whose sum is at most n.
    int n = -1;
    std::vector<int> t, u, v;
    // Parallel lists, one entry per Hermite index: the direction d lowered, the positions of the
    // two source entries, and the factor of the second source.
    std::vector<int> dir, from1, from2, k;
    int at[kMaxN + 1][kMaxN + 1][kMaxN + 1];
    // Number of triples with t + u + v <= order, for example 3 * 4 * 5 / 6 = 10 for order 2.
    // Because the list runs by increasing sum, its first count(s) entries are exactly the indices
    // up to sum s, which lets each recursion level work on a prefix of the list.
    int count(int order) const { return (order + 1) * (order + 2) * (order + 3) / 6; }
    void build(int order) {
        // Neighbouring shell pairs often share an order, and the lists depend on nothing else, so
        // they are kept.
        if (order == n) return;
        n = order;
        t.clear(), u.clear(), v.clear(), dir.clear(), from1.clear(), from2.clear(), k.clear();
        for (int s = 0; s <= n; ++s)
            for (int a = s; a >= 0; --a)
                for (int b = s - a; b >= 0; --b) {
                    const int c = s - a - b;
                    at[a][b][c] = int(t.size());
                    t.push_back(a), u.push_back(b), v.push_back(c);
                }
        for (size_t e = 0; e < t.size(); ++e) {
            int q[3] = {t[e], u[e], v[e]};
            // The first direction with a nonzero index is lowered. For (2,1,0) that is x: the
            // entry becomes PC_x R(1,1,0) + 1 * R(0,1,0), with k = 2 - 1 = 1. Both sources have a
            // smaller sum and so are present one level up.
            const int d = q[0] > 0 ? 0 : q[1] > 0 ? 1 : q[2] > 0 ? 2 : -1;
            dir.push_back(d);
            if (d < 0) {
                // The entry (0,0,0) comes straight from a Boys function. The zeros only keep the
                // lists aligned, and lane_block starts its recursion at entry 1.
                from1.push_back(0), from2.push_back(0), k.push_back(0);
                continue;
            }
            const int kk = q[d] - 1;
            q[d] -= 1;
            from1.push_back(at[q[0]][q[1]][q[2]]);
            if (kk > 0) {
                q[d] -= 1;
                from2.push_back(at[q[0]][q[1]][q[2]]);
            } else {
                // With k = 0 the second source is not read, so its position does not matter.
                from2.push_back(0);
            }
            k.push_back(kk);
        }
    }
};

// Hermite expansion coefficients E[i][j][t] of one direction: x_A^i x_B^j = sum_t E Lambda_t.
struct Expansion {
    double e[kMaxL][kMaxL][kMaxN + 1];
    // li and lj are shell types, that is, one more than the highest power. pa and pb are the
    // distances from A and B to the pair centre P, and oo2p is 1/(2p).
    void build(int li, int lj, double pa, double pb, double oo2p) {
        for (int i = 0; i < li; ++i)
            for (int j = 0; j < lj; ++j)
                for (int t = 0; t <= i + j; ++t) e[i][j][t] = 0;
        // The factor exp(-alpha beta R^2 / p) of the pair is left out here; epcalc puts it into
        // the weight of each component pair.
        e[0][0][0] = 1.0;
        // Coefficients with t outside 0..i+j are zero. The guard matters because the recursion
        // asks for t - 1 and t + 1, and entries past i + j are never set.
        auto at = [&](int i, int j, int t) { return (t < 0 || t > i + j) ? 0.0 : e[i][j][t]; };
        for (int i = 0; i < li; ++i) {
            // Powers on A are raised first with j = 0, then powers on B from the finished row. For
            // two p functions E[1][0] is {pa, oo2p}, and from it E[1][1][0] = pb * pa + oo2p.
            if (i > 0)
                for (int t = 0; t <= i; ++t)
                    e[i][0][t] = oo2p * at(i - 1, 0, t - 1) + pa * at(i - 1, 0, t) + (t + 1) * at(i - 1, 0, t + 1);
            for (int j = 1; j < lj; ++j)
                for (int t = 0; t <= i + j; ++t)
                    e[i][j][t] = oo2p * at(i, j - 1, t - 1) + pb * at(i, j - 1, t) + (t + 1) * at(i, j - 1, t + 1);
        }
    }
};

// One primitive pair of a shell pair: exponent sum, centre, and the first of its Hermite
// density coefficients (the density matrix already folded in).
struct PrimPair {
    double p, px, py, pz;
    int first;
};

// The potential of one shell pair's primitive pairs at kLanes points side by side: the same
// operations as the point-by-point loop, lane by lane, so every point gets the same bits. The
// lanes of a Boys function below T = 36 take the table branch, the others the closed form (the
// exponential only in the lanes that still need it); the results are picked lane by lane.
constexpr int kLanes = 8;
// Size of the full index list at the highest order: 13 * 14 * 15 / 6 = 455 entries.
constexpr int kMaxHerm = (kMaxN + 1) * (kMaxN + 2) * (kMaxN + 3) / 6;

// A view that owns nothing. Its pointers lead into the vectors of epcalc and hold only until those
// are cleared or grown for the next shell pair.
struct PairBlock {
    const PrimPair* prims;
    int nprim;
    const double* herm;
    int nh;
    const int *dir, *f1, *f2, *kk;
    const int* count;  // steps.count(level), level 0..order
};

// L is the Hermite order of the pair, fixed at compile time so that the Boys and recursion loops
// have constant bounds. Forced inlining places the body in each wrapper, where it is compiled for
// that wrapper's instruction set. s0 and s1 are overwritten, and the caller adds them to its
// totals.
template <int L>
[[gnu::always_inline]] inline void lane_block(const BoysTable& tb, const PairBlock& pb, const double* cx, const double* cy,
                                              const double* cz, double* s0, double* s1) {
    constexpr int K = kLanes;
    alignas(64) double fb[L + 1][K];
    alignas(64) double ra[L > 0 ? kMaxHerm : 1][K], rb[L > 0 ? kMaxHerm : 1][K];
    for (int l = 0; l < K; ++l) s0[l] = 0, s1[l] = 0;
    for (int q = 0; q < pb.nprim; ++q) {
        const PrimPair& pr = pb.prims[q];
        const double pp = pr.p;
        alignas(64) double pc[3][K], t[K];
        for (int l = 0; l < K; ++l) {
            pc[0][l] = pr.px - cx[l], pc[1][l] = pr.py - cy[l], pc[2][l] = pr.pz - cz[l];
            t[l] = pp * (pc[0][l] * pc[0][l] + pc[1][l] * pc[1][l] + pc[2][l] * pc[2][l]);
        }
        // F_0..F_L of the lanes, as boys() makes them.
        int nnear = 0;
        for (int l = 0; l < K; ++l) nnear += t[l] < 36.0;
        if (nnear > 0) {
            constexpr double c[8] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040};
            int k[K];
            double d[K], tc[K];
            for (int l = 0; l < K; ++l) {
                // Lanes with T >= 36 get 0 here so that their row index stays inside the table.
                // Their results are replaced further down.
                tc[l] = t[l] < 36.0 ? t[l] : 0.0;
                // For T = 1.23, 24.6 + 0.5 gives k = 25 and d = 1.25 - 1.23 = 0.02.
                k[l] = int(tc[l] * 20.0 + 0.5);
                d[l] = k[l] * 0.05 - tc[l];
            }
            for (int l = 0; l < K; ++l) {
                const double* row = tb.f[k[l]] + L;
                double v = row[7] * c[7];
                for (int j = 6; j >= 0; --j) v = v * d[l] + row[j] * c[j];
                fb[L][l] = v;
            }
            if constexpr (L > 0) {
                double e[K];
                for (int l = 0; l < K; ++l) {
                    const double dl = d[l];
                    const double ed = 1.0 + dl * (1.0 + dl * (0.5 + dl * (1.0 / 6 + dl * (1.0 / 24 + dl * (1.0 / 120 +
                                                                                      dl * (1.0 / 720 + dl / 5040))))));
                    e[l] = tb.e[k[l]] * ed;
                }
                for (int m = L - 1; m >= 0; --m)
                    for (int l = 0; l < K; ++l) fb[m][l] = (2.0 * tc[l] * fb[m + 1][l] + e[l]) / (2 * m + 1);
            }
        }
        if (nnear < K) {
            double g[L + 1][K], e[K], h[K];
            bool band = false;
            for (int l = 0; l < K; ++l) {
                // Lanes that took the table get a harmless 36 so that the square root and the
                // division run over all lanes without a branch. Their g values are not used.
                const double tf = t[l] < 36.0 ? 36.0 : t[l];
                h[l] = 0.5 / tf;
                g[0][l] = 0.886226925452758014 / std::sqrt(tf);
                e[l] = 0.0;
                // Set when some far lane still lies below the limit where exp(-T) counts for this
                // order. If none does, the loop with the exp calls is skipped as a whole.
                band = band || (t[l] >= 36.0 && t[l] < FMT_EXP_DROP[std::min(L, 16)]);
            }
            if (band)
                for (int l = 0; l < K; ++l)
                    if (t[l] >= 36.0 && t[l] < FMT_EXP_DROP[std::min(L, 16)]) e[l] = std::exp(-t[l]);
            // F_{m+1} = ((2m+1) F_m - exp(-T)) / (2T). Going upward is accurate here because
            // exp(-T) is tiny beside F_m for such large T.
            for (int m = 0; m < L; ++m)
                for (int l = 0; l < K; ++l) g[m + 1][l] = ((2 * m + 1) * g[m][l] - e[l]) * h[l];
            for (int m = 0; m <= L; ++m)
                for (int l = 0; l < K; ++l)
                    if (t[l] >= 36.0) fb[m][l] = g[m][l];
        }
        // The coefficient blocks lie nh apart in the order of the pairs, so this is the place that
        // pr.first marked when epcalc filled them.
        const double* hh = pb.herm + size_t(q) * pb.nh;
        if constexpr (L == 0) {
            for (int l = 0; l < K; ++l) s0[l] += hh[0] * fb[0][l];
        } else {
            auto* up = ra;
            auto* cur = rb;
            double scale = 1.0;
            // At level m the entry (0,0,0) is (-2p)^m F_m(T). The scale starts at (-2p)^L and
            // loses one factor per level.
            for (int m = 0; m < L; ++m) scale *= -2.0 * pp;
            for (int l = 0; l < K; ++l) up[0][l] = scale * fb[L][l];
            // Each level is made from the one above it. Level m needs only indices with sum up to
            // L - m: for L = 2 that is 1 entry at level 2, 4 at level 1 and all 10 at level 0.
            for (int m = L - 1; m >= 0; --m) {
                scale /= -2.0 * pp;
                for (int l = 0; l < K; ++l) cur[0][l] = scale * fb[m][l];
                const int top = pb.count[L - m];
                for (int e = 1; e < top; ++e) {
                    const double* x = pc[pb.dir[e]];
                    const double* a = up[pb.f1[e]];
                    if (pb.kk[e] > 0) {
                        const double kf = pb.kk[e];
                        const double* b = up[pb.f2[e]];
                        for (int l = 0; l < K; ++l) cur[e][l] = x[l] * a[l] + kf * b[l];
                    } else {
                        for (int l = 0; l < K; ++l) cur[e][l] = x[l] * a[l];
                    }
                }
                // Only two levels are alive at a time. Exchanging the pointers makes the new level
                // the source of the next and avoids a copy.
                std::swap(up, cur);
            }
            // up holds level 0; the two running sums of the point loop.
            double a0[K], a1[K];
            for (int l = 0; l < K; ++l) a0[l] = 0, a1[l] = 0;
            int e = 0;
            // Even and odd entries go into separate sums that are joined only in epcalc. The order
            // of the additions decides the last bits of the result, so merging the sums would
            // change them.
            for (; e + 2 <= pb.nh; e += 2) {
                const double h0 = hh[e], h1 = hh[e + 1];
                for (int l = 0; l < K; ++l) {
                    a0[l] += h0 * up[e][l];
                    a1[l] += h1 * up[e + 1][l];
                }
            }
            // Takes the last entry when nh is odd, as at order 4 with 35 entries.
            if (e < pb.nh)
                for (int l = 0; l < K; ++l) a0[l] += hh[e] * up[e][l];
            for (int l = 0; l < K; ++l) s0[l] += a0[l], s1[l] += a1[l];
        }
    }
}

using LaneFn = void (*)(const BoysTable&, const PairBlock&, const double*, const double*, const double*, double*, double*);
// Makes one wrapper template per instruction set. TARGET is the function attribute, left empty for
// the plain build, and both versions share the single body in lane_block.
#define KV_LANES(TARGET, NAME)                                                                                        \
    template <int L>                                                                                                  \
    TARGET void NAME(const BoysTable& tb, const PairBlock& pb, const double* cx, const double* cy, const double* cz,  \
                     double* s0, double* s1) {                                                                        \
        lane_block<L>(tb, pb, cx, cy, cz, s0, s1);                                                                    \
    }
KV_LANES([[gnu::target("avx2")]], lanes_avx2)
KV_LANES(, lanes_plain)
#undef KV_LANES
// No fused multiply-adds in either build: the lanes keep the bits of the point loop.
constexpr LaneFn kLanesAvx2[kMaxN + 1] = {lanes_avx2<0>, lanes_avx2<1>, lanes_avx2<2>,  lanes_avx2<3>, lanes_avx2<4>,
                                          lanes_avx2<5>, lanes_avx2<6>, lanes_avx2<7>,  lanes_avx2<8>, lanes_avx2<9>,
                                          lanes_avx2<10>, lanes_avx2<11>, lanes_avx2<12>};
// Indexed by the pair order 0 to 12. Both tables need an entry for each order up to kMaxN.
constexpr LaneFn kLanesPlain[kMaxN + 1] = {lanes_plain<0>, lanes_plain<1>, lanes_plain<2>,   lanes_plain<3>,
                                           lanes_plain<4>, lanes_plain<5>, lanes_plain<6>,   lanes_plain<7>,
                                           lanes_plain<8>, lanes_plain<9>, lanes_plain<10>, lanes_plain<11>,
                                           lanes_plain<12>};
// The choice is made once, when this reference is initialised. The processor data must be set up
// first because that can happen before main starts.
const LaneFn (&kLaneFns)[kMaxN + 1] =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx2")) ? kLanesAvx2 : kLanesPlain;

}  // namespace

// points holds x, y, z of each point, and p is the density matrix as a packed lower triangle. v is
// overwritten with the density's Coulomb integral, without the minus sign of the electron charge,
// which elpotc adds. With several processes all of them must make the call, since the results are
// combined at the end.
void epcalc(const double* points, double* v, const double* p, int n) {
    // Points of other processes must stay zero here, or the closing global sum would count them
    // wrongly.
    std::fill(v, v + n, 0.0);
    const int nproc = std::max(1, int(PAR.nproc)), me = PAR.me;
    // ln 10 turns the decimal threshold into an exponent: with itol = 20 pairs are dropped once
    // their exponential falls below about 1e-20.
    const double tol = OUTPUT.itol * 2.30258;
    double pnrm[85];
    // Cartesian components are numbered from 1 through all shells: 1 + 3 + 6 + 10 + 15 + 21 + 28 =
    // 84 up to i.
    for (int c = 1; c <= 84; ++c) pnrm[c] = component_norm(c);
    // This process's points.
    std::vector<int> mine;
    // Points are dealt out in turn: process 1 of 4 takes 1, 5, 9 and so on.
    for (int k = me; k < n; k += nproc) mine.push_back(k);
    if (mine.empty()) {
        // A process without points must still join the sum that the others reach at the end.
        if (nproc > 1) pxj_gsumf(1790, v, n);
        return;
    }
    const BoysTable& tb = boys_table();
    HermiteSteps steps;

    struct Comp {
        int lxi, lyi, lzi, lxj, lyj, lzj;
    };
    std::vector<Comp> comps;
    std::vector<double> dens;
    std::vector<PrimPair> prims;
    std::vector<double> herm;
    std::vector<double> cw;
    std::vector<std::pair<int, int>> ij;
    const int nsh = NSHEL.nshell;
    for (int ii = 1; ii <= nsh; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double ax = INFOA.c[ia][0], ay = INFOA.c[ia][1], az = INFOA.c[ia][2];
        const int lit = NSHEL.ktype[ii];
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        // Shifted by the first component number, so that loci + i is the number of the basis
        // function of component i, counted from 1.
        const int loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            const int ja = NSHEL.katom[jj];
            const double bx = INFOA.c[ja][0], by = INFOA.c[ja][1], bz = INFOA.c[ja][2];
            const int ljt = NSHEL.ktype[jj];
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj;
            const bool iandj = ii == jj;
            const double rr = (ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz);
            // Shell types are one above the angular momentum, so a d and a p shell give 3 + 2 - 2
            // = 3.
            const int order = lit + ljt - 2;
            steps.build(order);
            const int nh = steps.count(order);

            // Component pairs and the density weight of each (off-diagonal elements count twice).
            comps.clear();
            dens.clear();
            ij.clear();
            for (int i = mini; i <= maxi; ++i) {
                // Within one shell only the lower triangle of component pairs is taken; the
                // doubled density weight covers the rest.
                const int jmax = iandj ? i : maxj;
                for (int j = minj; j <= jmax; ++j) {
                    const CartPow& pi = cart_powers(i);
                    const CartPow& pj = cart_powers(j);
                    comps.push_back({pi.lx, pi.ly, pi.lz, pj.lx, pj.ly, pj.lz});
                    int64_t a = loci + i, b = locj + j;
                    // The packed triangle is addressed with the larger index first: a = 3, b = 2
                    // is element 3 + 2 - 1 = 4.
                    if (a < b) std::swap(a, b);
                    dens.push_back(p[a * (a - 1) / 2 + b - 1] * (a == b ? 1.0 : 2.0));
                    ij.push_back({i, j});
                }
            }
            const int np = int(comps.size());
            prims.clear();
            herm.clear();
            for (int pa = i1; pa <= i2; ++pa) {
                const double alpha = NSHEL.ex[pa];
                const int jlast = iandj ? pa : j2;
                for (int pb = j1; pb <= jlast; ++pb) {
                    const double beta = NSHEL.ex[pb];
                    const double pp = alpha + beta, pinv = 1.0 / pp;
                    // Exponent of the Gaussian product rule, alpha beta / (alpha + beta) times the
                    // squared distance. It is zero for shells on one centre, so those pairs are
                    // always kept.
                    const double arg = alpha * beta * rr * pinv;
                    if (arg > tol) continue;
                    const double e = std::exp(-arg);
                    // For a shell with itself only pb <= pa is visited, so each unequal primitive
                    // pair counts twice.
                    const double f = (iandj && pa != pb) ? 2.0 : 1.0;
                    // The centre is the exponent-weighted mean of A and B. The offset is read
                    // before herm grows, so it marks the start of the block added below.
                    PrimPair pr{pp, (alpha * ax + beta * bx) * pinv, (alpha * ay + beta * by) * pinv,
                                (alpha * az + beta * bz) * pinv, int(herm.size())};
                    cw.assign(size_t(np), 0.0);
                    for (int k = 0; k < np; ++k) {
                        const int ci = ij[k].first, cj = ij[k].second;
                        double d;
                        // In a combined s and p shell the two parts have their own contraction
                        // coefficients, so s(pa) p(pb) and p(pa) s(pb) differ. Both products are
                        // added here in place of the factor 2.
                        if (iandj && minj == 1 && cj == 1 && ci > 1 && ci <= 4) {
                            d = component_coef(ci, pa) * component_coef(1, pb);
                            if (pa != pb) d += component_coef(ci, pb) * component_coef(1, pa);
                            d *= e;
                        } else {
                            d = component_coef(ci, pa) * pnrm[ci] * component_coef(cj, pb) * pnrm[cj] * e * f;
                        }
                        // 2 pi / p is the prefactor of a Coulomb integral over a Gaussian of
                        // exponent p. With the density folded in, the work per point depends on
                        // the number of Hermite terms, no longer on the number of component pairs.
                        cw[size_t(k)] = d * dens[k] * kTwoPi * pinv;
                    }
                    // The pair's density as Hermite Gaussians about P.
                    Expansion ex, ey, ez;
                    const double oo2p = 0.5 * pinv;
                    ex.build(lit, ljt, pr.px - ax, pr.px - bx, oo2p);
                    ey.build(lit, ljt, pr.py - ay, pr.py - by, oo2p);
                    ez.build(lit, ljt, pr.pz - az, pr.pz - bz, oo2p);
                    herm.resize(herm.size() + size_t(nh), 0.0);
                    // Taken only after the resize, which may move the storage.
                    double* h = herm.data() + pr.first;
                    for (int k = 0; k < np; ++k) {
                        const Comp& q = comps[size_t(k)];
                        const double wk = cw[size_t(k)];
                        // Skipping is harmless: the block keeps its full length nh with zeros in
                        // place.
                        if (wk == 0.0) continue;
                        for (int t = 0; t <= q.lxi + q.lxj; ++t)
                            for (int u = 0; u <= q.lyi + q.lyj; ++u) {
                                const double xy = wk * ex.e[q.lxi][q.lxj][t] * ey.e[q.lyi][q.lyj][u];
                                for (int w = 0; w <= q.lzi + q.lzj; ++w)
                                    h[steps.at[t][u][w]] += xy * ez.e[q.lzi][q.lzj][w];
                            }
                    }
                    prims.push_back(pr);
                }
            }
            if (prims.empty()) continue;

            // The Hermite Coulomb integrals R(t,u,v) of the points, kLanes at a time, level by level
            // down to 0 (a short last block repeats its last point).
            int count[kMaxN + 1];
            for (int m = 0; m <= order; ++m) count[m] = steps.count(m);
            // Built only after prims and herm have stopped growing, because it keeps raw pointers
            // into them.
            const PairBlock pb{prims.data(), int(prims.size()), herm.data(), nh, steps.dir.data(), steps.from1.data(),
                               steps.from2.data(), steps.k.data(), count};
            const LaneFn lanes = kLaneFns[order];
            const int nmine = int(mine.size());
            for (int b0 = 0; b0 < nmine; b0 += kLanes) {
                alignas(64) double cx[kLanes], cy[kLanes], cz[kLanes], s0[kLanes], s1[kLanes];
                for (int l = 0; l < kLanes; ++l) {
                    // With 10 points the second block starts at 8: lanes 0 and 1 hold the points 8
                    // and 9 of the list, and lanes 2 to 7 repeat the last one. The store below
                    // keeps just the two real lanes.
                    const int k = mine[size_t(std::min(b0 + l, nmine - 1))];
                    cx[l] = points[3 * k], cy[l] = points[3 * k + 1], cz[l] = points[3 * k + 2];
                }
                lanes(tb, pb, cx, cy, cz, s0, s1);
                for (int l = 0; l < kLanes && b0 + l < nmine; ++l) v[mine[size_t(b0 + l)]] += s0[l] + s1[l];
            }
        }
    }
    if (nproc > 1) pxj_gsumf(1790, v, n);
}

namespace {

double bohr_to_angs(double r) { return r * 0.52917724924; }

int atomic_number(int i) { return int(INFOA.zan[i]); }  // no core potentials yet: no core electrons

// Radius in angstroms. Hydrogen's is used as it stands and the others are stretched by 1.2, so two
// carbons count as bonded up to 2 * 1.2 * 0.77 = 1.848. Charges outside 1 to 86, zero included,
// get 1.6.
double bond_radius(int z) {
    static constexpr double rcov[87] = {
        0,    0.30, 1.22, 1.23, 0.89, 0.88, 0.77, 0.70, 0.66,  0.58, 1.60, 1.66, 1.36, 1.25, 1.17, 1.10, 1.04, 0.99,
        1.91, 2.03, 1.74, 1.44, 1.32, 1.22, 1.19, 1.17, 1.165, 1.16, 1.15, 1.17, 1.25, 1.25, 1.22, 1.21, 1.17, 1.14,
        1.98, 2.22, 1.92, 1.62, 1.45, 1.34, 1.29, 1.27, 1.24,  1.25, 1.28, 1.34, 1.41, 1.50, 1.40, 1.41, 1.37, 1.33,
        2.09, 2.35, 1.98, 1.69, 1.65, 1.65, 1.64, 1.65, 1.66,  1.65, 1.61, 1.59, 1.59, 1.58, 1.57, 1.56, 1.56, 1.56,
        1.44, 1.34, 1.30, 1.28, 1.26, 1.26, 1.29, 1.34, 1.44,  1.55, 1.54, 1.52, 1.53, 1.50, 2.20};
    if (z == 1) return rcov[1];
    if (z >= 2 && z <= 86) return 1.2 * rcov[z];
    return 1.6;
}

}  // namespace

// A negative mode only counts the bonds, 0 also stores them as pairs of atom numbers counted from
// 1, and a positive mode is the unit to which an already stored list of count pairs is written.
void gtbond(int32_t* pairs, int32_t capacity, int32_t& count, int32_t mode) {
    if (mode >= 1) {
        if (!PAR.maswrk) return;
        std::vector<int32_t> all(pairs, pairs + 2 * count);
        if (count <= 6) {
            std::vector<int32_t> row(all.begin(), all.end());
            fwrite(mode, "('BONDATOMS ',6(I4,I4,2X))", row);
            return;
        }
        // The first line has room for 6 pairs after its keyword, later ones for 7, and ' >' marks
        // that more follows. 20 pairs give lines of 6, 7 and 7, the last without the mark.
        fwrite(mode, "('BONDATOMS ',6(I4,I4,2X),' >')", std::vector<int32_t>(all.begin(), all.begin() + 12));
        for (int first = 6; first < count; first += 7) {
            const int last = std::min(count, first + 7);
            std::vector<int32_t> row(all.begin() + 2 * first, all.begin() + 2 * last);
            fwrite(mode, last < count ? "(7(I4,I4,2X),' >')" : "(7(I4,I4,2X))", row);
        }
        return;
    }
    count = 0;
    const bool makefp = RUNOPT.runtyp == "MAKEFP";
    for (int i = 1; i <= INFOA.nat; ++i) {
        const int zi = atomic_number(i);
        if (makefp && zi == 0) continue;
        const double ri = bond_radius(zi);
        // Only j < i is visited, so each bond appears once with the larger atom number first.
        for (int j = 1; j < i; ++j) {
            const int zj = atomic_number(j);
            if (makefp && zj == 0) break;
            const double dx = INFOA.c[i][0] - INFOA.c[j][0], dy = INFOA.c[i][1] - INFOA.c[j][1],
                         dz = INFOA.c[i][2] - INFOA.c[j][2];
            if (bohr_to_angs(std::sqrt(dx * dx + dy * dy + dz * dz)) > ri + bond_radius(zj)) continue;
            ++count;
            // The counting mode leaves before the array is touched, which is why dornax can pass a
            // null pointer with capacity 0.
            if (mode < 0) continue;
            if (count > capacity) {
                if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'GTBOND: NOT ENOUGH BOND STORAGE ALLOCATED:',I10)", capacity);
                abrt();
            }
            pairs[2 * (count - 1)] = i;
            pairs[2 * (count - 1) + 1] = j;
        }
    }
}

namespace {

// The potential-map input of the plotting program, on the punch file.
void dornax(const double* v) {
    const int ip = IOFILE.ip;
    const Grdpar& g = GRDPAR;
    const int nat = INFOA.nat;
    fwrite(ip, "('----- ','START',' OF INPUT FILE FOR -DORNAX- PLOTTING',' PROGRAM -----')");
    int32_t nbonds = 0;
    // A first pass counts the bonds so that the storage fits them; the second pass applies the
    // same test and fills it.
    gtbond(nullptr, 0, nbonds, -1);
    const int32_t capacity = std::max(5 * nat, int(nbonds));
    std::vector<int32_t> pairs(2 * std::max(capacity, 1));
    gtbond(pairs.data(), capacity, nbonds, 0);
    fwrite(ip, "('NATOMS=',I4,'  NBONDS=',I4,'  CUTOFF=60.5 DELTA=5.0')", nat, nbonds);
    std::string title;
    for (int k = 1; k <= 10; ++k) title += RUNLAB.title[k].str();
    fwrite(ip, "(A80)", title);
    gtbond(pairs.data(), capacity, nbonds, ip);
    fwrite(ip, "('ATOMIC X,Y,Z COORDINATES (BOHRS)')");
    for (int i = 1; i <= nat; ++i) fwrite(ip, "(3F16.10)", INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]);
    fwrite(ip, "('TRANSLATION TO GRID ORIGIN')");
    fwrite(ip, "(1P,3E17.8)", g.origin[0], g.origin[1], g.origin[2]);
    fwrite(ip, "('ROTATION TO PLOTTING PLANE')");
    // Line k holds component k of the three plot axes, divided by the grid step.
    for (int k = 0; k < 3; ++k) fwrite(ip, "(1P,3E17.8)", g.a[k] / g.size, g.b[k] / g.size, g.c[k] / g.size);
    fwrite(ip, "('MINIMA AND MAXIMA ON PLOTTING PLANE')");
    // na points span na - 1 steps, so 51 points at a step of 0.2 cover 10.0.
    fwrite(ip, "(1P,4E17.8)", 0.0, g.size * (g.na - 1), 0.0, g.size * (g.nb - 1));
    fwrite(ip, "(2I5,' X,Y MESH POINTS')", g.na, g.nb);
    fwrite(ip, "('THE ROWS OF THE ELECTROSTATIC POTENTIAL GRID (A.U.)')");
    for (int row = 1; row <= g.na; ++row) {
        const double* r = v + int64_t(row - 1) * g.nb;
        // Five values to a line, with line numbers starting again at 1 in each row: 12 values take
        // lines of 5, 5 and 2.
        for (int first = 0, line = 1; first < g.nb; first += 5, ++line) {
            const int m = std::min(5, g.nb - first);
            fwrite(ip, "(I3,I2,5E15.7)", row, line, std::span<const double>(r + first, m));
        }
    }
    fwrite(ip, "('----- ','  END',' OF INPUT FILE FOR -DORNAX- PLOTTING',' PROGRAM -----')");
}

}  // namespace

void elpotc() {
    const Elprop& e = ELPROP;
    const Word8 where = e.wepot;
    const bool pdc = where == "PDC";
    const bool nuclei = where == "NUCLEI";
    // ipout 0 asks for the listing, -1 for the punch lines and 1 for both; a DEBUG run always
    // lists. Only the master process writes.
    const bool print = PAR.maswrk && (e.ipout == 0 || e.ipout == 1 || RUNOPT.exetyp == "DEBUG");
    const bool punch = PAR.maswrk && (e.ipout == -1 || e.ipout == 1);
    // The point listing is left out only for PDC points with a constraint other than NONE, whose
    // potentials go on to pdccal at the end.
    const bool listing = !(pdc && !(PDCPAR.constr == "NONE"));
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    if (print) {
        fwrite(iw, "(/10X,23('-')/10X,'ELECTROSTATIC POTENTIAL'/10X,23('-')/)");
        if (nuclei) fwrite(iw, "(2X,'THE CONTRIBUTION FROM EACH NUCLEUS AT ITS ','OWN POSITION IS NEGLECTED'/)");
        if (listing) {
            fwrite(iw, "(1X,'POINT',3X,'X',9X,'Y',9X,'Z',8X,'ELECTRONIC',5X,'NUCLEAR',7X,'TOTAL')");
            fwrite(iw, "(16X,'(BOHR)',31X,'(A.U.)')");
        }
    }
    if (punch) fwrite(ip, "(1X,'ELECTRIC POTENTIAL, IPT,X,Y,Z,ELPOTT')");

    const int nat = INFOA.nat;
    const int32_t maxpdc = PDCPAR.maxpdc;
    std::vector<double> pts;
    if (pdc) {
        // The unit-sphere buffer lies past the points so that a sphere set can never run into them.
        std::vector<double> all(3 * int64_t(maxpdc) + nat + 3 * kSphereCapacity);
        pdcpts(all.data(), all.data() + 3 * int64_t(maxpdc), all.data() + 3 * int64_t(maxpdc) + nat, maxpdc);
        // pdcpts leaves the number of points it made in the field that held the limit. The count
        // is saved and the limit put back, so that a later call starts from the same value.
        const int32_t made = PDCPAR.maxpdc;
        PDCPAR.maxpdc = maxpdc;
        pts.assign(all.begin(), all.begin() + 3 * int64_t(made));
    }
    // A CHECK run stops here, after the headings and the making of PDC points but before the
    // density and the integrals.
    if (RUNOPT.exetyp == "CHECK") return;

    const int num = INFOA.num;
    const int64_t l2 = prop::packed_size(num);
    std::vector<double> p(l2), scratch(l2);
    dendd1(p.data(), scratch.data(), l2);
    if (!pdc) {
        // point is asked for point 1, 2, 3 and so on until it sets done; nothing else ends the
        // loop.
        for (int i = 1;; ++i) {
            double x = 0, y = 0, z = 0;
            int32_t done = 0;
            point(where, i, x, y, z, done);
            if (done) break;
            pts.insert(pts.end(), {x, y, z});
        }
    }
    const int npt = int(pts.size() / 3);
    if (npt == 0) {
        if (PAR.maswrk) lwrite(iw, "ELPOTC: IMPOSSIBLE NO. OF POINTS");
        abrt();
    }
    std::vector<double> v(npt);
    epcalc(pts.data(), v.data(), p.data(), npt);
    for (int k = 0; k < npt; ++k) {
        const double x = pts[3 * k], y = pts[3 * k + 1], z = pts[3 * k + 2];
        // epcalc returns the integral of the density itself, and electrons carry negative charge.
        const double elec = -v[k];
        double nuc = 0;
        for (int j = 1; j <= nat; ++j) {
            const double dx = INFOA.c[j][0] - x, dy = INFOA.c[j][1] - y, dz = INFOA.c[j][2] - z;
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            // A nucleus closer than 0.001 bohr is left out, since its term would blow up. At the
            // nuclei this is expected and already said in the heading, so the warning is for the
            // other point sets.
            if (r < 0.001) {
                if (!nuclei && PAR.maswrk)
                    fwrite(iw,
                           "(/1X,'*** WARNING - ELECTROSTATIC POTENTIAL AT ',3F10.5,'. CONTRIBUTION FROM NUCLEUS ',"
                           "I3,' IGNORED'/)",
                           x, y, z, j);
                continue;
            }
            nuc += INFOA.zan[j] / r;
        }
        // From here on v holds the total potential, which the punch lines, the map file and pdccal
        // use.
        v[k] = elec + nuc;
        if (print && listing) fwrite(iw, "(1X,I4,F9.5,2F10.5,3F13.6)", k + 1, x, y, z, elec, nuc, v[k]);
        if (punch && !(where == "GRID")) fwrite(ip, "(1X,I5,2X,3F10.5,E15.6)", k + 1, x, y, z, v[k]);
    }
    // Grid values go to the map file in place of one punch line per point.
    if (where == "GRID" && PAR.maswrk) dornax(v.data());
    if (pdc && !(PDCPAR.constr == "NONE")) pdccal(pts.data(), v.data(), npt);
}

}  // namespace korvid
