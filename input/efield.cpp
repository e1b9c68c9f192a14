// Reader of $EFIELD.
#include "input/efield.h"

#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/nameio.h"

namespace korvid {

// The minus sign takes a column, so both signs are tried: in F8.4, 100 prints as 100.0000 but -100
// needs nine columns and gives stars. Infinities and NaN are refused first, as their text need not
// contain a star.
bool field_fits(double v, const char* fmt) {
    if (!std::isfinite(v)) return false;
    return fformat(fmt, {v}).find('*') == std::string::npos && fformat(fmt, {-v}).find('*') == std::string::npos;
}

void inpef(int32_t& nosym, int32_t nzvar, const Word8& runtyp) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    Efldc& f = EFLDC;
    // Cleared before the read and set to 1 only at the very end, so an early return leaves no
    // field from a previous call switched on.
    f.ifield = 0;
    f.evec = {0, 0, 0};
    int32_t sym = 0;
    Word8 names[2] = {Word8("EVEC"), Word8("SYM")};
    const int32_t types[2] = {33, 0};
    void* const vars[2] = {f.evec.data(), &sym};
    const int status = nameio(IOFILE.ir, Word8("EFIELD"), 2, names, types, vars);
    if (status == 1) return;
    if (status != 0) {
        if (master) fwrite(iw, "(1X,'*** $EFIELD - ILLEGAL INPUT, STOP')");
        abrt();
    }
    // A component that does not print is a slip (a field of 100 a.u. tears any molecule apart):
    // its energies would be stars.
    for (int k = 0; k < 3; ++k)
        if (!field_fits(f.evec[size_t(k)], "(F8.4)")) {
            if (master)
                fwrite(iw, "(1X,'*** $EFIELD - EVEC(',I1,')=',1P,E12.4,' IS NO FIELD STRENGTH: EACH COMPONENT',"
                           "' MUST LIE WITHIN +-99.9999 A.U.')", k + 1, f.evec[size_t(k)]);
            abrt();
        }
    // The comparison is exact: a component of 0.00001 is accepted although the echo below shows
    // 0.0000.
    if (f.evec[0] == 0 && f.evec[1] == 0 && f.evec[2] == 0) {
        if (master)
            fwrite(iw, "(1X,'A ZERO VECTOR HAS BEEN INPUT FOR','THE ELECTRIC FIELD.'/1X,'THE PROGRAM IS TERMINATING.')");
        abrt();
    }
    if (master) {
        fwrite(iw, "(/5X,'$EFIELD OPTIONS '/5X,15('-'))");
        fwrite(iw, "(1X,'EVEC=',3F8.4,'    SYM=',L8/)", f.evec[0], f.evec[1], f.evec[2], sym != 0);
    }
    // nosym is only ever raised here; with SYM true it keeps the caller's value, so symmetry
    // already turned off stays off.
    if (sym == 0) {
        nosym = 1;
        if (master) fwrite(iw, "(1X,'SYMMETRY HAS BEEN TURNED OFF BY THE $EFIELD GROUP')");
    }
    // With internal coordinates in use, only ENERGY and PROP may go on.
    if (nzvar == 0 || runtyp == "ENERGY" || runtyp == "PROP") {
        f.ifield = 1;
        return;
    }
    if (master) fwrite(iw, "(1X,'INTERNALS DO NOT WORK WITH THE $EFIELD FOR RUNTYP = ',A8)", runtyp);
    abrt();
}

}  // namespace korvid
