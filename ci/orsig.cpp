// The ORMAS space as the Davidson diagonaliser sees it: the strings of both spins, their single
// replacements, the same-spin string Hamiltonians, the diagonal, the sigma vectors, the spin of
// CI vectors and the spin-flip symmetry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/ormas_internal.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Occupations of one string, 1 for occupied orbitals 1..n (entry 0 unused).
void occupy(std::vector<char>& occ, const int32_t* s, int nel) {
    std::fill(occ.begin(), occ.end(), 0);
    for (int e = 0; e < nel; ++e) occ[size_t(s[e])] = 1;
}

// Same-spin Slater rules for one string: its energy.
double string_energy(const int32_t* s, int nel, const Ints& in) {
    double e = 0;
    for (int x = 0; x < nel; ++x) {
        const int i = s[x];
        e += in.h(i, i);
        for (int y = 0; y < x; ++y) {
            const int j = s[y];
            e += in.g(i, i, j, j) - in.g(i, j, j, i);
        }
    }
    return e;
}

}  // namespace

int32_t OrStrings::number(const int32_t* s) const {
    const int32_t a = address(s);
    return a >= 1 && size_t(a) <= lex_to.size() ? lex_to[size_t(a - 1)] : -1;
}

void build_strings(OrStrings& st, const OrTables& t, bool alpha) {
    const int nel = alpha ? t.na : t.nb, ng = alpha ? t.nga : t.ngb, nspace = t.nspace;
    const std::vector<int32_t>& occ = alpha ? t.occa : t.occb;
    const std::vector<int32_t>& gst = alpha ? t.igsta : t.igstb;
    st.nel = nel, st.nact = t.nact, st.nstr = alpha ? t.nstra : t.nstrb;
    st.str.assign(size_t(st.nstr) * nel + 1, 0);
    st.grp.assign(size_t(st.nstr), 0);
    st.binom.assign(size_t(t.nact + 1) * (t.nact + 1), 0);
    binom6(st.binom.data(), t.nact);
    const int64_t nlex = icomb(t.nact, nel);
    if (nlex < 0 || nlex > INT32_MAX) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/1X,'***** ERROR, THE ORMAS STRINGS PASS THE 32-BIT INTEGER RANGE.')");
        abrt();
    }
    st.lex_to.assign(size_t(nlex), -1);
    st.address = Addresser(t.nact, nel, st.binom.data());
    std::vector<int32_t> s(size_t(nel) + 1);
    for (int g = 0; g < ng; ++g) {
        const int32_t* o = occ.data() + size_t(g) * nspace;
        resetde(o, nspace, nel, t.mstart.data(), s.data());
        for (int32_t k = gst[size_t(g)]; k < gst[size_t(g + 1)]; ++k) {
            std::copy_n(s.data(), nel, st.str.data() + int64_t(k) * nel);
            st.grp[size_t(k)] = g + 1;
            st.lex_to[size_t(posdet(t.nact, nel, s.data(), st.binom.data()) - 1)] = k;
            moveup2(o, nspace, nel, t.mstart.data(), s.data());
        }
    }
}

namespace {

// Single replacements <J|E(i,j)|I> of every string into the strings of the same list.
void single_reps(const OrStrings& st, std::vector<int64_t>& start, std::vector<OrRep>& reps) {
    const int nel = st.nel, n = st.nact;
    start.assign(size_t(st.nstr) + 1, 0);
    reps.clear();
    std::vector<char> occ(size_t(n) + 1);
    std::vector<int32_t> t(size_t(nel) + 1), rem(size_t(nel) + 1);
    for (int I = 0; I < st.nstr; ++I) {
        const int32_t* s = st.string(I);
        occupy(occ, s, nel);
        for (int x = 0; x < nel; ++x) {
            // a(j) has the phase of the x orbitals before j; a+(i) on the rest that of those of
            // the rest below i; the target is the rest with i merged in.
            const int j = s[x];
            for (int e = 0, m = 0; e < nel; ++e)
                if (e != x) rem[size_t(m++)] = s[e];
            int below = 0;
            for (int i = 1; i <= n; ++i) {
                while (below < nel - 1 && rem[size_t(below)] < i) ++below;
                if (i != j && occ[size_t(i)]) continue;
                const int sign = ((x + below) & 1) ? -1 : 1;
                std::copy_n(rem.begin(), below, t.begin());
                t[size_t(below)] = i;
                std::copy(rem.begin() + below, rem.begin() + nel - 1, t.begin() + below + 1);
                const int32_t J = st.number(t.data());
                if (J >= 0) reps.push_back({J, int32_t(pair_index(i, j) - 1), int16_t(sign), int16_t(i), int16_t(j)});
            }
        }
        start[size_t(I) + 1] = int64_t(reps.size());
    }
}

// The same-spin string Hamiltonian over the strings of the list with irreps sym: rows of the
// diagonal, singles and doubles of the same irrep, each row in increasing column order (so the
// columns of one group lie together). Only the rows of the strings I with I mod nproc = me are
// formed (the others stay empty): the sigma of each process reads no other.
void string_rows(const OrStrings& st, const OrTables& tb, bool alpha, const std::vector<int32_t>& sym,
                 const std::vector<int64_t>& rs, const std::vector<OrRep>& reps, const Ints& in, int me, int nproc,
                 OrRows& rows) {
    const int nel = st.nel, n = st.nact;
    rows.start.assign(size_t(st.nstr) + 1, 0);
    rows.col.clear(), rows.val.clear();
    std::vector<char> occ(size_t(n) + 1);
    std::vector<int32_t> t(size_t(nel) + 1), rem(size_t(nel) + 1), below(size_t(n) + 2);
    // The space of each orbital and the groups (electrons per space) of this spin: a double whose
    // two created orbitals lie in spaces that give no group leaves the list, so whole blocks of
    // (r, w) are passed over before any string is formed.
    const int nsp = tb.nspace;
    const int ngrp = alpha ? tb.nga : tb.ngb;
    const std::vector<int32_t>& gocc = alpha ? tb.occa : tb.occb;
    std::vector<int> space(size_t(n) + 1, 0);
    for (int k = 0; k < nsp; ++k)
        for (int o = tb.mstart[size_t(k)]; o < tb.mstart[size_t(k) + 1]; ++o) space[size_t(o)] = k;
    std::vector<int> cnt(static_cast<size_t>(nsp));
    std::vector<char> ok(size_t(nsp) * nsp);
    // The orbitals of each irrep: the second created orbital of a double has the irrep that keeps
    // the string's.
    const int nir = tb.nir;
    std::vector<std::vector<int>> of_irrep(size_t(nir) + 1);
    for (int o = 1; o <= n; ++o) of_irrep[size_t(tb.orbsym[size_t(o - 1)])].push_back(o);
    auto prod = [&](int a, int b) { return tb.prod[size_t(a - 1) + size_t(nir) * (b - 1)]; };
    auto osym = [&](int o) { return tb.orbsym[size_t(o - 1)]; };
    std::vector<std::pair<int32_t, double>> row;
    auto group_exists = [&](int A, int B) {
        for (int g = 0; g < ngrp; ++g) {
            const int32_t* o = gocc.data() + size_t(g) * nsp;
            bool same = true;
            for (int k = 0; k < nsp && same; ++k) same = o[k] == cnt[size_t(k)] + (k == A) + (k == B);
            if (same) return true;
        }
        return false;
    };
    for (int I = 0; I < st.nstr; ++I) {
        if (I % nproc != me) {
            rows.start[size_t(I) + 1] = int64_t(rows.col.size());
            continue;
        }
        const int32_t* s = st.string(I);
        occupy(occ, s, nel);
        rows.col.push_back(I);
        rows.val.push_back(string_energy(s, nel, in));
        for (int64_t r = rs[size_t(I)]; r < rs[size_t(I) + 1]; ++r) {
            const OrRep& e = reps[size_t(r)];
            if (e.target == I || sym[size_t(e.target)] != sym[size_t(I)]) continue;
            // Recover i (created) and j (removed) from the two strings.
            const int32_t* u = st.string(e.target);
            int i = 0, j = 0;
            for (int x = 0; x < nel; ++x) {
                if (!std::binary_search(s, s + nel, u[x])) i = u[x];
                if (!std::binary_search(u, u + nel, s[x])) j = s[x];
            }
            double v = in.h(i, j);
            for (int x = 0; x < nel; ++x) {
                const int k = s[x];
                if (k != j) v += in.g(i, j, k, k) - in.g(i, k, k, j);
            }
            rows.col.push_back(e.target);
            rows.val.push_back(e.sign * v);
        }
        // Doubles: p < q removed, r < w created (J = a+(r) a+(w) a(q) a(p) I). With rem the string
        // less p and q, the sign is (-1) to the orbitals of I below p, of I less p below q, of rem
        // below w and of rem below r; J is rem with r and w merged in.
        for (int x = 0; x < nel; ++x)
            for (int y = x + 1; y < nel; ++y) {
                const int p = s[x], q = s[y];
                int m = 0;
                for (int e = 0; e < nel; ++e)
                    if (e != x && e != y) rem[size_t(m++)] = s[e];
                // below[o]: orbitals of rem below o.
                for (int o = 1, c = 0, e = 0; o <= n; ++o) {
                    while (e < nel - 2 && rem[size_t(e)] < o) ++e, ++c;
                    below[size_t(o)] = c;
                }
                const int base = x + (y - 1);
                std::fill(cnt.begin(), cnt.end(), 0);
                for (int e = 0; e < nel - 2; ++e) ++cnt[size_t(space[size_t(rem[size_t(e)])])];
                for (int A = 0; A < nsp; ++A)
                    for (int B = A; B < nsp; ++B) ok[size_t(A) * nsp + B] = group_exists(A, B) ? 1 : 0;
                const int gpq = prod(osym(p), osym(q));
                for (int r = 1; r <= n; ++r) {
                    if (occ[size_t(r)]) continue;
                    const std::vector<int>& ws = of_irrep[size_t(prod(gpq, osym(r)))];
                    for (auto it = std::upper_bound(ws.begin(), ws.end(), r); it != ws.end(); ++it) {
                        const int w = *it;
                        if (occ[size_t(w)] || !ok[size_t(space[size_t(r)]) * nsp + space[size_t(w)]]) continue;
                        const int sign = ((base + below[size_t(w)] + below[size_t(r)]) & 1) ? -1 : 1;
                        // rem with r and w in order (r < w).
                        int k = 0, e = 0;
                        while (e < nel - 2 && rem[size_t(e)] < r) t[size_t(k++)] = rem[size_t(e++)];
                        t[size_t(k++)] = r;
                        while (e < nel - 2 && rem[size_t(e)] < w) t[size_t(k++)] = rem[size_t(e++)];
                        t[size_t(k++)] = w;
                        while (e < nel - 2) t[size_t(k++)] = rem[size_t(e++)];
                        const int32_t J = st.number(t.data());
                        if (J < 0 || sym[size_t(J)] != sym[size_t(I)]) continue;
                        rows.col.push_back(J);
                        rows.val.push_back(sign * (in.g(r, p, w, q) - in.g(r, q, w, p)));
                    }
                }
            }
        const int64_t r0 = rows.start[size_t(I)], r1 = int64_t(rows.col.size());
        row.clear();
        for (int64_t r = r0; r < r1; ++r) row.emplace_back(rows.col[size_t(r)], rows.val[size_t(r)]);
        std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (int64_t r = r0; r < r1; ++r)
            rows.col[size_t(r)] = row[size_t(r - r0)].first, rows.val[size_t(r)] = row[size_t(r - r0)].second;
        rows.start[size_t(I) + 1] = r1;
    }
}

// The hole strings of a list: every string less one electron, once each, in blocks of hole group
// and irrep, with the strings that creating each orbital on them gives.
void build_holes(const OrStrings& st, const OrTables& t, bool alpha, OrHoles& h) {
    h = OrHoles{};
    const int nel = st.nel, n = st.nact, nsp = t.nspace, nir = t.nir;
    if (nel == 0) return;
    const int nh1 = nel - 1;
    std::vector<int> space(size_t(n) + 1, 0);
    for (int k = 0; k < nsp; ++k)
        for (int o = t.mstart[size_t(k)]; o < t.mstart[size_t(k) + 1]; ++o) space[size_t(o)] = k;
    // Ranks in the combinatorial number system: sum over e of C(o(e) - 1, e + 1).
    std::vector<int64_t> cb(size_t(n + 1) * (nel + 1), 0);
    auto C = [&](int o, int e) -> int64_t& { return cb[size_t(o) * (nel + 1) + e]; };
    for (int o = 0; o <= n; ++o) {
        C(o, 0) = 1;
        for (int e = 1; e <= nel && o > 0; ++e) C(o, e) = C(o - 1, e - 1) + C(o - 1, e);
    }
    std::unordered_map<int64_t, int32_t> seen;
    std::vector<int32_t> orbs, k(size_t(nh1) + 1);
    for (int I = 0; I < st.nstr; ++I) {
        const int32_t* s = st.string(I);
        for (int x = 0; x < nel; ++x) {
            int64_t r = 0;
            for (int e = 0, m = 0; e < nel; ++e)
                if (e != x) k[size_t(m)] = s[e], r += C(s[e] - 1, m + 1), ++m;
            if (seen.emplace(r, int32_t(seen.size())).second) orbs.insert(orbs.end(), k.begin(), k.begin() + nh1);
        }
    }
    const int nh = int(seen.size());
    // Hole groups and irreps.
    std::map<std::vector<int32_t>, int> gid;
    std::vector<int> grp(static_cast<size_t>(nh)), sym(static_cast<size_t>(nh));
    std::vector<int32_t> occ(static_cast<size_t>(nsp));
    for (int K = 0; K < nh; ++K) {
        std::fill(occ.begin(), occ.end(), 0);
        int g = 1;
        for (int e = 0; e < nh1; ++e) {
            const int o = orbs[size_t(K) * nh1 + e];
            ++occ[size_t(space[size_t(o)])];
            g = t.prod[size_t(g - 1) + size_t(nir) * (t.orbsym[size_t(o - 1)] - 1)];
        }
        auto it = gid.emplace(occ, int(gid.size())).first;
        grp[size_t(K)] = it->second, sym[size_t(K)] = g;
    }
    const int ng = int(gid.size());
    h.ngroup = ng;
    h.hocc.assign(size_t(ng) * nsp, 0);
    for (const auto& [o, g] : gid) std::copy(o.begin(), o.end(), h.hocc.begin() + size_t(g) * nsp);
    const int nstg = alpha ? t.nga : t.ngb;
    const std::vector<int32_t>& socc = alpha ? t.occa : t.occb;
    h.addgrp.assign(size_t(ng) * nsp, 0);
    for (int g = 0; g < ng; ++g)
        for (int sp = 0; sp < nsp; ++sp)
            for (int G = 0; G < nstg; ++G) {
                bool same = true;
                for (int q = 0; q < nsp && same; ++q)
                    same = socc[size_t(G) * nsp + q] == h.hocc[size_t(g) * nsp + q] + (q == sp);
                if (same) h.addgrp[size_t(g) * nsp + sp] = G + 1;
            }
    std::vector<int> order(static_cast<size_t>(nh));
    for (int K = 0; K < nh; ++K) order[size_t(K)] = K;
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        return grp[size_t(x)] != grp[size_t(y)] ? grp[size_t(x)] < grp[size_t(y)] : sym[size_t(x)] < sym[size_t(y)];
    });
    h.nhole = nh;
    h.pos.assign(size_t(nh) * n, -1);
    h.sgn.assign(size_t(nh) * n, 0);
    std::vector<int32_t> tgt(size_t(nel) + 1);
    for (int K = 0; K < nh; ++K) {
        const int old = order[size_t(K)];
        if (h.blocks.empty() || h.blocks.back().group != grp[size_t(old)] || h.blocks.back().sym != sym[size_t(old)])
            h.blocks.push_back({grp[size_t(old)], sym[size_t(old)], K, 0});
        ++h.blocks.back().count;
        const int32_t* ko = orbs.data() + size_t(old) * nh1;
        for (int o = 1, below = 0; o <= n; ++o) {
            if (below < nh1 && ko[below] == o) {
                ++below;
                continue;
            }
            std::copy_n(ko, below, tgt.begin());
            tgt[size_t(below)] = o;
            std::copy(ko + below, ko + nh1, tgt.begin() + below + 1);
            const int32_t J = st.number(tgt.data());
            if (J < 0) continue;
            h.pos[size_t(K) * n + o - 1] = alpha ? t.iciofa[size_t(J)] : int64_t(t.iposb[size_t(J)]) - 1;
            h.sgn[size_t(K) * n + o - 1] = int8_t((below & 1) ? -1 : 1);
        }
    }
}

}  // namespace

// The alpha-beta term through the pairs of hole strings (Ka, Kb):
//   sigma(a+(i) Ka, b+(k) Kb) += sum over j, l of (ij|kl) C(a+(j) Ka, b+(l) Kb),
// with the signs of the creations. For one hole group of each spin and one irrep of the orbital
// pair, the rows (j, l) whose determinants lie in the space are the same for every pair of hole
// strings, so C is gathered into rows x (Ka, Kb) blocks, multiplied by the integral matrix of the
// rows and scattered back.
void OrSpace::sigma_ab(const double* c, double* s, int nv, int me, int nproc) const {
    const OrHoles &A = hola_, &B = holb_;
    if (A.nhole == 0 || B.nhole == 0) return;
    const int n = t_.nact, nir = t_.nir, nsp = t_.nspace;
    const int64_t nci = t_.nci;
    const Ints in{nullptr, h2_};
    std::vector<int> space(size_t(n) + 1, 0);
    for (int k = 0; k < nsp; ++k)
        for (int o = t_.mstart[size_t(k)]; o < t_.mstart[size_t(k) + 1]; ++o) space[size_t(o)] = k;
    auto prod = [&](int a, int b) { return t_.prod[size_t(a - 1) + size_t(nir) * (b - 1)]; };
    auto osym = [&](int o) { return t_.orbsym[size_t(o - 1)]; };
    constexpr int64_t budget = int64_t(1) << 19;  // doubles of one gathered block
    std::vector<int> rj, rl;
    std::vector<int64_t> off;
    std::vector<double> G, D, E;
    int64_t unit = 0;
    for (int ha = 0; ha < A.ngroup; ++ha)
        for (int hb = 0; hb < B.ngroup; ++hb)
            for (int gam = 1; gam <= nir; ++gam) {
                rj.clear(), rl.clear();
                for (int j = 1; j <= n; ++j) {
                    const int ga = A.addgrp[size_t(ha) * nsp + space[size_t(j)]];
                    if (!ga) continue;
                    for (int l = 1; l <= n; ++l) {
                        const int gb = B.addgrp[size_t(hb) * nsp + space[size_t(l)]];
                        if (gb && t_.pair(gb, ga) && prod(osym(j), osym(l)) == gam) rj.push_back(j), rl.push_back(l);
                    }
                }
                const int nr = int(rj.size());
                if (nr == 0) continue;
                bool have_g = false;
                const bool whole = int64_t(nr) * nr <= gblock;
                const int rmax = whole ? nr : int(std::max<int64_t>(1, gblock / nr));
                off.resize(size_t(nr));
                const int64_t cmax = std::max<int64_t>(1, budget / (int64_t(nr) * nv));
                for (const OrHoles::Block& ba : A.blocks) {
                    if (ba.group != ha) continue;
                    for (const OrHoles::Block& bb : B.blocks) {
                        if (bb.group != hb) continue;
                        if (t_.partner[size_t(prod(ba.sym, osym(rj[0])) - 1)] != prod(bb.sym, osym(rl[0]))) continue;
                        for (int r = 0; r < nr; ++r) {
                            const int ga = A.addgrp[size_t(ha) * nsp + space[size_t(rj[size_t(r)])]];
                            const int gb = B.addgrp[size_t(hb) * nsp + space[size_t(rl[size_t(r)])]];
                            off[size_t(r)] = int64_t(t_.bofs(prod(bb.sym, osym(rl[size_t(r)])), gb, ga));
                        }
                        const int64_t ncol = int64_t(ba.count) * bb.count;
                        for (int64_t c0 = 0; c0 < ncol; c0 += cmax) {
                            if (unit++ % nproc != me) continue;
                            // The integral matrix of the rows, whole when it fits in gblock
                            // doubles (formed once), else in blocks of rows formed per chunk.
                            auto fill = [&](int r0, int nrow) {
                                G.resize(size_t(nrow) * nr);
                                for (int y = 0; y < nr; ++y)
                                    for (int x = 0; x < nrow; ++x)
                                        G[size_t(x) + size_t(nrow) * y] =
                                            in.g(rj[size_t(r0 + x)], rj[size_t(y)], rl[size_t(r0 + x)], rl[size_t(y)]);
                            };
                            if (whole && !have_g) fill(0, nr), have_g = true;
                            const int nc = int(std::min(cmax, ncol - c0));
                            D.resize(size_t(nr) * nc * nv), E.resize(size_t(rmax) * nc * nv);
                            for (int col = 0; col < nc; ++col) {
                                const int64_t g = c0 + col;
                                const int64_t ka = ba.first + g / bb.count, kb = bb.first + g % bb.count;
                                const int64_t *pa = A.pos.data() + ka * n - 1, *pb = B.pos.data() + kb * n - 1;
                                const int8_t *sa = A.sgn.data() + ka * n - 1, *sb = B.sgn.data() + kb * n - 1;
                                for (int r = 0; r < nr; ++r) {
                                    const int j = rj[size_t(r)], l = rl[size_t(r)];
                                    const int sg = sa[j] * sb[l];
                                    const int64_t p = pa[j] + off[size_t(r)] + pb[l];
                                    for (int v = 0; v < nv; ++v)
                                        D[size_t(r) + size_t(nr) * (col + size_t(nc) * v)] =
                                            sg ? sg * c[p + nci * v] : 0.0;
                                }
                            }
                            const int ncv = nc * nv;
                            const double one = 1.0, zero = 0.0;
                            for (int r0 = 0; r0 < nr; r0 += rmax) {
                                const int nrow = std::min(rmax, nr - r0);
                                if (!whole) fill(r0, nrow);
                                dgemm_("N", "N", &nrow, &ncv, &nr, &one, G.data(), &nrow, D.data(), &nr, &zero,
                                       E.data(), &nrow);
                                for (int col = 0; col < nc; ++col) {
                                    const int64_t g = c0 + col;
                                    const int64_t ka = ba.first + g / bb.count, kb = bb.first + g % bb.count;
                                    const int64_t *pa = A.pos.data() + ka * n - 1, *pb = B.pos.data() + kb * n - 1;
                                    const int8_t *sa = A.sgn.data() + ka * n - 1, *sb = B.sgn.data() + kb * n - 1;
                                    for (int x = 0; x < nrow; ++x) {
                                        const int r = r0 + x, i = rj[size_t(r)], k = rl[size_t(r)];
                                        const int sg = sa[i] * sb[k];
                                        if (!sg) continue;
                                        const int64_t p = pa[i] + off[size_t(r)] + pb[k];
                                        for (int v = 0; v < nv; ++v)
                                            s[p + nci * v] += sg * E[size_t(x) + size_t(nrow) * (col + size_t(nc) * v)];
                                    }
                                }
                            }
                        }
                    }
                }
            }
}

OrSpace::OrSpace(const OrTables& t) : t_(t) {
    build_strings(a_, t, true);
    build_strings(b_, t, false);
    ga_ = a_.grp, gb_ = b_.grp;
    pa_.assign(size_t(t.nci), -1), pb_.assign(size_t(t.nci), -1);
    for (int ia = 0; ia < a_.nstr; ++ia) {
        const int ga = ga_[size_t(ia)], sb = t.partner[size_t(t.isyma[size_t(ia)] - 1)];
        for (int gb = 1; gb <= t.ngb; ++gb) {
            if (!t.pair(gb, ga)) continue;
            for (int ib = t.igstb[size_t(gb - 1)]; ib < t.igstb[size_t(gb)]; ++ib) {
                if (t.isymb[size_t(ib)] != sb) continue;
                const int64_t p = at(ia, ib);
                pa_[size_t(p)] = ia, pb_[size_t(p)] = ib;
            }
        }
    }
    single_reps(a_, ra_start_, ra_);
    single_reps(b_, rb_start_, rb_);
    build_holes(a_, t, true, hola_);
    build_holes(b_, t, false, holb_);
}

void OrSpace::prepare(const double* h1, const double* h2) {
    const Ints in{h1, h2};
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    string_rows(a_, t_, true, t_.isyma, ra_start_, ra_, in, me, nproc, ha_);
    string_rows(b_, t_, false, t_.isymb, rb_start_, rb_, in, me, nproc, hb_);
    hb_.pos.resize(hb_.col.size());
    for (size_t r = 0; r < hb_.col.size(); ++r) hb_.pos[r] = t_.iposb[size_t(hb_.col[r])] - 1;
    h2_ = h2;
}

void OrSpace::diagonal(const double* h1, const double* h2, double* diag) const {
    const Ints in{h1, h2};
    const int na = t_.na, nb = t_.nb;
    std::vector<double> ea(size_t(a_.nstr)), eb(size_t(b_.nstr));
    for (int i = 0; i < a_.nstr; ++i) ea[size_t(i)] = string_energy(a_.string(i), na, in);
    for (int i = 0; i < b_.nstr; ++i) eb[size_t(i)] = string_energy(b_.string(i), nb, in);
    for (int64_t p = 0; p < t_.nci; ++p) {
        const int ia = pa_[size_t(p)], ib = pb_[size_t(p)];
        const int32_t *sa = a_.string(ia), *sb = b_.string(ib);
        double e = ea[size_t(ia)] + eb[size_t(ib)];
        for (int x = 0; x < na; ++x)
            for (int y = 0; y < nb; ++y) e += in.g(sa[x], sa[x], sb[y], sb[y]);
        diag[p] = e;
    }
}

void OrSpace::sigma(const double* c, double* s, int nv, const int32_t*) {
    const int64_t n = t_.nci;
    std::fill(s, s + n * nv, 0.0);
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    const int nir = t_.nir, ngb = t_.ngb;
    // Beta string Hamiltonian along each row of C: the columns of a row come group after group,
    // so each allowed group is one gathered dot product at that group's offset in the row. A
    // process takes the beta strings whose rows it holds, the alpha strings likewise below.
    for (int ia = 0; ia < a_.nstr; ++ia) {
        const int ga = ga_[size_t(ia)], sbw = t_.partner[size_t(t_.isyma[size_t(ia)] - 1)];
        const int64_t base = t_.iciofa[size_t(ia)];
        for (int gb = 1; gb <= ngb; ++gb) {
            if (!t_.pair(gb, ga)) continue;
            const int64_t pb = base + t_.bofs(sbw, gb, ga);
            for (int ib = t_.igstb[size_t(gb - 1)]; ib < t_.igstb[size_t(gb)]; ++ib) {
                if (t_.isymb[size_t(ib)] != sbw || ib % nproc != me) continue;
                const int64_t p = pb + t_.iposb[size_t(ib)] - 1;
                const int32_t* col = hb_.col.data();
                int64_t r = hb_.start[size_t(ib)];
                const int64_t rend = hb_.start[size_t(ib) + 1];
                for (int gj = 1; gj <= ngb && r < rend; ++gj) {
                    const int64_t e = std::lower_bound(col + r, col + rend, t_.igstb[size_t(gj)]) - col;
                    if (e > r && t_.pair(gj, ga)) {
                        const int64_t pj = base + t_.bofs(sbw, gj, ga);
                        for (int v = 0; v < nv; ++v) {
                            const double* cv = c + pj + n * v;
                            double acc = 0;
                            for (int64_t x = r; x < e; ++x) acc += hb_.val[size_t(x)] * cv[hb_.pos[size_t(x)]];
                            s[p + n * v] += acc;
                        }
                    }
                    r = e;
                }
            }
        }
    }
    for (int ia = me; ia < a_.nstr; ia += nproc) {
        const int ga = ga_[size_t(ia)], sbw = t_.partner[size_t(t_.isyma[size_t(ia)] - 1)];
        const int64_t base = t_.iciofa[size_t(ia)];
        // Alpha string Hamiltonian down the columns: each element of the row of ia joins the
        // row of Ja (same irrep) one block of beta strings at a time.
        for (int64_t r = ha_.start[size_t(ia)]; r < ha_.start[size_t(ia) + 1]; ++r) {
            const int ja = ha_.col[size_t(r)], gj = ga_[size_t(ja)];
            const double h = ha_.val[size_t(r)];
            const int64_t bj = t_.iciofa[size_t(ja)];
            for (int gb = 1; gb <= ngb; ++gb) {
                if (!t_.pair(gb, ga) || !t_.pair(gb, gj)) continue;
                const int len = t_.nsymgb[size_t(sbw - 1) + size_t(nir) * (gb - 1)];
                const int64_t ps = base + t_.bofs(sbw, gb, ga), pc = bj + t_.bofs(sbw, gb, gj);
                for (int v = 0; v < nv; ++v) {
                    double* sv = s + ps + n * v;
                    const double* cv = c + pc + n * v;
                    for (int x = 0; x < len; ++x) sv[x] += h * cv[x];
                }
            }
        }
    }
    sigma_ab(c, s, nv, me, nproc);
    if (par) pxj_gsumf(2711, s, n * nv);
    DETSTAT.sigma_vectors += nv;
}

void OrSpace::spins(const double* c, int nv, double* out) const {
    const int na = t_.na, nb = t_.nb, n = t_.nact;
    const double sz = 0.5 * (na - nb);
    std::vector<char> occ(size_t(2 * n) + 1);
    std::vector<int32_t> ta(size_t(na) + 1), tb(size_t(nb) + 1), ab(size_t(n) + 1, 0), bb(size_t(n) + 1, 0);
    // str (nel orbitals) with its orbital at place y replaced by o, in order, to out.
    auto replace = [](const int32_t* str, int nel, int y, int o, int32_t* out) {
        int m = 0;
        bool put = false;
        for (int e = 0; e < nel; ++e) {
            if (e == y) continue;
            if (!put && o < str[e]) out[m++] = o, put = true;
            out[m++] = str[e];
        }
        if (!put) out[m++] = o;
    };
    for (int v = 0; v < nv; ++v) {
        const double* cv = c + t_.nci * v;
        double norm = 0, x = 0;
        for (int64_t p = 0; p < t_.nci; ++p) {
            const double cp = cv[p];
            norm += cp * cp;
            if (cp == 0.0) continue;
            const int32_t *sa = a_.string(pa_[size_t(p)]), *sb = b_.string(pb_[size_t(p)]);
            // Spin orbitals: alpha o at o, beta o at n + o.
            std::fill(occ.begin(), occ.end(), 0);
            for (int e = 0; e < na; ++e) occ[size_t(sa[e])] = 1;
            for (int e = 0; e < nb; ++e) occ[size_t(n + sb[e])] = 1;
            int closed = 0;
            for (int e = 0; e < nb; ++e) closed += occ[size_t(sb[e])];
            for (int o = 1; o <= n; ++o) {
                ab[size_t(o)] = ab[size_t(o - 1)] + occ[size_t(o - 1)];
                bb[size_t(o)] = bb[size_t(o - 1)] + (o > 1 ? occ[size_t(n + o - 1)] : 0);
            }
            x += cp * cp * (nb - closed);
            // S-S+ moves an open beta j to alpha and then an open alpha i to beta.
            for (int yb = 0; yb < nb; ++yb) {
                const int j = sb[yb];
                if (occ[size_t(j)]) continue;
                for (int ya = 0; ya < na; ++ya) {
                    const int i = sa[ya];
                    if (occ[size_t(n + i)]) continue;
                    // The four phases reduce to the counts of the alpha and beta orbitals of
                    // the determinant below j and below i.
                    const int sign = ((yb + ab[size_t(j)] + ya + bb[size_t(i)]) & 1) ? -1 : 1;
                    replace(sa, na, ya, j, ta.data());
                    replace(sb, nb, yb, i, tb.data());
                    const int32_t ja = a_.number(ta.data()), jb = b_.number(tb.data());
                    const int64_t q = ja >= 0 && jb >= 0 ? at(ja, jb) : -1;
                    if (q >= 0) x += cp * sign * cv[q];
                }
            }
        }
        const double s2 = (norm > 0 ? x / norm : 0.0) + sz * sz + sz;
        out[v] = 0.5 * (std::sqrt(1.0 + 4.0 * std::fabs(s2)) - 1.0);
    }
}

void OrSpace::symmetrize(double* c, int parity) const {
    if (t_.na != t_.nb) return;
    const double f = (parity & 1) ? -1.0 : 1.0;
    for (int64_t p = 0; p < t_.nci; ++p) {
        const int32_t ja = a_.number(b_.string(pb_[size_t(p)])), jb = b_.number(a_.string(pa_[size_t(p)]));
        const int64_t q = at(ja, jb);
        if (q < p) continue;
        if (q == p) {
            if (f < 0) c[p] = 0;
            continue;
        }
        const double x = 0.5 * (c[p] + f * c[q]);
        c[p] = x, c[q] = f * x;
    }
}

void OrSpace::strings_of(int64_t p, int32_t* sa, int32_t* sb) const {
    std::copy_n(a_.string(pa_[size_t(p)]), t_.na, sa);
    std::copy_n(b_.string(pb_[size_t(p)]), t_.nb, sb);
}

int64_t OrSpace::position_of(const int32_t* sa, const int32_t* sb) const {
    const int32_t ja = a_.number(sa), jb = b_.number(sb);
    return ja >= 0 && jb >= 0 ? at(ja, jb) : -1;
}

void ormas_two_density(const OrSpace& sp, const double* c, int nv, const double* w, double* gam, double* g2, int me,
                       int nproc) {
    const OrTables& t = sp.tables();
    const int n = t.nact, na = t.na, nb = t.nb;
    const int64_t n2 = int64_t(n) * n, nd = t.nci;
    std::fill(gam, gam + n2, 0.0);
    std::vector<double> big(size_t(n2 * n2), 0.0);  // <a+(i) a+(k) a(l) a(j)> at ((i n + j) n + k) n + l
    auto G = [&](int i, int j, int k, int l) -> double& {
        return big[size_t(((int64_t(i - 1) * n + (j - 1)) * n + (k - 1)) * n + (l - 1))];
    };
    const auto &rsa = sp.rep_start(true), &rsb = sp.rep_start(false);
    const auto &ra = sp.reps(true), &rb = sp.reps(false);
    const int mel = std::max(na, nb);
    std::vector<int32_t> rem(size_t(mel) + 1), tmp(size_t(mel) + 1), below(size_t(n) + 2);
    std::vector<char> inrem(size_t(n) + 1);
    // Same-spin pairs a+(i) a+(k) a(l) a(j) of one string: j, then l, leave (phases from their
    // places), k and then i join the rest (phases from the counts below them); every target of
    // the list.
    auto same = [&](const OrStrings& st, int me, int other, bool alpha, double x, const double* cv) {
        const int nel = st.nel, nr = nel - 2;
        const int32_t* s = st.string(me);
        for (int y = 0; y < nel; ++y)
            for (int z = 0; z < nel; ++z) {
                if (y == z) continue;
                const int j = s[y], l = s[z];
                const int sjl = ((y + z - (z > y ? 1 : 0)) & 1) ? -1 : 1;
                for (int e = 0, m = 0; e < nel; ++e)
                    if (e != y && e != z) rem[size_t(m++)] = s[e];
                std::fill(inrem.begin(), inrem.end(), 0);
                for (int e = 0; e < nr; ++e) inrem[size_t(rem[size_t(e)])] = 1;
                for (int o = 1, cnt = 0; o <= n; ++o) {
                    below[size_t(o)] = cnt;
                    cnt += inrem[size_t(o)];
                }
                for (int k = 1; k <= n; ++k) {
                    if (inrem[size_t(k)]) continue;
                    for (int i = 1; i <= n; ++i) {
                        if (i == k || inrem[size_t(i)]) continue;
                        const int sign = sjl * (((below[size_t(k)] + below[size_t(i)] + (k < i ? 1 : 0)) & 1) ? -1 : 1);
                        // rem with min(i, k) and max(i, k) merged in.
                        const int lo = std::min(i, k), hi = std::max(i, k);
                        int t = 0, e = 0;
                        while (e < nr && rem[size_t(e)] < lo) tmp[size_t(t++)] = rem[size_t(e++)];
                        tmp[size_t(t++)] = lo;
                        while (e < nr && rem[size_t(e)] < hi) tmp[size_t(t++)] = rem[size_t(e++)];
                        tmp[size_t(t++)] = hi;
                        while (e < nr) tmp[size_t(t++)] = rem[size_t(e++)];
                        const int32_t J = st.number(tmp.data());
                        if (J < 0) continue;
                        const int64_t q = alpha ? sp.at(J, other) : sp.at(other, J);
                        if (q >= 0) G(i, j, k, l) += x * sign * cv[q];
                    }
                }
            }
    };
    for (int v = 0; v < nv; ++v) {
        const double* cv = c + nd * v;
        const double wv = w[v];
        for (int64_t p = me; p < nd; p += nproc) {
            const double x = wv * cv[p];
            if (x == 0.0) continue;
            const int ia = sp.alpha_of(p), ib = sp.beta_of(p);
            for (int64_t r = rsa[size_t(ia)]; r < rsa[size_t(ia) + 1]; ++r) {
                const OrRep& e = ra[size_t(r)];
                const int64_t q = sp.at(e.target, ib);
                if (q >= 0) gam[int64_t(e.cre - 1) * n + e.ann - 1] += x * e.sign * cv[q];
                for (int64_t y = rsb[size_t(ib)]; y < rsb[size_t(ib) + 1]; ++y) {
                    const OrRep& f = rb[size_t(y)];
                    const int64_t q2 = sp.at(e.target, f.target);
                    if (q2 < 0) continue;
                    const double z = x * e.sign * f.sign * cv[q2];
                    G(e.cre, e.ann, f.cre, f.ann) += z;
                    G(f.cre, f.ann, e.cre, e.ann) += z;
                }
            }
            for (int64_t r = rsb[size_t(ib)]; r < rsb[size_t(ib) + 1]; ++r) {
                const OrRep& e = rb[size_t(r)];
                const int64_t q = sp.at(ia, e.target);
                if (q >= 0) gam[int64_t(e.cre - 1) * n + e.ann - 1] += x * e.sign * cv[q];
            }
            if (na >= 2) same(sp.alpha(), ia, ib, true, x, cv);
            if (nb >= 2) same(sp.beta(), ib, ia, false, x, cv);
        }
    }
    // <E(ij) E(kl)> = <a+(i) a+(k) a(l) a(j)> + delta(j,k) <E(il)>, at ((j-1) n + i-1, (k-1) n + l-1).
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= n; ++l)
                    g2[(int64_t(j - 1) * n + i - 1) * n2 + int64_t(k - 1) * n + l - 1] =
                        G(i, j, k, l) + (j == k ? gam[int64_t(i - 1) * n + l - 1] : 0.0);
}

}  // namespace korvid
