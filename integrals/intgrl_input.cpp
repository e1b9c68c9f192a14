// $INTGRL: integral options, the choice of the P/K file and of the label size, the integral
// file of a stored run, and the options box.
#include <cstdint>
#include "core/records/elongation.h"

#include "core/off_forms.h"
#include "core/daf.h"
#include "core/frames.h"
#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/records/local.h"
#include "core/records/nlrc.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"

namespace korvid {

namespace {
constexpr int32_t NOT_GIVEN = -2147483647;
}

void intin() {
    int32_t norder = 0, ndar = 2000, ldar = rasize(), nboxmx = 200, nword = 0, nintmx = 0, nomem = 0, nsquar = 0;
    int32_t nopk = NOT_GIVEN, ist = 1, jst = 1, kst = 1, lst = 1, nrec = 1, intloc = 1;
    const bool dirscf = dirscf_off(), dirtrf = dirtrf_off();
    const bool fmo = fmo_fragment_count() != 0;
    int32_t schwrz = (dirscf || INFOA.nat > 5 || fmo) ? 1 : 0;
    int32_t screen = 0, qfmm = 0;
    double vlamb = 0.0;
    int32_t nintic = 0;

    static const int32_t types[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 3, 0, 1};
    static const Word8 all_names[20] = {"NORDER", "NDAR",   "LDAR",   "NBOXMX", "NWORD", "NINTMX", "NOMEM",
                                        "NSQUAR", "NOPK",   "IST",    "JST",    "KST",   "LST",    "NREC",
                                        "INTLOC", "SCHWRZ", "SCREEN", "VLAMB",  "QFMM",  "NINTIC"};
    void* const vars[20] = {&norder, &ndar,   &ldar,   &nboxmx, &nword, &nintmx, &nomem,  &nsquar, &nopk,  &ist,
                            &jst,    &kst,    &lst,    &nrec,   &intloc, &schwrz, &screen, &vlamb, &qfmm, &nintic};
    const int status = nameio(IOFILE.ir, Word8("INTGRL"), 20, all_names, types, vars);
    if (status == 2) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'ERROR IN $INTGRL INPUT')");
        abrt();
    }
    if (status == 0) {
        RESTAR.ist = ist, RESTAR.jst = jst, RESTAR.kst = kst, RESTAR.lst = lst;
        RESTAR.nrec = nrec, RESTAR.intloc = intloc;
    } else {
        RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
        RESTAR.nrec = RESTAR.intloc = 1;
    }
    if (qfmm) {
        QMFM.qfmm = 1;
        if (QFMM_HOOKS.qfmmin) QFMM_HOOKS.qfmmin();
    } else {
        QMFM.qfmm = 0;
    }
    if (screen) schwrz = 0;
    INTOPT.schwrz = schwrz;
    SCINP.screen = screen;
    SCINP.vlamb = vlamb;

    int nder = 0;
    derchk(nder);
    const Word8& scftyp = WFNOPT.scftyp;
    const bool force = !(WFNOPT.dfttyp == "NONE") || RUNOPT.runtyp == "MOROKUMA" || scftyp == "MCSCF" ||
                       !(WFNOPT.cityp == "NONE") || prpopt_off() == 2 || EDCMP.edcomp != 0 || EDCMP.poldcm != 0 || nder == 2 ||
                       nintic != 0 || fmo;
    if (force || nopk == NOT_GIVEN || nopk == 1) nopk = 1;
    else nopk = 0;
    bool pk = nopk == 0;
    bool pandk = pk && (scftyp == "UHF" || scftyp == "ROHF" || scftyp == "GVB");
    if (nintmx == 0) nintmx = pandk ? 10000 : 15000;
    if (dirscf || dirtrf) {
        pk = pandk = false;
        nopk = 1;
    } else {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        // A decomposition keeps the complex's integrals on ORDINT, which becomes the AO-integral
        // unit; the monomer stages get theirs sifted from it onto AOINTS.
        seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        // An elongation run's integral file continues in numbered pieces.
        if (elg_mode() > 1) piece_series(IOFILE.is, "AOINTS");
        if (RUNOPT.runtyp == "MOROKUMA") {
            seqopn(24, "ORDINT", "UNKNOWN", false, "UNFORMATTED");
            IOFILE.is = 24;
        }
        PAR.dskwrk = dsk;
    }
    const int limit = pk ? 361 : 255;
    int32_t labsiz = (INFOA.num > limit || fmo) ? 2 : 1;
    if (pk && INFOA.num > 361) {
        if (PAR.maswrk) {
            lwrite(IOFILE.iw, "TOO MANY AOS TO USE PK SUPERMATRIX.");
            lwrite(IOFILE.iw, "USE J INTEGRAL LIST, OR DIRECT SCF");
        }
        abrt();
    }
    // An elongation run always labels its integrals with two words.
    if (elg_mode() > 1) labsiz = 2;

    ORDOPT = Ordopt{norder, ndar, ldar, nboxmx, nword, nomem, nsquar};
    INTFIL.nintmx = nintmx;
    INTFIL.inttyp = CTLOPT.intcod;
    OUTPUT.nopk = nopk;
    PKFIL.pk = pk, PKFIL.pandk = pandk;
    PCKLAB.labsiz = labsiz;
    FILELINKS.labsiz = labsiz;
    // The long-range pass writes its own file; in-memory integrals would hold the wrong operator.
    // $DFT is read before this group, so its own check of NINTIC cannot see it.
    if (NLRC.lc && nintic != 0) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'DFT/LC DOES NOT SUPPORT FDIFF=.T./NINTIC OPTIONS.')");
        abrt();
    }
    INT2IC.nintic = nintic;
    INT2IC.labofs = 0;
    FILELINKS.nintic = nintic;

    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(/,10X,22('-'),/,10X,'INTEGRAL INPUT OPTIONS',/,10X,22('-'))");
        fwrite(IOFILE.iw, "(1X,'NOPK  =',I8,' NORDER=',I8,' SCHWRZ=',L8)", nopk, norder, schwrz != 0);
    }
    if (screen) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,'SCREENED INTEGRALS',/,10X,' SCREEN=',L8,' VLAMB= ',F6.3,/)", true, vlamb);
        initfcts();
    }
}

}  // namespace korvid
