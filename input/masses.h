// Atomic masses: the built-in table by nuclear charge, the $MASS replacements and the record the
// input phase fills with the mass of every atom.
#pragma once
#include <array>

#include "input/molecule.h"

namespace korvid {

// Mass of every atom in amu, zmass[i] for atom i (1-based); filled by the input phase.
struct Masses {
    std::array<double, MXATM + 1> zmass{};
};
inline Masses MASSES;

// Built-in mass of nuclear charge z (amu); 0.0 outside 1..106.
double rams_table(int z);

// mode 0: the NAT atomic masses into result[0..NAT-1]; mode 1: 3 NAT mass factors 1/sqrt(m) per
// coordinate (1.0 for a mass <= 0); mode 2: the 106 table values. Any other mode stops the run.
// The masses come from the table and $MASS AMASS; they are refilled whenever the atom list of
// INFOA differs from the one they were made for.
void rams(double* result, int mode);

}  // namespace korvid
