// The shared numerical library in one include, plus the atom labels, the atom coordinate print and
// the distance check.
#pragma once
#include <array>
#include <string>

#include "core/ecp.h"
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

// Atom i's name (its first 8 characters) and the 2-character suffix, as the coordinate tables print
// them.
inline std::string atom_name8(int i) { return std::string(RUNLAB.anam[i].str()).substr(0, 8); }
inline std::string atom_name2(int i) {
    std::string s(RUNLAB.bnam[i].str());
    s.resize(2, ' ');
    return s.substr(0, 2);
}
// Atom i's full nuclear charge (the core electrons of a core potential counted back), as the
// coordinate tables print it.
inline double atom_charge(int i) { return INFOA.zan[i] + ECP2.izcore[i]; }

// Prints atom coordinates on unit: mode > 0 angstrom, < 0 bohr, 0 nothing; |mode| = 1 all atoms,
// otherwise only the symmetry-unique ones.
void pratm(int unit, int mode);
// Interatomic distance table and the close-contact stop.
void intr();

}  // namespace korvid
