// Stand-ins for the parts of the MCSCF that later work builds: the distributed FULLNR road, the
// fragment terms of the iterations, purified orbitals and the
// crossing-point search over MCSCF states. Each stops the run with a message
// saying what is not available yet. The conditions of a covalent boundary are here too; those
// that are for good say why.
#include "core/off_forms.h"

#include <algorithm>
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
    // The QUAD converger takes the whole calculation in its own iterations, which have no
    // fragment step: the induced dipoles would never enter its energy. FULLNR, SOSCF, FOCAS and
    // JACOBI rebuild them every macro-iteration.
    if (QUDMC.quad && FRGINF.has_polarizability != 0 && FRGINF.total_pol_pts > 0)
        not_part_off("THE QUAD CONVERGER WITH THE INDUCED DIPOLES OF EFFECTIVE FRAGMENTS",
                     "(FULLNR, SOSCF OR JACOBI IN $MCSCF TAKE THEM, AS DOES NOPOL IN $EFRAG LEAVING THEM OUT.)");
}

void mcscf_buffer_off(int ncore, bool fullnr_or_jacobi) {
    const int nb = EFPBUF.nbuffmo;
    if (nb <= 0 || FRGINF.nfrag <= 0) return;
    // The buffer orbitals are the first ones read in; the energy leaves out tr(D_BUF (H - H_bare))
    // of their doubly occupied density, which only means the boundary while they stay put. Only
    // FULLNR and JACOBI honour MOFRZ and FCORE, QUAD's own iterations have no fragment step.
    bool frozen = nb <= ncore && fullnr_or_jacobi && !QUDMC.quad;
    if (frozen && MCINP.fcore == 0)
        for (int k = 1; k <= nb; ++k)
            frozen = frozen && std::find(MCINP.mofrz.begin(), MCINP.mofrz.end(), k) != MCINP.mofrz.end();
    if (!frozen) {
        if (PAR.maswrk) {
            lwrite(IOFILE.iw,
                   "AN MCSCF ACROSS A COVALENT BOUNDARY (NBUFFMO) NEEDS THE BUFFER ORBITALS FROZEN IN ITS CORE: FULLNR "
                   "OR JACOBI WITH MOFRZ NAMING");
            lwrite(IOFILE.iw,
                   "ORBITALS 1 TO NBUFFMO, OR FCORE; OTHER ORBITAL STEPS (FOCAS, SOSCF, QUAD) MOVE THEM OUT OF THE "
                   "BUFFER.");
        }
        abrt();
    }
}

}  // namespace korvid
