/*
 * Writes the message only where PAR.maswrk is set, then ends through abrt without returning.
 */
#include "runtypes/off_forms.h"

#include "core/format.h"
#include "core/run.h"

namespace korvid {

void elongation_field_off() {
    if (PAR.maswrk)
        lwrite(6, "ONEFLD WITH ELONGATION CUT-OFF FRAGMENTS (FLDCUT) IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

}  // namespace korvid
