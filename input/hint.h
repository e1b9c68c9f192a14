// The HINT table of $DATA (COORD=HINT): each HINT atom's bond, angles, sign, connection type and
// reference points, kept after the input phase so that a search can rebuild the molecule from it.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "input/molecule.h"

namespace korvid {

struct Intnal {
    // r in angstrom, alpha and beta in radians, per HINT atom [1..count].
    std::vector<double> r = std::vector<double>(MXATM + 1), alpha = std::vector<double>(MXATM + 1),
                        beta = std::vector<double>(MXATM + 1), sign = std::vector<double>(MXATM + 1);
    std::vector<int32_t> type = std::vector<int32_t>(MXATM + 1);  // connection type 1..6
    // Reference points: molecule atoms, or 2001 origin, 2002..2004 the unit points on x, y, z.
    std::vector<std::array<int32_t, 3>> point = std::vector<std::array<int32_t, 3>>(MXATM + 1);
    std::vector<int32_t> map = std::vector<int32_t>(MXATM + 1);  // molecule atom of each HINT atom
    int32_t count = 0;                                            // HINT atoms read
};
inline Intnal INTNAL;

// Position (angstrom) of HINT atom n from the reference points pts[1..2004] (angstrom).
void hint_position(int n, const double (*pts)[3], double* out);

}  // namespace korvid
