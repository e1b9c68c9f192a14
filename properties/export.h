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
// The RPAC files of an RHF run: AOINTS recomputed plain and in C1 when needed, and WORK15.
void rpacx();
void rpac15(const double* vec, const double* eps, int num);

// Bonded atom pairs (larger number first, in the order of the larger and then the smaller
// number): distance in angstrom within the sum of the two bonding radii.
std::vector<std::array<int32_t, 2>> export_bonds();
// "BONDATOMS" lines of a bond list: six pairs on the first line, seven on each continuation,
// " >" ending a line that is continued.
void write_bondatoms(int unit, const std::vector<std::array<int32_t, 2>>& bonds);

// The $MOLGRF options.
struct Molgrf {
    int32_t grid3d = 0;
    int32_t mesh[3] = {21, 21, 21};
    double bound[6] = {0, 0, 0, 0, 0, 0};  // xmin, xmax, ymin, ymax, zmin, zmax, bohr
    int32_t nplots = 0;
    int32_t nplt[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t check = 0;
    int32_t total = 0;
};
// Reads $MOLGRF into m; false after a reader error.
bool read_molgrf(Molgrf& m);
// The GRID3D checks: MESH cut to 61, the automatic box, the orbital numbers.
void check_molgrf(Molgrf& m);
// The MIRVEN input on the punch file and, with GRID3D, the orbital grids on MOGRID.
void mirven(const Molgrf& m);
// Value of one primitive (Gaussian, or Slater with principal number nprin) at (x, y, z) from its
// centre, and its normalisation constant for a Cartesian component.
double psi(double ex, int l, int m, int n, double x, double y, double z, bool slater, int nprin, int lmn);
double cnorm(double ex, int component, bool slater, int nprin);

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
