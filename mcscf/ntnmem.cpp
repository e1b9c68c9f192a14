// Memory of the Newton-Raphson phases, and the two-electron phase: the survey of what the two
// methods need on the first step, the choice of METHOD, and the integral classes in their order.
#include <algorithm>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

// Works out how many words each Newton-Raphson phase needs, compares that with what is available,
// and runs the two-electron phase inside the budget. ntn2el asks ntn_need for the DM2 and TEI
// figures, has ntn_check test the chosen one, and then sizes its work arrays by subtracting from
// that same figure, so the formulas here and the subtraction there must change together. DM2 then
// takes the integral classes one after another through one shared array, while TEI loads the
// two-particle density first and builds L and H in a single call.
int64_t ntn_need(NtnPhase phase, const NtnDims& d) {
    const int64_t N = d.norb, n = d.nocc, a = d.nact, v = N - n;
    const int64_t N2 = N * (N + 1) / 2, Po = n * (n + 1) / 2, Pa = a * (a + 1) / 2, Nn = N * n;
    const int64_t nrot2 = d.nrot * (d.nrot + 1) / 2, M = d.mrot, nao2 = d.nao * (d.nao + 1) / 2;
    const int64_t base = 3 * Nn;
    switch (phase) {
        case NtnPhase::core_fock: {
            int64_t need = base + nrot2 + Pa + 4 * nao2 + d.nao + std::max(d.nao * d.nao, d.nintmx) +
                           std::max(nao2, d.nintmx) + std::max(d.nrot, nao2);
            if (d.dirtrf) {
                const int64_t s = d.nshell * (d.nshell + 1) / 2, k = d.kmax;
                need += 2 * s + k * k * k * k + 44100;
            }
            return need;
        }
        case NtnPhase::dm2: {
            const int64_t pov = n * v, pv = v * (v + 1) / 2;
            // One integral class is in memory at a time, so the largest of the four sizes is
            // enough. With norb = 4 and nocc = 2, Po = 3, pov = 4 and pv = 3 give 6, 12, 9 and 10
            // words, so cls is 12.
            const int64_t cls = std::max({Po * (Po + 1) / 2, pov * Po, pv * Po, pov * (pov + 1) / 2});
            return base + nrot2 + Pa + cls + d.nintmx + d.nintmx * d.lab + N2;
        }
        case NtnPhase::tei:
            return base + nrot2 + Po * (Po + 1) / 2 + d.nintmx + d.nintmx * d.lab + N2;
        case NtnPhase::one_electron:
            return base + nrot2 + N2 + Po + std::max(d.nrot, N) + N;
        case NtnPhase::step:
            // The leading term is a packed triangle of order M + 1, one row more than the M
            // rotations: M = 3 takes 10 words, against 6 for the triangle of order M in the quad
            // phase.
            return base + (M + 1) * (M + 2) / 2 + std::max<int64_t>(50, M + 1) + d.nrot + M + (M + 1) + 101 * (M + 1) +
                   (M + 1) + 5550;
        case NtnPhase::quad:
            return base + M * (M + 1) / 2 + 2 * M + d.nrot;
        case NtnPhase::rotation:
            return base + d.nao * d.nao + N * N + N;
        case NtnPhase::parallel:
            return base + Pa + Pa * (Pa + 1) / 2 + 2 * N2 + (d.nrot + 1) + std::max({v * v, 2 * d.nintmx, Po}) +
                   101 * (d.nrot + 1) + (d.nrot + 1) + 5550;
    }
    return 0;
}

void ntn_check(NtnPhase phase, int64_t need, int64_t avail) {
    // A need exactly equal to avail still fits.
    if (need <= avail) return;
    if (PAR.maswrk) {
        const int iw = IOFILE.iw;
        switch (phase) {
            case NtnPhase::dm2:
                fwrite(iw, "(1X,'NOT ENOUGH CORE FOR METHOD=DM2 NTN-RPH MATRICES.',/,1X,'NEED,NGOT = ',2I10,' WORDS.')",
                       need, avail);
                break;
            case NtnPhase::tei:
                fwrite(iw, "(1X,'NOT ENOUGH CORE FOR METHOD=TEI NTN-RPH MATRICES.',/,1X,'NEED,NGOT = ',2I10,' WORDS.')",
                       need, avail);
                break;
            case NtnPhase::one_electron:
                // From here on the labels put the available words first, the reverse of the DM2
                // and TEI messages, and the arguments are swapped to match.
                fwrite(iw, "(1X,'NOT ENOUGH CORE TO BUILD 1E-LAGRANGIAN MATRIX.',/,1X,'NGOT,NEED = ',2I10,' WORDS.')",
                       avail, need);
                break;
            case NtnPhase::step:
            case NtnPhase::quad:
                fwrite(iw,
                       "(1X,'NOT ENOUGH CORE TO SET UP NEWTON-RAPHSON MATRICES.',/,1X,'NGOT,LAST = ',2I10,' WORDS.')",
                       avail, need);
                break;
            case NtnPhase::rotation:
                fwrite(iw,
                       "(1X,'NOT ENOUGH CORE TO BUILD ORBITAL ROTATION MATRIX.',/,1X,'NGOT,NEED = ',2I10,' WORDS.')",
                       avail, need);
                break;
            case NtnPhase::core_fock:
            case NtnPhase::parallel:
                return;  // these phases only warn, or do not check
        }
    }
    abrt();
}

// Returns the words needed by the chosen method on each normal exit, including the early ones for
// a CHECK run and for a basis without virtual orbitals.
int64_t ntn2el(double* l, double* h, const NtnTerms& t0, int u9, const Word8& method, const NtnDims& dims,
               int64_t avail, bool print) {
    const bool talk = PAR.maswrk, dm2 = method == "DM2", tei = method == "TEI";
    const int iw = IOFILE.iw;
    const int64_t need_dm2 = ntn_need(NtnPhase::dm2, dims), need_tei = ntn_need(NtnPhase::tei, dims);
    if (NTNOPT.iter <= 1 && RUNOPT.nevals <= 0 && talk) {
        fwrite(iw,
               "(1X,'MEMORY DEMAND FOR 2 ELECTRON NTN-RPH CONTRIBUTIONS',/,1X,'     METHOD=DM2     NEEDS',I10,"
               "' WORDS',/,1X,'     METHOD=TEI     NEEDS',I10,' WORDS',/,1X,'TOTAL AVAILABLE MEMORY IS',I10,' WORDS')",
               need_dm2, need_tei, avail);
        // An unknown method gets 0 here and so no shortage line; it is rejected just below, after
        // the survey has been printed.
        const int64_t chosen = dm2 ? need_dm2 : tei ? need_tei : 0;
        if ((dm2 || tei) && chosen > avail) lwrite(iw, "INSUFFICIENT MEMORY, 2E- TERMS NEED=", chosen);
    }
    if (!dm2 && !tei) {
        if (talk) lwrite(iw, "UNKNOWN HESSIAN METHOD");
        abrt();
    }
    const int norb = t0.norb, nocc = t0.nocc, nvir = norb - nocc;
    const int64_t po = int64_t(nocc) * (nocc + 1) / 2, nab = int64_t(nvir) * (nvir + 1) / 2, naj = int64_t(nocc) * nvir;
    const int64_t nintmx = dims.nintmx, n2 = int64_t(norb) * (norb + 1) / 2;
    // The words beyond L, IROT, IOFF, the Hessian and the active density, which the caller holds.
    const int64_t held = 3 * int64_t(norb) * nocc + t0.nhess;
    const int64_t need = dm2 ? need_dm2 : need_tei;
    if (dm2 && print && talk) fwrite(iw, "(1X,'CHOOSING DM2 DRIVEN METHOD...')");
    if (tei && print && talk) fwrite(iw, "(1X,'CHOOSING INTEGRAL DRIVEN METHOD...')");
    ntn_check(dm2 ? NtnPhase::dm2 : NtnPhase::tei, need, avail);
    McFrame frame;
    const int64_t pa = int64_t(dims.nact) * (dims.nact + 1) / 2;
    // What is left of need after the other arrays is the class array. The active density comes off
    // only for DM2 because only that formula counts Pa. If t0.nhess equals nrot2 of ntn_need, the
    // remainder is exactly cls, or the packed density for TEI; a larger nhess would shrink the
    // array below what the class fills.
    const int64_t cls_words = std::max<int64_t>(0, need - held - (dm2 ? pa : 0) - nintmx - nintmx * dims.lab - n2);
    double* cls = frame.take(std::max<int64_t>(1, cls_words));
    NtnTerms t = t0;
    t.nintmx = nintmx;
    t.buf = frame.take(nintmx);
    t.ix = frame.take_ints(nintmx * dims.lab);
    int32_t* ia = frame.take_ints(n2);
    // A CHECK run stops after the arrays have been taken but before any integral is read, so L and
    // H are left untouched.
    if (RUNOPT.exetyp == "CHECK") return need;
    // The first record of u9 holds the one-electron integrals, as ntnone reads it, and the master
    // steps over it. Each class starts from here again because the previous reader has moved the
    // file.
    auto head = [&] {
        seqrew(u9);
        if (talk) seqadv(u9);
    };
    if (tei) {
        // The density has to be in cls before m2tei, which takes it from there.
        m2dm2r(t.u15, nocc, cls, t.buf, t.ix, nintmx, ia);
        head();
        // This road fills L and H as one block; the converger keeps H right behind L.
        const int64_t nl = int64_t(nocc) * norb;
        if (h == l + nl) {
            m2tei(l, cls, u9, t);
        } else {
            // Separate arrays go through a zeroed joint block, L in the first nl words and H in
            // the nhess words behind. Copying back replaces what l and h held.
            std::vector<double> lh(size_t(nl + t.nhess));
            m2tei(lh.data(), cls, u9, t);
            std::copy(lh.begin(), lh.begin() + nl, l);
            std::copy(lh.begin() + nl, lh.end(), h);
        }
        return need;
    }
    auto line = [&](const char* f) {
        if (print && talk) fwrite(iw, f);
    };
    auto lap = [&] {
        if (print) timit(1);
    };
    line("(1X,'FORMING -LGR- + -COU- + -EXC- FROM',' (IJ//KL) INTEGRALS')");
    head();
    m1eghr(u9, cls, t.buf, t.ix, ia, nintmx, nocc, ORDOPT.nsquar);
    // Each builder must run before the next reader, which reuses cls for its own class.
    m1egh(l, h, cls, t);
    lap();
    // The remaining classes all carry at least one virtual index, so without virtual orbitals they
    // are empty.
    if (nvir == 0) return need;
    line("(1X,'FORMING -LGR- + -COU- + -EXC- FROM',' (AJ//KL) INTEGRALS')");
    head();
    m1lgrr(u9, cls, t.buf, t.ix, ia, nintmx, nocc, nvir, po, ORDOPT.nsquar);
    m1lgr(l, h, cls, t);
    lap();
    line("(1X,'FORMING         -COU-         FROM',' (AB//KL) INTEGRALS')");
    head();
    m1cour(u9, cls, t.buf, t.ix, ia, nintmx, nocc, nvir, po, nab, ORDOPT.nsquar);
    // Integrals with two virtual indices add nothing to the Lagrangian, so this builder and the
    // exchange one take only h.
    m1cou(h, cls, t);
    lap();
    line("(1X,'FORMING                 -EXC- FROM',' (AJ//BL) INTEGRALS')");
    head();
    m1excr(u9, cls, t.buf, t.ix, ia, nintmx, nocc, naj, ORDOPT.nsquar);
    m1exc(h, cls, t);
    lap();
    return need;
}

}  // namespace korvid
