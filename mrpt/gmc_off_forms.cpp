// What the general multiconfiguration CI does not do yet.
#include "input/off_forms.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

// The perturbation run sorts the MO-integral file of a serial run; the sort from the distributed
// arrays of a parallel transformation is still to come.
void gmc_pt_parallel_sort_off() { not_available_off("THE PARALLEL INTEGRAL SORT OF GMC-PT"); }

}  // namespace korvid
