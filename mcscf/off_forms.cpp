// Stand-ins for the parts of the MCSCF that later work builds: the distributed FULLNR road, the
// fragment terms of the iterations, purified orbitals and the
// crossing-point search over MCSCF states. Each stops the run with a message
// saying what is not available yet.
#include "core/off_forms.h"

#include <string>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/mcscf.h"
#include "core/records/pcm.h"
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
    // $MCSCF refuses every other word before an MCSCF runs.
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'*** ERROR, CISTEP=',A8,' IS UNRECOGNIZED')", cistep);
    abrt();
}

// The fragments' multipoles and fitted repulsion are fixed terms of record 11 and of the nuclear
// energy, and the driver rebuilds the induced dipoles' operator every macro-iteration; fragments
// in a continuum would add their surface charges to that step. The input step stops such a run
// already; this guards the driver when it is reached another way.
void mcscf_environment_off() {
    if ((FILELINKS.nfrg > 0 || efp_fragment_count() != 0) && PCMPAR.iefpcm == 1)
        unavailable(
            "FRAGMENTS BESIDE AN AB INITIO MOLECULE IN A CONTINUUM WITH D-PCM, THE ANISOTROPIC OR ITERATIVE "
            "SOLVERS, THE DISPERSION OPERATOR OR AN MCSCF REFERENCE");
}



}  // namespace korvid
