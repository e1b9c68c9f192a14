// $TRUNCN: the input of the truncation of localized orbitals to the buffer atoms of a covalent
// boundary, read and checked after the run.
#include "efp/trunc.h"

#include <algorithm>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/off_forms.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "scf/mofrz.h"

namespace korvid {

namespace {
[[noreturn]] void stop(const char* text) {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,A)", std::string(text));
    abrt();
}
}  // namespace

void cntnz(int32_t* list, int32_t& count, int n) {
    count = 0;
    for (int i = 0; i < n; ++i) {
        if (list[i] > 0) ++count;
        if (list[i] < 0) list[i] = 0;
    }
}

void arrchk(const int32_t* list, int n) {
    for (int i = 0; i < n; ++i) {
        if (list[i] == 0) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'ERROR IN ARRCHK: ELEMENT NUMBER ',I4,' IS ZERO')", int64_t(i + 1));
            abrt();
        }
        for (int j = 0; j < i; ++j)
            if (list[j] == list[i]) stop("ERROR IN ARRCHK: REPETITIVE ELEMENTS");
    }
}

void trncin() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    Proj& p = PROJ;
    p = Proj{};
    int32_t autoid = 0;
    std::array<int32_t, 501> ixcorl{}, ixlone{};
    static const Word8 names[13] = {"DOPROJ", "IZAT",   "IMOPR",  "NPUNOP", "ILAT",   "PLAIN", "NATAB",
                                    "NATBF",  "ICAPBK", "ICAPFR", "AUTOID", "IXCORL", "IXLONE"};
    static const int32_t types[13] = {0, 5001, 81921, 1, 5001, 0, 1, 1, 101, 101, 0, 5001, 5001};
    void* const vars[13] = {&p.doproj, &p.izat[1],   &p.imopr[1],  &p.npunop, &p.ilat[1], &p.plain,    &p.natab,
                            &p.natbf,  &p.icapbk[1], &p.icapfr[1], &autoid,   &ixcorl[1], &ixlone[1]};
    if (nameio(IOFILE.ir, Word8("TRUNCN"), 13, names, types, vars) == 2) stop("ERROR IN $TRUNCN INPUT - STOP");
    if (p.doproj == 0) return;
    // Any other punch option would punch decks from an orbital set that is never assembled.
    if (p.npunop < 1 || p.npunop > 3) stop("ERROR IN $TRUNCN INPUT: NPUNOP MUST BE 1, 2 OR 3");
    int32_t nxcorl = 0, nxlone = 0;
    cntnz(&p.izat[1], p.nzat, 500);
    cntnz(&p.ilat[1], p.nlat, 500);
    cntnz(&p.imopr[1], p.nmopr, 8192);
    cntnz(&p.icapbk[1], p.ncapbk, 10);
    cntnz(&p.icapfr[1], p.ncapfr, 10);
    cntnz(&ixcorl[1], nxcorl, 500);
    cntnz(&ixlone[1], nxlone, 500);
    if ((p.natab == 0) != (p.natbf == 0)) stop("ERROR IN $TRUNCN INPUT: ONE OF NATAB AND NATBF IS EQUAL TO ZERO");
    if (p.natab < 0 || p.natbf < 0) stop("ERROR IN $TRUNCN INPUT: NATAB OR NATBF IS NEGATIVE");
    const int nat = INFOA.nat;
    if (p.natab + p.natbf > 0) {
        if (p.nzat > 0 || p.nlat > 0) {
            if (master) fwrite(iw, "(/,1X,'IN $TRUNCN, EITHER CHOOSE NATAB & NATBF KEYWORDS,',/,1X,' OR ILAT & IZAT !!!')");
            abrt();
        }
        if (p.natab + p.natbf > nat) {
            if (master)
                fwrite(iw, "(/,1X,'ERROR IN $TRUNCN INPUT: NATAB+NATBF (',I2,') IS GREATER THAN THE TOTAL NUMBER OF "
                           "ATOMS (',I2,')')",
                       int64_t(p.natab + p.natbf), int64_t(nat));
            abrt();
        }
        if (p.natab + p.natbf == nat && master)
            fwrite(iw, "(/,1X,'NATAB+NATBF IS EQUAL TO THE TOTAL NUMBER OF ATOMS.',/,1X,'NO ''EFP'' ZONE ATOM REMOVAL "
                       "WILL BE PERFORMED')");
        p.nlat = p.natbf;
        for (int i = 1; i <= p.natbf; ++i) p.ilat[i] = p.natab + i;
        p.nzat = 0;
        for (int a = 1; a <= nat; ++a)
            if (a <= p.natab || a > p.natab + p.natbf) p.izat[++p.nzat] = a;
    } else {
        if ((p.nzat > 0) == (p.nlat > 0)) stop("ERROR: EXACTLY ONE OF IZAT OR ILAT ARRAYS SHOULD BE PRESENT IN $TRUNCN");
        // The missing list is the complement of the given one.
        auto complement = [nat](const std::array<int32_t, 501>& given, std::array<int32_t, 501>& out, int32_t& n) {
            n = 0;
            for (int a = 1; a <= nat && n < 500; ++a)
                if (std::find(given.begin() + 1, given.end(), a) == given.end()) out[++n] = a;
        };
        if (p.nzat > 0)
            complement(p.izat, p.ilat, p.nlat);
        else
            complement(p.ilat, p.izat, p.nzat);
        if (p.nmopr == 0 && CTLOPT.loccod == 0) {
            p.nmopr = std::min(INFOA.na, 8192);
            for (int i = 1; i <= p.nmopr; ++i) p.imopr[i] = i;
        }
        if (p.nzat > 0) arrchk(&p.izat[1], p.nzat);
        if (p.nlat > 0) arrchk(&p.ilat[1], p.nlat);
        if (p.nmopr > 0) arrchk(&p.imopr[1], p.nmopr);
        if (p.ncapbk > 0) arrchk(&p.icapbk[1], p.ncapbk);
        if (p.ncapfr > 0) arrchk(&p.icapfr[1], p.ncapfr);
        if (nxcorl > 0) arrchk(&ixcorl[1], nxcorl);
        if (nxlone > 0) arrchk(&ixlone[1], nxlone);
        std::sort(p.izat.begin() + 1, p.izat.begin() + 1 + p.nzat);
        std::sort(p.ilat.begin() + 1, p.ilat.begin() + 1 + p.nlat);
        std::sort(p.icapbk.begin() + 1, p.icapbk.begin() + 1 + p.ncapbk);
        std::sort(p.icapfr.begin() + 1, p.icapfr.begin() + 1 + p.ncapfr);
        if (p.nzat > 0 && p.izat[p.nzat] > nat) stop("THE LARGEST ELEMENT IN IZAT IS GREATER THAN THE NUMBER OF ATOMS");
        if (p.nmopr > 0 && p.imopr[inamax(p.nmopr, &p.imopr[1], 1)] > INFOA.num)
            stop("THE LARGEST ELEMENT IN IMOPR IS GREATER THAN THE NUMBER OF MO-S");
        if (p.nlat > 0 && p.ilat[p.nlat] > nat) stop("THE LARGEST ELEMENT IN ILAT IS GREATER THAN THE NUMBER OF ATOMS");
    }
    if (EDCMP.edcomp != 0) stop("TO PERFORM TRUNCATION, YOU MUST SWITCH OFF EDCOMP IN $LOCAL");
}

void trunc() {
    trncin();
    if (PROJ.doproj == 0) return;
    if (derchk_off() > 0) stop("USE RUNTYP=ENERGY OR PROP, IF POSSIBLE IF YOU ARE DOING TRUNCATION");
    // The orbital-to-atom assignment, the buffer's effective charges, the truncation itself and
    // the two punched decks are not built.
    truncx_off();
}

}  // namespace korvid
