#include "mrpt/off_forms.h"

#include "input/off_forms.h"

namespace korvid {

void mcqdpt_refwgt_off() { not_available_off("THE REFERENCE-WEIGHT ANALYSIS OF $MCQDPT (REFWGT)"); }

void mqclmo_off() { not_available_off("THE ORBITAL CLEANING OF $MCQDPT (NOSYM NEGATIVE)"); }

}  // namespace korvid
