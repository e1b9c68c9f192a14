// The weighted builder of the terms with two electrons in external orbitals: the terms of the
// standard builder with plain denominators, on one process, over one block of external orbitals,
// each term also kept under its pair of external orbitals for the energy and the first-order
// overlap; layer 2 of the pair arrays takes the IROT change of the zero-body terms.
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

namespace {

// Every process takes the reading and moves t0, though only the master prints.
void wtr_timing(int iw, const char* what, double& t0) {
    double t1 = 0;
    tsecnd(t1);
    if (PAR.maswrk) fwrite(iw, "(1X,A,F15.3,' SEC.')", what, t1 - t0);
    t0 = t1;
}

}  // namespace

// One call takes the external orbitals a from istart to iend against all external partners, so
// blocks that cover the external range once give the full sum. heff is only added to and must
// already have its four layers from mqwgt1. LUNTWO is read on from where it stands, so it must be
// positioned at the matrices of istart.
void mqwgtr(const MqBuild& b, int alpha, int istart, int iend, std::vector<double>& heff, MqWeights& w) {
    const bool master = PAR.maswrk != 0;
    const MqClasses& cl = b.cl;
    const MqCsfSpace& sp = *b.sp;
    const MqPrep& pr = *b.prep;
    const int n = b.nstate, ncsf = sp.ncsf, nint = cl.nint(), next = cl.nmoext;
    const int inidoc = cl.inidoc(), lasdoc = cl.lasdoc(), iniext = cl.iniext();
    // An empty block gets width 0. Its integral loops add nothing, yet LUNFT1 and LUNFT2 are still
    // read through when there are active orbitals.
    const int nw = std::max(0, iend - istart + 1);
    if (b.lpout < 0 && master) {
        fwrite(b.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQWGTR ***')");
        mqdebg(b.iw, {"LUNTWO", "LUNFT1", "LUNFT2", "NMOFZC", "NMODOC", "NMOACT", "NMOEXT"},
               {b.luntwo, b.lunft1, b.lunft2, cl.nmofzc, cl.nmodoc, cl.nmoact, next});
        mqdebg(b.iw, {"   NMO", "INIDOC", "LASDOC", "INIACT", "LASACT", "INIEXT", "LASEXT"},
               {cl.nmo(), inidoc, lasdoc, cl.iniact(), cl.lasact(), iniext, cl.lasext()});
        mqdebg(b.iw, {"  NCSF", "NSTATE", "LENGTH", "ISTATE", "ISTART", "  IEND", "     -"},
               {ncsf, n, b.length, alpha, istart, iend, 0});
    }
    std::vector<double> cprod(size_t(n), 0.0);
    // EXTINT(b, a, j, i) = (ai|bj): b fastest, then a of the block, then j, then i.
    const size_t sb = 1, sa = size_t(next), sj = sa * size_t(nw), si = sj * size_t(nint);
    // The block width sets the memory needed. With next = 10, nw = 2 and nint = 3 the strides are
    // 1, 10, 20 and 60, extint holds 180 numbers and slab 90.
    std::vector<double> extint(si * size_t(nint), 0.0), slab(size_t(nint) * next * nint, 0.0);
    for (int a = istart; a <= iend; ++a) {
        const int64_t rows = int64_t(nint) * next;
        // The nint matrices of one a follow each other on the unit, and all are read so that it
        // stands at the next a afterwards.
        for (int i = 0; i < nint; ++i) mqmatr(b.luntwo, rows, slab.data() + size_t(i) * size_t(rows));
        // SLAB(j, b, i) = (ai|bj).
        for (int i = 0; i < nint; ++i)
            for (int e = 0; e < next; ++e)
                for (int j = 0; j < nint; ++j)
                    extint[size_t(e) * sb + size_t(a - istart) * sa + size_t(j) * sj + size_t(i) * si] =
                        slab[size_t(j) + size_t(nint) * (size_t(e) + size_t(next) * size_t(i))];
    }
    // (ai|bj) with a in the block, b external, i and j internal (1-based orbitals).
    auto x = [&](int a, int bb, int i, int j) {
        // a must lie in the block, while bb may be any external orbital, so the two cannot be
        // swapped. Exchange integrals are formed by swapping the internal orbitals instead:
        // (aj|bi) is x(a, bb, j, i).
        return extint[size_t(bb - iniext) * sb + size_t(a - istart) * sa + size_t(j - inidoc) * sj +
                      size_t(i - inidoc) * si];
    };
    auto c = [&](int i, int s) { return b.casvec[size_t(i - 1) + size_t(ncsf) * (s - 1)]; };
    const double* eps = b.eorb - 1;
    // Both files are read from the start in every call, so they must be kept until the last block
    // of this alpha is done.
    seqrew(b.lunft1);
    seqrew(b.lunft2);
    double t0 = 0;
    tsecnd(t0);
    // k is 1-based: 3 is the second-order sum and 4 the IROT change. For n = 2 layer 3 starts at
    // offset 8.
    auto block = [&](int k, int beta) -> double& {
        return heff[size_t(alpha - 1) + size_t(n) * (beta - 1) + size_t(k - 1) * n * n];
    };
    MqWtTerm t;
    t.alpha = alpha, t.w = &w, t.ra = MqDenominator{0, b.iw, alpha, true};
    // The HEFF sum of the body with the denominators of alpha (shifted by de_alpha), then the
    // parts of every beta <= alpha.
    auto heff_sum = [&](double de_alpha, auto&& body) {
        // The sum is returned and not stored, because the zero-body step may combine two sums with
        // different shifts before adding them.
        t.mode = 0, t.dea = de_alpha, t.sum = 0;
        body(t);
        return t.sum;
    };
    auto parts = [&](auto&& de_of, auto&& body) {
        t.mode = 1;
        for (int beta = 1; beta <= alpha; ++beta) {
            if (!(std::fabs(cprod[size_t(beta - 1)]) >= b.thrgen)) continue;
            // dea is set again here, since the heff_sum before it may have left a shift of 0 in t.
            t.beta = beta, t.pb = cprod[size_t(beta - 1)], t.dea = de_of(alpha), t.deb = de_of(beta);
            t.rb = MqDenominator{0, b.iw, beta, true};
            body(t);
        }
    };
    auto flush = [&](const char* title, bool rot) {
        if (b.lpout < -4 && master) {
            fwrite(b.iw, "(1X,A)", title);
            mqwmag(b.iw, heff.data() + size_t(2) * n * n, n, n, n, "RECT");
            if (rot) {
                fwrite(b.iw, "(1X,'*** HEFF(2) (ROT-2) <- ZERO-BODY GENERATOR ***')");
                mqwmag(b.iw, heff.data() + size_t(3) * n * n, n, n, n, "RECT");
            }
        }
    };
    // Uses cprod as it stands at the call, as parts does, so cprod may be cleared only after both
    // have run.
    auto add = [&](int k, double s) {
        for (int beta = 1; beta <= n; ++beta)
            if (std::fabs(cprod[size_t(beta - 1)]) >= b.thrgen) block(k, beta) += cprod[size_t(beta - 1)] * s;
    };

    // Zero-body generator terms.
    t.term = "TWO-EXTERNAL ZERO-BODY";
    for (int ci = 1; ci <= ncsf; ++ci) {
        if (b.csfsym[ci - 1] != 1) continue;
        bool any = false;
        for (int s = 1; s <= n; ++s) {
            cprod[size_t(s - 1)] = c(ci, alpha) * c(ci, s);
            any = any || std::fabs(cprod[size_t(s - 1)]) >= b.thrgen;
        }
        if (!any || nw == 0) continue;
        auto de_of = [&](int k) { return pr.econf[size_t(ci - 1)] - pr.e0stat[size_t(k - 1)]; };
        // sign times N(a, b)/D on layer h of the pair (b, a).
        auto zero = [&](MqWtTerm& f, double sign, int h) {
            // N is v times twice v less its exchange partner: 0.3 and 0.1 give 0.3 * (0.6 - 0.1) =
            // 0.15. e takes all external orbitals while a stays in the block, so (a, e) and (e, a)
            // are separate terms that may fall into different blocks.
            for (int i = inidoc; i <= lasdoc; ++i)
                for (int j = inidoc; j <= lasdoc; ++j)
                    for (int a = istart; a <= iend; ++a) {
                        const int sym = mq_sym3(b.isym[i - 1], b.isym[j - 1], b.isym[a - 1]);
                        for (int e = MQSYLB.first(4, sym); e <= MQSYLB.last(4, sym); ++e) {
                            const double v = x(a, e, i, j), nn = v * (2 * v - x(a, e, j, i));
                            f(sign * nn, eps[a] + eps[e] - eps[i] - eps[j], mq_slot2(e, a, h), i, j, a, e);
                        }
                    }
        };
        auto ordinary = [&](MqWtTerm& f) { zero(f, -1.0, 1); };
        // s1 has the denominators shifted by the energy of the CSF against alpha, s0 has no shift.
        // Each costs a full pass over the integrals, so only those that irot calls for are formed.
        const double s1 = b.irot != 1 ? heff_sum(de_of(alpha), ordinary) : 0.0;
        const double s0 = b.irot != 0 ? heff_sum(0.0, ordinary) : 0.0;
        if (b.irot == 0) {
            add(3, s1);
            parts(de_of, ordinary);
        } else if (b.irot == 1) {
            // With irot = 1 the unshifted denominators take the place of the shifted ones
            // throughout, in the parts for alpha and beta alike.
            add(3, s0);
            parts([](int) { return 0.0; }, ordinary);
        } else {
            add(3, s1);
            // Layer 4 takes the difference, so that layers 3 and 4 add up to the unshifted sum: s1
            // = -0.40 and s0 = -0.50 store -0.40 and -0.10.
            add(4, s0 - s1);
            parts(de_of, ordinary);
            // Layer 2 of the pair arrays is made the same way in two passes: sign +1 with the
            // shift takes the ordinary term back out, and sign -1 without it puts the unshifted
            // term in.
            parts(de_of, [&](MqWtTerm& f) { zero(f, 1.0, 2); });
            parts([](int) { return 0.0; }, [&](MqWtTerm& f) { zero(f, -1.0, 2); });
        }
    }
    if (b.lpout < -4) flush("*** HEFF(2) <- ZERO-BODY GENERATOR ***", true);
    wtr_timing(b.iw, "CPU TIME FOR 0-BODY TERMS =", t0);
    if (cl.nmoact == 0) return;

    // One-body generator terms (LUNFT1).
    t.term = "TWO-EXTERNAL ONE-BODY";
    // Three labels per entry leave room for LUNFT2 as well, which uses the same buffers. They are
    // not enlarged here, so no record may hold more than b.length entries; mqwgt1 keeps to this on
    // LUNFT1.
    std::vector<int32_t> lab(3 * size_t(b.length) + 3);
    std::vector<double> val(size_t(b.length) + 1);
    auto config = [&](int j) { return sp.iocsf[2 * size_t(j - 1)]; };
    for (bool more = true; more;) {
        int32_t head[3];
        if (!sqread_parts(b.lunft1, {{head, 12}})) mq_short_file(b.lunft1);
        const int q = head[1], nent = head[2];
        mqgenr(b.lunft1, 2 * int64_t(nent), nent, lab.data(), val.data());
        std::fill(cprod.begin(), cprod.end(), 0.0);
        for (int e = 0; e < nent; ++e) {
            const int p = lab[2 * size_t(e)], j = lab[2 * size_t(e) + 1];
            // A CSF of another symmetry adds nothing but still goes on to the test below, since it
            // may be the entry that closes its group.
            if (b.csfsym[j - 1] == 1)
                for (int s = 1; s <= n; ++s) cprod[size_t(s - 1)] += val[size_t(e)] * c(j, s);
            // A group is a run of entries with equal p and configuration. If CSFs 1 and 2 share a
            // configuration and 4 has another, the entries (5, 1), (5, 2), (5, 4), (6, 1) close
            // groups at the second, third and fourth. Testing the end of the record first keeps
            // the look at the next entry within it.
            const bool last = e + 1 == nent || lab[2 * size_t(e + 1)] != p || config(lab[2 * size_t(e + 1) + 1]) != config(j);
            if (!last) continue;
            bool any = false;
            for (double y : cprod) any = any || std::fabs(y) >= b.thrgen;
            if (any && b.isym[q - 1] == b.isym[p - 1]) {
                // j is here the last CSF of the finished group, and its econf entry stands for the
                // whole configuration.
                auto de_of = [&](int k) { return pr.econf[size_t(j - 1)] - pr.e0stat[size_t(k - 1)]; };
                auto body = [&](MqWtTerm& f) {
                    for (int a = istart; a <= iend; ++a)
                        for (int i = inidoc; i <= lasdoc; ++i) {
                            const int sym = mq_sym3(b.isym[i - 1], b.isym[a - 1], b.isym[q - 1]);
                            for (int bb = MQSYLB.first(4, sym); bb <= MQSYLB.last(4, sym); ++bb)
                                f(-(2 * x(a, bb, p, i) - x(a, bb, i, p)) * x(a, bb, q, i),
                                  eps[a] + eps[bb] - eps[i] - eps[p], mq_slot2(bb, a), i, p, a, bb);
                        }
                };
                add(3, heff_sum(de_of(alpha), body));
                parts(de_of, body);
            }
            std::fill(cprod.begin(), cprod.end(), 0.0);
        }
        // Each header names its own q, so a continued record and a new group need no different
        // handling; 0 alone ends the loop.
        more = head[0] != 0;
    }
    if (b.lpout < -4) flush("*** HEFF(2) <- ONE-BODY GENERATOR ***", false);
    wtr_timing(b.iw, "CPU TIME FOR 1-BODY TERMS =", t0);

    // Two-body generator terms (LUNFT2).
    t.term = "TWO-EXTERNAL TWO-BODY";
    for (bool more = true; more;) {
        int32_t head[4];
        if (!sqread_parts(b.lunft2, {{head, 16}})) mq_short_file(b.lunft2);
        const int q = head[1], rr = head[2], nent = head[3];
        mqgenr(b.lunft2, 3 * int64_t(nent), nent, lab.data(), val.data());
        // Equal orbitals in the header get half weight. The factor goes into cprod, so it reaches
        // the screening, heff and the parts alike.
        const double f = q == rr ? 0.5 : 1.0;
        std::fill(cprod.begin(), cprod.end(), 0.0);
        for (int e = 0; e < nent; ++e) {
            // s is an orbital in this section, and k counts the states.
            const int p = lab[3 * size_t(e)], s = lab[3 * size_t(e) + 1], j = lab[3 * size_t(e) + 2];
            if (b.csfsym[j - 1] == 1)
                for (int k = 1; k <= n; ++k) cprod[size_t(k - 1)] += f * val[size_t(e)] * c(j, k);
            // A group now needs equal p, s and configuration, so LUNFT2 must list such entries
            // next to each other.
            const bool last = e + 1 == nent || lab[3 * size_t(e + 1)] != p || lab[3 * size_t(e + 1) + 1] != s ||
                              config(lab[3 * size_t(e + 1) + 2]) != config(j);
            if (!last) continue;
            bool any = false;
            for (double y : cprod) any = any || std::fabs(y) >= b.thrgen;
            // The four labels allow a nonzero term only if both pairs have the same product. That
            // also lets the body choose bb from a, q and rr alone.
            if (any && mq_sym2(b.isym[q - 1], b.isym[rr - 1]) == mq_sym2(b.isym[p - 1], b.isym[s - 1])) {
                auto de_of = [&](int k) { return pr.econf[size_t(j - 1)] - pr.e0stat[size_t(k - 1)]; };
                auto body = [&](MqWtTerm& f) {
                    for (int a = istart; a <= iend; ++a) {
                        const int sym = mq_sym3(b.isym[a - 1], b.isym[q - 1], b.isym[rr - 1]);
                        for (int bb = MQSYLB.first(4, sym); bb <= MQSYLB.last(4, sym); ++bb)
                            f(-x(a, bb, s, p) * x(a, bb, rr, q), eps[a] + eps[bb] - eps[p] - eps[s], mq_slot2(bb, a), p,
                              s, a, bb);
                    }
                };
                add(3, heff_sum(de_of(alpha), body));
                parts(de_of, body);
            }
            std::fill(cprod.begin(), cprod.end(), 0.0);
        }
        more = head[0] != 0;
    }
    // Needs no lpout test in front, as flush makes that test itself.
    flush("*** HEFF(2) <- TWO-BODY GENERATOR ***", false);
    wtr_timing(b.iw, "CPU TIME FOR 2-BODY TERMS =", t0);
}

}  // namespace korvid
