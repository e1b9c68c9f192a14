// Stand-ins for DFT selections whose kernels are not built yet: each stops the run at input.
#pragma once
#include <string>

#include "core/word.h"

namespace korvid {

// TDDFT in a continuum solvent.
[[noreturn]] void dft_tddft_pcm_off();

}  // namespace korvid
