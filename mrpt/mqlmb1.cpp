// The effective-Hamiltonian builder of the zero- and one-body generator terms: the frame shared
// by the builders (row accumulator, product-vector screening, shifted denominators, cyclic
// division of the CSFs) and the one-body intermediates of the target state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mqpt.h"
#include "mrpt/mqpt_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// Reloads all two-electron integrals from the start of the unit, one read of nmoei values for each
// of the nmoii columns. The result goes into the shared prep object, replacing what was there,
// even though b itself is const.
void mq_reread_vtwoel(const MqBuild& b) {
    MqPrep& p = *b.prep;
    const int64_t nmoei = b.cl.nmoei(), nmoii = b.cl.nmoii();
    p.vtwoel.assign(size_t(nmoei) * size_t(nmoii), 0.0);
    seqrew(b.luntwo);
    for (int64_t q = 0; q < nmoii; ++q) mqmatr(b.luntwo, nmoei, p.vtwoel.data() + size_t(q) * size_t(nmoei));
}

// Adds the row gathered in hrow to row alpha of one n x n block of heff; alpha and block count
// from 1. With n = 2, alpha = 2 and block = 3 the second element goes to 1 + 2 + 8 = 11. With
// several processes this is a global sum, so all of them must call it, not the master alone.
void mq_finish_row(const MqBuild& b, int alpha, std::vector<double>& hrow, std::vector<double>& heff, int block) {
    const int n = b.nstate;
    if (PAR.nproc > 1) pxj_gsumf(2501, hrow.data(), n);
    for (int beta = 0; beta < n; ++beta)
        heff[size_t(alpha - 1) + size_t(n) * beta + size_t(n) * n * size_t(block - 1)] += hrow[size_t(beta)];
    // Cleared so that a later call adds only what was gathered since; without this, terms would be
    // counted twice.
    std::fill(hrow.begin(), hrow.end(), 0.0);
}

void mq_print_heff2(const MqBuild& b, const char* title, const std::vector<double>& heff) {
    if (!PAR.maswrk) return;
    const int n = b.nstate;
    fwrite(b.iw, "(1X,A)", title);
    // Skips two blocks to reach the second-order one, which is printed as a full rectangle because
    // its rows are not symmetrised yet.
    mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "RECT");
}

void mq_timing(int iw, const char* what, double t0) {
    double t1 = 0;
    tsecnd(t1);
    if (PAR.maswrk) fwrite(iw, "(1X,A,F10.2)", what, t1 - t0);
}

// Handles one target state alpha and fills its row of the second-order block. The CSFs and
// configurations are shared out between the processes, but each process reads the whole of LUNFTA
// and writes complete intermediates of alpha to LUNFT1.
void mqlmb1(const MqBuild& b, int alpha, std::vector<double>& heff) {
    const bool master = PAR.maswrk != 0;
    const MqClasses& cl = b.cl;
    const MqCsfSpace& sp = *b.sp;
    const int n = b.nstate, ncsf = sp.ncsf, na = cl.nmoact, nmo = cl.nmo();
    const int inidoc = cl.inidoc(), lasdoc = cl.lasdoc(), iniact = cl.iniact(), lasact = cl.lasact();
    const int lasext = cl.lasext();
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQLMB1 ***')");
        mqdebg(b.iw, {"LUNFTA", "LUNFT1", "IALPHA", "INIACT", "LASACT", "NSTATE", "  NCSF"},
               {b.lunfta, b.lunft1, alpha, iniact, lasact, n, ncsf});
        mqdebg(b.iw, {"  NOCF", "MAXSPF", "LENGTH", " NOCFI", "LUNTWO", "NMOFZC", "NMODOC"},
               {sp.nocf, sp.maxspf, b.length, sp.nocfi, b.luntwo, cl.nmofzc, cl.nmodoc});
        mqdebg(b.iw, {"NMOACT", "NMOEXT", "   NMO", " NMOEI", " NMOII", "NCSFNW", "     -"},
               {na, cl.nmoext, nmo, cl.nmoei(), cl.nmoii(), b.ncsfnw, 0});
    }
    // heff is sized and cleared for the first state only, so alpha = 1 must come first and later
    // states add their rows to the same array.
    if (alpha == 1) heff.assign(size_t(4) * n * n, 0.0);
    std::vector<double> hrow(size_t(n), 0.0), cprod(size_t(n), 0.0);
    mq_reread_vtwoel(b);
    const MqPrep& pr = *b.prep;
    // (alpha-1)(n+1) is the diagonal position: alpha = 2 with n = 3 gives 4. Block 1 gets the
    // zeroth-order energy and block 2 the CAS-CI energy.
    heff[size_t(alpha - 1) * (n + 1)] = pr.e0stat[size_t(alpha - 1)];
    heff[size_t(alpha - 1) * (n + 1) + size_t(n) * n] = b.ecasci[alpha - 1];
    if (b.lpout < -4 && master) {
        fwrite(b.iw, "(1X,'*** HEFF(0-1) ***')");
        mqwmag(b.iw, heff.data() + size_t(n) * n, n, n, n, "SYMM");
    }
    const MqInts v(b);
    MqDenominator r{b.edshft, b.iw, alpha};
    const double* eps = b.eorb - 1;  // eps[p], p 1-based
    auto c = [&](int i, int s) { return b.casvec[size_t(i - 1) + size_t(ncsf) * (s - 1)]; };
    double t0 = 0;
    tsecnd(t0);

    // Zero-body generator terms, CSF by CSF.
    for (int i = PAR.me + 1; i <= ncsf; i += PAR.nproc) {
        if (b.csfsym[i - 1] == 0) continue;
        bool any = false;
        // A CSF matters for state s through the product of its coefficients in alpha and s. The
        // costly sums below are skipped when no product reaches thrgen.
        for (int s = 1; s <= n; ++s) {
            cprod[size_t(s - 1)] = c(i, alpha) * c(i, s);
            any = any || std::fabs(cprod[size_t(s - 1)]) >= b.thrgen;
        }
        if (!any) continue;
        // The energy of this CSF relative to alpha's zeroth-order energy enters each denominator,
        // so z has to be computed anew for each CSF.
        const double de = pr.econf[size_t(i - 1)] - pr.e0stat[size_t(alpha - 1)];
        double z = 0;
        for (int p = iniact; p <= lasext; ++p)
            for (int ii = inidoc; ii <= lasdoc; ++ii)
                z -= 2 * v.one(ii, p) * v.one(ii, p) * r(eps[p] - eps[ii] + de, "ZERO-BODY", ii, p);
        // p is active here while q may be active or external, so active pairs are met in both
        // orders.
        for (int p = iniact; p <= lasact; ++p)
            for (int ii = inidoc; ii <= lasdoc; ++ii)
                for (int j = inidoc; j <= lasdoc; ++j)
                    for (int q = iniact; q <= lasext; ++q)
                        z -= (2 * v(q, j, p, ii) - v(q, ii, p, j)) * v(j, q, ii, p) *
                             r(eps[q] + eps[p] - eps[ii] - eps[j] + de, "ZERO-BODY", ii, j, p, q);
        // Supplies the other order of the active-external pairs, with the external orbital in the
        // first role. Class 4 is the external range, and only orbitals of the symmetry that the
        // other three indices allow are visited.
        for (int a = iniact; a <= lasact; ++a)
            for (int ii = inidoc; ii <= lasdoc; ++ii)
                for (int j = inidoc; j <= lasdoc; ++j) {
                    const int sym = mq_sym3(b.isym[a - 1], b.isym[ii - 1], b.isym[j - 1]);
                    for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e)
                        z -= (2 * v(e, ii, a, j) - v(e, j, a, ii)) * v(ii, e, j, a) *
                             r(eps[e] + eps[a] - eps[ii] - eps[j] + de, "ZERO-BODY", ii, j, a, e);
                }
        // z is common to all states, but passing the screening above means only that at least one
        // product is large enough, so each is tested again.
        for (int s = 0; s < n; ++s)
            if (std::fabs(cprod[size_t(s)]) >= b.thrgen) hrow[size_t(s)] += cprod[size_t(s)] * z;
    }
    // The row is flushed early just for the printout; otherwise the zero-body sums stay in hrow
    // until the end. The test does not ask for the master, since the global sum needs all
    // processes.
    if (b.lpout < -4) {
        mq_finish_row(b, alpha, hrow, heff, 3);
        mq_print_heff2(b, "*** HEFF(2) <- ZERO-BODY GENERATOR ***", heff);
    }
    mq_timing(b.iw, "TIME FOR 0-BODY FORMULAE =", t0);
    tsecnd(t0);

    // One-body generator terms, one group of LUNFTA per active orbital q.
    const int maxspf = sp.maxspf;
    std::vector<double> genblk(size_t(maxspf) * maxspf * na, 0.0);
    // Row 0 is a spare that takes the contributions of CSFs whose icsfnw is 0; it is not written
    // out.
    std::vector<double> onegen(size_t(b.ncsfnw + 1) * na, 0.0);
    auto gb = [&](int j, int k, int pp) -> double& {
        return genblk[size_t(j - 1) + size_t(maxspf) * (k - 1) + size_t(maxspf) * maxspf * (pp - 1)];
    };
    auto og = [&](int row, int pp) -> double& { return onegen[size_t(row) + size_t(b.ncsfnw + 1) * (pp - 1)]; };
    std::vector<int32_t> laba(3 * size_t(b.length) + 3), labb(2 * size_t(b.length) + 2);
    std::vector<double> vala(size_t(b.length) + 1), valb(size_t(b.length) + 1);
    // Both units start from the beginning for each alpha, so LUNFT1 is rewritten with the
    // intermediates of the current state.
    seqrew(b.lunft1);
    seqrew(b.lunfta);
    int kmax = 0, nj = 0;
    const int32_t* nsnsf = sp.nsnsf.data();
    auto ex1 = [&](int pp, int cf) { return sp.i1ex1[size_t(na) * size_t(cf) + size_t(pp - 1)]; };
    auto ex2 = [&](int pp, int d) { return sp.i1ex2[size_t(na) * size_t(d) + size_t(pp - 1)]; };
    // With no generator records the loop is skipped and nothing is written to LUNFT1.
    bool more = MQFTB2.nwftb > 0;
    while (more) {
        std::fill(onegen.begin(), onegen.end(), 0.0);
        int32_t flag = 0, q = 0;
        for (;;) {
            // Only the corner used by the previous block is cleared, which is cheaper than the
            // whole array; kmax and nj must therefore keep their old values until this point.
            for (int j = 1; j <= nj; ++j)
                for (int k = 1; k <= kmax; ++k)
                    for (int pp = 1; pp <= na; ++pp) gb(j, k, pp) = 0;
            kmax = 0;
            int32_t head[4];
            int cf = 0;
            // The flag tells what follows a record: 100 more entries of the same configuration, 10
            // another configuration of the same q, 0 the end of the data, and other values the
            // next q.
            do {
                if (!sqread_parts(b.lunfta, {{head, 16}})) mq_short_file(b.lunfta);
                flag = head[0], q = head[1], cf = head[2];
                const int nent = head[3];
                // A record may be longer than the usual buffer length; the label array grows along
                // with the values, three labels to an entry.
                if (size_t(nent) + 1 > vala.size()) {
                    vala.resize(size_t(nent) + 1);
                    laba.resize(3 * size_t(nent) + 3);
                }
                mqgenr(b.lunfta, 3 * int64_t(nent), nent, laba.data(), vala.data());
                for (int e = 0; e < nent; ++e) {
                    const int p = laba[3 * size_t(e)], k = laba[3 * size_t(e) + 1], j = laba[3 * size_t(e) + 2];
                    gb(j, k, p - iniact + 1) = vala[size_t(e)];
                    kmax = std::max(kmax, k);
                }
            } while (flag == 100);
            // nsnsf counts CSFs cumulatively: with 0, 2, 5 the second configuration owns CSFs 3 to
            // 5, so nj = 3.
            nj = nsnsf[cf] - nsnsf[cf - 1];
            const int qq = q - iniact + 1;
            for (int pp = 1; pp <= na; ++pp) {
                // Two table steps lead from cf through p and then q to the partner configuration
                // d; 0 means there is none.
                const int d = ex2(qq, ex1(pp, cf));
                if (d == 0) continue;
                for (int k = 1; k <= nsnsf[d] - nsnsf[d - 1]; ++k) {
                    const double ck = c(nsnsf[d - 1] + k, alpha);
                    if (ck == 0) continue;
                    // Contracts the generator block with alpha's coefficients over the partner's
                    // CSFs, so onegen ends up with one value per CSF and p for the current q.
                    for (int j = 1; j <= nj; ++j) og(b.icsfnw[nsnsf[cf - 1] + j - 1], pp) += ck * gb(j, k, pp);
                }
            }
            if (flag != 10) break;
        }
        // The terms of the group of q.
        for (int p = iniact; p <= lasact; ++p) {
            // Only p of the same symmetry as q can contribute to a one-body term.
            if (b.isym[p - 1] != b.isym[q - 1]) continue;
            const int pp = p - iniact + 1;
            for (int cf = PAR.me + 1; cf <= sp.nocf; cf += PAR.nproc) {
                bool any = false;
                for (int s = 1; s <= n; ++s) {
                    // x joins state s with the intermediate over the CSFs of this configuration,
                    // so screening is done per configuration and not per CSF.
                    double x = 0;
                    for (int j = nsnsf[cf - 1] + 1; j <= nsnsf[cf]; ++j)
                        if (b.csfsym[j - 1] == 1) x += c(j, s) * og(b.icsfnw[j - 1], pp);
                    cprod[size_t(s - 1)] = x;
                    any = any || std::fabs(x) >= b.thrgen;
                }
                if (!any) continue;
                // One energy serves the whole configuration, read at its last CSF.
                const double de = pr.econf[size_t(nsnsf[cf] - 1)] - pr.e0stat[size_t(alpha - 1)];
                double t = 0;
                for (int i = inidoc; i <= lasdoc; ++i)
                    t += v.one(q, i) * v.one(i, p) * r(eps[q] - eps[i] + de, "ONE-BODY", i, p, q);
                for (int e = cl.iniext(); e <= lasext; ++e)
                    t -= v.one(e, p) * v.one(q, e) * r(eps[e] - eps[p] + de, "ONE-BODY", p, q, e);
                // The mixed one- and two-electron products appear in both orders, each with its
                // own denominator; the two denominators differ by eps[q] - eps[p] and agree when p
                // equals q.
                for (int x = iniact; x <= lasext; ++x)
                    for (int i = inidoc; i <= lasdoc; ++i)
                        t -= v.one(i, x) * ((2 * v(i, x, q, p) - v(q, x, i, p)) * r(eps[x] - eps[i] + de, "ONE-BODY", i, p, q, x) +
                                            (2 * v(x, i, q, p) - v(x, p, q, i)) *
                                                r(eps[x] + eps[q] - eps[i] - eps[p] + de, "ONE-BODY", i, p, q, x));
                // The first pass takes e from the active range (class 3), the second from the
                // external range (class 4).
                for (int ext = 0; ext < 2; ++ext) {
                    const int cls = ext ? 4 : 3;
                    for (int i = inidoc; i <= lasdoc; ++i)
                        for (int j = inidoc; j <= lasdoc; ++j) {
                            const int sym = mq_sym3(b.isym[q - 1], b.isym[i - 1], b.isym[j - 1]);
                            for (int e = MQSYLB.first(cls, sym); e <= MQSYLB.last(cls, sym); ++e)
                                t += (2 * v(e, j, q, i) - v(e, i, q, j)) * v(j, e, i, p) *
                                     r(eps[e] + eps[q] - eps[i] - eps[j] + de, "ONE-BODY", i, j, q, e);
                        }
                }
                for (int ext = 0; ext < 2; ++ext) {
                    const int cls = ext ? 4 : 3;
                    for (int a = iniact; a <= lasact; ++a)
                        for (int i = inidoc; i <= lasdoc; ++i) {
                            const int sym = mq_sym3(b.isym[q - 1], b.isym[a - 1], b.isym[i - 1]);
                            for (int e = MQSYLB.first(cls, sym); e <= MQSYLB.last(cls, sym); ++e)
                                t -= (2 * v(e, i, a, p) - v(e, p, a, i)) * v(i, e, q, a) *
                                     r(eps[e] + eps[a] - eps[i] - eps[p] + de, "ONE-BODY", i, a, p, e);
                        }
                }
                // Completes the loop above for external e by exchanging the roles of e and a.
                // Active pairs need no such partner, as that loop already meets them in both
                // orders.
                for (int a = iniact; a <= lasact; ++a)
                    for (int i = inidoc; i <= lasdoc; ++i) {
                        const int sym = mq_sym3(b.isym[q - 1], b.isym[i - 1], b.isym[a - 1]);
                        for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e)
                            t -= (2 * v(e, p, a, i) - v(e, i, a, p)) * v(q, e, i, a) *
                                 r(eps[e] + eps[a] - eps[i] - eps[p] + de, "ONE-BODY", i, a, p, e);
                    }
                for (int s = 0; s < n; ++s)
                    if (std::fabs(cprod[size_t(s)]) >= b.thrgen) hrow[size_t(s)] += cprod[size_t(s)] * t;
            }
        }
        // The intermediates of q on LUNFT1.
        int nent = 0;
        // Writes one record: a 12-byte header with flag, q and count, then two labels and one
        // value per entry.
        auto put = [&](int32_t f, int cnt) {
            const int32_t head[3] = {f, q, cnt};
            sqwrit_parts(b.lunft1, {{head, 12}});
            mqgenw(b.lunft1, 2 * int64_t(cnt), cnt, labb.data(), valb.data());
        };
        for (int p = iniact; p <= lasact; ++p)
            for (int j = 1; j <= ncsf; ++j) {
                const int row = b.icsfnw[j - 1];
                // Drops the spare row and values not above genzro; the negated test drops a NaN as
                // well.
                if (row == 0 || !(std::fabs(og(row, p - iniact + 1)) > b.genzro)) continue;
                // A full buffer goes out with flag 10, meaning more of this q follows, and the
                // current entry becomes the first of the next. With length 1000, entry 1001
                // triggers the write and nent restarts at 1.
                if (++nent > b.length) {
                    put(10, b.length);
                    nent = 1;
                }
                labb[2 * size_t(nent - 1)] = p;
                labb[2 * size_t(nent - 1) + 1] = j;
                valb[size_t(nent - 1)] = og(row, p - iniact + 1);
            }
        // Written even when nent is 0, so that each q ends with a record carrying the flag read
        // from LUNFTA.
        put(flag, nent);
        more = flag != 0;
    }
    // Brings in the one-body terms, and the zero-body ones too unless the debug branch has already
    // added them.
    mq_finish_row(b, alpha, hrow, heff, 3);
    if (b.lpout < -4) mq_print_heff2(b, "*** HEFF(2) <- ONE-BODY GENERATOR ***", heff);
    mq_timing(b.iw, "TIME FOR 1-BODY FORMULAE =", t0);
}

}  // namespace korvid
