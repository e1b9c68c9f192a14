// Auxiliary basis of the grid-free DFT method: even-tempered single-primitive s, p and d shells
// generated from the atoms' charges, their shell table and its symmetry map.
#pragma once
#include <cstdint>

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
// Screening values: orbital shell / auxiliary shell (nshell x nauxsh) and auxiliary pairs (packed).
void dftax9a(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q);
void dftax9b(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q);

// Builds the auxiliary basis of one energy evaluation and stores its records.
void dftaxdrv(bool prnt);

}  // namespace korvid
