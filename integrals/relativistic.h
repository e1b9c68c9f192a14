// Scalar relativistic one-electron Hamiltonians (RESC, Douglas-Kroll orders 0 to 3), the
// p.V.p integrals they need, the transform back to the contracted basis and the extended
// precision path for badly conditioned uncontracted bases.
#pragma once
#include <cstdint>
#include <vector>

#include "input/relwfn.h"

namespace korvid {

// <grad mu | V | grad nu> over the current shell table, V the attraction of all nuclei; packed,
// l2 words. Shell pairs are dealt out by the load-balance type of PAR and summed. monomer
// returns 0 (no energy-decomposition step).
void pvpint(double* pvp, int64_t l2, int print, int& monomer);
// The share of one process (rank me of nproc, dealt by turn, or by the shared counter when
// dlb is set); no summation.
void pvp_share(double* pvp, int64_t l2, int nproc, int me, bool dlb);
// The p.V.p form of one-dimensional factors f (powers 0..lit, 0..ljt, leading dimension 9):
// d(i,j) = [2 ai f(i+1) - i f(i-1)] x [2 aj f(j+1) - j f(j-1)], i < lit, j < ljt.
void qrdderij(double d[][9], const double f[][9], int lit, int ljt, double ai, double aj);

// The momentum representation of a packed overlap s and p^2 = 2T over l1 functions: U (l1 x nq,
// U^T S U = 1, U^T (2T) U diagonal), SU = S U and the eigenvalues p2 (ascending).
struct Momentum {
    int nq = 0;
    std::vector<double> u, su, p2;
};
// ri selects the symmetry-adapted (or spherical-contaminant free) orthonormal basis.
Momentum qrsxu(const double* s, const double* p2mat, int l1, int ri);
// Canonical orthonormalisation of a packed overlap of order n (destroyed): X (n x n, the first
// nq columns kept) and nq; functions with overlap eigenvalues below thresh are dropped.
void onbas(double* s, std::vector<double>& x, int n, int& nq, double thresh, bool extended);

// The steps of higher areas the one-electron driver calls: the point-group symmetrisation of a
// packed matrix over the contracted shell table (the SCF's symh), and the effective-fragment
// terms of record 11 (record 89 with them alone). The main program fills them.
struct OneeiSteps {
    void (*symh)(double* h, double* q, const int32_t* ia) = nullptr;
    void (*efp)() = nullptr;
    // A step on a cut elongation chain: record 11 gains the attraction to the cut-off nuclei.
    void (*elg_cut)() = nullptr;
};
inline OneeiSteps ONEEI_STEPS;

// Kinetic free-particle energy E - c^2 written without the cancellation of two numbers near c^2.
inline double kinetic_energy(double p2, double c2, double e) { return c2 * p2 / (e + c2); }

// The relativistic H over l1 functions (packed, l2): h holds T + V on entry, s, t the overlap and
// kinetic energy, pvp the p.V.p matrix. Records 11 and 13 (and the relativistic records) are
// rewritten. order: 0 RESC-form to 3 (12 and above as the Douglas-Kroll code takes them).
void rescx(double* h, const double* s, const double* t, const double* pvp, int l1, int64_t l2, int print,
           int monomer);
void qrelx(double* h, const double* s, const double* t, double* pvp, int l1, int64_t l2, int print, int monomer);
// The same operators without records: h receives the Hamiltonian (packed), tr the relativistic
// kinetic energy (packed) when not null.
void resc_operator(double* h, double* tr, const double* s, const double* t, const double* v, const double* pvp,
                   int l1, int ri);
void dk_operator(double* h, double* tr, const double* s, const double* t, const double* v, const double* pvp, int l1,
                 int ri, int order);

// Packed matrix a over the uncontracted basis to the contracted one with record 389: on return
// the leading nc(nc+1)/2 words of w and a hold C^T A C; kind -1 for an antisymmetric matrix.
// Written to record nrec (length len) when nrec > 0.
void contram(double* w, double* a, int64_t len, int nrec, int kind);
// The same for the uncontracted functions uoff+1..uoff+nu and contracted ones coff+1..coff+nc
// (a decomposition stage's atoms): a holds their packed matrix of order nu.
void contram_block(double* w, double* a, int64_t len, int nrec, int kind, int uoff, int nu, int coff, int nc);
// The same with the matrix c (nu x nc, column-major) given.
void contract_packed(const double* c, int nu, int nc, const double* a, double* out, int kind);

// ---------------------------------------------------------------- extended precision
// The extended type, qepslon and iqtest live with the $RELWFN reader (input/relwfn.h).
// Jacobi diagonalisation of a packed extended matrix of order n (destroyed): eigenvalues
// ascending, eigenvectors (column-major, leading dimension ldv).
void qjacdg(qreal* a, qreal* v, qreal* e, int ldv, int n);
// Packed matrix (double when ext is null) to eigenvalues and vectors through the extended Jacobi.
void dqdiag(const double* a, const qreal* aext, double* vec, double* eig, int ldv, int n);
// Extended S and T over the shell table (packed, l2 each).
void qstv_matrices(qreal* qs, qreal* qt, int64_t l2);
// S and T in extended precision, records 394, 395, 12 and 13; S and T get the rounded values.
void qsandt(double* s, double* t, qreal* qs, qreal* qt, int64_t l2, int print);
// The extended T of record 395 in the orthonormal basis X (l1 x nq), diagonalised: c (leading
// dimension l1) and p2 = 2 x eigenvalues.
void qkin2(const double* x, double* c, double* p2, int nq, int l1, int64_t l2);


// One pass of the normalised elimination of the small component over the loaded basis copy:
// kind 1 takes the kinetic energy K of the loaded coefficients off record 13; kind 0 sets record
// 11 to V + T + A/(4c^2) (A their p.V.p matrix, T record 13) and record 12 to S + K/(2c^2). v
// holds H - T on entry; a, k are work.
void handtr(double* a, double* v, double* k, int64_t l2, int kind, int print, int dbg);

}  // namespace korvid
