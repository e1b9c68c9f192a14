// The beta single-replacement lists of the ORMAS coupled-perturbed MCSCF, built once per run so
// that the opposite-spin terms of the Hessian products read, for every alpha string, the beta
// replacements of exactly the target irrep they pair with, in determinant order.
#include "response/cpmcorm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/ormas_internal.h"
#include "ci/soci_internal.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/cpmc_ci.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {

[[noreturn]] void beta_count_stop(int iw) {
    fwrite(iw, "(/1X,'ERROR IN CALCULATION OF SINGLE BETA EXCITES !!! ')");
    abrt();
}

}  // namespace

bool ormas_restricted(const OrTables& t) {
    auto choose = [](int n, int k) {
        int64_t c = 1;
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

int fmpair_ormas(std::vector<int32_t>& irot, int num, int ncore, int nact, int nqmt, int nspace,
                 const int32_t* mstart, bool restricted) {
    int n = fmpair(irot, num, ncore, nact, nqmt);
    if (!restricted) return n;
    for (int k = nspace; k >= 2; --k)
        for (int l = 1; l < k; ++l)
            for (int p = mstart[k - 1]; p < mstart[k]; ++p)
                for (int q = mstart[l - 1]; q < mstart[l]; ++q) {
                    ++n;
                    irot[size_t(ncore + p - 1) + size_t(num) * (ncore + q - 1)] = n;
                    irot[size_t(ncore + q - 1) + size_t(num) * (ncore + p - 1)] = -n;
                }
    return n;
}

void fcpsup(int iw, const OrTables& t, int64_t nb1ex, int32_t* tg, int32_t* sg, int32_t* pi, int32_t* ix,
            int32_t* e, int32_t* orb) {
    const int nspace = t.nspace, nb = t.nb, nir = t.nir;
    const int32_t* mstart = t.mstart.data();
    const int32_t* minb = t.minb.data();
    const int32_t* maxb = t.maxb.data();
    const int ld = nir + 1;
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
                        if (dp[size_t(isp)] >= minb[isp] && dp[size_t(jsp)] <= maxb[jsp]) {
                            seek = dp;
                            int32_t tgt = 0;
                            positco(walk.data(), nspace, nb, maxb, minb, gwork.data(), seek.data(), tgt);
                            const int32_t* tocc = t.occb.data() + size_t(tgt - 1) * nspace;
                            const int32_t* tstr = t.nstrsb.data() + size_t(tgt - 1) * nspace;
                            const int g0 = std::max(first[size_t(jsp)], pos + 1);
                            for (int g = g0; g <= last[size_t(jsp)] + 1; ++g) {
                                const int lo = g - 1 >= first[size_t(jsp)] ? str[size_t(g - 2)] + 1 : mstart[jsp];
                                const int hi = g <= last[size_t(jsp)] ? str[size_t(g - 1)] - 1 : mstart[jsp + 1] - 1;
                                for (int l = lo; l <= hi; ++l) {
                                    if (n >= nb1ex) beta_count_stop(iw);
                                    const size_t at = size_t(n);
                                    ++n;
                                    tg[at] = tgt;
                                    pi[at] = l * (l - 1) / 2 + i;
                                    orb[at] = i;
                                    orb[at + size_t(nb1ex)] = l;
                                    int32_t c = 0;
                                    rede00(str.data(), out.data(), nb, pos, g - 1, l, c);
                                    sg[at] = c % 2 ? -1 : 1;
                                    int32_t addr = 0;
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
            fcpsrt2(tg + s0, sg + s0, pi + s0, ix + s0, irr.data(), m, orb + s0, hi + s0);
            int u = 1;
            for (int s = 1; s <= nir; ++s) {
                while (u <= m && irr[size_t(u - 1)] == s) ++u;
                range(s + 1, b) = int32_t(start + u - 1);
            }
            for (int s = 1; s <= nir; ++s) {
                const int lo = range(s, b), len = range(s + 1, b) - lo;
                if (len > 1) {
                    const size_t o = size_t(lo - 1);
                    fcpsrt2(tg + o, sg + o, pi + o, irr.data() + (o - s0), ix + o, len, orb + o, hi + o);
                }
            }
            moveup2(d.data(), nspace, nb, mstart, str.data());
        }
        pushco(d.data(), nspace, nb, maxb, minb, work.data(), more);
    }
    if (n != nb1ex) beta_count_stop(iw);
    range(1, t.nstrb + 1) = int32_t(n + 1);
}

void cpdrdo(OrSpace& sp, int ncomp, const double* h1x, const double* h2x, const double* c, int nstate, int first,
            int last, const double* h1, const double* h2, double* p, double* d) {
    const int64_t nd = sp.ndet();
    const int nact = sp.nact(), nloc = last - first + 1;
    const int n2 = nact * (nact + 1) / 2;
    const int64_t n4 = int64_t(n2) * (n2 + 1) / 2;
    std::vector<double> g1(static_cast<size_t>(n2)), g2(static_cast<size_t>(n4)),
        s(static_cast<size_t>(nd) * std::max(nstate, 1));
    for (int x = 0; x < ncomp; ++x) {
        for (int q = 0; q < n2; ++q) g1[size_t(q)] = h1x[size_t(x) + size_t(ncomp) * q];
        for (int64_t q = 0; q < n4; ++q) g2[size_t(q)] = h2x[size_t(x) + size_t(ncomp) * q];
        sp.prepare(g1.data(), g2.data());
        sp.sigma(c, s.data(), nstate, nullptr);
        for (int k = 0; k < nstate; ++k)
            for (int i = 0; i < nloc; ++i)
                p[size_t(x) + size_t(ncomp) * (size_t(i) + size_t(nloc) * k)] +=
                    s[size_t(first - 1 + i) + size_t(nd) * k];
    }
    sp.prepare(h1, h2);
    std::vector<double> hd(static_cast<size_t>(nd));
    sp.diagonal(h1, h2, hd.data());
    for (int k = 0; k < nstate; ++k)
        for (int i = 0; i < nloc; ++i) d[size_t(i) + size_t(nloc) * k] += hd[size_t(first - 1 + i)];
}

void hsscx1(const McOrCiHessian& t, const double* kappa, const double* x, double* sigma, double* orb, int nresp) {
    OrSpace& sp = *t.sp;
    CiSpaceOps ops;
    ops.ndet = sp.ndet();
    ops.prepare = [&](const double* h1, const double* h2) { sp.prepare(h1, h2); };
    ops.product = [&](const double* c, double* s) { sp.sigma(c, s, 1, nullptr); };
    const double one = 1.0;
    ops.density = [&](const double* c, double* gam, double* g2) { ormas_two_density(sp, c, 1, &one, gam, g2); };
    hsmltc_ops(ops, t.orb, t.c0, t.ecore_minus_e, kappa, x, sigma, orb, nresp);
}

void ormdd1(const OrSpace& sp, const double* c, const double* v, int m, int first, int last, double* d1) {
    const int nact = sp.nact();
    std::fill(d1, d1 + size_t(m) * (nact * (nact + 1) / 2), 0.0);
    const auto &rsa = sp.rep_start(true), &rsb = sp.rep_start(false);
    const auto &ra = sp.reps(true), &rb = sp.reps(false);
    // Every single replacement J = E(i,j) I of either spin of an own determinant I; the diagonal
    // replacements count twice.
    auto add = [&](const OrRep& e, int64_t q, const double* vi) {
        if (q < 0) return;
        const double f = (e.cre == e.ann ? 2.0 : 1.0) * e.sign * c[q];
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

void jcporm(const OrRhsInput& in, double* rhs, double* diag, double* pairs, double* proj) {
    OrSpace& sp = *in.sp;
    const int64_t nd = sp.ndet();
    const int nc = in.ncoord, nw = in.nw, nloc = in.last - in.first + 1;
    const int npair = nw * (nw + 1) / 2;
    std::fill(rhs, rhs + size_t(nc) * nloc * nw, 0.0);
    std::fill(diag, diag + size_t(nloc) * nw, 0.0);
    cpdrdo(sp, nc, in.h1x, in.h2x, in.c, nw, in.first, in.last, in.h1, in.h2, rhs, diag);
    std::fill(pairs, pairs + npair, 0.0);
    int slot = 0;
    for (int k = 0; k < nw; ++k) {
        const double* ck = in.c + size_t(nd) * k;
        for (int i = 0; i < nloc; ++i) {
            const double c = ck[in.first - 1 + i];
            double& d = diag[size_t(i) + size_t(nloc) * k];
            d += in.ecore - in.e[k];
            if (std::fabs(c) >= 1.0e-9) {
                d += 0.5 * c * c;
                double* r = rhs + size_t(nc) * (size_t(i) + size_t(nloc) * k);
                for (int x = 0; x < nc; ++x) r[x] += c * in.ecorex[x];
            }
        }
        for (int l = 0; l < k; ++l) pairs[slot++] = (in.w[k] - in.w[l]) * (in.e[l] - in.e[k]);
    }
    std::fill(proj, proj + size_t(nc) * npair, 0.0);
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
            int sp = 0;
            for (int e = 0; e < nel; ++e) {
                const int p = s[size_t(e)];
                while (p >= t.mstart[size_t(sp + 1)]) ++sp;
                for (int q = p + 1; q <= t.nact; ++q) {
                    if (occ[size_t(q)]) continue;
                    int j = sp;
                    while (q >= t.mstart[size_t(j + 1)]) ++j;
                    if (j == sp || (o[sp] - 1 >= lo[sp] && o[j] + 1 <= hi[j])) ++count;
                }
            }
            moveup2(o, nspace, nel, t.mstart.data(), s.data());
        }
    }
    return count;
}

OrRhsWords jcporm_words(const OrTables& t, int nirred, int num, bool fdirct) {
    OrRhsWords w;
    const int64_t na = t.na, nb = t.nb, nact = t.nact, nact2 = nact * (nact + 1) / 2;
    const int64_t nga = t.nga, ngb = t.ngb, sga = t.nstra, sgb = t.nstrb, ir = nirred;
    const int64_t ad = std::max<int64_t>(nact2, num);
    w.r1 = ir * ir + 2 * ir + 47 + 5 * na + (nga + ngb) * (2 * ir + 2 + t.nspace) + 3 * (sga + sgb) +
           (ir + 1) * nga * ngb + nact2 + 6 * ir * na * (nact - na) + ad * ad;
    w.na1ex = ormas_upward_count(t, true);
    w.nb1ex = fdirct ? nga : ormas_upward_count(t, false);
    const int64_t pq = fdirct ? 1 : (ir + 1) * (sgb + 1);
    w.r2 = w.r1 + 6 * w.nb1ex + nb * (nact - nb) + pq;
    return w;
}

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

void ormcp(const Fccwfn& f, int ncore, int nact, int na, int nb, const int32_t* orbsym, int ngen, int istsym,
           bool fdirct, OrTables& sym, OrTables& full) {
    const int n = f.nspace;
    std::vector<int32_t> mstart(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) mstart[size_t(i)] = f.mstart[size_t(i + 1)] - ncore;
    auto tables = [&](const int32_t* irreps, int g, int s, OrTables& t) {
        maktabs(6, false, n, na, nb, mstart.data(), f.mina.data() + 1, f.maxa.data() + 1, f.minb.data() + 1,
                f.maxb.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, irreps, nact, g, s, fdirct, t);
    };
    tables(orbsym, ngen, istsym, sym);
    const std::vector<int32_t> ones(size_t(std::max(nact, 1)), 1);
    tables(ones.data(), 0, 1, full);
}

void ormas_expand(const OrSpace& from, const OrSpace& to, const double* c, int nw, double* out) {
    const int64_t nf = from.ndet(), nt = to.ndet();
    std::fill(out, out + size_t(nt) * nw, 0.0);
    std::vector<int32_t> sa(size_t(from.na()) + 1), sb(size_t(from.nb()) + 1);
    for (int64_t p = 0; p < nf; ++p) {
        from.strings_of(p, sa.data(), sb.data());
        const int64_t q = to.position_of(sa.data(), sb.data());
        for (int k = 0; k < nw; ++k) out[size_t(q + nt * k)] = c[size_t(p + nf * k)];
    }
}

}  // namespace korvid
