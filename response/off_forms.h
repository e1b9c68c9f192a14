// Stand-ins for what the TDHF passes call in subsystems not built yet: the semi-empirical
// two-electron response and dipole matrix, and the continuum's non-iterative gamma with charge
// compensation; each stops the run saying what is not available.
#pragma once

namespace korvid {

// The TDHF response of a semi-empirical wave function (mpcfns, hmu).
[[noreturn]] void mpcfns_off();
// The third-order charge-compensation terms of the continuum's gamma (wd3xmat).
[[noreturn]] void pcm_response_off();

}  // namespace korvid

namespace korvid {
// $TDHFX requests whose builders are not built yet: beta and gamma (iterative and from lower
// orders) and the nuclear-derivative cards; the card's keyword names what is missing.
[[noreturn]] void tdhfx_card_off(const char* keyword);
}  // namespace korvid

namespace korvid {
// The responses of a state-averaged MCSCF (several weighted states: the state-specific gradients
// and non-adiabatic couplings of RUNTYP=NACME).
[[noreturn]] void cpmc_state_averaged_off();
}  // namespace korvid
