// Kernels on the node-shared blocks of the distributed CCSD: the in-place permutations, spin
// combinations, scalings and T1 T1 updates of cctensor.h and cccube.h, done by all processes of a
// node together. Each entry `X_smp` stands between two node barriers and lets every process of the
// node do its part `X_part(..., np, me)`; the parts of one call touch disjoint elements, so the
// parts of np processes run one after another give the serial kernel's result. With one process
// on the node a part is the serial kernel.
#pragma once
#include <cstdint>

namespace korvid {

// Block division of n items over np processes (declared with the iteration in ccpxj.h).
void div_even(int64_t n, int np, int me, int64_t& len, int64_t& start);

// tranmd (codes 12, 13, 14, 23, 24, 34, 231, 312, 341, 413, 1234) divided by the third (12, 34),
// the first (13, 14, 1234), the second (23, 24, 341, 413) or the fourth index (231, 312).
void tranmd_part(double* a, int n1, int n2, int n3, int n4, int code, int np, int me);
// insitu divided by the n4 blocks; w is the process's own scratch.
void insitu_part(int n1, int n2, int n3, int n4, double* w, double* a, int code, int np, int me);
// symt21 and desm21 divided by the first (12, 13, 14), the third (34) or the second index.
void symt21_part(double* a, int n1, int n2, int n3, int n4, int code, int np, int me);
void desm21_part(double* a, int n1, int n2, int n3, int n4, int code, int np, int me);
// mtrans on the n^4 array (codes 11 and 23), divided by the last index.
void mtrans_part(double* a, int n, int code, int np, int me);
// trant3 on the n^3 cube (codes 1 to 5), divided by the last index.
void trant3_part(double* a, int n, int code, int np, int me);
// transq divided by rows.
void transq_part(double* a, int n, int np, int me);
// a(i1..i2) := 0 (from 1), a(1..n) := b(1..n), x(1 + m incx) *= alpha: blocks of div_even.
void zeroma_part(double* a, int64_t i1, int64_t i2, int np, int me);
void veccop_part(int64_t n, double* a, const double* b, int np, int me);
void dscal_part(int64_t n, double alpha, double* x, int64_t incx, int np, int me);
// adt12 with layout 2 (T2(k,j,b,a) of (NO,NO,NU,NU) += T1(j,b) T1(k,a)), 3 (T2(k,j,b,a) +=
// T1(j,a) T1(k,b)), 4 and 5 (T2(c,j,b,f) of (NU,NO,NU,NO) += T1(j,b) T1(f,c)) and 6 (T2(i,a,b,j)
// of (NO,NU,NU,NO) += T1(i,a) T1(j,b)), divided by the fourth index; op 2 subtracts. T1 is NO x NU.
void adt12_part(int op, int no, int nu, const double* t1, double* t2, int layout, int np, int me);
// smt3four (out(a,b,c) = 2 (w(a,b,c) - w(b,a,c)) - w(a,c,b) + w(b,c,a)) and adt3den (w(a,b,c) /=
// s - ev(a) - ev(b) - ev(c)) divided by the third index.
void smt3four_part(int n, double* out, const double* w, int np, int me);
void adt3den_part(int n, double s, double* w, const double* ev, int np, int me);

// The node-shared entries (node barriers on entry and exit).
void tranmd_smp(double* a, int n1, int n2, int n3, int n4, int code);
void insitu_smp(int n1, int n2, int n3, int n4, double* w, double* a, int code);
void symt21_smp(double* a, int n1, int n2, int n3, int n4, int code);
void desm21_smp(double* a, int n1, int n2, int n3, int n4, int code);
void mtrans_smp(double* a, int n, int code);
void trant3_smp(double* a, int n, int code);
void transq_smp(double* a, int n);
void zeroma_smp(double* a, int64_t i1, int64_t i2);
void veccop_smp(int64_t n, double* a, const double* b);
void dscal_smp(int64_t n, double alpha, double* x, int64_t incx);
void adt12_2_smp(int op, int no, int nu, const double* t1, double* t2);
void adt12_3_smp(int op, int no, int nu, const double* t1, double* t2);
void adt12_4_smp(int op, int no, int nu, const double* t1, double* t2);
void adt12_5_smp(int op, int no, int nu, const double* t1, double* t2);
void adt12_6_smp(int op, int no, int nu, const double* t1, double* t2);
void smt3four_smp(int n, double* out, const double* w);
void adt3den_smp(int n, double s, double* w, const double* ev);

}  // namespace korvid
