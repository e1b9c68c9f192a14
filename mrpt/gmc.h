// The general multiconfiguration CI over reference spaces of determinants (input group GMCPT):
// what the input phase and the MCSCF driver call.
#pragma once
#include <cstdint>

namespace korvid {

// Unit numbers and the twenty-nine private scratch files.
void os_init_data();
// Reads, defaults, derives and checks the GMCPT group; print nonzero prints the parameter block.
void os_read_data(int32_t print);
// The input phase's early reading of GMCPT for CISTEP=GMCCI: errors stop the run before any work.
void gmcci_input();

}  // namespace korvid
