// $CIS input: options, defaults, the orbital partition and its checks.
#include <algorithm>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/cispar.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "response/cis.h"
#include "scf/scf.h"

namespace korvid {

// Turns the $CIS group into the settings kept in CISPAR, CISCHF and MP2PAR, or stops the run when
// they do not fit the reference. cisinp gathers the values in locals, fills in what the user left
// out, and copies them over in two stages. cis_ncfg takes no arguments and reads CISPAR, so
// hamtyp, nacore, nmo and noa must be stored there before it is called. It counts occupied-virtual
// pairs, with negative counts taken as zero: noa 5, nacore 1 and nmo 13 give 4 * 8 = 32, or 64 for
// DETS.
int32_t cis_ncfg() {
    const int32_t nocc = CISPAR.noa - CISPAR.nacore, nvir = CISPAR.nmo - CISPAR.noa;
    const int32_t nov = std::max(nocc, 0) * std::max(nvir, 0);
    return CISPAR.hamtyp == "DETS" ? 2 * nov : nov;
}

// Open-shell references stop at once, before any global is changed. Later errors are only counted
// in nerr, so one run reports as many of them as it can before it aborts at the end.
void cisinp() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const Word8& scftyp = WFNOPT.scftyp;
    if (scftyp == "ROHF" || scftyp == "UHF") {
        if (master) lwrite(iw, "CIS WITH UHF OR ROHF REFERENCE NOT AVAILABLE");
        abrt();
    }
    const int32_t nder = derchk_off();
    // The reset drops whatever an earlier call left behind, so it has to come before the orbital
    // counts are filled in.
    CISPAR = Cispar{};
    CISPAR.nbf = INFOA.num;
    CISPAR.nmo = INFOA.nqmt;
    CISPAR.noa = INFOA.na;
    CISPAR.nob = INFOA.nb;

    // Marks a keyword the user did not give, for defaults that depend on other input and can only
    // be worked out after the group is read.
    constexpr int32_t unset = -999999;
    int32_t nacore = numcor(), nbcore = unset, nstate = 11, mult = 1, mxvec = unset, ndavit = 50, cisprp = 0;
    int32_t ngsvec = unset, mnmedg = 0, mnmeop = 0, rdcisv = 0, dgaprx = 1, maxitc = 50, clobbr = 0, iroot = 1;
    int32_t istate = unset;
    // With derivatives requested the Davidson threshold is halved, from 1.0e-5 to 5.0e-6.
    double prttol = 0.05, davcvg = nder > 0 ? 5.0e-6 : 1.0e-5;
    // Blank means not given; word_check below replaces it with the first of the two legal words.
    Word8 hamtyp(""), diagzn(""), chfslv("");
    // names, types and vars are parallel: entry i of each describes the same keyword, so a new one
    // goes at the same place in all three and the count of 21 changes everywhere, the nameio call
    // included.
    static const Word8 names[21] = {"NACORE", "NBCORE", "NSTATE", "PRTTOL", "ISTATE", "HAMTYP", "MULT",
                                    "DIAGZN", "MXVEC",  "NDAVIT", "DAVCVG", "CISPRP", "NGSVEC", "MNMEDG",
                                    "MNMEOP", "CHFSLV", "RDCISV", "DGAPRX", "MAXITC", "CLOBBR", "IROOT"};
    static const int32_t types[21] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_REAL8, NAMEIO_INTEGER,
                                      NAMEIO_TEXT8,   NAMEIO_INTEGER, NAMEIO_TEXT8,   NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_REAL8,   NAMEIO_LOGICAL, NAMEIO_INTEGER, NAMEIO_LOGICAL, NAMEIO_LOGICAL,
                                      NAMEIO_TEXT8,   NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_INTEGER, NAMEIO_LOGICAL,
                                      NAMEIO_INTEGER};
    // The pointers are untyped, so the entry in types must match the variable: double for REAL8,
    // Word8 for TEXT8, int32_t for INTEGER and LOGICAL. Entry 3, for instance, is PRTTOL, REAL8
    // and the double prttol.
    void* const vars[21] = {&nacore, &nbcore, &nstate, &prttol, &istate, &hamtyp, &mult,
                            &diagzn, &mxvec,  &ndavit, &davcvg, &cisprp, &ngsvec, &mnmedg,
                            &mnmeop, &chfslv, &rdcisv, &dgaprx, &maxitc, &clobbr, &iroot};
    const int status = nameio(IOFILE.ir, Word8("CIS"), 21, names, types, vars);
    if (status == 2) {
        if (master) lwrite(iw, "ERROR READING $CIS GROUP");
        abrt();
    }
    if (nbcore == unset) nbcore = nacore;
    // The old spelling wins: when both are given, ISTATE overwrites IROOT.
    if (istate != unset) {
        iroot = istate;
        if (master)
            fwrite(iw, "(/1X,'*** WARNING ***'/1X,'OBSOLETE KEYWORD SPELLING -ISTATE- FOUND IN $CIS,'/"
                       "1X,'FROM NOW ON, PLEASE GIVE SPELL THIS AS -IROOT-'/)");
    }
    int nerr = 0;
    // Fills a blank word with a, then accepts only a or b. An illegal word is counted and kept as
    // it is, so the run goes on to the other checks.
    auto word_check = [&](Word8& w, const char* name, const char* a, const char* b) {
        if (w == "") w = Word8(a);
        if (!(w == a) && !(w == b)) {
            if (master) fwrite(iw, "(/1X,'ERROR: $CIS KEYWORD ',A6,' WAS GIVEN AN ILLEGAL VALUE ',A8,'.')", name, w.str());
            ++nerr;
        }
    };
    word_check(hamtyp, "HAMTYP", "SAPS", "DETS");
    word_check(diagzn, "DIAGZN", "DAVID", "FULL");
    word_check(chfslv, "CHFSLV", "CONJG", "DIIS");
    // The default of 11 states gives max(22, 10) = 22 guess vectors; 3 states would give 10.
    if (ngsvec == unset) ngsvec = std::max(2 * nstate, 10);

    // These go into CISPAR ahead of the other options because cis_ncfg on the next step reads them
    // from there.
    CISPAR.hamtyp = hamtyp;
    CISPAR.nacore = nacore;
    CISPAR.nbcore = nbcore;
    const int32_t ncfg = cis_ncfg();
    // With 11 states the default is 88 vectors up to 100000 configurations and 44 beyond that. The
    // following max keeps room for the guess vectors, even against a smaller MXVEC from the user.
    if (mxvec == unset) mxvec = ncfg <= 100000 ? 8 * nstate : 4 * nstate;
    mxvec = std::max(mxvec, ngsvec);
    int32_t iunitg = 1;
    // Full diagonalization spans the whole configuration space, so both vector counts become ncfg,
    // whatever was input, and restart vectors are not read.
    if (diagzn == "FULL") {
        ngsvec = ncfg;
        mxvec = ncfg;
        rdcisv = 0;
    } else {
        iunitg = rdcisv ? 0 : 1;
    }

    if (master) {
        fwrite(iw, "(/5X,30('-')/5X,'CI-SINGLES CONTROL INFORMATION'/5X,30('-'))");
        fwrite(iw, "(5X,'NACORE = ',I8,2X,'NBCORE   = ',I8)", nacore, nbcore);
        fwrite(iw, "(5X,'NSTATE = ',I8,2X,'IROOT    = ',I8)", nstate, iroot);
        fwrite(iw, "(5X,'HAMTYP = ',A8,2X,'SAP MULT = ',I8)", hamtyp.str(), mult);
        fwrite(iw, "(5X,'DIAGZN = ',A8,2X,'MXVEC    = ',I8)", diagzn.str(), mxvec);
        fwrite(iw, "(5X,'NDAVIT = ',I8,2X,'DAVCVG   = ',1P,E8.2)", ndavit, davcvg);
        fwrite(iw, "(5X,'CISPRP = ',L8,2X,'NGSVEC   = ',I8)", cisprp != 0, ngsvec);
        fwrite(iw, "(5X,'MNMEDG = ',L8,2X,'MNMEOP   = ',L8)", mnmedg != 0, mnmeop != 0);
        fwrite(iw, "(5X,'CHFSLV = ',A8,2X,'RDCISV   = ',L8)", chfslv.str(), rdcisv != 0);
        fwrite(iw, "(5X,'DGAPRX = ',L8)", dgaprx != 0);
    }
    int32_t prp = cisprp != 0 ? 1 : 0;
    // Properties are turned off when derivatives are wanted; prp, not cisprp, is what gets stored.
    if (nder > 0) {
        prp = 0;
        const Word8& r = RUNOPT.runtyp;
        if (r == "OPTIMIZE" || r == "SADPOINT" || r == "IRC" || r == "DRC") {
            // The group is reduced to C1 with a single operation. Group name, index, axis order
            // and operation count describe one choice and have to change together.
            SYMMOL.group = Word8("C1");
            SYMMOL.igroup = 1;
            SYMMOL.naxis = 1;
            SYMTRY.nt = 1;
            if (master) fwrite(iw, "(/5X,'SWITCHING OFF SYMMETRY FOR CIS GEOMETRY SEARCH')");
        }
    }
    // UHF and ROHF have already aborted above, so this catches the remaining non-RHF types.
    if (!(scftyp == "RHF")) {
        if (master) fwrite(iw, "(1X,'*** ERROR *** ','CIS ENERGY IS AVAILABLE ONLY FOR RHF REFERENCE')");
        ++nerr;
    }
    // Triangular row offsets for 1-based indices, so that pair (i,j) with j <= i sits at ia[i] +
    // j: ia[4] = 6 puts (4,1) at 7. The bound keeps the loop inside the table.
    const int nbf = std::min<int>(INFOA.num, int(IJPAIR.ia.size()) - 1);
    for (int i = 1; i <= nbf; ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
    const int32_t noa = CISPAR.noa, nob = CISPAR.nob, nmo = CISPAR.nmo;
    if (master) {
        fwrite(iw, "(/5X,'NUMBER OF CORE -A-  ORBITALS = ',I5)", nacore);
        fwrite(iw, "(5X,'NUMBER OF CORE -B-  ORBITALS = ',I5)", nbcore);
        fwrite(iw, "(5X,'NUMBER OF OCC. -A-  ORBITALS = ',I5)", noa);
        fwrite(iw, "(5X,'NUMBER OF OCC. -B-  ORBITALS = ',I5)", nob);
        fwrite(iw, "(5X,'NUMBER OF MOLECULAR ORBITALS = ',I5)", nmo);
        fwrite(iw, "(5X,'NUMBER OF   BASIS  FUNCTIONS = ',I5/)", CISPAR.nbf);
    }
    if (nmo <= noa) {
        if (master) lwrite(iw, "***ERROR*** CIS HAS NO VIRTUAL ORBITALS.");
        ++nerr;
    }
    if (nmo <= nacore || nmo <= nbcore) {
        if (master)
            fwrite(iw, "(1X,' INCONSISTENT INPUT PARAMETERS IN -$CIS- .',' NACORE,NBCORE,NORBOC = ',3I5)", nacore,
                   nbcore, nmo);
        ++nerr;
    }
    // Freezing all alpha orbitals but not all beta ones gets past this test; ncfg is then 0 and
    // the NSTATE check below stops it.
    if (nacore > noa || nbcore > nob || (nacore == noa && nbcore == nob)) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR DETECTED ***'/1X,'NACORE=',I5,' NBCORE=',I5,' OCCUPIED ALPHA,BETA=',2I5/"
                       "/1X,'IF THE FROZEN CORE CONTAINS ALL ELECTRONS, OR'/"
                       "1X,'IF NACORE OR NBCORE IS GREATER THAN THE NUMBER OF'/1X,'ALPHA OR BETA ELECTRONS,'/"
                       "1X,'PLEASE RETHINK YOUR RUN PARAMETERS'//)",
                   nacore, nbcore, noa, nob);
        ++nerr;
    }
    // Counts the driver would otherwise run with unnoticed: a state of interest that is never
    // computed, more states than configurations, fewer guesses than states.
    if (nstate < 1 || iroot < 1 || iroot > nstate) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR *** $CIS IROOT=',I5,' MUST LIE BETWEEN 1 AND NSTATE=',I5)", iroot, nstate);
        ++nerr;
    }
    // Runs only while no error has been counted, since a bad partition makes ncfg zero or
    // meaningless and would add a misleading message.
    if (nerr == 0 && nstate > ncfg) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR *** $CIS NSTATE=',I8,' EXCEEDS THE NUMBER OF CIS CONFIGURATIONS',I8)", nstate,
                   ncfg);
        ++nerr;
    }
    if (ngsvec < nstate) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR *** $CIS NGSVEC=',I8,' IS SMALLER THAN NSTATE=',I8)", ngsvec, nstate);
        ++nerr;
    }
    PKFIL.pk = 0;
    PKFIL.pandk = 0;
    OUTPUT.nopk = 1;

    // hamtyp, nacore and nbcore are already in CISPAR. Two values live elsewhere: chfslv in CISCHF
    // and maxitc in MP2PAR.
    CISPAR.diagzn = diagzn;
    CISPAR.davcvg = davcvg;
    CISPAR.prttol = prttol;
    CISPAR.nstate = nstate;
    CISPAR.iroot = iroot;
    CISPAR.mult = mult;
    CISPAR.mxvec = mxvec;
    CISPAR.ndavit = ndavit;
    CISPAR.cisprp = prp;
    CISPAR.ngsvec = ngsvec;
    CISPAR.mnmedg = mnmedg;
    CISPAR.mnmeop = mnmeop;
    CISPAR.clobbr = clobbr;
    CISPAR.iunitg = iunitg;
    CISPAR.dgaprx = dgaprx;
    CISPAR.rdcisv = rdcisv;
    CISCHF.chfslv = chfslv;
    MP2PAR.maxitc = maxitc;
    // Each process counts the errors, though only the master prints them, so they all reach the
    // abort.
    if (nerr > 0) {
        if (master) fwrite(iw, "(5X,'*** PROGRAM STOPPED IN -CISINP- ***')");
        abrt();
    }
}

}  // namespace korvid
