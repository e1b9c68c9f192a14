// Second-order perturbation theory: the $MP2 and $MRMP readers, the chemical core count and the
// serial energy codes.
#pragma once
#include <cstdint>

namespace korvid {

// Reads $MP2 into MP2PAR and stops the run on any inconsistency; returns MPTEST.
int32_t mp2inp();
// Reads $MRMP; the method readers it hands over to are not built yet.
void mrmpinp();
// Chemical core orbitals of the molecule in INFOA.
int32_t numcor();
// Closed-shell table count for an element (Z 1..103).
int32_t core_orbitals(int z);

// The MP2 branch of the wave-function driver.
void wfnmp2();
// Serial energies.
void mp2nrg();
void ump2nrg();
void zapten();

}  // namespace korvid
