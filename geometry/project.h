// Translations and rotations projected out of a Cartesian Hessian of the search.
#pragma once
#include <cstdint>

namespace korvid {

// h: n x n (n = 3 nat), every atom of unit mass about the plain mean of the atom positions.
void project_rigid_modes(double* h, int32_t n);

}  // namespace korvid
