// The orbital step of the FOCAS (first-order, DIIS-accelerated) and SOSCF (approximate second
// order) convergers: the density-weighted integral products and the active Fock matrix once per
// call, then micro-iterations of Lagrangian and rotation in the rotated orbitals.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/neo_steps.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/fmoinf.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/direct.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Record 403: the Lagrangian with the occupied index fastest, element (i, p) = L(p, i), in a
// record of num x num words.
void write_lagrangian(const double* l, int nmo, int nocc, int num) {
    // The occupied index is packed with leading dimension nocc, so the data fill the first nocc x
    // nmo words and the rest of the record stays zero. With nocc = 3, element (i = 2, p = 4) lands
    // at offset 1 + 3*3 = 10.
    std::vector<double> rec(size_t(num) * num, 0.0);
    for (int p = 1; p <= nmo; ++p)
        for (int i = 1; i <= nocc; ++i)
            rec[size_t(i - 1) + size_t(nocc) * (p - 1)] = l[size_t(p - 1) + size_t(nmo) * (i - 1)];
    wr(rec.data(), int64_t(num) * num, 403);
}

}  // namespace

// The closed-shell two-electron Fock term of the packed AO density d: from the integral file (or
// the in-memory integrals), or computed directly; summed over the processes and symmetrised.
void ao_fock(double* d, double* f, int num, bool direct) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // The triangular index table must be filled before symh and hstar below are handed IJPAIR.ia.
    fill_ijpair();
    int64_t nint = 0, nskip = 0;
    // A true return means f is already formed, so symmetrisation alone remains and the global sum
    // further down is bypassed.
    if (!direct && cas_rows_fock(d, f)) {
        std::vector<double> w(size_t(num) * num + 1);
        symh(f, w.data(), IJPAIR.ia.data());
        return;
    }
    if (direct) {
        direct_fock(Word8("RHF"), d, nullptr, f, nullptr, INTOPT.schwrz != 0, false, nint, nskip);
    } else {
        const int32_t dsk = PAR.dskwrk;
        // In a parallel run the flag is raised for the length of the integral read and put back
        // afterwards, because later I/O in the program depends on the caller's setting. The
        // partial f of each process is completed by the sum below.
        if (PAR.goparr()) PAR.dskwrk = 1;
        const int64_t nintmx = INTFIL.nintmx;
        std::vector<double> buf(static_cast<size_t>(nintmx));
        std::vector<int32_t> ix(size_t(2 * nintmx));
        seqrew(IOFILE.is);
        hstar(d, f, buf.data(), ix.data(), nintmx, IJPAIR.ia.data(), OUTPUT.nopk, 0);
        seqrew(IOFILE.is);
        PAR.dskwrk = dsk;
    }
    if (PAR.goparr()) {
        pxj_gsumf(2200, f, l2);
        int32_t counts[2] = {int32_t(nint), int32_t(nskip)};
        pxj_gsumi(2201, counts, 1);
        pxj_gsumi(2202, counts + 1, 1);
    }
    std::vector<double> w(size_t(num) * num + 1);
    symh(f, w.data(), IJPAIR.ia.data());
}

// Performs one orbital update: reads the orbitals from record 15 and stores the rotated ones there
// again. The caller must keep nsoscf between calls: it counts the second-order steps taken so far,
// and zero means that no starting Hessian has been stored yet. asym, imax and jmax come back from
// casgrd or casfck, whichever ran last.
void casmac(int print, bool schwarz, int& nsoscf, int& imax, int& jmax, double& asym) {
    (void)schwarz;
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool summary0 = OUTPUT.nprint != -5 && master, microline = OUTPUT.nprint > 0 && master;
    const bool debug0 = print > 0 && master, fulldebug = print > 1 && master;
    // Saved before mc_counts and put back on both returns, the CHECK exit and the normal end; a
    // new early return has to do the same.
    const int32_t norb_saved = MCINP.norb;
    mc_counts();
    const int num = MCPAR.num, nmo = MCPAR.nmo, ncore = MCPAR.ncore, nci = MCPAR.nact, nocc = MCPAR.nocc;
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const bool fragment = FMOINF.nfg != 0;
    const int norbeff = nmo;
    const bool fragflag = MCINP.mcfmo == 2;
    const bool fors = MCINP.fors != 0, soscf = CASOPT.soscf != 0;
    const int64_t nact2 = int64_t(nci) * (nci + 1) / 2, l2 = int64_t(num) * (num + 1) / 2;
    // Number of independent rotations: core-active, occupied-virtual and, unless the active space
    // is FORS, active-active pairs. With ncore = 2, nci = 3, nocc = 5 and nmo = 10 this gives 6 +
    // 25 = 31, or 34 with the three active pairs. The gradient, Hessian and step vectors all have
    // this length.
    const int nvar = ncore * nci + (nmo - nocc) * nocc + (fors ? 0 : nci * (nci - 1) / 2);
    // Pairs of occupied pairs, counted for the non-FORS Hessian: nocc = 5 gives 15 pairs and
    // 15*16/2 = 120 words.
    const int64_t nocc2tri = fors ? 0 : [&] {
        const int64_t p = int64_t(nocc) * (nocc + 1) / 2;
        return p * (p + 1) / 2;
    }();
    asym = 0;
    NTNOPT.micit = 0;
    int32_t ntot_mi = 0, ndiis_mi = 0;

    // Gradient limit below which the second-order method may start; it is consulted while nsoscf
    // is zero and has no effect once a second-order step has been taken.
    double thrso = 0.25;
    if (!fragment && RUNOPT.nevals > 0) thrso = 0.5;
    if (fragment && CASOPT.casdii != 0.05 && NTNOPT.iter < MCINP.nofo) thrso = CASOPT.casdii;
    // When this is 1, macro-iteration 1 is always first order, since the test below asks for iter
    // > 1. When it is 0, as at later energy evaluations of most run types, the second-order method
    // may be tried from the first iteration.
    const int first_order_first = (MCINP.nofo != 0 && (fragment || RUNOPT.nevals == 0 || RUNOPT.runtyp == "HESSIAN" ||
                                                       (RUNOPT.runtyp == "DRC" && RUNOPT.nevals == 1)))
                                      ? 1
                                      : 0;

    // Memory.
    const int64_t nintmx = INTFIL.nintmx;
    int64_t need = nact2 * (nact2 + l2) + std::max(nact2 * nact2, nact2 + int64_t(num) * (5 * num + 6)) +
                   std::max(int64_t(num) * num, 2 * nintmx) + 9 * int64_t(num);
    if (soscf) need += 5 * int64_t(nvar) + num;
    if (!fors) need += nocc2tri + 2 * nintmx;
    const int64_t ngot = mc_words_available();
    if (summary0) {
        const char* title = soscf ? "APPROXIMATE SECOND-ORDER MCSCF PROGRAM" : "FIRST-ORDER CASSCF PROGRAM";
        const int len = soscf ? 38 : 26;
        const std::string rule(size_t(len), '-');
        fwrite(iw, "(/,10X,A,/,10X,A,/,10X,A,/)", rule, std::string(title), rule);
        fwrite(iw, "('  NUMBER OF WORDS NEEDED     = ',I10,/,'  NUMBER AVAILABLE           = ',I10,/)", need, ngot);
    }
    if (need > ngot) {
        if (master)
            fwrite(iw, "(/,' NEED MORE CORE FOR FIRST-ORDER CASSCF',/,' INCREASE CORE BY AT LEAST ',I10,' WORDS',/)",
                   need - ngot);
        abrt();
    }
    // A check run ends after the memory test, before any record is read or any orbital changed.
    if (RUNOPT.exetyp == "CHECK") {
        MCINP.norb = norb_saved;
        return;
    }

    double tlast = 0, tnow = 0;
    tsecnd(tlast);
    auto lap = [&]() {
        tsecnd(tnow);
        const double d = tnow - tlast;
        tlast = tnow;
        return d;
    };
    McFrame frame;
    // x holds one value per active pair and AO pair. Because its pq index and the Fock matrices fc
    // and fa stay in the AO basis, they are computed once and remain usable while c rotates; the
    // loop merely transforms them again.
    double* x = frame.take(nact2 * l2);
    // At least one word is requested, so an empty active space still gives a valid block.
    double* g2 = frame.take(std::max<int64_t>(nact2 * nact2, 1));
    casint(x, g2, l2, int(nact2), CIFILS.nft13, CIFILS.nft15);
    if (neojob_word1() == 1) NEO_STEPS.casnei(x, l2, int32_t(nact2));
    if (summary0) fwrite(iw, "(' ----- GAMMA(IJKL)*(PQ|KL) PRODUCTS -----',' CPU TIME = ',F10.3)", lap());

    // Symmetry is switched off for the orbital labelling and the active Fock build, and switched
    // back on at the matching test after them; the two must stay paired.
    if (TRFOPT.nosym == 1) symoff();
    // The orbitals' representations and their symmetry order.
    std::vector<double> c(size_t(num) * num), s(static_cast<size_t>(l2)), q(size_t(num) * num, 0.0);
    std::vector<int32_t> irr(size_t(num) + 1, 1), imap(size_t(nmo) + 1), iperm(size_t(nmo) + 1);
    {
        rd(c.data(), int64_t(num) * num, 15);
        rd(s.data(), l2, 12);
        rd(q.data(), int64_t(num) * nqmt, 45);
        std::vector<Lab4> lab(static_cast<size_t>(num));
        std::vector<int32_t> dim(static_cast<size_t>(num), 0);
        std::vector<double> w(size_t(8) * num * num + 64);
        fill_ijpair();
        trfsym(lab.data(), irr.data(), dim.data(), q.data(), s.data(), c.data(), w.data(), IJPAIR.ia.data(), nqmt, num,
               nmo, num);
        // imap takes an orbital to its place in symmetry order and iperm takes a place back to its
        // orbital; casreo needs the first and casdia the second.
        casmap(irr.data(), imap.data(), iperm.data(), nmo);
    }
    if (summary0) fwrite(iw, "(' ----- ORBITAL SYMMETRY             -----',' CPU TIME = ',F10.3)", lap());

    // The active AO density and its Fock matrix; the core Fock matrix of the transformation.
    std::vector<double> da(static_cast<size_t>(l2)), gam(static_cast<size_t>(std::max<int64_t>(nact2, 1)));
    casde1(c.data(), num, da.data(), gam.data());
    std::vector<double> fa(static_cast<size_t>(l2), 0.0), fc(static_cast<size_t>(l2));
    // The column offset skips the core orbitals, so the routine gets the nci active ones. If it
    // declines by returning false, the same matrix is built from the AO density da by ao_fock.
    if (cas_rows_active_fock(c.data() + size_t(num) * ncore, nci, gam.data(), fa.data())) {
        std::vector<double> w(size_t(num) * num + 1);
        symh(fa.data(), w.data(), IJPAIR.ia.data());
    } else {
        ao_fock(da.data(), fa.data(), num, TRFOPT.dirtrf != 0);
    }
    if (summary0) fwrite(iw, "(' ----- FOCK OPERATORS CONSTRUCTION  -----',' CPU TIME = ',F10.3)", lap());
    if (TRFOPT.nosym == 1) symon();
    rd(fc.data(), l2, 35);
    if (neojob_word1() == 1) NEO_STEPS.factnd(fc.data(), l2);

    // Micro-iterations.
    const int64_t np = int64_t(nmo) * (nmo + 1) / 2;
    std::vector<double> fcm(static_cast<size_t>(np) + 1), fam(static_cast<size_t>(np) + 1), wrk(size_t(num) * num + 1);
    std::vector<double> l(size_t(nmo) * nocc), f(static_cast<size_t>(np)), w(static_cast<size_t>(np));
    std::vector<double> gvec(size_t(std::max(nvar, 1))), hinv(size_t(std::max(nvar, 1))), gp(size_t(std::max(nvar, 1))),
        step(size_t(std::max(nvar, 1)));
    std::vector<double> sw[6];
    for (auto& v : sw) v.assign(size_t(std::max(nvar, 1)), 0.0);
    const double acurcy = MCINP.acurcy;
    double thr = acurcy, gmax = 0;
    int count = 0;
    // Each pass rebuilds the Lagrangian in the current orbitals and takes one step. The loop ends
    // on a vanishing gradient, a gradient that has grown too far, a refusal from sonewt, a
    // gradient at or below thr, or the micro-iteration limit.
    for (;;) {
        ++count;
        NTNOPT.micit = count;
        const bool debug = (debug0 && count == 1) || fulldebug;
        const bool summary = summary0 && count == 1;
        tftri(fcm.data(), fc.data(), c.data(), wrk.data(), nmo, num, num);
        tftri(fam.data(), fa.data(), c.data(), wrk.data(), nmo, num, num);
        caslgr(x, irr.data(), c.data(), gam.data(), fcm.data(), fam.data(), l.data(), l2, num, nmo, debug);
        bool second = soscf && NTNOPT.iter > first_order_first;
        bool stop_now = false;
        if (second) {
            // Record 403 takes the Lagrangian of the first pass, which belongs to the orbitals the
            // call started from; later passes must not overwrite it.
            if (count == 1) write_lagrangian(l.data(), nmo, nocc, num);
            casgrd(l.data(), gvec.data(), nmo, norbeff, nvar, fors, acurcy, gmax, asym, imax, jmax, fragflag);
            // Leaving here skips the store at the loop's end, which loses nothing: c has not
            // changed in this pass, and earlier passes have stored their result already.
            if (gmax < 1.0e-8) {
                // Converged to the last digit: the orbitals stand.
                NTNOPT.demax = gmax;
                NTNOPT.sqcdf = 0;
                break;
            }
            // Too far away for a first second-order step: fall back to a first-order one, unless
            // the iterations allowed for that (nofo) are used up, in which case the run stops.
            if (gmax >= thrso && nsoscf == 0) {
                if (NTNOPT.iter == MCINP.nofo) {
                    if (master)
                        fwrite(iw,
                               "(/,1X,'FIRST ORDER METHOD DOES NOT GET CLOSE ENOUGH ','TO CORRECT ANSWER',/,1X,'TO "
                               "START APPROXIMATE ','SECOND ORDER METHOD.',/,1X,'YOU SHOULD CONSIDER GETTING BETTER "
                               "STARTING ','ORBITALS OR USING FULLNR=.TRUE.',/)");
                    abrt();
                }
                second = false;
            }
            if (second) {
                if (nsoscf == 0) {
                    if (fors)
                        cashes(l.data(), hinv.data(), fcm.data(), fam.data(), gam.data(), nmo, nvar);
                    else
                        cashs2(l.data(), hinv.data(), fcm.data(), fam.data(), gam.data(), g2, nmo, nvar, int(nact2),
                               IOFILE.ipk);
                    wr(hinv.data(), nvar, 57);
                    // From here on one micro-iteration per call is enough: count < micit is then
                    // false at the loop's end, so the second-order step is followed by a new
                    // density rather than another pass.
                    MCINP.micit = 1;
                } else {
                    rd(hinv.data(), nvar, 57);
                }
                const int before = nsoscf;
                nsoscf += 1;
                // Records 55 and 56 hold the gradient and step of the previous second-order
                // iteration, so they can be read only after one has been completed.
                if (before > 0) {
                    rd(gp.data(), nvar, 55);
                    rd(step.data(), nvar, 56);
                }
                sonewt(hinv.data(), gvec.data(), gp.data(), step.data(), sw[0].data(), sw[1].data(), sw[2].data(),
                       sw[3].data(), sw[4].data(), sw[5].data(), gmax, nvar, nsoscf, 23);
                // The value -123 is a signal from sonewt, not a gradient. No rotation is applied,
                // records 55 and 56 keep their old contents, and the signal is passed on to the
                // caller through demax.
                if (gmax == -123.0) {
                    NTNOPT.demax = gmax;
                    stop_now = true;
                } else {
                    NTNOPT.sqcdf = castrn(step.data(), c.data(), num, nvar, fors);
                    wr(gvec.data(), nvar, 55);
                    wr(step.data(), nvar, 56);
                    thr = std::max(0.05 * gmax, acurcy);
                    NTNOPT.demax = gmax;
                }
            }
        }
        if (!second) {
            casfck(l.data(), irr.data(), fcm.data(), fam.data(), f.data(), nmo, norbeff, gmax, asym, imax, jmax,
                   fragflag, summary, debug);
            // On later first-order passes demax still holds the gradient of the first one. If that
            // was 0.01, a value above 0.02 ends the loop before this pass changes or stores
            // anything, and the count is lowered so that the pass is not reported.
            if (count == 1) {
                write_lagrangian(l.data(), nmo, nocc, num);
            } else if (gmax > 2.0 * NTNOPT.demax) {
                // The step made things worse: the orbitals of the previous micro-iteration stand.
                --count;
                NTNOPT.micit = count;
                break;
            }
            // The operator must be stored before casren, casshf and diismc alter it: diismc reads
            // record 321 to form its error vector from the operator as built.
            wr(f.data(), np, 321);
            if (CASOPT.nrmcas == 1) casren(f.data(), gam.data());
            if (CASOPT.cashft != 0) casshf(f.data(), CASOPT.cashft);
            // The micro-iteration DIIS starts afresh in every call, as its counters are local.
            // Mode count + 1 is at least 2, which selects the second set of records. With a single
            // entry it hands f back unchanged, so the macro-iteration DIIS below still receives
            // this pass's own operator.
            diismc(ntot_mi, ndiis_mi, irr.data(), f.data(), c.data(), num, nmo, count + 1);
            if (count == 1) {
                NTNOPT.demax = gmax;
                if (gmax < acurcy) MCINP.damp = 0;
                // Micro-iterations aim at a twentieth of the first gradient: 0.02 gives a target
                // of 0.001, but never one below acurcy.
                thr = std::max(0.05 * gmax, acurcy);
                // The macro-iteration history grows by one entry per call, on the first pass. A
                // gradient at or above casdii clears the counters, so that extrapolation later
                // restarts with new reference orbitals.
                if (gmax < CASOPT.casdii)
                    diismc(DIICAS.ntot, DIICAS.ndiis, irr.data(), f.data(), c.data(), num, nmo, 1);
                else
                    DIICAS.ntot = DIICAS.ndiis = 0;
            }
            casreo(f.data(), w.data(), imap.data(), nmo);
            const double damp = MCINP.damp;
            // Later passes are damped more strongly. With damp = 0 the rotation factor 1/(1 +
            // damp) in casrot falls from 1 to 1/6; the saved value is restored right after casdia
            // so the increase does not accumulate.
            if (count > 1) MCINP.damp += 5.0;
            double rotmax = 0;
            casdia(w.data(), c.data(), num, nmo, iperm.data(), irr.data(), rotmax, debug);
            if (microline) fwrite(iw, "(5X,'MICIT =',I4,' ASYMM =',F12.6,' ROTMAX =',F12.6)", count, gmax, rotmax);
            MCINP.damp = damp;
            if (count == 1) NTNOPT.sqcdf = rotmax;
        }
        // Common tail: tiny coefficients are zeros; the orbitals are stored.
        for (double& v : c)
            if (std::fabs(v) < 1.0e-10) v = 0;
        wr(c.data(), int64_t(num) * num, 15);
        if (summary) {
            if (nsoscf <= 0)
                fwrite(iw, "(' ----- EFFECTIVE FOCK + ROTATE ORBS -----',' CPU TIME = ',F10.3)", lap());
            else
                fwrite(iw, "(' ----- HESSIAN UPDATE + ROTATE ORBS -----',' CPU TIME = ',F10.3)", lap());
        }
        // Written as a negated condition so that a gradient that is not a number also ends the
        // loop.
        if (stop_now || !(gmax > thr && count < MCINP.micit)) break;
    }
    frame.release();
    if (master && OUTPUT.nprint != -5) lwrite(iw, "..... DONE WITH CASSCF ORBITAL UPDATE .....");
    timit(master && OUTPUT.nprint != -5 ? 1 : 0);
    MCINP.norb = norb_saved;
}

}  // namespace korvid
