// The elongation method: a chain molecule computed one unit per run, the orbitals of the old end
// frozen by region (public entries of the area).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// After the run-type driver of an elongation step: regions, localisation, files of the next step.
void gulocl();
// Connects the elongation steps of the closed-shell SCF driver.
void elongation_install_hooks();

// ---- routines with a contract of their own (column-major squares, packed lower triangles) ----

// Density of columns 1..nocc-nf (dao) or nocc-nf+1..namo (daovac), factor 2, packed.
void dao(double* d, const double* c, int nocc, int nf, int n, int namo);
void daovac(double* d, const double* c, int nocc, int nf, int n, int namo);

// Block Jacobi diagonalisation of the symmetric square a (upper triangle used): rotations
// between 1..nblk and nblk+1..n only, accumulated into v. ok = false after 100 sweeps.
void bdjac(double* a, int n, int ld, int nblk, double* diag, double* v, int& nrot, bool& ok, double& off,
           int keepdiag);
// Sorts e into decreasing order with the columns of v (n rows, leading dimension ld).
void gjacord(double* v, double* e, int n, int ld);

// Orbital space of one raolmo call.
struct RaoSpace {
    int nspace = 0;  // orbitals of the space, frozen ones included
    int na = 0;      // active region-A orbitals of the space
    int nao = 0;     // active region-A orbitals of the other space
    int nf = 0;      // frozen orbitals of the space
    int nfo = 0;     // frozen orbitals of the other space
    int nb = 0;      // region-B orbitals of the space
    bool occ = true; // "OCC" or "VAC"
};
// Regional localisation of one space of c (n rows, namo columns): s12 and sm12 are S^1/2 and
// S^-1/2 (squares; nullptr for an orthonormal basis), iend the functions of region A.
void raolmo(double* c, int n, int namo, const RaoSpace& sp, const double* s12, const double* sm12, int iend);

// Gram-Schmidt orthonormalisation of columns nskip+1..ncol of c in the metric of the packed s.
void newschmelg(double* c, const double* s, int n, int ncol, int ld, int nskip);

// Number of atoms met along basis functions i..j (1-based), from the atom of each function.
int natcut(const std::vector<int32_t>& atom_of, int i, int j);

// Removes from the nw columns of b (ld rows, first nrow used) the directions carried by the
// terminal functions, nocc_removed of the occupied ones with them: returns the columns kept
// (occupied first, nocc2 in/out). The kept directions are orthonormal over the first nrow rows,
// or, given lost (nw x nw: I less the columns' Gram matrix over all current functions, the part
// of their norm on a cut-off fragment), their Gram matrix lacks as much of the identity.
int mormv(int ld, int nrow, int nw, int& nocc2, double* b, const double* s_square, int lds, int nhb,
          int nocc_removed, const std::vector<double>& lost = {});

// Matrix print in blocks of 10 columns.
void writn4(int ncol, int nrow, const double* a, int ld);

}  // namespace korvid
