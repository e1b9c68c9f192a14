// The closed-shell coupled-cluster driver, the clean-up of its work files, and the coupled-cluster
// branch of the wave-function dispatch.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cc/cc.h"
#include "cc/cc_internal.h"
#include "cc/ccdiis.h"
#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccpxj.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctriples.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "cc/rocc.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/eomprp.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The pages of the pool above the words in use go back to the system: the in-memory integral
// transformation touches far more of the pool than the coupled-cluster steps after it, and pages
// a process once touched stay resident until it ends.
void return_free_pool_pages() {
    const int64_t first = valfm() + 1, last = MACHIN.lastix;
    if (FMCOM.w == nullptr || last <= first) return;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(FMCOM.x(first)) + page - 1) & ~(page - 1);
    const uintptr_t hi = reinterpret_cast<uintptr_t>(FMCOM.x(last) + 1) & ~(page - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

bool eom_follows(const Word8& cctyp) { return cctyp == "EOM-CCSD" || cctyp == "CR-EOM" || cctyp == "CR-CCL"; }

void title() {
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/,10X,35('*'),/,10X,'*',33X,'*',/,10X,'*',5X,'COUPLED-CLUSTER PROGRAM',5X,'*',/,10X,'*',33X,'*',/,"
           "10X,35('*'))");
    fwrite(iw, "(10X,'CLOSED-SHELL LCCD, CCD AND CCSD, SPIN ADAPTED')");
    if (RUNOPT.exetyp == "CHECK" || OUTPUT.nprint == -5 || FMOINF.nfg != 0) return;
    fwrite(iw, "(/,1X,'THE FOLLOWING PAPERS SHOULD BE CITED WHEN USING',' COUPLED-CLUSTER',' OPTIONS:')");
    fwrite(iw, "(1X,'CCD, CCSD:   G.D.PURVIS AND R.J.BARTLETT, J.CHEM.PHYS. 76, 1910 (1982)')");
    fwrite(iw,
           "(1X,'CLOSED SHELL: G.E.SCUSERIA, A.C.SCHEINER, T.J.LEE, J.E.RICE AND',/,1X,"
           "'              H.F.SCHAEFER, J.CHEM.PHYS. 86, 2881 (1987)')");
    fwrite(iw, "(1X,'LCCD:        J.CIZEK, J.CHEM.PHYS. 45, 4256 (1966)')");
    fwrite(iw, "(1X,'EXTRAPOLATION: P.PULAY, CHEM.PHYS.LETT. 73, 393 (1980)')");
    if (PAR.goparr())
        fwrite(iw,
               "(1X,'PARALLELIZATION OF CLOSED SHELL CCSD(T) IS',' THE DISTRIBUTED-DATA CODE OF THIS "
               "PROGRAM:',/,1X,'AMPLITUDES, INTEGRALS AND INTERMEDIATES SPREAD OVER THE DATA SERVERS.')");
}

}  // namespace

void ccdrvr(double& ecc, int ieom) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    if (master) title();

    CCENGY = Ccengy{};
    CCENGY.eref = ENRGYS.w[3];
    CCENGY.iter = CCPAR.irest;

    CCINFO.amptsh = CCPAR.amptsh;
    CCINFO.no = CCPAR.nocc - CCPAR.ncore;
    CCINFO.nu = CCPAR.nmo - CCPAR.nfzv - CCPAR.nocc;
    CCINFO.method = CCPAR.method;
    CCINFO.nword = CCPAR.nword;
    CCINFO.iconv = CCPAR.iconv;
    CCINFO.maxcc = CCPAR.maxcc;
    CCINFO.irest = CCPAR.irest;
    CCINFO.onepass = CCPAR.onepass;
    CCRLE.mxdiis = CCPAR.mxdiis;
    if (CCINFO.nword == 0) CCINFO.nword = gotfm();
    const int no = CCINFO.no, nu = CCINFO.nu, ncore = CCPAR.ncore;

    drprint(1);
    if (nu < no) {
        if (master)
            fwrite(iw,
                   "(/,5X,'*** ERROR READING CC INPUT ***',/,1X,'THE NUMBER OF OCCUPIED CORRELATED ORBITALS=',I6,/,"
                   "1X,'THE NUMBER OF EMPTY, CORRELATING ORBITALS =',I6,/,1X,'PLEASE RUN WITH MORE EMPTY THAN "
                   "FILLED ORBITALS.')",
                   no, nu);
        abrt();
    }

    // The phases the restart file's amplitudes are turned to and from.
    CCPHAS.sign.clear();
    if (RUNOPT.exetyp != "CHECK") {
        const int n = INFOA.num;
        std::vector<double> v(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        ccphas_set(v.data(), n, n, ncore, no + nu);
    }

    const int64_t words = int64_t(no) + nu;
    const int64_t at = valfm() + 1;
    getfm(words);
    double* eocc = FMCOM.x(at);
    double* evir = eocc + no;
    std::fill(eocc, eocc + words, 0.0);

    if (PAR.goparr()) {
        drccsd_pxj(no, nu, eocc, evir);
        ecc = CCENGY.converged == 0 ? 0.0 : CCENGY.eref + CCENGY.ecorr;
        retfm(words);
        return;
    }

    drsrting(no, nu, eocc, evir, ncore, ieom);
    if (master) fwrite(iw, "(1X,'....... DONE WITH CC INTEGRAL PREPARATION .......')");
    timit(1);
    drccsd(no, nu, eocc, evir, ncore, ieom);
    drprint(3);
    if (master) fwrite(iw, "(1X,'....... DONE WITH CC AMPLITUDE ITERATIONS .......')");
    timit(1);
    if (CCENGY.converged == 0) {
        if (master) lwrite(iw, "AMPLITUDE ITERATIONS DID NOT CONVERGE");
        // In a fragment run the n-mer has no energy (0), which the fragment code counts as a
        // failed one, as it counts an SCF that did not converge.
        if (FMOINF.nfg == 0) abrt();
        ecc = 0;
        retfm(words);
        return;
    }
    const int method = CCINFO.method;
    if (method > 2) {
        if (QUADRUPLE.quad != 0) {
            drquads(no, nu, eocc, evir);  // runs the triples drivers and drsuma itself
        } else {
            if (method == 3 || method == 4 || CCINFO.onepass == 0) drt3wt2(no, nu, eocc, evir);
            if (method == 5) {
                drintri(no, nu, 0);
                drt3wt2n(no, nu, eocc, evir, CCINFO.onepass);
            }
            drsuma(no, nu, eocc, evir, method);
        }
    }
    drprint(4);
    if (method > 2) {
        if (master) fwrite(iw, "(1X,'..... DONE WITH CC NON-ITERATIVE TRIPLES CORRECTIONS',' .....')");
        timit(1);
    }
    // Nothing after the CC driver reads the (ab|cd) records when no EOM step follows.
    if (ieom == 0) cc_vvvv_release(false);
    ecc = CCENGY.eref + CCENGY.ecorr;
    retfm(words);
}

void ccfclo(int ieom) {
    const Ccfile& f = CCFILE;
    for (int unit : {f.rest, f.diis, f.ints, f.t1amp, f.t2amp, f.t3amp, f.vm, f.ve}) cc_close(unit, "DELETE");
    if (ieom != 0 || QUADRUPLE.quad != 0)
        for (int unit : {79, 85, 86}) cc_close(unit, "DELETE");
    // Every equation-of-motion and triples-correction file: the next n-mer opens them again and
    // would read this one's records.
    if (ieom != 0) {
        for (int k : {0, 1, 2, 3, 4, 6, 7, 8, 9}) cc_close(EOMFIL.unit[size_t(k)], "DELETE");
        for (int unit : EOMMAR.unit) cc_close(unit, "DELETE");
        for (int unit : {90, 91, 92, 93, 94}) cc_close(unit, "DELETE");
    }
}

void wfncc() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    PSILVL.level = 3;
    CCPAR.nmo = INFOA.nqmt;
    const Word8 cctyp = WFNOPT.cctyp;
    if (master) {
        fwrite(iw,
               "(/,5X,27(1H-),/,5X,'COUPLED CLUSTER CALCULATION',/,5X,27(1H-),/,1X,'CCTYP =',A8,/,1X,"
               "'NUMBER OF MOLECULAR ORBITALS   =',I6,/,1X,'NUMBER OF OCCUPIED ORBITALS    =',I6,/,1X,"
               "'NUMBER OF FROZEN CORE ORBITALS =',I6,/,1X,'NUMBER OF FROZEN VIRTUALS      =',I6,/,1X,"
               "'MAXIMUM NUMBER OF ITERATIONS   =',I6,/,1X,'CONVERGENCE EXPONENT (ICONV)   =',I6,/,1X,"
               "'EXTRAPOLATION VECTORS (MXDIIS) =',I6,/,1X,'RESTART OPTION (IREST)         =',I6,/,1X,"
               "'RESTART AMPLITUDE CUT (AMPTSH) =',1P,E10.2)",
               cctyp.str(), CCPAR.nmo, CCPAR.nocc, CCPAR.ncore, CCPAR.nfzv, CCPAR.maxcc, CCPAR.iconv, CCPAR.mxdiis,
               CCPAR.irest, CCPAR.amptsh);
        if (CCPAR.nword > 0) fwrite(iw, "(1X,'MAXIMUM MEMORY USAGE IN CC   =',I12)", CCPAR.nword);
    }
    const bool check = RUNOPT.exetyp == "CHECK";
    if (!abelpt() && OPTSCF.dirscf == 0) {
        if (master)
            fwrite(iw, "(/,1X,'REGENERATING AO INTEGRAL LIST W/O SYMMETRY FOR THE',' INTEGRAL TRANSFORMATION.')");
        symoff();
        jandk();
        symon();
    }
    if (!check) {
        const int n = INFOA.num;
        std::vector<double> v(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        double big = 0;
        for (int64_t e = 0; e < int64_t(n) * INFOA.nqmt; ++e) big = std::max(big, std::fabs(v[size_t(e)]));
        if (big > 100.0 && master)
            fwrite(iw,
                   "(/,1X,'*** WARNING ***',/,1X,'MAXIMUM LCAO COEF=',F15.6,' EXCEEDS 100: THE DEFAULT',/,1X,"
                   "'INTEGRAL CUTOFFS MAY BE TOO LOOSE FOR AN ACCURATE',' COUPLED-CLUSTER ENERGY.',/,1X,"
                   "'CONSIDER $CONTRL ICUT=11 AND $TRANS CUTTRF=1.0D-11.')",
                   big);
    }
    // Every correlated orbital pair: the coupled-cluster sort needs all four virtual indices too.
    const int ncore = CCPAR.ncore, nmo = CCPAR.nmo - CCPAR.nfzv;
    const int trprint = OUTPUT.nprint == -5 ? -5 : 0;
    if (PAR.goparr() && WFNOPT.scftyp == "RHF") {
        // The distributed CCSD reads the MO integral classes from distributed arrays.
        trfmcx(trprint, ncore, CCPAR.nocc, nmo, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0);
    } else {
        // The closed-shell steps' large arrays take the transformation's pages after it.
        if (WFNOPT.scftyp == "RHF") hold_quarters_in_bank();
        trfmcx(trprint, ncore, nmo, nmo, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (WFNOPT.scftyp == "RHF") {
            return_free_pool_pages();
            // The half-transformed integrals' pages stay for the sort's matrix and the ladder;
            // those of the transformation's smaller lists go back.
            bank_release_free_but_largest();
        }
    }

    double ecc = 0;
    if (WFNOPT.scftyp == "RHF") {
        const int ieom = eom_follows(cctyp) ? 1 : 0;
        if (ieom && master)
            fwrite(iw, "(/,1X,'CCTYP=',A8,' CALCULATION REQUIRES CONVERGED GROUND',' STATE CCSD AMPLTUDES.')",
                   cctyp.str());
        ccdrvr(ecc, ieom);
        if (ieom) {
            if (master)
                fwrite(iw,
                       "(/,1X,'THE GROUND STATE CCSD HAS CONVERGED,',' NOW ENTERING THE EOMCCSD PROGRAM TO',/,"
                       "1X,'CALCULATE EXCITED STATE(S) AND/OR',' PROPERTIES AND/OR CR-CC(2,3) ENERGIES...',/)");
            double eout = ecc;
            eomdrv(cctyp, CCENGY.eref, ecc, eout);
            ecc = eout;
        }
        if (FMOINF.nfg != 0) ccfclo(ieom);
    } else {
        roccdrvr(ecc, cctyp == "EOM-CCSD" || cctyp == "CR-EOM" ? 1 : 0);
    }
    if (check) ecc = 0;
    FUNCT.e = ecc;
    ENRGYS.w[3] = ecc;
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
    // The density of the state IROOT selects, when the property pass stored one.
    if (EOMPAR.ccprp && EOMDENS.saved) {
        EOMPRP.state = EOMPAR.iroot[1];
        EOMPRP.space = EOMPAR.iroot[0];
        DRIVER_STEPS.propty(EOMPAR.iroot[1] == 0 ? "CCSD" : "EOMD");
    }
}

}  // namespace korvid
