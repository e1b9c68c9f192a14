// Orthonormalisation of vector sets, ordering of orbitals by energy, and their phases.
#pragma once

namespace korvid {

// Canonical orthonormal vectors Q = U s^-1/2 of the packed overlap s (order l, leading dimension l).
// e returns 1/sqrt of the kept eigenvalues, nqmt their count; wrk 8l doubles, iwrk l ints.
// Any overlap eigenvalue below 1e-10 stops the run after a warning.
void qmatrx(const double* s, double* q, double* e, double* wrk, int* iwrk, int& nqmt, int n, int l, bool print);
// Gram-Schmidt of the first m columns (length n) and completion to n orthonormal columns.
void schmd(double* v, int m, int n, int ldv);
// Each of the m columns of v (length l) becomes Q^T S v (n elements), then schmd.
void ortho(const double* q, const double* s, double* v, double* wrk, int m, int n, int l, int ignored, int ldv);
// Gram-Schmidt of the m columns of c (length n) in the metric of the packed s.
void schmidt(double* c, const double* s, double* wrk, int n, int m, int ldc);
// Modified Gram-Schmidt of m columns of length n; null columns are zeroed and counted in nnull.
void onvmgs(int n, int m, double* v, int& nnull);
// Sorts e ascending and the columns of v with it; the entries after the first nfirst keep their order.
void orderv(double* v, double* e, int* iord, double* wrk, int n, int nfirst, int len);

// The sign that brings orbital c (n coefficients) to fixed phases: its first coefficient within a
// relative 1e-5 of the largest magnitude positive. The phases a diagonaliser gives follow rounding
// (the process count, the order of a sum), and files that outlive a run (amplitudes, CI vectors)
// hold numbers that change sign with them; coefficients equal by symmetry differ by rounding only,
// so the first of them in basis order decides, whichever rounding made larger.
int orbital_phase(const double* c, int n);
// The m columns of v (n coefficients each, leading dimension ldv) in those phases; returns how
// many changed sign.
int fix_orbital_phases(double* v, int ldv, int n, int m);

}  // namespace korvid
