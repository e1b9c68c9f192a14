/*
 * Sets up, reads and validates the $CONTRL options, which are kept in shared global records. The
 * calls go in one order: defaults, read, check; defaults set later would wipe what the read
 * stored. The read hands nameio the addresses of the record fields, so values land there directly.
 * The check then works on those fields in place: it fills blanks, replaces synonyms, derives
 * integer codes from words and counts violations instead of stopping at the first. Its later
 * sections rely on words settled by earlier ones, so their order matters.
 */
#include <array>
#include <initializer_list>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"

namespace korvid {

namespace {

// A blank word matches nothing in the lists used here, so a keyword that may arrive blank must be
// given its default before this test.
bool one_of(const Word8& w, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (w == s) return true;
    return false;
}

// The common message of a keyword given a value outside its list.
void illegal(const char* key, const Word8& value) {
    // Only the printing depends on the master process; callers raise their count outside this
    // test, so the other processes count the violation too.
    if (PAR.maswrk)
        fwrite(6, "(/,1X,'ERROR: $CONTRL KEYWORD ',A6,' WAS GIVEN AN ILLEGAL VALUE ',A8,'.',/)", Word8(key).str(),
               value.str());
}

// The text is itself the format and no items follow it, so it must be complete, with its literals
// in quotes.
void message(std::string_view format) {
    if (PAR.maswrk) fwrite(6, format);
}

}  // namespace

void contrl_defaults(bool fmo) {
    RUNOPT = Runopt{};
    // Blank means not given: contrl_check later turns blank RUNTYP, SCFTYP and CITYP into ENERGY,
    // RHF and NONE.
    RUNOPT.runtyp = Word8("");
    RUNOPT.exetyp = Word8("RUN");
    WFNOPT = Wfnopt{};
    WFNOPT.scftyp = Word8("");
    WFNOPT.cityp = Word8("");
    // INFOA, OUTPUT and RESTAR are set member by member, so whatever else they hold survives; the
    // records assigned from a fresh object are reset whole.
    INFOA.ich = 0;
    INFOA.mul = 1;
    OUTPUT.nprint = 7;
    OUTPUT.normf = 0;
    OUTPUT.normp = 0;
    OUTPUT.itol = fmo ? 24 : 20;
    OUTPUT.icut = fmo ? 12 : 9;
    RESTAR.irest = 0;
    INTRFC = Intrfc{};
    CTLOPT = Ctlopt{};
}

int contrl_read(int ir) {
    // names, types and vars are matched by position: a new keyword needs an entry at the same
    // index in all three, and a new count in the arrays and in the nameio call.
    static const std::array<Word8, 40> names = {
        "SCFTYP", "RUNTYP", "EXETYP", "ICHARG", "MULT",   "UNITS",  "INTTYP", "LOCAL",  "MAXIT",  "NPRINT",
        "IREST",  "NORMF",  "NORMP",  "ITOL",   "ICUT",   "NZVAR",  "NOSYM",  "GEOM",   "MPLEVL", "AIMPAC",
        "PP",     "ECP",    "MIRVEN", "PLOVAK", "COORD",  "FRIEND", "NOSO",   "CITYP",  "CCTYP",  "ISPHER",
        "QMTTOL", "RELWFN", "NUMGRD", "GRDTST", "GRDTYP", "VBTYP",  "DFTTYP", "TDDFT",  "ISKPRP", "RPAC"};
    // Only 39 codes are written out; the 40th, for RPAC, is zero-initialised, the same code as
    // AIMPAC. A keyword added after RPAC needs that 0 written out first, or its code would shift
    // onto RPAC.
    static const std::array<int32_t, 40> types = {5, 5, 5, 1, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 1, 0,
                                                  5, 5, 0, 0, 5, 5, 1, 5, 5, 1, 3, 5, 0, 0, 5, 5, 5, 5, 1};
    // The pointers are untyped, so the compiler cannot notice a code that disagrees with its
    // field: changing a field's type means changing its entry in types.
    void* const vars[40] = {&WFNOPT.scftyp, &RUNOPT.runtyp,  &RUNOPT.exetyp, &INFOA.ich,       &INFOA.mul,
                            &CTLOPT.units,  &CTLOPT.inttyp,  &CTLOPT.local,  &CTLOPT.maxit,    &OUTPUT.nprint,
                            &RESTAR.irest,  &OUTPUT.normf,   &OUTPUT.normp,  &OUTPUT.itol,     &OUTPUT.icut,
                            &CTLOPT.nzvar,  &CTLOPT.nosym,   &CTLOPT.geom,   &WFNOPT.mplevl,   &INTRFC.aimpac,
                            &CTLOPT.pp,     &CTLOPT.ecp,     &INTRFC.mirven, &INTRFC.plovak,   &CTLOPT.coord,
                            &INTRFC.frnd,   &CTLOPT.noso,    &WFNOPT.cityp,  &WFNOPT.cctyp,    &CTLOPT.ispher,
                            &CTLOPT.qmttol, &CTLOPT.relwfn,  &CTLOPT.numgrd, &CTLOPT.grdtst,   &CTLOPT.grdtyp,
                            &WFNOPT.vbtyp,  &WFNOPT.dfttyp,  &WFNOPT.tddft,  &CTLOPT.iskprp, &INTRFC.rpac};
    return nameio(ir, Word8("CONTRL"), 40, names.data(), types.data(), vars);
}

int contrl_check() {
    int nerr = 0;
    Word8& scftyp = WFNOPT.scftyp;
    Word8& runtyp = RUNOPT.runtyp;
    // These two defaults come first because the sections below compare both words, for instance to
    // allow a CCTYP or to override LOCAL.
    if (scftyp.blank()) scftyp = Word8("RHF");
    if (runtyp.blank()) runtyp = Word8("ENERGY");

    // 1
    if (runtyp == "MOROKUMA") CTLOPT.noso = 1;
    // Only 1 switches these on; NORMF=2, for instance, ends as 0.
    OUTPUT.normf = OUTPUT.normf == 1 ? 1 : 0;
    OUTPUT.normp = OUTPUT.normp == 1 ? 1 : 0;

    // 2, 3
    if (!one_of(scftyp, {"RHF", "UHF", "ROHF", "GVB", "MCSCF", "NONE"})) {
        illegal("SCFTYP", scftyp);
        ++nerr;
    }
    if (!one_of(runtyp, {"ENERGY",   "GRADIENT", "HESSIAN",  "PROP",   "OPTIMIZE", "SADPOINT", "MEX",   "GLOBOP",
                         "PIMC",     "IRC",      "DRC",      "TRUDGE", "SURFACE",  "GRADEXTR", "VSCF",  "TRANSITN",
                         "MOROKUMA", "MAKEFP",   "FFIELD",   "TDHF",   "TDHFX",    "RAMAN",    "NMR",   "MD",
                         "OPTFMO",   "FMO0",     "BONDANAL", "G3MP2",  "NACME"})) {
        illegal("RUNTYP", runtyp);
        ++nerr;
    }

    // 4 INTTYP
    Word8& inttyp = CTLOPT.inttyp;
    // The synonym is replaced in the record itself, so later readers find BEST with code 0. A
    // blank gets no default here and counts as illegal, and an unknown word leaves intcod
    // unchanged.
    if (inttyp == "POPLE" || inttyp == "BRASK") inttyp = Word8("BEST");
    if (inttyp == "BEST")
        CTLOPT.intcod = 0;
    else if (inttyp == "ROTAXIS")
        CTLOPT.intcod = 1;
    else if (inttyp == "ERIC")
        CTLOPT.intcod = 2;
    else if (inttyp == "RYSQUAD")
        CTLOPT.intcod = 3;
    else {
        illegal("INTTYP", inttyp);
        ++nerr;
    }

    // 5 GRDTYP
    Word8& grdtyp = CTLOPT.grdtyp;
    if (grdtyp == "POPLE" || grdtyp == "SCHLEGEL") grdtyp = Word8("BEST");
    // BRASK differs between the two keywords: GRDTYP=BRASK becomes RYSQUAD with code 2, while
    // INTTYP=BRASK becomes BEST with code 0.
    if (grdtyp == "BRASK") grdtyp = Word8("RYSQUAD");
    if (grdtyp == "BEST")
        CTLOPT.grdcod = 0;
    else if (grdtyp == "RYSQUAD")
        CTLOPT.grdcod = 2;
    else {
        illegal("GRDTYP", grdtyp);
        ++nerr;
    }

    // 6 LOCAL
    Word8& local = CTLOPT.local;
    if (local.blank()) local = Word8("NONE");
    if (local == "NONE")
        CTLOPT.loccod = 0;
    else if (local == "BOYS")
        CTLOPT.loccod = 1;
    else if (local == "RUEDNBRG")
        CTLOPT.loccod = 2;
    else if (local == "POP")
        CTLOPT.loccod = 3;
    else
        CTLOPT.loccod = 8;
    // Only the code changes: LOCAL still reads NONE while loccod is 2, so the word does not tell
    // which localisation is in force.
    if ((runtyp == "BONDANAL" || runtyp == "MAKEFP") && local == "NONE") CTLOPT.loccod = 2;
    // These run types end with code 0 whatever LOCAL says. The 8 that marks an unknown word is
    // tested only after this step.
    if (runtyp == "IRC" || runtyp == "DRC" || runtyp == "MD") CTLOPT.loccod = 0;
    if (CTLOPT.loccod == 8) {
        illegal("LOCAL", local);
        ++nerr;
    }

    // 7 UNITS
    Word8& units = CTLOPT.units;
    if (units.blank()) units = Word8("ANGS");
    if (units == "ANGS" || units == "ANGSTROM")
        CTLOPT.unitcod = 1;
    else if (units == "BOHR")
        CTLOPT.unitcod = -1;
    else {
        illegal("UNITS", units);
        ++nerr;
    }

    // 8 GEOM
    if (RESTAR.irest == 0)
        CTLOPT.geom = Word8("INPUT");
    else if (RESTAR.irest > 0)
        CTLOPT.geom = Word8("DAF");
    else if (CTLOPT.geom.blank())
        CTLOPT.geom = Word8("DAF");

    // 9 PP and ECP
    Word8& ecp = CTLOPT.ecp;
    // PP wins over ECP when both are given: PP=SBK with ECP=READ puts SBK in ecp, then SBKJC, and
    // ends with code 2.
    if (!CTLOPT.pp.blank()) ecp = CTLOPT.pp;
    if (ecp.blank()) ecp = Word8("NONE");
    if (ecp == "SBK") ecp = Word8("SBKJC");
    if (ecp == "NONE")
        CTLOPT.ecpcod = 0;
    else if (ecp == "READ")
        CTLOPT.ecpcod = 1;
    else if (ecp == "SBKJC")
        CTLOPT.ecpcod = 2;
    else if (ecp == "HW")
        CTLOPT.ecpcod = 3;
    else if (ecp == "MCP")
        CTLOPT.ecpcod = 5;
    else if (ecp == "MCPINFO")
        CTLOPT.ecpcod = 6;
    else {
        illegal("ECP", ecp);
        ++nerr;
    }

    // 10 RELWFN
    Word8& relwfn = CTLOPT.relwfn;
    if (!one_of(relwfn, {"NONE", "RESC", "NESC", "DK"})) {
        illegal("RELWFN", relwfn);
        ++nerr;
    }
    // Tested after PP has been merged into ecp, so either keyword triggers it. It is independent
    // of the list test above: an unknown RELWFN together with PP=HW counts twice.
    if (!(relwfn == "NONE") && !(ecp == "NONE")) {
        if (PAR.maswrk)
            fwrite(6,
                   "(1X,'*** ERROR ***',/,1X,'SCALAR RELATIVITY CORRECTIONS WERE REQUESTED IN TWO',' WAYS:',/,1X,"
                   "'RELWFN=',A8,' IS USUALLY USED IN ALL ELECTRON RUNS,',/,1X,'    PP=',A8,' REQUESTS A "
                   "RELATIVISTIC PSEUDOPOTENTIAL',/,1X,'PLEASE CHOOSE ONLY ONE OR THE OTHER.')",
                   relwfn.str(), ecp.str());
        ++nerr;
    }

    // 11 COORD
    Word8& coord = CTLOPT.coord;
    if (coord.blank()) coord = Word8("UNIQUE");
    static const char* coords[] = {"UNIQUE", "HINT", "CART", "ZMT", "ZMTMPC", "FRAGONLY", "FELDOR"};
    bool found = false;
    for (int i = 0; i < 7; ++i)
        if (coord == coords[i]) {
            // The code is the list position less one: UNIQUE gives -1, HINT 0, CART 1 and FELDOR
            // 5. Reordering the list changes the codes, and a longer list needs a higher loop
            // bound.
            CTLOPT.coordcod = i - 1;
            found = true;
        }
    if (!found) {
        illegal("COORD", coord);
        ++nerr;
    }

    // 12 VBTYP
    Word8& vbtyp = WFNOPT.vbtyp;
    if (!one_of(vbtyp, {"NONE", "TORMAL", "XMVB"})) {
        illegal("VBTYP", vbtyp);
        ++nerr;
    }
    if (vbtyp == "TORMAL" || vbtyp == "XMVB") {
        bool tormal = vbtyp == "TORMAL";
        // The two restrictions are counted separately: SCFTYP=UHF on four processes adds 2 to
        // nerr.
        if (!(scftyp == "RHF" || scftyp == "ROHF")) {
            message(tormal ? "(/,1X,'ERROR: VBTYP=TORMAL IS PROGRAMMED ONLY FOR',' SCFTYP=RHF OR ROHF',/)"
                           : "(/,1X,'ERROR: VBTYP=XMVB IS PROGRAMMED ONLY FOR',' SCFTYP=RHF OR ROHF',/)");
            ++nerr;
        }
        if (PAR.nproc > 1) {
            message(tormal ? "(/,1X,'ERROR: VBTYP=TORMAL JOBS CANNOT RUN IN PARALLEL.',/)"
                           : "(/,1X,'ERROR: VBTYP=XMVB JOBS CANNOT RUN IN PARALLEL.',/)");
            ++nerr;
        }
    }

    // 13 CITYP
    Word8& cityp = WFNOPT.cityp;
    // Must be settled before the SCFTYP=NONE and UHF tests, which take any word but NONE as a
    // request for CI; a blank would make a plain UHF run fail.
    if (cityp.blank()) cityp = Word8("NONE");
    if (!one_of(cityp, {"NONE", "GUGA", "ZEDET", "CIS", "GENCI", "FSOCI", "ORMAS"})) {
        illegal("CITYP", cityp);
        ++nerr;
    }

    // 14 CCTYP
    Word8& cctyp = WFNOPT.cctyp;
    if (!one_of(cctyp, {"NONE", "LCCD", "CCD", "CCSD", "CCSD(T)", "CCSD(TQ)", "R-CC", "CR-CC", "CR-CC(Q)",
                        "EOM-CCSD", "CR-EOM", "CR-CCL"})) {
        illegal("CCTYP", cctyp);
        ++nerr;
    }
    if (!(cctyp == "NONE")) {
        if (scftyp == "RHF") {
            // Serial RHF runs accept the whole list; several processes narrow it to CCSD and
            // CCSD(T).
            if (PAR.nproc > 1 && !(cctyp == "CCSD" || cctyp == "CCSD(T)")) {
                message(
                    "(/,1X,'ERROR: ONLY CCTYP=CCSD OR CCTYP=CCSD(T) CAN RUN IN',' PARALLEL.',/,1X,'ALL OTHER CCTYP "
                    "CALCULATIONS MUST RUN ON A SINGLE CPU.')");
                ++nerr;
            }
        } else if (scftyp == "ROHF") {
            // ROHF is stricter than RHF: more than one process is refused even for CCSD.
            if (PAR.nproc > 1 || !(cctyp == "CCSD" || cctyp == "CR-CCL")) {
                if (PAR.maswrk) fwrite(6, "(/,1X,A,A)", "ERROR: ROHF'S CCTYP MUST BE CCSD OR CR-CCL,",
                                       " WITH SERIAL EXECUTION");
                ++nerr;
            }
        } else {
            message("(/,1X,'ERROR: CCTYP IS PROGRAMMED ONLY FOR SCFTYP=RHF',' OR ROHF',/)");
            ++nerr;
        }
    }

    // 15 TDDFT
    if (!(WFNOPT.tddft == "NONE" || WFNOPT.tddft == "EXCITE")) {
        if (PAR.maswrk) fwrite(6, "(/,1X,'ERORR: TDDFT=',A8,' IS NOT A VALID SELECTION',/)", WFNOPT.tddft.str());
        ++nerr;
    }

    // 17 SCFTYP=NONE
    if (scftyp == "NONE") {
        // With no SCF, something else must supply the calculation. An ENERGY run needs a CITYP,
        // and MPLEVL=2 does not replace it; TRANSITN and SURFACE take either GUGA or MPLEVL=2.
        bool ok = (runtyp == "ENERGY" && !(cityp == "NONE")) ||
                  ((runtyp == "TRANSITN" || runtyp == "SURFACE") && (cityp == "GUGA" || WFNOPT.mplevl == 2));
        if (!ok) {
            if (PAR.maswrk)
                fwrite(6, "(/,1X,'ERROR: SCFTYP,CITYP,RUNTYP,MPLEVL=',3A8,I3,/,' IS AN ILLEGAL COMBINATION',/)",
                       scftyp.str(), cityp.str(), runtyp.str(), WFNOPT.mplevl);
            ++nerr;
        }
    }

    // 18 - 20
    if (!(cityp == "NONE") && scftyp == "UHF") {
        message("(/,1X,'ERROR: CI IS NOT AVAILABLE FOR UHF WAVEFUNCTIONS.',/)");
        ++nerr;
    }
    if (WFNOPT.mplevl != 0 && WFNOPT.mplevl != 2) {
        message("(/,1X,'ERROR: ONLY MPLEVL=2 IS POSSIBLE AT PRESENT.',/)");
        ++nerr;
    }
    if (CTLOPT.maxit < 1 || CTLOPT.maxit > 200) {
        if (PAR.maswrk) fwrite(6, "(/,1X,'ERROR: MAXIT MUST BE BETWEEN 0 AND 200, NOT',I8)", CTLOPT.maxit);
        ++nerr;
    }
    return nerr;
}

}  // namespace korvid
