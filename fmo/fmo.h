// The fragment molecular orbital method: the driver the main program calls instead of the
// run-type dispatch when the deck holds $FMO.
#pragma once
#include <cstdint>

namespace korvid {

// mode 0: the first call of a run; 1: a new geometry from the main program's search; 2: a later
// step of the FMO optimiser.
void fmox(int32_t mode);
// RUNTYP=OPTFMO: the FMO geometry optimiser.
void optfmox();
// RUNTYP=FMO0: the free-monomer energies and moments of every fragment.
void fmo0x();
// Before the CI of an n-mer: the multiplicity of its fragments (of the higher one in a pair).
void fmomul();

}  // namespace korvid
