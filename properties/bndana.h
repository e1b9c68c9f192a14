// RUNTYP=BONDANAL: the bonding analysis of an RHF molecule over its valence space.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The run: $BNDANA, the energy with valence virtual orbitals, the valence CI the density asks for,
// the localisation of the valence space, its density and the orientation analysis.
void bndanx();
// The valence density over the localized orbitals (record 285): T^T D T with T of record 73 and D
// the SCF occupations (dens SCF) or the CI density of record 320; zeros in a check run.
// d, out: npair words; t: nact x nact; work: nact.
void bndanaden(const Word8& dens, double* d, double* out, double* t, double* work, int nact, int64_t npair,
               int nvalocc);

}  // namespace korvid
