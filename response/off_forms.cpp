/*
 * Ends the run through the shared method_not_available call, naming the unavailable PCM gamma.
 */
#include "response/off_forms.h"

#include <string>

#include "core/method_off_forms.h"

namespace korvid {

void pcm_response_off() {
    stand_in::method_not_available("THE CONTINUUM (PCM) SECOND HYPERPOLARISABILITY WITH CHARGE COMPENSATION (ICOMP) OF RUNTYP=TDHF");
}

}  // namespace korvid
