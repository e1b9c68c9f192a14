#include "efp/off_forms.h"

#include "core/neo_steps.h"
#include "core/records/contrl.h"
#include "core/records/cosmo.h"
#include "core/records/efp.h"
#include "core/records/fmoinf.h"
#include "core/records/pcm.h"
#include "core/records/svp.h"
#include "core/records/zrfpar.h"
#include "input/off_forms.h"
#include "scf/off_forms.h"
#include "scf/scfmi.h"

namespace korvid {

void efpfmo_search_off() {
    not_available_off(
        "A GEOMETRY SEARCH OR HESSIAN OF AN FMO RUN WITH EFFECTIVE FRAGMENTS (RUNTYP=GRADIENT AND OPTIMIZE ARE BUILT)");
}

void efp_qm_terms_off() {
    // The closed-shell driver alone leaves the buffer orbitals' fragment terms out of its energy.
    if (EFPBUF.nbuffmo > 0) {
        if (!(WFNOPT.scftyp == "RHF") || MIOPT.mirun == 1 || !(SCFLINKS.mpctyp == "NONE"))
            not_available_off("A COVALENT BOUNDARY (NBUFFMO) WITH A WAVE FUNCTION OTHER THAN AB INITIO RHF");
        if (PCMPAR.ipcm == 1 || ISEPS.on == 1 || SVPOPT.isvp == 1 || ZRFPAR.iscrf == 1)
            not_available_off("A COVALENT BOUNDARY (NBUFFMO) IN A CONTINUUM");
        if (NEOJOB.neorun == 1) not_available_off("A COVALENT BOUNDARY (NBUFFMO) WITH QUANTUM NUCLEI");
        // Each n-mer would take its own first orbitals for the buffer's.
        if (FMOINF.nfg != 0) not_available_off("A COVALENT BOUNDARY (NBUFFMO) IN AN FMO RUN");
        // The bonded buffer atoms sit on points of the fragment made with them: displacing them
        // meets the singular pair the energy leaves out.
        if (derchk_off() > 1) not_available_off("A HESSIAN ACROSS A COVALENT BOUNDARY (NBUFFMO)");
    }
    // The closed-shell driver alone takes the exchange repulsion of second-model fragments.
    if (PAULMO.total_lmo > 0 && !(WFNOPT.scftyp == "RHF"))
        not_available_off("THE EXCHANGE REPULSION OF SECOND-MODEL FRAGMENTS WITH A WAVE FUNCTION OTHER THAN RHF "
                          "(NOEXREP IN $EFRAG LEAVES IT OUT)");
}

}  // namespace korvid
