// Tensor kernels of the coupled-cluster codes: in-place index permutations of four-index arrays,
// spin-adapted combinations, the small vector and matrix routines and the matrix products.
// Arrays are column-major, first index fastest; nothing here allocates or keeps state.
#pragma once
#include <cstdint>

namespace korvid {

// In-place permutation of a(n1,n2,n3,n4) among equal extents: 12, 13, 14, 23, 24, 34 swap the
// two positions; 231: new(i,j,k,l) = old(j,k,i,l); 312: old(k,i,j,l); 341: old(k,j,l,i);
// 413: old(l,j,i,k); 1234: old(l,k,j,i). Any other code leaves a unchanged.
void tranmd(double* a, int n1, int n2, int n3, int n4, int code);
// In place on an n^4 array: 11 new(i,j,k,l) = old(l,j,k,i); 19 old(j,i,l,k); 23 old(k,i,l,j);
// 7 and every other code old(i,k,j,l).
void mtrans(double* a, int n, int code);
void mtra1(double* a, int n);
// n4 blocks of (n1,n2,n3), each permuted through w (n1 n2 n3 words): 12 new(i,j,k) = old(j,i,k),
// 23 old(i,k,j), 13 and every other code old(k,j,i).
void insitu(int n1, int n2, int n3, int n4, double* w, double* v, int code);
void insi12(int n1, int n2, int n3, double* w, double* v);
void insi13(int n1, int n2, int n3, double* w, double* v);
void insi23(int n1, int n2, int n3, double* w, double* v);
// v := 2v - P(v) for the pair of the code (12, 13, 14, 34; any other code 23); desm21 undoes it.
void symt21(double* v, int n1, int n2, int n3, int n4, int code);
void desm21(double* v, int n1, int n2, int n3, int n4, int code);
// The same for the pair (2,4).
void symt21q(double* v, int n1, int n2, int n3, int n4);
void desm21q(double* v, int n1, int n2, int n3, int n4);
// The same for any of the six pairs 12, 13, 14, 23, 24, 34; any other code the pair (2,3).
void symt21q(double* v, int n1, int n2, int n3, int n4, int code);
void desm21q(double* v, int n1, int n2, int n3, int n4, int code);
// v(n1,n2,n2,n1): (i,a,b,j) and (j,b,a,i) both become their sum.
void symetr(double* v, int n1, int n2);
// v(n1,n2,n2,n1) := v(i,a,b,j) - v(i,b,a,j) - v(j,a,b,i) + v(j,b,a,i); w of the same size.
void symetr2(double* v, int n1, int n2, double* w);
// The permutation dispatcher of the serial CCSD code, n1 the virtual and n2 the occupied extent;
// w holds max(n1,n2) n1 n2 words.
void trmd(double* v, double* w, int n1, int n2, int code);
// In-place transpose of the n x n matrix.
void transq(double* v, int n);
// b (n1 x n2) becomes its transpose; a (n1 n2 words) receives the old b.
void trt1(int n1, int n2, double* a, double* b);

void zeroma(double* v, int64_t i1, int64_t i2);  // v(i1..i2) := 0, 1-based
void vecadd(double* a, const double* b, int64_t n);
void vecsub(double* a, const double* b, int64_t n);
void veccop(int64_t n, double* a, const double* b);  // a := b
void vecmul(double* a, int64_t n, double s);
// Copies the n x nb block src into dst (leading dimension ld) at row irow, column icol (1-based).
void blkcpy(const double* src, int n, int nb, double* dst, int ld, int irow, int icol);
// Packs the elements above 1.0E-13 in magnitude to v(1..m) with their 1-based positions in idx.
void store(int64_t n, int64_t& m, double* v, int32_t* idx);
// The inverse of store.
void scattr(int64_t n, int64_t m, double* v, const int32_t* idx);

// c(m,n) := s a b + c0 c: s = -1 with isign, c0 = 0 with iover.
void ccmatmul(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign);
void ccmatmult(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign);
void cctmatmul(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign);
void cctmatmult(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign);

// T(i,a,b,j) /= e_i + e_j - e_a - e_b.
void addden(int no, int nu, double* t, const double* eo, const double* ev);
// T(i,a) /= e_i - e_a.
void addden1(int no, int nu, double* t, const double* eo, const double* ev);
// Adds t(i,a) t(j,b) (iop 2: subtracts) at the position of the layout: 1 (j,b,i,a) of
// (no,nu,no,nu) with t1 given as nu x no; 2 (i,j,b,a) and 3 (i,j,a,b) of (no,no,nu,nu);
// 4 (a,j,b,i) and 5 (b,i,a,j) of (nu,no,nu,no); 6 (i,a,b,j) of (no,nu,nu,no).
void adt12(int iop, int no, int nu, const double* t1, double* t2, int layout);
// a(i,j) and a(j,i) both become their sum.
void symv1(double* a, int n);
// r(x,y,z,w) += s(x,y,w,z): r (n,n,n,m), s (n,n,m,n).
void vmcp(int n, int m, double* r, const double* s);
// r(z,w,x,y) := s(x,y,z,w): s (n,n,n,m), r (n,m,n,n).
void vmcp1(int n, int m, double* r, const double* s);
// r(x,y,w,z) := s(x,y,z,w): s (n,n,n,m), r (n,n,m,n).
void vmcp2(int n, int m, double* r, const double* s);
// sum over i,a,b,j of t(i,a,b,j) [2 k(i,a,b,j) - k(i,b,a,j)], k(i,a,b,j) = (ia|jb).
double ovlap_energy(int no, int nu, const double* t, const double* k);

}  // namespace korvid
