// Second-order perturbation theory: the $MP2 and $MRMP readers, the chemical core count and the
// serial energy codes.
#pragma once
#include <cstdint>

#include "scf/scf.h"

namespace korvid {

// Reads $MP2 into MP2PAR and stops the run on any inconsistency; returns MPTEST.
int32_t mp2inp();
// Reads $MRMP; the method readers it hands over to are not built yet.
void mrmpinp();
// numcor and core_orbitals, the chemical core count, are declared in scf/scf.h.

// The MP2 branch of the wave-function driver.
void wfnmp2();
// Serial energies.
void mp2nrg();
void ump2nrg();
void zapten();

}  // namespace korvid
