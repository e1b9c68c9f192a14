// The noniterative triples of the closed-shell coupled-cluster program: the T1-dressed integrals
// and the particle and hole intermediates, the assembly of the triples blocks of every occupied
// triple with their energy sums, the memory drivers and the triples energies.
//
// Layouts (NO correlated occupied, NU virtual orbitals, column-major, indices from 1 in the
// comments): T1(i,a) (NO,NU); T2(a,b,j,i) = t(ij,ab) (NU,NU,NO,NO); VE(x,y,z,m) = (xz|ym)
// (NU,NU,NU,NO); V3(l,c,k,j) = (lj|kc) (NO,NU,NO,NO); B(x,y,p,q) = (xp|yq) (NU,NU,NO,NO); the
// intermediates VEm and V3m in the layouts of VE and V3; cubes W, M, S (NU,NU,NU); the singles
// accumulator Z(a,i) (NU,NO).
#pragma once
#include <cstdint>

namespace korvid {

// The triples intermediates: label 0 "NONITERATIVE TRIPLES ", 1 "EOMCCSD INTERMEDIATES".
void drintri(int no, int nu, int label);
void drintri2(int no, int nu, int label);
void intqua(int no, int nu, double* t1, double* w1, double* w2, double* w3);
void intrip(int no, int nu, double* w1, double* t1, double* w2, double* w3, double* w4);
void intripl(int no, int nu, double* w1, double* t1, double* w2, double* w3, double* w4);
void intrih(int no, int nu, double* w1, double* t1, double* w2, double* w3, double* w4, double* w5);
void intrip2(int no, int nu, double* w1, double* w2, double* w3, double* w4);
void intrih2(int no, int nu, double* w1, double* w2, double* w3, double* w4, double* w5);

// The assembly passes over the occupied triples.
void t3wt2(int no, int nu, double* z, double* t2, double* v3, double* ve, double* w, double* s, double* b, double* t1,
           const double* eocc, const double* evir);
void t3wt2q(int no, int nu, double* z, double* t2, double* v3, double* ve, double* w, double* s, double* b, double* t1,
            const double* eocc, const double* evir);
void t3wt2n(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* s, double* b,
            const double* eocc, const double* evir, int onepass);
void t3wt2nq(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* s, double* b,
             const double* eocc, const double* evir);
void t3wt2p(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* s, double* b,
            const double* eocc, const double* evir);
void t3wt2nn(int no, int nu, double* t1, double* t2, double* v3m, double* vem, double* m, double* w, double* b,
             double* v3, double* ve, const double* eocc, const double* evir);

// The connected block of the triple (i,j,k) (from 1, i >= j >= k, not all equal) in its final
// orientation, cube(a,b,c) for i->a, j->b, k->c, with its diagonal zeroed; v3 and ve are V3 and VE
// or the intermediates in their layouts.
void t3_block(int i, int j, int k, int no, int nu, const double* t2, const double* v3, const double* ve, double* w);

// The standard pass over the occupied triples whose number in the visiting order (i > j > k, then
// (i,j,j), then (i,i,j)) is me modulo nproc: E[T] into CCRENO 15, the terms 4 and 5 and the
// singles accumulator Z (NU,NO), all partial sums of this share; w and s are cube scratch.
void t3_standard_share(int no, int nu, double* z, const double* t2, const double* v3, const double* ve, double* w,
                       double* s, const double* b, const double* t1, const double* eocc, const double* evir, int keep,
                       int nproc, int me);
// After the pass: the singles energy (CCRENO 16) from the complete Z, and the first-order singles
// on record 4 of CCT1AMP; s is NO NU scratch.
void t3_singles_tail(int no, int nu, double* z, double* s, const double* eocc, const double* evir);

// The memory drivers and the energies.
void drt3wt2(int no, int nu, const double* eocc, const double* evir);
void drt3wt2q(int no, int nu, const double* eocc, const double* evir);
void drt3wt2n(int no, int nu, const double* eocc, const double* evir, int onepass);
void drt3wt2nq(int no, int nu, const double* eocc, const double* evir);
void drt3wt2p(int no, int nu, const double* eocc, const double* evir);
void drt3sqtot(int no, int nu, const double* eocc, const double* evir);
void t3squatot(int no, int nu, double* t1, double* t2, double* b, double* y, const double* eocc, const double* evir);
void drsuma(int no, int nu, const double* eocc, const double* evir, int method);

// Words needed by the memory drivers (the plans of their work arrays).
int64_t t3wt2_words(int no, int nu);
int64_t t3wt2n_words(int no, int nu, int onepass);
int64_t t3sqtot_words(int no, int nu);

}  // namespace korvid
