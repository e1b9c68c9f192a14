// The effective-Hamiltonian terms of three-body generators: the intermediate of the pairs
// (P, v), (Q, w), (R, x) per configuration from the two-body intermediates and the one-body
// coupling constants, contracted with the CAS-CI states and summed over one doubly occupied or
// one external orbital.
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

// Adds the three-body generator part of row alpha of the effective Hamiltonian. Each group (P, Q)
// of LUNFT2 is multiplied by the coupling constants of the orbitals R up to Q, one configuration
// at a time, and the product is contracted with the CI vectors and integrals at once, so the
// three-body intermediates are never stored as a whole. mqlmb2 must have written LUNFT2 for the
// same alpha beforehand. Ranks divide the work by the orbital x, and the scratch arrays are
// cleared by the extents and the offset remembered from the preceding block.
void mqlmb3(const MqBuild& b, int alpha, std::vector<double>& heff) {
    const bool master = PAR.maswrk != 0, parallel = PAR.nproc > 1;
    const MqClasses& cl = b.cl;
    const MqCsfSpace& sp = *b.sp;
    const MqPrep& pr = *b.prep;
    const int n = b.nstate, ncsf = sp.ncsf, na = cl.nmoact, maxspf = sp.maxspf, nrow = b.ncsfnw + 1;
    const int inidoc = cl.inidoc(), lasdoc = cl.lasdoc(), iniact = cl.iniact(), lasact = cl.lasact();
    double t0 = 0;
    tsecnd(t0);
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQLMB3 ***')");
        mqdebg(b.iw, {"LUNFTA", "LUNFT2", "INIACT", "LASACT", "  NCSF", "  NOCF", "MAXSPF"},
               {b.lunfth, b.lunft2, iniact, lasact, ncsf, sp.nocf, maxspf});
        mqdebg(b.iw, {"LENGTH", "NMOFZC", "NMODOC", "NMOACT", "NMOEXT", "ISTATE", "NSTATE"},
               {b.length, cl.nmofzc, cl.nmodoc, na, cl.nmoext, alpha, n});
        mqdebg(b.iw, {"   NMO", " NMOEI", " NMOII", "NCSFNW", "     -", "     -", "LMB3OP"},
               {cl.nmo(), cl.nmoei(), cl.nmoii(), b.ncsfnw, 0, 0, b.lmb3op});
    }
    std::vector<double> hrow(size_t(n), 0.0), cprod(size_t(n), 0.0);
    // w3 has room for the CSFs of one configuration: with MAXSPF = 10 and NA = 4 it takes 10*64 =
    // 640 values. w2blk, in contrast, keeps the rows of a whole (P, Q) group, because the product
    // reaches into other configurations.
    std::vector<double> genblk(size_t(maxspf) * maxspf * na, 0.0), w2blk(size_t(na) * na * nrow, 0.0),
        w3(size_t(maxspf) * na * na * na, 0.0);
    // The block of coupling constants in use: genblk (k up to MAXSPF), or a block of the dense
    // copy (k up to its KMAX).
    auto at = [maxspf](int k, int j, int xx) {
        // Here j runs fastest, the reverse of mqlmb2, because the product below updates a column
        // over j for fixed k.
        return size_t(j - 1) + size_t(maxspf) * (k - 1) + size_t(maxspf) * maxspf * (xx - 1);
    };
    const double* blk = genblk.data();
    int ld = maxspf;
    auto gb = [&](int j, int k, int xx) -> double& { return genblk[at(k, j, xx)]; };
    auto w2 = [&](int aa, int bb, int row) -> double& {
        return w2blk[size_t(aa - 1) + size_t(na) * (bb - 1) + size_t(na) * na * row];
    };
    auto w3c = [&](int j, int vv, int ww, int xx) -> double& {
        return w3[size_t(j - 1) + size_t(maxspf) * (size_t(vv - 1) + size_t(na) * (size_t(ww - 1) + size_t(na) * (xx - 1)))];
    };
    auto c = [&](int i, int s) { return b.casvec[size_t(i - 1) + size_t(ncsf) * (s - 1)]; };
    auto ex1 = [&](int pp, int cf) { return sp.i1ex1[size_t(na) * size_t(cf) + size_t(pp - 1)]; };
    auto ex2 = [&](int pp, int d) { return sp.i1ex2[size_t(na) * size_t(d) + size_t(pp - 1)]; };
    auto g = [&](int o) { return b.isym[o - 1]; };
    const int32_t* nsnsf = sp.nsnsf.data();
    const MqInts v(b);
    MqDenominator r{b.edshft, b.iw, alpha};
    const double* eps = b.eorb - 1;
    // The storage modes: LUNFTA dense (m = 2), packed (m = 1) or from the file; LUNFT2 packed
    // (h = 1) or from the file.
    const int h = b.lmb3op / 4, m = b.lmb3op % 4;
    if (h == 1) mq_load_packed(b.lunft2, b.nwft2, b.copy3w);
    if (m == 2)
        mq_load_dense(
            b.lunfth, MQFTC2.nwftbg, iniact, b.length, b.copy3,
            [maxspf](int k, int j, int xx, int ld) {
                // The k dimension of a dense block is its own KMAX. With MAXSPF = 10 and KMAX = 4
                // the second orbital xx starts at 40, against 100 in genblk, so addresses into blk
                // have to be formed with ld.
                return size_t(j - 1) + size_t(maxspf) * (k - 1) + size_t(maxspf) * ld * (xx - 1);
            },
            [maxspf, na](int ld) { return size_t(ld) * maxspf * na; });
    else if (m == 1)
        mq_load_packed(b.lunfth, MQFTC2.nwftb, b.copy3);
    MqRecords src2(b.lunft2, h == 1 ? &b.copy3w : nullptr, b.length);
    MqRecords srca(b.lunfth, m == 1 ? &b.copy3 : nullptr, b.length);
    src2.rewind();
    int nprev = maxspf, kprev = maxspf, off = 0;
    // The orbitals x are dealt out in turn, with a shift of NA mod NPROC after each block. With NA
    // = 5 and two ranks the shift is 1, so the rank that had three x in one block has two in the
    // next. A serial run takes them all.
    const int step = parallel ? na % PAR.nproc : 0;
    auto mine = [&](int x, int o) { return !parallel || (x + o) % PAR.nproc == PAR.me; };
    // With no coupling constants there is nothing to multiply, and LUNFT2 is not read.
    bool done = MQFTC2.nwftb == 0;
    while (!done) {
        std::fill(w2blk.begin(), w2blk.end(), 0.0);
        int32_t flag2 = 0;
        int P = 0, Q = 0;
        do {
            int32_t head[4];
            const int32_t* lab = nullptr;
            const double* vals = nullptr;
            src2.next(head, lab, vals);
            flag2 = head[0], P = head[1], Q = head[2];
            // The labels are the (p, s, J) of mqlmb2, whose q and r are P and Q here. They become
            // w2(v, w, row of J).
            for (int e = 0; e < head[3]; ++e)
                w2(lab[3 * size_t(e)] - iniact + 1, lab[3 * size_t(e) + 1] - iniact + 1,
                   b.icsfnw[lab[3 * size_t(e) + 2] - 1]) = vals[size_t(e)];
        } while (flag2 == 10);
        srca.rewind();
        int64_t gblk = 0;
        size_t goff = 0;
        for (;;) {
            // As in mqlmb2, just the extents of the previous block are cleared. A dense block is
            // used in place and needs no clearing.
            if (m != 2)
                for (int xx = 1; xx <= na; ++xx)
                    for (int k = 1; k <= kprev; ++k)
                        for (int j = 1; j <= nprev; ++j) gb(j, k, xx) = 0;
            // The old offset belongs here, since it decided which x this rank filled in the
            // preceding block. Clearing with the new one would leave those sums to be added to the
            // next configuration.
            for (int x = iniact; x <= lasact; ++x)
                if (mine(x, off))
                    for (int ww = 1; ww <= na; ++ww)
                        for (int vv = 1; vv <= na; ++vv)
                            for (int j = 1; j <= nprev; ++j) w3c(j, vv, ww, x - iniact + 1) = 0;
            const int offnew = off + step;
            int32_t flag = 0, head[4];
            int R = 0, conf = 0, kmax = 0;
            if (m == 2) {
                const int32_t* hd = b.copy3.head + 4 * size_t(gblk);
                flag = hd[0], R = hd[1], conf = hd[2], kmax = hd[3];
                blk = b.copy3.val + goff;
                ld = kmax;
                goff += size_t(kmax) * maxspf * na;
                ++gblk;
            } else {
                do {
                    const int32_t* lab = nullptr;
                    const double* vals = nullptr;
                    srca.next(head, lab, vals);
                    flag = head[0], R = head[1], conf = head[2];
                    for (int e = 0; e < head[3]; ++e) {
                        const int k = lab[3 * size_t(e) + 1];
                        gb(lab[3 * size_t(e) + 2], k, lab[3 * size_t(e)] - iniact + 1) = vals[e];
                        kmax = std::max(kmax, k);
                    }
                } while (flag == 100);
            }
            const int nc = nsnsf[conf] - nsnsf[conf - 1], j0 = nsnsf[conf - 1];
            // R runs up to Q and Q up to P, so P = R means that the three orbitals coincide. Three
            // electrons cannot enter one orbital and the term vanishes. The block has been read
            // all the same, which keeps the position for the next one.
            if (P != R) {
                // With two equal orbitals the sums over v, w and x meet each term twice, with the
                // partners of the equal orbitals exchanged, hence 1/2. Three different orbitals
                // occur in one order and have weight 1.
                const double f = (P == Q || Q == R) ? 0.5 : 1.0;
                const int rr = R - iniact + 1;
                const double de = pr.econf[size_t(nsnsf[conf] - 1)] - pr.e0stat[size_t(alpha - 1)];
                for (int x = iniact; x <= lasact; ++x) {
                    if (!mine(x, offnew)) continue;
                    const int xx = x - iniact + 1;
                    // c2 is conf with an electron moved from x to R. Its CSFs K carry the sum of
                    // D(K, v, w) <K|E_Rx|J>.
                    const int c2 = ex2(rr, ex1(xx, conf));
                    const int gpqrx = mq_sym2(mq_sym3(g(P), g(Q), g(R)), g(x));
                    if (c2 != 0) {
                        const int k0 = nsnsf[c2 - 1], nk = std::min(nsnsf[c2] - k0, ld);
                        for (int y = iniact; y <= lasact; ++y)
                            for (int z = iniact; z <= lasact; ++z) {
                                // z plays the part of v and y that of w. Combinations that fail
                                // this test would be skipped by the contraction as well.
                                if (mq_sym3(gpqrx, g(y), g(z)) != 1) continue;
                                for (int k = 1; k <= nk; ++k) {
                                    const double gv = w2(z - iniact + 1, y - iniact + 1, b.icsfnw[k0 + k - 1]);
                                    // Intermediates dropped by the threshold of mqlmb2 read as
                                    // zero, and one test here saves a whole column over j.
                                    if (gv == 0) continue;
                                    const double* col = blk + size_t(maxspf) * (k - 1) + size_t(maxspf) * ld * (xx - 1);
                                    for (int j = 1; j <= nc; ++j)
                                        if (b.csfsym[j0 + j - 1] == 1)
                                            w3c(j, z - iniact + 1, y - iniact + 1, xx) += col[j - 1] * gv;
                                }
                            }
                    }
                    // The delta terms, - delta(v,R) D(J, x, w) - delta(w,R) D(J, v, x). They do
                    // not involve c2 and so apply even when it is 0. For z = R both reach the
                    // element v = w = R, and both subtractions are due there.
                    for (int z = iniact; z <= lasact; ++z) {
                        if (mq_sym2(mq_sym3(g(P), g(Q), g(x)), g(z)) != 1) continue;
                        const int zz = z - iniact + 1;
                        for (int j = 1; j <= nc; ++j)
                            if (b.csfsym[j0 + j - 1] == 1) w3c(j, rr, zz, xx) -= w2(xx, zz, b.icsfnw[j0 + j - 1]);
                        for (int j = 1; j <= nc; ++j)
                            if (b.csfsym[j0 + j - 1] == 1) w3c(j, zz, rr, xx) -= w2(zz, xx, b.icsfnw[j0 + j - 1]);
                    }
                    for (int w = iniact; w <= lasact; ++w)
                        for (int vo = iniact; vo <= lasact; ++vo) {
                            if (mq_sym3(mq_sym2(g(P), g(vo)), mq_sym2(g(Q), g(w)), mq_sym2(g(R), g(x))) != 1) continue;
                            const int vv = vo - iniact + 1, ww = w - iniact + 1;
                            bool any = false;
                            // The sum takes the same CSFs that the build filled, those of symmetry
                            // 1; the others were left at zero.
                            for (int s = 1; s <= n; ++s) {
                                double y = 0;
                                for (int j = 1; j <= nc; ++j)
                                    if (b.csfsym[j0 + j - 1] == 1) y += c(j0 + j, s) * w3c(j, vv, ww, xx);
                                // The weight goes in before the comparison with the threshold, so
                                // the screening judges the final value.
                                y *= f;
                                cprod[size_t(s - 1)] = y;
                                any = any || std::fabs(y) >= b.thrgen;
                            }
                            if (!any) continue;
                            const char* tn = "THREE-BODY";
                            // Every integral below has one of the three pairs as its ket pair.
                            const double *pv = v.col(P, vo), *qw = v.col(Q, w), *rx = v.col(R, x);
                            double sd = 0, se = 0;
                            for (int i = inidoc; i <= lasdoc; ++i) {
                                // Row numbers are looked up once per i. Each of the six serves two
                                // of the products below.
                                const size_t ri = v.row(R, i), qi = v.row(Q, i), pi = v.row(P, i);
                                const size_t ix = v.row(i, x), iw = v.row(i, w), iv = v.row(i, vo);
                                // Each product keeps two of the pairs whole and splits the third
                                // through i. The first is (R i|P v)(i x|Q w), where (R, x) is
                                // split, and its denominator takes the orbital energies of the
                                // first factor: P and R added, v and i subtracted.
                                sd += pv[ri] * qw[ix] * r(de + eps[P] + eps[R] - eps[vo] - eps[i], tn, i, P, R, vo) +
                                      qw[ri] * pv[ix] * r(de + eps[Q] + eps[R] - eps[w] - eps[i], tn, i, Q, R, w) +
                                      pv[qi] * rx[iw] * r(de + eps[P] + eps[Q] - eps[vo] - eps[i], tn, i, P, Q, vo) +
                                      rx[qi] * pv[iw] * r(de + eps[Q] + eps[R] - eps[x] - eps[i], tn, i, Q, R, x) +
                                      qw[pi] * rx[iv] * r(de + eps[P] + eps[Q] - eps[w] - eps[i], tn, i, P, Q, w) +
                                      rx[pi] * qw[iv] * r(de + eps[P] + eps[R] - eps[x] - eps[i], tn, i, P, R, x);
                            }
                            // (e a|c) (u e|b): the six ordered choices of two of the three pairs.
                            auto ext = [&](int sym, const double* first, int lo, const double* second, int up,
                                           double shift, int o2, int o3, int o4) {
                                // The split pair is (up, lo): first connects e with lo, second
                                // connects up with e. The first call below gives (e v|R x)(P e|Q
                                // w) over de + eps(e) - eps(v) + eps(R) - eps(x).
                                for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e)
                                    se += first[v.row(e, lo)] * second[v.row(up, e)] *
                                          r(de + eps[e] - eps[lo] + shift, tn, e, o2, o3, o4);
                            };
                            // The symmetry passed in comes from one of the two integrals. The test
                            // on all six orbitals above makes the other integral demand the same
                            // symmetry of e, so no second test is needed.
                            ext(mq_sym3(g(P), g(Q), g(w)), rx, vo, qw, P, eps[R] - eps[x], vo, R, x);
                            ext(mq_sym3(g(P), g(R), g(x)), qw, vo, rx, P, eps[Q] - eps[w], vo, Q, w);
                            ext(mq_sym3(g(P), g(Q), g(vo)), rx, w, pv, Q, eps[R] - eps[x], w, R, x);
                            ext(mq_sym3(g(P), g(vo), g(w)), pv, w, rx, Q, eps[P] - eps[vo], w, P, vo);
                            ext(mq_sym3(g(P), g(R), g(vo)), qw, x, pv, R, eps[Q] - eps[w], x, Q, w);
                            ext(mq_sym3(g(P), g(vo), g(x)), pv, x, qw, R, eps[P] - eps[vo], x, P, vo);
                            // External orbitals enter with the sign opposite to that of doubly
                            // occupied ones, as in the single-orbital sums of mqlmb2.
                            const double s = sd - se;
                            for (int k = 0; k < n; ++k)
                                if (std::fabs(cprod[size_t(k)]) >= b.thrgen) hrow[size_t(k)] += cprod[size_t(k)] * s;
                        }
                }
            }
            // The extents are saved before any way out of this pass, because the next block read
            // may belong to another (P, Q) and still has to clear what this one left.
            off = offnew, nprev = nc, kprev = kmax;
            if (flag == 10) continue;
            // Flag 10 has gone on to the next configuration of the same R; flag 1 announces a new
            // R. The scan stops once R = Q: with orbitals 4 and 5, the group (5,4) takes R = 4 and
            // the group (5,5) takes R = 4 and 5.
            if (flag == 1) {
                if (R != Q) continue;
                break;
            }
            // The coupling constants are used up, so R was their last orbital. The outer loop ends
            // if LUNFT2 has delivered its last group too.
            done = flag2 == 0;
            break;
        }
    }
    // Each rank has summed its own x, so the row is complete after the global sum. It goes to the
    // third N by N layer of heff: for N = 3 and alpha = 2 the elements 19, 22 and 25, counted from
    // 0.
    if (parallel) pxj_gsumf(2500, hrow.data(), n);
    for (int s = 0; s < n; ++s) heff[size_t(alpha - 1) + size_t(n) * s + size_t(2) * n * n] += hrow[size_t(s)];
    if (b.lpout < -4 && master) {
        fwrite(b.iw, "(1X,'*** HEFF(2) <- THREE-BODY GENERATOR ***')");
        mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "TRIG");
    }
    mq_timing(b.iw, "TIME FOR 3-BODY FORMULAE =", t0);
}

}  // namespace korvid
