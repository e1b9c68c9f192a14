// The $NEO group: defaults, the two passes of the reader, the option checks and the options block.
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/neo_steps.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "neo/neo_internal.h"

namespace korvid {

// Resets the $NEO settings to their defaults, lets nameio overwrite them from the input group, and
// on any pass but the first goes on to check them and fill in what depends on them. Nothing is
// returned: results stay in shared global records, so the order of the steps matters. Misspelled
// option words are counted by check_word and reported together before the run stops, while
// conflicts between valid options end it at the first one found, mostly through neo_stop. Particle
// names, masses and the nuclear basis are set up only after those checks.
void neo_stop(const std::string& line) {
    fwrite(IOFILE.iw, "(1X,A)", line);
    abrt();
}

namespace {

bool master() { return PAR.maswrk != 0; }

// Stops at the first match; an empty list admits nothing.
bool admitted(const Word8& w, std::initializer_list<const char*> list) {
    for (const char* a : list)
        if (w == a) return true;
    return false;
}

// Step 7: a blank word takes its default; a word outside its list counts one error.
void check_word(Word8& w, const char* name, const char* def, std::initializer_list<const char*> list, int& nerr) {
    // The default goes in before the list test, so it must itself be in the list, or leaving the
    // keyword out would count as an error.
    if (w.trimmed().empty()) w = Word8(def);
    if (admitted(w, list)) return;
    // The count rises on every process although only the master prints, so all of them reach the
    // stop in step 7 rather than the master alone.
    ++nerr;
    if (master())
        fwrite(IOFILE.iw, "(1X,'*** ERROR! KEYWORD ',A6,' WAS GIVEN AN ILLEGAL VALUE ',A8,'.')", std::string(name),
               w.str());
}

}  // namespace

// Each call starts again from the defaults and rereads the group, so a value placed in one of the
// reset fields between passes is lost. Pass 1 returns early with the run flags set but the option
// words unchecked.
void neoinp(int32_t pass) {
    const int iw = IOFILE.iw;
    // 1. Defaults, on every pass.
    NBSEXP.exnb.fill(-1.0);
    NEOMPN.nemplv = 0;
    // Cleared here because step 3 sets these flags only when there are quantum nuclei; without the
    // reset, a nonzero flag would survive a call with NUNIQN=0.
    NEOJOB.neorun = 0;
    NEOJOB.nucopt = 0;
    NUCMOI.nuniqn = 0;
    NUCMOI.nauxnb = 0;
    NUCMOI.ntauxb = 0;
    NUCMOI.nqnuc = 0;
    // Blank means not given. Step 7 replaces it with the default, so after pass 1 an omitted word
    // is still blank.
    NUCMOM.basnuc = Word8("");
    NEOMTD.neoscf = Word8("");
    NEOMTD.neoci = Word8("");
    NUCHSS.hssini = Word8("");
    NUCHSS.hssupd = Word8("");
    // The lists are used from element 1, matching the [1] addresses handed to the reader below.
    for (int k = 1; k <= MXNCTR; ++k) {
        NUCMOI.iuniqt[k] = 1;
        NUCMOI.iqntyp[k] = 1;
        NUCPOS.iuniqa[k] = 0;
        NUCMOI.iauxnb[k] = 0;
    }
    NUCMOL.exch = 1;
    NUCHSS.neohss = 0;
    NUCMOI.numult = 2;
    NUCMOI.nucst = 1;
    NUCMOL.vnucex = 0;
    NUCMOP.dirnuc = 0;
    NUCPOS.posneo = NUCPOS.posprp = 0;
    // The default depends on the run type, so RUNTYP must be known before this call. NUCOPT in the
    // group still overrides it.
    NEOOPT.nucopt = RUNOPT.runtyp == "HESSIAN" ? 1 : 0;
    SYMNEO.symnuc = 0;
    NBSEXP.usrdex = 0;
    NORTHO.neonci = 0;
    NORTHO.locorb = 0;
    // Read into a local and copied to SYMNEO in step 6, so pass 1 leaves SYMNEO.qmtoln untouched.
    double qmtoln = 0.0;

    // 2. The group.
    static const Word8 names[28] = {"NUNIQN", "IUNIQN", "QMNUCM", "BASNUC", "NEOSCF", "IUNIQT", "EXCH",
                                    "NUMULT", "NUCST",  "NAUXNB", "IAUXNB", "VNUCEX", "NUCOPT", "NTAUXB",
                                    "NEOHSS", "HSSINI", "HSSUPD", "DIRNUC", "SYMNUC", "QMTOLN", "EXNB",
                                    "NEMPLV", "NEOCI",  "POSNEO", "POSPRP", "IUNIQA", "NEONCI", "LOCORB"};
    static const int32_t types[28] = {1,   201, 203, 5, 5, 201, 0, 1, 1, 1, 201, 0, 0, 1,
                                      0,   5,   5,   0, 0, 3,   803, 1, 5, 0, 0, 201, 0, 1};
    // The three tables run in parallel: the third entries, QMNUCM, 203 and the address of
    // qmnucm[1], describe one keyword. A new keyword needs the same position in all three and a
    // new count in each table and in the nameio call. This table cannot be static like the others,
    // since it holds the address of the local qmtoln.
    void* vars[28] = {&NUCMOI.nuniqn,     &NUCMOI.iuniqn[1], &NUCMOR.qmnucm[1], &NUCMOM.basnuc,   &NEOMTD.neoscf,
                      &NUCMOI.iuniqt[1],  &NUCMOL.exch,      &NUCMOI.numult,    &NUCMOI.nucst,    &NUCMOI.nauxnb,
                      &NUCMOI.iauxnb[1],  &NUCMOL.vnucex,    &NEOOPT.nucopt,    &NUCMOI.ntauxb,   &NUCHSS.neohss,
                      &NUCHSS.hssini,     &NUCHSS.hssupd,    &NUCMOP.dirnuc,    &SYMNEO.symnuc,   &qmtoln,
                      &NBSEXP.exnb[1],    &NEOMPN.nemplv,    &NEOMTD.neoci,     &NUCPOS.posneo,   &NUCPOS.posprp,
                      &NUCPOS.iuniqa[1],  &NORTHO.neonci,    &NORTHO.locorb};
    const int jret = nameio(IOFILE.ir, Word8("NEO"), 28, names, types, vars);
    // Only status 2 stops the run; after any other, the values now in the records are used.
    if (jret == 2) {
        if (master()) fwrite(iw, "(28H ERROR IN $NEO INPUT - STOP )");
        abrt();
    }
    // 3.
    if (NUCMOI.nuniqn > 0) {
        // Done before the pass 1 return so that the flags are ready after the first pass. A
        // HESSIAN run with NUNIQN=0 keeps NEOOPT.nucopt at 1 by default, but NEOJOB.nucopt stays
        // 0.
        NEOJOB.neorun = 1;
        NEOJOB.ntauxb = NUCMOI.ntauxb;
        NEOJOB.nucopt = NEOOPT.nucopt;
    }
    // 4.
    if (pass == 1) return;

    // 5. Banner.
    if (NUCMOI.nuniqn > 0 && master()) {
        const std::string rule(64, '-');
        fwrite(iw, "(/,/,5X,A)", rule);
        fwrite(iw, "(14X,'NUCLEAR ELECTRONIC ORBITAL (NEO)',' CALCULATION')");
        fwrite(iw, "(5X,A)", rule);
        fwrite(iw, "(5X,'THE NUCLEI LISTED IN $NEO ARE TREATED AS QUANTUM PARTICLES WITH')");
        fwrite(iw, "(5X,'ORBITALS OF THEIR OWN, EXPANDED IN A NUCLEAR GAUSSIAN BASIS SET.')");
        fwrite(iw, "(5X,A,/)", rule);
    }
    // 6.
    SYMNEO.qmtoln = qmtoln;
    NEOOPT.iopt1 = NEOOPT.iopt2 = 0;
    // 7. Option words.
    int nerr = 0;
    check_word(NUCMOM.basnuc, "BASNUC", "DZSNB",
               {"SZSNB", "DZSNB", "TZSNB", "QZSNB", "SZSPNB", "DZSPNB", "TZSPNB", "QZSPNB", "SZSPDN", "DZSPDN",
                "TZSPDN", "QZSPDD", "GENNBS", "READIN"},
               nerr);
    check_word(NEOMTD.neoscf, "NEOSCF", "NONE", {"NONE", "DIAGZN", "RONHF", "MCSCF"}, nerr);
    // The leading blank fills the name out to the six columns of A6 in the error message.
    check_word(NEOMTD.neoci, " NEOCI", "NONE", {"FCI", "NONE"}, nerr);
    check_word(NUCHSS.hssini, "HSSINI", "READH", {"CALCH", "READH", "NONE"}, nerr);
    check_word(NUCHSS.hssupd, "HSSUPD", "POWELLUP", {"SKIPUP", "CALCUP", "POWELLUP", "NONE"}, nerr);
    // Tested after all five words, so a deck with both NEOSCF and HSSINI misspelled gets two error
    // lines from one run.
    if (nerr > 0) {
        if (master()) {
            fwrite(iw, "(1X,'YOUR $NEO HAS AT LEAST ONE SPELLING MISTAKE.')");
            fwrite(iw, "(1X,'THE JOB IS STOPPING SO YOU CAN FIX IT.')");
        }
        abrt();
    }
    // Counts of quantum and auxiliary nuclei: below zero a deck would run as a plain SCF unasked.
    if (!keyword_in_range("NEO", "NUNIQN", NUCMOI.nuniqn, 0, INT32_MAX) ||
        !keyword_in_range("NEO", "NAUXNB", NUCMOI.nauxnb, 0, INT32_MAX))
        abrt();
    // 8. The options block, in every run.
    if (NUCMOM.basnuc == "GENNBS") NBSEXP.usrdex = 1;
    // NUCOPT given for a saddle-point search is kept: the run driver refuses it with its message,
    // rather than the search running with the centres on the atoms unasked.
    if (master())
        fwrite(iw,
               "(/,5X,'$NEO OPTIONS',/,5X,12(1H-),/,5X,7HNUNIQN=,I8,5X,7HBASNUC=,A8,5X,7HNEOSCF=,A8,/,5X,7HNEOCI =,"
               "A8,5X,7HNUMULT=,I8,5X,7HNUCST =,I8,/,5X,7HNAUXNB=,I8,5X,7HVNUCEX=,L8,5X,7HNUCOPT=,L8,/,5X,7HNTAUXB=,"
               "I8,5X,7HNEOHSS=,L8,5X,7HHSSINI=,A8,/,5X,7HHSSUPD=,A8,5X,7HDIRNUC=,L8,5X,7HSYMNUC=,L8,/,5X,7HQMTOLN=,"
               "1P,E8.1,0P,5X,7HUSRDEX=,L8,/,5X,7HPOSNEO=,L8,5X,7HPOSPRP=,L8,/,5X,7HNEONCI=,L8,5X,7HLOCORB=,I8)",
               NUCMOI.nuniqn, NUCMOM.basnuc.str(), NEOMTD.neoscf.str(), NEOMTD.neoci.str(), NUCMOI.numult,
               NUCMOI.nucst, NUCMOI.nauxnb, NUCMOL.vnucex != 0, NEOOPT.nucopt != 0, NUCMOI.ntauxb,
               NUCHSS.neohss != 0, NUCHSS.hssini.str(), NUCHSS.hssupd.str(), NUCMOP.dirnuc != 0,
               SYMNEO.symnuc != 0, SYMNEO.qmtoln, NBSEXP.usrdex != 0, NUCPOS.posneo != 0, NUCPOS.posprp != 0,
               NORTHO.neonci != 0, NORTHO.locorb);
    // 9. Nuclear basis admission.
    if (NUCMOM.basnuc == "GENNBS") neo_stop("NO NUCLEAR BASIS FUNCTIONS CHOSEN FOR GENBAS");
    // Passing the spelling check is not enough: of the fourteen words accepted there, these six
    // and GENNBS stop here, with or without quantum nuclei.
    if (admitted(NUCMOM.basnuc, {"SZSNB", "TZSNB", "SZSPNB", "TZSPNB", "SZSPDN", "TZSPDN"}))
        neo_stop(std::string("FOR YOUR CHOSEN BASNUC YOU MUST SET ") + "USRDEX=.TRUE. AND PROVIDE EXPONENTS");
    // The lists hold 20 entries.
    if (NUCMOI.nuniqn + NUCMOI.nauxnb > MXNCTR)
        neo_stop("NUNIQN + NAUXNB MAY NOT EXCEED 20 ENTRIES IN $NEO");
    // 10. Particle types and names.
    for (int k = 1; k <= NUCMOI.nuniqn + NUCMOI.nauxnb; ++k) {
        // Covers quantum and auxiliary entries alike and replaces any IUNIQT read from the group.
        // The limit tested just above keeps k within the lists.
        NUCMOI.iuniqt[k] = 1;
        NUCMON.prtnam[k] = Word8(NUCPOS.posneo ? "PS" : "PROTON");
    }
    // 11, 12.
    if (NEOMPN.nemplv > 0 && NEOMPN.nemplv != 2) {
        fwrite(iw, "(1X,A)", std::string("CURRENTLY ONLY NEO-MP2 LEVEL AVAILABLE"));
        neo_stop("PLEASE FIX NEMPLV IN INPUT");
    }
    // The electron-nucleus correction is added to the electronic MP2 of closed-shell orbitals.
    if (NEOMPN.nemplv == 2 && (WFNOPT.mplevl != 2 || !(WFNOPT.scftyp == "RHF"))) {
        fwrite(iw, "(1X,A)", std::string("NEO-MP2 (NEMPLV=2) NEEDS SCFTYP=RHF AND MPLEVL=2 IN $CONTRL"));
        neo_stop("PLEASE FIX NEMPLV IN INPUT");
    }
    if (NEOMTD.neoscf == "MCSCF" && NEOMTD.neoci == "FCI") {
        fwrite(iw, "(1X,A)", std::string("CURRENTLY NEO-MRCI IS NOT POSSIBLE"));
        neo_stop("PLEASE CHOOSE AN MCSCF RUN OR A CI RUN");
    }
    // NUCOPT counts as a gradient calculation even in an energy run: RUNTYP=ENERGY with NUCOPT on
    // and NEOCI=FCI stops here.
    if (!(RUNOPT.runtyp == "ENERGY") || NEOOPT.nucopt != 0) {
        if (NEOMTD.neoscf == "MCSCF" || NEOMTD.neoci == "FCI") {
            fwrite(iw, "(1X,A)", std::string("CURRENTLY NEO GRADIENT BASED CALCULATIONS"));
            neo_stop("ARE NOT POSSIBLE WITH CI BASED METHODS");
        }
        if (NEOMPN.nemplv == 2) {
            fwrite(iw, "(1X,A)", std::string("CURRENTLY NEO GRADIENT BASED CALCULATIONS"));
            neo_stop("ARE NOT POSSIBLE WITH MP2 METHODS");
        }
    }
    // 13. Masses.
    for (int k = 1; k <= NUCMOI.nuniqn; ++k) NUCMOR.qmnucm[k] = NUCPOS.posneo ? 1.0 : 1836.0;
    // 14.
    NUCMOL.word3 = 1;
    // Called once the basis word is admitted and the names and masses are set; skipped when there
    // are no quantum nuclei.
    if (NUCMOI.nuniqn > 0) nbasx();
    // 15.
    if (NEOMTD.neoscf == "MCSCF" && SYMTRY.nt > 1) {
        if (master()) fwrite(iw, "(/,1X,'**** SWITCHING OFF ALL SYMMETRY FOR NEO-MCSCF ****',/)");
        // Group, axis and operation count change together so that they keep describing the same
        // symmetry. This follows nbasx, which therefore still runs under the symmetry of the
        // input.
        SYMMOL.group = Word8("C1");
        SYMMOL.igroup = 1;
        SYMMOL.naxis = 1;
        SYMTRY.nt = 1;
    }
}

}  // namespace korvid
