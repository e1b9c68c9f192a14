// Stand-ins for the subsystems the one-electron integrals call that are not built yet. A query
// gives the value of absent input (feature off); a call that asks for the feature prints that
// it is not available yet and stops the run.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// Continuum flag of PCMPAR: 0.
int32_t pcm_flag_off();
// Elongation step index (ELGIDX): 0.
// Ninth word of SIMDAT: 0.
int32_t simdat_word9_off();

// Features that stop the run when asked for.
// A term of the one-electron Hamiltonian whose subsystem is not built (what: its name).
[[noreturn]] void one_electron_term_off(const char* what);

// Two-electron run: direct SCF and direct transformation switches of $SCF and $TRANS (false) and
// the property option word of $ELPOT (0).
bool dirscf_off();
bool dirtrf_off();
int32_t prpopt_off();
[[noreturn]] void direct_consumer_off();

}  // namespace korvid
