// Polarisation, diffuse and f exponents by atomic number (index 0 unused).
#pragma once

namespace korvid {

extern const double POLAR_COMMON[87], POLAR_POPN311[87], POLAR_DUNNING[87], POLAR_HUZINAGA[87], POLAR_BRASK7[87],
    POLAR_UNDOC[87], POLAR_POPN31[87];
extern const double DIFFUSE_SP[87];  // diffuse s exponent of H and He, sp exponent of Li to Rn
extern const double FEXP[18];        // f exponents of Li to Cl

}  // namespace korvid
