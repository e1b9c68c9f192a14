// CI singles: the $CIS reader and the CI-singles branch of the wave function.
#pragma once
#include <cstdint>

namespace korvid {

// Reads $CIS into CISPAR and CISCHF and stops the run on any input error.
void cisinp();
// CITYP=CIS of the wave function.
void wfncis();
// The CI-singles states of an RHF reference.
void cisao();
// Number of CIS configurations for the counts of CISPAR.
int32_t cis_ncfg();

}  // namespace korvid
