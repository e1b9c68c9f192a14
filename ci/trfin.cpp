// $TRANS: the options of the integral transformation.
#include "ci/trans.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "integrals/integrals.h"
#include "scf/scf.h"

namespace korvid {

// Reads the $TRANS group over preset defaults, checks the values and stores them in TRFOPT. The
// direct switch is shared with the SCF, so it also goes to OPTSCF and INTDIR. A status of 2 from
// nameio aborts at once, while bad values are counted and abort only after the options are
// printed.
void trfin() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    int32_t nword = 0, mptran = 0, nosym = 0, ipurfy = 0, dirtrf = 0;
    double cuttrf = FMOINF.nfg != 0 ? 1.0e-10 : 1.0e-9;
    // The code already in TRFOPT sets the default, 2 giving DIST and anything else DUP, so a
    // repeated call keeps the earlier choice.
    Word8 aoints(TRFOPT.aoints == 2 ? "DIST" : "DUP");

    static const Word8 names[7] = {"NWORD", "MPTRAN", "CUTTRF", "DIRTRF", "AOINTS", "NOSYM", "IPURFY"};
    static const int32_t types[7] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_REAL8,  NAMEIO_LOGICAL,
                                     NAMEIO_TEXT8,   NAMEIO_INTEGER, NAMEIO_INTEGER};
    // Matched by position with names and types: a new keyword needs the same place in all three
    // and a higher count in the call.
    void* const vars[7] = {&nword, &mptran, &cuttrf, &dirtrf, &aoints, &nosym, &ipurfy};
    const int status = nameio(IOFILE.ir, Word8("TRANS"), 7, names, types, vars);
    if (status == 2) {
        if (master) fwrite(iw, "(1X,'*** PLEASE FIX THE ERROR IN YOUR $TRANS INPUT ***')");
        abrt();
    }

    int nerr = 0;
    int32_t code = 0;
    if (aoints == "DUP")
        code = 1;
    else if (aoints == "DIST")
        code = 2;
    else {
        if (master) fwrite(iw, "(1X,'ILLEGAL VALUE FOR -AOINTS-')");
        ++nerr;
    }
    // Tests DIRTRF as read, before DIRSCF is merged in, so a direct SCF alone does not satisfy it.
    if (INT2IC.nintic != 0 && !dirtrf) {
        if (master) fwrite(iw, "(1X,'IN CORE INTEGRALS ARE NOT IMPLEMENTED, SET DIRTRF=.T.')");
        ++nerr;
    }
    // Either keyword turns both direct switches on.
    dirtrf = (dirtrf || OPTSCF.dirscf) ? 1 : 0;
    OPTSCF.dirscf = dirtrf;
    INTDIR.dirscf = dirtrf;
    INTDIR.dirtrf = dirtrf;

    TRFOPT.cuttrf = cuttrf;
    TRFOPT.nword = nword;
    TRFOPT.mptran = mptran;
    TRFOPT.aoints = code;
    TRFOPT.nosym = nosym;
    TRFOPT.ipurfy = ipurfy;
    TRFOPT.dirtrf = dirtrf;

    if (master) {
        fwrite(iw, "(/5X,31('-')/5X,'INTEGRAL TRANSFORMATION OPTIONS'/5X,31('-'))");
        fwrite(iw, "(5X,'NWORD  =',I10,5X,'CUTOFF =',1P,E8.1)", nword, cuttrf);
        fwrite(iw, "(5X,'MPTRAN =',I10,5X,'DIRTRF =',L8)", mptran, dirtrf != 0);
        fwrite(iw, "(5X,'AOINTS =',A8)", aoints.str());
    }
    if (nerr > 0) {
        if (master) fwrite(iw, "(1X,'*** PLEASE FIX THE ERROR IN YOUR $TRANS INPUT ***')");
        abrt();
    }
}

}  // namespace korvid
