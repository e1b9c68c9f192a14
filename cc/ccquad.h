// The quadruples corrections after CCSD: the records of their work files, the in-place
// permutations of their four-index arrays, the energy accumulations with the final assembly of
// the quadruples energies, and the memory plan of the quadruples step with the layout tests of
// its terms.
//
// Doubles-shaped arrays have the layout (NO,NU,NU,NO), first index fastest: R(i,a,b,j) belongs to
// the pair excitation i->a, j->b. For two of them <R,X>~ = sum R(i,a,b,j) [2 X(i,a,b,j) - X(i,b,a,j)].
// Indices of the interfaces count from 1.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// --- work-file records (units from NEWIO) ---
// The packed record of a sparse vector: 341 values, their 341 positions, the count.
inline constexpr int PACKED_ENTRIES = 341;
inline constexpr int PACKED_WORDS = 512;  // 341 * 8 + 342 * 4 bytes
// Writes v(1..n) as packed records from record rec on, keeping the entries above 1.0E-14 in
// magnitude; the last record holds fewer than 341 entries (possibly none). On return rec is the
// number of records written.
void wwp(int unit, int64_t n, int64_t& rec, const double* v);
// Zeroes v(1..n) and scatters the packed records from record rec on, up to the first one holding
// fewer than 341 entries; on return rec is the record after the last one read.
void rdvv(int unit, int64_t n, int64_t& rec, double* v);
// The packed block of virtual d (1..nu, NU^3 words in the quadruples) on NMRINT1: vrinpi_reset
// sizes VRINPI for nu virtual orbitals (VRINPI(1) = 1); wrpd writes block d from VRINPI(d) on and
// sets VRINPI(d+1); rdpd reads it back. A block outside the sized range stops the run.
void vrinpi_reset(int nu);
void wrpd(int d, int64_t words, const double* block);
void rdpd(int d, int64_t words, double* block);

// AABB41: code 1 or 2 the record of that number (n^2 words); any other code the n records
// n (code-3) + e + 2, e = 1..n, of n words each, as the columns of v (n x n).
void rinthh(int code, int n, double* v);
void vrinthh(int code, int n, const double* v);
// BBAA42: code 1 record 1 (n^2 words); any other code records 2..n+1 as the columns of v (n x n).
void rintpp(int code, int n, double* v);
void vrintpp(int code, int n, const double* v);
// QUADSVO set |code|: records l (|code|-1) + e, e = 1..l, of p^2 l words, record e holding v(e,m)
// for m = 1..p^2 l (v of l p^2 l words, e fastest). A negative code adds the records into v.
void rintvo(int code, int l, int p, double* buf, double* v);
void vrintvo(int code, int l, int p, double* buf, const double* v);
// BBBB43 record q (s + q p - 1) + t, q^2 r^2 words.
void rdvtij(int p, int q, int r, int s, int t, double* v);
void wrvtij(int p, int q, int r, int s, int t, const double* v);
// On EOMPPPP (records of n^3 words, n slices of n x n): exchanges slice y of record x with slice x
// of record y for every y < x; a and b receive one record each.
void ppex(int n, double* a, double* b);

// --- permutations ---
// In place on v of extents dims: new(i,j,k,l) = old at the letters of order ("jikl": old(j,i,k,l));
// the new extent of each index is its old one.
void permute4(double* v, const std::array<int, 4>& dims, const char* order);
// In place on an n^4 array; the new element (i,j,k,l) in terms of the old:
// 2 (i,l,j,k), 3 (i,k,l,j), 4 (l,k,i,j), 5 (k,j,l,i), 6 (j,i,k,l), 7 (i,k,j,l), 8 (k,j,i,l),
// 9 (k,l,i,j), 10 (i,l,k,j), 11 (l,j,k,i), 12 (k,i,j,l), 13 (j,k,i,l), 14 (l,j,i,k), 15 (l,i,k,j),
// 1 and every other code (i,j,l,k).
void mtransq(double* v, int n, int code);
// s(i,j,k,l) = r(j,l,i,k): r (nu,nu,no,no), s (no,nu,no,nu).
void trns(int no, int nu, const double* r, double* s);
// v(i,a,b,j) /= eo(i) + eo(j) - ev(a) - ev(b).
void t2den(double* v, const double* eo, const double* ev, int no, int nu);

// --- energies ---
// <r, x>~ of two doubles-shaped arrays.
double spin_dot(int no, int nu, const double* r, const double* x);
// w := the first-order doubles (ai|bj) / (eo(i) + eo(j) - ev(a) - ev(b)), s (no nu^2 words) the read buffer.
void first_order_doubles(int no, int nu, double* s, double* w, const double* eo, const double* ev);
// EN51(1) += <r, t>~, EN51(2) += <r, t1st>~; w receives t and then t1st, s is the read buffer.
void engy1(int no, int nu, double* s, const double* r, double* w, const double* eo, const double* ev);
// r := P(r); T4TOT(7) += <r,t>~ + ENTEMP(1), T4TOT(8) += <r,t1st>~ + ENTEMP(2); r := r / 2.
void engy1cr(int no, int nu, double* r, double* s, double* w, const double* eo, const double* ev);
// r := P(r), rq := P(rq); ENTEMP(1) := <r,t>~, ENTEMP(2) := <rq,t>~; both halved.
void engy1cra(int no, int nu, double* r, double* rq, double* w);
// The denominator pieces of renormalisation pass 1 or 2 (ZAPA; pass 2 also T4TOT(11), T4TOT(12)).
void engy3(int no, int nu, double* r, double* w, double* s, const double* eo, const double* ev, int pass);
// T4TOT(3..6) and ET3 from EN51 and the T2 T3 part in ET3.
void engy();
// x := <r, s>~, s unchanged on return.
void ovrl(int no, int nu, const double* r, double* s, double& x);
// The quadruples-corrected energies T4TOT(13..28) and the two denominators.
void drsumaq();

// --- rank-one intermediates ---
// Forms and stores the intermediates the quadruples terms read: on AABB41 Ihh (record 1) and the
// four-index Ihhhh (records 3..NO^2+2, one column (k,l) each), on BBAA42 Ipp (record 1), the eight
// doubles-shaped sets X1..X8 on QUADSVO and the packed particle blocks Pd on NMRINT1 (VRINPI).
// a (NU^3), b and c (NO^2 NU^2 each) and d (max(NU^3, NO^2 NU^2)) are work arrays; sets NN and
// NEWIO(1) := 61.
void rank1(int no, int nu, double* a, double* b, double* c, double* d);
// One renormalisation pass (1: tau = t plus the singles products, 2: the singles products alone):
// RENOQ from the overlaps of tau with t and t1st, the doubles-shaped products R of tau with t, and
// engy3 of R. ihh (NO^2), ipp (max(NU^3, NO^2 NU^2)), s (NO NU^2), t3a, t4a, ta, r (NO^2 NU^2) are
// work arrays; half is 0.5.
void t2wt2sq(int no, int nu, double* ihh, double* ipp, double* s, double* t3a, double* t4a, double* ta, double* r,
             const double* eo, const double* ev, double half, int pass);

// --- kernels of the T2-squared terms ---
// For every virtual d: C(xy,q) -= sum_z S(x,y,z) Y_d(z,q), C (NU^2, NO^2), Y_d the d-th block of
// NU NO^2 values of y, with S the packed particle block Pd of NMRINT1 (mode 1), Pd(z,y,x) (mode 2)
// or 2 Pd(z,y,x) - Pd(x,y,z) (any other mode); s is an NU^3 work cube.
void hpvvoe(int mode, int no, int nu, double* s, const double* y, double* c);
// C(z,c) := -sum_{x,y} r(x,y) [2 (cz|yx) - (cx|yz)], C NU x NU, r an NU x NU matrix; s an NU^3
// work cube. Sets NN(4), NN(5).
void vt4(int no, int nu, const double* r, double* s, double* c);

// The hole-hole T2-squared term, added into r (doubles-shaped, cleared by the caller): w0
// (max(NU^3, NO^2 NU^2)), w1, w2, w3 (NO^2 NU^2 each) and w4 (NO^4) are work arrays. Reads the
// rank-one files (Ihh, Ihhhh, X1, X2, X5) and the four-occupied integrals.
void t2hht2sq(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* r);

// The particle-particle T2-squared term, added into r: w0, w2, w4, w5 (max(NU^3, NO^2 NU^2)) and
// w1, w3, w6 (NO^2 NU^2) are work arrays. Reads Ipp, X1, X2, X4 and the four-virtual integrals.
void t2ppt2sq(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* w5, double* w6,
              double* r);

// The hole-particle T2-squared term, added into r: w0..w4, w6, w7 (NO^2 NU^2) and w5
// (max(NU^3, NO^2 NU^2)) are work arrays. Reads Ihh, Ihhhh, Ipp, X1, X2, X6, X7, X8, the packed
// particle blocks and the (ai|bj) and (ab|ij) integrals.
void t2hpt2sq(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* w5, double* w6,
              double* w7, double* r);

// --- triples kernels ---
// Over every ordered occupied triple (i,j,k) except i = j = k, with X_ijk the stored triples block of
// bank 1 (the "q" kernels: the moment block of bank 2) in the orientation of (i,j,k) and s an NU^3
// buffer:
// symt3: v(a,b,c) := 2 v(a,b,c) - v(a,c,b) - v(b,a,c) (code 1) or - v(c,b,a) (code 6), in place.
void symt3(double* v, int n, int code);
// A(a,i) += sum_{b,c} [X_ijk(a,b,c) - X_ijk(b,a,c)] [2 B(j,b,c,k) - B(j,c,b,k)], A NU x NO; B in the
// doubles layout, restored on return. t1wt3int leaves A transposed to NO x NU.
void t1wt3int(int no, int nu, double* s, double* a, double* b);
void t1wt3q(int no, int nu, double* s, double* a, double* b);
// A(a,b,i,j) += sum_c symt3_6(X_ijk)(a,b,c) B(c,k); A (NU,NU,NO,NO), B NU x NO.
void t2ft3int(int no, int nu, double* a, double* s, const double* b);
void t2ft3q(int no, int nu, double* a, double* s, const double* b);
// A(a,b,k,i) += sum_{e,f} B(a,e,f,j) symt3_1(X_ijk)(e,f,b); A (NU,NU,NO,NO), B (NU,NU,NU,NO).
void t2wt3p(int no, int nu, double* a, double* s, const double* b);
void t2wt3pq(int no, int nu, double* a, double* s, const double* b);
// A(l,b,c,i) -= sum_a B(l,a,j,k) [2 X_jki - X_kji](a,b,c), A(l,c,b,i) += sum_a B(l,a,j,k) X_ijk(a,b,c);
// A (NO,NU,NU,NO), B (NO,NU,NO,NO). vewt3 the same with A (NU,NU,NU,NO) and B (NU,NU,NO,NO).
void t2wt3h(int no, int nu, double* a, double* s, const double* b);
void t2wt3hq(int no, int nu, double* a, double* s, const double* b);
void vewt3(int no, int nu, double* a, double* s, const double* b);
// A(l,c,k,i) += sum_{a,b} B(l,a,b,j) symt3_1(X_ijk)(a,b,c); A (NO,NU,NO,NO), B (NO,NU,NU,NO).
void vmwt3(int no, int nu, double* a, double* s, const double* b);

// The T1 T3 term with the moment blocks: r (NO^2 NU^2) receives it; t1 (NO NU), x (max(NO^3 NU,
// NO NU^3)), tt (NO^2 NU^2), s (NU^3) and z (NO NU) are work arrays.
void wt1t3(int no, int nu, double* r, double* t1, double* x, double* tt, double* s, double* z);
// The layout test of the T1 T3 term and its call, its arrays from v(1) on.
void drwt1t3(int no, int nu, double* v, int64_t need);

// The T2 T3 term with the divided triples: EN51 receives its two contractions, ET3 := EN51, r is
// cleared on return. z (NO NU), s (max(NU^3, NO^2 NU^2)), vea (NO NU^3), h (NO^2 NU^2), wm
// (max(NU^3, NO^3 NU)) and r (NO^2 NU^2) are work arrays.
void t2wwt3(int no, int nu, double* z, double* s, double* vea, double* h, double* wm, double* r, const double* eo,
            const double* ev);

// --- completely renormalised terms ---
// The rank-one records the first-order doubles change: Ihh2 (AABB41 record 2), Ihhhh2 (AABB41 set
// 4), X5' and X6' (QUADSVO sets 5 and 6) and X4' with the particle-particle records (set 4). a (NO NU^2),
// b, c (NO^2 NU^2) and d (max(NU^3, NO^2 NU^2)) are work arrays.
void rank1cr(int no, int nu, double* a, double* b, double* c, double* d, const double* eo, const double* ev);
// C(z,c) := -sum_{x,y} r(x,y) [2 E_c(x,y,z) - E_c(x,z,y)], E_c the particle-particle record of c.
void vt4cr(int nu, const double* r, double* s, double* c);
// The four-hole two-particle intermediate of every occupied pair (i,j), on BBBB43 record
// i + NO (j-1) at (x,y,q,p): B_ij = sum_c t(pi,cx) R6(jq,yc) + sum_c t(ji,yc) R7(pq,xc)
// - sum_k t(ki,yx) W(j,p,k,q) / 2, then symvt. s (NO NU^2), t, uu, v, w, b (NO^2 NU^2), hh (NO^4).
void inth4p2m(int no, int nu, double* s, double* t, double* uu, double* v, double* w, double* hh, double* b);
// For every pair i <= j of BBBB43 records (i,j) and (j,i): element (x,y,q,p) of the one and (y,x,q,p)
// of the other both become their sum (for i = j within the one record); r, s hold a record each.
void symvt(int no, int nu, double* r, double* s);

// The renormalised particle-particle term on the particle-particle records, into r, ended by
// engy1cr: w0, w2 (max(NU^3, NO^2 NU^2)), w1, w3, w6 (NO^2 NU^2), w4, w5 (NU^3) are work arrays.
void t2ppt2sqcr(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* w5, double* w6,
                double* r, const double* eo, const double* ev);

// The renormalised hole-hole term from the four-hole two-particle records of BBBB43, into r (with
// Ihhhh, X1, X2, Ihh) and rq (with Ihhhh2, X5', X6', Ihh2), ended by engy1cra and engy1cr. s (NO NU^2),
// ihh2 (NO^2), h1..h4 (NO^4), x2a, x6a, x1a, x5a, k1, k2, r, rq (NO^2 NU^2) are work arrays.
void t2hhvt(int no, int nu, double* s, double* ihh2, double* h1, double* h2, double* h3, double* h4, double* x2a,
            double* x6a, double* x1a, double* x5a, double* k1, double* k2, double* r, double* rq, const double* eo,
            const double* ev);

// --- the quadruples step ---
// The four-virtual intermediate (EOMPPPP records) and the doubles-shaped S6, S7 (CCT2AMP records 6, 7).
void intquat2q(int no, int nu);
// The triples intermediates of the moment pass, then wdex and intquat2q.
void drintriq(int no, int nu, int label);
void drinthm(int no, int nu, double* v, int64_t need);
void tqf12(int no, int nu, double* v, const double* eo, const double* ev, int64_t need);
void tqfcr(int no, int nu, double* v, const double* eo, const double* ev, int64_t need);
void drt4(int no, int nu, const double* eo, const double* ev);
// The quadruples step after converged CCSD: work files, triples passes, the triples energies,
// the memory plan and both groups of terms, the T4TOT energies.
void drquads(int no, int nu, const double* eocc, const double* evir);

// --- memory plan ---
struct QuadsPlan {
    int64_t rank1, t2hpt2, t2ppt2, t2hht3, t2wwt3;  // pool indices the terms would reach
    int64_t need;                                   // words of the block the step reserves
};
// The plan above the pool index base; every figure includes base.
QuadsPlan quads_plan(int no, int nu, int64_t base);
// Prints the five requirement lines with the free words of the pool.
void print_quads_plan(const QuadsPlan& plan, int64_t free);
// The layouts of the terms, in the order they run: the end index (one past the last word) each
// tests against the reserved block, and the message that stops the run when the block is smaller.
enum class QuadsLayout {
    wt1t3, t2wwt3, rank1, t2hpt2sq, t2ppt2sq, t2hht2sq, engy_hh, t2wt2sq, ppex, rank1cr, inthm, t2ppt2sqcr, t2hhvt
};
int64_t quads_layout_end(QuadsLayout which, int no, int nu);
const char* quads_layout_message(QuadsLayout which);
// Stops the run with the layout's message when need is below its end index.
void quads_layout_test(QuadsLayout which, int no, int nu, int64_t need);
// The figure of the completely renormalised terms, printed before they run.
int64_t quads_cr_words(int no, int nu);

}  // namespace korvid
