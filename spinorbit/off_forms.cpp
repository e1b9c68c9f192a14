#include "spinorbit/off_forms.h"

#include <string>

#include "core/method_off_forms.h"

namespace korvid {

// The spin-orbit operators and options not run yet stop after the input summary (with their
// effective charges): what names the operator and the option.
void spin_orbit_off(const std::string& what) {
    stand_in::method_not_available(("SPIN-ORBIT COUPLING (" + what + ")").c_str());
}

}  // namespace korvid
