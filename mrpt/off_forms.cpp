#include "mrpt/off_forms.h"

#include "input/off_forms.h"

namespace korvid {

void mcqdpt_stages_off() { not_available_off("AN MC-QDPT CALCULATION PAST ITS ORBITAL ENERGIES"); }

void mqclmo_off() { not_available_off("THE ORBITAL CLEANING OF $MCQDPT (NOSYM NEGATIVE)"); }

}  // namespace korvid
