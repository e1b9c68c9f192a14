#include "spinorbit/off_forms.h"

#include <string>

#include "core/method_off_forms.h"

namespace korvid {

void transition_mcqdpt_off() { stand_in::method_not_available("A TRANSITION RUN OVER MC-QDPT STATES (MPLEVL)"); }
// Every spin-orbit operator stops after the input summary (with its effective charges).
void spin_orbit_off(const Word8& operat) {
    stand_in::method_not_available(("SPIN-ORBIT COUPLING (OPERAT=" + operat.trimmed() + ")").c_str());
}

void spin_orbit_mcp_off() { stand_in::method_not_available("MODEL-CORE-POTENTIAL SPIN-ORBIT INTEGRALS (MCP2E)"); }

}  // namespace korvid
