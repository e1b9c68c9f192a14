// The spin-orbit matrix over every Ms component of every spin-free state: its diagonal, its
// diagonalisation, the report of the spin-mixed states and the punched $SPNORB group.
//
// Basis: block by block, state by state, Ms from +S down to -S; block m has mult[m-1] = 2S+1
// and nstate[m-1] states. Matrices are complex, column-major with leading dimension N, in cm-1.
// Per-state arrays (energies e) are L x M with L = TRNMOM.mxst, M = TRNMOM.numci.
#pragma once
#include <complex>
#include <cstdint>

namespace korvid {

using cplx = std::complex<double>;

// cm-1 per hartree in the spin-orbit code.
inline constexpr double kSoHartreeCm = 219478.36857;

// Position (from 1) of component c of state s of block m (all from 1).
int so_position(const int32_t* mult, const int32_t* nstate, int m, int s, int c);

// Puts (E - Eref) in cm-1 on the diagonal of h and into diag; returns Eref (hartree). rstate
// 1000*m + k names the reference state (0: state 1 of block 1); a state that does not exist
// stops the run with the ILLEGAL NZSPIN lines.
double addzero(int n, cplx* h, double* diag, const double* e, const int32_t* mult, const int32_t* nstate,
               int32_t rstate);
// The same with the spin-free effective Hamiltonian hmp (L x L x M, hartree) of every block on
// equal-Ms blocks; punches the matrix after its heading.
double add0mp(int n, cplx* h, double* diag, const double* e, const double* hmp, const int32_t* mult,
              const int32_t* nstate, int32_t rstate);

// Punches, diagonalises (h becomes the eigenvectors, w the eigenvalues) and reports the
// spin-mixed states and the coupling constants (master only). rwork 3N doubles, cwork 2N
// elements; label receives the state label of each spin-mixed state. full and one are the
// (t, L, L, M, M) coupling sums in cm-2 (set 1 read); ncol 1 prints the FULL column alone.
void hsores(int n, cplx* h, double* w, double* rwork, cplx* cwork, const int32_t* nstate, const int32_t* mult,
            const double* e, int32_t* label, int ncol, const double* full, const double* one, int prtvec,
            int32_t rstate, int t, const char* name);

// The number of leading entries of e[0..k) within 1e-6 of e[0].
int nether(const double* e, int k);

// Prints the complex n x n matrix a; mode 0 labels the columns with energies e and ids id, mode 1
// with Jz values e and the rows with id (master).
void zprsql(int m, int n, const cplx* a, const double* e, const int32_t* id, const int32_t* mult, const int32_t* nstate,
            int unit, int mode);
// Punches nrow rows of ncol columns of a (master).
void zpusql(const cplx* a, int nrow, int ncol, int lda);

}  // namespace korvid
