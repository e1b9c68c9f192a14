// SCF convergers: DIIS interpolation of the Fock matrix, the adaptive level shift, the
// second-order (quasi-Newton) orbital rotations and the direct energy minimisation of RHF.
// Square matrices are column-major; packed symmetric matrices hold the lower triangle by rows.
// Arguments that the callers pass but these routines never read are kept for a stable call shape.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// ---- DIIS ---------------------------------------------------------------------------------------

// Error matrix of one iteration: for each column c of A, v = P*A(:,c) and E(i,c) = v.X(:,i) (set
// when k = 1, added otherwise); when k = kmax, E becomes E - E^T. With A = F, P = D, X = S
// (k = kmax = 1) E = S*D*F - F*D*S. P packed, A, X, E square n by n; v work of n; nn = n*n.
void diiser(const double* a, const double* p, const double* x, double* e, double* v, int n, int nn, int k,
            int kmax);

// One DIIS step. fa/fb packed Fock matrices (replaced by the interpolated ones once two iterations
// are stored); ea/eb AO-basis error matrices (replaced by their orthonormal-basis forms); beta
// matrices take part only for scftyp "UHF". Work: w1 n*n, a MAXDII^2, c and ipvt MAXDII, w2 n.
// b the packed history of length lb; iodiis the work file's record index (nrec entries).
// itdiis >= itlim only closes (and deletes) an open work file. derr returns the DIIS error.
void diis(const Word8& scftyp, int iw, int& itdiis, const double* q, double* fa, double* fb, double* ea, double* eb,
          double* w1, double* a, double* c, int32_t* ipvt, double* b, int32_t* iodiis, double* w2, int n, int l2,
          int nn, int itlim, int lb, int nrec, double& derr, int& closed, int prinit);

// The n by n equations of the last n-1 stored iterations (with the constraint row and column)
// from the packed history b of order m, into the square matrix a.
void diiseq(double* a, int n, const double* b, int unused, int m);

// Antisymmetric part in place: A(j,i) -= A(i,j), A(i,j) = -A(j,i), zero diagonal.
void submt(double* a, int n);

// ---- level shift ----------------------------------------------------------------------------------

// Adapts the shift of ACONV and adds it to the open (half) and virtual diagonal of F through
// HAO = (A B) H (A B)^T. A packed order n, B n rows by nmo columns; h, hao work of l2;
// w1 n*n and w2 n work; x is not read. k is the shift-change counter shared with extrap.
void levels(double* f, const double* a, const double* b, double* h, double* hao, double* w1, double* w2, int nmo,
            int n, int l2, int x, int iter, int nocc, int nopen, double de, double dep, double diff, int& k,
            int adapt, int safe, int zero);

// ---- second-order SCF -----------------------------------------------------------------------------

// Orbital gradient G(i,a) = -(C^T F C)(a,i), occupied i then virtual a, tiny elements zeroed.
void sograd(double* g, const double* f, const double* c, double* v, int nrot, int nocc, int nmo, int n,
            double& gmax);
// ROHF gradient from the alpha and beta gradients.
void sogrro(double* g, const double* ga, const double* gb, int nrot, int unused1, int unused2, int nmo, int na,
            int nb, double& gmax);
// Diagonal inverse Hessian 1/(e(j) - e(i)) over the rotation pairs (200 for near-degenerate pairs).
void sohess(double* h, const double* e, int unused, int nmo, int na, int nb);
// Quasi-Newton step from the history on the sequential file iunit; s: previous step in, new
// step out. gmax is set to -123.0 when a fragment run gets no usable step.
void sonewt(const double* h, const double* g, const double* gp, double* s, double* w1, double* w2, double* w3,
            double* x, double* y, double* hy, double& gmax, int nrot, int& itso, int iunit);
// Rotates the orbitals C (n by nmo) by the orthonormalised exp-like matrix of step x.
void sotran(const double* x, double* c, double* u, double* q, int unused, int nmo, int n, int na, int nb,
            double gmax);

// ---- direct energy minimisation (RHF) -------------------------------------------------------------

// What a DEM energy evaluation needs: the AO matrices of the RHF driver, work arrays and the
// integral-file buffers of its Fock build. Packed matrices have n(n+1)/2 words, square ones n*n.
struct DemWork {
    const double* v;    // orbitals of this iteration (n by nmo), the basis of the MO Fock matrix
    const double* h;    // packed core Hamiltonian
    const double* s;    // packed overlap
    double* vnew;       // square work: orbitals of a search point
    double* fao;        // packed work: AO Fock matrix of a search point
    double* d;          // packed work: density of a search point
    double* w1;         // square work
    double* w2;         // square work
    double* e;          // n words of work
    double* buf;        // integral values buffer
    int32_t* ix;        // integral labels buffer
    int64_t nintmx;
    const int32_t* ia;  // packed-index table
    int nmo;
};

// Scales the occupied-virtual block (a,i), i <= nocc < a <= nmo, of the packed F by tau.
void demscl(double* f, double tau, int nocc, int nmo);
// Electronic energy of the orbitals from F with its occupied-virtual block scaled by tau.
double demrhf(double tau, const double* f, const DemWork& w, int n, int l2, int nocc, int nopk);
// Univariate search on tau; F (MO basis, packed) comes back with its occupied-virtual block
// scaled by the chosen tau. nstep: the search point taken (8 when the search ran out).
void demhf(int iw, int print, double eelec, double enucr, double* f, const DemWork& w, int n, int l2, int nocc,
           int& nstep, int nopk);

// ---- RHF driver helpers ----------------------------------------------------------------------------

// Factor by which a later geometry of a search loosens the SCF thresholds, from the RMS gradient.
double rhf_loosening(double grms);
// Lagrangian pieces of the debug print: FV(:,i) = F V(:,i) for i = i1..i2 (F packed through ia),
// and R(j,i) = f_i FV(:,i).V(:,j) with f_i 2 for i <= nocc, else 1.
void makfv(const double* f, const double* v, double* fv, double* w, const int32_t* ia, int i1, int i2, int nbf,
           int ldv);
void makeij(const double* v, const double* fv, double* r, double* w, int ni, int nj, int nbf, int nocc, int ld);

}  // namespace korvid
