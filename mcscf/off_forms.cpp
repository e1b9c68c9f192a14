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
#include "input/off_forms.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

void mcscf_cistep_off(const Word8& cistep) {
    // $MCSCF refuses every other word before an MCSCF runs.
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'*** ERROR, CISTEP=',A8,' IS UNRECOGNIZED')", cistep);
    abrt();
}

// The fragments' multipoles and fitted repulsion are fixed terms of record 11 and of the nuclear
// energy, and the driver rebuilds the induced dipoles' operator, with the surface charges of a
// continuum, every macro-iteration. The input step stops the continua the fragment step does not
// take; this guards the driver when it is reached another way.
void mcscf_environment_off() {
    if ((FILELINKS.nfrg > 0 || efp_fragment_count() != 0) && PCMPAR.iefpcm == 1 && !efp_pcm_solver_built())
        efp_pcm_solver_off();
    // The QUAD converger runs its own iterations, which do not rebuild the induced dipoles: it
    // would give the energy without them.
    if (QUDMC.quad && FRGINF.has_polarizability != 0 && FRGINF.total_pol_pts > 0)
        not_available_off("THE INDUCED DIPOLES OF EFFECTIVE FRAGMENTS WITH THE QUAD CONVERGER");
}



}  // namespace korvid
