// Bond orders and valences, spin densities at the nuclei, and the spin densities of determinant
// wave functions.
#pragma once
#include <cstdint>

namespace korvid {

// detsw: nonzero while records 16 and 20 hold the alpha and beta densities of a determinant
// wave function.
void bndorm(int32_t& detsw);
void spind(int32_t& detsw);
void detspm(int32_t& detsw);
// Record 16 = record 16 + record 20.
void detrst();

}  // namespace korvid
