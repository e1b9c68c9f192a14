// The sigma kernels of the second-order CI: H times a batch of vectors over the space of the
// zeroth-order, single and double external determinants. Every coupling between two
// determinants is formed once and applied both ways: an alpha replacement from the alpha string
// that holds its lowest orbital, a beta replacement upwards from the beta string that holds its
// lower orbital.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ci/detstr.h"
#include "ci/soci_internal.h"

namespace korvid {

namespace {

// The number of electrons of the n-string s strictly between orbitals a and b.
int between(const int32_t* s, int n, int a, int b) {
    // The order of a and b does not matter and neither is counted. In the string 1 3 5, a = 1 and
    // b = 4 give 1, for orbital 3.
    const int lo = std::min(a, b), hi = std::max(a, b);
    int k = 0;
    for (int m = 0; m < n; ++m) k += (s[m] > lo && s[m] < hi) ? 1 : 0;
    return k;
}

bool holds(const int32_t* s, int n, int o) {
    for (int m = 0; m < n; ++m)
        if (s[m] == o) return true;
    return false;
}

// s with orbital q replaced by p, ascending, into out; returns the sign of a+(p) a(q).
int replace(const int32_t* s, int n, int q, int p, int32_t* out) {
    // s must hold q and lack p: without q, out would receive n + 1 entries. out must not be s,
    // since p can be written over an entry not yet read. For s = 1 3 5, q = 1 and p = 4 the result
    // is 3 4 5.
    int k = 0;
    bool placed = false;
    for (int m = 0; m < n; ++m) {
        if (s[m] == q) continue;
        if (!placed && p < s[m]) out[k++] = p, placed = true;
        out[k++] = s[m];
    }
    if (!placed) out[k++] = p;
    // Bringing p to its place passes each electron between q and p once, so the parity of that
    // number is the sign; the example passes orbital 3 alone and gives -1.
    return (between(s, n, q, p) % 2) ? -1 : 1;
}

int level_of(const int32_t* s, int n, int nact) {
    int l = 0;
    for (int m = 0; m < n; ++m) l += s[m] > nact ? 1 : 0;
    return l;
}

// Upward single replacements of every string of one spin whose target has level 2 or less.
void string_reps(const SoSpace& sp, int nel, int ntot, const std::vector<int32_t>& str, bool alpha,
                 std::vector<int32_t>& start, std::vector<SoRep>& reps) {
    // start has one entry more than there are strings, so the records of string i run from
    // start[i] up to start[i + 1] exclusive, even when there are none. i counts from zero, the
    // stored targets from one.
    start.assign(size_t(ntot) + 1, 0);
    reps.clear();
    std::vector<int32_t> t(size_t(std::max(nel, 1)));
    for (int i = 0; i < ntot; ++i) {
        start[size_t(i)] = int32_t(reps.size());
        const int32_t* s = str.data() + size_t(i) * nel;
        for (int m = 0; m < nel; ++m) {
            const int q = s[m];
            for (int p = q + 1; p <= sp.norb; ++p) {
                if (holds(s, nel, p)) continue;
                const int sign = replace(s, nel, q, p, t.data());
                // soindex has addresses for at most two external electrons, so this test must come
                // before it is called.
                if (level_of(t.data(), nel, sp.nact) > 2) continue;
                const int32_t j =
                    soindex(t.data(), nel, sp.nact, sp.next, sp.c, alpha, sp.ibina.data(), sp.ibine.data());
                // The triangular pair number relies on p > q: p = 3 and q = 1 give 3 + 1 = 4.
                reps.push_back({j, int32_t(sp.ioff[size_t(p)] + q), int16_t(sign), int16_t(p), int16_t(q)});
            }
        }
    }
    start[size_t(ntot)] = int32_t(reps.size());
}

// Adds e C(y) to S(x) and e C(x) to S(y) over n consecutive positions of nv vectors.
template <int NV>
inline void both_ways(const SoSpace& sp, const double* c, double* s, int nvec, int64_t x, int64_t y, int32_t n,
                      double e) {
    const int nv = NV == 1 ? 1 : nvec;
    const int64_t nd = sp.nsodet;
    for (int v = 0; v < nv; ++v) {
        // x and y count from one, hence the shift by one place. The two runs must not overlap, and
        // a determinant coupled with itself would be added twice, which is why the diagonal is
        // handled elsewhere.
        const double* cv = c + v * nd - 1;
        double* sv = s + v * nd - 1;
        for (int32_t k = 0; k < n; ++k) {
            sv[x + k] += e * cv[y + k];
            sv[y + k] += e * cv[x + k];
        }
    }
}

// The alpha couplings generated from the alpha strings of one level. half: the S family, which
// forms an alpha-beta coupling only from beta source strings with an index above that of the
// alpha string, and half of it at the equal index.
template <int NV>
void alpha_level(const SoSpace& sp, int level, bool half, const double* c, double* s, int nvec) {
    const int na = sp.na, nb = sp.nb;
    const SoTables& t = sp.t;
    // Strings are numbered level by level, so a level is one contiguous range. With na0 = 6 and
    // na01 = 18, level 1 is strings 7 to 18; for an empty level last is below first and the loop
    // does nothing.
    const int32_t first = level == 0 ? 1 : level == 1 ? sp.c.na0 + 1 : sp.c.na01 + 1;
    const int32_t last = level == 0 ? sp.c.na0 : level == 1 ? sp.c.na01 : sp.c.natot;
    std::vector<int32_t> t1(size_t(std::max(na, 1))), t2(size_t(std::max(na, 1)));
    // The singles of the current string, by the irrep of their target.
    std::vector<std::vector<SoRep>> bysym(size_t(sp.nir));
    for (int32_t ia = first; ia <= last; ++ia) {
        const int32_t* str = sp.astr.data() + size_t(ia - 1) * na;
        const int64_t oi = t.iaoff[size_t(ia - 1)];
        const int32_t li = sp.seglen(ia);
        const int32_t* seg = sp.segment(ia);
        for (auto& v : bysym) v.clear();
        for (int32_t r = sp.arep_start[size_t(ia - 1)]; r < sp.arep_start[size_t(ia)]; ++r) {
            const SoRep& rep = sp.arep[size_t(r)];
            bysym[size_t(t.isyma[size_t(rep.target - 1)] - 1)].push_back(rep);
        }
        for (int32_t r = sp.arep_start[size_t(ia - 1)]; r < sp.arep_start[size_t(ia)]; ++r) {
            const SoRep& rep = sp.arep[size_t(r)];
            const int32_t ja = rep.target;
            const int p = rep.c, q = rep.r;
            const int64_t oj = t.iaoff[size_t(ja - 1)];
            // For ia and ja of one irrep both segments come from the same level-ordered beta list,
            // so the shorter is the beginning of the longer and rank k names the same beta string
            // in both.
            const int32_t shared = std::min(li, sp.seglen(ja));
            // Single with the beta string unchanged.
            if (sp.isymo[size_t(p - 1)] == sp.isymo[size_t(q - 1)] && shared > 0) {
                // The part that does not depend on the beta string is summed once. The term k == q
                // would cancel itself, Coulomb against exchange, so it is left out.
                double e0 = sp.h(p, q);
                for (int m = 0; m < na; ++m) {
                    const int k = str[m];
                    if (k != q) e0 += sp.g(p, q, k, k) - sp.g(p, k, q, k);
                }
                for (int32_t k = 0; k < shared; ++k) {
                    const int32_t jb = seg[k];
                    const int32_t* bs = sp.bstr.data() + size_t(jb - 1) * nb;
                    double e = e0;
                    for (int m = 0; m < nb; ++m) e += sp.g(p, q, bs[m], bs[m]);
                    both_ways<NV>(sp, c, s, nvec, oi + k + 1, oj + k + 1, 1, rep.sign * e);
                }
            }
            // Doubles q -> p, u -> w with q the lowest orbital and p < w.
            {
                // t1 keeps the intermediate string, on which the second sign must be taken.
                // string_reps left out intermediates above level 2, but no double is lost: if p is
                // external, w > p is external too, and u -> w cannot lower the level again.
                replace(str, na, q, p, t1.data());
                const int gpq = t.multab[size_t(sp.isymo[size_t(p - 1)] - 1 + sp.nir * (sp.isymo[size_t(q - 1)] - 1))];
                for (int m = 0; m < na; ++m) {
                    const int u = str[m];
                    // u > q and w > p fix one order for each double. From 1 2 to 3 4 the case q =
                    // 1, p = 3, u = 2, w = 4 is taken, while p = 4, w = 3 is not. w may lie below
                    // u.
                    if (u <= q) continue;
                    for (int w = p + 1; w <= sp.norb; ++w) {
                        if (holds(str, na, w)) continue;
                        const int guw =
                            t.multab[size_t(sp.isymo[size_t(u - 1)] - 1 + sp.nir * (sp.isymo[size_t(w - 1)] - 1))];
                        // Only with equal pair irreps is the integral allowed by symmetry and the
                        // irrep of the string kept, which the shared segment below depends on.
                        if (guw != gpq) continue;
                        const int sign2 = replace(t1.data(), na, u, w, t2.data());
                        if (level_of(t2.data(), na, sp.nact) > 2) continue;
                        const int32_t ka =
                            soindex(t2.data(), na, sp.nact, sp.next, sp.c, true, sp.ibina.data(), sp.ibine.data());
                        const int32_t n2 = std::min(li, sp.seglen(ka));
                        if (n2 <= 0) continue;
                        const double e = rep.sign * sign2 * (sp.g(p, q, w, u) - sp.g(p, u, w, q));
                        both_ways<NV>(sp, c, s, nvec, oi + 1, t.iaoff[size_t(ka - 1)] + 1, n2, e);
                    }
                }
            }
        }
        // Alpha-beta: every single of the string with every upward beta single jb -> kb; the
        // element (pq|rc) joins (ia, jb) with (ja, kb) and (ia, kb) with (ja, jb). The beta
        // strings of the segment of ia are taken as jb (upward replacements) and as kb
        // (downward ones).
        if (nb == 0 || sp.arep_start[size_t(ia)] == sp.arep_start[size_t(ia - 1)]) continue;
        for (int32_t k = 0; k < li; ++k) {
            const int32_t x = seg[k];
            const int64_t px = oi + k + 1;
            // x = jb, the source of the beta replacement.
            if (!half || x >= ia) {
                // A term with alpha source ia and beta source x has a mirror image with the
                // sources exchanged, which spin_complete supplies. At x == ia the term and its
                // image both arise here, so each gets half the weight.
                const double wt = half && x == ia ? 0.5 : 1.0;
                for (int32_t r = sp.brep_start[size_t(x - 1)]; r < sp.brep_start[size_t(x)]; ++r) {
                    const SoRep& br = sp.brep[size_t(r)];
                    const int32_t kb = br.target;
                    const int lk = sp.blev[size_t(kb - 1)];
                    const int64_t pk = t.ibpos[size_t(kb - 1)];
                    const double f = wt * br.sign;
                    // isympr turns the irrep of kb into the alpha irrep that pairs with it, so the
                    // bucket holds just the singles whose target can stand beside kb.
                    for (const SoRep& ar : bysym[size_t(t.isympr[size_t(t.isymb[size_t(kb - 1)] - 1)] - 1)]) {
                        // Beyond two external electrons in all, the pair has no place in the
                        // vector, and the sum of offset and rank would fall outside the segment of
                        // the target.
                        if (sp.alev[size_t(ar.target - 1)] + lk > 2) continue;
                        both_ways<NV>(sp, c, s, nvec, px, t.iaoff[size_t(ar.target - 1)] + pk, 1,
                                      f * ar.sign * sp.gp(ar.pair, br.pair));
                    }
                }
            }
            // x = kb, reached from a lower beta string jb.
            for (int32_t r = sp.bdown_start[size_t(x - 1)]; r < sp.bdown_start[size_t(x)]; ++r) {
                const SoRep& br = sp.bdown[size_t(r)];
                const int32_t jb = br.target;
                // The rule for half goes by the source of the beta replacement, which is jb here
                // and not x.
                if (half && jb < ia) continue;
                const double wt = half && jb == ia ? 0.5 : 1.0;
                const int lj = sp.blev[size_t(jb - 1)];
                const int64_t pj = t.ibpos[size_t(jb - 1)];
                // The sign stored for jb -> kb also serves the way back, as the same electrons lie
                // between the two orbitals.
                const double f = wt * br.sign;
                for (const SoRep& ar : bysym[size_t(t.isympr[size_t(t.isymb[size_t(jb - 1)] - 1)] - 1)]) {
                    if (sp.alev[size_t(ar.target - 1)] + lj > 2) continue;
                    both_ways<NV>(sp, c, s, nvec, px, t.iaoff[size_t(ar.target - 1)] + pj, 1,
                                  f * ar.sign * sp.gp(ar.pair, br.pair));
                }
            }
        }
    }
}

// The couplings that change only the beta string, for every alpha string whose segment holds
// both beta strings, and the diagonal.
template <int NV>
void beta_side(const SoSpace& sp, const double* c, double* s, int nvec, const double* hdiag) {
    const int na = sp.na, nb = sp.nb;
    const SoTables& t = sp.t;
    std::vector<int32_t> t1(size_t(std::max(nb, 1))), t2(size_t(std::max(nb, 1)));
    // The alpha strings that pair with beta strings of irrep g up to alpha level lmax.
    auto partners = [&](int g, int lmax, const int32_t*& list, int32_t& n) {
        // Group g is ordered by level, so lmax only moves its end: 2 takes the whole group, 1
        // stops before the level 2 strings and 0 before those of level 1. The starts count from
        // one, hence the - 1 below.
        const int32_t lo = t.ia0sta[size_t(g - 1)];
        const int32_t hi = lmax == 2   ? t.ia0sta[size_t(g)]
                           : lmax == 1 ? t.ia2sta[size_t(g - 1)]
                                       : t.ia1sta[size_t(g - 1)];
        list = t.ialist.data() + lo - 1;
        n = hi - lo;
    };
    for (int32_t jb = 1; jb <= sp.c.nbtot; ++jb) {
        const int32_t* str = sp.bstr.data() + size_t(jb - 1) * nb;
        const int g = t.isymb[size_t(jb - 1)];
        const int lj = sp.blev[size_t(jb - 1)];
        const int64_t pj = t.ibpos[size_t(jb - 1)];
        for (int32_t r = sp.brep_start[size_t(jb - 1)]; r < sp.brep_start[size_t(jb)]; ++r) {
            const SoRep& br = sp.brep[size_t(r)];
            const int p = br.c, q = br.r;
            const int32_t kb = br.target;
            const int lk = sp.blev[size_t(kb - 1)];
            const int64_t pk = t.ibpos[size_t(kb - 1)];
            const int32_t* list;
            int32_t n;
            // Single.
            if (sp.isymo[size_t(p - 1)] == sp.isymo[size_t(q - 1)]) {
                double e0 = sp.h(p, q);
                for (int m = 0; m < nb; ++m) {
                    const int k = str[m];
                    if (k != q) e0 += sp.g(p, q, k, k) - sp.g(p, k, q, k);
                }
                // Both determinants must stay within two external electrons, so the higher beta
                // level sets the limit: lj = 0 and lk = 1 allow alpha levels 0 and 1.
                partners(g, 2 - std::max(lj, lk), list, n);
                for (int32_t x = 0; x < n; ++x) {
                    const int32_t ia = list[x];
                    const int32_t* as = sp.astr.data() + size_t(ia - 1) * na;
                    double e = e0;
                    for (int m = 0; m < na; ++m) e += sp.gp(br.pair, sp.ioff[size_t(as[m])] + as[m]);
                    const int64_t oa = t.iaoff[size_t(ia - 1)];
                    both_ways<NV>(sp, c, s, nvec, oa + pj, oa + pk, 1, br.sign * e);
                }
            }
            // Doubles q -> p, u -> w with q the lowest orbital and p < w.
            replace(str, nb, q, p, t1.data());
            const int gpq = t.multab[size_t(sp.isymo[size_t(p - 1)] - 1 + sp.nir * (sp.isymo[size_t(q - 1)] - 1))];
            for (int m = 0; m < nb; ++m) {
                const int u = str[m];
                if (u <= q) continue;
                for (int w = p + 1; w <= sp.norb; ++w) {
                    if (holds(str, nb, w)) continue;
                    const int guw =
                        t.multab[size_t(sp.isymo[size_t(u - 1)] - 1 + sp.nir * (sp.isymo[size_t(w - 1)] - 1))];
                    if (guw != gpq) continue;
                    const int sign2 = replace(t1.data(), nb, u, w, t2.data());
                    const int lw = level_of(t2.data(), nb, sp.nact);
                    if (lw > 2) continue;
                    const int32_t kb2 =
                        soindex(t2.data(), nb, sp.nact, sp.next, sp.c, false, sp.ibina.data(), sp.ibine.data());
                    const int64_t pk2 = t.ibpos[size_t(kb2 - 1)];
                    const double e = br.sign * sign2 * (sp.g(p, q, w, u) - sp.g(p, u, w, q));
                    partners(g, 2 - std::max(lj, lw), list, n);
                    for (int32_t x = 0; x < n; ++x) {
                        const int64_t oa = t.iaoff[size_t(list[x] - 1)];
                        both_ways<NV>(sp, c, s, nvec, oa + pj, oa + pk2, 1, e);
                    }
                }
            }
        }
    }
    const int nv = NV == 1 ? 1 : nvec;
    for (int v = 0; v < nv; ++v) {
        const double* cv = c + int64_t(v) * sp.nsodet;
        double* sv = s + int64_t(v) * sp.nsodet;
        for (int64_t x = 0; x < sp.nsodet; ++x) sv[x] += hdiag[x] * cv[x];
    }
}

// The S family's end: sigma completed by the spin symmetry of each vector, then the diagonal.
template <int NV>
void spin_complete(const SoSpace& sp, const double* c, double* s, int nvec, const double* hdiag, const int32_t* spin) {
    // This needs na == nb, so that alpha and beta strings share one numbering and (ib, ia) exists
    // whenever (ia, ib) does. Each vector must already satisfy C(ib, ia) = w C(ia, ib); the
    // beta-only terms and the mirrored alpha-beta terms, which alpha_level did not form, follow
    // from that.
    const SoTables& t = sp.t;
    const int nv = NV == 1 ? 1 : nvec;
    for (int v = 0; v < nv; ++v) {
        const double w = (spin[v] % 2) ? -1.0 : 1.0;
        double* sv = s + int64_t(v) * sp.nsodet - 1;
        for (int32_t ia = 1; ia <= sp.c.natot; ++ia) {
            const int32_t* seg = sp.segment(ia);
            const int32_t n = sp.seglen(ia);
            const int64_t oa = t.iaoff[size_t(ia - 1)];
            for (int32_t k = 0; k < n; ++k) {
                const int32_t ib = seg[k];
                // Each mirrored pair is handled once, from the member with the larger alpha index;
                // a second visit would add the images again.
                if (ib > ia) continue;
                const int64_t x = oa + t.ibpos[size_t(ib - 1)];
                const int64_t y = int64_t(t.iaoff[size_t(ib - 1)]) + t.ibpos[size_t(ia - 1)];
                if (ib == ia) {
                    // This determinant is its own image, so its sum is doubled for w = 1 and
                    // vanishes for w = -1.
                    sv[y] += w * sv[y];
                } else {
                    // Both sums are read before either is written. With sx = 3, sy = 1 and w = -1
                    // they become 2 and -2; with the new sv[x] in place of sx the second would be
                    // -1.
                    const double sx = sv[x], sy = sv[y];
                    sv[x] = sx + w * sy;
                    sv[y] = sy + w * sx;
                }
            }
        }
        const double* cv = c + int64_t(v) * sp.nsodet;
        // The diagonal has no missing image, so adding it before the loop above would count it
        // twice. sv is shifted by one place, hence x + 1.
        for (int64_t x = 0; x < sp.nsodet; ++x) sv[x + 1] += hdiag[x] * cv[x];
    }
}

void clear(const SoSpace& sp, double* s, int nvec) { std::fill(s, s + int64_t(nvec) * sp.nsodet, 0.0); }

}  // namespace

void soci_space(SoSpace& sp, const int32_t* isymo, int nact, int next, int na, int nb, int ngen, int istsym,
                const double* h1, const double* h2) {
    sp.nact = nact, sp.next = next, sp.norb = nact + next, sp.na = na, sp.nb = nb, sp.nir = 1 << ngen;
    // Only the pointers are kept, so the integral arrays must outlive every use of sp that reads
    // an integral.
    sp.h1 = h1, sp.h2 = h2;
    sp.isymo.assign(isymo, isymo + sp.norb);
    sp.ibina.assign(size_t(nact + 1) * (nact + 1), 0);
    binom6(sp.ibina.data(), nact);
    sp.ibine.assign(3 * size_t(next + 1), 0);
    binom7(sp.ibine.data(), next);
    const int64_t ntri = int64_t(sp.norb) * (sp.norb + 1) / 2;
    sp.ioff.assign(size_t(ntri) + 2, 0);
    // The table goes on to the number of orbital pairs, not just of orbitals, so a pair number can
    // index it too. For 4 orbitals ntri is 10 and the last entry, ioff[11], is 55.
    for (int64_t k = 1; k <= ntri + 1; ++k) sp.ioff[size_t(k)] = int32_t((k - 1) * k / 2);
    int32_t nsodet = 0;
    int64_t d = 0, iw = 0;
    SoClasses cl;
    // The counts that mesoci leaves in DESOC1 are what is wanted here; its sizes and classes are
    // dropped. The copy into sp.c has to follow this call, since the steps after it read sp.c.
    mesoci(nact, next, na, nb, 1, 2, 2, sp.ibina.data(), sp.ibine.data(), nsodet, d, iw, ngen, istsym, sp.nir,
           sp.isymo.data(), cl);
    sp.c = DESOC1;
    sp.nsodet = int32_t(symwrk2(sp.isymo.data(), nact, next, na, nb, ngen, istsym, sp.nir, sp.c, sp.ibina.data(),
                                sp.ibine.data(), sp.t));
    auto strings = [&](int nel, int ntot, bool alpha, std::vector<int32_t>& str, std::vector<int32_t>& lev) {
        str.assign(size_t(ntot) * std::max(nel, 0), 0);
        lev.assign(size_t(ntot), 0);
        std::vector<int32_t> w(size_t(std::max(nel, 1)));
        for (int i = 1; i <= ntot; ++i) {
            lev[size_t(i - 1)] = sostring(i, nel, nact, next, sp.c, alpha, sp.ibina.data(), sp.ibine.data(), w.data());
            std::copy(w.begin(), w.begin() + nel, str.begin() + size_t(i - 1) * nel);
        }
    };
    strings(na, sp.c.natot, true, sp.astr, sp.alev);
    strings(nb, sp.c.nbtot, false, sp.bstr, sp.blev);
    // string_reps reads the counts, the binomial tables and ioff from sp, so all of them must be
    // filled by now.
    string_reps(sp, na, sp.c.natot, sp.astr, true, sp.arep_start, sp.arep);
    string_reps(sp, nb, sp.c.nbtot, sp.bstr, false, sp.brep_start, sp.brep);
    // The same beta replacements filed under their targets.
    sp.bdown_start.assign(size_t(sp.c.nbtot) + 1, 0);
    // Targets count from one, so each count lands one place late and the running sum turns the
    // counts into row starts. Targets 2, 3, 3 among three strings give 0 0 1 2, then 0 0 1 3.
    for (const SoRep& r : sp.brep) ++sp.bdown_start[size_t(r.target)];
    for (int32_t k = 1; k <= sp.c.nbtot; ++k) sp.bdown_start[size_t(k)] += sp.bdown_start[size_t(k - 1)];
    sp.bdown.assign(sp.brep.size(), SoRep{});
    {
        std::vector<int32_t> fill(sp.bdown_start.begin(), sp.bdown_start.end() - 1);
        for (int32_t jb = 1; jb <= sp.c.nbtot; ++jb)
            for (int32_t r = sp.brep_start[size_t(jb - 1)]; r < sp.brep_start[size_t(jb)]; ++r) {
                SoRep d = sp.brep[size_t(r)];
                const int32_t kb = d.target;
                // target now names the source jb, but pair, sign, c and r still describe the
                // upward replacement.
                d.target = jb;
                sp.bdown[size_t(fill[size_t(kb - 1)]++)] = d;
            }
    }
}

void getqso(const SoSpace& sp, double* hdiag) {
    auto own = [&](const int32_t* s, int n) {
        double e = 0;
        for (int m = 0; m < n; ++m) {
            e += sp.h(s[m], s[m]);
            // Each pair of one spin is counted once through k < m, as Coulomb minus exchange.
            for (int k = 0; k < m; ++k) e += sp.g(s[m], s[m], s[k], s[k]) - sp.g(s[m], s[k], s[m], s[k]);
        }
        return e;
    };
    std::fill(hdiag, hdiag + sp.nsodet, 0.0);
    for (int32_t ia = 1; ia <= sp.c.natot; ++ia) {
        const int32_t* as = sp.astr.data() + size_t(ia - 1) * sp.na;
        const double ea = own(as, sp.na);
        const int32_t* seg = sp.segment(ia);
        const int64_t oa = sp.t.iaoff[size_t(ia - 1)];
        for (int32_t k = 0; k < sp.seglen(ia); ++k) {
            const int32_t* bs = sp.bstr.data() + size_t(seg[k] - 1) * sp.nb;
            double e = ea + own(bs, sp.nb);
            for (int m = 0; m < sp.na; ++m)
                for (int l = 0; l < sp.nb; ++l) e += sp.g(as[m], as[m], bs[l], bs[l]);
            hdiag[oa + k] = e;
        }
    }
}

void rinso0(const SoSpace& sp, const double* cvec, double* svec, int nvec) {
    // Only this step zeroes svec; rinso1, rinso2 and rinsob add to it, so it must come first. cvec
    // must not overlap svec, which is overwritten before cvec is read.
    clear(sp, svec, nvec);
    alpha_level<0>(sp, 0, false, cvec, svec, nvec);
}
void rinso1(const SoSpace& sp, const double* cvec, double* svec, int nvec) {
    alpha_level<0>(sp, 1, false, cvec, svec, nvec);
}
void rinso2(const SoSpace& sp, const double* cvec, double* svec, int nvec) {
    alpha_level<0>(sp, 2, false, cvec, svec, nvec);
}
void rinsob(const SoSpace& sp, const double* cvec, double* svec, int nvec, const double* hdiag) {
    beta_side<0>(sp, cvec, svec, nvec, hdiag);
}
void rinso01(const SoSpace& sp, const double* cvec, double* svec) {
    clear(sp, svec, 1);
    alpha_level<1>(sp, 0, false, cvec, svec, 1);
}
void rinso11(const SoSpace& sp, const double* cvec, double* svec) { alpha_level<1>(sp, 1, false, cvec, svec, 1); }
void rinso21(const SoSpace& sp, const double* cvec, double* svec) { alpha_level<1>(sp, 2, false, cvec, svec, 1); }
void rinsob1(const SoSpace& sp, const double* cvec, double* svec, const double* hdiag) {
    beta_side<1>(sp, cvec, svec, 1, hdiag);
}
void sinso0(const SoSpace& sp, const double* cvec, double* svec, int nvec) {
    // This sequence has no beta-only kernel. Until sinso2 has run, svec lacks the mirrored terms
    // and the diagonal.
    clear(sp, svec, nvec);
    alpha_level<0>(sp, 0, true, cvec, svec, nvec);
}
void sinso1(const SoSpace& sp, const double* cvec, double* svec, int nvec) {
    alpha_level<0>(sp, 1, true, cvec, svec, nvec);
}
void sinso2(const SoSpace& sp, const double* cvec, double* svec, int nvec, const double* hdiag, const int32_t* spin) {
    // Level 2 must be finished before the completion, as anything added later would lack its
    // mirror image.
    alpha_level<0>(sp, 2, true, cvec, svec, nvec);
    spin_complete<0>(sp, cvec, svec, nvec, hdiag, spin);
}
void sinso01(const SoSpace& sp, const double* cvec, double* svec) {
    clear(sp, svec, 1);
    alpha_level<1>(sp, 0, true, cvec, svec, 1);
}
void sinso11(const SoSpace& sp, const double* cvec, double* svec) { alpha_level<1>(sp, 1, true, cvec, svec, 1); }
void sinso21(const SoSpace& sp, const double* cvec, double* svec, const double* hdiag, int32_t spin) {
    alpha_level<1>(sp, 2, true, cvec, svec, 1);
    spin_complete<1>(sp, cvec, svec, 1, hdiag, &spin);
}

void sosigma(const SoSpace& sp, const double* cvec, double* svec, int nvec, const double* hdiag, const int32_t* spin) {
    // Equal electron numbers choose the kernels that build on spin symmetry. spin is read in that
    // branch alone.
    const bool sfam = sp.na == sp.nb;
    if (nvec < 2) {
        if (sfam) {
            sinso01(sp, cvec, svec);
            sinso11(sp, cvec, svec);
            sinso21(sp, cvec, svec, hdiag, spin[0]);
        } else {
            rinso01(sp, cvec, svec);
            rinso11(sp, cvec, svec);
            rinso21(sp, cvec, svec);
            rinsob1(sp, cvec, svec, hdiag);
        }
    } else if (sfam) {
        sinso0(sp, cvec, svec, nvec);
        sinso1(sp, cvec, svec, nvec);
        sinso2(sp, cvec, svec, nvec, hdiag, spin);
    } else {
        rinso0(sp, cvec, svec, nvec);
        rinso1(sp, cvec, svec, nvec);
        rinso2(sp, cvec, svec, nvec);
        rinsob(sp, cvec, svec, nvec, hdiag);
    }
}

}  // namespace korvid
