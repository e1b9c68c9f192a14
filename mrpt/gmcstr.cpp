// The reference CI over alpha and beta strings. A determinant of the reference space is the pair
// of its alpha and beta occupations; strings with the same set of partners form a class, and the
// space is then a union of dense blocks (alpha class x beta class). The Hamiltonian acts as
// H = H(alpha) + H(beta) + sum (pq|rs) E(alpha)_pq E(beta)_rs: the same-spin parts are sparse
// string matrices applied to whole block rows, the mixed part runs over the single replacements of
// the two kinds between blocks. Determinant signs: the spin-orbital order of the bit strings is
// changed to all alpha orbitals, then all beta orbitals (one phase per determinant).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/cpu.h"
#include "core/files.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

namespace {

[[gnu::always_inline]] inline int parity_below(uint32_t s, int k) { return std::popcount(s & ((uint32_t(1) << k) - 1u)) & 1; }

// <t| a+_p a_q |s> for q in s, p not in s \ {q}.
[[gnu::always_inline]] inline double single_sign(uint32_t s, int p, int q) {
    const int a = parity_below(s, q);
    const uint32_t s1 = s ^ (uint32_t(1) << q);
    return ((a + parity_below(s1, p)) & 1) ? -1.0 : 1.0;
}

// <t| a+_p1 a+_p2 a_q2 a_q1 |s>.
[[gnu::always_inline]] inline double double_sign(uint32_t s, int p1, int p2, int q1, int q2) {
    int x = parity_below(s, q1);
    s ^= uint32_t(1) << q1;
    x += parity_below(s, q2);
    s ^= uint32_t(1) << q2;
    x += parity_below(s, p2);
    s |= uint32_t(1) << p2;
    x += parity_below(s, p1);
    return (x & 1) ? -1.0 : 1.0;
}

struct Single {
    int32_t t, s, pq;  // target and source positions in their classes, p + n q of E_pq
    double sg;
};
struct Pair {
    int32_t t, s;  // target and source positions; same-spin element v
    double v;
};
// Two classes of one spin: the singles (diagonal ones included) and the same-spin pairs.
struct Link {
    int32_t to, from;
    std::vector<Single> singles;
    std::vector<Pair> pairs;
    std::vector<Pair> live;  // the pairs of this process's target strings with a nonzero element
    std::vector<std::pair<int64_t, int64_t>> common;  // block offsets (target, source) sharing a partner class
    std::vector<int32_t> width;                        // the partner class size of each common entry
    // The singles by orbital pair: alpha ones of this process's target strings (pq, first,
    // count over ordered), beta ones all.
    std::vector<std::array<int32_t, 3>> groups;
    std::vector<Single> ordered;
    std::vector<int32_t> group_of;  // beta links: the group of each orbital pair, -1 none
};
// A mixed task: alpha link, beta link, target and source blocks.
struct Task {
    int32_t alink, blink;
    int64_t toff, soff;
    int32_t twidth, swidth;  // beta class sizes of the target and source blocks
};

struct Spin {
    std::vector<uint32_t> str;
    std::unordered_map<uint32_t, int32_t> index;
    std::vector<int32_t> cls, pos;
    std::vector<std::vector<int32_t>> members;
    std::vector<char> own;  // this process builds the sigma rows of the string
    std::vector<Link> links;
    std::vector<std::vector<int32_t>> links_to;  // links of each target class
    std::vector<double> diag;                    // same-spin energy of each string
};

struct Strings {
    int n = 0, ndet = 0;
    std::vector<int32_t> bits;  // the determinant list the tables were made from
    Spin a, b;
    std::vector<int32_t> det_a, det_b;
    std::vector<int64_t> at, att;  // block position (beta fastest) and transposed position
    std::vector<double> ph;
    std::unordered_map<int64_t, std::pair<int64_t, int32_t>> block;  // (X, Y) -> offset, |X|
    std::vector<Task> tasks;
    std::vector<double> hp, g;  // the integrals the element values belong to
    std::vector<double> h, e;   // h_pq and (pq|rs)
    bool esym = false;          // (pq|rs) = (qp|rs) for every element
    bool ready = false;
    // The beta operators sum_rs (pq|rs) E_rs of the mixed part as lists of (target, source,
    // signed integral) per beta link and pq, each made on first use and kept while the integrals
    // stay (up to a bound; beyond it they are made per use).
    mutable std::vector<Pair> ops;
    mutable std::vector<int64_t> op_at;  // first entry in ops of (beta link, pq), -1 not kept
    mutable std::vector<int32_t> op_len;
};

Strings& cache() {
    static Strings s;
    return s;
}

int64_t key(int32_t x, int32_t y) { return (int64_t(x) << 32) | uint32_t(y); }

void classify(Spin& sp, const std::vector<std::vector<int32_t>>& partners) {
    std::vector<int32_t> order(sp.str.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t x, int32_t y) { return partners[size_t(x)] < partners[size_t(y)]; });
    sp.cls.assign(sp.str.size(), -1);
    sp.pos.assign(sp.str.size(), -1);
    sp.members.clear();
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t i = order[k];
        if (k == 0 || partners[size_t(i)] != partners[size_t(order[k - 1])]) sp.members.emplace_back();
        sp.cls[size_t(i)] = int32_t(sp.members.size() - 1);
        sp.pos[size_t(i)] = int32_t(sp.members.back().size());
        sp.members.back().push_back(i);
    }
}

// Singles and same-spin pairs between the classes of one spin that share a partner class.
void make_links(Spin& sp, int n, const std::vector<std::vector<int32_t>>& partner_classes,
                const std::function<std::pair<int64_t, int32_t>(int32_t, int32_t)>& offset) {
    const int nc = int(sp.members.size());
    std::unordered_map<int64_t, int32_t> id;
    sp.links.clear();
    sp.links_to.assign(size_t(nc), {});
    auto link = [&](int32_t to, int32_t from) -> int32_t {
        auto it = id.find(key(to, from));
        if (it != id.end()) return it->second;
        const auto& pt = partner_classes[size_t(to)];
        const auto& pf = partner_classes[size_t(from)];
        Link l;
        l.to = to, l.from = from;
        for (int32_t y : pt)
            if (std::binary_search(pf.begin(), pf.end(), y)) {
                const auto ot = offset(to, y), of = offset(from, y);
                l.common.push_back({ot.first, of.first});
                l.width.push_back(ot.second);
            }
        sp.links.push_back(std::move(l));
        sp.links_to[size_t(to)].push_back(int32_t(sp.links.size() - 1));
        return id[key(to, from)] = int32_t(sp.links.size() - 1);
    };
    const int ns = int(sp.str.size());
    for (int j = 0; j < ns; ++j) {
        const uint32_t s = sp.str[size_t(j)];
        const int32_t cj = sp.cls[size_t(j)], pj = sp.pos[size_t(j)];
        for (int q = 0; q < n; ++q) {
            if (!(s >> q & 1u)) continue;
            sp.links[size_t(link(cj, cj))].singles.push_back({pj, pj, q + n * q, 1.0});
            for (int p = 0; p < n; ++p) {
                if (s >> p & 1u) continue;
                const uint32_t t = (s ^ (uint32_t(1) << q)) | (uint32_t(1) << p);
                auto it = sp.index.find(t);
                if (it == sp.index.end()) continue;
                const int32_t i = it->second;
                sp.links[size_t(link(sp.cls[size_t(i)], cj))].singles.push_back(
                    {sp.pos[size_t(i)], pj, p + n * q, single_sign(s, p, q)});
            }
        }
    }
    // Same-spin pairs: every target and source string within two replacements, for classes
    // that share a partner class.
    for (int x = 0; x < nc; ++x)
        for (int y = 0; y < nc; ++y) {
            const auto& pt = partner_classes[size_t(x)];
            const auto& pf = partner_classes[size_t(y)];
            bool share = false;
            for (int32_t z : pt)
                if (std::binary_search(pf.begin(), pf.end(), z)) {
                    share = true;
                    break;
                }
            if (!share) continue;
            Link& l = sp.links[size_t(link(x, y))];
            const auto& mx = sp.members[size_t(x)];
            const auto& my = sp.members[size_t(y)];
            for (size_t t = 0; t < mx.size(); ++t)
                for (size_t u = 0; u < my.size(); ++u)
                    if (std::popcount(sp.str[size_t(mx[t])] ^ sp.str[size_t(my[u])]) <= 4)
                        l.pairs.push_back({int32_t(t), int32_t(u), 0.0});
        }
}

void build(Strings& st, const std::vector<int32_t>& bits) {
    const Ossomo& so = OSSOMO;
    const int n = OSGLOBAL.nmoact, nso = OSGLOBAL.nso, ndet = OSGMCPT.ndet;
    const int me = PAR.me, np = std::max<int>(PAR.nproc, 1);
    st = Strings{};
    st.n = n;
    st.ndet = ndet;
    st.bits = bits;
    st.det_a.resize(size_t(ndet));
    st.det_b.resize(size_t(ndet));
    st.ph.resize(size_t(ndet));
    int32_t occ[OS_MXSO] = {};
    for (int i = 0; i < ndet; ++i) {
        os_int2occ(occ, &bits[size_t(2 * i)]);
        uint32_t ma = 0, mb = 0;
        int inv = 0;  // pairs out of the alpha-then-beta order
        std::vector<int> keys;
        for (int k = 1; k <= nso; ++k) {
            if (!occ[k - 1]) continue;
            const int o = so.orb[size_t(k)] - 1;
            keys.push_back(so.mospn[size_t(k)] == 1 ? o : n + o);
            (so.mospn[size_t(k)] == 1 ? ma : mb) |= uint32_t(1) << o;
        }
        for (size_t x = 0; x < keys.size(); ++x)
            for (size_t y = x + 1; y < keys.size(); ++y)
                if (keys[x] > keys[y]) ++inv;
        st.ph[size_t(i)] = (inv & 1) ? -1.0 : 1.0;
        for (auto [mask, sp, out] : {std::tuple{ma, &st.a, &st.det_a}, std::tuple{mb, &st.b, &st.det_b}}) {
            auto it = sp->index.find(mask);
            if (it == sp->index.end()) {
                it = sp->index.emplace(mask, int32_t(sp->str.size())).first;
                sp->str.push_back(mask);
            }
            (*out)[size_t(i)] = it->second;
        }
    }
    const size_t na = st.a.str.size(), nb = st.b.str.size();
    std::vector<std::vector<int32_t>> pa(na), pb(nb);
    for (int i = 0; i < ndet; ++i) {
        pa[size_t(st.det_a[size_t(i)])].push_back(st.det_b[size_t(i)]);
        pb[size_t(st.det_b[size_t(i)])].push_back(st.det_a[size_t(i)]);
    }
    for (auto& v : pa) std::sort(v.begin(), v.end());
    for (auto& v : pb) std::sort(v.begin(), v.end());
    classify(st.a, pa);
    classify(st.b, pb);
    // Partner classes of each class and the block offsets.
    const int nac = int(st.a.members.size()), nbc = int(st.b.members.size());
    std::vector<std::vector<int32_t>> ya(static_cast<size_t>(nac)), xb(static_cast<size_t>(nbc));
    for (int x = 0; x < nac; ++x) {
        for (int32_t y : pa[size_t(st.a.members[size_t(x)][0])]) ya[size_t(x)].push_back(st.b.cls[size_t(y)]);
        std::sort(ya[size_t(x)].begin(), ya[size_t(x)].end());
        ya[size_t(x)].erase(std::unique(ya[size_t(x)].begin(), ya[size_t(x)].end()), ya[size_t(x)].end());
    }
    int64_t off = 0;
    for (int x = 0; x < nac; ++x)
        for (int32_t y : ya[size_t(x)]) {
            st.block[key(x, y)] = {off, int32_t(st.a.members[size_t(x)].size())};
            xb[size_t(y)].push_back(x);
            off += int64_t(st.a.members[size_t(x)].size()) * int64_t(st.b.members[size_t(y)].size());
        }
    for (auto& v : xb) std::sort(v.begin(), v.end());
    st.at.resize(size_t(ndet));
    st.att.resize(size_t(ndet));
    for (int i = 0; i < ndet; ++i) {
        const int32_t ia = st.det_a[size_t(i)], ib = st.det_b[size_t(i)];
        const int32_t x = st.a.cls[size_t(ia)], y = st.b.cls[size_t(ib)];
        const int64_t o = st.block.at(key(x, y)).first;
        const int64_t wx = int64_t(st.a.members[size_t(x)].size()), wy = int64_t(st.b.members[size_t(y)].size());
        st.at[size_t(i)] = o + st.a.pos[size_t(ia)] * wy + st.b.pos[size_t(ib)];
        st.att[size_t(i)] = o + st.b.pos[size_t(ib)] * wx + st.a.pos[size_t(ia)];
    }
    // Alpha links: common entries over beta classes (offset, beta class size); beta links over
    // alpha classes (offset, alpha class size).
    make_links(st.a, n, ya, [&](int32_t x, int32_t y) {
        return std::pair<int64_t, int32_t>{st.block.at(key(x, y)).first, int32_t(st.b.members[size_t(y)].size())};
    });
    make_links(st.b, n, xb, [&](int32_t y, int32_t x) {
        return std::pair<int64_t, int32_t>{st.block.at(key(x, y)).first, int32_t(st.a.members[size_t(x)].size())};
    });
    // Mixed tasks: an alpha link X' <- X with a beta link Y' <- Y where (X', Y') and (X, Y) are blocks.
    std::unordered_map<int64_t, int32_t> bl;
    for (size_t k = 0; k < st.b.links.size(); ++k)
        if (!st.b.links[k].singles.empty()) bl[key(st.b.links[k].to, st.b.links[k].from)] = int32_t(k);
    for (size_t k = 0; k < st.a.links.size(); ++k) {
        const Link& l = st.a.links[k];
        if (l.singles.empty()) continue;
        for (int32_t yt : ya[size_t(l.to)])
            for (int32_t ys : ya[size_t(l.from)]) {
                auto it = bl.find(key(yt, ys));
                if (it == bl.end()) continue;
                st.tasks.push_back({int32_t(k), it->second, st.block.at(key(l.to, yt)).first,
                                    st.block.at(key(l.from, ys)).first, int32_t(st.b.members[size_t(yt)].size()),
                                    int32_t(st.b.members[size_t(ys)].size())});
            }
    }
    // The sigma rows and density terms of a string go to one process: the strings by their
    // work (same-spin pairs times the rows they span, mixed singles times the beta singles they
    // meet), the largest first, each to the process with the least so far.
    for (Spin* sp : {&st.a, &st.b}) {
        const size_t ns = sp->str.size();
        sp->own.assign(ns, np == 1);
        if (np == 1) continue;
        std::vector<double> work(ns, 0.0);
        for (const Link& l : sp->links) {
            int64_t span = 0;
            for (int32_t w : l.width) span += w;
            const auto& mt = sp->members[size_t(l.to)];
            for (const Pair& x : l.pairs) work[size_t(mt[size_t(x.t)])] += double(span);
        }
        if (sp == &st.a)
            for (const Task& t : st.tasks) {
                const Link& la = st.a.links[size_t(t.alink)];
                const double nb = double(st.b.links[size_t(t.blink)].singles.size());
                const auto& mt = st.a.members[size_t(la.to)];
                for (const Single& x : la.singles) work[size_t(mt[size_t(x.t)])] += nb;
            }
        std::vector<int32_t> order(ns);
        for (size_t i = 0; i < ns; ++i) order[i] = int32_t(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t x, int32_t y) { return work[size_t(x)] > work[size_t(y)]; });
        std::vector<double> load(size_t(np), 0.0);
        for (int32_t i : order) {
            const int q = int(std::min_element(load.begin(), load.end()) - load.begin());
            load[size_t(q)] += work[size_t(i)];
            sp->own[size_t(i)] = q == me;
        }
    }
    for (Spin* sp : {&st.a, &st.b})
        for (Link& l : sp->links) {
            const auto& mt = sp->members[size_t(l.to)];
            l.ordered.clear();
            for (const Single& x : l.singles)
                if (sp == &st.b || sp->own[size_t(mt[size_t(x.t)])]) l.ordered.push_back(x);
            std::stable_sort(l.ordered.begin(), l.ordered.end(),
                             [](const Single& x, const Single& y) { return x.pq < y.pq; });
            l.groups.clear();
            for (size_t k = 0; k < l.ordered.size(); ++k)
                if (k == 0 || l.ordered[k].pq != l.ordered[k - 1].pq)
                    l.groups.push_back({l.ordered[k].pq, int32_t(k), 1});
                else
                    ++l.groups.back()[2];
            l.group_of.assign(size_t(n) * n, -1);
            for (size_t k = 0; k < l.groups.size(); ++k) l.group_of[size_t(l.groups[k][0])] = int32_t(k);
        }
}

struct Ints {
    int n;
    const double *h, *e;
    double H(int p, int q) const { return h[p + n * q]; }
    double E(int p, int q, int r, int s) const { return e[p + n * q + size_t(n) * n * (r + n * s)]; }
};

// <t| H(one spin) |s>: one-electron and same-spin two-electron parts; zero beyond two replacements.
[[gnu::always_inline]] inline double same_spin(const Ints& I, uint32_t t, uint32_t s) {
    const uint32_t up = t & ~s, down = s & ~t;
    const int deg = std::popcount(up);
    // The occupied orbitals are taken from the bits, lowest first.
    if (deg == 0) {
        double v = 0;
        for (uint32_t mp = s; mp; mp &= mp - 1) {
            const int p = std::countr_zero(mp);
            v += I.H(p, p);
            for (uint32_t mr = s & ((uint32_t(1) << p) - 1u); mr; mr &= mr - 1) {
                const int r = std::countr_zero(mr);
                v += I.E(p, p, r, r) - I.E(p, r, r, p);
            }
        }
        return v;
    }
    if (deg == 1) {
        const int p = std::countr_zero(up), q = std::countr_zero(down);
        double v = I.H(p, q);
        for (uint32_t mr = s & ~(uint32_t(1) << q); mr; mr &= mr - 1) {
            const int r = std::countr_zero(mr);
            v += I.E(p, q, r, r) - I.E(p, r, r, q);
        }
        return single_sign(s, p, q) * v;
    }
    if (deg == 2) {
        const int p1 = std::countr_zero(up), p2 = 31 - std::countl_zero(up);
        const int q1 = std::countr_zero(down), q2 = 31 - std::countl_zero(down);
        return double_sign(s, p1, p2, q1, q2) * (I.E(p1, q1, p2, q2) - I.E(p1, q2, p2, q1));
    }
    return 0.0;
}

// The same-spin diagonal of every string and the elements of the string pairs (h and e set).
// The off-diagonal elements come from two small tables made first, with the same values as
// same_spin: the antisymmetrised integrals of the orbital pairs p1 < p2, q1 < q2 of the double
// replacements, and the terms (pq|rr) - (pr|rq) of the single replacements by pq, r fastest.
[[gnu::always_inline]] inline void element_values(Strings& st) {
    const int n = st.n;
    const Ints I{n, st.h.data(), st.e.data()};
    const size_t npair = size_t(n) * (n - 1) / 2;
    auto pair_of = [](int lo, int hi) { return size_t(hi) * (hi - 1) / 2 + size_t(lo); };
    std::vector<double> anti(npair * npair), one(size_t(n) * n * n);
    for (int q2 = 1; q2 < n; ++q2)
        for (int q1 = 0; q1 < q2; ++q1)
            for (int p2 = 1; p2 < n; ++p2)
                for (int p1 = 0; p1 < p2; ++p1)
                    anti[pair_of(p1, p2) + npair * pair_of(q1, q2)] = I.E(p1, q1, p2, q2) - I.E(p1, q2, p2, q1);
    for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p)
            for (int r = 0; r < n; ++r) one[size_t(p + n * q) * n + r] = I.E(p, q, r, r) - I.E(p, r, r, q);
    auto element = [&](uint32_t t, uint32_t s) -> double {
        const uint32_t up = t & ~s, down = s & ~t;
        const int deg = std::popcount(up);
        if (deg == 1) {
            const int p = std::countr_zero(up), q = std::countr_zero(down);
            const double* f = one.data() + size_t(p + n * q) * n;
            double v = I.H(p, q);
            for (uint32_t mr = s & ~(uint32_t(1) << q); mr; mr &= mr - 1) v += f[std::countr_zero(mr)];
            return single_sign(s, p, q) * v;
        }
        if (deg == 2) {
            const int p1 = std::countr_zero(up), p2 = 31 - std::countl_zero(up);
            const int q1 = std::countr_zero(down), q2 = 31 - std::countl_zero(down);
            return double_sign(s, p1, p2, q1, q2) * anti[pair_of(p1, p2) + npair * pair_of(q1, q2)];
        }
        return deg == 0 ? same_spin(I, t, s) : 0.0;
    };
    for (Spin* sp : {&st.a, &st.b}) {
        sp->diag.resize(sp->str.size());
        for (size_t i = 0; i < sp->str.size(); ++i) sp->diag[i] = same_spin(I, sp->str[i], sp->str[i]);
        for (Link& l : sp->links) {
            const auto& mt = sp->members[size_t(l.to)];
            const auto& mf = sp->members[size_t(l.from)];
            l.live.clear();
            for (Pair& x : l.pairs) {  // the rows of this process's target strings only
                x.v = sp->own[size_t(mt[size_t(x.t)])]
                          ? element(sp->str[size_t(mt[size_t(x.t)])], sp->str[size_t(mf[size_t(x.s)])])
                          : 0.0;
                if (x.v != 0) l.live.push_back(x);
            }
        }
    }
}

// The bit counts of the element rules as single instructions where the processor has them.
const bool CPU_POPCNT = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));

[[gnu::noinline, gnu::target("popcnt")]] void element_values_popcnt(Strings& st) { element_values(st); }

[[gnu::noinline]] void element_values_base(Strings& st) { element_values(st); }

void prepare(Strings& st, const std::vector<double>& hp, const std::vector<double>& g) {
    if (st.ready && st.hp == hp && st.g == g) return;
    const int n = st.n;
    const Ossomo& so = OSSOMO;
    st.hp = hp;
    st.g = g;
    st.e.resize(g.size());
    for (size_t x = 0; x < g.size(); ++x) st.e[x] = 2.0 * g[x];
    st.h.assign(size_t(n) * n, 0.0);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            if (so.sym[size_t(so.map[1][size_t(p + 1)])] != so.sym[size_t(so.map[1][size_t(q + 1)])]) continue;
            double v = hp[size_t(p + n * q)];
            for (int r = 0; r < n; ++r) v += g[size_t(p + n * r + size_t(n) * n * (r + n * q))];
            st.h[size_t(p + n * q)] = v;
        }
    if (CPU_POPCNT)
        element_values_popcnt(st);
    else
        element_values_base(st);
    st.ops.clear();
    st.op_at.assign(st.b.links.size() * size_t(n) * n, -1);
    st.op_len.assign(st.op_at.size(), 0);
    st.esym = true;
    for (int p = 0; p < n && st.esym; ++p)
        for (int q = 0; q < p && st.esym; ++q)
            for (size_t rs = 0; rs < size_t(n) * n; ++rs)
                if (st.e[size_t(p + n * q) + size_t(n) * n * rs] != st.e[size_t(q + n * p) + size_t(n) * n * rs]) {
                    st.esym = false;
                    break;
                }
    st.ready = true;
}

Strings& strings() {
    Strings& st = cache();
    std::vector<int32_t> bits(size_t(2 * std::max(OSGMCPT.ndet, 1)), 0);
    seqrew(OSLUN.roc);
    os_lab_read(OSLUN.roc, 2 * OSGMCPT.ndet, bits.data());
    if (st.ndet != OSGMCPT.ndet || st.n != OSGLOBAL.nmoact || st.bits != bits) build(st, bits);
    return st;
}

// Block and transposed forms of a vector in determinant order (phases applied).
void to_blocks(const Strings& st, const double* v, double* cb, double* ct) {
    for (int i = 0; i < st.ndet; ++i) {
        const double x = st.ph[size_t(i)] * v[i];
        cb[st.at[size_t(i)]] = x;
        ct[st.att[size_t(i)]] = x;
    }
}

double det_diag(const Strings& st, const Ints& I, int i) {
    const uint32_t ma = st.a.str[size_t(st.det_a[size_t(i)])], mb = st.b.str[size_t(st.det_b[size_t(i)])];
    double v = st.a.diag[size_t(st.det_a[size_t(i)])] + st.b.diag[size_t(st.det_b[size_t(i)])];
    for (int p = 0; p < st.n; ++p)
        if (ma >> p & 1u)
            for (int r = 0; r < st.n; ++r)
                if (mb >> r & 1u) v += I.E(p, p, r, r);
    return v;
}

// out(t) += v in(s) over pairs ordered by target, rows of W values.
template <int W>
[[gnu::always_inline]] inline void short_rows(const std::vector<Pair>& live, double* out, const double* in) {
    const size_t n = live.size();
    for (size_t k = 0; k < n;) {
        const int32_t t = live[k].t;
        double r[W];
        for (int y = 0; y < W; ++y) r[y] = out[int64_t(t) * W + y];
        for (; k < n && live[k].t == t; ++k) {
            const double v = live[k].v;
            const double* x = in + int64_t(live[k].s) * W;
            for (int y = 0; y < W; ++y) r[y] += v * x[y];
        }
        for (int y = 0; y < W; ++y) out[int64_t(t) * W + y] = r[y];
    }
}

// Rows of nv values between a packed form (rows one after the other) and a form with stride ld:
// to[ld y + k] = f from[nv y + k] (gather) or to[nv y + k] += from[ld y + k] (add back).
template <int NV>
[[gnu::always_inline]] inline void strided_rows_n(int rows, double f, const double* from, double* to, int ld, bool back) {
    if (back)
        for (int y = 0; y < rows; ++y)
            for (int k = 0; k < NV; ++k) to[size_t(y) * NV + k] += from[size_t(y) * ld + k];
    else
        for (int y = 0; y < rows; ++y)
            for (int k = 0; k < NV; ++k) to[size_t(y) * ld + k] = f * from[size_t(y) * NV + k];
}

[[gnu::always_inline]] inline void strided_rows(int nv, int rows, double f, const double* from, double* to, int ld,
                                                bool back) {
    switch (nv) {
        case 1: strided_rows_n<1>(rows, f, from, to, ld, back); return;
        case 2: strided_rows_n<2>(rows, f, from, to, ld, back); return;
        case 3: strided_rows_n<3>(rows, f, from, to, ld, back); return;
        case 4: strided_rows_n<4>(rows, f, from, to, ld, back); return;
        case 5: strided_rows_n<5>(rows, f, from, to, ld, back); return;
        case 6: strided_rows_n<6>(rows, f, from, to, ld, back); return;
        default: break;
    }
    if (back)
        for (int y = 0; y < rows; ++y)
            for (int k = 0; k < nv; ++k) to[size_t(y) * nv + k] += from[size_t(y) * ld + k];
    else
        for (int y = 0; y < rows; ++y)
            for (int k = 0; k < nv; ++k) to[size_t(y) * ld + k] = f * from[size_t(y) * nv + k];
}

// out(t) += f v in(s) over the (t, s, v) of a beta operator, rows of nv values.
template <int NV>
[[gnu::always_inline]] inline void direct_rows_n(const Pair* op, size_t m, double f, const double* in, double* out) {
    for (size_t z = 0; z < m; ++z) {
        const double w = f * op[z].v;
        double* dd = out + int64_t(op[z].t) * NV;
        const double* gg = in + int64_t(op[z].s) * NV;
        for (int k = 0; k < NV; ++k) dd[k] += w * gg[k];
    }
}

[[gnu::always_inline]] inline void direct_rows(int nv, const Pair* op, size_t m, double f, const double* in,
                                               double* out) {
    switch (nv) {
        case 1: direct_rows_n<1>(op, m, f, in, out); return;
        case 2: direct_rows_n<2>(op, m, f, in, out); return;
        case 3: direct_rows_n<3>(op, m, f, in, out); return;
        case 4: direct_rows_n<4>(op, m, f, in, out); return;
        case 5: direct_rows_n<5>(op, m, f, in, out); return;
        case 6: direct_rows_n<6>(op, m, f, in, out); return;
        default: break;
    }
    for (size_t z = 0; z < m; ++z) {
        const double w = f * op[z].v;
        double* dd = out + int64_t(op[z].t) * nv;
        const double* gg = in + int64_t(op[z].s) * nv;
        for (int k = 0; k < nv; ++k) dd[k] += w * gg[k];
    }
}

// At most 2^22 entries (64 MB) of kept beta operators.
constexpr size_t max_ops = size_t(1) << 22;

// The products of the same-spin and mixed parts on nv vectors in block (cb, vector index fastest)
// and transposed (ct) form, into sb and stt.
[[gnu::always_inline]] inline void sigma_parts(const Strings& st, int nv, const double* cb, const double* ct,
                                               double* sb, double* stt) {
    const int n = st.n, n2 = n * n;
    const double* e = st.e.data();
    // Same-spin parts: whole rows of the blocks (alpha in the block form, beta in the transposed).
    for (auto [sp, c, s] : {std::tuple{&st.a, cb, sb}, std::tuple{&st.b, ct, stt}}) {
        for (const Link& l : sp->links) {
            if (l.common.empty() || l.live.empty()) continue;
            for (size_t z = 0; z < l.common.size(); ++z) {
                const int64_t w = int64_t(l.width[z]) * nv;
                double* out0 = s + l.common[z].first * nv;
                const double* in0 = c + l.common[z].second * nv;
                if (w <= 8) {
                    // Short rows: the target row in registers over its run of pairs (the same
                    // sums in the same order).
                    switch (w) {
                        case 1: short_rows<1>(l.live, out0, in0); break;
                        case 2: short_rows<2>(l.live, out0, in0); break;
                        case 3: short_rows<3>(l.live, out0, in0); break;
                        case 4: short_rows<4>(l.live, out0, in0); break;
                        case 5: short_rows<5>(l.live, out0, in0); break;
                        case 6: short_rows<6>(l.live, out0, in0); break;
                        case 7: short_rows<7>(l.live, out0, in0); break;
                        default: short_rows<8>(l.live, out0, in0); break;
                    }
                    continue;
                }
                for (const Pair& x : l.live) {
                    double* out = out0 + x.t * w;
                    const double* in = in0 + x.s * w;
                    for (int64_t y = 0; y < w; ++y) out[y] += x.v * in[y];
                }
            }
        }
    }
    // Mixed part: the alpha singles of one orbital pair pq times the beta operator
    // sum_rs (pq|rs) E_rs, i.e. the beta singles of the nonzero integrals (pq|rs), listed once per
    // group. Within one class, E_pq and E_qp meet the same beta operator when the integrals are
    // symmetric in p and q: their singles are then taken in one pass. When the beta singles
    // outnumber the rows of the two blocks, the L source rows are gathered side by side and the
    // operator runs over rows L nv wide; otherwise (or for a single alpha single) each alpha
    // single takes the beta singles on its own rows directly, without the copies.
    std::vector<double> gath, acc;
    std::vector<Pair> nz;
    for (const Task& t : st.tasks) {
        const Link& la = st.a.links[size_t(t.alink)];
        const Link& lb = st.b.links[size_t(t.blink)];
        const bool pair_up = st.esym && la.to == la.from;
        for (size_t gi = 0; gi < la.groups.size(); ++gi) {
            const auto& ga = la.groups[gi];
            const int p = ga[0] % n, q = ga[0] / n;
            int32_t gj = -1;
            if (pair_up && p != q) {
                gj = la.group_of[size_t(q + n * p)];
                if (gj >= 0 && size_t(gj) < gi) continue;  // taken with its partner
            }
            const int L1 = ga[2], L = L1 + (gj >= 0 ? la.groups[size_t(gj)][2] : 0), Lv = L * nv;
            const double* v = e + size_t(n2) * size_t(ga[0]);
            const size_t at = size_t(t.blink) * size_t(n2) + size_t(ga[0]);
            const Pair* op = nullptr;
            size_t nop = 0;
            if (st.op_at[at] >= 0) {
                op = st.ops.data() + st.op_at[at], nop = size_t(st.op_len[at]);
            } else {
                nz.clear();
                for (const auto& gb : lb.groups) {
                    const double w0 = v[gb[0]];
                    if (w0 == 0) continue;
                    const Single* ys = lb.ordered.data() + gb[1];
                    for (int z = 0; z < gb[2]; ++z) nz.push_back({ys[z].t, ys[z].s, w0 * ys[z].sg});
                }
                op = nz.data(), nop = nz.size();
                if (st.ops.size() + nz.size() <= max_ops) {
                    st.op_at[at] = int64_t(st.ops.size());
                    st.op_len[at] = int32_t(nz.size());
                    st.ops.insert(st.ops.end(), nz.begin(), nz.end());
                }
            }
            if (nop == 0) continue;
            auto single = [&](int l) -> const Single& {
                return l < L1 ? la.ordered[size_t(ga[1] + l)] : la.ordered[size_t(la.groups[size_t(gj)][1] + l - L1)];
            };
            if (L == 1 || nop <= size_t(t.swidth) + size_t(t.twidth)) {
                for (int l = 0; l < L; ++l) {
                    const Single& xs = single(l);
                    const double* in = cb + (t.soff + int64_t(xs.s) * t.swidth) * nv;
                    double* out = sb + (t.toff + int64_t(xs.t) * t.twidth) * nv;
                    direct_rows(nv, op, nop, xs.sg, in, out);
                }
                continue;
            }
            gath.resize(size_t(t.swidth) * Lv);
            acc.assign(size_t(t.twidth) * Lv, 0.0);
            for (int l = 0; l < L; ++l) {
                const Single& xs = single(l);
                const double* in = cb + (t.soff + int64_t(xs.s) * t.swidth) * nv;
                strided_rows(nv, t.swidth, xs.sg, in, gath.data() + size_t(l) * nv, Lv, false);
            }
            // In column chunks, so that the chunk's gathered and accumulated rows stay in the first
            // cache level over the whole list (every element gets its terms in the same order).
            constexpr int chunk = 16;
            for (int c0 = 0; c0 < Lv; c0 += chunk) {
                const int cw = std::min(chunk, Lv - c0);
                for (const Pair& y : std::span(op, nop)) {
                    double* dd = acc.data() + size_t(y.t) * Lv + c0;
                    const double* gg = gath.data() + size_t(y.s) * Lv + c0;
                    for (int l = 0; l < cw; ++l) dd[l] += y.v * gg[l];
                }
            }
            for (int l = 0; l < L; ++l) {
                double* out = sb + (t.toff + int64_t(single(l).t) * t.twidth) * nv;
                strided_rows(nv, t.twidth, 1.0, acc.data() + size_t(l) * nv, out, Lv, true);
            }
        }
    }
}

// The same sums four elements at a time where the processor has 256-bit registers (no fused
// multiply-add: the bits of the portable form).
[[gnu::noinline, gnu::target("avx2")]] void sigma_parts_avx2(const Strings& st, int nv, const double* cb,
                                                             const double* ct, double* sb, double* stt) {
    sigma_parts(st, nv, cb, ct, sb, stt);
}

[[gnu::noinline]] void sigma_parts_base(const Strings& st, int nv, const double* cb, const double* ct, double* sb,
                                        double* stt) {
    sigma_parts(st, nv, cb, ct, sb, stt);
}

}  // namespace

void os_str_diag(std::vector<double>& d, const std::vector<double>& hp, const std::vector<double>& g) {
    Strings& st = strings();
    prepare(st, hp, g);
    const Ints I{st.n, st.h.data(), st.e.data()};
    d.resize(size_t(st.ndet));
    for (int i = 0; i < st.ndet; ++i) d[size_t(i)] = det_diag(st, I, i);
}

void os_str_setup(const std::vector<double>& hp, const std::vector<double>& g) { prepare(strings(), hp, g); }

double os_str_hij(int i, int j) {
    const Strings& st = cache();
    const Ints I{st.n, st.h.data(), st.e.data()};
    --i, --j;
    if (i == j) return det_diag(st, I, i);
    const uint32_t ta = st.a.str[size_t(st.det_a[size_t(i)])], sa = st.a.str[size_t(st.det_a[size_t(j)])];
    const uint32_t tb = st.b.str[size_t(st.det_b[size_t(i)])], sb = st.b.str[size_t(st.det_b[size_t(j)])];
    const int da = std::popcount(ta & ~sa), db = std::popcount(tb & ~sb);
    if (da + db > 2) return 0.0;
    double v = 0;
    if (db == 0) {
        v = same_spin(I, ta, sa);
        if (da == 1) {
            const int p = std::countr_zero(ta & ~sa), q = std::countr_zero(sa & ~ta);
            double x = 0;
            for (int r = 0; r < st.n; ++r)
                if (sb >> r & 1u) x += I.E(p, q, r, r);
            v += single_sign(sa, p, q) * x;
        }
    } else if (da == 0) {
        v = same_spin(I, tb, sb);
        if (db == 1) {
            const int r = std::countr_zero(tb & ~sb), s = std::countr_zero(sb & ~tb);
            double x = 0;
            for (int p = 0; p < st.n; ++p)
                if (sa >> p & 1u) x += I.E(p, p, r, s);
            v += single_sign(sb, r, s) * x;
        }
    } else {
        const int p = std::countr_zero(ta & ~sa), q = std::countr_zero(sa & ~ta);
        const int r = std::countr_zero(tb & ~sb), s = std::countr_zero(sb & ~tb);
        v = single_sign(sa, p, q) * single_sign(sb, r, s) * I.E(p, q, r, s);
    }
    return st.ph[size_t(i)] * st.ph[size_t(j)] * v;
}

void os_str_sigma(int nv, const double* b, double* sigma, const std::vector<double>& hp,
                  const std::vector<double>& g, bool again) {
    // Within one solve the tables and the element values stay as the first product left them.
    Strings& st = again && cache().ready ? cache() : strings();
    if (!again || !st.ready) prepare(st, hp, g);
    const int ndet = st.ndet;
    if (nv <= 0) return;
    // The block and transposed forms hold the nv vectors side by side (vector index fastest).
    const size_t all = size_t(ndet) * size_t(nv);
    // Kept from call to call: every position of the block forms is written below.
    static std::vector<double> cb, ct, sb, stt;
    if (cb.size() < all) cb.resize(all), ct.resize(all);
    sb.assign(all, 0.0);
    stt.assign(all, 0.0);
    for (int i = 0; i < ndet; ++i)
        for (int k = 0; k < nv; ++k) {
            const double x = st.ph[size_t(i)] * b[size_t(i) + size_t(k) * ndet];
            cb[size_t(st.at[size_t(i)]) * nv + k] = x;
            ct[size_t(st.att[size_t(i)]) * nv + k] = x;
        }
    if (CPU_AVX2)
        sigma_parts_avx2(st, nv, cb.data(), ct.data(), sb.data(), stt.data());
    else
        sigma_parts_base(st, nv, cb.data(), ct.data(), sb.data(), stt.data());
    for (int i = 0; i < ndet; ++i)
        for (int k = 0; k < nv; ++k)
            sigma[size_t(i) + size_t(k) * ndet] =
                st.ph[size_t(i)] * (sb[size_t(st.at[size_t(i)]) * nv + k] + stt[size_t(st.att[size_t(i)]) * nv + k]);
}

void os_str_s2(int nv, const double* v, double* y) {
    const Strings& st = strings();
    const int n = st.n, ndet = st.ndet;
    const size_t all = size_t(ndet) * size_t(std::max(nv, 1));
    std::vector<double> cb(all), sb(all, 0.0);
    for (int i = 0; i < ndet; ++i)
        for (int k = 0; k < nv; ++k) cb[size_t(st.at[size_t(i)]) * nv + k] = st.ph[size_t(i)] * v[size_t(i) + size_t(k) * ndet];
    // S^2 = Sz^2 + Sz + S-S+; off the diagonal S-S+ is -sum E(beta)_pq E(alpha)_qp, p /= q.
    for (const Task& t : st.tasks) {
        const Link& la = st.a.links[size_t(t.alink)];
        const Link& lb = st.b.links[size_t(t.blink)];
        for (const Single& x : la.singles) {
            const int p = x.pq % n, q = x.pq / n;  // E(alpha)_pq
            if (p == q) continue;
            const int32_t gi = lb.group_of[size_t(q + n * p)];
            if (gi < 0) continue;
            const auto& gb = lb.groups[size_t(gi)];
            double* out = sb.data() + (t.toff + int64_t(x.t) * t.twidth) * nv;
            const double* in = cb.data() + (t.soff + int64_t(x.s) * t.swidth) * nv;
            for (int z = 0; z < gb[2]; ++z) {
                const Single& w = lb.ordered[size_t(gb[1] + z)];
                const double f = -x.sg * w.sg;
                for (int k = 0; k < nv; ++k) out[int64_t(w.t) * nv + k] += f * in[int64_t(w.s) * nv + k];
            }
        }
    }
    for (int i = 0; i < ndet; ++i) {
        const uint32_t ma = st.a.str[size_t(st.det_a[size_t(i)])], mb = st.b.str[size_t(st.det_b[size_t(i)])];
        const double m = (std::popcount(ma) - std::popcount(mb)) / 2.0;
        const double d = m * m + m + std::popcount(mb & ~ma);
        for (int k = 0; k < nv; ++k)
            y[size_t(i) + size_t(k) * ndet] =
                st.ph[size_t(i)] * sb[size_t(st.at[size_t(i)]) * nv + k] + d * v[size_t(i) + size_t(k) * ndet];
    }
}

namespace {

[[gnu::always_inline]] inline void density(const Strings& st, int nst, const double* cvec, const double* weight,
                                           std::vector<double>& d, std::vector<double>& gam) {
    const int n = st.n, ndet = st.ndet;
    const size_t n2 = size_t(n) * n;
    d.assign(n2, 0.0);
    // Gamma is pair-symmetric, Gamma(pq,rs) = Gamma(rs,pq), with no same-spin term on the diagonal
    // pq = rs: the terms go into M (one of each transposed pair), the mixed ones too, and
    // Gamma = M + M^T at the end.
    gam.assign(n2 * n2, 0.0);
    auto G = [&](int p, int q, int r, int s) -> double& { return gam[size_t(p + n * q) + n2 * size_t(r + n * s)]; };
    std::vector<double> cb(static_cast<size_t>(ndet)), ct(cb);
    for (int k = 0; k < nst; ++k) {
        const double w = weight[k];
        if (w == 0) continue;
        to_blocks(st, cvec + size_t(k) * ndet, cb.data(), ct.data());
        for (auto [sp, c] : {std::pair{&st.a, cb.data()}, std::pair{&st.b, ct.data()}}) {
            for (const Link& l : sp->links) {
                if (l.common.empty()) continue;
                const auto& mt = sp->members[size_t(l.to)];
                const auto& mf = sp->members[size_t(l.from)];
                for (const Pair& x : l.pairs) {
                    if (!sp->own[size_t(mt[size_t(x.t)])]) continue;
                    double ww = 0;
                    for (size_t z = 0; z < l.common.size(); ++z) {
                        const int64_t wd = l.width[z];
                        const double* u = c + l.common[z].first + x.t * wd;
                        const double* v = c + l.common[z].second + x.s * wd;
                        for (int64_t y = 0; y < wd; ++y) ww += u[y] * v[y];
                    }
                    ww *= w;
                    if (ww == 0) continue;
                    const uint32_t t = sp->str[size_t(mt[size_t(x.t)])], s = sp->str[size_t(mf[size_t(x.s)])];
                    const uint32_t up = t & ~s, down = s & ~t;
                    const int deg = std::popcount(up);
                    // Occupied orbitals from the bits, lowest first.
                    if (deg == 0) {
                        for (uint32_t mp = s; mp; mp &= mp - 1) {
                            const int p = std::countr_zero(mp);
                            d[size_t(p + n * p)] += ww;
                            for (uint32_t mr = s & ((uint32_t(1) << p) - 1u); mr; mr &= mr - 1) {
                                const int r = std::countr_zero(mr);
                                G(p, p, r, r) += ww, G(p, r, r, p) -= ww;
                            }
                        }
                    } else if (deg == 1) {
                        const int p = std::countr_zero(up), q = std::countr_zero(down);
                        const double x1 = single_sign(s, p, q) * ww;
                        d[size_t(p + n * q)] += x1;
                        for (uint32_t mr = s & ~(uint32_t(1) << q); mr; mr &= mr - 1) {
                            const int r = std::countr_zero(mr);
                            G(p, q, r, r) += x1, G(p, r, r, q) -= x1;
                        }
                    } else {
                        const int p1 = std::countr_zero(up), p2 = 31 - std::countl_zero(up);
                        const int q1 = std::countr_zero(down), q2 = 31 - std::countl_zero(down);
                        const double x2 = double_sign(s, p1, p2, q1, q2) * ww;
                        G(p1, q1, p2, q2) += x2, G(p1, q2, p2, q1) -= x2;
                    }
                }
            }
        }
        // Mixed terms: the alpha singles of one orbital pair pq (this process's, grouped by pq)
        // into the row pq of M. With several of them and more beta singles than rows, their
        // target and source rows are gathered side by side (L values per beta string) and each
        // beta single takes all L at once.
        std::vector<double> ug, vg;
        for (const Task& t : st.tasks) {
            const Link& la = st.a.links[size_t(t.alink)];
            const Link& lb = st.b.links[size_t(t.blink)];
            for (const auto& ga : la.groups) {
                const int L = ga[2];
                const Single* xs = la.ordered.data() + ga[1];
                double* row = gam.data() + n2 * size_t(ga[0]);
                if (L == 1 || lb.ordered.size() <= size_t(t.swidth) + size_t(t.twidth)) {
                    for (int l = 0; l < L; ++l) {
                        const double* u = cb.data() + t.toff + int64_t(xs[l].t) * t.twidth;
                        const double* v = cb.data() + t.soff + int64_t(xs[l].s) * t.swidth;
                        const double f = w * xs[l].sg;
                        // By orbital pair rs (each pair's singles in their first order).
                        for (const auto& gb : lb.groups) {
                            const Single* ys = lb.ordered.data() + gb[1];
                            double r = row[gb[0]];
                            for (int z = 0; z < gb[2]; ++z) r += f * ys[z].sg * u[ys[z].t] * v[ys[z].s];
                            row[gb[0]] = r;
                        }
                    }
                    continue;
                }
                ug.resize(size_t(t.twidth) * L);
                vg.resize(size_t(t.swidth) * L);
                for (int l = 0; l < L; ++l) {
                    const double* u = cb.data() + t.toff + int64_t(xs[l].t) * t.twidth;
                    const double* v = cb.data() + t.soff + int64_t(xs[l].s) * t.swidth;
                    const double f = w * xs[l].sg;
                    for (int y = 0; y < t.twidth; ++y) ug[size_t(y) * L + l] = u[y];
                    for (int y = 0; y < t.swidth; ++y) vg[size_t(y) * L + l] = f * v[y];
                }
                for (const auto& gb : lb.groups) {
                    const Single* ys = lb.ordered.data() + gb[1];
                    double r = 0;
                    for (int z = 0; z < gb[2]; ++z) {
                        const double* uu = ug.data() + size_t(ys[z].t) * L;
                        const double* vv = vg.data() + size_t(ys[z].s) * L;
                        double x = 0;
                        for (int l = 0; l < L; ++l) x += uu[l] * vv[l];
                        r += ys[z].sg * x;
                    }
                    row[gb[0]] += r;
                }
            }
        }
    }
    // Gamma = M + M^T in place (the mixed part of M holds <E(alpha)_pq E(beta)_rs> at (rs,pq)), in
    // tiles, so that the transposed reads stay in cache.
    constexpr size_t tile = 32;
    for (size_t r0 = 0; r0 < n2; r0 += tile)
        for (size_t p0 = r0; p0 < n2; p0 += tile)
            for (size_t rs = r0; rs < std::min(r0 + tile, n2); ++rs)
                for (size_t pq = p0 == r0 ? rs : p0; pq < std::min(p0 + tile, n2); ++pq) {
                    const double v = gam[pq + n2 * rs] + gam[rs + n2 * pq];
                    gam[pq + n2 * rs] = v;
                    gam[rs + n2 * pq] = v;
                }
}

[[gnu::noinline, gnu::target("popcnt")]] void density_popcnt(const Strings& st, int nst, const double* cvec,
                                                             const double* weight, std::vector<double>& d,
                                                             std::vector<double>& gam) {
    density(st, nst, cvec, weight, d, gam);
}

[[gnu::noinline]] void density_base(const Strings& st, int nst, const double* cvec, const double* weight,
                                    std::vector<double>& d, std::vector<double>& gam) {
    density(st, nst, cvec, weight, d, gam);
}

}  // namespace

void os_str_density(int nst, const double* cvec, const double* weight, std::vector<double>& d,
                    std::vector<double>& gam) {
    const Strings& st = strings();
    if (CPU_POPCNT)
        density_popcnt(st, nst, cvec, weight, d, gam);
    else
        density_base(st, nst, cvec, weight, d, gam);
}

}  // namespace korvid
