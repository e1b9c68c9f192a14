// Auxiliary basis of the grid-free DFT method: even-tempered single-primitive s, p and d shells
// generated from the atoms' charges, their shell table and its symmetry map.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Table dimensions of the built-in sets: charges 1..104, angular types 1 (s) .. 5 (g).
inline constexpr int kAuxZ = 104;
inline constexpr int kAuxL = 5;
// Index of (charge z, type l), both from 1, in the 104 x 5 tables.
inline int auxidx(int z, int l) { return (z - 1) + kAuxZ * (l - 1); }

// Normalisation constant of the axial component of a shell of type l (1..5) and exponent a.
double auxnrm(int l, double a);

// Fills the first-exponent, ratio and count tables (zeroed by the caller) for the set auxset.
void dftax2(double* a0, double* beta, int32_t* n, double auxset);

// Mode 0: counts nauxsh and nauxbf only. Mode 1: also fills atom, type, exponent, normalisation
// and first combined-basis index (from num + 1) of every shell; the areas are indexed from 0.
void dftax1(int mode, int32_t* atom, int32_t* type, double* ex, double* cnorm, int32_t& nauxsh, int32_t& nauxbf,
            int32_t* first, double auxset);

// Image shell of each shell under each operation: map[s + nauxsh*(op-1)] (shells from 1, 48
// columns, columns past NT zero).
void dftax3(int32_t* map, const int32_t* atom, int32_t nauxsh);

// Orbital/auxiliary (dftax4a) and auxiliary/auxiliary (dftax4b) elements of the packed combined-
// basis triangles: overlap s and dipole-velocity dx, dy, dz (element (p, q), p > q, the integral
// of function p times the derivative of function q). Shell-table areas indexed from 0.
void dftax4a(double* dx, double* dy, double* dz, double* s, const int32_t* atom, const int32_t* type, const double* ex,
             const double* cnorm, const int32_t* first, int32_t nauxsh);
void dftax4b(double* dx, double* dy, double* dz, double* s, const int32_t* atom, const int32_t* type, const double* ex,
             const double* cnorm, const int32_t* first, int32_t nauxsh);
// v (t x t) := Q in the leading n x n block, the unit matrix in the auxiliary block, zero elsewhere.
void dfttrn3(const double* q, double* v, int n, int nauxbf);
// Orthonormalises the auxiliary columns of v against the earlier columns in the metric s (t x t);
// functions of squared residual norm below 1e-5 are dropped, kept ones packed to the left.
void dftax6(double* w, double* v, const double* s, int n, int nauxbf);
// The magnification of the cuts (gf_magnification): the square of the largest coefficient of the
// orthonormalised auxiliary columns x (len words), at least 1.
double aux_magnification(const double* x, int64_t len);
// Screening values: orbital shell / auxiliary shell (nshell x nauxsh) and auxiliary pairs (packed).
void dftax9a(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q);
void dftax9b(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q);

// Builds the auxiliary basis of one energy evaluation and stores its records.
void dftaxdrv(bool prnt);

// The auxiliary shell table of record 349 (areas indexed from 0, shells counted from 1 in the
// values): atom, type, exponent, normalisation, first combined index, and the 48-column map.
struct AuxShells {
    int32_t ns = 0;
    std::vector<int32_t> atom, type, first, map;
    std::vector<double> ex, cnorm;
    void read();  // record 349 of the current run, NAUXSH shells
};

// Normalisation constant times the component factor at the positions of a shell's components.
void dftax7(double cnorm, int l, double* f);
// b (t x t) := a (n x n) in the leading block, zero elsewhere.
void dftrn4(const double* a, double* b, int n, int nauxbf);
// Orbital/auxiliary (dftax5a) and auxiliary/auxiliary (dftax5b) blocks of the density-operator
// matrices ra, rb (t x t, orbital block filled on entry) for the square spin densities da, db,
// built from the change of the density since the previous SCF iteration. dda, ddb (n x n) and
// dmax (nshell x nshell) pass from the first routine to the second; blk holds 50625 values; scr,
// q353, q354 are records 342, 353 and 354. dftax5b symmetrises, completes, sums over processes
// and stores the auxiliary columns; work holds n x nauxbf values.
void dftax5a(double* dda, double* ddb, double* blk, int nauxbf, const AuxShells& aux, double* ra, double* rb,
             const double* da, const double* db, double* dmax, bool open, const double* scr, const double* q353);
void dftax5b(double* dda, double* ddb, double* blk, int nauxbf, const AuxShells& aux, double* ra, double* rb,
             const double* dmax, bool open, const double* scr, const double* q353, const double* q354, double* work);
// Symmetrisation over the point group of the orbital/auxiliary (upper) and auxiliary/auxiliary
// (upper triangle) blocks of r (t x t).
void dftax8a(double* r, double* w, const AuxShells& aux);
void dftax8b(double* r, double* w, const AuxShells& aux);

}  // namespace korvid
