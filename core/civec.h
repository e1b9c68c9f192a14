// Printing of CI vectors over a distinct row table, the symmetry of CI states, and the symmetry
// species of rotations and translations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// Prints every state's energy and the CSFs whose coefficient reaches tol, with their orbital
// occupancies. The arc table (4 columns of nrows, one per step 0..3) is read from record 13 of
// the row-table file on unit irowt. ci is ncsf x nstate, column-major. iwalk, istep, iocc are
// work arrays of at least the number of orbitals; iarc receives the arc table.
void prcivc(int irowt, int nstate, int ncsf, const double* energy, const double* ci, double tol, int32_t* iwalk,
            int32_t* istep, int32_t* iocc, int32_t* iarc, int ignored, int narc, int nrows);

// Step vectors of the complete walks of an arc table, in CSF order (depth first from row 1,
// steps 0 to 3 at each level). At most maxwalk walks.
std::vector<std::vector<int>> drt_walks(const int32_t* iarc, int nrows, int maxwalk);

// Packs irreps (1..15) four bits each, the latest in the low bits; more than 8 prints
// "SO MANY AN IRREP DO NOT FIT INTO ONE WORD!" (master) and gives 0.
int32_t pack_state_symmetry(const std::vector<int>& irreps);

// Abelian state symmetry from the symmetry of each CSF: squared coefficients summed per irrep;
// every irrep above symtol is printed with its weight and packed into the returned word.
int32_t abelian_state_symmetry(int ncsf, const double* coef, const int32_t* csfsym, int nirrep, double symtol,
                               const std::vector<std::string>& labels);

// Determinants of one CSF of nact orbitals with step vector steps (0..3), added with weight coef
// to dets (each a canonical spin-orbital list: alpha orbitals ascending, then beta orbitals
// ascending as nact + orbital) and their coefficients dcoef. The spin function has S = M, coupled
// in orbital order with the phase of the GUGA CSFs. Stops when a CSF has mxspin open shells or
// more.
void csftodet(int nact, const int* steps, double coef, int mxspin, std::vector<std::vector<int>>& dets,
              std::vector<double>& dcoef);

// Active orbitals grouped in degenerate sets: set[i] and row[i] of orbital i (1-based), the
// dimension of each set (1-based), and each set's matrices under every operation:
// rep[s][g-1] is dim x dim, column-major (operation g carries row j into sum_i rep(i,j) row i).
struct OrbitalSets {
    std::vector<int> set, row, dim;
    std::vector<std::vector<std::vector<double>>> rep;
};
// 1 when two canonical determinants occupy the same sets in the same order, else 0.
int idetdisco(int n, const int* da, const int* db, const OrbitalSets& os, int nact);
// Determinant (n 2 or 3) of the representation-matrix elements coupling the orbitals oa and ob
// (one degenerate set) under operation g. Stops with "DET FAILED" for other sizes.
double detff(int n, const OrbitalSets& os, int g, const int* oa, const int* ob);
// Symmetry word of one state given as determinants: the weight of its projection onto every
// irrep (characters chr[(g-1) + 48*(irrep-1)], dimensions dim[1..nirr]); weights above symtol
// are printed and packed. A negative switch stops once the weights pass 1 - symtol.
int32_t irrstate(const std::vector<std::vector<int>>& dets, const std::vector<double>& c, const OrbitalSets& os,
                 int nact, int nt, int nirr, const int* dim, const double* chr, const std::vector<std::string>& labels,
                 double symtol, int sw);

// The irrep of each Cartesian component of the angular momentum (irl) and of a translation
// (irr) for the current point group; prints the table.
void lrirrep(int32_t* irl, int32_t* irr);

}  // namespace korvid
