// Eigenvalues and eigenvectors of real symmetric matrices held packed (lower triangle by rows).
// gldiag picks the method from MACHSW.kdiag; the others are callable directly.
#pragma once

namespace korvid {

// Magnitude of x times the double rounding unit 2^-52.
double epslon(double x);

// Dispatcher: all N eigenvalues ascending into eig; the first nvect eigenvectors into vec
// (leading dimension ldvect). a (N(N+1)/2) is destroyed. wrk holds 8N doubles, iwrk N ints.
// ierr is 0 on success; with kdiag >= 100 only the master computes and broadcasts.
void gldiag(int ldvect, int nvect, int n, double* a, double* wrk, double* eig, double* vec, int& ierr, int* iwrk);

// Householder tridiagonalisation, rational QL, inverse iteration, back-transformation.
// iorder 0: smallest root first, 2: largest first. Messages go to msgunit (0 means 6) on the master.
void evvrsp(int msgunit, int n, int nvect, int lena, int nv, double* a, double* wrk, int* iwrk, double* eig,
            double* vec, int iorder, int& ierr);

// Householder, implicit QL, inverse iteration with a QL fall-back when all vectors are wanted.
void giveis(int n, int nvect, int nv, double* a, double* wrk, int* iwrk, double* eig, double* vec, int& ierr);

// Householder reduction of the packed a (order n; it keeps the reflections afterwards) to the
// tridiagonal with diagonal d and off-diagonal e (e(i) couples rows i - 1 and i; e2 its squares).
// skip_tridiagonal: rows already tridiagonal, or negligible against the largest diagonal met so
// far, get no reflection.
void etred3(int n, double* a, double* d, double* e, double* e2, bool skip_tridiagonal);

// Back-transformation of the m vectors z (leading dimension ldz) by the Householder reflections
// that the tridiagonalisation left in the packed a of order n (row i's reflection in its first
// i - 1 words, its length in the diagonal word; length 0: no reflection).
void etrbk3(int n, const double* a, int m, double* z, int ldz);

// All n eigenpairs of the packed a (left as it is) by LAPACK's divide and conquer, eigenvalues
// ascending into eig, vectors into vec (leading dimension ldv). Several times faster than evvrsp
// for a thousand rows and more; its vectors can differ from evvrsp's in sign and, for equal roots,
// by a rotation among them. Returns LAPACK's info (0 on success).
int evdsyd(int n, const double* a, double* eig, double* vec, int ldv);
// The order from which a semi-empirical run with the default diagonaliser takes evdsyd: below it
// evvrsp costs next to nothing, and small runs keep their printed signs of zero.
constexpr int kEvdsydFrom = 200;

// Cyclic Jacobi with largest-element pivoting; all N vectors. wrk holds N doubles, iwrk N ints.
void jacdg(double* a, double* vec, double* eig, int* iwrk, double* wrk, int ldvect, int n);
// Jacobi rotations on a (packed, order n, nb = n(n+1)/2 words) accumulated into vec.
void jacdia(double* a, double* vec, int n, int nb, int ldvect, int first_row, int last_col, double* bigval,
            int* jbig);
// Sorts Jacobi eigenvalues ascending with their vectors.
void jacord(double* vec, double* eig, int n, int ldvect);

}  // namespace korvid
