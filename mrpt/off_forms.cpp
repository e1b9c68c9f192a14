/*
 * Ends the run through not_available_off, naming the unavailable $MCQDPT orbital cleaning.
 */
#include "mrpt/off_forms.h"

#include "input/off_forms.h"

namespace korvid {

void mqclmo_off() { not_available_off("THE ORBITAL CLEANING OF $MCQDPT (NOSYM NEGATIVE)"); }

}  // namespace korvid
