// Files for outside programs, written by the main program at the end of a run: the MIRVEN and
// PLOVAK plot input, the AIMPAC wave-function file and the FRIEND decks.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvid {

void pltmem();
void molmem();
void aimmem();
void zealx();

// Bonded atom pairs (larger number first, in the order of the larger and then the smaller
// number): distance in angstrom within the sum of the two bonding radii.
std::vector<std::array<int32_t, 2>> export_bonds();
// "BONDATOMS" lines of a bond list: six pairs on the first line, seven on each continuation,
// " >" ending a line that is continued.
void write_bondatoms(int unit, const std::vector<std::array<int32_t, 2>>& bonds);

// One program's deck (tag of 4 characters) copied from the collection onto the punch file.
void zealot(std::string_view tag);
// Position of the last non-blank character of an 80-character line, 0 for a blank line.
int zealtr(std::string_view line);

// One entry of the primitive list of the wave-function file: centre, type, exponent and
// contraction coefficient of the component's angular type.
struct AimPrimitive {
    int32_t centre = 0, type = 0;
    double exponent = 0, coef = 0;
};
// The primitive list of the current shell table (shells, components, primitives).
std::vector<AimPrimitive> aim_primitives();
// Factor of the file's coefficient for a Cartesian component 1..35.
double aim_component_factor(int type);

}  // namespace korvid
