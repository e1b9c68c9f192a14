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

// Builds the auxiliary basis of one energy evaluation and stores its records.
void dftaxdrv(bool prnt);

}  // namespace korvid
