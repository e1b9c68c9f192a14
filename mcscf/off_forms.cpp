// Stand-ins for the parts of the MCSCF that later work builds: the distributed FULLNR road, the
// nuclear-electronic MCSCF, the fragment terms of the iterations, purified orbitals and the
// crossing-point search over MCSCF states. Each stops the run with a message
// saying what is not available yet.
#include "core/off_forms.h"

#include <string>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/mcscf.h"
#include "core/records/pcm.h"
#include "integrals/off_forms.h"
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
    // $MCSCF refuses every other word before an MCSCF runs.
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'*** ERROR, CISTEP=',A8,' IS UNRECOGNIZED')", cistep);
    abrt();
}

// Effective fragments (alone, in a continuum, or with buffer orbitals) would rebuild the
// Hamiltonian of every macro-iteration here; they wait for "A QM molecule among effective
// fragments: $EFRAG input, fragment potentials and multipole fields".
void mcscf_environment_off() {
    if (FILELINKS.nfrg > 0 || efp_fragment_count_off() != 0 || PCMPAR.iefpcm == 1)
        unavailable("THE EFFECTIVE-FRAGMENT TERMS OF THE MCSCF ITERATIONS");
}


void ipurfy_off() { unavailable("IPURFY=2 (PURIFYING THE ORBITALS BY SYMMETRY)"); }

}  // namespace korvid
