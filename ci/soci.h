// The determinant second-order CI (CITYP=FSOCI): a full CI over the NACT active orbitals of
// $CIDET gives the zeroth-order states; the space is widened by every determinant with one or two
// electrons in the NEXT external orbitals of $SODET.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// CITYP=FSOCI: $CIDET, $SODET, transformation, zeroth-order CI, second-order CI, natural orbitals.
void fsodci(int32_t* nrnfg, int32_t* npflg);
// Reads and checks $SODET (group name without the dollar sign) into DESOCI, prints the summary,
// swaps in the natural orbitals for ORBS=NOS and stores the orbital irreps (record 262). print -5
// or -23 prints nothing but the errors.
void socinp(int print, const Word8& gname);

}  // namespace korvid
