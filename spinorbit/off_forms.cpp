#include "spinorbit/off_forms.h"

#include "core/method_off_forms.h"

namespace korvid {

// The form-factor operator over MC-QDPT states stops after the input summary: the form-factor
// driver reads CI vectors and determinant lists that the MC-QDPT states do not leave.
void spin_orbit_formfactor_mcqdpt_off() {
    stand_in::method_not_available("SPIN-ORBIT COUPLING (OPERAT=HSO2FF WITH MC-QDPT STATES)");
}

}  // namespace korvid
