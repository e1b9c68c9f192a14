// $MP2 and $MRMP input (the chemical core count they start from lives in the SCF area).
#include <algorithm>

#include "ci/det.h"
#include "ci/trans.h"
#include "core/records/g3stage.h"
#include "core/format.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "core/ecp.h"
#include "input/system.h"
#include "mp2/mp2.h"
#include "core/files.h"
#include "core/daf.h"

namespace korvid {

// Turns the $MP2 and $MRMP input groups into the settings that the perturbation step reads later
// from MP2PAR, MP2LOC, TRFOPT and MRPTIN. Both functions set defaults from the SCF and run type,
// let nameio overwrite them, reconcile the result and count errors, so that one run shows several
// mistakes before it stops. mp2inp must run after the electron and orbital counts in INFOA are
// known, and hands MPTEST back to its caller. mrmpinp goes on to call the reader of the chosen
// method through the MRPT_STEPS hooks, and refuses a method whose hook is not set.
int32_t mp2inp() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int32_t nder = derchk_off();
    const Word8& scftyp = WFNOPT.scftyp;
    const Word8& runtyp = RUNOPT.runtyp;
    if (runtyp == "MAKEFP" && scftyp == "ROHF") {
        if (master)
            fwrite(iw, "(1X,'ROHF+MP2 CANNOT MAKE DENSITY MATRIX.'/1X,'THEREFORE RUNTYP=MAKEFP IS SENSELESS'/"
                       "1X,'UNLESS YOU USE RHF OR UHF REFERENCES')");
        abrt();
    }

    // The -1 in nbcore means "not given": after the read it takes the value of nacore, so NACORE=5
    // alone freezes five alpha and five beta orbitals.
    int32_t nacore = numcor(), nbcore = -1, mptest = 0, lmomp2 = 0, method = 2, nword = 0, mp2prp = 0;
    int32_t maxitc = 50, nosym = 0, mempri = 1000000;
    // Integrals smaller than this are dropped by the energy loops; with FMOINF.nfg set the default
    // is a thousand times tighter.
    double cutoff = FMOINF.nfg != 0 ? 1.0e-12 : 1.0e-9;
    Word8 aoints(TRFOPT.aoints == 2 ? "DIST" : "DUP");
    Word8 ospt(scftyp == "UHF" ? "UMP" : scftyp == "ROHF" ? "ZAPT" : "NONE");
    Word8 cphfbs("NONE"), scspt("NONE");
    // Split process groups take the integral-direct code, but for VSCF.
    Word8 code(GPXJST.grprun != 0 ? (RUNOPT.runtyp == "VSCF" ? "PXJ" : "ZUV") : PAR.goparr() ? "PXJ" : "SERIAL");
    MP2PAR.reserved = 0;
    MP2LOC.lmomp2 = 0;
    MP2PAR.noa = INFOA.na;
    MP2PAR.nob = INFOA.nb;
    // nmo and nbf are provisional here, good enough for the checks below; wfnmp2 takes both again
    // once the SCF has settled how many orbitals it keeps.
    MP2PAR.nmo = INFOA.nqmt;
    MP2PAR.nbf = INFOA.num;
    TRFOPT.nosym = 0;

    // names, types and vars run in parallel: entry k of one describes entry k of the others. A new
    // keyword goes at the same place in all three, and the count 16 passed to nameio changes with
    // it. Logical keywords land in int32_t variables as zero or nonzero.
    static const Word8 names[16] = {"NACORE", "NBCORE", "MPTEST", "LMOMP2", "CUTOFF", "METHOD", "AOINTS", "NWORD",
                                    "MP2PRP", "OSPT",   "CPHFBS", "MAXITC", "NOSYM",  "CODE",   "SCSPT",  "MEMPRI"};
    static const int32_t types[16] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_LOGICAL, NAMEIO_LOGICAL,
                                      NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_TEXT8,   NAMEIO_INTEGER,
                                      NAMEIO_LOGICAL, NAMEIO_TEXT8,   NAMEIO_TEXT8,   NAMEIO_INTEGER,
                                      NAMEIO_INTEGER, NAMEIO_TEXT8,   NAMEIO_TEXT8,   NAMEIO_INTEGER};
    void* const vars[16] = {&nacore, &nbcore, &mptest, &lmomp2, &cutoff, &method, &aoints, &nword,
                            &mp2prp, &ospt,   &cphfbs, &maxitc, &nosym,  &code,   &scspt,  &mempri};
    const int status = nameio(IOFILE.ir, Word8("MP2"), 16, names, types, vars);
    // Status 2 is the one that stops the run; with any other the variables keep their defaults
    // wherever nothing was read.
    if (status == 2) {
        if (master) lwrite(iw, "ERROR READING $MP2 GROUP");
        abrt();
    }
    if (nbcore == -1) nbcore = nacore;
    // The 6-31G(d) stage of a G3(MP2) run correlates every electron.
    if (runtyp == "G3MP2" && G3STAGE.stage <= 1) nacore = nbcore = 0;
    // ROHF has one set of frozen orbitals: zapten counts its doubly occupied orbitals as nob minus
    // nacore and does not look at nbcore.
    if (scftyp == "ROHF" && nbcore != nacore) {
        if (master) lwrite(iw, "WARNING: NBCORE SET EQUAL TO NACORE FOR ROHF");
        nbcore = nacore;
    }

    int nerr = 0;
    // NONE stands for "not typed". The default depends on nacore, so it is chosen after the core
    // counts are final, and it cannot trigger the two BASISMO notes further down.
    if (cphfbs == "NONE") {
        if (scftyp == "RHF" && nacore == 0) {
            cphfbs = Word8("BASISMO");
            maxitc = 50;
        } else {
            cphfbs = Word8("BASISAO");
        }
    }
    if (runtyp == "MAKEFP") mp2prp = 1;
    // prp is what gets stored, while mp2prp stays as requested for the printed table.
    int32_t prp = mp2prp;
    // An analytic gradient run builds the relaxed density anyway, so the separate request is
    // dropped. It survives a gradient run if NUMGRD and a Hessian kind of 2 or more are both set,
    // and the next check can then report the conflict.
    if (nder > 0 && !(RUNOPT.numgrd >= 1 && RUNOPT.ihesskind >= 2)) prp = 0;
    if (scftyp == "ROHF" && ospt == "RMP") prp = 0;
    if (prp && (RUNOPT.numgrd == 1 || RUNOPT.ihesskind == 2)) {
        if (master)
            fwrite(iw, "(//1X,'*** ERROR ***'/1X,'MP2 PROPERTIES (OF FIRST ORDER WAVEFUNCTION) REQUIRE THE EXECUTION'/"
                       "1X,'OF PART OF THE GRADIENT CODE, BUT YOU HAVE ALSO CHOSEN EITHER'/"
                       "1X,'$CONTRL NUMGRD=.TRUE. OR $HESS METHOD=FULLNUM')");
        ++nerr;
    }
    // RHF and UHF leave no choice, so a typed OSPT is replaced without a message; just ROHF can be
    // refused for a wrong one.
    if (scftyp == "RHF") ospt = Word8("NONE");
    if (scftyp == "UHF") ospt = Word8("UMP");
    if (scftyp == "ROHF" && !(ospt == "ZAPT") && !(ospt == "RMP")) {
        if (master) fwrite(iw, "(1X,'*** ERROR ***'/1X,'SCFTYP=ROHF DOES NOT PERMIT OSPT=',A8)", ospt.str());
        ++nerr;
    }
    // The table shows the values as they stand at this point: LMOMP2 changes METHOD, and the
    // BASISMO notes change CPHFBS, after it is printed.
    if (master) {
        fwrite(iw, "(/10X,23('-')/10X,'MP2 CONTROL INFORMATION'/10X,23('-'))");
        fwrite(iw, "(10X,'NACORE = ',I8,2X,'NBCORE = ',I8)", nacore, nbcore);
        fwrite(iw, "(10X,'LMOMP2 = ',L8,2X,'AOINTS = ',A8)", lmomp2 != 0, aoints.str());
        fwrite(iw, "(10X,'METHOD = ',I8,2X,'NWORD  = ',I15)", method, nword);
        fwrite(iw, "(10X,'MP2PRP = ',L8,2X,'OSPT   = ',A8)", mp2prp != 0, ospt.str());
        fwrite(iw, "(10X,'CUTOFF = ',1P,E8.2,2X,'CPHFBS = ',A8)", cutoff, cphfbs.str());
        fwrite(iw, "(10X,'CODE   = ',A8)", code.str());
    }
    // Method 3 is the alternative transformation, the one road on which mp2nrg passes the
    // localized orbitals on. mp2nrg does not take it in a parallel run, hence the refusal that
    // follows.
    if (lmomp2) {
        method = 3;
        if (PAR.goparr()) {
            if (master)
                fwrite(iw, "(1X,'*** SORRY ***'/1X,'THE MP2 LOCALIZED ORBITAL ANALYSIS WORKS ONLY'/"
                           "1X,'FOR THE \"ALTERNATIVE MP2 TRANSFORMATION\".  THIS'/"
                           "1X,'TRANSFORMATION DOES NOT RUN IN PARALLEL.  YOU CAN'/"
                           "1X,'ONLY RUN THIS MP2 LOCALIZED ANALYSIS SEQUENTIALLY.')");
            ++nerr;
        }
        if (!(scftyp == "RHF")) {
            if (master) lwrite(iw, "*** ERROR *** THE -LMOMP2- OPTION WORKS ONLY FOR SCFTYP=RHF.");
            ++nerr;
        }
    }
    if (nder > 0 && !(scftyp == "RHF" || scftyp == "UHF" || (scftyp == "ROHF" && ospt == "ZAPT"))) {
        if (master) lwrite(iw, "*** ERROR *** MP2 GRADIENT IS AVAILABLE ONLY FOR RHF, UHF, AND ZAPT");
        ++nerr;
    }
    if (scftyp == "GVB") {
        if (master) lwrite(iw, "*** ERROR *** MP2 ENERGY IS NOT AVAILABLE FOR SCFTYP=GVB");
        ++nerr;
    }
    if (!(cphfbs == "BASISMO") && !(cphfbs == "BASISAO")) {
        if (master) lwrite(iw, "*** ERROR *** CPHFBS REQUIRES EITHER BASISMO OR BASISAO");
        ++nerr;
    }
    // An unsuitable BASISMO is no error: it falls back to BASISAO with a note, here for the wave
    // function and next for a frozen core.
    if (cphfbs == "BASISMO" && !(scftyp == "RHF")) {
        if (master) lwrite(iw, "*** NOTE *** CPHFBS=BASISMO ONLY AVAILABLE FOR RHF. CONTINUING WITH CPHFBS=BASISAO");
        cphfbs = Word8("BASISAO");
    }
    if (cphfbs == "BASISMO" && nacore != 0) {
        if (master)
            lwrite(iw, "*** NOTE *** CPHFBS=BASISMO ONLY AVAILABLE FOR NACORE=0. CONTINUING WITH CPHFBS=BASISAO");
        cphfbs = Word8("BASISAO");
    }
    MP2PAR.cutoff = cutoff;
    // ia[i] counts the pairs before row i of a 1-based triangle: ia[4] = 6, so pair (4,2) is
    // number 8. Slot 0 is unused, which is why the limit is the table size less one.
    const int nbf = std::min<int>(INFOA.num, int(IJPAIR.ia.size()) - 1);
    for (int i = 1; i <= nbf; ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
    const int32_t noa = MP2PAR.noa, nob = MP2PAR.nob, nmo = MP2PAR.nmo;
    if (master) {
        fwrite(iw, "(/10X,'NUMBER OF CORE -A-  ORBITALS = ',I5)", nacore);
        fwrite(iw, "(10X,'NUMBER OF CORE -B-  ORBITALS = ',I5)", nbcore);
        fwrite(iw, "(10X,'NUMBER OF OCC. -A-  ORBITALS = ',I5)", noa);
        fwrite(iw, "(10X,'NUMBER OF OCC. -B-  ORBITALS = ',I5)", nob);
        fwrite(iw, "(10X,'NUMBER OF MOLECULAR ORBITALS = ',I5)", nmo);
        fwrite(iw, "(10X,'NUMBER OF   BASIS  FUNCTIONS = ',I5/)", MP2PAR.nbf);
    }
    if (nmo <= noa) {
        if (master) lwrite(iw, "***ERROR*** MP2 HAS NO VIRTUAL ORBITALS.");
        ++nerr;
    }
    // A negative frozen core is a typing slip: it would size the passes' memory negatively.
    if (nmo <= nacore || nmo <= nbcore || nacore < 0 || nbcore < 0) {
        if (master)
            fwrite(iw, "(1X,' INCONSISTENT INPUT PARAMETERS IN -$MP2- . NACORE,NBCORE,NORB = ',3I5)", nacore,
                   nbcore, nmo);
        ++nerr;
    }
    // Freezing all electrons of one spin is allowed as long as the other keeps some: with 3 alpha
    // and 1 beta electrons, a core of 1 leaves two alpha orbitals to correlate and ump2nrg skips
    // the empty beta set.
    if (nacore > noa || nbcore > nob || (nacore == noa && nbcore == nob)) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR DETECTED ***'/1X,'NACORE=',I5,' NBCORE=',I5,' OCCUPIED ALPHA,BETA=',2I5/"
                       "/1X,'IF THE FROZEN CORE CONTAINS ALL ELECTRONS, THERE'/"
                       "1X,'IS NO NEED TO DO THIS RUN, AS E(MP2) = E(SCF).'/"
                       "/1X,'IF NACORE OR NBCORE IS GREATER THAN THE NUMBER OF'/1X,'ALPHA OR BETA ELECTRONS,'/"
                       "1X,'PLEASE RETHINK YOUR RUN PARAMETERS'//)",
                   nacore, nbcore, noa, nob);
        ++nerr;
    }
    // The stored code matters beyond the input phase: the parallel transformations test for 1
    // (DUP) to decide whether a process without orbitals must still join the integral reads.
    if (aoints == "DIST") {
        TRFOPT.aoints = 2;
    } else if (aoints == "DUP") {
        TRFOPT.aoints = 1;
    } else {
        TRFOPT.aoints = 0;
        if (master) lwrite(iw, "ILLEGAL STRING INPUT FOR -AOINTS-");
        ++nerr;
    }
    if (!(code == "SERIAL") && !(code == "PXJ") && !(code == "ZUV")) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR ***'/1X,'$MP2 CODE=',A8,' IS NOT AVAILABLE.'/1X,'CHOOSE FROM: SERIAL,PXJ,ZUV ONLY.')",
                   code.str());
        ++nerr;
    }
    if (code == "PXJ") PAR.parall = 1;
    if (code == "ZUV" && !(scftyp == "RHF")) {
        if (master) fwrite(iw, "(1X,'*** ERROR ***'/1X,'$MP2 CODE=ZUV IS AVAILABLE FOR SCFTYP=RHF ONLY.')");
        ++nerr;
    }
    if (!abelpt() && master)
        fwrite(iw, "(/1X,'**** EFFICIENCY NOTE ****'/"
                   "1X,'THE MP2 TRANSFORMATION CANNOT USE SYMMETRY WHEN THE GROUP IS NON-ABELIAN.'/"
                   "1X,'YOU MAY BE ABLE TO SPEED UP THIS RUN BY USING AN ABELIAN SUBGROUP IN $DATA.'/)");
    // The transformations need plain integrals: wfnmp2 stops a run that is not direct if the PK
    // switch is still on.
    PKFIL.pk = 0;
    PKFIL.pandk = 0;
    OUTPUT.nopk = 1;

    MP2PAR.ospt = ospt;
    MP2PAR.code = code;
    MP2PAR.scspt = scspt;
    MP2PAR.method = method;
    MP2PAR.nword = nword;
    MP2PAR.mempri = mempri;
    MP2PAR.mp2prp = prp;
    MP2PAR.nacore = nacore;
    MP2PAR.nbcore = nbcore;
    MP2PAR.cphfmo = cphfbs == "BASISMO" ? 1 : 0;
    MP2PAR.maxitc = maxitc;
    MP2LOC.lmomp2 = lmomp2;
    TRFOPT.nosym = nosym;
    if (nerr > 0) {
        if (master) fwrite(iw, "(5X,'*** PROGRAM STOPPED IN -MP2INP- ***')");
        abrt();
    }
    return mptest;
}

// Reads $MRMP, checks the method against the run type, stores the choice in MRPTIN and then lets
// the method read its own group. The later step in wfnmp2 goes by MRPTIN.mrpt.
void mrmpinp() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool transitn = RUNOPT.runtyp == "TRANSITN";
    Word8 mrpt(transitn ? "MCQDPT" : "DETMRPT");
    int32_t rdvecs = 0;
    static const Word8 names[2] = {"MRPT", "RDVECS"};
    const int32_t types[2] = {NAMEIO_TEXT8, NAMEIO_LOGICAL};
    void* const vars[2] = {&mrpt, &rdvecs};
    // A failed read counts as one error and does not stop at once, so the method checks below can
    // add their messages first.
    int nerr = nameio(IOFILE.ir, Word8("MRMP"), 2, names, types, vars) == 2 ? 1 : 0;
    const bool known = mrpt == "DETMRPT" || mrpt == "MCQDPT" || mrpt == "GVVPT" || mrpt == "GMCPT";
    if (!known) {
        if (master)
            fwrite(iw, "(/1X,'ILLEGAL MULTI-REFERENCE PERTURBATION METHOD ',A8,' CHOSEN.'/1X,'ERROR WAS FOUND IN YOUR "
                       "$MRMP INPUT GROUP'/1X,'PLEASE FIX AND TRY AGAIN.')",
                   mrpt.str());
        ++nerr;
    }
    if (transitn) {
        if (!(mrpt == "MCQDPT")) {
            if (master) fwrite(iw, "(/1X,'SPIN-ORBIT PERTURBATION IS ONLY AVAILABLE IN THE MRPT=MCQDPT PROGRAM.')");
            ++nerr;
        }
        // The default is false, so a transition run has to give RDVECS=.TRUE. explicitly.
        if (!rdvecs) {
            if (master) fwrite(iw, "(/1X,'RDVECS=.FALSE. IS NOT SUPPORTED FOR SO-MCQDPT JOBS.')");
            ++nerr;
        }
    }
    if (nerr > 0) {
        if (master) fwrite(iw, "(1X,'ERROR WAS FOUND IN YOUR $MRMP INPUT GROUP'/1X,'PLEASE FIX AND TRY AGAIN.')");
        abrt();
    }
    MRPTIN.mrpt = mrpt;
    MRPTIN.rdvecs = rdvecs ? 1 : 0;
    if (master)
        fwrite(iw, "(/1X,42('-')/1X,'MULTIREFERENCE PERTURBATION THEORY CONTROL'/1X,42('-')/1X,'MRPT=',A8,' READ "
                   "CONVERGED MCSCF VECTORS=',L2/)",
               mrpt.str(), rdvecs != 0);
    if (mrpt == "DETMRPT" && MRPT_STEPS.dmrinp) {
        // The $DET space the $DETPT counts refer to, read quietly here as the MCSCF will read it;
        // without one the MCSCF reports the missing space.
        detinp(-23, Word8("DET"));
        if (DETWFN.nact > 0) MRPT_STEPS.dmrinp(-5, Word8("DETPT"));
        // With the input reader present but the energy step absent, the method is refused here in
        // the input phase, before the MCSCF has been spent.
        if (!MRPT_STEPS.mrpt) mrpt_method_off(mrpt);
    } else if (mrpt == "MCQDPT" && !transitn && MRPT_STEPS.mqread) {
        MRPT_STEPS.mqread(Word8("MCQDPT"), Word8(" $VEC   "), master);
    } else if (mrpt == "MCQDPT" && transitn) {
        // A transition run reads the $MCQDn group of every block when it runs the block.
    } else if (mrpt == "GMCPT" && !transitn && MRPT_STEPS.gmcpt) {
        // The GMCPT group is read when the step runs.
    } else if (mrpt == "GVVPT") {
        // Its program is a place-holder that reads nothing.
    } else {
        // A known method arrives here when the hook its branch tests for is not set.
        mrpt_method_off(mrpt);
    }
}

}  // namespace korvid
