// $CCINP: the coupled-cluster choices of a run turned into the shared records every
// coupled-cluster program reads. Every call starts again from the defaults.
#include <cstdint>

#include "cc/cc.h"
#include "cc/ccrec.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "scf/scf.h"

namespace korvid {

namespace {

struct Cctyp {
    const char* word;
    int32_t method, quad, crq, left;
};
constexpr Cctyp kCctyps[] = {
    {"LCCD", 0, 0, 0, 0},     {"CCD", 1, 0, 0, 0},    {"CCSD", 2, 0, 0, 0},     {"CCSD(T)", 3, 0, 0, 0},
    {"R-CC", 4, 0, 0, 0},     {"CR-CC", 5, 0, 0, 0},  {"CCSD(TQ)", 5, 1, 0, 0}, {"CR-CC(Q)", 5, 1, 1, 0},
    {"EOM-CCSD", 2, 0, 0, 0}, {"CR-EOM", 2, 0, 0, 0}, {"CR-CCL", 2, 0, 0, 1},
};

}  // namespace

void ccinp() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const Word8& cctyp = WFNOPT.cctyp;

    const Cctyp* kind = nullptr;
    for (const Cctyp& c : kCctyps)
        if (cctyp == c.word) kind = &c;
    if (!kind) {
        if (master) fwrite(iw, "(1X,'CCINP: UNRECOGNIZED CCTYP=',A8)", cctyp.str());
        abrt();
    }
    CCPAR.method = kind->method;
    QUADRUPLE.quad = kind->quad;
    QUADRUPLE.crq = kind->crq;
    CCNEWL.left = kind->left;

    const Word8& scftyp = WFNOPT.scftyp;
    CCOPIN.reftyp = scftyp == "RHF" ? 1 : scftyp == "UHF" ? 2 : scftyp == "ROHF" ? 3 : 0;
    CCPAR.nmo = INFOA.nqmt;
    CCPAR.nocc = INFOA.na;

    int32_t ncore = numcor(), nfzv = 0, maxcc = 30, nword = 0, iconv = FMOINF.nfg != 0 ? 8 : 7, irest = 0;
    double amptsh = 0;
    int32_t mxdiis = -1, ccdisk = 0, ccprp = cctyp == "CR-CCL" ? 1 : 0, maxccl = -1;
    int32_t kmicro = 6, krest = 0, lmicro = 5, lrest = 0, iopmet = 0, mult = INFOA.mul, ikcut = 101;
    static const Word8 names[18] = {"NCORE",  "NFZV",   "MAXCC",  "NWORD",  "ICONV",  "IREST",
                                    "AMPTSH", "MXDIIS", "CCDISK", "CCPRP",  "MAXCCL", "KMICRO",
                                    "KREST",  "LMICRO", "LREST",  "IOPMET", "MULT",   "IKCUT"};
    static const int32_t types[18] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_LOGICAL, NAMEIO_LOGICAL,
                                      NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER};
    void* const vars[18] = {&ncore, &nfzv,   &maxcc,  &nword, &iconv,  &irest, &amptsh, &mxdiis, &ccdisk,
                            &ccprp, &maxccl, &kmicro, &krest, &lmicro, &lrest, &iopmet, &mult,   &ikcut};
    if (nameio(IOFILE.ir, Word8("CCINP"), 18, names, types, vars) == 2) {
        if (master) lwrite(iw, "BAD $CCINP READ");
        abrt();
    }

    // Values the coupled-cluster programs would index orbitals, size arrays or count iterations
    // with: one message per keyword out of its range, then the stop.
    {
        const int64_t nocc = CCPAR.nocc, nvir = int64_t(CCPAR.nmo) - CCPAR.nocc;
        bool ok = keyword_in_range("CCINP", "NCORE", ncore, 0, nocc);
        ok &= keyword_in_range("CCINP", "NFZV", nfzv, 0, nvir);
        ok &= keyword_in_range("CCINP", "MAXCC", maxcc, 1, INT32_MAX);
        ok &= keyword_in_range("CCINP", "NWORD", nword, 0, INT32_MAX);
        ok &= keyword_in_range("CCINP", "ICONV", iconv, 1, INT32_MAX);
        ok &= maxccl == -1 || keyword_in_range("CCINP", "MAXCCL", maxccl, 1, INT32_MAX);
        ok &= keyword_in_range("CCINP", "KMICRO", kmicro, 0, INT32_MAX);
        ok &= keyword_in_range("CCINP", "LMICRO", lmicro, 0, INT32_MAX);
        ok &= keyword_in_range("CCINP", "MULT", mult, 1, INT32_MAX);
        if (!ok) abrt();
    }

    CCPAR.amptsh = amptsh;
    CCPAR.ncore = ncore;
    CCPAR.nfzv = nfzv;
    CCPAR.maxcc = maxcc;
    CCPAR.nword = nword;
    CCPAR.iconv = iconv;
    CCPAR.mxdiis = mxdiis;
    CCOPIN.iopmet = iopmet;
    CCOPIN.mult = mult;
    CCOPIN.kmicro = kmicro;
    CCOPIN.krest = krest;
    CCOPIN.lmicro = lmicro;
    CCOPIN.lrest = lrest;
    CCIKCT.ikcut = ikcut;
    // Only a positive IREST restarts; a negative one is the same as none.
    CCPAR.irest = irest > 0 ? irest : 0;
    CCPAR.onepass = ccdisk ? 0 : 1;

    if (scftyp == "ROHF") {
        CCOPIN.ncore = ncore;
        return;
    }

    const int64_t no = int64_t(CCPAR.nocc) - ncore;
    const int64_t nu = int64_t(CCPAR.nmo) - nfzv - CCPAR.nocc;
    if (mxdiis < 0) {
        const int64_t nonu = no * nu;
        CCPAR.mxdiis = nonu <= 2 ? 0 : nonu <= 5 ? 3 : 5;
    }
    if (irest == 1 || irest == 2) {
        if (master) lwrite(iw, "IREST BEING FORCED TO 3...");
        CCPAR.irest = 3;
    }
    if (no <= 0 || nu <= 0 || nu < no) {
        if (master)
            fwrite(iw,
                   "(/,5X,'*** ERROR IN CC CALCULATION ***',/,1X,'THE NUMBER OF CORRELATED OCCUPIED ORBITALS=',I6,/,"
                   "1X,'THE NUMBER OF EMPTY, CORRELATING ORBITALS =',I6,/,1X,'NEITHER OF THESE SHOULD BE ZERO, AND "
                   "YOU MUST RUN',/,1X,'WITH MORE EMPTY THAN OCCUPIED ORBITALS.')",
                   no, nu);
        abrt();
    }

    EOMPAR.extra = 0;
    EOMPAR.maxccl = maxccl;
    EOMPAR.ccprp = ccprp;
    if (ccprp) {
        if (cctyp == "EOM-CCSD" || cctyp == "CR-EOM" || cctyp == "CR-CCL") {
            // Properties come with these as they stand.
        } else if (cctyp == "CCSD") {
            WFNOPT.cctyp = Word8("EOM-CCSD");
            if (master)
                fwrite(iw,
                       "(/,/,1X,'NOTE:',/,1X,'YOUR REQUEST FOR CCTYP=CCSD HAS BEEN CHANGED TO A GROUND',/,1X,"
                       "'STATE ONLY CCTYP=EOM-CCSD, IN ORDER TO OBTAIN PROPERTIES.')");
        } else {
            if (master)
                fwrite(iw,
                       "(1X,'*** ERROR IN CC CALCULATION ***',/,1X,'GROUND STATE PROPERTIES CAN BE COMPUTED ONLY "
                       "FOR',' CCTYP=CCSD',/,1X,'OR FOR GROUND AND EXCITED STATES BY CCTYP=EOM-CCSD',' OR CR-EOM')");
            abrt();
        }
    }
}

}  // namespace korvid
