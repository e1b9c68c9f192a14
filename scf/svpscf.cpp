// The SS(V)PE term that the SCF drivers add to the total energy.
#include "core/daf.h"
#include "core/format.h"
#include "core/records/svp.h"
#include "core/run.h"
#include "scf/svp_hook.h"

namespace korvid {

bool svp_in_scf() {
    if (SVPOPT.isvp != 1) return false;
    if (SVP_HOOKS.step == nullptr) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "SS(V)PE SOLVATION IS NOT CONNECTED IN THIS PROGRAM.");
        abrt();
    }
    return true;
}

double svp_energy_term() { return 0.5 * (SVPNRG.eatm - SVPNRG.eelc); }

}  // namespace korvid
