// The molecular-mechanics package: model set-up from keyword lines and a parameter file, the
// bonded energy terms, the gradient and analysis drivers and the QM/MM input readers.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mm/records.h"

namespace korvid {

// Package start-up and services.
void initial();
void control();
[[noreturn]] void fatal();
// How fatal ends the process after its message: the main program's abnormal stop (the run's
// termination line, status 911); alone (a unit test) the process exits with status 911.
inline void (*MM_END)() = nullptr;
bool mm_master();

// Run-time services. freeunit: the first unit from 1 to 99 that is neither the package's input
// nor output unit nor connected (stops through fatal when none is free).
int freeunit();
// The version of filename to open with status "old" (the newest of name, name_2 ... name_9999)
// or "new" (the first missing one); status is lower-cased in place.
void version(std::string& filename, std::string& status);
// Appends "." and the extension unless the name has an extension or a file of that name exists.
void suffix(std::string& filename, const std::string& extension);
// The file name, base length and directory end of FILES; then the keyword lines of the base
// name's ".key" file, when there is one, and control.
void basefile(const std::string& string);
// ARGUE from the process's command line (command) or from a given list (argument 0 the program).
void command();
void command_from(const std::vector<std::string>& args);
// The next argument not yet handed out; exist false (string blank) when none is left.
void nextarg(std::string& string, bool& exist);
void finalt();
// The package banner, on the master.
void promo();
// The process's CPU time in seconds; setime records it, getime gives the time since.
void clock(double& seconds);
void setime();
void getime(double& elapsed);
void calendar(int& year, int& month, int& day, int& hour, int& minute, int& second);

// Keyword lines: appends the lines as getkey stores them (blank lines dropped).
void set_keys(const std::vector<std::string>& lines);
// The $FELKEY group from the input unit (positioned after its header), up to its $END card.
void getkey(int ir, int iw);
// The $FELXYZ cards from the input unit (positioned after its header).
void readxyz(int ir, int iw);
void prtxyz(int unit);

// Topology and selections.
void attach();
void bonds();
void angles();
void torsions();
// The 3- to 6-membered rings (every simple cycle of that size, each once).
void rings();
// The restraint keywords into RESTRN; the restraint term is switched off when there are none.
void restrain();
// ROTATET: the atoms reached from base without crossing the bond to partner (empty when the two
// are not bonded).
void rotlist(int base, int partner);
// Distance of two atoms (Angstrom).
double bndleng(int a, int b);
void active();
void cluster();
// Group weight of an interaction of n atoms; false when the weight is 0.
bool groups(double& weight, int n, int a, int b = 0, int c = 0, int d = 0, int e = 0);

// Force field and parameters.
void field();
void getprm();
void initprm();
// The parameter file open on the master's unit, read to its end there and shared line by line
// with every process; every process parses the lines.
void readprm(int unit);
// Parses parameter-file lines into the tables (what readprm does with each line it reads).
void readprm_lines(const std::vector<std::string>& lines);
void prmkey(const std::string& line);
void katom();
void kbond();
void kangle();
void ktors();
void kimprop();
void kimptor();
// The cross-term assignment: keyword lines into the tables, then the interaction lists; each
// switches its term off when it builds none.
void kstrbnd();
void kurey();
void kangang();
void kopbend();
void kstrtor();
void torphase(const int32_t ft[6], double vt[6], double st[6]);
// Non-bonded set-up: cutoffs, the switching window of a class ("VDW", "CHARGE", "CHGDPL",
// "DIPOLE"), van der Waals tables, charges, bond dipoles, molecules and the periodic box.
void cutoffs();
void switch_(const std::string& mode);
void kvdw();
void kcharge();
void kdipole();
void molecule();
void unitcell();
void lattice();
void bounds();
// The method of lights for nsite points whose coordinates are in the first nsite entries of x,
// y, z: folds them into the box frame, appends the replica images, sorts each axis and fills
// LIGHT; map gets each entry's site. The arrays are resized to hold every entry.
void lights(int nsite, std::vector<int32_t>& map, std::vector<double>& x, std::vector<double>& y,
            std::vector<double>& z);
// Minimum image of a separation in the central cell (cell 0) or shifted into replica cell.
void image(double& xr, double& yr, double& zr, int cell);
// The whole set-up of a model whose structure and keyword lines are in place.
void mechanic();

// Slater-type orbital overlaps (atomic units): the auxiliary integrals A_k and B_k, the expansion
// coefficient of (xi + eta)^k (xi - eta)^m, the in-place product of two polynomials in xi and
// eta, the sigma, pi and delta overlaps s[0..2] of two orbitals, and the pi overlap of the valence
// p orbitals of two atoms (atomic numbers 1 to 18) at a distance in Angstrom.
void aset(double alpha, int n, std::vector<double>& a);
void bset(double beta, int n, std::vector<double>& b);
double bmax(double beta, int m);
double cjkm(int j, int k, int m);
void polyp(std::vector<double>& c, std::vector<int>& ia, std::vector<int>& ib, const std::vector<double>& coef,
           const std::vector<int>& ja, const std::vector<int>& jb);
void slatert(int na, int la, double za, int nb, int lb, double zb, double r, double s[3]);
void overlap(int a, int b, double rang, double& ovlap);
// Cyclic Jacobi diagonalisation of the symmetric n x n matrix a (column-major; its strict upper
// triangle is destroyed): ascending eigenvalues d and eigenvectors as the columns of v. At most
// 100 sweeps; false, with the message printed, when they do not bring the off-diagonal to zero.
bool fdl_jacobi(int n, std::vector<double>& a, std::vector<double>& d, std::vector<double>& v);

// The pi system: its set-up from the PISYSTEM lines (orbital, with the p-orbital planes of
// piplane), its parameters (korbit), and the pi-SCF run before every evaluation (piscf: both
// passes, then pialter rescales the pi bonds and torsions; false when an SCF did not converge).
// piscf_reset forgets the Fock matrix carried from call to call.
void orbital();
void piplane();
void korbit();
bool piscf();
void piscf_reset();
void pitilt(std::vector<double>& povlap);
void pimove(const int32_t list[8], double x[8], double y[8], double z[8]);
void pialter();

// Geometry.
double bndangle_deg(int a, int b, int c);
double dihedral(int a, int b, int c, int d);

// Energy terms and drivers: the energy forms, the gradient forms (1) and the analysis forms (3).
void ebond();
void eangle();
void eimprop();
void eimptor();
void etors();
void ebond1();
void ebond3();
void eangle1();
void eangle3();
void etors1();
void etors3();
void eimprop1();
void eimprop3();
void eimptor1();
void eimptor3();
// The Hessian rows of atom i added to HESSN (zeroed by the caller) by every bond, angle,
// improper dihedral, improper torsion and torsion that holds atom i; the rows ignore the active
// flags and carry the group weights.
void ebond2(int i);
void eangle2(int i);
// The exact rows of the ordinary (not in-plane) angles that hold atom i.
void eangle2a(int i);
void eimprop2(int i);
void eimptor2(int i);
// The cross terms in their four forms (energy, gradient, Hessian rows of atom i, analysis).
void estrbnd();
void estrbnd1();
void estrbnd2(int i);
void estrbnd3();
void eurey();
void eurey1();
void eurey2(int i);
void eurey3();
void eangang();
void eangang1();
void eangang2(int i);
void eangang3();
void eopbend();
void eopbend1();
void eopbend2(int i);
void eopbend3();
void estrtor();
void estrtor1();
void estrtor2(int i);
void estrtor3();
void etors2(int i);
// Dense matrices, column-major with leading dimension ld: invert (order at most 100) replaces A by
// its inverse; diagq gives the nv lowest eigenvalues (ascending) and eigenvectors of the packed
// upper triangle (row by row, destroyed) with seven work vectors of length n; orthog
// orthonormalises the m columns of V in order.
void invert(int n, int ld, double* a);
void diagq(int n, int ld, int nv, double* packed, double* evals, double* evecs, double* d, double* e, double* p,
           double* w, double* u1, double* u2, double* y);
void orthog(int n, int ld, int m, double* v);
// Removes the overall translation of MOLDYN's velocities and, without periodic boundaries, the
// overall rotation (left alone for a one-atom or linear model, whose inertia tensor is singular).
void mdrest();
// The RATTLE keywords into SHAKE (at most 2000 constraints).
void shakeup();
// RATTLE: positions against those before the step (dt in seconds), then velocities; each stops
// through fatal when 100 passes leave a constraint unmet.
void rattle(double dt, const double* xold, const double* yold, const double* zold);
void rattle2(double dt);
// One step of the Beeman or velocity-Verlet integrator (cv, cx: the velocity and position
// coefficients, dt / 2 and dt^2 / 2 for Verlet, dt / 8 and dt^2 / 8 for Beeman).
void beeman(int istep, double dt, double cv, double cx, int iprint);
void verlet(int istep, double dt, double cv, double cx, int iprint);
// Weak-coupling thermostat: rescales the active atoms' velocities towards BATH's temperature.
void temper(double dt, double& temp);
// Step line and 100-step block averages of the dynamics.
void mdstat(int istep, double dt, double etot, double epot, double ekin, double temp, double pres, double vol,
            int iprint);
void pressure(double dt, double& pres, double& vol, double ekin);
// The dynamics restart file (base name + ".dyn"): written from the current state, read back into
// the box, the coordinates and MOLDYN (from the unit when it is open, else from the file).
void prtdyn();
void readdyn(int32_t& unit);
// Start of a trajectory: MOLDYN from the restart file when there is one, else Maxwell-Boltzmann
// velocities at BATH's temperature; FILES.nprior becomes the number of frames already on disk.
void mdinit();
void ranvec(double v[3]);
// LAMBDA and MUTATE into MUTANT (the last step of the set-up); the hybrid model for that lambda,
// a library routine the run types do not call.
void mutate();
void hybrid();
// The geometric restraints of RESTRN in four forms.
void egeom();
void egeom1();
void egeom2(int i);
void egeom3();
// The extra-term hooks on the last component: they clear it and compute nothing.
void extrat();
void extra1();
void extra2(int i);
void extra3();
// Non-bonded terms in form 0 (energy), 1 (energy and gradient) or 3 (analysis); evdw takes the
// van der Waals form VDWTYPE names.
void evdw(int form);
void echarge_form(int form);
void echgdpl_form(int form);
void edipole_form(int form);
// The Hessian rows of atom i added to HESSN (zeroed by the caller): van der Waals in the form
// VDWTYPE names, with xs, ys, zs the reduced site position of every atom (indexed by atom), and
// charge-charge.
void evdw2(int i, const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs);
void echarge2(int i);
// Charge-dipole and dipole-dipole rows of atom i.
void echgdpl2(int i);
void edipole2(int i);
// Atomic multipoles and polarization: the assignment (kpolar after kmpole when the
// polarization term is on), the frame of site i (a by columns: x, y, z axes in global
// coordinates), its global multipoles, the frame's derivatives d[r + 3c + 9j + 27k] by coordinate
// k of frame atom j (site, z-axis, x-axis atom) and those of the global multipoles; the induced
// dipoles; the multipole and polarization energy in four forms and the reaction field.
void kmpole();
void kpolar();
void rotmatt(int i, double a[9]);
void rotpole(int i, const double a[9]);
void drotmat(int i, double d[81]);
void drotpole(int i, const double a[9], const double d[81], int j, int k);
void induce();
void empole();
void empole1();
void empole2(int i);
void empole3();
void erxnfld();
void erxnfld1();
void erxnfld2(int i);
void erxnfld3();
double energy();
// Total energy and gradient (3 per atom, atom-major, atoms 1..n stored from index 0).
void gradient(double& e, std::vector<double>& derivs);
// The finite-difference gradient of an energy routine (full step eps, Angstrom), 3 per atom;
// the coordinates are left as they were.
void numgrad(double (*efunc)(), std::vector<double>& g, double eps);
void analysis(double& e);
void analyze();

// The sparse Hessian of n variables: the diagonal, and the upper off-diagonal elements row by
// row; row i holds positions hinit[i] to hstop[i] (hstop = hinit - 1 when empty) of h, with
// their column numbers in hindex. Everything counts from 0.
constexpr int MAXHESS = 1000000;
constexpr int MAXVAR = 3 * MAXATM;
struct SparseHessian {
    std::vector<double> h, hdiag;
    std::vector<int32_t> hinit, hstop, hindex;
    void size_for(int n);
};
// The Hessian of the current structure over its 3N Cartesian coordinates, rows of inactive
// atoms empty; atom pairs whose largest element is below CUTOFF.hesscut are dropped. Stops
// through fatal when more than MAXHESS elements would be stored.
void hessian(SparseHessian& hs);
// For a row-stored upper triangle: the rows of every column in ascending order
// (positions cinit[j]..cstop[j] of cindex) and the place of each element in the row arrays.
void column(int n, const std::vector<int32_t>& hinit, const std::vector<int32_t>& hstop,
            const std::vector<int32_t>& hindex, std::vector<int32_t>& cinit, std::vector<int32_t>& cstop,
            std::vector<int32_t>& cindex, std::vector<int32_t>& cvalue);
// Solves a x = b for a symmetric m x m matrix packed as its upper triangle by rows (factorised
// in place, reciprocal pivots on the diagonal); b receives x.
void cholesky(int m, double* a, double* b);
// Preconditioner of the inner solver: method "none", "diag", "block", "ssor" or "iccg"; iter 0
// sets it up (the incomplete Cholesky factorisation).
void precond(const std::string& method, int iter, int n, std::vector<double>& s, const std::vector<double>& r,
             const SparseHessian& hs);
// Whether the last incomplete Cholesky factorisation succeeded, and its shift.
bool precond_stable();
double precond_alpha();

using Objective = std::function<double(std::vector<double>& x, std::vector<double>& g)>;
using HessianFill = std::function<void(const std::string& mode, std::vector<double>& x, SparseHessian& hs)>;
using Saver = std::function<void(const std::vector<double>& x, int iter)>;
// Line search from x along p (status: 9 characters, blank on entry).
void search(int n, double& f, std::vector<double>& g, std::vector<double>& x, const std::vector<double>& p,
            double f_move, double& angle, int& ncalls, const Objective& fgvalue, std::string& status);
// Truncated-Newton minimisation; mode and method receive the automatic choices.
void tncg(std::string& mode, std::string& method, int n, std::vector<double>& x, double& minimum, double grdmin,
          const Objective& fgvalue, const HessianFill& hmatrix, const Saver& optsave);
// The termination status of the last tncg call ("SmallGrad", "IterLimit", ...).
const std::string& tncg_status();

// The general minimisers. lmqn: nonlinear conjugate gradients (memoryless BFGS direction by
// default, or the method a keyword line names) with the line search; vmetric: the optimally
// conditioned variable-metric method without line searches, at most MAXOPT variables. Both
// leave the last point in x and its value in minimum; the status word that ended the last call
// ("SmallGrad", "IterLimit", ...) is kept, and vmetric's factor J (column-major, MAXOPT rows).
constexpr int MAXOPT = 500;
void lmqn(int n, std::vector<double>& x, double& minimum, double grdmin, const Objective& fgvalue,
          const Saver& optsave);
void vmetric(int n, std::vector<double>& x, double& minimum, double grdmin, const Objective& fgvalue,
             const Saver& optsave);
const std::string& lmqn_status();
const std::string& vmetric_status();
const std::vector<double>& vmetric_factor();

// Machine constants: 1 the smallest positive number, 2 the relative precision, 3 the largest
// number (each reached by factors of 1.1); 1.0 for any other argument.
double precise(int i);
// Householder QR of the m x n column-major a with column pivoting (ipvt: the column standing at
// each position; rdiag: the diagonal of R; work: n doubles).
void qrfact(int m, int n, double* a, int lda, bool pivot, int32_t* ipvt, double* rdiag, double* work);
// min |A x - b|^2 + |D x|^2 from A P = Q R in r and qtb = Q^T b; sdiag receives the diagonal of the
// folded triangle S, whose strict upper part goes transposed into the strict lower triangle of r.
void qrsolv(int n, double* r, int ldr, const int32_t* ipvt, const double* diag, const double* qtb, double* x,
            double* sdiag, double* work);
// Bounded nonlinear least squares over n <= MAXLSQ parameters and m <= MAXRSD residuals: the
// residual routine fills f(m) at x(n); the write routine gets (iteration, x, scaled gradient, m, f).
constexpr int MAXLSQ = 50;
constexpr int MAXRSD = 100;
using LsqResidual = std::function<void(int m, int n, const double* x, double* f)>;
using LsqWriter = std::function<void(int iter, const double* x, const double* gs, int m, const double* f)>;
void lmstep(int n, const double* ga, double* a, int lda, const int32_t* ipvt, const double* sa, const double* qtf,
            double stpmax, double& delta, double& amu, bool& first, double* xs, bool& gauss);
void trust(const LsqResidual& rsdvalue, int m, int n, const double* xc, double fcnorm, const double* gc,
           const double* a, int lda, const int32_t* ipvt, double* sc, const double* sfree, const double* sa, bool gauss,
           double stpmax, double& delta, int& icode, double* xp, const double* fc, double* fp, double& fpnorm,
           bool& bigstp, int& ncalls, const double* xlo, const double* xhi, int nactive, double stpmin, double rftol,
           double faketol);
void square(int m, int n, const double* xlo, const double* xhi, double* xc, double* fc, double* gc, double* fjac,
            int ldfjac, double& grdmin, const LsqResidual& rsdvalue, const LsqWriter& lsqwrite);
// How the last square call ended: "converged", "maxiter", "relative", "false", "bigsteps" (empty
// when it refused its sizes).
const std::string& square_end();

// Superposition over the ALIGN pairs (atom arrays from index 1): rmsfit the weighted RMS distance;
// center moves both structures' fitted centroids to the origin (the first's former centroid
// returned); quatfit rotates the second structure onto the first (both centred); impose does
// all three, fills a missing pair list or all-zero weights, and moves both back to the first
// structure's place. inertia: mode 1 prints the principal moments and axes, 2 turns the model
// into that frame, 3 both. gyrate: the radius of gyration of the model.
double rmsfit(const double* x1, const double* y1, const double* z1, const double* x2, const double* y2,
              const double* z2);
void center(int n1, double* x1, double* y1, double* z1, int n2, double* x2, double* y2, double* z2, double& xmid,
            double& ymid, double& zmid);
void quatfit(int n1, const double* x1, const double* y1, const double* z1, int n2, double* x2, double* y2,
             double* z2);
void impose(int n1, double* x1, double* y1, double* z1, int n2, double* x2, double* y2, double* z2, double& rmsvalue);
void inertia(int mode);
void gyrate(double& rg);

// Density annealing: diffeq integrates dy/dx = derivs(x, y) from x1 to x2 by Bulirsch-Stoer
// steps (bsstep, with mmid and pzextr), calling gdastat after each step; the state is 3n
// coordinates and n mean squared widths of the model's atoms.
using Derivs = std::function<void(double x, const double* y, double* dydx)>;
void mmid(int nstep, double htot, int nvar, double xs, const double* dydx, const double* y, double* yout,
          const Derivs& derivs);
void pzextr(int iest, int nvar, double xest, const double* yest, double* yz, double* dy);
void bsstep(int nvar, double& x, const double* dydx, double* y, double htry, double eps, const double* yscal,
            double& hdid, double& hnext, const Derivs& derivs);
void gdastat(int nstep, double beta, const double* xx, const std::string& status);
void diffeq(int nvar, double* y, double x1, double x2, double eps, double h1, double hmin, int& nok, int& nbad,
            const Derivs& derivs);

// The MM relaxation: the active coordinates packed atom by atom; the minimiser's objective and
// Hessian over them; tnewtx relaxes the active atoms, stores the gradient of all atoms in TGRAD,
// adds the MM energy (hartree) to qm_energy and prints the summary and the structure.
void pack_active(std::vector<double>& x);
double newton1(std::vector<double>& x, std::vector<double>& g);
void newton2(const std::string& mode, std::vector<double>& x, SparseHessian& hs);
void tnewtx(std::string& mode, std::string& method, double grdmin, double& qm_energy);
// The MM half of a QM/MM step: the QM geometry c (bohr, 3 per QM-molecule atom: QM atoms, then
// link hydrogens) into the MM structure, the IMOMM frontier atoms placed on their link-hydrogen
// lines, the environment relaxed with the $TOPTMZ settings and its energy added to energy (Eh);
// g receives the MM gradient (Eh/bohr) on the QM atoms and, for IMOMM, the frontier atoms' in
// their link hydrogens' slots (0 there for SIMOMM).
void toys_mm(const double* c, int nat, double& energy, std::vector<double>& g);
// The whole coupling step on FUNCT (QM energy and Cartesian gradient of the geometry in INFOA in,
// QM+MM out, also in dictionary record 3); the B matrix of that geometry must be stored.
void toys();
// The MM half alone for a point without gradient: the environment relaxed around the geometry in
// INFOA, its energy added to e.
void relaxed_energy(double& e);

// Structure files. On a unit that is not open, the file is the base name of FILES with the
// extension (.int, .seq), through version ("old" to read, "new" to write), closed afterwards.
void readint(int unit);
void prtint(int unit);
void readseq(int unit);
void prtseq(int unit);
// The current structure to a new version of BASE.err in the form of the coordinate type.
void prterr();
// The optimiser's progress writer: the variables x (scaled) back into the model and the
// structure to BASE.NNN (save-cycle on) or the output file of FILES; nothing for type "none".
void writeout(const std::vector<double>& x, int cycle);

// PDB records of the model (PDB): makepdb builds them (residues, side chains and hydrogens named
// from the base name's sequence file when there is one, hetero groups otherwise) through
// getside, gethydro and pdbatm (one record for a model atom; nothing for atom 0). readpdb
// reads a PDB file (first model, one set of alternate locations and the chosen insertion
// records, chains in the order first met) with the atom names standardised by fixpdb; prtpdb
// writes the records. prtmol2 and readmol2 write and read the model as a MOL2 file. A closed
// unit means the base name's file (.pdb, .mol2) through version. prtprm lists the parameter
// tables.
void pdbatm(const std::string& atomname, const std::string& resname, int resnum, int atom);
void getside(const std::string& resname, int resnum, int ci, int cai, int& cbi);
void gethydro(const std::string& resname, int resnum, int chain, int ni, int cai, int cbi);
void makepdb();
void fixpdb(const std::string& resname, std::string& atmname);
void readpdb(int unit);
void prtpdb(int unit);
void prtmol2(int unit);
void readmol2(int unit);
void prtprm(int unit);

// Random numbers: uniform in (0, 1) from the package generator (seeded from the clock or a
// RANDOMSEED line on its first call; random_reset makes the next call seed again), standard
// normal deviates, and a normal fraction limited to [0, 1].
double random();
double normal();
void random_reset();
double fracdist(double mean, double width);
// The nv eigenvalues of largest magnitude of the symmetric n x n matrix held in the lower
// triangle of a (leading dimension np, only read) with unit eigenvectors as the columns of vec.
void power(int n, int np, int nv, const double* a, double* ev, double* vec, double* work);

// Distance geometry on the bounds of DISGEO (at most MAXGEO atoms; more stop with a message):
// triangle smooths every triple, geodesic (with minpath) along bonds and distance restraints,
// trifix after one pair has been fixed; dstmat draws a trial distance matrix (MAXGEO x MAXGEO,
// column-major) by the TRIAL-DISTANCE method; embed builds coordinates from the bounds
// (metric, eigen, coords, chksize, majorize, refine, explore) and reports the fit (rmserror).
// The error terms add their derivatives (3 per atom) to derivs; initer, miderr and toterr are
// the refinement's three objectives.
bool dg_size_ok(const char* routine);
void triangle();
void minpath(int root, std::vector<double>& up, std::vector<double>& low, const std::vector<int32_t>& start,
             const std::vector<int32_t>& stop, const std::vector<int32_t>& list);
void geodesic();
void trifix(int p, int q);
void dstmat(std::vector<double>& dmx);
// Forgets the TRIAL-DISTANCE settings so that the next dstmat reads the keyword lines again.
void dstmat_reset();
double bnderr(std::vector<double>& derivs);
double vdwerr(std::vector<double>& derivs);
double locerr(std::vector<double>& derivs);
double chirer(std::vector<double>& derivs);
double torser(std::vector<double>& derivs);
double initer(std::vector<double>& v, std::vector<double>& g);
double miderr(std::vector<double>& v, std::vector<double>& g);
double toterr(std::vector<double>& v, std::vector<double>& g);
void refine(const std::string& mode, double& value, double criterion);
double sigmoid(double beta, double x);
void explore(const std::string& mode, int nstep, double dt, double mass, double temp_start, double temp_stop,
             std::vector<double>& v, std::vector<double>& a);
void rmserror(const std::string& label);
void majorize(const std::vector<double>& dmx);
void chirin();
void metric(std::vector<double>& gmx, int& nneg);
void eigen(double evl[3], std::vector<double>& evc, const std::vector<double>& dmx, bool& valid);
void coords(double evl[3], std::vector<double>& evc);
void chksize();
// The final distances (above the diagonal), bound violations (below) and distances to the
// centroid (diagonal) of the structure as a character picture (grafic).
void dmdump(std::vector<double>& dmx);
void grafic(int n, int ld, const std::vector<double>& a, const std::string& title);
void embed();

// Rigid bodies (the groups of GROUP) and torsions (OMEGA, chosen by initrot from the Z-matrix):
// orient fixes each atom's body-frame position, xyzrigid the six coordinates of each group
// (roteuler: the Euler angles of a transposed rotation), rigidxyz rebuilds the Cartesian
// positions; gradrgd and gradrot give the energy and its derivatives in those coordinates
// (6 per group; one per torsion, per radian), hessrgd and hessrot a finite-difference Hessian
// ("full": leading dimension 6 MAXGRP or MAXROT; "diag": a vector). rotcheck: whether the bond
// a-b may be rotated with the active atoms. makexyz (with xyzatm) turns ZCOORD into coordinates.
void roteuler(const double a[3][3], double& phi, double& theta, double& psi);
void xyzrigid();
void orient();
void rigidxyz();
void gradrgd(double& energy, std::vector<double>& derivs);
void hessrgd(const std::string& mode, std::vector<double>& h);
bool rotcheck(int a, int b);
void initrot();
void gradrot(double& energy, std::vector<double>& derivs);
void hessrot(const std::string& mode, std::vector<double>& h);
void xyzatm(int i, int ia, double bond, int ib, double angle1, int ic, double angle2, int chiral);
void makexyz();

// QM/MM input readers.
void feldin(int ir, int iw);
void linkin(int32_t mode);
void toptin();
// feldin, linkin in mode 1 and toptin: the model of a QM/MM run.
void qmmm_setup();
// COORD=FELDOR: the QM molecule (QM atoms, then one hydrogen per link) for the atom reader.
void fel2yrv();
// A fragment run's atoms from the QM region (the QM atoms, then one hydrogen per link, bohr) and
// the link table renumbered to them.
void fel2fmo(int32_t& na, double* zan, double* c);
// The SIMOMM coupling in Cartesian coordinates: the environment relaxed around the atoms at c
// (bohr), its energy added to e and its gradient to de, the table of the three gradients printed.
void couple_cartesian(const double* c, int nat, double& e, double* de);
// Installs the package's entry points in the input phase and the run drivers.
void mm_install_hooks();
// Covalent-radius sum of two elements (Angstrom).
double gtdist(int za, int zb);

}  // namespace korvid
