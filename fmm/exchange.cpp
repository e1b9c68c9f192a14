// Linear-scaling exchange: density-ranked partner lists, the screened gathering of ket pairs for
// every bra pair, and their quartets (only the far-apart primitive products when the near field
// supplies the near exchange).
#include "fmm/exchange.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <set>

#include "core/records/molecule.h"
#include "core/run.h"
#include "fmm/fmm.h"
#include "fmm/walks.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {
PairList all_prims(int i, int j) {
    PairList p{i, j, {}};
    for (int g = 1; g <= NSHEL.kng[size_t(i)]; ++g)
        for (int h = 1; h <= (i == j ? g : NSHEL.kng[size_t(j)]); ++h) p.prims.push_back({g, h});
    return p;
}
}  // namespace

std::vector<double> schwarz_bounds() {
    const int nsh = NSHEL.nshell, c = block_width();
    std::vector<double> q(size_t(nsh) * (nsh + 1) / 2), block(size_t(c) * c * c * c);
    // The quadrature drops a primitive quartet whose two exponent factors together pass the limit,
    // so a distribution past half of it has no self-quartet while its quartets with compact
    // partners are computed: the self-quartets are made with the limit doubled, or such pairs
    // would be bounded by zero and never gathered.
    const double tol = SHLT.tol;
    SHLT.tol = 2 * tol;
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j)
            q[size_t(int64_t(i) * (i - 1) / 2 + j - 1)] = self_bound(all_prims(i, j), block.data(), c);
    SHLT.tol = tol;
    return q;
}

void sortd(const std::vector<double>& q, const std::vector<double>& dsh, double cutoff, ExchangeLists& x) {
    const int nsh = NSHEL.nshell;
    x.qmax = row_max(q, nsh);
    x.qall.assign(size_t(nsh) + 1, 0.0);
    for (int a = 1; a <= nsh; ++a)
        for (int b = 1; b <= nsh; ++b) x.qall[size_t(a)] = std::max(x.qall[size_t(a)], packed(q, a, b));
    // Ranked by the factor the gathering's cut multiplies by Q(I,J), so its scan may stop at the
    // first small entry. Qmax(k) would not do: it leaves out k's partners after k.
    rank_partners(
        dsh, nsh,
        [&](int j, int k, double d) { return std::fabs(x.qmax[size_t(k)] * x.qmax[size_t(j)] * d) > cutoff; },
        [&](int k, double d) { return std::fabs(d * x.qall[size_t(k)]); }, x.ptr, x.list);
}

ExchangeKets::ExchangeKets(const FmmTree& t, const std::vector<double>& q, const std::vector<double>& dsh,
                           const ExchangeLists& x)
    : q_(q), dsh_(dsh), x_(x) {
    const int nsh = NSHEL.nshell;
    // The tree's significant-pair lists run by density; the ket scan cuts on Q(K,L).
    bound_ptr_.assign(size_t(nsh) + 1, 0);
    bound_list_.clear();
    std::vector<double> keys;
    std::vector<int32_t> span;
    for (int k = 1; k <= nsh; ++k) {
        const auto [b, e] = list_range(t.sig_ptr, t.sig_list, k);
        span.assign(b, e);
        keys.clear();
        for (int32_t l : span) keys.push_back(packed(q, k, l));
        if (!span.empty()) dsort(int32_t(span.size()), keys.data(), span.data());
        bound_list_.insert(bound_list_.end(), span.rbegin(), span.rend());
        bound_ptr_[size_t(k)] = int32_t(bound_list_.size());
    }
    seen_.assign(size_t(nsh) * (nsh + 1) / 2 + 1, 0);
}

double ExchangeKets::weight(int M, int K) const { return std::fabs(packed(dsh_, M, K) * x_.qall[size_t(K)]); }

void ExchangeKets::gather(int I, int J, double cut, std::vector<std::pair<int, int>>& kets) {
    kets.clear();
    keys_.clear();
    ++stamp_;
    const double qij = packed(q_, I, J);
    // Ket pairs through the density of I, then of J.
    for (int side = 0; side < 2; ++side) {
        const int M = side == 0 ? I : J;
        const auto [kb, ke] = list_range(x_.ptr, x_.list, M);
        for (const int32_t* kp = kb; kp != ke; ++kp) {
            const int K = *kp;
            // The list's key, so every later K is below the cut-off too.
            if (qij * weight(M, K) < cut) break;
            if (K > I) continue;
            const double dmk = packed(dsh_, M, K);
            const auto [lb, le] = list_range(bound_ptr_, bound_list_, K);
            // Partners above K are kept too, as the pair (L, K): the density of M reaches the
            // quartet through either ket shell.
            for (const int32_t* lp = lb; lp != le; ++lp) {
                const int L = *lp;
                if (packed(q_, K, L) * qij * dmk < cut) break;
                const int a = std::max(K, L), b = std::min(K, L);
                if (a > I || (a == I && b > J)) continue;
                int64_t& mark = seen_[size_t(int64_t(a) * (a - 1) / 2 + b)];
                if (mark == stamp_) continue;
                mark = stamp_;
                keys_.push_back(uint64_t(a) << 32 | uint32_t(b));
            }
        }
    }
    // One integer per pair sorts faster than the pairs, in the same order.
    std::sort(keys_.begin(), keys_.end());
    for (uint64_t k : keys_) kets.push_back({int(k >> 32), int(k & 0xffffffffu)});
}

void lex(const FmmTree& t, const std::vector<double>& q, const std::vector<double>& dsh, const ExchangeLists& x,
         const FockTargets& f, const ExchangeOptions& o, int64_t& count) {
    const int nsh = NSHEL.nshell, c = block_width();
    std::vector<double> block(size_t(c) * c * c * c);
    const double cut = SHLT.cutoff;
    TaskShare share;
    auto partners = [&](int k) { return list_range(t.sig_ptr, t.sig_list, k); };
    std::vector<std::pair<int, int>> kets;
    ExchangeKets gathering(t, q, dsh, x);
    // Far-only evaluation: the far bra rows of each ket distribution as a mask over the bra pair's
    // distributions (or a list when it has more than 64), and the sets of ket distributions that
    // share one mask.
    std::vector<uint64_t> masks;
    std::vector<std::vector<std::pair<int, int>>> kms;
    std::vector<std::pair<int, int>> far;
    std::vector<std::pair<int, int>> far_long;
    // The parts (far bra rows, ket distributions) of one shell quartet, kept from quartet to quartet.
    std::vector<PairList> bras, kets_l;
    std::vector<std::pair<const PairList*, const PairList*>> refs;
    // Box and extent of each distribution in shell-pair order: the near/far test reads them pair
    // by pair, and through the box order each read would miss the cache.
    struct BoxOf {
        int32_t x, y, z, ws;
    };
    std::vector<BoxOf> box_of;
    // The boxes of a shell pair's distributions lie within lo..hi, none wider than ws: two pairs
    // whose ranges are farther apart than half their widest extents have only far products.
    struct PairBoxes {
        std::array<int32_t, 3> lo, hi;
        int32_t ws;
    };
    std::vector<PairBoxes> pair_boxes;
    if (o.far_only) {
        box_of.resize(size_t(t.n));
        for (int32_t m = 0; m < t.n; ++m) {
            const int32_t r = t.order[size_t(m)] - 1;
            box_of[size_t(m)] = {t.bxyz[size_t(r)], t.bxyz[size_t(r + int64_t(t.n))],
                                 t.bxyz[size_t(r + 2 * int64_t(t.n))], t.ws[size_t(r)]};
        }
        const size_t npair = size_t(nsh) * (nsh + 1) / 2;
        pair_boxes.assign(npair, PairBoxes{{INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}, 0});
        for (size_t p = 0; p < npair; ++p)
            for (int m = t.pair_ptr[p]; m < t.pair_ptr[p + 1]; ++m) {
                const BoxOf& b = box_of[size_t(m)];
                PairBoxes& pb = pair_boxes[p];
                const int32_t x[3] = {b.x, b.y, b.z};
                for (int d = 0; d < 3; ++d) pb.lo[size_t(d)] = std::min(pb.lo[size_t(d)], x[d]), pb.hi[size_t(d)] = std::max(pb.hi[size_t(d)], x[d]);
                pb.ws = std::max(pb.ws, b.ws);
            }
    }
    auto all_far = [&](int pij, int pkl) {
        const PairBoxes &a = pair_boxes[size_t(pij - 1)], &b = pair_boxes[size_t(pkl - 1)];
        if (a.lo[0] > a.hi[0] || b.lo[0] > b.hi[0]) return false;  // a pair without distributions
        int32_t gap = 0;
        for (size_t d = 0; d < 3; ++d) gap = std::max({gap, b.lo[d] - a.hi[d], a.lo[d] - b.hi[d]});
        return 2 * gap > a.ws + b.ws;
    };
    for (int I = 1; I <= nsh; ++I) {
        const auto [jb, je] = partners(I);
        for (const int32_t* jp = jb; jp != je; ++jp) {
            const int J = *jp;
            if (J > I) continue;
            if (!share.next()) continue;
            gathering.gather(I, J, cut, kets);
            const int pij = I * (I - 1) / 2 + J;
            const int p0 = t.pair_ptr[size_t(pij - 1)];
            const size_t nbra = size_t(t.pair_ptr[size_t(pij)] - p0);
            const BoxOf* bra_box = o.far_only ? box_of.data() + p0 : nullptr;
            for (const auto& [K, L] : kets) {
                if (!o.far_only) {
                    const PairList bra = all_prims(I, J), ket = all_prims(K, L);
                    pair_quartet(bra, ket, block.data(), c);
                    formk(bra, ket, block.data(), c, f, o.x, o.threshold, count);
                    continue;
                }
                // Only the primitive products of distributions whose boxes are farther apart
                // than half the sum of their extents.
                const int pkl = K * (K - 1) / 2 + L;
                const size_t nket = size_t(t.pair_ptr[size_t(pkl)] - t.pair_ptr[size_t(pkl - 1)]);
                size_t nparts = 0;
                // A part of every distribution of both pairs (all of them far apart) is the whole
                // quartet, which the contracted kernels compute faster than the listed pairs.
                auto add_part = [&](const std::vector<std::pair<int, int>>& bp,
                                    const std::vector<std::pair<int, int>>& kp) {
                    if (bras.size() <= nparts) bras.emplace_back(), kets_l.emplace_back();
                    bras[nparts].i = I, bras[nparts].j = J, bras[nparts].prims = bp;
                    bras[nparts].complete = bp.size() == nbra;
                    kets_l[nparts].i = K, kets_l[nparts].j = L, kets_l[nparts].prims = kp;
                    kets_l[nparts].complete = kp.size() == nket;
                    ++nparts;
                };
                const bool small = nbra <= 64;
                // Ket distributions with the same far bra rows share one evaluation.
                masks.clear();
                size_t nsets = 0;
                auto far_of = [&](uint64_t mask) {
                    far.clear();
                    for (size_t r = 0; r < nbra; ++r)
                        if (mask >> r & 1) far.push_back({t.prim_g[size_t(p0) + r], t.prim_h[size_t(p0) + r]});
                };
                const bool every = all_far(pij, pkl);
                for (int m = t.pair_ptr[size_t(pkl - 1)]; m < t.pair_ptr[size_t(pkl)]; ++m) {
                    const BoxOf bm = box_of[size_t(m)];
                    const std::pair<int, int> km{t.prim_g[size_t(m)], t.prim_h[size_t(m)]};
                    auto is_far = [&](size_t r) {
                        if (every) return true;
                        const BoxOf& br = bra_box[r];
                        const int dist =
                            std::max({std::abs(bm.x - br.x), std::abs(bm.y - br.y), std::abs(bm.z - br.z)});
                        return 2 * dist > bm.ws + br.ws;
                    };
                    if (!small) {
                        // A bra pair of more than 64 distributions: one evaluation per ket
                        // distribution.
                        far_long.clear();
                        for (size_t r = 0; r < nbra; ++r)
                            if (is_far(r)) far_long.push_back({t.prim_g[size_t(p0) + r], t.prim_h[size_t(p0) + r]});
                        if (far_long.empty()) continue;
                        add_part(far_long, {km});
                        continue;
                    }
                    uint64_t mask = 0;
                    if (every)
                        mask = nbra == 64 ? ~uint64_t(0) : (uint64_t(1) << nbra) - 1;
                    else
                        for (size_t r = 0; r < nbra; ++r)
                            if (is_far(r)) mask |= uint64_t(1) << r;
                    if (mask == 0) continue;
                    size_t at = 0;
                    while (at < nsets && masks[at] != mask) ++at;
                    if (at == nsets) {
                        masks.push_back(mask);
                        if (kms.size() <= nsets) kms.emplace_back();
                        kms[nsets].clear();
                        ++nsets;
                    }
                    kms[at].push_back(km);
                }
                for (size_t e = 0; e < nsets; ++e) {
                    far_of(masks[e]);
                    add_part(far, kms[e]);
                }
                if (nparts == 0) continue;
                // All parts of the quartet in one evaluation: one set-up, and the transfers once
                // when together they are enough to contract.
                refs.clear();
                for (size_t e = 0; e < nparts; ++e) refs.push_back({&bras[e], &kets_l[e]});
                pair_quartet_sum(refs, block.data(), c);
                formk(PairList{I, J, {}}, PairList{K, L, {}}, block.data(), c, f, o.x, o.threshold, count);
            }
        }
    }
    if (PAR.goparr()) pxj_dlbreset();
}

}  // namespace korvid
