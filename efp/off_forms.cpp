#include "efp/off_forms.h"

#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "input/off_forms.h"

namespace korvid {

void efpfmo_search_off() {
    not_available_off(
        "A GEOMETRY SEARCH OR HESSIAN OF AN FMO RUN WITH EFFECTIVE FRAGMENTS (RUNTYP=GRADIENT AND OPTIMIZE ARE BUILT)");
}

void efp_qm_terms_off() {
    // The buffer enters the nuclear-fragment energies and the nuclei's field at the polarisable
    // points; the gradient's density without the buffer orbitals is not built.
    if (EFPBUF.nbuffmo > 0 && derchk_off() > 0) not_available_off("A COVALENT BOUNDARY (NBUFFMO) IN A GRADIENT RUN");
    // The closed-shell driver alone takes the exchange repulsion of second-model fragments.
    if (PAULMO.total_lmo > 0 && !(WFNOPT.scftyp == "RHF"))
        not_available_off("THE EXCHANGE REPULSION OF SECOND-MODEL FRAGMENTS WITH A WAVE FUNCTION OTHER THAN RHF "
                          "(NOEXREP IN $EFRAG LEAVES IT OUT)");
}

}  // namespace korvid
