// Transition dipole moments between the CI roots of a transition run (OPERAT=DM).
#pragma once
#include <cstdint>
#include <vector>

#include "spinorbit/citrox.h"

namespace korvid {

// Dipole-length (records 95-97) and velocity (84-86) integrals, then the moments of every pair
// of roots, printed and punched ($TDIPOLE, $TVELOCITY). unit holds the roots of block 1.
// stsym: the symmetry word of each root (mxst x numci, 0: none assigned); tirrep: the irreps of
// the translations x, y, z.
void trnstx(int unit, const std::vector<double>& cmoovl, const CiBlocks& st, const std::vector<uint32_t>& stsym,
            const int32_t* tirrep, int32_t nosym, int32_t iprhso);

}  // namespace korvid
