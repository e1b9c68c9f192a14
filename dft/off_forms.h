// Stand-ins for DFT selections whose kernels are not built yet: each stops the run at input.
#pragma once
#include <string>

#include "core/word.h"

namespace korvid {

// Long-range corrected exchange.
[[noreturn]] void dft_lc_off();
// Nuclear gradients (and every run type built on them) of the meta-GGA functionals.
[[noreturn]] void dft_mgga_gradient_off();
// TDDFT in a continuum solvent.
[[noreturn]] void dft_tddft_pcm_off();

}  // namespace korvid
