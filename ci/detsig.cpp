// The full-CI sigma vector sigma = H C over the symmetry-blocked determinant space, the spin of CI
// vectors and the diagonal of H.
//
// H = Ha (x) 1 + 1 (x) Hb + sum over ordered pairs kl, mn of (kl|mn) Ea(kl) Eb(mn), with Ha and Hb
// the same-spin string Hamiltonians (one-electron terms, same-spin two-electron terms and the
// string energies on their diagonals) and E the one-spin replacement operators, k = l included.
// The same-spin parts are sparse rows applied to whole rows of C (one alpha string and its beta
// strings). The alpha-beta part runs over chunks of alpha strings Ja of one irrep:
//   D(mn; Ja, Ib) = sum over Jb of <Ib| Eb(mn) |Jb> C(Ja, Jb)       (gather, per beta replacement)
//   E(kl; Ja, Ib) = sum over mn of (kl|mn) D(mn; Ja, Ib)             (one dgemm per pair irrep)
//   sigma(Ia, Ib) += <Ia| Ea(kl) |Ja> E(kl; Ja, Ib)                  (axpy over the beta strings)
// with kl and mn packed (the integrals are symmetric in each pair). For equal alpha and beta
// counts the vectors obey C(ib, ia) = s C(ia, ib): the kernels form half the alpha-beta term plus
// the alpha-alpha term and complete the rest by that symmetry.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <immintrin.h>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "core/blas.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

inline int tri(int i, int j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }  // 1-based

// Occupation helpers over orbitals 1..n of a string.
struct Occ {
    std::vector<int> occ, pre;  // pre[x]: occupied orbitals among 1..x
    void set(const int32_t* s, int nel, int n) {
        occ.assign(size_t(n) + 2, 0);
        for (int k = 0; k < nel; ++k) occ[size_t(s[k])] = 1;
        pre.assign(size_t(n) + 2, 0);
        for (int x = 1; x <= n + 1; ++x) pre[size_t(x)] = pre[size_t(x - 1)] + (x <= n ? occ[size_t(x)] : 0);
    }
    // Occupied orbitals strictly between a and b.
    int between(int a, int b) const {
        const int lo = std::min(a, b), hi = std::max(a, b);
        return pre[size_t(hi - 1)] - pre[size_t(lo)];
    }
};

// The string s with q removed and p added, sorted, into t; returns the parity count.
int replace(const int32_t* s, int nel, int q, int p, int32_t* t) {
    int at = 0, between = 0;
    bool placed = false;
    for (int k = 0; k < nel; ++k) {
        const int o = s[k];
        if (o == q) continue;
        if (o > std::min(p, q) && o < std::max(p, q)) ++between;
        if (!placed && p < o) t[at++] = p, placed = true;
        t[at++] = o;
    }
    if (!placed) t[at++] = p;
    return between;
}

}  // namespace

void make_detspace(DetSpaceStore& st, const int32_t* orbsym, int nact, int na, int nb, int ngen, int istsym) {
    DetSpace& sp = st.sp;
    sp = DetSpace{};
    sp.nact = nact, sp.na = na, sp.nb = nb, sp.ngen = ngen <= 0 ? 1 : ngen, sp.istsym = ngen <= 0 ? 1 : istsym;
    sp.nir = 1 << sp.ngen;
    std::vector<int32_t> ifa(size_t(nact + 1) * (nact + 1));
    binom6(ifa.data(), nact);
    sp.nstra = bincoef(ifa.data(), nact, nact, na);
    sp.nstrb = bincoef(ifa.data(), nact, nact, nb);
    const int nir = sp.nir, a = sp.nstra, b = sp.nstrb;
    const size_t nifa = ifa.size(), norb = size_t(nact) + 1;
    const size_t len = nifa + norb + 3 * size_t(a) + 3 * size_t(b) + 3 * size_t(nir) + size_t(nir) * nir +
                       2 * size_t(nir + 1) + 43 + size_t(std::max(na, nb)) + 1;
    st.data.assign(len, 0);
    int32_t* w = st.data.data();
    auto take = [&](size_t n) {
        int32_t* p = w;
        w += n;
        return p;
    };
    int32_t* pifa = take(nifa);
    std::copy(ifa.begin(), ifa.end(), pifa);
    int32_t* porb = take(norb);
    std::copy(orbsym, orbsym + nact, porb);
    int32_t *isyma = take(size_t(a)), *isymb = take(size_t(b)), *nsyma = take(size_t(nir)), *nsymb = take(size_t(nir)),
            *partner = take(size_t(nir)), *prod = take(size_t(nir) * nir), *offa = take(size_t(a)),
            *posb = take(size_t(b)), *starta = take(size_t(nir) + 1), *startb = take(size_t(nir) + 1),
            *lista = take(size_t(a)), *listb = take(size_t(b));
    int32_t* scratch = take(43 + size_t(std::max(na, nb)) + 1);
    symwrk(IOFILE.iw, porb, nact, na, nb, sp.ngen, sp.istsym, nir, a, b, scratch, isyma, isymb, nsyma, nsymb, partner,
           prod, offa, posb, starta, startb, lista, listb);
    sp.orbsym = porb, sp.ifa = pifa;
    sp.isyma = isyma, sp.isymb = isymb, sp.nsyma = nsyma, sp.nsymb = nsymb, sp.partner = partner, sp.prod = prod;
    sp.offa = offa, sp.posb = posb, sp.starta = starta, sp.startb = startb, sp.lista = lista, sp.listb = listb;
    int64_t ndet = 0;
    for (int g = 1; g <= nir; ++g) ndet += int64_t(nsyma[g - 1]) * nsymb[partner[g - 1] - 1];
    sp.ndet = int32_t(ndet);
}

void string_replacements(int nact, int nel, int nstr, const int32_t* ifa, std::vector<int32_t>& start,
                         std::vector<StrRep>& reps) {
    start.assign(size_t(nstr) + 1, 0);
    reps.clear();
    reps.reserve(size_t(nstr) * size_t(nel) * size_t(nact - nel + 1));
    std::vector<int32_t> s(size_t(nel) + 1), t(size_t(nel) + 1);
    for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
    std::vector<char> occ(size_t(nact) + 1);
    const Addresser address(nact, nel, ifa);
    for (int i = 0; i < nstr; ++i) {
        start[size_t(i)] = int32_t(reps.size());
        std::fill(occ.begin(), occ.end(), 0);
        for (int k = 0; k < nel; ++k) occ[size_t(s[size_t(k)])] = 1;
        for (int k = 0; k < nel; ++k) {
            const int q = s[size_t(k)];
            for (int p = 1; p <= nact; ++p) {
                if (p == q) {
                    reps.push_back({i + 1, int16_t(tri(q, q) - 1), 1});
                    continue;
                }
                if (occ[size_t(p)]) continue;
                const int nperm = replace(s.data(), nel, q, p, t.data());
                reps.push_back({address(t.data()), int16_t(tri(p, q) - 1), int16_t(nperm % 2 ? -1 : 1)});
            }
        }
        advanc(s.data(), nel, nact);
    }
    start[size_t(nstr)] = int32_t(reps.size());
}

namespace {

// Sparse same-spin Hamiltonian rows of every string; columns by col_of(address).
template <class ColOf>
void string_hamiltonian(const DetSpace& sp, int nel, int nstr, const int32_t* isym, const Ints& in, ColOf col_of,
                        std::vector<int64_t>& start, std::vector<int32_t>& col, std::vector<double>& val) {
    const int n = sp.nact;
    const int32_t* os = sp.orbsym;
    const int nir = sp.nir;
    auto pr = [&](int a, int b) { return sp.prod[(a - 1) + nir * (b - 1)]; };
    start.assign(size_t(nstr) + 1, 0);
    col.clear(), val.clear();
    std::vector<int32_t> s(size_t(nel) + 1), t(size_t(nel) + 1), u(size_t(nel) + 1);
    for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
    Occ oc, ok;
    std::vector<int> empty;
    const Addresser address(n, nel, sp.ifa);
    for (int i = 0; i < nstr; ++i) {
        start[size_t(i)] = int64_t(col.size());
        oc.set(s.data(), nel, n);
        empty.clear();
        for (int p = 1; p <= n; ++p)
            if (!oc.occ[size_t(p)]) empty.push_back(p);
        // Diagonal: the string energy.
        double e = 0;
        for (int a = 0; a < nel; ++a) {
            const int oa = s[size_t(a)];
            e += in.h(oa, oa);
            for (int b = 0; b < a; ++b) {
                const int ob = s[size_t(b)];
                e += in.g(oa, oa, ob, ob) - in.g(oa, ob, oa, ob);
            }
        }
        col.push_back(col_of(i + 1)), val.push_back(e);
        // Singles q -> p of the same irrep.
        for (int a = 0; a < nel; ++a) {
            const int q = s[size_t(a)];
            for (int p : empty) {
                if (os[p - 1] != os[q - 1]) continue;
                double x = in.h(p, q);
                for (int b = 0; b < nel; ++b) {
                    const int o = s[size_t(b)];
                    if (o != q) x += in.g(p, q, o, o) - in.g(p, o, q, o);
                }
                const int nperm = replace(s.data(), nel, q, p, t.data());
                col.push_back(col_of(address(t.data())));
                val.push_back(nperm % 2 ? -x : x);
            }
        }
        // Doubles {q1, q2} -> {p1, p2}, the string irrep kept.
        for (int a = 0; a < nel; ++a)
            for (int b = a + 1; b < nel; ++b) {
                const int q1 = s[size_t(a)], q2 = s[size_t(b)];
                const int gq = pr(os[q1 - 1], os[q2 - 1]);
                for (size_t c = 0; c < empty.size(); ++c)
                    for (size_t d = c + 1; d < empty.size(); ++d) {
                        const int p1 = empty[c], p2 = empty[d];
                        if (pr(os[p1 - 1], os[p2 - 1]) != gq) continue;
                        const double x = in.g(p1, q1, p2, q2) - in.g(p1, q2, p2, q1);
                        const int n1 = replace(s.data(), nel, q1, p1, t.data());
                        const int n2 = replace(t.data(), nel, q2, p2, u.data());
                        col.push_back(col_of(address(u.data())));
                        val.push_back((n1 + n2) % 2 ? -x : x);
                    }
            }
        advanc(s.data(), nel, n);
    }
    start[size_t(nstr)] = int64_t(col.size());
    (void)isym;
}

}  // namespace

void sigma_plan(SigmaPlan& plan, const DetSpace& sp, const double* h1, const double* h2) {
    const int n = sp.nact, nir = sp.nir;
    const Ints in{h1, h2};
    plan = SigmaPlan{};
    plan.same = sp.na == sp.nb;
    plan.npair = n * (n + 1) / 2;
    plan.pirr.assign(size_t(plan.npair), 1);
    plan.ploc.assign(size_t(plan.npair), 0);
    plan.npairg.assign(size_t(nir), 0);
    std::vector<std::vector<int>> members(static_cast<size_t>(nir));
    for (int k = 1; k <= n; ++k)
        for (int l = 1; l <= k; ++l) {
            const int p = tri(k, l) - 1;
            const int g = sp.prod[(sp.orbsym[k - 1] - 1) + nir * (sp.orbsym[l - 1] - 1)];
            plan.pirr[size_t(p)] = g;
            plan.ploc[size_t(p)] = plan.npairg[size_t(g - 1)]++;
            members[size_t(g - 1)].push_back(p + 1);
        }
    plan.gblk.resize(size_t(nir));
    for (int g = 0; g < nir; ++g) {
        const auto& m = members[size_t(g)];
        const size_t np = m.size();
        plan.gblk[size_t(g)].assign(np * np, 0.0);
        for (size_t a = 0; a < np; ++a)
            for (size_t b = 0; b < np; ++b) plan.gblk[size_t(g)][a + np * b] = h2[tri(m[a], m[b]) - 1];
    }
    string_replacements(n, sp.na, sp.nstra, sp.ifa, plan.ra_start, plan.ra);
    string_hamiltonian(
        sp, sp.na, sp.nstra, sp.isyma, in, [](int addr) { return addr; }, plan.fa_start, plan.fa_col, plan.fa_val);
    plan.ra_off = plan.ra;
    for (StrRep& r : plan.ra_off) r.target = sp.offa[r.target - 1];
    if (!plan.same) {
        string_replacements(n, sp.nb, sp.nstrb, sp.ifa, plan.rb_start, plan.rb);
        string_hamiltonian(
            sp, sp.nb, sp.nstrb, sp.isymb, in, [&](int addr) { return sp.posb[addr - 1] - 1; }, plan.fb_start,
            plan.fb_col, plan.fb_val);
    }
    plan.rb_rank = plan.same ? plan.ra : plan.rb;
    for (StrRep& r : plan.rb_rank) r.target = sp.posb[r.target - 1] - 1;
    plan.fa_off.resize(plan.fa_col.size());
    for (size_t f = 0; f < plan.fa_col.size(); ++f) plan.fa_off[f] = sp.offa[plan.fa_col[f] - 1];

    // The alpha-beta kernel. With na = nb the vectors obey C(ib, ia) = s C(ia, ib), and the term
    // sum over pairs P, Q of (P|Q) Ea(P) Eb(Q) C is Z + s Z^T with Z the part P <= Q (the diagonal
    // halved): the kernel forms Z only, about half the products.
    plan.gpair.resize(size_t(nir));
    for (int g = 0; g < nir; ++g) {
        const int np = plan.npairg[size_t(g)];
        std::vector<double>& t = plan.gpair[size_t(g)];
        t = plan.gblk[size_t(g)];
        if (plan.same)
            for (int p = 0; p < np; ++p)
                for (int q = 0; q <= p; ++q) t[size_t(q) + size_t(np) * p] *= q == p ? 0.5 : 0.0;
    }
    auto beta_irrep_rows = [&](int gb, int g) { return sp.nsymb[sp.prod[(gb - 1) + nir * (g - 1)] - 1]; };
    plan.ab_start.assign(size_t(sp.nstra) + 1, 0);
    plan.ab.clear();
    for (int ja = 1; ja <= sp.nstra; ++ja) {
        plan.ab_start[size_t(ja - 1)] = int32_t(plan.ab.size());
        const int gb = sp.partner[sp.isyma[ja - 1] - 1];
        if (sp.nbeta_of(sp.isyma[ja - 1]) == 0) continue;
        const size_t first = plan.ab.size();
        for (int32_t r = plan.ra_start[size_t(ja - 1)]; r < plan.ra_start[size_t(ja)]; ++r) {
            const StrRep& e = plan.ra[size_t(r)];
            const int g = plan.pirr[size_t(e.pair)];
            if (beta_irrep_rows(gb, g) == 0) continue;
            plan.ab.push_back({sp.offa[e.target - 1], int16_t(plan.ploc[size_t(e.pair)]), int8_t(e.sign), int8_t(g)});
        }
        std::sort(plan.ab.begin() + int64_t(first), plan.ab.end(), [](const SigmaPlan::AbRep& x, const SigmaPlan::AbRep& y) {
            return x.irr != y.irr ? x.irr < y.irr : x.ploc < y.ploc;
        });
    }
    plan.ab_start[size_t(sp.nstra)] = int32_t(plan.ab.size());
    plan.dbase.assign(size_t(nir) * (nir + 1), 0);
    for (int gb = 1; gb <= nir; ++gb) {
        int64_t* base = plan.dbase.data() + size_t(gb - 1) * (nir + 1);
        for (int g = 1; g <= nir; ++g) base[g] = base[g - 1] + int64_t(beta_irrep_rows(gb, g)) * plan.npairg[size_t(g - 1)];
    }
    if (sp.na > 0 && sp.nb > 0) {
        const std::vector<int32_t>& rbs = plan.same ? plan.ra_start : plan.rb_start;
        const std::vector<StrRep>& rb = plan.same ? plan.ra : plan.rb;
        std::vector<std::vector<SigmaPlan::DGather>> plus(static_cast<size_t>(nir)), minus(static_cast<size_t>(nir));
        for (int ib = 1; ib <= sp.nstrb; ++ib) {
            const int rank = sp.posb[ib - 1] - 1;
            for (int32_t r = rbs[size_t(ib - 1)]; r < rbs[size_t(ib)]; ++r) {
                const StrRep& e = rb[size_t(r)];
                const int gb = sp.isymb[e.target - 1], g = plan.pirr[size_t(e.pair)];
                const int64_t at = plan.dbase[size_t(gb - 1) * (nir + 1) + g - 1] +
                                   int64_t(rank) * plan.npairg[size_t(g - 1)] + plan.ploc[size_t(e.pair)];
                (e.sign > 0 ? plus : minus)[size_t(gb - 1)].push_back({int32_t(at), sp.posb[e.target - 1] - 1});
            }
        }
        plan.dg_start.assign(2 * size_t(nir) + 1, 0);
        plan.dg.clear();
        for (int gb = 0; gb < nir; ++gb)
            for (auto* list : {&plus[size_t(gb)], &minus[size_t(gb)]}) {
                std::sort(list->begin(), list->end(),
                          [](const SigmaPlan::DGather& x, const SigmaPlan::DGather& y) { return x.dpos < y.dpos; });
                plan.dg.insert(plan.dg.end(), list->begin(), list->end());
                plan.dg_start[size_t(2 * gb + (list == &plus[size_t(gb)] ? 1 : 2))] = int64_t(plan.dg.size());
            }
    }
}

namespace {

// Same-spin rows: dst[0..w) += sum over f of val[f] c[off[f] + 0..w), the entries in order. The
// AVX2 form keeps a block of W in registers and multiplies and adds apart, as the portable one.
template <int W>
[[gnu::noinline, gnu::target("avx2")]] void rows_avx2(double* dst, const double* c, const int32_t* off,
                                                     const double* val, int64_t nf) {
    constexpr int K = W / 4;
    __m256d a[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) a[k] = _mm256_loadu_pd(dst + 4 * k);
    for (int64_t f = 0; f < nf; ++f) {
        const __m256d x = _mm256_broadcast_sd(val + f);
        const double* src = c + off[f];
        if (f + 8 < nf) {  // the rows come from all over the vector: fetch them ahead
            const double* nxt = c + off[f + 8];
#pragma GCC unroll 8
            for (int k = 0; k < W / 8; ++k) _mm_prefetch(reinterpret_cast<const char*>(nxt + 8 * k), _MM_HINT_T0);
        }
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) a[k] = _mm256_add_pd(a[k], _mm256_mul_pd(x, _mm256_loadu_pd(src + 4 * k)));
    }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) _mm256_storeu_pd(dst + 4 * k, a[k]);
}

void rows_plain(double* dst, const double* c, const int32_t* off, const double* val, int64_t nf, int w) {
    double acc[32];
    std::copy(dst, dst + w, acc);
    for (int64_t f = 0; f < nf; ++f) {
        const double x = val[f];
        const double* src = c + off[f];
        for (int t = 0; t < w; ++t) acc[t] += x * src[t];
    }
    std::copy(acc, acc + w, dst);
}

// The chunks of alpha strings: irrep and a run of the irrep's alpha strings.
struct Chunk {
    int ga, first, count;
};

// The alpha strings of irrep ga, ascending.
const int32_t* alpha_strings_of_irrep(const DetSpace& sp, int ga) { return sp.alpha_of(sp.partner[ga - 1]); }

// The alpha same-spin term with the strings of this process's chunks as targets, in blocks of W
// beta columns taken over all the chunks of an irrep, so that the block of the source rows stays
// in cache while every target string reads it.
void same_spin_alpha(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv,
                     const std::vector<Chunk>& chunks, int me, int nproc) {
    constexpr int W = 32;
    const int64_t ndet = sp.ndet;
    for (size_t t0 = 0; t0 < chunks.size();) {
        const int ga = chunks[t0].ga;
        size_t t1 = t0;
        while (t1 < chunks.size() && chunks[t1].ga == ga) ++t1;
        const int nbl = sp.nbeta_of(ga);
        const int32_t* strings = alpha_strings_of_irrep(sp, ga);
        for (int v = 0; v < nv; ++v) {
            const double* cv = c + v * ndet;
            double* sv = sigma + v * ndet;
            for (int c0 = 0; c0 < nbl; c0 += W) {
                const int w = std::min(W, nbl - c0);
                for (size_t t = t0; t < t1; ++t) {
                    if (int(t % size_t(nproc)) != me) continue;
                    const int32_t* ja = strings + chunks[t].first;
                    for (int j = 0; j < chunks[t].count; ++j) {
                        const int ia = ja[j];
                        const int64_t f0 = plan.fa_start[size_t(ia - 1)], nf = plan.fa_start[size_t(ia)] - f0;
                        double* dst = sv + sp.offa[ia - 1] + c0;
                        if (w == W && CPU_AVX2)
                            rows_avx2<W>(dst, cv + c0, plan.fa_off.data() + f0, plan.fa_val.data() + f0, nf);
                        else
                            rows_plain(dst, cv + c0, plan.fa_off.data() + f0, plan.fa_val.data() + f0, nf, w);
                    }
                }
            }
        }
        t0 = t1;
    }
}

// The work of the alpha-beta term: D (the pattern of beta irrep dgb filled in, the rest zero), E,
// the integral columns of the products, and the products of the current source string.
struct ChunkWork {
    std::vector<double> d, e, b;
    int dgb = 0;
    struct Group {
        int irr, e0, n, pmin;
        int64_t boff;
    };
    std::vector<Group> groups;
    std::vector<int64_t> eoff;
    std::vector<double> best;
    std::vector<int> cut;
};

// One chunk of alpha strings of one irrep: their same-spin rows, and the alpha-beta term with each
// string Ja of the chunk as source:
//   D(Q; Ib) = sum over Jb of <Ib| Eb(Q) |Jb> C(Ja, Jb)      (a gather from the row of Ja)
//   E(P; Ib) = sum over Q of (P|Q) D(Q; Ib)                   (dgemm, only the pairs P of Ja)
//   sigma(Ia, Ib) += <Ia| Ea(P) |Ja> E(P; Ib)                 (axpy along the replacements of Ja)
// half: only Q >= P (the triangle of the plan), the products cut into groups of pairs that each
// start their sum at their first pair.
void sigma_chunk(const DetSpace& sp, const SigmaPlan& plan, const double* c, const double* cab, double* sigma, int nv, int ga,
                 const int32_t* ja, int nj, bool half, ChunkWork& w) {
    const int nir = sp.nir;
    const int64_t ndet = sp.ndet;
    const int nbl = sp.nbeta_of(ga);
    const int32_t* bl = sp.beta_of(ga);
    if (nbl == 0) return;
    if (!plan.same) {
        for (int j = 0; j < nj; ++j) {
            const int64_t oi = sp.offa[ja[j] - 1];
            for (int v = 0; v < nv; ++v) {
                const double* row = c + v * ndet + oi;
                double* dst = sigma + v * ndet + oi;
                for (int t = 0; t < nbl; ++t) {
                    const int ib = bl[t];
                    double acc = 0;
                    for (int64_t f = plan.fb_start[size_t(ib - 1)]; f < plan.fb_start[size_t(ib)]; ++f)
                        acc += plan.fb_val[size_t(f)] * row[plan.fb_col[size_t(f)]];
                    dst[t] += acc;
                }
            }
        }
    }
    if (sp.nb == 0 || sp.na == 0) return;

    const int gb = sp.partner[ga - 1];
    const int64_t* base = plan.dbase.data() + size_t(gb - 1) * (nir + 1);
    const int64_t total = base[nir];
    if (w.dgb != gb) {
        if (int64_t(w.d.size()) < total) w.d.resize(size_t(total));
        std::fill(w.d.begin(), w.d.begin() + total, 0.0);
        w.dgb = gb;
    }
    double* d = w.d.data();
    const SigmaPlan::DGather* gp0 = plan.dg.data() + plan.dg_start[size_t(2 * (gb - 1))];
    const SigmaPlan::DGather* gp1 = plan.dg.data() + plan.dg_start[size_t(2 * gb - 1)];
    const SigmaPlan::DGather* gp2 = plan.dg.data() + plan.dg_start[size_t(2 * gb)];
    auto rows_of = [&](int g) { return sp.nsymb[sp.prod[(gb - 1) + nir * (g - 1)] - 1]; };
    const char tt = 'T', nn = 'N';
    const double one = 1.0, zero = 0.0;
    for (int j = 0; j < nj; ++j) {
        const int jaj = ja[j];
        const SigmaPlan::AbRep* r0 = plan.ab.data() + plan.ab_start[size_t(jaj - 1)];
        const int nr = plan.ab_start[size_t(jaj)] - plan.ab_start[size_t(jaj - 1)];
        if (nr == 0) continue;
        // The groups of the products and the place of every column of E.
        w.groups.clear();
        w.eoff.resize(size_t(nr));
        int64_t etot = 0, btot = 0;
        for (int i = 0; i < nr;) {
            const int g = r0[i].irr;
            int k = i;
            while (k < nr && r0[k].irr == g) ++k;
            const int np = plan.npairg[size_t(g - 1)], m = rows_of(g);
            for (int x = i; x < k; ++x) w.eoff[size_t(x)] = etot + int64_t(x - i) * m;
            etot += int64_t(m) * (k - i);
            if (!half) {
                w.groups.push_back({g, i, k - i, 0, btot});
                btot += int64_t(np) * (k - i);
            } else {
                // Cheapest cut: a group costs its sum length times its columns plus about four
                // columns of packing, and a call.
                const double call = 3.0e4 / std::max(m, 1);
                w.best.assign(size_t(k - i) + 1, 0.0);
                w.cut.assign(size_t(k - i) + 1, 0);
                for (int a = k - 1; a >= i; --a) {
                    double bst = -1;
                    for (int e = a + 1; e <= k; ++e) {
                        const double cost = double(np - r0[a].ploc) * (e - a + 4) + call + w.best[size_t(e - i)];
                        if (bst < 0 || cost < bst) bst = cost, w.cut[size_t(a - i)] = e;
                    }
                    w.best[size_t(a - i)] = bst;
                }
                for (int a = i; a < k; a = w.cut[size_t(a - i)]) {
                    const int n = w.cut[size_t(a - i)] - a, pmin = r0[a].ploc;
                    w.groups.push_back({g, a, n, pmin, btot});
                    btot += int64_t(np - pmin) * n;
                }
            }
            i = k;
        }
        if (int64_t(w.b.size()) < btot) w.b.resize(size_t(btot));
        if (int64_t(w.e.size()) < etot) w.e.resize(size_t(etot));
        for (const ChunkWork::Group& gr : w.groups) {
            const int np = plan.npairg[size_t(gr.irr - 1)], kk = np - gr.pmin;
            const double* gt = plan.gpair[size_t(gr.irr - 1)].data();
            for (int x = 0; x < gr.n; ++x)
                std::copy_n(gt + gr.pmin + int64_t(np) * r0[gr.e0 + x].ploc, kk, w.b.data() + gr.boff + int64_t(kk) * x);
        }
        double* e = w.e.data();
        for (int v = 0; v < nv; ++v) {
            const double* row = cab + v * ndet + sp.offa[jaj - 1];
            for (const SigmaPlan::DGather* q = gp0; q < gp1; ++q) d[q->dpos] = row[q->src];
            for (const SigmaPlan::DGather* q = gp1; q < gp2; ++q) d[q->dpos] = -row[q->src];
            for (const ChunkWork::Group& gr : w.groups) {
                int m = rows_of(gr.irr), np = plan.npairg[size_t(gr.irr - 1)], kk = np - gr.pmin, n = gr.n;
                dgemm_(&tt, &nn, &m, &n, &kk, &one, d + base[gr.irr - 1] + gr.pmin, &np, w.b.data() + gr.boff, &kk,
                       &zero, e + w.eoff[size_t(gr.e0)], &m);
            }
            double* sv = sigma + v * ndet;
            for (int x = 0; x < nr; ++x) {
                const int m = rows_of(r0[x].irr);
                const double* src = e + w.eoff[size_t(x)];
                double* dst = sv + r0[x].toff;
                if (r0[x].sign > 0)
                    for (int t = 0; t < m; ++t) dst[t] += src[t];
                else
                    for (int t = 0; t < m; ++t) dst[t] -= src[t];
            }
        }
    }
}

std::vector<Chunk> chunks_of(const DetSpace& sp) {
    std::vector<Chunk> out;
    for (int ga = 1; ga <= sp.nir; ++ga) {
        const int na = sp.nsyma[ga - 1];
        if (na == 0 || sp.nbeta_of(ga) == 0) continue;
        const int nj = 32;
        for (int f = 0; f < na; f += nj) out.push_back({ga, f, std::min(nj, na - f)});
    }
    return out;
}

// The part of y even under the spin flip with parity s, (y + s flip(y)) / 2, into p.
void spin_even_part(const DetSpace& sp, const double* y, double* p, int parity) {
    const double s = (parity % 2) ? -1.0 : 1.0;
    for (int ia = 1; ia <= sp.nstra; ++ia) {
        const int g = sp.isyma[ia - 1];
        const int nbl = sp.nbeta_of(g);
        const int32_t* bl = sp.beta_of(g);
        const int64_t oa = sp.offa[ia - 1];
        for (int t = 0; t < nbl; ++t) {
            const int ib = bl[t];
            if (ib > ia) break;
            if (ib == ia) {
                p[oa + t] = 0.5 * (1.0 + s) * y[oa + t];
                continue;
            }
            const int64_t other = int64_t(sp.offa[ib - 1]) + sp.posb[ia - 1] - 1;
            const double a = y[oa + t], b = y[other];
            p[oa + t] = 0.5 * (a + s * b);
            p[other] = 0.5 * (b + s * a);
        }
    }
}

// spins: with na = nb (half), the parity of each vector. The alpha-beta term of the half then
// reads the even part of each vector: its triangle of pairs gives the whole term only on vectors
// even under the flip, and the even part is what the term of the completed sigma sees.
void sigma_block(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv, bool half,
                 const int32_t* spins) {
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t ndet = sp.ndet;
    std::fill(sigma, sigma + ndet * nv, 0.0);
    const std::vector<Chunk> chunks = chunks_of(sp);
    std::vector<double> even;
    const double* cab = c;
    if (half && sp.na > 0) {
        even.resize(size_t(ndet) * size_t(nv));
        for (int v = 0; v < nv; ++v) spin_even_part(sp, c + v * ndet, even.data() + v * ndet, spins[v]);
        cab = even.data();
    }
    ChunkWork w;
    // The chunks go to the processes in turn: a shared counter would cost as much as the work of
    // a small chunk on a busy machine, and a fixed split gives the same sums in every run.
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    same_spin_alpha(sp, plan, c, sigma, nv, chunks, me, nproc);
    for (size_t t = size_t(me); t < chunks.size(); t += size_t(nproc)) {
        const Chunk& ch = chunks[t];
        sigma_chunk(sp, plan, c, cab, sigma, nv, ch.ga, alpha_strings_of_irrep(sp, ch.ga) + ch.first, ch.count, half,
                    w);
    }
    if (par) pxj_gsumf(2701, sigma, ndet * nv);
    DETSTAT.sigma_wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    DETSTAT.sigma_vectors += nv;
}

// sigma := Y + s flip(Y) over the half ia >= ib; the determinants ia = ib get (1 + s) Y.
void spin_complete(const DetSpace& sp, double* y, int parity) {
    const double s = (parity % 2) ? -1.0 : 1.0;
    for (int ia = 1; ia <= sp.nstra; ++ia) {
        const int g = sp.isyma[ia - 1];
        const int nbl = sp.nbeta_of(g);
        const int32_t* bl = sp.beta_of(g);
        const int64_t oa = sp.offa[ia - 1];
        for (int t = 0; t < nbl; ++t) {
            const int ib = bl[t];
            if (ib > ia) break;
            if (ib == ia) {
                y[oa + t] *= 1.0 + s;
                continue;
            }
            const int64_t other = int64_t(sp.offa[ib - 1]) + sp.posb[ia - 1] - 1;
            const double a = y[oa + t], b = y[other];
            y[oa + t] = a + s * b;
            y[other] = b + s * a;
        }
    }
}

}  // namespace

void retab(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma) {
    sigma_block(sp, plan, c, sigma, 1, false, nullptr);
}

void rinab(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv) {
    sigma_block(sp, plan, c, sigma, nv, false, nullptr);
}

void retab0(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int spin) {
    sigma_block(sp, plan, c, sigma, 1, true, &spin);
    spin_complete(sp, sigma, spin);
}

void rinab0(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv, const int32_t* spins) {
    sigma_block(sp, plan, c, sigma, nv, true, spins);
    for (int v = 0; v < nv; ++v) spin_complete(sp, sigma + int64_t(v) * sp.ndet, spins[v]);
}

void spin_symmetrize(const DetSpace& sp, double* c, int parity) {
    const double s = (parity % 2) ? -1.0 : 1.0;
    for (int ia = 1; ia <= sp.nstra; ++ia) {
        const int g = sp.isyma[ia - 1];
        const int nbl = sp.nbeta_of(g);
        const int32_t* bl = sp.beta_of(g);
        const int64_t oa = sp.offa[ia - 1];
        for (int t = 0; t < nbl; ++t) {
            const int ib = bl[t];
            if (ib > ia) break;
            if (ib == ia) {
                if (s < 0) c[oa + t] = 0.0;
                continue;
            }
            c[int64_t(sp.offa[ib - 1]) + sp.posb[ia - 1] - 1] = s * c[oa + t];
        }
    }
}

void getq(const DetSpace& sp, const double* h1, const double* h2, double* diag) {
    const Ints in{h1, h2};
    const int n = sp.nact, na = sp.na, nb = sp.nb;
    std::fill(diag, diag + sp.ndet, 0.0);
    auto energy = [&](const int32_t* s, int nel) {
        double e = 0;
        for (int a = 0; a < nel; ++a) {
            e += in.h(s[a], s[a]);
            for (int b = 0; b < a; ++b) e += in.g(s[a], s[a], s[b], s[b]) - in.g(s[a], s[b], s[a], s[b]);
        }
        return e;
    };
    std::vector<int32_t> sa(size_t(na) + 1), sb(size_t(nb) + 1);
    // Beta string energies by lexical address.
    std::vector<double> eb(static_cast<size_t>(sp.nstrb));
    std::vector<std::vector<int32_t>> bstr(static_cast<size_t>(sp.nstrb));
    for (int k = 0; k < nb; ++k) sb[size_t(k)] = k + 1;
    for (int ib = 0; ib < sp.nstrb; ++ib) {
        eb[size_t(ib)] = energy(sb.data(), nb);
        bstr[size_t(ib)].assign(sb.begin(), sb.begin() + nb);
        advanc(sb.data(), nb, n);
    }
    for (int k = 0; k < na; ++k) sa[size_t(k)] = k + 1;
    std::vector<double> jrow(size_t(n) + 1);
    for (int ia = 1; ia <= sp.nstra; ++ia) {
        const double ea = energy(sa.data(), na);
        // Coulomb of every orbital with the alpha string.
        for (int o = 1; o <= n; ++o) {
            double x = 0;
            for (int a = 0; a < na; ++a) x += in.g(sa[size_t(a)], sa[size_t(a)], o, o);
            jrow[size_t(o)] = x;
        }
        const int g = sp.isyma[ia - 1];
        const int nbl = sp.nbeta_of(g);
        const int32_t* bl = sp.beta_of(g);
        const int64_t oa = sp.offa[ia - 1];
        for (int t = 0; t < nbl; ++t) {
            const auto& s = bstr[size_t(bl[t] - 1)];
            double x = ea + eb[size_t(bl[t] - 1)];
            for (int b = 0; b < nb; ++b) x += jrow[size_t(s[size_t(b)])];
            diag[oa + t] = x;
        }
        advanc(sa.data(), na, n);
    }
}

void retspin(const DetSpace& sp, const double* c, int nv, double* s) {
    const int n = sp.nact, na = sp.na, nb = sp.nb;
    const int64_t ndet = sp.ndet;
    // S^2 = Sz^2 + N/2 - (doubly occupied) + the exchange terms, summed over the determinants; the
    // processes share the alpha strings and add their parts.
    std::vector<double> s2(size_t(nv), 0.0);
    std::vector<int32_t> sa(size_t(na) + 1), ta(size_t(na) + 1), tb(size_t(nb) + 1);
    std::vector<std::vector<int32_t>> bstr(size_t(sp.nstrb));
    {
        std::vector<int32_t> sb(size_t(nb) + 1);
        for (int k = 0; k < nb; ++k) sb[size_t(k)] = k + 1;
        for (int ib = 0; ib < sp.nstrb; ++ib) {
            bstr[size_t(ib)].assign(sb.begin(), sb.begin() + nb);
            advanc(sb.data(), nb, n);
        }
    }
    const Addresser adda(n, na, sp.ifa), addb(n, nb, sp.ifa);
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    for (int k = 0; k < na; ++k) sa[size_t(k)] = k + 1;
    std::vector<char> occa(size_t(n) + 1), occb(size_t(n) + 1);
    std::vector<int> aonly, bonly;
    for (int ia = 1; ia <= sp.nstra; ++ia, advanc(sa.data(), na, n)) {
        if ((ia - 1) % nproc != me) continue;
        const int g = sp.isyma[ia - 1];
        const int nbl = sp.nbeta_of(g);
        const int32_t* bl = sp.beta_of(g);
        const int64_t oa = sp.offa[ia - 1];
        std::fill(occa.begin(), occa.end(), 0);
        for (int k = 0; k < na; ++k) occa[size_t(sa[size_t(k)])] = 1;
        for (int t = 0; t < nbl; ++t) {
            const int64_t at = oa + t;
            bool big = false;
            for (int v = 0; v < nv && !big; ++v) big = std::fabs(c[at + v * ndet]) >= 1.0e-10;
            if (!big) continue;
            const auto& b = bstr[size_t(bl[t] - 1)];
            std::fill(occb.begin(), occb.end(), 0);
            for (int k = 0; k < nb; ++k) occb[size_t(b[size_t(k)])] = 1;
            int nd = 0;
            aonly.clear(), bonly.clear();
            for (int o = 1; o <= n; ++o) {
                if (occa[size_t(o)] && occb[size_t(o)])
                    ++nd;
                else if (occa[size_t(o)])
                    aonly.push_back(o);
                else if (occb[size_t(o)])
                    bonly.push_back(o);
            }
            for (int v = 0; v < nv; ++v) {
                const double x = c[at + v * ndet];
                s2[size_t(v)] -= nd * x * x;
            }
            for (int a : aonly)
                for (int bo : bonly) {
                    const int pa = replace(sa.data(), na, a, bo, ta.data());
                    const int pb = replace(b.data(), nb, bo, a, tb.data());
                    const double sign = (pa + pb + 1) % 2 ? -1.0 : 1.0;
                    const int64_t j = int64_t(sp.offa[adda(ta.data()) - 1]) + sp.posb[addb(tb.data()) - 1] - 1;
                    for (int v = 0; v < nv; ++v) s2[size_t(v)] += sign * c[at + v * ndet] * c[j + v * ndet];
                }
        }
    }
    if (par) pxj_gsumf(2702, s2.data(), nv);
    for (int v = 0; v < nv; ++v) {
        const double x = s2[size_t(v)] + 0.25 * (na - nb) * (na - nb) + 0.5 * (na + nb);
        s[v] = (std::sqrt(4.0 * std::fabs(x) + 1.0) - 1.0) * 0.5;
    }
}

}  // namespace korvid
