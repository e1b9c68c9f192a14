// Routines on N x N x N cubes of doubles (column-major, first index fastest) and on the occupied
// triples of the noniterative triples: the shared helpers of the triples assembly, the
// distributed triples, the quadruples, the equation-of-motion and the moment-method corrections.
// Every routine works in place on the caller's arrays and keeps no state. Indices of the
// interfaces count from 1.
#pragma once
#include <cstdint>

namespace korvid {

// Permutes the cube in place; the new B in terms of the old A: 2 B(x,y,z) = A(y,x,z),
// 3 A(z,y,x), 4 A(y,z,x), 5 A(z,x,y), any other code A(x,z,y).
void trant3(double* a, int n, int code);
// A := A + P(A) for the pair of positions of the code (12, 13, any other 23): both elements of a
// pair get their sum, an element on the pair's diagonal is doubled.
void symt311(double* a, int n, int code);
// A(x,x,x) := 0.
void zerot3(double* a, int n);
// A(a,b,c) *= 1 / (d - e(a) - e(b) - e(c)).
void adt3den(int n, double d, double* a, const double* e);
// Number of the occupied triple i >= j >= k (not all equal), from 1 in the order i, j, k.
int it3(int i, int j, int k);
// S(a,b,c) := 2 (A(a,b,c) - A(b,a,c)) - A(a,c,b) + A(b,c,a).
void smt3four(int n, double* s, const double* a);
// S := smt3four(T3); Z(:,I) += S(NU x NU^2) B(:,:,J,K); Z is (NU,NO), B (NU,NU,NO,NO).
void t1wt3ijk(int ii, int jj, int kk, int no, int nu, double* z, const double* b, const double* t3, double* s);
// The singles contributions of a triple over its distinct index orders; t3 is left permuted.
void drt1wt3ijk(int i, int j, int k, int no, int nu, double* z, const double* b, double* t3, double* s);
void drt1wt3ij(int i, int j, int no, int nu, double* z, const double* b, double* t3, double* s);
void drt1wt3jk(int i, int j, int no, int nu, double* z, const double* b, double* t3, double* s);

// The number of occupied triples of the first bank, it3(no, no, no - 1) (0 for one orbital).
int64_t t3_bank(int no);
// Record rec + t3_bank(no) of CCT3AMP (the second bank of triples blocks), nu^3 words.
void wrt3q(int64_t rec, int no, int nu, const double* buf);
// The nu^3 block of the occupied triple (i,j,k) in any order (not all equal) from bank 1 / bank 2
// of CCT3AMP, turned to the orientation of (i,j,k).
void rdt3n(int i, int j, int k, int nu, double* x);
void rdt3q(int i, int j, int k, int no, int nu, double* x);
// buf := record 1 of CCT1AMP; the (T) singles correction 2 sum buf z into CCRENO member 16.
void t1sq(int no, int nu, double* buf, const double* z);

}  // namespace korvid
