// RUNTYP=MOROKUMA: the Kitaura-Morokuma and RVS decomposition of the RHF interaction energy of a
// complex of 2 to 10 closed-shell monomers. `moroin` reads $MOROKM, `morost` derives the monomers,
// `rdeng` reads the optional $EMORO energies, `morox` runs the stages and prints the tables.
#pragma once
#include <cstdint>
#include <vector>

#include "scf/morohooks.h"

namespace korvid {

// Energies an $EMORO group may hold.
inline constexpr int kMaxEmoro = 102;

void moroin();
void morost();
// e receives up to kMaxEmoro energies (cleared first); count is 0 when RDENG is off.
void rdeng(double* e, int& count);
void morox();

}  // namespace korvid
