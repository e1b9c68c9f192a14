// Grid-free DFT: the functionals as matrix functions of the density-operator matrix, the density
// operators from the overlap integrals of dft/gfovl.h, the SCF step and the integral phase.
#pragma once
#include <cstdint>

namespace korvid {

// ---- matrix functions (all matrices n x n, column-major) ----------------------------------------

// Diagonalises the symmetric a (its lower triangle, elements below 1e-10 taken as 0): eigenvectors
// into the columns of u, eigenvalues into e and into the first n elements of a. Stops on failure.
void dftjac(double* a, double* u, int n, double* e);
// m(i,j) = sum_k f_k u(i,k) u(j,k), with f_k on entry in the first n elements of m (copied to e).
void dfttrn1(double* m, const double* u, double* e, int n);
// a <- b^T a b; w is n x n scratch. sym 1 (a symmetric) or -1 (antisymmetric): only the lower
// triangle of the result is formed and the upper one is mirrored (with the sign) from it.
void dfttrn2(double* a, const double* b, double* w, int n, int sym = 0);

// The functionals overwrite their input matrix (the caller passes a copy) with the potential and
// fill the energy-per-particle matrix. The two-spin forms touch rb and eb only when open.
// Local exchange of one spin.
void xalpha(double* r, double* e, int n);
// Wigner-type exchange-correlation of the total density.
void wigner(double* ra, double* ea, double* rb, double* eb, bool open, int n);
void wsdft(double* ra, double* ea, double* rb, double* eb, bool open, int n);
void wigexp(double* ra, double* ea, double* rb, double* eb, bool open, int n);
// VWN5 and PW92 spin-polarised local correlation.
void vwn(double* ra, double* ea, double* rb, double* eb, bool open, int n);
void pwloc(double* ra, double* ea, double* rb, double* eb, bool open, int n);
// Scalar helpers of x = rs^(1/2): eps0, eps1, alpha_c, their x-derivatives, g and dg/dx.
double pwloc1(double x);
double pwloc2(double x);
double pwloc3(double x);
double pwloc4(double x);
double pwloc5(double x);
double pwloc6(double x);
double pwloc7(double x);
double pwloc8(double x);
double vwnfun1(double x);
double vwnfun2(double x);
double vwnfun3(double x);
double vwnfun4(double x);
double vwnfun5(double x);
double vwnfun6(double x);
double vwnfun7(double x);
double vwnfun8(double x);

// Gradient-corrected exchange of one spin; g the three derivative-operator matrices.
enum class GgaX { becke88, depristo, cama, camb };
void gga_exchange(GgaX kind, double* r, double* e, const double* const* g, int n);
inline void becke88(double* r, double* e, const double* const* g, int n) { gga_exchange(GgaX::becke88, r, e, g, n); }
inline void depristo(double* r, double* e, const double* const* g, int n) { gga_exchange(GgaX::depristo, r, e, g, n); }
inline void cama(double* r, double* e, const double* const* g, int n) { gga_exchange(GgaX::cama, r, e, g, n); }
inline void camb(double* r, double* e, const double* const* g, int n) { gga_exchange(GgaX::camb, r, e, g, n); }
// LYP correlation of the total density (not spin-polarised).
void lyp(double* ra, double* ea, double* rb, double* eb, const double* const* g, bool open, int n);

// ---- density operators, SCF step, integral phase ------------------------------------------------

// R_sigma(a,b) = sum_cd P_sigma(c,d) (abcd) (four-centre) or its fitted form (three-centre),
// symmetrised, in the orbital basis c. pa, pb square, both triangles; returned unchanged.
void dftrh4(double* pa, double* pb, double* ra, double* rb, bool open, const double* c);
void dftrh3(double* pa, double* pb, double* ra, double* rb, bool open, const double* c);

// The totally symmetric part (the average over the point group) of the square density matrix p
// of the basis, in place.
void symmetric_part(double* p, int n);

// Words of work area of the SCF step.
int64_t dftmem();
// One SCF step: adds the potential to the packed Fock matrices fa, fb (the same array twice for
// a closed shell) from the packed densities da, db (the total density twice for a closed shell)
// and the orbitals c; leaves the energy terms in DFTPAR.gfenrg.
void dftdrvr(double* fa, double* fb, const double* da, const double* db, const double* c);

// The integral phase of a grid-free run.
void dftint_gridfree();

// The gradient term of the grid-free method (3 x NAT values into g, cleared first), from the
// potential records of the last SCF step and the derivative integrals of the integral phase.
void dftgrd(double* g);
// The size of the combined basis (orbital plus auxiliary functions) of a grid-free functional; 0
// when the run has none.
int gridfree_gradient_size();

// SCF hooks of the grid-free method (dispatched from dft/scfstep.cpp).
bool gridfree_scf_step(const double* da, const double* db, double* va, double* vb, double& exc);
void gridfree_final_lines();

}  // namespace korvid
