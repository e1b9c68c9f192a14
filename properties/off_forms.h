// Stand-ins for the property steps of subsystems not built yet and for the later analyses the
// property driver calls. Each does nothing when the run does not ask for it, and stops with a
// "... IS NOT AVAILABLE YET" message when it does.
#pragma once
#include <cstdint>

namespace korvid {

// Stops the run: the feature is not available yet.
[[noreturn]] void property_not_available(const char* what);

// Density-based multipoles of RUNTYP=MAKEFP.

// Number of environment models in use (Onsager, PCM, fragments, COSMO, SS(V)PE); cosmo says
// whether COSMO is among them.
int32_t solvent_model_count(bool& cosmo);
// Whether records 16 and 20 can be given the alpha and beta densities of a determinant CI or
// MCSCF wave function on group C1.
bool determinant_spin_densities();
// The state numbers that the headers of correlated labels print.
void header_states(const char* label, int32_t& state, int32_t& space);

// The localisation's callers and analyses whose subsystems are not built yet.
// Buffer orbitals of a covalent fragment boundary (NBUFFMO of the fragment input): 0.
int32_t efp_buffer_orbitals_off();
// Stage of the energy decomposition (RUNTYP=MOROKUMA): 0.
int32_t morokuma_stage_off();
[[noreturn]] void polnmm_off();
[[noreturn]] void lpolx_off();

}  // namespace korvid
