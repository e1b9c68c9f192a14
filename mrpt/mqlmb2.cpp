// The effective-Hamiltonian terms of two-body generators: the intermediates
// D(J, p, s) = <alpha|E_qp E_rs|J> - delta_pr <alpha|E_qs|J> of each pair of active orbitals
// (q, r), their sums over doubly occupied, active and external orbitals, and the file of the
// intermediates that the three-body terms read.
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

namespace korvid {

// Adds the two-body generator part of row alpha of the effective Hamiltonian and leaves the
// intermediates on LUNFT2. For each active orbital q it loads one group of LUNFT1, then scans the
// coupling constants of LUNFTA from the start and forms one matrix product per partner orbital r
// until r reaches q. A finished pair is contracted with the CI vectors and the perturbation sums
// and written out before its array is cleared for the next pair. LUNFT1 must already hold the
// one-body intermediates of alpha, and both input files must list their orbitals in the same
// order, since the end tests rely on it.
MqFt2Counts mqlmb2(const MqBuild& b, int alpha, std::vector<double>& heff) {
    const bool master = PAR.maswrk != 0;
    const MqClasses& cl = b.cl;
    const MqCsfSpace& sp = *b.sp;
    const MqPrep& pr = *b.prep;
    // Compact rows run from 0 to NCSFNW. Row 0 is shared by the CSFs whose ICSFNW is zero, so the
    // build needs no test for them; the row is passed over when the intermediates are written.
    const int n = b.nstate, ncsf = sp.ncsf, na = cl.nmoact, maxspf = sp.maxspf, nrow = b.ncsfnw + 1;
    const int inidoc = cl.inidoc(), lasdoc = cl.lasdoc(), iniact = cl.iniact(), lasact = cl.lasact();
    const int iniext = cl.iniext(), lasext = cl.lasext();
    double t0 = 0;
    tsecnd(t0);
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQLMB2 ***')");
        mqdebg(b.iw, {"LUNFTA", "LUNFT1", "LUNFT2", "INIACT", "LASACT", "  NCSF", "  NOCF"},
               {b.lunfta, b.lunft1, b.lunft2, iniact, lasact, ncsf, sp.nocf});
        mqdebg(b.iw, {"MAXSPF", "LENGTH", " NOCFI", "NMOFZC", "NMODOC", "NMOACT", "NMOEXT"},
               {maxspf, b.length, sp.nocfi, cl.nmofzc, cl.nmodoc, na, cl.nmoext});
        mqdebg(b.iw, {"ISTATE", "NSTATE", "   NMO", " NMOEI", " NMOII", "NCSFNW", "LMB2OP"},
               {alpha, n, cl.nmo(), cl.nmoei(), cl.nmoii(), b.ncsfnw, b.lmb2op});
    }
    MqFt2Counts counts;
    std::vector<double> hrow(size_t(n), 0.0), cprod(size_t(n), 0.0);
    std::vector<double> genblk(size_t(maxspf) * maxspf * na, 0.0), onegrp(size_t(na) * nrow, 0.0),
        twogen(size_t(nrow) * na * na, 0.0);
    // The block of coupling constants in use: genblk (k up to MAXSPF), or a block of the dense
    // copy (k up to its KMAX).
    auto at = [maxspf](int k, int j, int ss) {
        // k runs fastest because the matrix product below sums over k along one contiguous column.
        return size_t(k - 1) + size_t(maxspf) * (j - 1) + size_t(maxspf) * maxspf * (ss - 1);
    };
    const double* blk = genblk.data();
    int ld = maxspf;
    auto gb = [&](int k, int j, int ss) -> double& { return genblk[at(k, j, ss)]; };
    std::vector<double> ogd(static_cast<size_t>(maxspf), 0.0);
    auto og = [&](int pp, int row) -> double& { return onegrp[size_t(pp - 1) + size_t(na) * row]; };
    auto tg = [&](int row, int pp, int ss) -> double& {
        return twogen[size_t(row) + size_t(nrow) * (pp - 1) + size_t(nrow) * na * (ss - 1)];
    };
    auto c = [&](int i, int s) { return b.casvec[size_t(i - 1) + size_t(ncsf) * (s - 1)]; };
    // ex1 and ex2 chain into a one-electron move: ex2(r, ex1(s, cf)) is the configuration reached
    // by taking an electron from s and putting it in r, with 0 when there is none. The result of
    // ex1 is used unshifted as the column of I1EX2, so a 0 from it selects column 0 there.
    auto ex1 = [&](int pp, int cf) { return sp.i1ex1[size_t(na) * size_t(cf) + size_t(pp - 1)]; };
    auto ex2 = [&](int pp, int d) { return sp.i1ex2[size_t(na) * size_t(d) + size_t(pp - 1)]; };
    const int32_t* nsnsf = sp.nsnsf.data();
    const MqInts v(b);
    MqDenominator r{b.edshft, b.iw, alpha};
    // The shifted pointer lets 1-based orbital numbers index the energies directly.
    const double* eps = b.eorb - 1;
    std::vector<int32_t> laba(3 * size_t(b.length) + 3);
    std::vector<double> vals(size_t(b.length) + 1);
    // LUNFTA from the file or from the copy read once here.
    const int mode = b.lmb2op;
    // LUNFTA is scanned once per q, so modes 2 and 1 keep it in memory. Mode 2 is addressed by
    // running offsets without labels; mode 1 goes through the same record reader as the file.
    if (mode == 2)
        mq_load_dense(
            b.lunfta, MQFTB2.nwftbg, iniact, b.length, b.copy2,
            [maxspf](int k, int j, int ss, int ld) {
                return size_t(k - 1) + size_t(ld) * (j - 1) + size_t(ld) * maxspf * (ss - 1);
            },
            [maxspf, na](int ld) { return size_t(ld) * maxspf * na; });
    else if (mode == 1)
        mq_load_packed(b.lunfta, MQFTB2.nwftb, b.copy2);
    MqRecords src(b.lunfta, mode == 1 ? &b.copy2 : nullptr, b.length);
    seqrew(b.lunft2);
    seqrew(b.lunft1);
    // After the first block these hold the extents of the last block read, so that clearing can be
    // limited to the part of genblk that was in use.
    int kmax = maxspf, nj = maxspf;
    int32_t flag1 = 0;
    // Without coupling-constant records both the loop and the consistency test after it are
    // skipped.
    bool done = MQFTB2.nwftb == 0;
    while (!done) {
        // The one-body intermediates of group q.
        std::fill(onegrp.begin(), onegrp.end(), 0.0);
        int q = 0;
        // A group of LUNFT1 may span several records, and flag 10 says that more of the same q
        // follow. The last flag stays in flag1 for the test at the end.
        do {
            int32_t head[3];
            if (!sqread_parts(b.lunft1, {{head, 12}})) mq_short_file(b.lunft1);
            flag1 = head[0], q = head[1];
            const int nent = head[2];
            mqgenr(b.lunft1, 2 * int64_t(nent), nent, laba.data(), vals.data());
            // Labels are pairs (p, J), so og(p, row of J) becomes <alpha|E_qp|J>. Pairs that are
            // not on the file stay zero.
            for (int e = 0; e < nent; ++e)
                og(laba[2 * size_t(e)] - iniact + 1, b.icsfnw[laba[2 * size_t(e) + 1] - 1]) = vals[size_t(e)];
        } while (flag1 == 10);
        const int qq = q - iniact + 1;
        // Each q needs the groups of r from the first one again. Resetting g and goff does for the
        // dense copy what the rewind does for the records.
        src.rewind();
        int64_t g = 0;
        size_t goff = 0;
        for (;;) {
            // One group r of LUNFTA.
            std::fill(twogen.begin(), twogen.end(), 0.0);
            int32_t flag = 0;
            int rorb = 0;
            do {
                int cf = 0;
                if (mode == 2) {
                    // A dense block has four header integers and KMAX*MAXSPF*NA values. With KMAX
                    // = 4, MAXSPF = 10 and NA = 3 the next block starts 120 values further on.
                    const int32_t* h = b.copy2.head + 4 * size_t(g);
                    flag = h[0], rorb = h[1], cf = h[2], kmax = h[3];
                    blk = b.copy2.val + goff;
                    ld = kmax;
                    goff += size_t(kmax) * maxspf * na;
                    ++g;
                } else {
                    // This must come before kmax is reset and nj replaced, because it uses the
                    // extents of the previous block. The read assigns just the elements it finds,
                    // so an element left uncleared would act as a coupling constant of the new
                    // block.
                    for (int ss = 1; ss <= na; ++ss)
                        for (int j = 1; j <= nj; ++j)
                            for (int k = 1; k <= kmax; ++k) gb(k, j, ss) = 0;
                    kmax = 0;
                    int32_t head[4];
                    // Flag 100 continues the same configuration, 10 ends the configuration but not
                    // the group, 1 ends the group with another to come, and any other value ends
                    // the file.
                    do {
                        const int32_t* lab = nullptr;
                        const double* val = nullptr;
                        src.next(head, lab, val);
                        flag = head[0], rorb = head[1], cf = head[2];
                        for (int e = 0; e < head[3]; ++e) {
                            const int ss = lab[3 * size_t(e)] - iniact + 1, k = lab[3 * size_t(e) + 1],
                                      j = lab[3 * size_t(e) + 2];
                            gb(k, j, ss) = val[e];
                            kmax = std::max(kmax, k);
                        }
                    } while (flag == 100);
                }
                // NSNSF is cumulative: with the values 0, 3, 8 configuration 2 has 8 - 3 = 5 CSFs,
                // numbers 4 to 8.
                nj = nsnsf[cf] - nsnsf[cf - 1];
                const int rr = rorb - iniact + 1;
                for (int ss = 1; ss <= na; ++ss) {
                    // The delta term, which exists for p = r. It precedes the test on d because
                    // E_qs can act on J even where the move from s to r is impossible, for
                    // instance when r is already full.
                    if (ex2(qq, ex1(ss, cf)) != 0)
                        for (int j = 1; j <= nj; ++j) {
                            const int row = b.icsfnw[nsnsf[cf - 1] + j - 1];
                            tg(row, rr, ss) -= og(ss, row);
                        }
                    // d is the configuration of E_rs|J>. Its CSFs K are the states summed over in
                    // <alpha|E_qp|K><K|E_rs|J>.
                    const int d = ex2(rr, ex1(ss, cf));
                    if (d == 0) continue;
                    // A dense block ends at its KMAX, so k may not run further than ld: with 9
                    // CSFs in d and ld = 6 the sum stops at 6.
                    const int nk = std::min(nsnsf[d] - nsnsf[d - 1], ld);
                    for (int pp = 1; pp <= na; ++pp) {
                        if (ex2(qq, ex1(pp, d)) == 0) continue;
                        // The intermediates of the CSFs of d, gathered once for every J of c.
                        for (int k = 1; k <= nk; ++k) ogd[size_t(k - 1)] = og(pp, b.icsfnw[nsnsf[d - 1] + k - 1]);
                        // (labels k beyond the block's KMAX hold zeros)
                        for (int j = 1; j <= nj; ++j) {
                            const double* col = blk + size_t(ld) * (j - 1) + size_t(ld) * maxspf * (ss - 1);
                            double sum = 0;
                            for (int k = 0; k < nk; ++k) sum += col[k] * ogd[size_t(k)];
                            tg(b.icsfnw[nsnsf[cf - 1] + j - 1], pp, ss) += sum;
                        }
                    }
                }
            } while (flag == 10);

            // The terms of the pair (q, rorb).
            int mer = PAR.me;
            // For q = r the loops meet both (p, s) and (s, p), which are the same product of
            // generators, hence 1/2. For different orbitals the pair (r, q) is not visited
            // separately and the weight is 1.
            const double half = q == rorb ? 0.5 : 1.0;
            for (int s = iniact; s <= lasact; ++s)
                for (int p = iniact; p <= lasact; ++p) {
                    // The product of the four orbital symmetries has to be the totally symmetric
                    // one. This skip also bypasses the update of mer, but the ranks stay in step
                    // because they take the same decision.
                    if (mq_sym2(mq_sym2(b.isym[rorb - 1], b.isym[s - 1]), mq_sym2(b.isym[q - 1], b.isym[p - 1])) != 1)
                        continue;
                    const int pp = p - iniact + 1, ss = s - iniact + 1;
                    for (int cf = mer + 1; cf <= sp.nocf; cf += PAR.nproc) {
                        bool any = false;
                        // The CSFs of one configuration are contracted together because the
                        // denominators below depend on J through a single energy per
                        // configuration.
                        for (int k = 1; k <= n; ++k) {
                            double x = 0;
                            for (int j = nsnsf[cf - 1] + 1; j <= nsnsf[cf]; ++j)
                                if (b.csfsym[j - 1] == 1) x += c(j, k) * tg(b.icsfnw[j - 1], pp, ss);
                            x *= half;
                            cprod[size_t(k - 1)] = x;
                            any = any || std::fabs(x) >= b.thrgen;
                        }
                        if (!any) continue;
                        // The energy of the last CSF is used for the whole configuration.
                        const double de = pr.econf[size_t(nsnsf[cf] - 1)] - pr.e0stat[size_t(alpha - 1)];
                        const int rq = rorb;
                        const char* tn = "TWO-BODY";
                        double t = 0;
                        // One doubly occupied orbital links a v.one element to a two-electron
                        // integral. The third and fourth products are the first and second with
                        // (q, p) and (r, s) exchanged, so the sum does not depend on which orbital
                        // of the pair is called q.
                        for (int i = inidoc; i <= lasdoc; ++i)
                            t += v.one(rq, i) * v(i, s, q, p) * r(eps[rq] - eps[i] + de, tn, i, p, q, s) +
                                 v(rq, i, q, p) * v.one(i, s) * r(eps[q] + eps[rq] - eps[p] - eps[i] + de, tn, i, p, q, s) +
                                 v.one(q, i) * v(i, p, rq, s) * r(eps[q] - eps[i] + de, tn, i, p, q, s) +
                                 v(q, i, rq, s) * v.one(i, p) * r(eps[q] + eps[rq] - eps[s] - eps[i] + de, tn, i, p, q, s);
                        // The same four products with an external orbital as the link, entering
                        // with the opposite sign.
                        for (int e = iniext; e <= lasext; ++e)
                            t -= v(e, p, rq, s) * v.one(q, e) * r(eps[e] - eps[p] + eps[rq] - eps[s] + de, tn, p, s, e) +
                                 v.one(e, p) * v(q, e, rq, s) * r(eps[e] - eps[p] + de, tn, p, s, e) +
                                 v(e, s, q, p) * v.one(rq, e) * r(eps[e] - eps[s] + eps[q] - eps[p] + de, tn, p, s, e) +
                                 v.one(e, s) * v(rq, e, q, p) * r(eps[e] - eps[s] + de, tn, p, s, e);
                        // Two doubly occupied orbitals. The second product is the first with i and
                        // j interchanged, and i and j both run over the full class, so each term
                        // is met twice and 0.5 restores the single count.
                        for (int i = inidoc; i <= lasdoc; ++i) {
                            const int sym = mq_sym3(b.isym[i - 1], b.isym[q - 1], b.isym[rq - 1]);
                            for (int j = MQSYLB.first(2, sym); j <= MQSYLB.last(2, sym); ++j)
                                t -= 0.5 * (v(q, j, rq, i) * v(j, p, i, s) + v(rq, j, q, i) * v(j, s, i, p)) *
                                     r(eps[q] + eps[rq] - eps[i] - eps[j] + de, tn, i, j, q, rq);
                        }
                        // One active and one external orbital. They come from different classes,
                        // so both assignments are written out as two products and no factor 1/2 is
                        // needed. Pairs with two external orbitals are added by mqlmbr.
                        for (int a = iniact; a <= lasact; ++a) {
                            const int sym = mq_sym3(b.isym[a - 1], b.isym[q - 1], b.isym[rq - 1]);
                            for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e)
                                t -= (v(e, s, a, p) * v(rq, e, q, a) + v(e, p, a, s) * v(q, e, rq, a)) *
                                     r(eps[a] + eps[e] - eps[p] - eps[s] + de, tn, p, s, a, e);
                        }
                        // A doubly occupied i combined with an active or external x, for the
                        // pairings (r, s) and (q, p). The factor 2 on the direct integral is the
                        // spin sum over the closed loop, and the exchange integral is subtracted
                        // once. The two denominators belong to the two orders in which the
                        // integrals can act.
                        for (int cls = 3; cls <= 4; ++cls)
                            for (int i = inidoc; i <= lasdoc; ++i) {
                                const int sym = mq_sym3(b.isym[i - 1], b.isym[q - 1], b.isym[p - 1]);
                                for (int x = MQSYLB.first(cls, sym); x <= MQSYLB.last(cls, sym); ++x)
                                    t -= r(eps[x] - eps[i] + eps[rq] - eps[s] + de, tn, i, x, rq, s) *
                                             ((2 * v(x, i, rq, s) - v(x, s, rq, i)) * v(i, x, q, p) -
                                              v(x, i, rq, s) * v(q, x, i, p)) +
                                         r(eps[x] - eps[i] + eps[q] - eps[p] + de, tn, i, x, q, p) *
                                             ((2 * v(x, i, q, p) - v(x, p, q, i)) * v(i, x, rq, s) -
                                              v(x, i, q, p) * v(rq, x, i, s));
                            }
                        // The crossed pairings (q, s) and (r, p), which have no closed loop and so
                        // no factor 2. The symmetry of x now follows from q and s instead of q and
                        // p.
                        for (int cls = 3; cls <= 4; ++cls)
                            for (int i = inidoc; i <= lasdoc; ++i) {
                                const int sym = mq_sym3(b.isym[i - 1], b.isym[q - 1], b.isym[s - 1]);
                                for (int x = MQSYLB.first(cls, sym); x <= MQSYLB.last(cls, sym); ++x)
                                    t += r(eps[x] - eps[i] + eps[q] - eps[s] + de, tn, i, x, q, s) * v(x, s, q, i) *
                                             v(rq, x, i, p) +
                                         r(eps[x] - eps[i] + eps[rq] - eps[p] + de, tn, i, x, rq, p) * v(x, p, rq, i) *
                                             v(q, x, i, s);
                            }
                        // Each state is screened again on its own, since the flag any shows merely
                        // that one of them passed.
                        for (int k = 0; k < n; ++k)
                            if (std::fabs(cprod[size_t(k)]) >= b.thrgen) hrow[size_t(k)] += cprod[size_t(k)] * t;
                    }
                    mer = (mer + sp.nocf % PAR.nproc) % PAR.nproc;
                }

            // The group (q, rorb) on LUNFT2.
            int nent = 0;
            // The head holds flag, q, r and the number of entries, the layout in which mqlmb3 and
            // mqlmbr read the file back.
            auto put = [&](int32_t f, int cnt) {
                const int32_t head[4] = {f, q, rorb, cnt};
                sqwrit_parts(b.lunft2, {{head, 16}});
                mqgenw(b.lunft2, 3 * int64_t(cnt), cnt, laba.data(), vals.data());
                counts.nwft2 += 1;
                counts.nwft2p += cnt;
            };
            // With p, s, J as the order of the loops, entries of the same p, s and configuration
            // are adjacent. mqlmbr relies on this to gather them in runs.
            for (int p = iniact; p <= lasact; ++p)
                for (int s = iniact; s <= lasact; ++s)
                    for (int j = 1; j <= ncsf; ++j) {
                        const int row = b.icsfnw[j - 1];
                        if (row == 0) continue;
                        const double x = tg(row, p - iniact + 1, s - iniact + 1);
                        if (!(std::fabs(x) > b.genzro)) continue;
                        // When LENGTH = 1000, entry 1001 first sends out the full record under
                        // flag 10 and then takes the first slot.
                        if (++nent > b.length) {
                            put(10, b.length);
                            nent = 1;
                        }
                        laba[3 * size_t(nent - 1)] = p;
                        laba[3 * size_t(nent - 1) + 1] = s;
                        laba[3 * size_t(nent - 1) + 2] = j;
                        vals[size_t(nent - 1)] = x;
                    }
            // The closing record takes over the flag of the LUNFTA group, so readers learn from it
            // whether another pair follows. It is written even with no entries, since a group
            // without it would have no end.
            put(flag, nent);
            counts.nwft2g += 1;
            // This test comes before the one on r = q. At the last pair both hold, and leaving
            // through the other one would start a read of LUNFT1 beyond its last group.
            if (flag != 1) {
                done = true;
                break;
            }
            // Pairs stop at the diagonal. For active orbitals 4, 5, 6 the groups are (4,4), (5,4),
            // (5,5), (6,4), (6,5), (6,6), and the last of them ends the outer loop.
            if (rorb == q) break;
        }
    }
    // LUNFTA ends at the last orbital, so LUNFT1 must have delivered its last group too. A flag
    // other than 0 means that the two files do not list the same orbitals.
    if (MQFTB2.nwftb > 0 && flag1 != 0) {
        if (master) {
            fwrite(b.iw, "(1X,'*** ERROR STOP IN SUB.MQLMB2 ***')");
            fwrite(b.iw, "(1X,'GEN2 FILE AND <A/E_IJ/B> FILE ARE INCONSISTENT.')");
            fwrite(b.iw, "(1X,'*** CHECK PROGRAM!')");
        }
        abrt();
    }
    // Up to this call hrow holds just the configurations handled by this rank.
    mq_finish_row(b, alpha, hrow, heff, 3);
    if (b.lpout < -4) mq_print_heff2(b, "*** HEFF(2) <- TWO-BODY GENERATOR ***", heff);
    mq_timing(b.iw, "TIME FOR 2-BODY FORMULAE =", t0);
    return counts;
}

}  // namespace korvid
