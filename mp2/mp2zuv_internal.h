// Shared by the ZUV energy and gradient: where the integral engine left each integral of a quartet.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"

namespace korvid {

// The integral over components (i, j, k, l) of shells (I, J, K, L) from the quartet buffer that
// shellquart filled (it may reorder the shells and keeps only canonical halves of equal shells).
struct QuartetLookup {
    int sh[4];
    int64_t st[4];
    int pos[4];
    void setup(int mm, int nn, int ll, int ss) {
        const int eng[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
        const int64_t es[4] = {ERIOUT.ist, ERIOUT.jst, ERIOUT.kst, ERIOUT.lst};
        const int perms[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                                 {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};
        const int mine[4] = {mm, nn, ll, ss};
        for (const auto& pm : perms) {
            bool ok = true;
            for (int x = 0; x < 4; ++x) ok = ok && eng[x] == mine[pm[x]];
            if (!ok) continue;
            for (int x = 0; x < 4; ++x) pos[pm[x]] = x;
            break;
        }
        for (int x = 0; x < 4; ++x) sh[x] = eng[x], st[x] = es[x];
    }
    double get(const double* g, int c0, int c1, int c2, int c3) const {
        const int cmp[4] = {c0, c1, c2, c3};
        int e[4];
        for (int x = 0; x < 4; ++x) e[pos[x]] = cmp[x];
        auto idx = [&](int s0, int s1, int a, int b) {
            const int nb = NSHEL.kmax[s1] - NSHEL.kmin[s1] + 1;
            return s0 == s1 ? int64_t(a) * (a + 1) / 2 + b : int64_t(a) * nb + b;
        };
        if (sh[0] == sh[1] && e[1] > e[0]) std::swap(e[0], e[1]);
        if (sh[2] == sh[3] && e[3] > e[2]) std::swap(e[2], e[3]);
        if (sh[0] == sh[2] && sh[1] == sh[3] && idx(sh[2], sh[3], e[2], e[3]) > idx(sh[0], sh[1], e[0], e[1]))
            std::swap(e[0], e[2]), std::swap(e[1], e[3]);
        return g[e[0] * st[0] + e[1] * st[1] + e[2] * st[2] + e[3] * st[3]];
    }
};

inline int zuv_ncmp(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }

// The quartet (I J|K L) into g. The rotated-axis engines are not built here, so every quartet goes
// to the Rys code; qt learns where the engine left each integral.
inline void zuv_shellquart(int I, int J, int K, int L, double* g, QuartetLookup& qt) {
    shellquart(I, J, K, L, g);
    qt.setup(I, J, K, L);
}

// Appends the significant integrals (mu nu|lam sig), times the weight q, of the quartet (I J|K L)
// in g to the lists of the triples (mu: components c0..c0+nch-1 of I, lam in K, sig in L, sig <= lam
// when K = L, whose diagonal is halved): n slots per triple of value and AO number (from 1) of nu.
void saveao(double* vals, const double* g, const QuartetLookup& qt, double q, double cutoff, int32_t* idx, int32_t* nl,
            int n, int J, int K, int L, int c0, int nch);

// The lists of both first-index shells of a quartet (I J|K L), I != J, from one reading of the block:
// each kept integral goes to the list of (mu in I, lam, sig) with nu's AO number (vi, xi, ni) and to
// that of (nu in J, lam, sig) with mu's (vj, xj, nj), in the layout of saveao with all components
// of the shell; quartets with alike shells take saveao for each side.
void saveao_pair(double* vi, int32_t* xi, int32_t* ni, double* vj, int32_t* xj, int32_t* nj, const double* g,
                 const QuartetLookup& qt, double cutoff, int n, int I, int J, int K, int L);

// The first-index shells of a process, in its order, as runs of consecutive shells of at most cap
// AOs each (first and last shell); empty when some shell alone has more or no run holds two shells,
// i.e. when grouping would not spare a quartet.
std::vector<std::pair<int, int>> zuv_groups(const std::vector<int>& shells, int64_t cap);

// Runs of shells that follow one another by one (rising or falling) in a process's list, of at
// most cap AOs each (a shell wider than cap stands alone): first and last position in the list.
std::vector<std::pair<int, int>> zuv_runs(const std::vector<int>& shells, int64_t cap);

typedef double dpair __attribute__((vector_size(16)));
typedef double dquad __attribute__((vector_size(32)));

// The kernels below come in a two-element form (vector V = dpair) and a four-element AVX2 form
// (dquad, chosen at run time where the processor has it); both do each element's products and sums
// in the same order as the plain element loop, without fused multiply-add, so they agree to the bit.
// They are always inlined, so that the four-element form takes the AVX2 code of its caller.
template <class V>
[[gnu::always_inline]] inline void zuv_splat(V& v, double s) {
    for (int k = 0; k < int(sizeof(V) / sizeof(double)); ++k) v[k] = s;
}

// out(k) = sum over the cnt entries of a list of v(e) * rows(k, ix(e)), k < len; rows holds ld
// words per AO (AO numbers from 1). Four entries at a time, so out stays in registers.
template <class V>
[[gnu::always_inline]] inline void zuv_listsum_v(const double* v, const int32_t* ix, int cnt, const double* rows, int64_t ld, int len,
                          double* out) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    for (int k = 0; k < len; ++k) out[k] = 0.0;
    int e = 0;
    for (; e + 4 <= cnt; e += 4) {
        const double v0 = v[e], v1 = v[e + 1], v2 = v[e + 2], v3 = v[e + 3];
        V w0, w1, w2, w3;
        zuv_splat(w0, v0), zuv_splat(w1, v1), zuv_splat(w2, v2), zuv_splat(w3, v3);
        const double* r0 = rows + ld * (ix[e] - 1);
        const double* r1 = rows + ld * (ix[e + 1] - 1);
        const double* r2 = rows + ld * (ix[e + 2] - 1);
        const double* r3 = rows + ld * (ix[e + 3] - 1);
        int k = 0;
        for (; k + w <= len; k += w) {
            V a0, a1, a2, a3, o;
            std::memcpy(&a0, r0 + k, sizeof a0);
            std::memcpy(&a1, r1 + k, sizeof a1);
            std::memcpy(&a2, r2 + k, sizeof a2);
            std::memcpy(&a3, r3 + k, sizeof a3);
            std::memcpy(&o, out + k, sizeof o);
            o += w0 * a0 + w1 * a1 + w2 * a2 + w3 * a3;
            std::memcpy(out + k, &o, sizeof o);
        }
        for (; k < len; ++k) out[k] += v0 * r0[k] + v1 * r1[k] + v2 * r2[k] + v3 * r3[k];
    }
    for (; e < cnt; ++e) {
        const double ve = v[e];
        const double* r = rows + ld * (ix[e] - 1);
        for (int k = 0; k < len; ++k) out[k] += ve * r[k];
    }
}

// The pair row j of the second quarter: ps(k) += w cl(k) and pl(k) += w cs(k) for k < j with
// w = wo, and with w = wd at k = j (the last element). ps and pl may be the same row (lam = sig),
// each element then takes both additions in that order, as a plain element loop would.
template <class V>
[[gnu::always_inline]] inline void zuv_pair_row_v(double* ps, double* pl, double wo, double wd, const double* cl, const double* cs, int j) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    V wv;
    zuv_splat(wv, wo);
    int k = 0;
    for (; k + w < j; k += w) {
        V a, c;
        std::memcpy(&c, cl + k, sizeof c);
        std::memcpy(&a, ps + k, sizeof a);
        a += wv * c;
        std::memcpy(ps + k, &a, sizeof a);
        std::memcpy(&c, cs + k, sizeof c);
        std::memcpy(&a, pl + k, sizeof a);
        a += wv * c;
        std::memcpy(pl + k, &a, sizeof a);
    }
    for (; k < j - 1; ++k) {
        ps[k] += wo * cl[k];
        pl[k] += wo * cs[k];
    }
    ps[j - 1] += wd * cl[j - 1];
    pl[j - 1] += wd * cs[j - 1];
}

// Whether the four-element forms run (the processor has AVX2).
bool zuv_avx2();

// The run-time choice of the forms above.
void zuv_listsum(const double* v, const int32_t* ix, int cnt, const double* rows, int64_t ld, int len, double* out);
void zuv_pair_row(double* ps, double* pl, double wo, double wd, const double* cl, const double* cs, int j);

}  // namespace korvid
