// The complex LAPACK and BLAS routines of the spin-orbit code, through their Fortran symbols.
#pragma once
#include <complex>

extern "C" {
// Overwrites a: with jobz 'V' its columns become the eigenvectors, so copy a matrix still needed.
// Eigenvalues ascend in w. For n = 4, work needs at least 7 elements and rwork 10; check info
// before using either result.
void zheev_(const char* jobz, const char* uplo, const int* n, std::complex<double>* a, const int* lda, double* w,
            std::complex<double>* work, const int* lwork, double* rwork, int* info);
// m and n describe a as stored, so with trans 'T' or 'C' x has m elements and y has n.
void zgemv_(const char* trans, const int* m, const int* n, const std::complex<double>* alpha,
            const std::complex<double>* a, const int* lda, const std::complex<double>* x, const int* incx,
            const std::complex<double>* beta, std::complex<double>* y, const int* incy);
void zcopy_(const int* n, const std::complex<double>* x, const int* incx, std::complex<double>* y, const int* incy);
}
extern "C" {
// Here m, n and k are sizes after transposition, unlike in zgemv_; c must not overlap a or b.
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const std::complex<double>* alpha, const std::complex<double>* a, const int* lda,
            const std::complex<double>* b, const int* ldb, const std::complex<double>* beta, std::complex<double>* c,
            const int* ldc);
}
