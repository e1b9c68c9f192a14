// Working state shared by the $DATA reader's files (atom cards, basis cards, shells, print).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "input/molecule.h"

namespace korvid {

struct MolWork {
    // input coefficient arrays, 1-based by primitive (s, p, d, f, g, h, i)
    double* cinp[7] = {};
    std::vector<int32_t> ityp = std::vector<int32_t>(MXSH + 1);     // shell-type index of each shell
    std::vector<int32_t> ns = std::vector<int32_t>(MXATM + 1);      // shell count of each atom
    std::vector<int32_t> ifirst = std::vector<int32_t>(MXATM + 1);  // first shell of each atom
    int32_t loc = 0;                                                // running Cartesian function count
    int32_t ovfsh = 0, ovfpr = 0;
    int32_t ninput = 0;  // atom cards read
    int32_t nhint = 0;   // HINT atoms read
    int32_t units = 1;
    int32_t normflag = 1;
    bool punch = true;  // basis cards echoed to the punch file as read
    int32_t ne = 0;                           // electrons counted
    std::string group = "$DATA";              // the group being read, for the end-of-input stop
    std::string label;                        // current atom's 10-character label
    double znuc = 0, xa = 0, ya = 0, za = 0;  // as read, angstrom
    // Records that HINT input number n ended with molecule atom `atom`.
    void map_hint(int n, int atom);
};
inline MolWork MOLW;

// The input ended before the group's $END card: says so and stops.
[[noreturn]] void data_group_ended();
// The atom context line of basis-card errors.
void atom_context();
// Reads and processes the basis cards of the current atom (element iz).
void atom_basis(int iz);
// Creates one shell of type index ityp with ngauss primitives for the current atom.
int create_shell(int ityp, int ngauss);
// Primitives of an explicit (types 1..8) or STO (9..27) shell, then its normalisation.
void shell_primitives(int ityp, int ngauss, double scale, int iz, int card);
// Stops on the total-shells / basis-function / primitive limits.
[[noreturn]] void stop_total_shells();
[[noreturn]] void stop_total_gaussians();
// Copies the shells of atom from to atom to.
void atomss(int from, int to);
// Basis print and symmetry tables at the end of the atom list.
void basis_print();
// The basis-set and electron counts of the molecule summary: the shell and function line, then
// (with electrons) the spherical-harmonics note and the electron, charge, spin and atom lines.
void print_molecule_counts(int nshell, bool electrons);
// Header lines of the decks for other programs (FRIEND), before the first atom card.
void friend_headers();
void symmetry_tables();
// One atom card: label, charge and coordinates in angstrom.
void readat(std::string& label, double& znuc, double& x, double& y, double& z, int coord, int units);

}  // namespace korvid
