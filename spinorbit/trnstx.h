// Transition dipole moments between the CI roots of a transition run (OPERAT=DM).
#pragma once
#include <vector>

#include "spinorbit/citrox.h"

namespace korvid {

// Dipole-length (records 95-97) and velocity (84-86) integrals, then the moments of every pair
// of roots, printed and punched ($TDIPOLE, $TVELOCITY). unit holds the roots of block 1.
void trnstx(int unit, const std::vector<double>& cmoovl, const CiBlocks& st);

}  // namespace korvid
