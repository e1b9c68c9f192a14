#include "spinorbit/off_forms.h"

#include <string>

#include "core/method_off_forms.h"

namespace korvid {

// Of the second-order spin-orbit couplings of MC-QDPT states over doubly occupied or external
// orbitals, the two-electron core term of the perturbation (PARMP 3 or -1 with a two-electron
// operator) comes later.
void so_mcqdpt_second_order_off() {
    stand_in::method_not_available("SECOND-ORDER SPIN-ORBIT MC-QDPT COUPLINGS WITH THE TWO-ELECTRON CORE TERM (PARMP 3 OR -1 WITH HSO2 OR HSO2P)");
}
// The spin-orbit operators and options not run yet stop after the input summary (with their
// effective charges): what names the operator and the option.
void spin_orbit_off(const std::string& what) {
    stand_in::method_not_available(("SPIN-ORBIT COUPLING (" + what + ")").c_str());
}

void spin_orbit_mcp_off() { stand_in::method_not_available("MODEL-CORE-POTENTIAL SPIN-ORBIT INTEGRALS (MCP2E)"); }

}  // namespace korvid
