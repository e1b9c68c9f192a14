// Dense LU factorisation with partial pivoting: factor, condition estimate, solve, determinant, inverse.
// A is N x N column-major with leading dimension lda; ipvt holds 1-based row numbers.
#pragma once

namespace korvid {

void dgefa(double* a, int lda, int n, int* ipvt, int& info);
void dgeco(double* a, int lda, int n, int* ipvt, double& rcond, double* z);
// job 0 solves A x = b, any other job the transposed system; b is overwritten by x.
void dgesl(const double* a, int lda, int n, const int* ipvt, double* b, int job);
// job/10 nonzero: determinant det[0] * 10^det[1]; job%10 nonzero: inverse in place.
void dgedi(double* a, int lda, int n, const int* ipvt, double* det, double* work, int job);
// Factor and solve; on a singular matrix b is left as it was and info is nonzero.
void slvleq(double* a, double* b, int* ipvt, int n, int lda, int job, int& info);

}  // namespace korvid
