// Stand-ins for DFT selections whose kernels are not built yet: each stops the run at input.
#pragma once
#include <string>

#include "core/word.h"

namespace korvid {

// A DFTTYP whose exchange or correlation piece (PW91, PBE and PW91 correlation, VWN1, PW92, P86,
// PZ81, NW91, PFREE) is not built yet.
[[noreturn]] void dft_functional_off(const Word8& dfttyp);
// Parts of the grid-free method not built yet: its SCF with an auxiliary basis and its nuclear
// gradient.
[[noreturn]] void dft_gridfree_off(const std::string& what);
// TDDFT in a continuum solvent.
[[noreturn]] void dft_tddft_pcm_off();

}  // namespace korvid
