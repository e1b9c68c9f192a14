// The readers and routines that fill the records of core/records/symmetry.h.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/symmetry.h"

namespace korvid {

// ---- Representations (symrep.cpp) ----
// Rebuilds the irreps, matrices, characters and products of the current group.
void symorb();
// The 14 labels for the group code and NAXIS; print: warnings on this process.
void symbol(Lab4* label, bool print);
void dsymbl(Lab4* label, char letter);
[[noreturn]] void icosym(bool print);
bool abelpt();
void symoff();
void symon();
// Character table of the last symorb: chr(g, irrep).
double symchr(int g, int irrep);
// First representation-matrix element of an irrep (1-based element numbering of repmat).
int symrep_first(int irrep);

// Gram-Schmidt of n columns (length n, leading dimension ld); norms before scaling.
void symsmd(double* v, double* norms, int n, int ld);
void symsmc(double* vre, double* vim, double* norms, int n, int ld);

// ---- SALCs (salc.cpp) ----
// Builds the SALC matrix (record 44), IPA and the block offsets.
void cipa(bool print, bool master);
// The SALC matrix of the last set-up, NUM x NUM column-major.
const std::vector<double>& salc_matrix();
void symprp(const double* a, int n, int m, int ld);
void symprv(const double* a, const double* e, int n, int m, int ld);

// ---- Spherical operations and whole-basis matrices (sphops.cpp, sphtrn.cpp) ----
void sphtrf(const int& print);
void sphcut(const int& print);
void sphprt();
void sphmat(double* v, int ldv, const int& mode, const int& trans);
void sphbck(double* c, double* v, double* wrk, int ldc, const int& print);
void sphbcku(double* u, int n, int ldu, int& nsph);

// ---- Orthonormal symmetry orbitals (qmtsym.cpp) ----
// s packed overlap; h packed work of M(M+1)/2; q (l0 x l0) receives Q; e work of l0.
void qmtsym(const double* s, double* h, double* q, double* e, double* wrk, int* iwrk, int& nqmt, int l0, int l1, int l2,
            int print);
// Eigenpairs of the packed matrix h of order n in the orthonormal basis, ascending.
void symdia(double* h, double* v, double* e, double* wrk, int* iwrk, int n, int l1, int ldv);

// ---- Orbital labels, phases, gradient symmetry (symlab.cpp) ----
void stfase(double* v, int ldv, int n, int m);
// label[0..nmo-1]; t the Q matrix (read only); s packed overlap; v orbitals; wrk not used.
void symmos(Lab4* label, double* t, const double* s, double* v, double* wrk, int nqmt, int l0, int nmo, int ldv);
void symeg(double* g);

// ---- Products (symmul.cpp) ----
// Multiplication table from the characters chr[(g-1) + MXOPS*(irrep-1)].
void symmul_table(const double* chr, bool print);
// Coupling-coefficient check over every product; stops the run on failure.
void symcup(const double* chr, bool print, bool master);

// ---- Spherical tables (spheri.cpp) ----
void sphmak(int print, double* qn, double* s, double* t, double* st, double* tst, double* s1, double* p, double* d,
            double* f, double* g);
void sphset(const int& print, double* qn, double* s, double* t, double* st, double* tst, double* w1, double* w2,
            double* p, double* d, double* f, double* g);
// Frame matrix of shell type l (1 p .. 4 g): column j is frame component j over the input
// components; normalised rescales it to normalised components.
void sph_frame_matrix(int l, double* c, bool normalised);
// Convenience: sphset with its own work space.
void sphset_auto(int print);

}  // namespace korvid
