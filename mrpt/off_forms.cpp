#include "mrpt/off_forms.h"

#include "input/off_forms.h"

namespace korvid {

void mcqdpt_refwgt_off() { not_available_off("THE REFERENCE-WEIGHT ANALYSIS OF $MCQDPT (REFWGT)"); }

void ivoorb_pass_off() { not_available_off("THE $IVOORB RE-SORTING OF THE IVO-CAS FRONT END ($CASCI MOLIST)"); }

void mqclmo_off() { not_available_off("THE ORBITAL CLEANING OF $MCQDPT (NOSYM NEGATIVE)"); }

}  // namespace korvid
