// Determinant multireference second-order perturbation theory (MRPT=DETMRPT): the $DETPT reader
// and the driver that runs after an MCSCF over $DET (or orbitals read with RDVECS).
#pragma once
#include "core/word.h"

namespace korvid {

// Reads and checks $DETPT (the caller passes DETPT); print -5 keeps it silent (the input phase).
void dmrinp(int print, const Word8& group);
// The whole second-order step; with one reference state its energy goes to ENRGMP and FUNCT.
// Returns the number of reference states.
int mrpt();
// MRPT=GMCPT: second-order perturbation on a general reference space (GMCPT group); the run's
// energy is left as it was.
void gmcpt();

}  // namespace korvid
