// The open-shell coupled-cluster driver: the orbital classes of the CC state, the option table,
// the spin-block sizes, and the preparation of the work files, the Fock blocks and the integral
// files before the run sequence.
#include <algorithm>
#include <cmath>

#include "cc/ccrec.h"
#include "cc/rocc.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/contrl.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

void title(int iw) {
    fwrite(iw,
           "(/,3X,68('-'),/,3X,'OPEN-SHELL COUPLED-CLUSTER PROGRAM:',2X,'SPIN-ORBITAL CCSD ON AN ROHF REFERENCE',/,"
           "3X,68('-'))");
    fwrite(iw,
           "(/,1X,63('*'),/,1X,'THE FOLLOWING PAPERS SHOULD BE CITED WHEN USING',' OPEN-SHELL CCSD',/,1X,"
           "'AND/OR CR-CCL COUPLED-CLUSTER OPTIONS:',/,1X,"
           "'ROHF-CCSD: M.RITTBY AND R.J.BARTLETT, J.PHYS.CHEM. 92, 3033 (1988)',/,1X,"
           "'CR-CC(2,3): P.PIECUCH AND M.WLOCH, J.CHEM.PHYS. 123, 224105 (2005)',/,1X,"
           "'EXTRAPOLATION: P.PULAY, CHEM.PHYS.LETT. 73, 393 (1980)',/,1X,63('*'),/)");
}

// Both size checks in roccdrvr print through this, so the two error exits show the four classes in
// the same form.
void class_counts(int iw, int noa, int nua, int nob, int nub) {
    fwrite(iw, "(1X,'OCCUPIED ALPHA=',I5,' VIRTUAL ALPHA=',I5)", noa, nua);
    fwrite(iw, "(1X,'OCCUPIED  BETA=',I5,' VIRTUAL  BETA=',I5)", nob, nub);
}

}  // namespace

// Fills the two tables of block sizes from the four class sizes. The factors are widened to 64
// bits first, so fourth-order products do not overflow an int: noa = 3 and nua = 5 give s[25] =
// 3*3*5*5 = 225. Numbering starts at 1 and slot 0 stays zero. roccdrvr picks its integral arrays
// by these slot numbers, so a slot that moves here must move there too.
void mkblock(int noa, int nua, int nob, int nub) {
    const int64_t oa = noa, ua = nua, ob = nob, ub = nub;
    auto& s = NNROHF.s;
    s = {};
    s[1] = oa * ua, s[2] = oa * ub, s[3] = ob * ua, s[4] = ob * ub;
    s[5] = oa * oa, s[6] = oa * oa * ua, s[7] = oa * oa * oa * oa;
    s[8] = ob * ob, s[9] = ob * ob * ub, s[10] = ob * ob * ob * ob;
    s[11] = ua * ua, s[12] = oa * ua * ua, s[13] = ua * ua * ua * ua;
    s[14] = ub * ub, s[15] = ob * ub * ub, s[16] = ub * ub * ub * ub;
    s[17] = ua * ub, s[18] = oa * ob, s[19] = oa * oa * ob * ob, s[20] = ua * ua * ub * ub;
    s[21] = oa * ob * ub, s[22] = oa * ob * ua, s[23] = oa * ua * ub, s[24] = ob * ua * ub;
    s[25] = oa * oa * ua * ua, s[26] = ob * ob * ub * ub, s[27] = oa * oa * ub * ub, s[28] = ob * ob * ua * ua;
    s[29] = oa * ob * ua * ub;
    s[30] = ua * ua * ua, s[31] = ub * ub * ub, s[32] = oa * oa * oa, s[33] = ob * ob * ob;
    s[34] = oa * oa * oa * ua, s[35] = ob * ob * ob * ub;
    s[36] = oa * oa * ub, s[37] = oa * ub * ub, s[38] = ob * ob * ua, s[39] = ob * ua * ua, s[40] = ua * ua * ub;
    s[41] = oa * oa * ob, s[42] = oa * ob * ob, s[43] = oa * ua * ua * ua, s[44] = ua * ub * ub;
    s[45] = oa * ob * ob * ua, s[46] = ob * ub * ub * ub;

    // Takes the larger occupied class and the virtual class of the other spin. Both spins span the
    // same number of active orbitals in roccdrvr, so the spin with fewer occupied has more
    // virtuals, and both picks are the maxima. With 10 active orbitals, noa = 5 and nob = 3, the
    // virtuals are 5 and 7, giving no = 5 and nu = 7.
    const int64_t no = noa >= nob ? oa : ob, nu = noa >= nob ? ub : ua;
    auto& m = NNMAX.s;
    m = {};
    m[1] = no * nu, m[2] = no * no, m[3] = nu * nu, m[4] = no * no * nu * nu, m[5] = no * no * no * no;
    m[6] = nu * nu * nu, m[7] = no * no * no * nu, m[8] = no * nu * nu * nu, m[9] = no * nu * nu, m[10] = no * no * nu;
    NNMAX.no = int32_t(no);
    NNMAX.nu = int32_t(nu);
}

// Checks the requested state, prints the options, resets the shared records, then prepares Fock
// blocks and integrals before drccopen runs. The total energy comes back in e. A nonzero ieom ends
// in abrt.
void roccdrvr(double& e, int ieom) {
    const int iw = IOFILE.iw;
    title(iw);
    if (ieom != 0) {
        lwrite(iw, "THERE IS NO EOM CODE FOR OPEN SHELLS");
        abrt();
    }

    // The CC state's alpha and beta electrons follow the $CCINP multiplicity.
    const int ne = INFOA.na + INFOA.nb;
    const int mult = CCOPIN.mult;
    // Solves nacc + nbcc = ne and nacc - nbcc = mult - 1. Nine electrons with mult = 2 give 5 and
    // 4. With mult = 1 both divisions truncate to 4, the sum is 8, and the test below catches the
    // parity mismatch. A multiplicity too high for ne makes nbcc negative, which the class check
    // further down stops.
    const int nacc = (mult + ne - 1) / 2, nbcc = (ne - mult + 1) / 2;
    if (nacc + nbcc != ne) {
        fwrite(iw, "(1X,'MOLECULAR INPUT HAS MULT=',I3,' IMPLYING',I5,' ALPHA, AND',I5,' BETA E-')", INFOA.mul,
               INFOA.na, INFOA.nb);
        fwrite(iw, "(1X,'   $CCINP INPUT HAS MULT=',I3,' IMPLYING',I5,' ALPHA, AND',I5,' BETA E-')", mult, nacc, nbcc);
        fwrite(iw, "(1X,'PLEASE FIX THE DISCREPANCY IN THE TOTAL NUMBER OF',' ELECTRONS.')");
        abrt();
    }
    const int ncore = CCPAR.ncore, nfzv = CCPAR.nfzv, nqmt = INFOA.nqmt;
    // The same ncore and nfzv come off both spins, so noa + nua equals nob + nub. mkblock and the
    // occupied-versus-virtual check depend on that.
    const int noa = nacc - ncore, nob = nbcc - ncore;
    const int nua = nqmt - nfzv - nacc, nub = nqmt - nfzv - nbcc;

    if (nob == 1 && nua == 1 && mult <= 2) {
        CCOPIN.kmicro = 0;
        CCOPIN.lmicro = 0;
    }
    // These lines show the multiplicity of the reference in INFOA, which may differ from the
    // $CCINP value used for the class sizes.
    if (CCOPIN.reftyp == 2) fwrite(iw, "(1X,'UHF REFERENCE STATE WILL BE USED, MULTIPLICITY=',I3)", INFOA.mul);
    if (CCOPIN.reftyp == 3) fwrite(iw, "(1X,'ROHF REFERENCE STATE WILL BE USED, MULTIPLICITY=',I3)", INFOA.mul);

    // Used for the table below and nothing else; CCINFO receives the exponent iconv itself. An
    // iconv of 7 prints as 1.0E-07.
    double conv = 1.0;
    for (int k = 0; k < CCPAR.iconv; ++k) conv *= 0.1;
    fwrite(iw, "(/,14X,30('-'),/,14X,'OPEN SHELL CC INPUT PARAMETERS',/,14X,30('-'))");
    fwrite(iw, "(5X,'CC SPIN MULTIPLICITY (MULT IN $CCINP)    =',I5)", mult);
    fwrite(iw, "(5X,'IMPLYING NO. OF OCCUP. ALPHA =',I5,', PLUS',I4,' FROZEN CORES')", noa, ncore);
    fwrite(iw, "(5X,'         NO. OF OCCUP.  BETA =',I5,', PLUS',I4,' FROZEN CORES')", nob, ncore);
    fwrite(iw, "(5X,'         NO. OF VIRT.  ALPHA =',I5)", nua);
    fwrite(iw, "(5X,'         NO. OF VIRT.   BETA =',I5)", nub);
    fwrite(iw, "(5X,'MAX.NO. OF CCSD AND LAMBDA ITERS (MAXCC) =',I5)", CCPAR.maxcc);
    fwrite(iw, "(5X,'CCSD AND LAMBDA CONVERGENCE (FROM ICONV) =',1P,E12.3)", conv);
    fwrite(iw, "(5X,'CCSD EQUATION RESTART OPTION (KREST)     =',I5)", CCOPIN.krest);
    fwrite(iw, "(5X,'CCSD DIIS MICROITERATIONS (KMICRO)       =',I5)", CCOPIN.kmicro);
    fwrite(iw, "(5X,'LAMDA EQUATION RESTART OPTION (LREST)    =',I5)", CCOPIN.lrest);
    fwrite(iw, "(5X,'LAMBDA DIIS MICROITERATIONS (LMICRO)     =',I5)", CCOPIN.lmicro);
    fwrite(iw, "(5X,'MM(2,3) CODE SELECTION (IOPMET)          =',I5)", CCOPIN.iopmet);
    if (nfzv > 0) fwrite(iw, "(5X,'VIRTUAL ORBITALS ABOVE OMIT',I5,' FROZEN (HIGHEST) VIRTUALS.')", nfzv);

    // Zero turns into a count above the iteration limit, for example 31 when maxcc is 30. This
    // comes after the table so that the printout still shows 0. The new value is stored in the
    // shared CCOPIN.
    if (CCOPIN.kmicro == 0) CCOPIN.kmicro = CCPAR.maxcc + 1;
    if (CCOPIN.lmicro == 0) CCOPIN.lmicro = CCPAR.maxcc + 1;

    // A class that is empty or, with more frozen cores than electrons of a spin, negative would
    // give blocks of no (or negative) size: nothing to correlate.
    if (noa <= 0 || nob <= 0 || nua <= 0 || nub <= 0) {
        fwrite(iw, "(1X,'ERROR.  OPEN SHELL CCSD PROGRAM REQUIRES AT LEAST',' ONE ORBITAL')");
        fwrite(iw, "(1X,'IN EACH OF THE FOUR CLASSES:')");
        class_counts(iw, noa, nua, nob, nub);
        abrt();
    }
    // For mult of at least 1, noa is not below nob and nub is not below nua, so the two maxima are
    // the alpha occupied and beta virtual counts named in the message.
    if (std::max(noa, nob) > std::max(nua, nub)) {
        fwrite(iw, "(1X,'ERROR. THE NUMBER OF OCCUPIED ALPHA ORBITALS')");
        fwrite(iw, "(1X,'CANNOT EXCEED THE NUMBER OF VIRTUAL BETA ORBITALS')");
        class_counts(iw, noa, nua, nob, nub);
        fwrite(iw, "(1X,'TO RUN, INCREASE THE NUMBER OF VIRTUAL ORBITALS')");
        abrt();
    }

    // A fresh start of the shared records; the convergence state of the last run stays.
    {
        // The whole record goes back to its defaults, so a correlation energy left by an earlier
        // run cannot reach the sum at the end; the four convergence fields are then put back from
        // the copy.
        const Ccengy keep = CCENGY;
        CCENGY = Ccengy{};
        CCENGY.eref = ENRGYS.w[3];
        CCENGY.conv = keep.conv;
        CCENGY.dele = keep.dele;
        CCENGY.iter = keep.iter;
        CCENGY.converged = keep.converged;
    }
    CCINFO.amptsh = 0;
    // This single pair is counted from CCPAR.nocc, not from the alpha and beta occupations worked
    // out above.
    CCINFO.no = CCPAR.nocc - ncore;
    CCINFO.nu = nqmt - nfzv - CCPAR.nocc;
    CCINFO.method = 0;
    CCINFO.nword = 0;
    CCINFO.iconv = CCPAR.iconv;
    CCINFO.maxcc = CCPAR.maxcc;
    CCINFO.irest = 0;
    CCINFO.onepass = 0;

    // Must come before the integral passes, which read their array sizes from NNROHF.
    mkblock(noa, nua, nob, nub);
    opccfile(noa, nua, nob, nub);

    const bool check = RUNOPT.exetyp == "CHECK";
    const int64_t nvec = int64_t(noa) + nob + nua + nub;
    // The offset of a block is taken before getfm claims it, a pattern repeated below. Blocks are
    // given back in reverse order, so this one, holding the four orbital energy vectors, stays
    // until drccopen is done.
    const int64_t lvec = valfm() + 1;
    getfm(nvec);
    double* eoa = FMCOM.x(lvec);
    double* eob = eoa + noa;
    double* eva = eob + nob;
    double* evb = eva + nua;
    // A CHECK run skips opccfock but still hands these vectors to drccopen, so they need defined
    // values.
    std::fill(eoa, eoa + nvec, 0.0);

    // Fock preparation.
    {
        const int n = INFOA.num, m = nqmt - ncore;
        // Here m still counts the frozen virtuals. With n = 10 and m = 8, l2 is 55, mm is 36 and
        // m2 is 16.
        const int64_t l2 = int64_t(n) * (n + 1) / 2, mm = int64_t(m) * (m + 1) / 2, m2 = 2 * int64_t(m);
        const int64_t maxsq = std::max({int64_t(n), int64_t(noa) * noa, int64_t(nob) * nob, int64_t(noa) * nua,
                                        int64_t(nob) * nub, int64_t(nua) * nua, int64_t(nub) * nub});
        // The first work array must hold either a triangle over n or a square of side m2,
        // whichever is larger: 256 words against 55 in that example.
        const int64_t lw1 = std::max(l2, m2 * m2);
        // The terms follow the layout of w1 to w6 below; a change to one array's length has to be
        // made in both places.
        const int64_t need = lw1 + int64_t(n) * n + 2 * mm + 2 * maxsq;
        fwrite(iw, "(/,1X,'MEMORY NEEDED BY FOCK PREPARATION   : ',I12,' WORDS')", need);
        const int64_t at = valfm() + 1;
        getfm(need);
        // A CHECK run still claims and reports the memory, but does none of the work.
        if (!check) {
            double* w1 = FMCOM.x(at);
            double* w2 = w1 + lw1;
            double* w3 = w2 + int64_t(n) * n;
            double* w4 = w3 + mm;
            double* w5 = w4 + mm;
            double* w6 = w5 + maxsq;
            opccfock(CCOPIO.fockmtx(), noa, nua, nob, nub, eoa, eva, eob, evb, w1, w2, w3, w4, w5, w6, n, l2, m, mm,
                     int(m2), maxsq);
        }
        retfm(need);
    }

    // Integral passes: the two buffers, then the arrays of the pass being run.
    {
        const int64_t nintmx = INTFIL.nintmx;
        const auto& s = NNROHF.s;
        const int64_t oa = noa, ob = nob, ua = nua, ub = nub;
        // The order here fixes which array each a[k] is for opccints. Repeated sizes are separate
        // arrays of equal length.
        const int64_t sizes1[14] = {s[7],  s[10], s[19], s[34], s[35], s[45], oa * oa * ob * ub,
                                    s[25], s[26], s[29], s[25], s[26], s[28], s[27]};
        const int64_t sizes2[4] = {s[43], s[46], oa * ua * ub * ub, ob * ua * ua * ub};
        const int64_t sizes3[3] = {ua * ua * ua * oa, ub * ub * ub * ob, ua * ua * ub * ob};
        int64_t mem1 = 2 * nintmx, mem2 = 2 * nintmx, mem3 = 2 * nintmx;
        for (int64_t x : sizes1) mem1 += x;
        for (int64_t x : sizes2) mem2 += x;
        for (int64_t x : sizes3) mem3 += x;
        // Two passes plus the larger of nua/noa and nub/nob, each rounded up. With noa = 5, nua =
        // 12, nob = 4 and nub = 13 the quotients are 2 and 3, so npass is 6 and passes 3 to 6 make
        // four rounds. The value is just printed.
        const int npass = std::max((nua - 1) / noa, (nub - 1) / nob) + 3;
        fwrite(iw, "(1X,'MEMORY NEEDED BY INT. PASS 1        : ',I12,' WORDS')", mem1);
        fwrite(iw, "(1X,'MEMORY NEEDED BY INT. PASS 2        : ',I12,' WORDS')", mem2);
        fwrite(iw, "(1X,'MEMORY NEEDED BY INT. PASS 3,...,',I3,': ',I12,' WORDS')", npass, mem3);
        // The passes take turns in one region, so the largest need is enough, not the sum.
        const int64_t need = std::max({mem1, mem2, mem3});
        const int64_t at = valfm() + 1;
        getfm(need);
        if (!check) {
            double* b1 = FMCOM.x(at);
            // The second buffer views nintmx pool words as 32-bit integers, which leaves room for
            // two per value in the first buffer.
            int32_t* b2 = FMCOM.ix(at + nintmx);
            double* first = b1 + 2 * nintmx;
            double* a[14];
            double* p[4];
            double* q[3];
            double* x = first;
            for (int k = 0; k < 14; ++k) a[k] = x, x += sizes1[k];
            // The layouts of a, p and q all start at the same address, so filling the arrays of
            // one pass overwrites those of the pass before.
            x = first;
            for (int k = 0; k < 4; ++k) p[k] = x, x += sizes2[k];
            x = first;
            for (int k = 0; k < 3; ++k) q[k] = x, x += sizes3[k];
            opccints(iw, IOFILE.ipk, b1, b2, nintmx, noa, nob, nua, nub, a, p, q, noa, nob);
        }
        retfm(need);
    }
    lwrite(iw, "....... DONE WITH CC INTEGRAL PREPARATION .......");
    timit(1);

    drccopen(noa, nua, nob, nub, eoa, eva, eob, evb);
    // The energy vectors point into this block, so it can go back only after drccopen has
    // returned.
    retfm(nvec);
    e = CCENGY.eref + CCENGY.ecorr;
}

}  // namespace korvid
