// The weighted builder of the three-body generator terms: the terms of the standard builder with
// plain denominators, on one process, the terms over doubly occupied orbitals and those over each
// external orbital also kept for the energy and the first-order overlap.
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

// For each pair P, Q on LUNFT2 the two-body intermediates are held in memory while lunfth is read
// from its start, one configuration block of R at a time. Their product, less its two-body parts,
// gives the three-body intermediates, which are joined with the state coefficients and then with
// pairs of integrals. LUNFT2 must hold the intermediates of this same alpha, and heff and wt must
// already have been set up by mqwgt1.
void mqwgt3(const MqBuild& b, int alpha, std::vector<double>& heff, MqWeights& wt) {
    const bool master = PAR.maswrk != 0, parallel = false;
    const MqClasses& cl = b.cl;
    const MqCsfSpace& sp = *b.sp;
    const MqPrep& pr = *b.prep;
    const int n = b.nstate, ncsf = sp.ncsf, na = cl.nmoact, maxspf = sp.maxspf, nrow = b.ncsfnw + 1;
    const int inidoc = cl.inidoc(), lasdoc = cl.lasdoc(), iniact = cl.iniact(), lasact = cl.lasact();
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQWGT3 ***')");
        mqdebg(b.iw, {"LUNFTA", "LUNFT2", "INIACT", "LASACT", "  NCSF", "  NOCF", "MAXSPF"},
               {b.lunfth, b.lunft2, iniact, lasact, ncsf, sp.nocf, maxspf});
        mqdebg(b.iw, {"LENGTH", "NMOFZC", "NMODOC", "NMOACT", "NMOEXT", "ISTATE", "NSTATE"},
               {b.length, cl.nmofzc, cl.nmodoc, na, cl.nmoext, alpha, n});
        mqdebg(b.iw, {"   NMO", " NMOEI", " NMOII", "NCSFNW", "     -", "     -", "     -"},
               {cl.nmo(), cl.nmoei(), cl.nmoii(), b.ncsfnw, 0, 0, 0});
    }
    if (na == 0) return;
    std::vector<double> cprod(size_t(n), 0.0);
    // w2blk covers all CSF rows, because the configuration summed over differs from that of the
    // block. w3 lives for one configuration at a time, so its first index is the position within
    // the configuration, at most maxspf.
    std::vector<double> genblk(size_t(maxspf) * maxspf * na, 0.0), w2blk(size_t(na) * na * nrow, 0.0),
        w3(size_t(maxspf) * na * na * na, 0.0);
    // j runs fastest here, whereas the block in mqwgt1 has the orbital fastest, so the two index
    // formulas must not be exchanged.
    auto gb = [&](int j, int k, int xx) -> double& {
        return genblk[size_t(j - 1) + size_t(maxspf) * (k - 1) + size_t(maxspf) * maxspf * (xx - 1)];
    };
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
    auto h3 = [&](int beta) -> double& { return heff[size_t(alpha - 1) + size_t(n) * (beta - 1) + size_t(2) * n * n]; };
    MqWtTerm t;
    t.term = "THREE-BODY", t.alpha = alpha, t.w = &wt, t.ra = MqDenominator{0, b.iw, alpha, true};
    const double* eps = b.eorb - 1;
    std::vector<int32_t> lab(3 * size_t(b.length) + 3);
    std::vector<double> vals(size_t(b.length) + 1);
    seqrew(b.lunft2);
    // nprev and kprev tell how much of the work blocks was used last. Starting at maxspf makes the
    // first clearing cover the full size. off stays 0 while parallel is false, because step is
    // then 0.
    int nprev = maxspf, kprev = maxspf, off = 0;
    const int step = parallel ? na % PAR.nproc : 0;
    // True for every x while parallel is false, so this process then takes all of them.
    auto mine = [&](int x, int o) { return !parallel || (x + o) % PAR.nproc == PAR.me; };
    bool done = MQFTC2.nwftb == 0;
    while (!done) {
        // The reading loop sets only the elements listed on the file, so values of the previous
        // pair would remain without this.
        std::fill(w2blk.begin(), w2blk.end(), 0.0);
        int32_t flag2 = 0;
        int P = 0, Q = 0;
        // Flag 10 says that the same pair goes on in the next record. The flag that ends the loop
        // stays in flag2, where 0 marks the last pair.
        do {
            int32_t head[4];
            if (!sqread_parts(b.lunft2, {{head, 16}})) mq_short_file(b.lunft2);
            flag2 = head[0], P = head[1], Q = head[2];
            const int nent = head[3];
            mqgenr(b.lunft2, 3 * int64_t(nent), nent, lab.data(), vals.data());
            for (int e = 0; e < nent; ++e)
                w2(lab[3 * size_t(e)] - iniact + 1, lab[3 * size_t(e) + 1] - iniact + 1,
                   b.icsfnw[lab[3 * size_t(e) + 2] - 1]) = vals[size_t(e)];
        } while (flag2 == 10);
        // Each pair needs the one-body blocks from the first R on, so lunfth is read again for
        // every pair.
        seqrew(b.lunfth);
        for (;;) {
            for (int xx = 1; xx <= na; ++xx)
                for (int k = 1; k <= kprev; ++k)
                    for (int j = 1; j <= nprev; ++j) gb(j, k, xx) = 0;
            // w3 is built with += and -=, so leftovers would enter the next configuration. The
            // size used is that of the previous configuration, which is why nprev is renewed only
            // at the end of the pass.
            for (int x = iniact; x <= lasact; ++x)
                if (mine(x, off))
                    for (int ww = 1; ww <= na; ++ww)
                        for (int vv = 1; vv <= na; ++vv)
                            for (int j = 1; j <= nprev; ++j) w3c(j, vv, ww, x - iniact + 1) = 0;
            const int offnew = off + step;
            int32_t flag = 0, head[4];
            int R = 0, conf = 0, kmax = 0;
            // Flag 100 again means that the block continues. kmax ends as the highest k seen and
            // sets how far the next clearing has to go.
            do {
                if (!sqread_parts(b.lunfth, {{head, 16}})) mq_short_file(b.lunfth);
                flag = head[0], R = head[1], conf = head[2];
                const int nent = head[3];
                mqgenr(b.lunfth, 3 * int64_t(nent), nent, lab.data(), vals.data());
                for (int e = 0; e < nent; ++e) {
                    const int k = lab[3 * size_t(e) + 1];
                    gb(lab[3 * size_t(e) + 2], k, lab[3 * size_t(e)] - iniact + 1) = vals[size_t(e)];
                    kmax = std::max(kmax, k);
                }
            } while (flag == 100);
            const int nc = nsnsf[conf] - nsnsf[conf - 1], j0 = nsnsf[conf - 1];
            // A block with R equal to P adds nothing, but it has been read, and its flag must
            // still steer the loop, so only the work inside is skipped.
            if (P != R) {
                // Half weight for a triple with two equal neighbours: (3, 2, 1) gets 1, while (2,
                // 2, 1) and (3, 1, 1) get 0.5.
                const double f = (P == Q || Q == R) ? 0.5 : 1.0;
                const int rr = R - iniact + 1;
                auto de_of = [&](int k) { return pr.econf[size_t(nsnsf[conf] - 1)] - pr.e0stat[size_t(k - 1)]; };
                for (int x = iniact; x <= lasact; ++x) {
                    if (!mine(x, offnew)) continue;
                    const int xx = x - iniact + 1;
                    const int c2 = ex2(rr, ex1(xx, conf));
                    const int gpqrx = mq_sym2(mq_sym3(g(P), g(Q), g(R)), g(x));
                    // c2 = 0 means that this pair of orbitals leads to no configuration. Only the
                    // product is then left out; the subtraction after it must still run.
                    if (c2 != 0) {
                        const int k0 = nsnsf[c2 - 1], nk = nsnsf[c2] - k0;
                        for (int y = iniact; y <= lasact; ++y)
                            for (int z = iniact; z <= lasact; ++z) {
                                if (mq_sym3(gpqrx, g(y), g(z)) != 1) continue;
                                // A sum over the CSFs k of configuration c2: the one-body block
                                // takes k to j, and w2 holds the two-body intermediate on k. A
                                // zero gv saves the whole inner loop.
                                for (int k = 1; k <= nk; ++k) {
                                    const double gv = w2(z - iniact + 1, y - iniact + 1, b.icsfnw[k0 + k - 1]);
                                    if (gv == 0) continue;
                                    for (int j = 1; j <= nc; ++j)
                                        if (b.csfsym[j0 + j - 1] == 1)
                                            w3c(j, z - iniact + 1, y - iniact + 1, xx) += gb(j, k, xx) * gv;
                                }
                            }
                    }
                    // The product of a one-body and a two-body generator contains two-body parts
                    // besides the three-body one, arising where vo or w equals R. vo = R takes out
                    // w2(x, w), and w = R takes out w2(vo, x). At vo = w = R both are subtracted
                    // from the same element, so neither loop may exclude the other's case.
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
                            // Orbitals whose six symmetry labels do not multiply to 1 are skipped
                            // before the state sums are formed.
                            if (mq_sym3(mq_sym2(g(P), g(vo)), mq_sym2(g(Q), g(w)), mq_sym2(g(R), g(x))) != 1) continue;
                            const int vv = vo - iniact + 1, ww = w - iniact + 1;
                            bool any = false;
                            for (int s = 1; s <= n; ++s) {
                                double y = 0;
                                for (int j = 1; j <= nc; ++j)
                                    if (b.csfsym[j0 + j - 1] == 1) y += c(j0 + j, s) * w3c(j, vv, ww, xx);
                                // The weight enters before the screening, so thrgen applies to the
                                // weighted value.
                                y *= f;
                                cprod[size_t(s - 1)] = y;
                                any = any || std::fabs(y) >= b.thrgen;
                            }
                            if (!any) continue;
                            // Every integral below has one of the three pairs as its ket pair.
                            const double *pv = v.col(P, vo), *qw = v.col(Q, w), *rx = v.col(R, x);
                            // The parameter f hides the weight f of the triple, which cprod
                            // already contains and which must not be applied again here.
                            auto body = [&](MqWtTerm& f) {
                                for (int i = inidoc; i <= lasdoc; ++i) {
                                    const size_t ri = v.row(R, i), qi = v.row(Q, i), pi = v.row(P, i);
                                    const size_t ix = v.row(i, x), iw = v.row(i, w), iv = v.row(i, vo);
                                    const MqSlot s0 = mq_slot0();
                                    // In each of the six terms the denominator is built from the
                                    // four orbitals of the first factor: pv[ri] joins P, vo, R and
                                    // i, which gives eps[P] + eps[R] - eps[vo] - eps[i]. The sum
                                    // runs over doubly occupied i only, hence the slot without
                                    // orbitals.
                                    f(pv[ri] * qw[ix], eps[P] + eps[R] - eps[vo] - eps[i], s0, i, P, R, vo);
                                    f(qw[ri] * pv[ix], eps[Q] + eps[R] - eps[w] - eps[i], s0, i, Q, R, w);
                                    f(pv[qi] * rx[iw], eps[P] + eps[Q] - eps[vo] - eps[i], s0, i, P, Q, vo);
                                    f(rx[qi] * pv[iw], eps[Q] + eps[R] - eps[x] - eps[i], s0, i, Q, R, x);
                                    f(qw[pi] * rx[iv], eps[P] + eps[Q] - eps[w] - eps[i], s0, i, P, Q, w);
                                    f(rx[pi] * qw[iv], eps[P] + eps[R] - eps[x] - eps[i], s0, i, P, R, x);
                                }
                                // (e a|c) (u e|b): the six ordered choices of two of the three pairs.
                                auto ext = [&](int sym, const double* first, int lo, const double* second, int up,
                                               double shift, int o2, int o3, int o4) {
                                    // The denominator again belongs to the first factor, whose
                                    // pair comes in through shift. For first = rx and lo = vo it
                                    // is eps[e] + eps[R] - eps[vo] - eps[x].
                                    for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e)
                                        f(-first[v.row(e, lo)] * second[v.row(up, e)], eps[e] - eps[lo] + shift,
                                          mq_slot1(e), e, o2, o3, o4);
                                };
                                // sym is formed from the three partners of e in one of the two
                                // factors, here P, Q and w of the second. The check on the six
                                // labels makes both factors give the same symmetry, so the calls
                                // may use either.
                                ext(mq_sym3(g(P), g(Q), g(w)), rx, vo, qw, P, eps[R] - eps[x], vo, R, x);
                                ext(mq_sym3(g(P), g(R), g(x)), qw, vo, rx, P, eps[Q] - eps[w], vo, Q, w);
                                ext(mq_sym3(g(P), g(Q), g(vo)), rx, w, pv, Q, eps[R] - eps[x], w, R, x);
                                ext(mq_sym3(g(P), g(vo), g(w)), pv, w, rx, Q, eps[P] - eps[vo], w, P, vo);
                                ext(mq_sym3(g(P), g(R), g(vo)), qw, x, pv, R, eps[Q] - eps[w], x, Q, w);
                                ext(mq_sym3(g(P), g(vo), g(x)), pv, x, qw, R, eps[P] - eps[vo], x, P, vo);
                            };
                            // dea set here stays in force for the mode 1 passes, where only pb,
                            // deb and rb change with beta.
                            t.mode = 0, t.dea = de_of(alpha), t.sum = 0;
                            body(t);
                            for (int k = 1; k <= n; ++k)
                                if (std::fabs(cprod[size_t(k - 1)]) >= b.thrgen) h3(k) += cprod[size_t(k - 1)] * t.sum;
                            t.mode = 1;
                            for (int beta = 1; beta <= alpha; ++beta) {
                                if (!(std::fabs(cprod[size_t(beta - 1)]) >= b.thrgen)) continue;
                                t.beta = beta, t.pb = cprod[size_t(beta - 1)], t.deb = de_of(beta);
                                t.rb = MqDenominator{0, b.iw, beta, true};
                                body(t);
                            }
                        }
                }
            }
            // Recorded on every path, also when P equals R, because the block was filled in that
            // case too and has to be cleared.
            off = offnew, nprev = nc, kprev = kmax;
            if (flag == 10) continue;
            // Flag 1 closes the group of R. Reading goes on with the next R until the group with R
            // = Q has been used, so later groups are not combined with this pair.
            if (flag == 1) {
                if (R != Q) continue;
                break;
            }
            // Reached only when lunfth has run to its final block; the exit at R = Q goes on to
            // the next pair without looking at flag2. The last pair on LUNFT2 therefore has to be
            // one whose Q is the final group of lunfth.
            done = flag2 == 0;
            break;
        }
    }
    if (b.lpout < -4 && master) {
        fwrite(b.iw, "(1X,'*** HEFF(2) <- THREE-BODY GENERATOR ***')");
        mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "    ");
    }
}

}  // namespace korvid
