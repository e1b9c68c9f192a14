#include "mrpt/off_forms.h"

#include "input/off_forms.h"

namespace korvid {

void mcqdpt_refwgt_off() { not_available_off("THE REFERENCE-WEIGHT ANALYSIS OF $MCQDPT (REFWGT)"); }

void ivo_orbitals_off() { not_available_off("THE IVO-CAS FRONT END OF $CASCI (IMPROVED VIRTUAL ORBITALS)"); }

void mqclmo_off() { not_available_off("THE ORBITAL CLEANING OF $MCQDPT (NOSYM NEGATIVE)"); }

}  // namespace korvid
