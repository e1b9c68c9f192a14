// The weighted builder of the zero- and one-body generator terms: the terms of the standard
// builder with plain denominators, on one process, each term also kept by the orbitals it
// carries, for the energy (denominators of state beta) and the first-order overlap (the product
// of the denominators of alpha and beta). Writes the one-body intermediates of the state.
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
#include "mrpt/mcqdwt.h"
#include "mrpt/mqpt.h"
#include "mrpt/mqpt_internal.h"

namespace korvid {

// no counts the orbitals from iniact to nmo and is held at zero when that range is empty. Every
// array has room for all n by n state pairs, and the pair arrays are doubled for their two layers.
// With n = 2, iniact = 3 and nmo = 10, no is 8 and the three sizes are 4, 32 and 512. Both sets
// are allocated whatever isw says.
MqWeights::MqWeights(int n, int iniact_, int nmo, int isw)
    : nstate(n), no(std::max(0, nmo - iniact_ + 1)), iniact(iniact_), iswtch(isw) {
    const size_t nn = size_t(n) * n, n1 = size_t(no) * nn, n2 = size_t(no) * no * nn * 2;
    epart0.assign(nn, 0.0), epart1.assign(n1, 0.0), epart2.assign(n2, 0.0);
    ovrlp0.assign(nn, 0.0), ovrlp1.assign(n1, 0.0), ovrlp2.assign(n2, 0.0);
}

// Bit 1 of iswtch clears the energy parts and bit 2 the overlap parts. With iswtch = 1 the overlap
// arrays keep what they held, and with 3 both sets are cleared.
void MqWeights::zero() {
    if (iswtch & 1)
        for (auto* a : {&epart0, &epart1, &epart2}) std::fill(a->begin(), a->end(), 0.0);
    if (iswtch & 2)
        for (auto* a : {&ovrlp0, &ovrlp1, &ovrlp2}) std::fill(a->begin(), a->end(), 0.0);
}

namespace {

// t0 is input and output: it moves to the present reading after the print, so successive calls
// time successive stages.
void wt_timing(int iw, const char* what, double& t0) {
    double t1 = 0;
    tsecnd(t1);
    if (PAR.maswrk) fwrite(iw, "(1X,A,F15.3,' SEC.')", what, t1 - t0);
    t0 = t1;
}

}  // namespace

// States must be taken with alpha = 1 first, and the same heff and w passed for the later ones,
// since only that call sizes heff and clears both. Each call adds to row alpha of heff and to the
// parts for beta up to alpha. LUNFT1 is rewound and rewritten, so it holds the intermediates of
// the latest alpha only, and mqwgtr has to read them for that same alpha.
void mqwgt1(const MqBuild& b, int alpha, std::vector<double>& heff, MqWeights& w) {
    const bool master = PAR.maswrk != 0;
    const MqClasses& cl = b.cl;
    const MqCsfSpace& sp = *b.sp;
    const int n = b.nstate, ncsf = sp.ncsf, na = cl.nmoact, nmo = cl.nmo();
    const int inidoc = cl.inidoc(), lasdoc = cl.lasdoc(), iniact = cl.iniact(), lasact = cl.lasact();
    const int iniext = cl.iniext(), lasext = cl.lasext();
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQWGT1 ***')");
        mqdebg(b.iw, {"LUNFTA", "LUNFT1", "IALPHA", "INIACT", "LASACT", "NSTATE", "  NCSF"},
               {b.lunfta, b.lunft1, alpha, iniact, lasact, n, ncsf});
        mqdebg(b.iw, {"  NOCF", "MAXSPF", "LENGTH", " NOCFI", "LUNTWO", "NMOFZC", "NMODOC"},
               {sp.nocf, sp.maxspf, b.length, sp.nocfi, b.luntwo, cl.nmofzc, cl.nmodoc});
        mqdebg(b.iw, {"NMOACT", "NMOEXT", "   NMO", " NMOEI", " NMOII", "NCSFNW", "     -"},
               {na, cl.nmoext, nmo, cl.nmoei(), cl.nmoii(), b.ncsfnw, 0});
    }
    // heff has four n by n layers: zeroth order, first order, the second-order sum, and the change
    // that mqwgtr adds when irot is neither 0 nor 1.
    if (alpha == 1) {
        heff.assign(size_t(4) * n * n, 0.0);
        w.zero();
    }
    mq_reread_vtwoel(b);
    const MqPrep& pr = *b.prep;
    // A step of n + 1 walks along the diagonal: with n = 3 and alpha = 2 the index is 4, the
    // middle element of the first layer, and the next line adds 9 to reach the same place in the
    // second.
    heff[size_t(alpha - 1) * (n + 1)] = pr.e0stat[size_t(alpha - 1)];
    heff[size_t(alpha - 1) * (n + 1) + size_t(n) * n] = b.ecasci[alpha - 1];
    if (b.lpout < -4 && master) {
        fwrite(b.iw, "(1X,'*** HEFF(0-1) ***')");
        mqwmag(b.iw, heff.data() + size_t(n) * n, n, n, n, "SYMM");
    }
    const MqInts v(b);
    // Shifted by one so that eps takes the 1-based orbital numbers of the loops; eps[0] must not
    // be read.
    const double* eps = b.eorb - 1;
    auto c = [&](int i, int s) { return b.casvec[size_t(i - 1) + size_t(ncsf) * (s - 1)]; };
    // Row alpha, column beta of the third layer. For n = 2, alpha = 1 and beta = 2 the offset is 0
    // + 2 + 8 = 10.
    auto h3 = [&](int beta) -> double& { return heff[size_t(alpha - 1) + size_t(n) * (beta - 1) + size_t(2) * n * n]; };
    MqWtTerm t;
    t.alpha = alpha, t.w = &w, t.ra = MqDenominator{0, b.iw, alpha, true};
    // The HEFF sum with the denominators of alpha, then the parts of every beta <= alpha whose
    // product vector passes the screening.
    auto run = [&](double de_alpha, auto&& pvec, auto&& de_of, auto&& body) {
        // The same body is evaluated once for the plain sum and again for each beta that passes,
        // because the second denominator changes with beta. For alpha = 3 with all products above
        // the threshold that makes four passes over the integrals.
        t.mode = 0, t.dea = de_alpha, t.sum = 0;
        body(t);
        // The sum holds no coefficients of state s, so one evaluation serves all n columns.
        // Columns above alpha are filled too, because the denominators belong to alpha and element
        // (alpha, s) need not equal (s, alpha).
        for (int s = 1; s <= n; ++s)
            if (std::fabs(pvec(s)) >= b.thrgen) h3(s) += pvec(s) * t.sum;
        t.mode = 1;
        for (int beta = 1; beta <= alpha; ++beta) {
            // The negated comparison also skips a product that is NaN. dea keeps its value from
            // the first pass.
            if (!(std::fabs(pvec(beta)) >= b.thrgen)) continue;
            t.beta = beta, t.pb = pvec(beta), t.deb = de_of(beta), t.rb = MqDenominator{0, b.iw, beta, true};
            body(t);
        }
    };
    double t0 = 0;
    tsecnd(t0);

    // Zero-body generator terms, CSF by CSF.
    t.term = "ZERO-BODY";
    for (int i = 1; i <= ncsf; ++i) {
        if (b.csfsym[i - 1] != 1) continue;
        auto pvec = [&](int s) { return c(i, alpha) * c(i, s); };
        bool any = false;
        // A CSF is dropped only when every state product is too small, since one passing s is
        // enough to need the integral loops; run then screens each s by itself.
        for (int s = 1; s <= n; ++s) any = any || std::fabs(pvec(s)) >= b.thrgen;
        if (!any) continue;
        auto de_of = [&](int s) { return pr.econf[size_t(i - 1)] - pr.e0stat[size_t(s - 1)]; };
        run(de_of(alpha), pvec, de_of, [&](MqWtTerm& f) {
            // p may be active or external, and the term is kept under p alone, the one orbital
            // here outside the doubly occupied range. Each loop nest of this body runs empty when
            // there are no doubly occupied orbitals.
            for (int p = iniact; p <= lasext; ++p)
                for (int ii = inidoc; ii <= lasdoc; ++ii)
                    f(-2 * v.one(ii, p) * v.one(ii, p), eps[p] - eps[ii], mq_slot1(p), ii, p);
            // p stays active while q covers active and external orbitals; the nest after this one
            // adds the pairs with the external orbital in the other position. Pairs with both
            // orbitals external are handled by mqwgtr.
            for (int p = iniact; p <= lasact; ++p)
                for (int ii = inidoc; ii <= lasdoc; ++ii)
                    for (int j = inidoc; j <= lasdoc; ++j)
                        for (int q = iniact; q <= lasext; ++q)
                            f(-(2 * v(q, j, p, ii) - v(q, ii, p, j)) * v(j, q, ii, p),
                              eps[q] + eps[p] - eps[ii] - eps[j], mq_slot2(q, p), ii, j, p, q);
            for (int a = iniact; a <= lasact; ++a)
                for (int ii = inidoc; ii <= lasdoc; ++ii)
                    for (int j = inidoc; j <= lasdoc; ++j) {
                        // An integral can be nonzero only if the symmetry of e matches the product
                        // of the other three labels, so e runs over just that stretch of class 4.
                        const int sym = mq_sym3(b.isym[a - 1], b.isym[ii - 1], b.isym[j - 1]);
                        for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e)
                            f(-(2 * v(e, ii, a, j) - v(e, j, a, ii)) * v(ii, e, j, a),
                              eps[e] + eps[a] - eps[ii] - eps[j], mq_slot2(a, e), ii, j, a, e);
                    }
        });
    }
    if (b.lpout < -4) mq_print_heff2(b, "*** HEFF(2) <- ZERO-BODY GENERATOR ***", heff);
    wt_timing(b.iw, "CPU TIME FOR 0-BODY TERMS =", t0);
    // Leaves before LUNFTA or LUNFT1 is touched. mqwgtr returns on the same condition before it
    // would read LUNFT1.
    if (na == 0) return;

    // One-body generator terms, one group of LUNFTA per active orbital q.
    t.term = "ONE-BODY";
    const int maxspf = sp.maxspf;
    std::vector<double> genblk(size_t(maxspf) * maxspf * na, 0.0);
    // Rows are numbered by icsfnw, with one extra: row 0 takes the CSFs whose number is 0, so the
    // accumulation needs no test, and the writing loop passes over that row.
    std::vector<double> onegen(size_t(b.ncsfnw + 1) * na, 0.0);
    auto gb = [&](int j, int k, int pp) -> double& {
        return genblk[size_t(pp - 1) + size_t(na) * (size_t(k - 1) + size_t(maxspf) * (j - 1))];
    };
    auto og = [&](int row, int pp) -> double& { return onegen[size_t(pp - 1) + size_t(na) * row]; };
    std::vector<int32_t> laba(3 * size_t(b.length) + 3), labb(2 * size_t(b.length) + 2);
    std::vector<double> vala(size_t(b.length) + 1), valb(size_t(b.length) + 1);
    seqrew(b.lunft1);
    seqrew(b.lunfta);
    int kmax = 0, nj = 0;
    const int32_t* nsnsf = sp.nsnsf.data();
    auto ex1 = [&](int pp, int cf) { return sp.i1ex1[size_t(na) * size_t(cf) + size_t(pp - 1)]; };
    auto ex2 = [&](int pp, int d) { return sp.i1ex2[size_t(na) * size_t(d) + size_t(pp - 1)]; };
    bool more = MQFTB2.nwftb > 0;
    while (more) {
        std::fill(onegen.begin(), onegen.end(), 0.0);
        int32_t flag = 0, q = 0;
        for (;;) {
            // Clears only what the previous configuration filled, so it must come before kmax and
            // nj are renewed. Both start at 0 because genblk is allocated as zeros.
            for (int j = 1; j <= nj; ++j)
                for (int k = 1; k <= kmax; ++k)
                    for (int pp = 1; pp <= na; ++pp) gb(j, k, pp) = 0;
            kmax = 0;
            int32_t head[4];
            int cf = 0;
            // A configuration block may span several records. Flag 100 means that more of the same
            // block follows, 10 that another configuration of the same q comes next, 1 that the
            // group of q is complete, and 0 that the file ends with it.
            do {
                if (!sqread_parts(b.lunfta, {{head, 16}})) mq_short_file(b.lunfta);
                flag = head[0], q = head[1], cf = head[2];
                const int nent = head[3];
                // The entry count is checked against the buffers, not against b.length, so a
                // longer record enlarges them before it is read.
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
            // nsnsf holds running CSF totals: totals of 4 before cf and 6 after it give CSFs 5 and
            // 6, hence nj = 2.
            nj = nsnsf[cf] - nsnsf[cf - 1];
            const int qq = q - iniact + 1;
            for (int pp = 1; pp <= na; ++pp) {
                const int d = ex2(qq, ex1(pp, cf));
                if (d == 0) continue;
                // Contracts the block with the coefficients of alpha over the CSFs k of
                // configuration d, which is reached from cf by ex1 with p and then ex2 with q. The
                // index k is gone afterwards, which is why the intermediates are good for this
                // alpha alone.
                for (int k = 1; k <= nsnsf[d] - nsnsf[d - 1]; ++k) {
                    const double ck = c(nsnsf[d - 1] + k, alpha);
                    if (ck == 0) continue;
                    for (int j = 1; j <= nj; ++j) og(b.icsfnw[nsnsf[cf - 1] + j - 1], pp) += ck * gb(j, k, pp);
                }
            }
            if (flag != 10) break;
        }
        if (flag != 0 && flag != 1) {
            if (master) fwrite(b.iw, "(1X,'*** ERROR IN MQWGT1 ***')");
            abrt();
        }
        // The terms of the group of q (an active p of another symmetry has no intermediates).
        for (int p = iniact; p <= lasact; ++p) {
            if (b.isym[p - 1] != b.isym[q - 1]) continue;
            const int pp = p - iniact + 1;
            for (int cf = 1; cf <= sp.nocf; ++cf) {
                std::vector<double> cprod(size_t(n), 0.0);
                bool any = false;
                for (int s = 1; s <= n; ++s) {
                    double x = 0;
                    for (int j = nsnsf[cf - 1] + 1; j <= nsnsf[cf]; ++j)
                        if (b.csfsym[j - 1] == 1) x += c(j, s) * og(b.icsfnw[j - 1], pp);
                    cprod[size_t(s - 1)] = x;
                    any = any || std::fabs(x) >= b.thrgen;
                }
                if (!any) continue;
                auto pvec = [&](int s) { return cprod[size_t(s - 1)]; };
                // One shift serves the whole configuration, read at its last CSF, so econf has to
                // be equal for all CSFs of a configuration.
                auto de_of = [&](int s) { return pr.econf[size_t(nsnsf[cf] - 1)] - pr.e0stat[size_t(s - 1)]; };
                run(de_of(alpha), pvec, de_of, [&](MqWtTerm& f) {
                    // p and q are the fixed labels of the generator and are not used as slots.
                    // Only the summed active or external orbitals are, so a term summed over
                    // doubly occupied i alone goes to the slot without orbitals.
                    for (int i = inidoc; i <= lasdoc; ++i) f(v.one(q, i) * v.one(i, p), eps[q] - eps[i], mq_slot0(), i, p, q);
                    for (int e = iniext; e <= lasext; ++e)
                        f(-v.one(e, p) * v.one(q, e), eps[e] - eps[p], mq_slot1(e), p, q, e);
                    for (int x = iniact; x <= lasext; ++x)
                        for (int i = inidoc; i <= lasdoc; ++i) {
                            f(-v.one(i, x) * (2 * v(i, x, q, p) - v(q, x, i, p)), eps[x] - eps[i], mq_slot1(x), i, p, q, x);
                            f(-v.one(i, x) * (2 * v(x, i, q, p) - v(x, p, q, i)), eps[x] + eps[q] - eps[i] - eps[p],
                              mq_slot1(x), i, p, q, x);
                        }
                    for (int cls = 3; cls <= 4; ++cls)
                        for (int i = inidoc; i <= lasdoc; ++i)
                            for (int j = inidoc; j <= lasdoc; ++j) {
                                // p is absent from the symmetry product because it was required
                                // above to have the symmetry of q.
                                const int sym = mq_sym3(b.isym[q - 1], b.isym[i - 1], b.isym[j - 1]);
                                for (int e = MQSYLB.first(cls, sym); e <= MQSYLB.last(cls, sym); ++e)
                                    f((2 * v(e, j, q, i) - v(e, i, q, j)) * v(j, e, i, p), eps[e] + eps[q] - eps[i] - eps[j],
                                      mq_slot1(e), i, j, q, e);
                            }
                    for (int cls = 3; cls <= 4; ++cls)
                        for (int a = iniact; a <= lasact; ++a)
                            for (int i = inidoc; i <= lasdoc; ++i) {
                                const int sym = mq_sym3(b.isym[q - 1], b.isym[a - 1], b.isym[i - 1]);
                                for (int e = MQSYLB.first(cls, sym); e <= MQSYLB.last(cls, sym); ++e)
                                    f(-(2 * v(e, i, a, p) - v(e, p, a, i)) * v(i, e, q, a), eps[e] + eps[a] - eps[i] - eps[p],
                                      mq_slot2(e, a), i, a, p, e);
                            }
                    for (int a = iniact; a <= lasact; ++a)
                        for (int i = inidoc; i <= lasdoc; ++i) {
                            const int sym = mq_sym3(b.isym[q - 1], b.isym[i - 1], b.isym[a - 1]);
                            for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e)
                                f(-(2 * v(e, p, a, i) - v(e, i, a, p)) * v(q, e, i, a), eps[e] + eps[a] - eps[i] - eps[p],
                                  mq_slot2(a, e), i, a, p, e);
                        }
                });
            }
        }
        // The intermediates of q on LUNFT1.
        int nent = 0;
        // The header is flag, q and count in 12 bytes, followed by two labels and one value per
        // entry; mqwgtr reads this same layout.
        auto put = [&](int32_t f, int cnt) {
            const int32_t head[3] = {f, q, cnt};
            sqwrit_parts(b.lunft1, {{head, 12}});
            mqgenw(b.lunft1, 2 * int64_t(cnt), cnt, labb.data(), valb.data());
        };
        // With p outside and the CSFs ascending inside, entries of equal p and configuration stand
        // together. mqwgtr closes a sum as soon as either changes, so it depends on this order.
        for (int p = iniact; p <= lasact; ++p)
            for (int j = 1; j <= ncsf; ++j) {
                const int row = b.icsfnw[j - 1];
                if (row == 0 || !(std::fabs(og(row, p - iniact + 1)) > b.genzro)) continue;
                // A full buffer goes out only when a further entry arrives, which leaves the last
                // record of q to the closing call. With a length of 2 and five entries the records
                // hold 2, 2 and 1, the first two with flag 10.
                if (++nent > b.length) {
                    put(10, b.length);
                    nent = 1;
                }
                labb[2 * size_t(nent - 1)] = p;
                labb[2 * size_t(nent - 1) + 1] = j;
                valb[size_t(nent - 1)] = og(row, p - iniact + 1);
            }
        // Written even with no entries, because the reader stops only at a header whose flag is 0.
        put(flag, nent);
        more = flag != 0;
    }
    if (b.lpout < -4) mq_print_heff2(b, "*** HEFF(2) <- ONE-BODY GENERATOR ***", heff);
    wt_timing(b.iw, "CPU TIME FOR 1-BODY TERMS =", t0);
}

}  // namespace korvid
