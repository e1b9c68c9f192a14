// The phases of a transition run that are not built yet.
#pragma once

namespace korvid {

void spin_orbit_formfactor_mcqdpt_off();

}  // namespace korvid
