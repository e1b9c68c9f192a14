// Stand-ins for the parts of the MCSCF that later work builds: the distributed FULLNR road, the
// nuclear-electronic MCSCF, the solvent and fragment terms of the iterations, purified
// orbitals and the crossing-point search over MCSCF states. Each stops the run with a message
// saying what is not available yet.
#include "core/off_forms.h"

#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/mcscf.h"
#include "core/records/pcm.h"
#include "core/records/svp.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

[[noreturn]] void unavailable(const std::string& what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, what + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

}  // namespace

void mcscf_cistep_off(const Word8& cistep) {
    if (cistep == "NEO") unavailable("THE NUCLEAR-ELECTRONIC MCSCF");
    unavailable("THE MCSCF CI STEP CISTEP=" + cistep.trimmed());
}

void mcscf_environment_off() {
    if (PCMPAR.ipcm == 1 || SVPOPT.isvp == 1) unavailable("THE SOLVENT AND FRAGMENT TERMS OF THE MCSCF ITERATIONS");
}


void ipurfy_off() { unavailable("IPURFY=2 (PURIFYING THE ORBITALS BY SYMMETRY)"); }

}  // namespace korvid
