/*
 * Ends the run when a requested built-in basis set is not held. The text and the name for code n
 * print only where PAR.maswrk is set, but abrt is called either way.
 */
#include "basis/basis.h"
#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

void berror(int32_t n) {
    static const char* const names[4] = {"MINIMAL ", "EXTENDED", "GENERAL ", "        "};
    // Codes outside 1 to 4 take the blank name.
    const char* name = (n >= 1 && n <= 4) ? names[n - 1] : names[3];
    if (PAR.maswrk) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(/,1X,'YOU HAVE ASKED THE BASIS LIBRARY FOR A SET IT DOES NOT KEEP.')");
        fwrite(iw, "(1X,'THE SHELVES WERE SEARCHED TWICE, AND BEHIND THE SHELVES ONCE.')");
        fwrite(iw, "(1X,'NO GAUSSIAN WAS HARMED, AND NONE WAS FOUND.')");
        fwrite(iw, "(1X,'PLEASE CHOOSE A BASIS THAT EXISTS FOR THIS ELEMENT.')");
        fwrite(iw, "(/,10X,'ILLEGAL ',A8,' BASIS FUNCTION REQUESTED.')", name);
    }
    abrt();
}

}  // namespace korvid
