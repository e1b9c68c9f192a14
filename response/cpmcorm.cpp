// The beta single-replacement lists of the ORMAS coupled-perturbed MCSCF, built once per run so
// that the opposite-spin terms of the Hessian products read, for every alpha string, the beta
// replacements of exactly the target irrep they pair with, in determinant order.
#include "response/cpmcorm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/ormas_internal.h"
#include "ci/soci_internal.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/cpmc_ci.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {

// Serves both ends of the count: the next entry would pass the end of the arrays, or fewer entries
// than nb1ex were found.
[[noreturn]] void beta_count_stop(int iw) {
    fwrite(iw, "(/1X,'ERROR IN CALCULATION OF SINGLE BETA EXCITES !!! ')");
    abrt();
}

}  // namespace

// Adds up the string pairs of the allowed group pairs, without regard to symmetry, and compares
// the sum with the unrestricted product. Four orbitals with two electrons of each spin give 6 * 6
// = 36; any other sum means that the occupation limits cut the space.
bool ormas_restricted(const OrTables& t) {
    auto choose = [](int n, int k) {
        int64_t c = 1;
        // The division leaves no remainder because c is C(n-k+m, m) after each step: for C(4,2) it
        // goes 1, 3, 6.
        for (int m = 1; m <= k; ++m) c = c * (n - k + m) / m;
        return c;
    };
    int64_t pairs = 0;
    for (int ga = 1; ga <= t.nga; ++ga)
        for (int gb = 1; gb <= t.ngb; ++gb)
            if (t.pair(gb, ga))
                pairs += int64_t(t.igsta[size_t(ga)] - t.igsta[size_t(ga - 1)]) *
                         (t.igstb[size_t(gb)] - t.igstb[size_t(gb - 1)]);
    return pairs != choose(t.nact, t.na) * choose(t.nact, t.nb);
}

// Extends the numbering of fmpair by rotations between different active spaces, which change the
// wave function only when the space is restricted. With mstart = {1,3,5} the added pairs are
// (3,1), (3,2), (4,1), (4,2), in that order. The return value is the total number of rotations.
int fmpair_ormas(std::vector<int32_t>& irot, int num, int ncore, int nact, int nqmt, int nspace,
                 const int32_t* mstart, bool restricted) {
    int n = fmpair(irot, num, ncore, nact, nqmt);
    if (!restricted) return n;
    for (int k = nspace; k >= 2; --k)
        for (int l = 1; l < k; ++l)
            for (int p = mstart[k - 1]; p < mstart[k]; ++p)
                for (int q = mstart[l - 1]; q < mstart[l]; ++q) {
                    ++n;
                    // The sign carries the direction: the orbital of the higher space as row gives
                    // +n, the transposed element -n.
                    irot[size_t(ncore + p - 1) + size_t(num) * (ncore + q - 1)] = n;
                    irot[size_t(ncore + q - 1) + size_t(num) * (ncore + p - 1)] = -n;
                }
    return n;
}

// Walks the beta strings in group order and lists, for each, the moves of one electron to a higher
// empty orbital that stay within the limits: target group, sign, orbital pair and position in the
// target block. Downward moves are left to the reader, who gets them by exchanging the two
// strings. nb1ex must be the exact number of entries, as it also sets where the second column of
// orb begins.
void fcpsup(int iw, const OrTables& t, int64_t nb1ex, int32_t* tg, int32_t* sg, int32_t* pi, int32_t* ix,
            int32_t* e, int32_t* orb) {
    const int nspace = t.nspace, nb = t.nb, nir = t.nir;
    const int32_t* mstart = t.mstart.data();
    const int32_t* minb = t.minb.data();
    const int32_t* maxb = t.maxb.data();
    const int ld = nir + 1;
    // Entries range(s,b) up to but not including range(s+1,b), counted from 1, are those of string
    // b whose target has irrep s. Hence nir + 1 bounds per string.
    auto range = [&](int s, int b) -> int32_t& { return e[size_t(s - 1) + size_t(ld) * (b - 1)]; };

    const size_t ns = static_cast<size_t>(nspace), ne = static_cast<size_t>(nb) + 1;
    std::vector<int32_t> d(ns), dp(ns), work(ns), seek(ns), walk(ns), gwork(ns), first(ns), last(ns);
    std::vector<int32_t> str(ne), out(ne), pwork(ne);
    // Target irreps of one string's list: at most nb (nact - nb) entries.
    std::vector<int32_t> irr(static_cast<size_t>(std::max(1, nb * (t.nact - nb))));

    int64_t n = 0;
    int b = 0;
    int32_t more = 1;
    resetco(d.data(), nspace, nb, maxb, minb, work.data());
    for (int gb = 1; gb <= t.ngb; ++gb) {
        const int32_t count = t.igstb[size_t(gb)] - t.igstb[size_t(gb - 1)];
        resetde(d.data(), nspace, nb, mstart, str.data());
        // Positions (from 1) of the electrons of each space.
        for (int s = 0, at = 1; s < nspace; ++s) {
            // An empty space gets last = first - 1, so loops over it do nothing: d = {2,0,1} gives
            // first = 1,3,3 and last = 2,2,3.
            first[size_t(s)] = at;
            at += d[size_t(s)];
            last[size_t(s)] = at - 1;
        }
        for (int32_t k = 0; k < count; ++k) {
            ++b;
            const int64_t start = n + 1;
            range(1, b) = int32_t(start);
            dp = d;
            for (int isp = nspace - 1; isp >= 0; --isp) {
                if (d[size_t(isp)] == 0) continue;
                --dp[size_t(isp)];
                for (int pos = last[size_t(isp)]; pos >= first[size_t(isp)]; --pos) {
                    const int i = str[size_t(pos - 1)];
                    for (int jsp = isp; jsp < nspace; ++jsp) {
                        ++dp[size_t(jsp)];
                        // Just two occupations change, so testing the minimum of the source and
                        // the maximum of the target is enough. For isp = jsp the two changes
                        // cancel.
                        if (dp[size_t(isp)] >= minb[isp] && dp[size_t(jsp)] <= maxb[jsp]) {
                            // positco gets a copy, so dp stays intact for the next target space
                            // whatever happens to its argument.
                            seek = dp;
                            int32_t tgt = 0;
                            positco(walk.data(), nspace, nb, maxb, minb, gwork.data(), seek.data(), tgt);
                            const int32_t* tocc = t.occb.data() + size_t(tgt - 1) * nspace;
                            const int32_t* tstr = t.nstrsb.data() + size_t(tgt - 1) * nspace;
                            // Gap g lies between electrons g - 1 and g, and starting at pos + 1
                            // keeps the move upward. For the string 1 3 in one space of four
                            // orbitals and pos = 1, gap 2 offers orbital 2 and gap 3 offers
                            // orbital 4.
                            const int g0 = std::max(first[size_t(jsp)], pos + 1);
                            for (int g = g0; g <= last[size_t(jsp)] + 1; ++g) {
                                const int lo = g - 1 >= first[size_t(jsp)] ? str[size_t(g - 2)] + 1 : mstart[jsp];
                                const int hi = g <= last[size_t(jsp)] ? str[size_t(g - 1)] - 1 : mstart[jsp + 1] - 1;
                                for (int l = lo; l <= hi; ++l) {
                                    // Tested before the writes, so a count that is too small stops
                                    // the run instead of overrunning the arrays.
                                    if (n >= nb1ex) beta_count_stop(iw);
                                    const size_t at = size_t(n);
                                    ++n;
                                    tg[at] = tgt;
                                    // l is above i here, so the triangular index needs no ordering
                                    // test.
                                    pi[at] = l * (l - 1) / 2 + i;
                                    orb[at] = i;
                                    orb[at + size_t(nb1ex)] = l;
                                    int32_t c = 0;
                                    // Taking out the electron at pos shifts the later ones down by
                                    // one, which is why the new orbital lands at position g - 1.
                                    // An odd number of transpositions c reverses the sign.
                                    rede00(str.data(), out.data(), nb, pos, g - 1, l, c);
                                    sg[at] = c % 2 ? -1 : 1;
                                    int32_t addr = 0;
                                    // The address is relative to the target group; adding the
                                    // offset of the group gives the global string number, counted
                                    // from 1, for looking up block position and irrep.
                                    idpost(out.data(), nb, tocc, nspace, mstart, t.maxab.data(), t.binom.data(), 0,
                                           t.iboff.data(), tstr, pwork.data(), addr);
                                    const int32_t glob = t.igstb[size_t(tgt - 1)] + addr;
                                    ix[at] = t.iposb[size_t(glob - 1)];
                                    irr[size_t(n - start)] = t.isymb[size_t(glob - 1)];
                                }
                            }
                        }
                        --dp[size_t(jsp)];
                    }
                }
                dp[size_t(isp)] = d[size_t(isp)];
            }
            // Sort on the target irrep, then every irrep block on ix.
            const int m = int(n - start + 1);
            const size_t s0 = size_t(start - 1);
            int32_t* hi = orb + size_t(nb1ex);
            // The fifth argument is the sort key and the other arrays are carried along. The
            // second call below exchanges irr and ix to make ix the key.
            fcpsrt2(tg + s0, sg + s0, pi + s0, ix + s0, irr.data(), m, orb + s0, hi + s0);
            // An irrep without entries gets two equal bounds. Sorted irreps 1 1 3 with nir = 4 and
            // start = 10 give the bounds 10, 12, 12, 13, 13.
            int u = 1;
            for (int s = 1; s <= nir; ++s) {
                while (u <= m && irr[size_t(u - 1)] == s) ++u;
                range(s + 1, b) = int32_t(start + u - 1);
            }
            // Sorting on ix inside an irrep block leaves the bounds just stored valid.
            for (int s = 1; s <= nir; ++s) {
                const int lo = range(s, b), len = range(s + 1, b) - lo;
                if (len > 1) {
                    const size_t o = size_t(lo - 1);
                    fcpsrt2(tg + o, sg + o, pi + o, irr.data() + (o - s0), ix + o, len, orb + o, hi + o);
                }
            }
            // Must step in the same order as the string numbering, since b is just a running
            // count.
            moveup2(d.data(), nspace, nb, mstart, str.data());
        }
        pushco(d.data(), nspace, nb, maxb, minb, work.data(), more);
    }
    if (n != nb1ex) beta_count_stop(iw);
    // Closing bound behind the last string, in the extra column of the table.
    range(1, t.nstrb + 1) = int32_t(n + 1);
}

namespace {

// One upward single replacement of a string (the electron at position e, orbital S(e), moved to
// orbital j at position g - 1 of the new string): the spaces, the gap, the new string and its
// distribution, the transposition count, and whether the target space stays within its maximum.
struct UpStep {
    int e, isp, jsp, g, j, c1;
    // This and dp point into work buffers that the next step overwrites, so they may be used
    // during the callback but not kept.
    const int32_t* sp;  // the new string
    const int32_t* dp;  // its distribution
    // Steps with ok false are still passed on: a second replacement may take an electron out of
    // the overfull space again.
    bool ok;
};

// The upward single replacements of the string s (nel electrons, distribution d) for the limits
// lo, hi: spaces from the last down, electrons of a space from its last down, target spaces from
// the source up, the empty orbitals of each gap upward. f(step) for every candidate whose source
// space keeps its minimum.
template <class F>
void upward_singles(const int32_t* s, int nel, const int32_t* d, int nspace, const int32_t* mstart, const int32_t* lo,
                    const int32_t* hi, std::vector<int32_t>& dp, std::vector<int32_t>& out, F&& f) {
    // out must already have room for nel orbitals, while dp is sized here. dp is put back after
    // each target space and each source space, so every step starts from the distribution d.
    std::vector<int32_t> first(size_t(nspace) + 1), last(size_t(nspace) + 1);
    for (int k = 0, at = 1; k < nspace; ++k) {
        first[size_t(k)] = at;
        at += d[k];
        last[size_t(k)] = at - 1;
    }
    dp.assign(d, d + nspace);
    for (int isp = nspace - 1; isp >= 0; --isp) {
        if (d[isp] == 0) continue;
        --dp[size_t(isp)];
        for (int e = last[size_t(isp)]; e >= first[size_t(isp)]; --e) {
            for (int jsp = isp; jsp < nspace; ++jsp) {
                ++dp[size_t(jsp)];
                // A source space below its minimum is dropped for good, since a second replacement
                // fills spaces from jsp up and could not refill it. Too many electrons in the
                // target space are just flagged.
                if (dp[size_t(isp)] >= lo[isp]) {
                    const bool ok = dp[size_t(jsp)] <= hi[jsp];
                    for (int g = std::max(first[size_t(jsp)], e + 1); g <= last[size_t(jsp)] + 1; ++g) {
                        const int a = g - 1 >= first[size_t(jsp)] ? s[g - 2] + 1 : mstart[jsp];
                        const int b = g <= last[size_t(jsp)] ? s[g - 1] - 1 : mstart[jsp + 1] - 1;
                        for (int j = a; j <= b; ++j) {
                            int32_t c1 = 0;
                            rede00(s, out.data(), nel, e, g - 1, j, c1);
                            f(UpStep{e, isp, jsp, g, j, c1, out.data(), dp.data(), ok});
                        }
                    }
                }
                --dp[size_t(jsp)];
            }
        }
        dp[size_t(isp)] = d[isp];
    }
}

// The same-spin double replacements that begin with the upward step u of the string s: the
// electron k at a later position of the intermediate string moved to an empty orbital l above j,
// the irrep kept (irrep(k) irrep(l) = irrep(i) irrep(j)), the final distribution within every
// limit. f(final string, c2, k, l) for each.
template <class F>
void same_spin_doubles(const UpStep& u, const int32_t* s, int nel, const int32_t* d, const OrTables& t,
                       const int32_t* lo, const int32_t* hi, std::vector<int32_t>& out, F&& f) {
    const int nspace = t.nspace, nact = t.nact;
    const int32_t* mstart = t.mstart.data();
    // No electron after e, or no orbital above j, leaves nothing for a second replacement.
    if (u.e == nel || u.j == nact) return;
    std::vector<int32_t> first(static_cast<size_t>(nspace)), last(static_cast<size_t>(nspace));
    // Occupations of the intermediate string, not of s, since the positions below refer to u.sp.
    std::vector<int32_t> dpp(u.dp, u.dp + nspace);
    for (int k = 0, at = 1; k < nspace; ++k) {
        first[size_t(k)] = at;
        at += u.dp[k];
        last[size_t(k)] = at - 1;
    }
    // Position in s of the last electron of the source space; if that is the one already moved,
    // the space has no later electron to offer.
    int lastS = 0;
    for (int k = 0; k <= u.isp; ++k) lastS += d[k];
    const int q = u.g - 1;
    const int i = s[u.e - 1], j = u.j;
    auto irr = [&](int o) { return t.orbsym[size_t(o - 1)]; };
    auto prod = [&](int x, int y) { return t.prod[size_t(x - 1) + size_t(t.nir) * (y - 1)]; };
    const int want = prod(irr(i), irr(j));
    for (int ksp = u.isp; ksp < nspace; ++ksp) {
        if (d[ksp] == 0 || (ksp == u.isp && u.e == lastS) || u.dp[ksp] == 0) continue;
        --dpp[size_t(ksp)];
        // In the source space the electron after e has slipped into position e, so the search
        // starts there. Taking just electrons that followed e in s, and orbitals above j,
        // generates each double once instead of once per order of its two moves.
        for (int kp = ksp == u.isp ? u.e : first[size_t(ksp)]; kp <= last[size_t(ksp)]; ++kp) {
            // Position q holds the electron just placed in j; moving it again would make a single
            // replacement.
            if (kp == q) continue;
            const int k = u.sp[kp - 1];
            for (int lsp = u.jsp; lsp < nspace; ++lsp) {
                ++dpp[size_t(lsp)];
                // If j is the last orbital of its space, that space has no orbital above j left.
                if (dpp[size_t(ksp)] >= lo[ksp] && dpp[size_t(lsp)] <= hi[lsp] &&
                    !(lsp == u.jsp && j == mstart[u.jsp + 1] - 1)) {
                    // Every space is checked because the first step may have left one above its
                    // maximum, which just the complete double can settle.
                    bool allowed = true;
                    for (int m = 0; m < nspace; ++m) allowed = allowed && dpp[size_t(m)] >= lo[m] && dpp[size_t(m)] <= hi[m];
                    if (allowed)
                        for (int g = std::max(first[size_t(lsp)], u.g); g <= last[size_t(lsp)] + 1; ++g) {
                            const int a = g - 1 >= first[size_t(lsp)] ? u.sp[g - 2] + 1 : mstart[lsp];
                            const int b = g <= last[size_t(lsp)] ? u.sp[g - 1] - 1 : mstart[lsp + 1] - 1;
                            for (int l = a; l <= b; ++l) {
                                // The comparison of irrep products keeps the string in its irrep,
                                // so the unchanged string of the other spin still completes a
                                // determinant.
                                if (prod(irr(k), irr(l)) != want) continue;
                                int32_t c2 = 0;
                                rede00(u.sp, out.data(), nel, kp, g - 1, l, c2);
                                f(out.data(), c2, k, l);
                            }
                        }
                }
                --dpp[size_t(lsp)];
            }
        }
        ++dpp[size_t(ksp)];
    }
}

// Packed index from 1 in either order. Applied to two pair indices it also addresses the
// two-electron integrals: pairs (2,1) = 2 and (2,2) = 3 give element 5.
int pair_of(int p, int q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

}  // namespace

// Adds to p the products of ncomp Hamiltonians with the nstate vectors, and to d the diagonal of
// the ordinary Hamiltonian, for determinants first to last. The alpha pass covers alpha singles
// and doubles, opposite-spin doubles and the alpha and mixed diagonal; the beta pass covers the
// rest. p and d are not cleared here, so the caller must do it. The integral arrays h1x and h2x
// have the component index fastest.
void cpdrdo(OrSpace& sp, int ncomp, const double* h1x, const double* h2x, const double* c, int nstate, int first,
            int last, const double* h1, const double* h2, double* p, double* d) {
    const OrTables& t = sp.tables();
    const OrStrings &sa_ = sp.alpha(), &sb_ = sp.beta();
    const int64_t nd = sp.ndet();
    const int nact = t.nact, na = t.na, nb = t.nb, nir = t.nir, nspace = t.nspace, nloc = last - first + 1;
    const int32_t* mstart = t.mstart.data();
    // Integral columns: the ncomp-vector of a pair, of a pair of pairs; the ordinary values.
    auto h1c = [&](int i, int j) { return h1x + size_t(ncomp) * (pair_of(i, j) - 1); };
    auto h2c = [&](int i, int j, int k, int l) {
        return h2x + size_t(ncomp) * (size_t(pair_of(pair_of(i, j), pair_of(k, l))) - 1);
    };
    auto h1v = [&](int i, int j) { return h1[pair_of(i, j) - 1]; };
    auto h2v = [&](int i, int j, int k, int l) { return h2[size_t(pair_of(pair_of(i, j), pair_of(k, l))) - 1]; };
    // Determinants are counted from 0 inside, while first and last count from 1. The whole space
    // is walked and rows outside the range are dropped.
    auto own = [&](int64_t det) { return det + 1 >= first && det + 1 <= last; };
    auto prow = [&](int64_t det, int k) { return p + size_t(ncomp) * (size_t(det + 1 - first) + size_t(nloc) * k); };
    const int one = 1;
    // A pair visit: s C(J) v into the row of I and s C(I) v into the row of J, for every state.
    auto visit = [&](int64_t I, int64_t J, double s, const double* v) {
        const bool oi = own(I), oj = own(J);
        if (!oi && !oj) return;
        for (int k = 0; k < nstate; ++k) {
            const double* ck = c + size_t(nd) * k;
            if (oi) {
                const double f = s * ck[J];
                daxpy_(&ncomp, &f, v, &one, prow(I, k), &one);
            }
            if (oj) {
                const double f = s * ck[I];
                daxpy_(&ncomp, &f, v, &one, prow(J, k), &one);
            }
        }
    };
    auto self = [&](int64_t I, double s, const double* v) {
        for (int k = 0; k < nstate; ++k) {
            const double f = s * c[size_t(I) + size_t(nd) * k];
            daxpy_(&ncomp, &f, v, &one, prow(I, k), &one);
        }
    };
    auto diag_add = [&](int64_t I, double w) {
        for (int k = 0; k < nstate; ++k) d[size_t(I + 1 - first) + size_t(nloc) * k] += w;
    };

    // The strings of each (group, irrep) block in block order.
    std::vector<std::vector<int32_t>> blka(size_t(nir) * t.nga), blkb(size_t(nir) * t.ngb);
    for (int b = 0; b < t.nstrb; ++b) {
        auto& v = blkb[size_t(t.isymb[size_t(b)] - 1) + size_t(nir) * (sb_.grp[size_t(b)] - 1)];
        // A block position is defined by iposb, not by the order in which the strings are met, so
        // the vector grows to whatever position comes up.
        const size_t at = size_t(t.iposb[size_t(b)] - 1);
        if (v.size() <= at) v.resize(at + 1);
        v[at] = b;
    }
    // Alpha strings are located individually through iciofa, so within a block their running order
    // is enough.
    for (int a = 0; a < t.nstra; ++a)
        blka[size_t(t.isyma[size_t(a)] - 1) + size_t(nir) * (sa_.grp[size_t(a)] - 1)].push_back(a);
    auto beta_block = [&](int s, int gb) -> const std::vector<int32_t>& { return blkb[size_t(s - 1) + size_t(nir) * (gb - 1)]; };
    auto alpha_block = [&](int s, int ga) -> const std::vector<int32_t>& { return blka[size_t(s - 1) + size_t(nir) * (ga - 1)]; };

    // The beta single-replacement lists, unless the run is fully direct.
    const bool lists = !t.fdirct;
    std::vector<int32_t> ltg, lsg, lpi, lix, lrange, lorb;
    if (lists) {
        // At least one element is allocated even if there are no replacements; fcpsup still gets
        // the true count.
        const int64_t m = std::max<int64_t>(t.nbexc, 1);
        ltg.assign(size_t(m), 0), lsg.assign(size_t(m), 0), lpi.assign(size_t(m), 0), lix.assign(size_t(m), 0);
        lorb.assign(size_t(2 * m), 0), lrange.assign(size_t(nir + 1) * (t.nstrb + 1), 0);
        fcpsup(IOFILE.iw, t, t.nbexc, ltg.data(), lsg.data(), lpi.data(), lix.data(), lrange.data(), lorb.data());
    }
    struct BetaRep {
        int32_t tg, sg, pi, ix;
    };
    std::vector<int32_t> dpb, outb;
    outb.assign(size_t(nb) + 1, 0);
    std::vector<BetaRep> reps;
    // The upward replacements of beta string b whose target has irrep s.
    auto beta_reps = [&](int b, int s) -> const std::vector<BetaRep>& {
        reps.clear();
        if (lists) {
            const int ld = nir + 1;
            // b counts from 0 here, so column b of the table is what fcpsup calls string b + 1;
            // the stored bounds and entries count from 1.
            for (int e = lrange[size_t(s - 1) + size_t(ld) * b]; e < lrange[size_t(s) + size_t(ld) * b]; ++e)
                reps.push_back({ltg[size_t(e - 1)], lsg[size_t(e - 1)], lpi[size_t(e - 1)], lix[size_t(e - 1)]});
            return reps;
        }
        const int gb = sb_.grp[size_t(b)];
        upward_singles(sb_.string(b), nb, t.occb.data() + size_t(gb - 1) * nspace, nspace, mstart, t.minb.data(),
                       t.maxb.data(), dpb, outb, [&](const UpStep& u) {
                           if (!u.ok) return;
                           const int bp = sb_.number(u.sp);
                           // Strings that are not in the tables and strings of another irrep are
                           // both skipped.
                           if (bp < 0 || t.isymb[size_t(bp)] != s) return;
                           reps.push_back({sb_.grp[size_t(bp)], u.c1 % 2 ? -1 : 1,
                                           pair_of(u.j, sb_.string(b)[u.e - 1]), t.iposb[size_t(bp)]});
                       });
        return reps;
    };

    // ---- The pass over the alpha strings ----
    struct AlphaRep {
        int64_t r;
        int32_t sign, pair, ga;
    };
    // One bin per target irrep: an alpha replacement that changes the irrep is still usable when
    // the beta replacement restores the total symmetry.
    std::vector<std::vector<AlphaRep>> bins(static_cast<size_t>(nir));
    std::vector<int32_t> dpa, outa(size_t(na) + 1), outa2(size_t(na) + 1);
    for (int a = 0; a < t.nstra; ++a) {
        const int ga = sa_.grp[size_t(a)];
        const int32_t* s = sa_.string(a);
        const int32_t* da = t.occa.data() + size_t(ga - 1) * nspace;
        const int syma = t.isyma[size_t(a)], symb = t.partner[size_t(syma - 1)];
        // A determinant number is this row offset plus bofs for the beta block plus the position
        // in the block: 100 + 12 + 3 = 115.
        const int64_t r = t.iciofa[size_t(a)];
        for (auto& bin : bins) bin.clear();
        upward_singles(s, na, da, nspace, mstart, t.mina.data(), t.maxa.data(), dpa, outa, [&](const UpStep& u) {
            const int i = s[u.e - 1], j = u.j;
            const double sign = u.c1 % 2 ? -1.0 : 1.0;
            if (u.ok) {
                const int ap = sa_.number(u.sp);
                const int gap = sa_.grp[size_t(ap)], symp = t.isyma[size_t(ap)];
                const int64_t rp = t.iciofa[size_t(ap)];
                bins[size_t(symp - 1)].push_back({rp, int32_t(sign), pair_of(j, i), gap});
                // With the beta string unchanged the irrep of the alpha string must stay the same,
                // hence i and j must match. The bin above is filled before this test because the
                // opposite-spin doubles have no such condition.
                if (t.orbsym[size_t(i - 1)] == t.orbsym[size_t(j - 1)]) {
                    for (int gb = 1; gb <= t.ngb; ++gb) {
                        if (!t.pair(gb, ga) || !t.pair(gb, gap)) continue;
                        const auto& blk = beta_block(symb, gb);
                        const int64_t o1 = r + t.bofs(symb, gb, ga), o2 = rp + t.bofs(symb, gb, gap);
                        for (size_t k = 0; k < blk.size(); ++k) visit(o1 + int64_t(k), o2 + int64_t(k), sign, h1c(j, i));
                        for (int e = 0; e < na; ++e) {
                            const int m = s[e];
                            // Spectator electrons of the same spin give a Coulomb and an exchange
                            // term. The moved electron itself is left out.
                            if (m == i) continue;
                            for (size_t k = 0; k < blk.size(); ++k) {
                                visit(o1 + int64_t(k), o2 + int64_t(k), sign, h2c(i, j, m, m));
                                visit(o1 + int64_t(k), o2 + int64_t(k), -sign, h2c(i, m, j, m));
                            }
                        }
                        for (size_t k = 0; k < blk.size(); ++k) {
                            const int32_t* sbs = sb_.string(blk[k]);
                            // Beta spectators have the other spin, so there is a Coulomb term but
                            // no exchange.
                            for (int e = 0; e < nb; ++e)
                                visit(o1 + int64_t(k), o2 + int64_t(k), sign, h2c(i, j, sbs[e], sbs[e]));
                        }
                    }
                }
            }
            // Called outside the test of u.ok, since a double may be allowed although its first
            // step is not.
            same_spin_doubles(u, s, na, da, t, t.mina.data(), t.maxa.data(), outa2,
                              [&](const int32_t* s2, int c2, int k, int l) {
                                  const int app = sa_.number(s2);
                                  if (app < 0) return;
                                  const int gapp = sa_.grp[size_t(app)];
                                  // The two transposition counts add up, so the parity of their
                                  // sum is the sign of the whole double.
                                  const double sg = (u.c1 + c2) % 2 ? -1.0 : 1.0;
                                  const int64_t rpp = t.iciofa[size_t(app)];
                                  for (int gb = 1; gb <= t.ngb; ++gb) {
                                      if (!t.pair(gb, ga) || !t.pair(gb, gapp)) continue;
                                      const int64_t o1 = r + t.bofs(symb, gb, ga), o2 = rpp + t.bofs(symb, gb, gapp);
                                      const int64_t n = int64_t(beta_block(symb, gb).size());
                                      // Both determinants share the beta string, so equal
                                      // positions q in the two blocks belong together.
                                      for (int64_t q = 0; q < n; ++q) {
                                          visit(o1 + q, o2 + q, sg, h2c(i, j, k, l));
                                          visit(o1 + q, o2 + q, -sg, h2c(i, l, k, j));
                                      }
                                  }
                              });
        });
        // The diagonal of the own determinants of a: every alpha term and the alpha-beta terms.
        for (int gb = 1; gb <= t.ngb; ++gb) {
            // self takes the perturbed integrals times the vector, and w collects the same sum
            // with the ordinary integrals for d. The pure beta terms are added in the beta pass;
            // adding them here as well would count them twice.
            if (!t.pair(gb, ga)) continue;
            const auto& blk = beta_block(symb, gb);
            const int64_t o1 = r + t.bofs(symb, gb, ga);
            for (size_t q = 0; q < blk.size(); ++q) {
                const int64_t I = o1 + int64_t(q);
                if (!own(I)) continue;
                double w = 0;
                for (int e = 0; e < na; ++e) {
                    const int k = s[e];
                    self(I, 1.0, h1c(k, k));
                    w += h1v(k, k);
                    for (int f = e + 1; f < na; ++f) {
                        const int m = s[f];
                        self(I, 1.0, h2c(k, k, m, m));
                        self(I, -1.0, h2c(k, m, k, m));
                        w += h2v(k, k, m, m) - h2v(k, m, k, m);
                    }
                }
                const int32_t* sbs = sb_.string(blk[q]);
                for (int e = 0; e < na; ++e)
                    for (int f = 0; f < nb; ++f) {
                        self(I, 1.0, h2c(s[e], s[e], sbs[f], sbs[f]));
                        w += h2v(s[e], s[e], sbs[f], sbs[f]);
                    }
                diag_add(I, w);
            }
        }
        // The opposite-spin doubles: each alpha replacement with the beta replacements that give
        // its target the partner irrep, in both directions of the beta replacement.
        for (auto& bin : bins)
            std::stable_sort(bin.begin(), bin.end(), [](const AlphaRep& x, const AlphaRep& y) { return x.r < y.r; });
        for (int sp2 = 1; sp2 <= nir; ++sp2) {
            const auto& bin = bins[size_t(sp2 - 1)];
            if (bin.empty()) continue;
            // The beta string that goes with a' must have the partner irrep of a', so the beta
            // replacement leads from symb to symb2 or, in the second kind, back.
            const int symb2 = t.partner[size_t(sp2 - 1)];
            // Kind 1: b with a, b' with a'.
            for (int gb = 1; gb <= t.ngb; ++gb) {
                if (!t.pair(gb, ga)) continue;
                const auto& blk = beta_block(symb, gb);
                const int64_t o1 = r + t.bofs(symb, gb, ga);
                for (size_t q = 0; q < blk.size(); ++q) {
                    // Both strings move up here. The two determinants must each be an allowed
                    // group pair, tested for b with a above and for b' with a' below.
                    for (const BetaRep& br : beta_reps(blk[q], symb2))
                        for (const AlphaRep& ar : bin) {
                            if (!t.pair(br.tg, ar.ga)) continue;
                            // ix counts from 1 and determinants from 0, hence the - 1.
                            const int64_t J = ar.r + t.bofs(symb2, br.tg, ar.ga) + br.ix - 1;
                            visit(o1 + int64_t(q), J, double(ar.sign * br.sg), h2x + size_t(ncomp) *
                                  (size_t(pair_of(ar.pair, br.pi)) - 1));
                        }
                }
            }
            // Kind 2: b with a', b' with a.
            for (int gb = 1; gb <= t.ngb; ++gb) {
                const auto& blk = beta_block(symb2, gb);
                if (blk.empty()) continue;
                // The beta replacements are generated only if some alpha target can be paired with
                // this group; in direct mode they are costly to build.
                bool any = false;
                for (const AlphaRep& ar : bin) any = any || t.pair(gb, ar.ga);
                if (!any) continue;
                for (size_t q = 0; q < blk.size(); ++q) {
                    // Here alpha moves up while beta moves down from b' to b. Since only upward
                    // beta moves are generated, they start from b in the block of a' and end in
                    // the block of a. The integral and the sign are the same in both directions.
                    for (const BetaRep& br : beta_reps(blk[q], symb)) {
                        if (!t.pair(br.tg, ga)) continue;
                        const int64_t J = r + t.bofs(symb, br.tg, ga) + br.ix - 1;
                        for (const AlphaRep& ar : bin) {
                            if (!t.pair(gb, ar.ga)) continue;
                            const int64_t I = ar.r + t.bofs(symb2, gb, ar.ga) + int64_t(q);
                            visit(I, J, double(ar.sign * br.sg),
                                  h2x + size_t(ncomp) * (size_t(pair_of(ar.pair, br.pi)) - 1));
                        }
                    }
                }
            }
        }
    }

    // ---- The pass over the beta strings ----
    std::vector<int32_t> outb1(size_t(nb) + 1), outb2(size_t(nb) + 1), dpb1;
    for (int b = 0; b < t.nstrb; ++b) {
        const int gb = sb_.grp[size_t(b)];
        const int32_t* s = sb_.string(b);
        const int32_t* db = t.occb.data() + size_t(gb - 1) * nspace;
        const int symb = t.isymb[size_t(b)], syma = t.partner[size_t(symb - 1)];
        // Position from 1 in the beta block; the offsets f1 and f2 below take off the 1 and are
        // common to all alpha strings of a block.
        const int64_t xb = t.iposb[size_t(b)];
        upward_singles(s, nb, db, nspace, mstart, t.minb.data(), t.maxb.data(), dpb1, outb1, [&](const UpStep& u) {
            const int k = s[u.e - 1], l = u.j;
            const double sign = u.c1 % 2 ? -1.0 : 1.0;
            // The alpha string is unchanged, so k and l must have the same irrep, as in the alpha
            // pass.
            if (u.ok && t.orbsym[size_t(k - 1)] == t.orbsym[size_t(l - 1)]) {
                const int bp = sb_.number(u.sp);
                const int gbp = sb_.grp[size_t(bp)];
                const int64_t xbp = t.iposb[size_t(bp)];
                for (int ga = 1; ga <= t.nga; ++ga) {
                    if (!t.pair(gb, ga) || !t.pair(gbp, ga)) continue;
                    const int64_t f1 = t.bofs(symb, gb, ga) + xb - 1, f2 = t.bofs(symb, gbp, ga) + xbp - 1;
                    for (const int32_t a : alpha_block(syma, ga)) {
                        const int64_t ra = t.iciofa[size_t(a)], I = ra + f1, J = ra + f2;
                        visit(I, J, sign, h1c(l, k));
                        for (int e = 0; e < nb; ++e) {
                            const int m = s[e];
                            if (m == k) continue;
                            visit(I, J, sign, h2c(k, l, m, m));
                            visit(I, J, -sign, h2c(k, m, l, m));
                        }
                        const int32_t* sas = sa_.string(a);
                        // The alpha spectators of a beta single. These differ from the terms of
                        // the alpha pass, where the alpha electron moves and beta looks on, so
                        // nothing is counted twice.
                        for (int e = 0; e < na; ++e) visit(I, J, sign, h2c(k, l, sas[e], sas[e]));
                    }
                }
            }
            same_spin_doubles(u, s, nb, db, t, t.minb.data(), t.maxb.data(), outb2,
                              [&](const int32_t* s2, int c2, int k2, int l2) {
                                  const int bpp = sb_.number(s2);
                                  // A string outside the occupation limits has no number and
                                  // contributes nothing.
                                  if (bpp < 0) return;
                                  const int gbpp = sb_.grp[size_t(bpp)];
                                  const int64_t xbpp = t.iposb[size_t(bpp)];
                                  const double sg = (u.c1 + c2) % 2 ? -1.0 : 1.0;
                                  for (int ga = 1; ga <= t.nga; ++ga) {
                                      if (!t.pair(gb, ga) || !t.pair(gbpp, ga)) continue;
                                      const int64_t f1 = t.bofs(symb, gb, ga) + xb - 1,
                                                    f2 = t.bofs(symb, gbpp, ga) + xbpp - 1;
                                      for (const int32_t a : alpha_block(syma, ga)) {
                                          const int64_t ra = t.iciofa[size_t(a)];
                                          visit(ra + f1, ra + f2, sg, h2c(k, l, k2, l2));
                                          visit(ra + f1, ra + f2, -sg, h2c(k, l2, k2, l));
                                      }
                                  }
                              });
        });
        // The beta terms of the diagonal of the own determinants of b.
        for (int ga = 1; ga <= t.nga; ++ga) {
            if (!t.pair(gb, ga)) continue;
            const int64_t f1 = t.bofs(symb, gb, ga) + xb - 1;
            for (const int32_t a : alpha_block(syma, ga)) {
                const int64_t I = t.iciofa[size_t(a)] + f1;
                if (!own(I)) continue;
                // Just beta one-electron and beta-beta terms: the alpha-beta part of the diagonal
                // was added in the alpha pass.
                double w = 0;
                for (int e = 0; e < nb; ++e) {
                    const int k = s[e];
                    self(I, 1.0, h1c(k, k));
                    w += h1v(k, k);
                    for (int f = e + 1; f < nb; ++f) {
                        const int m = s[f];
                        self(I, 1.0, h2c(k, k, m, m));
                        self(I, -1.0, h2c(k, m, k, m));
                        w += h2v(k, k, m, m) - h2v(k, m, k, m);
                    }
                }
                diag_add(I, w);
            }
        }
    }
    (void)nact;
    // Callers go on with the active Hamiltonian in the space.
    sp.prepare(h1, h2);
}

// Adapts the ORMAS space to the operations that hsmltc_ops expects, so the formation of the
// product itself is shared. The functions capture local variables by reference and are valid only
// during this call.
void hsscx1(const McOrCiHessian& t, const double* kappa, const double* x, double* sigma, double* orb, int nresp) {
    OrSpace& sp = *t.sp;
    CiSpaceOps ops;
    ops.ndet = sp.ndet();
    ops.prepare = [&](const double* h1, const double* h2) { sp.prepare(h1, h2); };
    ops.product = [&](const double* c, double* s) { sp.sigma(c, s, 1, nullptr); };
    const double one = 1.0;
    // Every process calls the density in step (as the determinant CI's): each takes its share
    // of the determinants, the global sums make the whole.
    const bool par = PAR.goparr();
    // A serial run takes share 0 of 1, that is all determinants, and skips the global sums.
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    const int64_t n2 = int64_t(sp.nact()) * sp.nact();
    ops.density = [&](const double* c, double* gam, double* g2) {
        ormas_two_density(sp, c, 1, &one, gam, g2, me, nproc);
        if (par) {
            // gam holds nact * nact values and g2 the square of that: 16 and 256 for four active
            // orbitals.
            pxj_gsumf(2971, gam, n2);
            pxj_gsumf(2972, g2, n2 * n2);
        }
    };
    hsmltc_ops(ops, t.orb, t.c0, t.ecore_minus_e, kappa, x, sigma, orb, nresp);
}

// Builds, for m vectors at once, the symmetrised one-particle transition density between v and c.
// v holds rows first to last only, while c covers the whole space. d1 is cleared here and receives
// the share of these rows; no sum over processes is made.
void ormdd1(const OrSpace& sp, const double* c, const double* v, int m, int first, int last, double* d1) {
    const int nact = sp.nact();
    std::fill(d1, d1 + size_t(m) * (nact * (nact + 1) / 2), 0.0);
    const auto &rsa = sp.rep_start(true), &rsb = sp.rep_start(false);
    const auto &ra = sp.reps(true), &rb = sp.reps(false);
    // Every single replacement J = E(i,j) I of either spin of an own determinant I; the diagonal
    // replacements count twice.
    auto add = [&](const OrRep& e, int64_t q, const double* vi) {
        // A negative position means that the new pair of strings is not a determinant of the
        // space.
        if (q < 0) return;
        const double f = (e.cre == e.ann ? 2.0 : 1.0) * e.sign * c[q];
        // The pair index of the replacement lists counts from 0, unlike pair_of.
        double* col = d1 + size_t(m) * size_t(e.pair);
        for (int x = 0; x < m; ++x) col[x] += f * vi[x];
    };
    for (int i = first; i <= last; ++i) {
        const int64_t p = i - 1;
        const double* vi = v + size_t(m) * size_t(i - first);
        const int ia = sp.alpha_of(p), ib = sp.beta_of(p);
        for (int64_t r = rsa[size_t(ia)]; r < rsa[size_t(ia) + 1]; ++r) add(ra[size_t(r)], sp.at(ra[size_t(r)].target, ib), vi);
        for (int64_t r = rsb[size_t(ib)]; r < rsb[size_t(ib) + 1]; ++r) add(rb[size_t(r)], sp.at(ia, rb[size_t(r)].target), vi);
    }
}

// Forms the right-hand sides, the diagonal, the state-pair factors and the projections of the
// right-hand sides on the state vectors. rhs and diag hold just the own rows first to last; proj
// is summed over the processes and complete everywhere.
void jcporm(const OrRhsInput& in, double* rhs, double* diag, double* pairs, double* proj) {
    OrSpace& sp = *in.sp;
    const int64_t nd = sp.ndet();
    const int nc = in.ncoord, nw = in.nw, nloc = in.last - in.first + 1;
    const int npair = nw * (nw + 1) / 2;
    std::fill(rhs, rhs + size_t(nc) * nloc * nw, 0.0);
    std::fill(diag, diag + size_t(nloc) * nw, 0.0);
    // Adds to rhs and diag, which must therefore be zero, and leaves the space prepared with h1
    // and h2.
    cpdrdo(sp, nc, in.h1x, in.h2x, in.c, nw, in.first, in.last, in.h1, in.h2, rhs, diag);
    std::fill(pairs, pairs + npair, 0.0);
    int slot = 0;
    for (int k = 0; k < nw; ++k) {
        const double* ck = in.c + size_t(nd) * k;
        for (int i = 0; i < nloc; ++i) {
            const double c = ck[in.first - 1 + i];
            double& d = diag[size_t(i) + size_t(nloc) * k];
            // The CI diagonal becomes the total energy of the determinant minus that of state k.
            // The core energy is not part of the active Hamiltonian and has to be added here, as
            // its derivative is to rhs below.
            d += in.ecore - in.e[k];
            if (std::fabs(c) >= 1.0e-9) {
                d += 0.5 * c * c;
                double* r = rhs + size_t(nc) * (size_t(i) + size_t(nloc) * k);
                for (int x = 0; x < nc; ++x) r[x] += c * in.ecorex[x];
            }
        }
        // Pairs of different states only, so the tail of the array stays zero: nw = 3 fills slots
        // 0 to 2 of 6. States of equal weight give zero.
        for (int l = 0; l < k; ++l) pairs[slot++] = (in.w[k] - in.w[l]) * (in.e[l] - in.e[k]);
    }
    std::fill(proj, proj + size_t(nc) * npair, 0.0);
    // Runs after the core term has entered rhs, so that the projections include it. Column
    // k(k+1)/2 + l counts from 0: k = 2, l = 1 is column 4.
    for (int k = 0; k < nw; ++k)
        for (int l = 0; l <= k; ++l) {
            double* col = proj + size_t(nc) * (size_t(k) * (k + 1) / 2 + l);
            const double* cl = in.c + size_t(nd) * l;
            for (int i = 0; i < nloc; ++i) {
                const double c = cl[in.first - 1 + i];
                if (std::fabs(c) < 1.0e-9) continue;
                const double* r = rhs + size_t(nc) * (size_t(i) + size_t(nloc) * k);
                for (int x = 0; x < nc; ++x) col[x] += c * r[x];
            }
        }
    if (PAR.goparr()) pxj_gsumf(2970, proj, int64_t(nc) * npair);
}

// Counts, without storing, the upward replacements that the limits allow, for either spin. For
// beta it applies the same rules as fcpsup, which needs the exact number. In one space of four
// orbitals the string 1 3 gives three: 1 to 2, 1 to 4 and 3 to 4.
int64_t ormas_upward_count(const OrTables& t, bool alpha) {
    const int nspace = t.nspace, nel = alpha ? t.na : t.nb, ng = alpha ? t.nga : t.ngb;
    const int32_t* lo = alpha ? t.mina.data() : t.minb.data();
    const int32_t* hi = alpha ? t.maxa.data() : t.maxb.data();
    const std::vector<int32_t>& occs = alpha ? t.occa : t.occb;
    const std::vector<int32_t>& gst = alpha ? t.igsta : t.igstb;
    int64_t count = 0;
    std::vector<int32_t> s(size_t(nel) + 1);
    std::vector<char> occ(size_t(t.nact) + 2);
    for (int g = 0; g < ng; ++g) {
        const int32_t* o = occs.data() + size_t(g) * nspace;
        resetde(o, nspace, nel, t.mstart.data(), s.data());
        for (int32_t k = gst[size_t(g)]; k < gst[size_t(g + 1)]; ++k) {
            std::fill(occ.begin(), occ.end(), 0);
            for (int e = 0; e < nel; ++e) occ[size_t(s[size_t(e)])] = 1;
            // The electrons come in ascending order, so the space index only has to move forward.
            int sp = 0;
            for (int e = 0; e < nel; ++e) {
                const int p = s[size_t(e)];
                while (p >= t.mstart[size_t(sp + 1)]) ++sp;
                for (int q = p + 1; q <= t.nact; ++q) {
                    if (occ[size_t(q)]) continue;
                    int j = sp;
                    while (q >= t.mstart[size_t(j + 1)]) ++j;
                    // A move inside a space changes no occupation and needs no test against the
                    // limits.
                    if (j == sp || (o[sp] - 1 >= lo[sp] && o[j] + 1 <= hi[j])) ++count;
                }
            }
            moveup2(o, nspace, nel, t.mstart.data(), s.data());
        }
    }
    return count;
}

// Word counts for the two stages that jcporm_memory checks: r1 without the beta replacement lists,
// r2 with them.
OrRhsWords jcporm_words(const OrTables& t, int nirred, int num, bool fdirct) {
    OrRhsWords w;
    const int64_t na = t.na, nb = t.nb, nact = t.nact, nact2 = nact * (nact + 1) / 2;
    const int64_t nga = t.nga, ngb = t.ngb, sga = t.nstra, sgb = t.nstrb, ir = nirred;
    const int64_t ad = std::max<int64_t>(nact2, num);
    w.r1 = ir * ir + 2 * ir + 47 + 5 * na + (nga + ngb) * (2 * ir + 2 + t.nspace) + 3 * (sga + sgb) +
           (ir + 1) * nga * ngb + nact2 + 6 * ir * na * (nact - na) + ad * ad;
    w.na1ex = ormas_upward_count(t, true);
    w.nb1ex = fdirct ? nga : ormas_upward_count(t, false);
    // The table of bounds has nir + 1 entries for each beta string and one closing column; direct
    // mode has no such table.
    const int64_t pq = fdirct ? 1 : (ir + 1) * (sgb + 1);
    // Six words per replacement match the arrays of fcpsup: tg, sg, pi, ix and two columns of orb.
    // The term nb * (nact - nb) is its scratch array of irreps.
    w.r2 = w.r1 + 6 * w.nb1ex + nb * (nact - nb) + pq;
    return w;
}

// The smaller need is tested first, so the message with the replacement counts appears when the
// lists are what does not fit. The last number printed is a rough estimate from na and the larger
// string count.
void jcporm_memory(int iw, bool master, int64_t avail, const OrRhsWords& w, const OrTables& t) {
    if (avail < w.r1 - 1) {
        if (master) lwrite(iw, "MEMORY ALLOCATION ERROR IN JCPORM!");
        abrt();
    }
    if (avail < w.r2 - 1) {
        if (master) {
            lwrite(iw, "MEMORY ALLOCATION ERROR IN JCPORM!");
            lwrite(iw, "NA1EX,NB1EX,NB1EX(APPROX)=", int32_t(w.na1ex), int32_t(w.nb1ex),
                   int32_t(int64_t(t.na) * std::max(t.nstra, t.nstrb)));
        }
        abrt();
    }
}

// Builds two sets of tables with the same occupation limits: sym with the orbital irreps and the
// state symmetry, and full with every orbital in irrep 1, so that no determinant is excluded by
// symmetry.
void ormcp(const Fccwfn& f, int ncore, int nact, int na, int nb, const int32_t* orbsym, int ngen, int istsym,
           bool fdirct, OrTables& sym, OrTables& full) {
    const int n = f.nspace;
    std::vector<int32_t> mstart(size_t(n) + 1);
    // The boundaries in f start at index 1 and count the core; here they are shifted to active
    // orbitals from 1. With ncore = 3 a first boundary of 4 becomes 1.
    for (int i = 0; i <= n; ++i) mstart[size_t(i)] = f.mstart[size_t(i + 1)] - ncore;
    auto tables = [&](const int32_t* irreps, int g, int s, OrTables& t) {
        maktabs(6, false, n, na, nb, mstart.data(), f.mina.data() + 1, f.maxa.data() + 1, f.minb.data() + 1,
                f.maxb.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, irreps, nact, g, s, fdirct, t);
    };
    tables(orbsym, ngen, istsym, sym);
    // At least one element, so that the pointer passed on refers to real storage even without
    // active orbitals.
    const std::vector<int32_t> ones(size_t(std::max(nact, 1)), 1);
    tables(ones.data(), 0, 1, full);
}

// Copies vectors from one determinant space into another that must contain every determinant of
// the first, as the full space of ormcp does for the symmetric one. Determinants are matched by
// their strings, since the numbering differs between the spaces.
void ormas_expand(const OrSpace& from, const OrSpace& to, const double* c, int nw, double* out) {
    const int64_t nf = from.ndet(), nt = to.ndet();
    // Determinants of the larger space without a counterpart keep this zero.
    std::fill(out, out + size_t(nt) * nw, 0.0);
    std::vector<int32_t> sa(size_t(from.na()) + 1), sb(size_t(from.nb()) + 1);
    for (int64_t p = 0; p < nf; ++p) {
        from.strings_of(p, sa.data(), sb.data());
        const int64_t q = to.position_of(sa.data(), sb.data());
        for (int k = 0; k < nw; ++k) out[size_t(q + nt * k)] = c[size_t(p + nf * k)];
    }
}

}  // namespace korvid
