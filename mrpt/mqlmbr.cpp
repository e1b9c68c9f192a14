// The effective-Hamiltonian terms with two electrons in external orbitals: pair excitations out
// of two doubly occupied orbitals, one doubly occupied and one active, or two active orbitals,
// over one block of external orbitals, with the IROT choice of the zero-body denominators.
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

// Adds the terms with both excited electrons in external orbitals, for state alpha and the
// external orbitals istart to iend. The integrals of the block are loaded into one array that
// serves the zero-, one- and two-body generators in turn; the last two are read from LUNFT1 and
// LUNFT2 and contracted in runs of equal labels and configuration. One external orbital stays in
// the block while the other covers the external range, so blocks that together cover this range
// once give the full sums. Both files must already hold the intermediates of alpha.
void mqlmbr(const MqBuild& b, int alpha, int istart, int iend, std::vector<double>& heff) {
    const bool master = PAR.maswrk != 0;
    const MqClasses& cl = b.cl;
    const MqCsfSpace& sp = *b.sp;
    const MqPrep& pr = *b.prep;
    const int n = b.nstate, ncsf = sp.ncsf, nint = cl.nint(), next = cl.nmoext;
    const int inidoc = cl.inidoc(), lasdoc = cl.lasdoc(), iniext = cl.iniext();
    // An empty range gives nw = 0. The integral array then has no elements and the loops over a do
    // nothing, but the rank still takes part in the global sums.
    const int nw = std::max(0, iend - istart + 1);
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQLMBR ***')");
        mqdebg(b.iw, {"LUNTWO", "LUNFT1", "LUNFT2", "NMOFZC", "NMODOC", "NMOACT", "NMOEXT"},
               {b.luntwo, b.lunft1, b.lunft2, cl.nmofzc, cl.nmodoc, cl.nmoact, next});
        mqdebg(b.iw, {"   NMO", "INIDOC", "LASDOC", "INIACT", "LASACT", "INIEXT", "LASEXT"},
               {cl.nmo(), inidoc, lasdoc, cl.iniact(), cl.lasact(), iniext, cl.lasext()});
        mqdebg(b.iw, {"  NCSF", "NSTATE", "LENGTH", "ISTATE", "ISTART", "  IEND", "IDMWTH"},
               {ncsf, n, b.length, alpha, istart, iend, b.plan.idmwth});
    }
    std::vector<double> hrow(size_t(n), 0.0), hrot(size_t(n), 0.0), cprod(size_t(n), 0.0);
    // EXTINT(b, a, j, i) = (ai|bj): b fastest, then a of the block, then j, then i.
    const size_t sb = 1, sa = size_t(next), sj = sa * size_t(nw), si = sj * size_t(nint);
    std::vector<double> extint(si * size_t(nint), 0.0), slab(size_t(nint) * next * nint, 0.0);
    for (int a = istart; a <= iend; ++a) {
        const int64_t rows = int64_t(nint) * next;
        // LUNTWO is read on from where it stands, one record per internal i, so calls must follow
        // the order of a on the unit. Otherwise the columns of a come from the distributed array:
        // with NINT = 10 the third external orbital has columns 21 to 30.
        if (b.plan.idmwth < next) {
            for (int i = 0; i < nint; ++i) mqmatr(b.luntwo, rows, slab.data() + size_t(i) * size_t(rows));
        } else {
            pxj_get(b.plan.handle, 1, int(rows), (a - iniext) * nint + 1, (a - iniext + 1) * nint, slab.data());
        }
        // SLAB(j, b, i) = (ai|bj).
        for (int i = 0; i < nint; ++i)
            for (int e = 0; e < next; ++e)
                for (int j = 0; j < nint; ++j)
                    extint[size_t(e) * sb + size_t(a - istart) * sa + size_t(j) * sj + size_t(i) * si] =
                        slab[size_t(j) + size_t(nint) * (size_t(e) + size_t(next) * size_t(i))];
    }
    // (ai|bj) with a in the block, b external, i and j internal (1-based orbitals).
    auto x = [&](int a, int bb, int i, int j) {
        // Both internal indices count from inidoc, so active orbitals are addressed in the same
        // way as doubly occupied ones. Exchanging i and j turns (ai|bj) into the exchange integral
        // (aj|bi).
        return extint[size_t(bb - iniext) * sb + size_t(a - istart) * sa + size_t(j - inidoc) * sj +
                      size_t(i - inidoc) * si];
    };
    auto c = [&](int i, int s) { return b.casvec[size_t(i - 1) + size_t(ncsf) * (s - 1)]; };
    const double* eps = b.eorb - 1;
    MqDenominator r{b.edshft, b.iw, alpha};
    seqrew(b.lunft1);
    seqrew(b.lunft2);
    double t0 = 0;
    tsecnd(t0);
    // Clearing the rows after they are added makes it possible to call this after each stage or
    // once at the end with the same heff. The global sum stands outside the test on master because
    // the ranks have to join it together.
    auto flush = [&](const char* title, bool rot) {
        if (PAR.nproc > 1) {
            pxj_gsumf(2501, hrow.data(), n);
            pxj_gsumf(2501, hrot.data(), n);
        }
        for (int s = 0; s < n; ++s) {
            heff[size_t(alpha - 1) + size_t(n) * s + size_t(2) * n * n] += hrow[size_t(s)];
            heff[size_t(alpha - 1) + size_t(n) * s + size_t(3) * n * n] += hrot[size_t(s)];
        }
        std::fill(hrow.begin(), hrow.end(), 0.0);
        std::fill(hrot.begin(), hrot.end(), 0.0);
        if (b.lpout < -4 && master) {
            fwrite(b.iw, "(1X,A)", title);
            mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "RECT");
            if (rot) {
                fwrite(b.iw, "(1X,'*** HEFF(2) (ROT-2) <- ZERO-BODY GENERATOR ***')");
                mqwmag(b.iw, heff.data() + size_t(3) * n * n, n, n, n, "RECT");
            }
        }
    };
    auto add = [&](std::vector<double>& row, double s) {
        for (int k = 0; k < n; ++k)
            if (std::fabs(cprod[size_t(k)]) >= b.thrgen) row[size_t(k)] += cprod[size_t(k)] * s;
    };

    // Zero-body generator terms.
    for (int ci = 1; ci <= ncsf; ++ci) {
        if (b.csfsym[ci - 1] != 1) continue;
        bool any = false;
        for (int s = 1; s <= n; ++s) {
            // The zero-body generator leaves the CSF unchanged, so its weight is the coefficient
            // in alpha times the coefficient in state s.
            cprod[size_t(s - 1)] = c(ci, alpha) * c(ci, s);
            any = any || std::fabs(cprod[size_t(s - 1)]) >= b.thrgen;
        }
        if (!any || nw == 0) continue;
        const double de = pr.econf[size_t(ci - 1)] - pr.e0stat[size_t(alpha - 1)];
        double s1 = 0, s0 = 0;
        // i, j and a, b run over ordered pairs, so (ai|bj)(2(ai|bj) - (aj|bi)) carries no factor
        // 1/2, as in the closed-shell second-order energy.
        for (int i = inidoc; i <= lasdoc; ++i)
            for (int j = inidoc; j <= lasdoc; ++j)
                for (int a = istart; a <= iend; ++a) {
                    const int sym = mq_sym3(b.isym[i - 1], b.isym[j - 1], b.isym[a - 1]);
                    for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e) {
                        const double v = x(a, e, i, j), nn = v * (2 * v - x(a, e, j, i));
                        // s1 includes the configuration energy through de, while s0 uses orbital
                        // energies alone. A sum is formed just when IROT calls for it.
                        const double d0 = eps[a] + eps[e] - eps[i] - eps[j];
                        if (b.irot != 1) s1 -= nn * r(d0 + de, "TWO-EXTERNAL ZERO-BODY", i, j, a, e);
                        if (b.irot != 0) s0 -= nn * r(d0, "TWO-EXTERNAL ZERO-BODY", i, j, a, e);
                    }
                }
        // For IROT other than 0 and 1 the two layers split the result: with s1 = -0.30 and s0 =
        // -0.32 the weight goes into hrow with -0.30 and into hrot with -0.02, and their sum
        // restores s0.
        if (b.irot == 0)
            add(hrow, s1);
        else if (b.irot == 1)
            add(hrow, s0);
        else {
            add(hrow, s1);
            add(hrot, s0 - s1);
        }
    }
    if (b.lpout < -4) flush("*** HEFF(2) <- ZERO-BODY GENERATOR ***", true);
    mq_timing(b.iw, "TIME FOR 0-BODY FORMULAE INVOLVING 2 EXTERNAL ORBITALS=", t0);
    tsecnd(t0);

    // One-body generator terms (LUNFT1).
    std::vector<int32_t> lab(3 * size_t(b.length) + 3);
    std::vector<double> val(size_t(b.length) + 1);
    // The value serves just to tell whether two CSFs share a configuration.
    auto config = [&](int j) { return sp.iocsf[2 * size_t(j - 1)]; };
    // Records are handled singly, and flags other than 0 merely mean that another one follows.
    for (bool more = true; more;) {
        int32_t head[3];
        if (!sqread_parts(b.lunft1, {{head, 12}})) mq_short_file(b.lunft1);
        const int q = head[1], nent = head[2];
        mqgenr(b.lunft1, 2 * int64_t(nent), nent, lab.data(), val.data());
        std::fill(cprod.begin(), cprod.end(), 0.0);
        for (int e = 0; e < nent; ++e) {
            const int p = lab[2 * size_t(e)], j = lab[2 * size_t(e) + 1];
            if (b.csfsym[j - 1] == 1)
                for (int s = 1; s <= n; ++s) cprod[size_t(s - 1)] += val[size_t(e)] * c(j, s);
            // A run ends where p or the configuration changes: for (p, configuration) = (7,1),
            // (7,1), (7,2) after the second and third entries. The test for the last entry comes
            // first, since labels beyond nent do not belong to this record. The check stands
            // outside the symmetry test so that a run is closed even if its last CSF was not
            // counted.
            const bool last = e + 1 == nent || lab[2 * size_t(e + 1)] != p || config(lab[2 * size_t(e + 1) + 1]) != config(j);
            if (!last) continue;
            // A run cut by the end of a record is contracted in two parts. The contribution is
            // linear in cprod, so this matters for the screening alone.
            bool any = false;
            for (double y : cprod) any = any || std::fabs(y) >= b.thrgen;
            if (any && b.isym[q - 1] == b.isym[p - 1]) {
                const double de = pr.econf[size_t(j - 1)] - pr.e0stat[size_t(alpha - 1)];
                double t = 0;
                for (int a = istart; a <= iend; ++a)
                    for (int i = inidoc; i <= lasdoc; ++i) {
                        const int sym = mq_sym3(b.isym[i - 1], b.isym[a - 1], b.isym[q - 1]);
                        // The direct integral (ap|bi) counts twice for the two spins of i, less
                        // the exchange (ai|bp). The second factor, (aq|bi), has q in place of p.
                        for (int bb = MQSYLB.first(4, sym); bb <= MQSYLB.last(4, sym); ++bb)
                            t -= (2 * x(a, bb, p, i) - x(a, bb, i, p)) * x(a, bb, q, i) *
                                 r(eps[a] + eps[bb] - eps[i] - eps[p] + de, "TWO-EXTERNAL ONE-BODY", i, p, a, bb);
                    }
                add(hrow, t);
            }
            std::fill(cprod.begin(), cprod.end(), 0.0);
        }
        more = head[0] != 0;
    }
    if (b.lpout < -4) flush("*** HEFF(2) <- ONE-BODY GENERATOR ***", false);
    mq_timing(b.iw, "TIME FOR 1-BODY FORMULAE INVOLVING 2 EXTERNAL ORBITALS=", t0);
    tsecnd(t0);

    // Two-body generator terms (LUNFT2).
    for (bool more = true; more;) {
        int32_t head[4];
        if (!sqread_parts(b.lunft2, {{head, 16}})) mq_short_file(b.lunft2);
        const int q = head[1], rr = head[2], nent = head[3];
        mqgenr(b.lunft2, 3 * int64_t(nent), nent, lab.data(), val.data());
        // The same weight as in mqlmb2, and likewise applied before the threshold test.
        const double f = q == rr ? 0.5 : 1.0;
        std::fill(cprod.begin(), cprod.end(), 0.0);
        for (int e = 0; e < nent; ++e) {
            const int p = lab[3 * size_t(e)], s = lab[3 * size_t(e) + 1], j = lab[3 * size_t(e) + 2];
            if (b.csfsym[j - 1] == 1)
                for (int k = 1; k <= n; ++k) cprod[size_t(k - 1)] += f * val[size_t(e)] * c(j, k);
            // mqlmb2 writes its entries in the order p, s, J, which makes equal labels adjacent
            // here.
            const bool last = e + 1 == nent || lab[3 * size_t(e + 1)] != p || lab[3 * size_t(e + 1) + 1] != s ||
                              config(lab[3 * size_t(e + 1) + 2]) != config(j);
            if (!last) continue;
            bool any = false;
            for (double y : cprod) any = any || std::fabs(y) >= b.thrgen;
            if (any && mq_sym2(b.isym[q - 1], b.isym[rr - 1]) == mq_sym2(b.isym[p - 1], b.isym[s - 1])) {
                const double de = pr.econf[size_t(j - 1)] - pr.e0stat[size_t(alpha - 1)];
                double t = 0;
                for (int a = istart; a <= iend; ++a) {
                    const int sym = mq_sym3(b.isym[a - 1], b.isym[q - 1], b.isym[rr - 1]);
                    // With a in the block and b over the whole class, a pair of external orbitals
                    // is met in both orders, so a single product is enough where mqlmb2 writes two
                    // for an active and an external orbital.
                    for (int bb = MQSYLB.first(4, sym); bb <= MQSYLB.last(4, sym); ++bb)
                        t -= x(a, bb, s, p) * x(a, bb, rr, q) *
                             r(eps[a] + eps[bb] - eps[p] - eps[s] + de, "TWO-EXTERNAL TWO-BODY", p, s, a, bb);
                }
                add(hrow, t);
            }
            std::fill(cprod.begin(), cprod.end(), 0.0);
        }
        more = head[0] != 0;
    }
    // This call does not depend on the print level. Without the printing calls above, it is the
    // one that brings all three stages into heff.
    flush("*** HEFF(2) <- TWO-BODY GENERATOR ***", false);
    mq_timing(b.iw, "TIME FOR 2-BODY FORMULAE INVOLVING 2 EXTERNAL ORBITALS=", t0);
}

}  // namespace korvid
