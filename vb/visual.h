// Files for outside viewers after a package run: PLOVAK molecule file, $VEC orbitals for MIRVEN,
// MOLEKEL file, XYZ coordinates and GAUSSIAN cube files of chosen orbitals. Each file is named by
// the job name and written beside the punch file (the directory the run was started from), not in
// the scratch directory of the run.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace korvid {

// Two-character element symbol (" H", "HE", ...) of atomic number z (1..92), "  " outside.
std::string vb_atom_symbol(int z);
// Directory the viewer files go to: that of $PUNCH, else ".".
std::string vb_viewer_dir();
// Appends one structure to the open XYZ file on the viewer unit: the atom count "(I4)", the title
// "(A40)", per atom the symbol and x, y, z in angstrom "(A2,3F12.7)".
void xyzfile(const std::vector<std::array<double, 3>>& xyz_angstrom, int nat, const std::vector<int>& ian,
             const std::string& title);
// The keywords $PLOVAK, $MIRVEN, $MOLEKEL, $XYZFILE and $CUBE of the package input, each writing
// its file. c: the m group orbitals over n basis functions by columns; group_of: the group of each
// orbital (0-based orbital index).
void visual(const std::vector<double>& c, int n, int m, const std::vector<int>& group_of);

}  // namespace korvid
