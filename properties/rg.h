// Eigenvalues and eigenvectors of a real general (non-symmetric) square matrix by balancing,
// elimination to upper Hessenberg form and the shifted double-step QR algorithm.
#pragma once

namespace korvid {

// All eigenvalues of the n x n matrix a (column-major, leading dimension nm; destroyed), and its
// eigenvectors when matz != 0. wr, wi: real and imaginary parts, a complex pair in consecutive
// positions with the positive imaginary part first. z (nm x n): for a real eigenvalue its
// eigenvector; for a pair in positions j, j+1 the real and imaginary parts of the eigenvector of
// wr(j) + i wi(j). The vectors are not normalised. iv1 (n) and fv1 (n) are scratch.
// ierr: 0 on success, 10 n when n > nm (nothing touched), j when the budget of 30 n QR
// iterations ran out at the j-th eigenvalue (only j+1 ... n are valid, and no vectors are made).
void rg(int nm, int n, double* a, double* wr, double* wi, int matz, double* z, int* iv1, double* fv1, int& ierr);

// The stages, exposed for their own tests. low/igh: the range the balancing left unisolated.
void balanc(int nm, int n, double* a, int& low, int& igh, double* scale);
void elmhes(int nm, int n, int low, int igh, double* a, int* intch);
void eltran(int nm, int n, int low, int igh, const double* a, const int* intch, double* z);
void hqr(int nm, int n, int low, int igh, double* h, double* wr, double* wi, int& ierr);
void hqr2(int nm, int n, int low, int igh, double* h, double* wr, double* wi, double* z, int& ierr);
void balbak(int nm, int n, int low, int igh, const double* scale, int m, double* z);
// (cr, ci) = (ar + i ai) / (br + i bi), scaled by the divisor's size against overflow.
void cdiv(double ar, double ai, double br, double bi, double& cr, double& ci);

}  // namespace korvid
