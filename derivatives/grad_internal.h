// Shared between the gradient sources of this area.
#pragma once
#include <cstdint>

namespace korvid::grad_off {

// Terms of methods not built yet: each stops the run when a wave function asks for it.
[[noreturn]] void lagrangian_off();
[[noreturn]] void density_factors_off(const char* what);
// Stops when the run asks for a one-electron gradient term that is not built (core potentials,
// relativistic terms, effective fragments, continuum or applied-field terms).
void check_one_electron_extras();

}  // namespace korvid::grad_off
