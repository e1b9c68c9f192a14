// Dense linear equations by Crout's LU decomposition with implicit (row-scaled) partial pivoting,
// shared by the response solvers, the solvent code and the spherical-harmonic set-up.
// Matrices are column-major with leading dimension np; pivots hold 1-based row numbers.
#pragma once

namespace korvid {

// Decomposes a (n x n) in place. pivots[j-1] receives the row swapped with row j at step j;
// parity is +1 or -1 after an even or odd number of swaps. status 0, or 1 when a row of a is all
// zero: then a is left as it was and the pivots are not set.
void ludcmp(double* a, int np, int n, int* pivots, double* scales, double& parity, int& status);
// Solves the decomposed system for one right-hand side b, in place.
void lubksb(const double* a, int np, int n, const int* pivots, double* b);
// With first == 1 decomposes a and sets det to its determinant, then solves for b in place; with
// first != 1 reuses the factors, pivots and det of an earlier call. A decomposition that met an
// all-zero row returns status 1 without touching b (its pivots were never set).
void linequ(double* a, int np, double* b, int n, int* pivots, double* scales, double& det, int& status, int first);

}  // namespace korvid
