// Whether the COSMO screening charges enter the closed-shell SCF.
#include "core/daf.h"
#include "core/format.h"
#include "core/records/cosmo.h"
#include "core/run.h"
#include "scf/cosmo_hook.h"

namespace korvid {

bool cosmo_in_scf() {
    if (ISEPS.on != 1) return false;
    if (COSMO_HOOKS.step == nullptr) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "COSMO SOLVATION IS NOT CONNECTED IN THIS PROGRAM.");
        abrt();
    }
    return true;
}

}  // namespace korvid
