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
// The CI step of the MCSCF: set-up once (print nonzero prints the parameters and the reference
// space), one solve per iteration with the current integrals (source nonzero: distributed
// arrays), the listing of the states after convergence.
void os_gmcci_start(int32_t print);
void os_gmcci_solve(int32_t source);
void os_gmcci_print();

}  // namespace korvid
