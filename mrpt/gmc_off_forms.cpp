// What the general multiconfiguration CI does not do yet.
#include "input/off_forms.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

// The reference CI of a perturbation run reads the integrals its own sort leaves on GMCHCR,
// GMCGJK, GMCGAI and GMCGEO.
void gmc_pt_integrals_off() { not_available_off("THE INTEGRAL SORT OF THE GMC-PT REFERENCE CI"); }

}  // namespace korvid
