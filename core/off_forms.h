// Stand-ins for the calls that the run control makes into subsystems not built yet. A stand-in
// either reports the feature as off (the defaults of absent input) or, when a run asks for the
// feature, prints that it is not available yet and stops the run.
#pragma once
#include <cstdint>

#include "core/neo_steps.h"
#include "core/records/elongation.h"
#include "core/word.h"

namespace korvid {

// Fragment molecular orbitals: the fragment count (nonzero marks a fragment run, as the input
// phase found a $FMO group) and the run-type copy for the fragment code.
int32_t fmo_fragment_count();
void efpfmo_set_runtyp(const Word8& runtyp);





// Ninth word of SIMDAT (2 silences the step timing) and NINTMX of INTFIL.
int32_t simdat_word9();
int32_t intfil_nintmx();

// Marks the integral transformation as run-in-parallel (TRFOPT after MPTRAN).
void parset();

}  // namespace korvid
