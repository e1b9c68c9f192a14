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

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "core/blas.h"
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
}

namespace {

// One chunk of alpha strings of one irrep: their same-spin rows and the alpha-beta term with the
// chunk as source strings, for nv vectors; the alpha-beta term weighted by fab.
struct ChunkWork {
    std::vector<double> d, e;
    std::vector<int64_t> base, slot;
    std::vector<int> ncol;
    std::vector<int32_t> nbt;
};

void sigma_chunk(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv, int ga,
                 const int32_t* ja, int nj, double fab, ChunkWork& w) {
    const int nir = sp.nir;
    const int64_t ndet = sp.ndet;
    const int gb = sp.partner[ga - 1];
    const int nbl = sp.nbeta_of(ga);
    const int32_t* bl = sp.beta_of(ga);
    if (nbl == 0) return;
    const std::vector<int32_t>& rbs = plan.same ? plan.ra_start : plan.rb_start;
    const StrRep* rb = plan.rb_rank.data();
    const StrRep* ra = plan.ra_off.data();
    const int* pirr = plan.pirr.data();
    const int* ploc = plan.ploc.data();
    // Same-spin terms with the chunk's strings as targets.
    for (int j = 0; j < nj; ++j) {
        const int ia = ja[j];
        const int64_t oi = sp.offa[ia - 1];
        for (int64_t f = plan.fa_start[size_t(ia - 1)]; f < plan.fa_start[size_t(ia)]; ++f) {
            const int jj = plan.fa_col[size_t(f)];
            const double x = plan.fa_val[size_t(f)];
            const int64_t oj = sp.offa[jj - 1];
            for (int v = 0; v < nv; ++v) {
                const double* src = c + v * ndet + oj;
                double* dst = sigma + v * ndet + oi;
                for (int t = 0; t < nbl; ++t) dst[t] += x * src[t];
            }
        }
        if (!plan.same) {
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

    // Alpha-beta term: D and E per pair irrep g hold the pairs of g as rows and, as columns, the
    // strings of the chunk with their vectors, each over the beta strings of irrep gb x g. Pair p
    // starts its row at slot[p] and steps nbt[p] from one (string, vector) column block to the next.
    w.base.assign(size_t(nir) + 1, 0);
    w.ncol.assign(size_t(nir), 0);
    for (int g = 1; g <= nir; ++g) {
        const int gt = sp.prod[(gb - 1) + nir * (g - 1)];
        const int nbt = sp.nsymb[gt - 1];
        w.ncol[size_t(g - 1)] = nj * nv * nbt;
        w.base[size_t(g)] = w.base[size_t(g - 1)] + int64_t(plan.npairg[size_t(g - 1)]) * w.ncol[size_t(g - 1)];
    }
    const int npair = plan.npair;
    w.slot.resize(size_t(npair));
    w.nbt.resize(size_t(npair));
    for (int p = 0; p < npair; ++p) {
        const int g = pirr[p];
        w.nbt[size_t(p)] = w.ncol[size_t(g - 1)] / (nj * nv);
        w.slot[size_t(p)] = w.base[size_t(g - 1)] + int64_t(ploc[p]) * w.ncol[size_t(g - 1)];
    }
    const int64_t* slot = w.slot.data();
    const int32_t* nbtp = w.nbt.data();
    const int64_t total = w.base[size_t(nir)];
    if (int64_t(w.d.size()) < total) w.d.resize(size_t(total)), w.e.resize(size_t(total));
    std::fill(w.d.begin(), w.d.begin() + total, 0.0);
    double* d = w.d.data();
    for (int j = 0; j < nj; ++j)
        for (int v = 0; v < nv; ++v) {
            const double* row = c + v * ndet + sp.offa[ja[j] - 1];
            const int jv = j * nv + v;
            for (int t = 0; t < nbl; ++t) {
                const double x = row[t];
                if (x == 0.0) continue;
                const int jb = bl[t];
                const StrRep* r1 = rb + rbs[size_t(jb)];
                for (const StrRep* rp = rb + rbs[size_t(jb - 1)]; rp < r1; ++rp)
                    d[slot[rp->pair] + int64_t(jv) * nbtp[rp->pair] + rp->target] += rp->sign * x;
            }
        }
    for (int g = 1; g <= nir; ++g) {
        const int np = plan.npairg[size_t(g - 1)], ncol = w.ncol[size_t(g - 1)];
        if (np == 0 || ncol == 0) continue;
        const char nn = 'N';
        const double one = 1.0, zero = 0.0;
        dgemm_(&nn, &nn, &ncol, &np, &np, &one, d + w.base[size_t(g - 1)], &ncol, plan.gblk[size_t(g - 1)].data(), &np,
               &zero, w.e.data() + w.base[size_t(g - 1)], &ncol);
    }
    const double* e = w.e.data();
    for (int j = 0; j < nj; ++j) {
        const int jaj = ja[j];
        const StrRep* r1 = ra + plan.ra_start[size_t(jaj)];
        for (const StrRep* rp = ra + plan.ra_start[size_t(jaj - 1)]; rp < r1; ++rp) {
            const int nbt = nbtp[rp->pair];
            if (nbt == 0) continue;
            const double x = fab * rp->sign;
            for (int v = 0; v < nv; ++v) {
                const double* src = e + slot[rp->pair] + int64_t(j * nv + v) * nbt;
                double* dst = sigma + v * ndet + rp->target;
                for (int t = 0; t < nbt; ++t) dst[t] += x * src[t];
            }
        }
    }
}

// The chunks of alpha strings: irrep and a run of the irrep's alpha strings.
struct Chunk {
    int ga, first, count;
};

std::vector<Chunk> chunks_of(const DetSpace& sp, const SigmaPlan& plan, int nv) {
    std::vector<Chunk> out;
    const int nir = sp.nir;
    for (int ga = 1; ga <= nir; ++ga) {
        const int na = sp.nsyma[ga - 1];
        if (na == 0 || sp.nbeta_of(ga) == 0) continue;
        const int gb = sp.partner[ga - 1];
        int64_t per = 0;  // D words of one alpha string and one vector
        for (int g = 1; g <= nir; ++g)
            per += int64_t(plan.npairg[size_t(g - 1)]) * sp.nsymb[sp.prod[(gb - 1) + nir * (g - 1)] - 1];
        const int64_t budget = 1 << 17;
        const int nj = int(std::max<int64_t>(1, std::min<int64_t>(na, budget / std::max<int64_t>(1, per * nv))));
        for (int f = 0; f < na; f += nj) out.push_back({ga, f, std::min(nj, na - f)});
    }
    return out;
}

// The alpha strings of irrep ga, ascending.
const int32_t* alpha_strings_of_irrep(const DetSpace& sp, int ga) { return sp.alpha_of(sp.partner[ga - 1]); }

void sigma_block(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv, double fab) {
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t ndet = sp.ndet;
    std::fill(sigma, sigma + ndet * nv, 0.0);
    const std::vector<Chunk> chunks = chunks_of(sp, plan, nv);
    ChunkWork w;
    // The chunks go to the processes in turn: a chunk is a few milliseconds of work, so asking a
    // shared counter for each would cost as much as the work on a busy machine, and a fixed split
    // gives the same sums in every run.
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    for (size_t t = size_t(me); t < chunks.size(); t += size_t(nproc)) {
        const Chunk& ch = chunks[t];
        sigma_chunk(sp, plan, c, sigma, nv, ch.ga, alpha_strings_of_irrep(sp, ch.ga) + ch.first, ch.count, fab, w);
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
    sigma_block(sp, plan, c, sigma, 1, 1.0);
}

void rinab(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv) {
    sigma_block(sp, plan, c, sigma, nv, 1.0);
}

void retab0(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int spin) {
    sigma_block(sp, plan, c, sigma, 1, 0.5);
    spin_complete(sp, sigma, spin);
}

void rinab0(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv, const int32_t* spins) {
    sigma_block(sp, plan, c, sigma, nv, 0.5);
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
