// The shared numerical library in one include, plus the atom coordinate print and distance check.
#pragma once
#include <array>

#include "core/eigen.h"
#include "core/frames.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/polyfit.h"
#include "core/printers.h"
#include "core/word.h"
#include "core/records/molecule.h"

namespace korvid {

// Labels of the run: title, atom names with their 2-character suffix, basis-function labels.
// Held here until the molecule set-up provides its own record.
struct Runlab {
    std::array<Word8, 11> title{};          // 10 words of title, 1-based
    std::array<Word8, MXATM + 1> anam{};    // atom name
    std::array<Word8, MXATM + 1> bnam{};    // name suffix (first two characters used)
    std::array<Word8, MXAO + 1> bflab{};    // basis-function label
};
inline Runlab RUNLAB;

// Prints atom coordinates on unit: mode > 0 angstrom, < 0 bohr, 0 nothing; |mode| = 1 all atoms,
// otherwise only the symmetry-unique ones.
void pratm(int unit, int mode);
// Interatomic distance table and the close-contact stop.
void intr();

}  // namespace korvid
