// Effective nuclear charges of the one-electron spin-orbit operator.
#pragma once
#include <span>

#include "core/word.h"

namespace korvid {

// Fills every negative zeff[a] (atom a+1) from the table ZEFTYP names ("3-21G", "SBKJC") by the
// true atomic number, or else with the atom's nuclear charge (the true number under model core
// potentials). Values given as zero or more are kept.
void setzeff(const Word8& zeftyp, std::span<double> zeff);

}  // namespace korvid
