// The equation-of-motion coupled-cluster programs: excited states of the similarity-transformed
// Hamiltonian after a closed-shell CCSD.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/pagebank.h"
#include "core/records/symmetry.h"
#include "core/word.h"

namespace korvid {

// The right solvers keep subspace records of n words in blocks from the page bank when a record
// is a few MB or more (then the bank's free pages stay for them while the solver runs).
inline bool eom_records_in_bank(int64_t n) { return 8 * n >= int64_t(kBankMinBytes / 8); }

// $EOMINP for CCTYP=EOM-CCSD, CR-EOM and CR-CCL: defaults, the group, its checks against the
// molecule and the orbital counts of $CCINP (read first), EOMPAR and the option summary. Any input
// error stops the run after all checks have been reported.
void eominp(const Word8& cctyp);

// The default classification group of the $DATA point group (group-type code, order of the
// principal axis): one of the eight Abelian groups, blank padded, or C1.
Word8 eom_default_group(int igroup, int naxis);

// The excited-state program after a converged closed-shell CCSD: banner, EOMINF, the work files,
// the correlated orbital energies, the EOM-CCSD states and, for CR-EOM and CR-CCL, the triples
// corrections. ecc is the CCSD total energy; eout receives the energy the run returns.
void eomdrv(const Word8& cctyp, double eref, double ecc, double& eout);

// The correlated occupied (eo, no entries) and virtual (ev, nu entries) orbital energies from
// dictionary record 17, read into e (num entries).
void eomeig(double* eo, double* ev, double* e, int num, int no, int nu, int ncore);

// EOMINF from EOMPAR: the subspace limit 0 becomes the iteration limit, the state counts summed.
void eom_switches();

// H-bar blocks for the EOM products, after the CCSD iterations: wdex writes V1 (CCVE first set)
// and U1 (CCVM record 1); intquat2, after wdex, the four-virtual block (EOMPPPP record e), W6 and W7
// (CCT2AMP records 6 and 7) and adds the F1 t2 term to U3 (CCVM record 3).
void wdex(int no, int nu);
void intquat2(int no, int nu);

// The diagonal of H-bar over singles and doubles to EOMDG12 record 1:
// D1(i,a) = ev(a) - eo(i) + Fvv(a,a) - Foo(i,i) + W6(i,a,a,i) - W7(i,a,a,i);
// D2(i,a,b,j) = D1(i,a) + D1(j,b) + H4(i,j,i,j) + (aa|bb) - W7(i,b,b,i) - W7(j,a,a,j).
void extib(int no, int nu, const double* eo, const double* ev);

// The pieces of the triples denominators of CR-EOM and CR-CCL, after the H-bar blocks: bar3 the
// t2-integral contractions X(a,c,k) = sum_m (mc|ak) t2(m,a,c,k) and sum_m (mc|ak) t2(m,c,a,k), then
// Y(a,i,j) = sum_e (ja|ei) t2(i,e,a,j) and sum_e (ja|ei) t2(i,a,e,j) (MMHPP records 1, 2); denr3 the
// H-bar diagonals eo + Foo(i,i), ev + Fvv(a,a), Pc(b,c,b) and Pc(c,b,b), H4(i,j,i,j) and
// H4(i,j,j,i), W7(i,a,a,i) and W6(i,a,a,i) (MMPP records 1 to 5); denci3 the same patterns of the
// bare integrals (MMPP records 6 to 8).
void bar3(int no, int nu);
void denr3(int no, int nu, const double* eo, const double* ev);
void denci3(int no, int nu);

// The initial guess. repfix: the EOM group (first three characters, "C1 " ... "D2H") and its labels
// into EOMSYM; any other name stops. eom_orbsym: the representation of every correlated orbital
// from the labels of the molecular orbitals (all 1 in C1). list12: the singles (i,a) and, for
// MINIT=1, the active doubles (i,j,a,b) of representation r (from 1), 0-based indices. cisfill: the
// CIS matrix over the listed singles, column-major. eorder: the m lowest real roots (1-based, in
// sel), complex pairs skipped; 1 after printing why when there are too few. eominit: the whole
// guess, EOMSTAR records 1..NSTOT and the state labels.
struct EomGuessSpace {
    std::vector<std::array<int, 2>> singles;
    std::vector<std::array<int, 4>> doubles;
};
void repfix(const std::string& g3);
int eom_nrep();
bool eom_symprod(std::initializer_list<int> syms, int r);
void eom_orbsym(int no, int nu, int ncore, const Lab4* mo_labels);
EomGuessSpace list12(int no, int nu, int r, int minit, int reduced, const int32_t* actflg);
// The reduced guess (a pool too small for the full one) has room for two rows: the double of the
// smallest orbital-energy gap when there is one, then the singles of the smallest gaps.
void eom_reduced_space(EomGuessSpace& s, const double* eo, const double* ev);
std::vector<double> cisfill(int no, int nu, const EomGuessSpace& s, const double* eo, const double* ev);
// The MINIT=1 guess matrix over the listed singles and active doubles, column-major: element (k, c)
// is component k of H-bar, without the three-body terms of the doubles product, applied to the
// unit vector of component c (a double set at both of its pair positions).
std::vector<double> hfill(int no, int nu, const EomGuessSpace& s, const double* eo, const double* ev);
int eorder(int n, int m, std::vector<double>& wr, std::vector<double>& wi, std::vector<int>& sel);
void eominit(int no, int nu, const double* eo, const double* ev, int minit, int reduced, const Lab4* mo_labels);

// sigma = H-bar R of subspace vector nv (r1 on EOMVEC1, r2 on EOMVEC2): chc1 writes the singles
// part as EOMHC1 record nv, chc2 the doubles part (pair-symmetric) as EOMHC2 record nv. aelkk: the
// REL diagnostic (R1*R1 + 2*R2*R2 over spin orbitals) of a vector.
void chc1(int nv, int no, int nu, const double* eo, const double* ev);
void chc2(int nv, int no, int nu, const double* eo, const double* ev);
// chc1 and chc2 of several subspace vectors at once, the large H-bar blocks read once for all of
// them; each record as chc1 and chc2 of it alone give it.
void chc_batch(const std::vector<int>& nv, int no, int nu, const double* eo, const double* ev);
// The same for vectors in memory: x[v] holds r1 then r2 (no nu + (no nu)^2 words), s[v] gets
// sigma1 then sigma2.
void eom_sigma_batch(int no, int nu, const double* eo, const double* ev, int nb, const double* const* x,
                     double* const* s);
double aelkk(int no, int nu, const double* r1, const double* r2);
// The work arrays the sigma builders keep from one product to the next, given back when a solver
// or the guess is done with them.
void eom_sigma_release();
// From here until eom_sigma_release, H-bar stays as it is: the right products keep the blocks they
// read in memory.
void eom_sigma_hold();
// Whether the right products' held blocks are the last readers of CCVE's first and third groups
// (V1 and V3) in this run: then, once the blocks are made, the records held for them in memory
// are dropped (never written to the file; a later read of one stops the run).
void eom_sigma_last_ve_reader(bool last);
// intquat2 hands each EOMPPPP record it writes to the right products of the next solver too, which
// then need not read them back: begin (with the words it may take), one call per record in order,
// finish; the copy counts while no other record is written. begin says whether the blocks are
// being made (room for them), finish whether they were.
bool eom_pe_begin(int no, int nu, int64_t max_words);
void eom_pe_add(int e, const double* rec);
bool eom_pe_finish();

// sigma = L H-bar over singles and doubles. eom_left_sigma on vectors in memory (l and s hold the
// N1 singles then the N2 doubles); lhl1 and lhl2 take left vector nv from EOMVL1/EOMVL2 and write
// EOMHL1/EOMHL2 record nv, lhl2 after lhl1 for the same vector (it adds the singles terms through
// the l2-t2 intermediates to the record lhl1 wrote).
void eom_left_sigma(int no, int nu, const double* eo, const double* ev, const double* l, double* s);
void lhl1(int nv, int no, int nu, const double* eo, const double* ev);
void lhl2(int nv, int no, int nu, const double* eo, const double* ev);

// The run flow after the work files are open: every stage with its memory line (skipped in a
// check run), up to the right solver. eom_mo_labels: the MO labels of dictionary record 324.
void dreomcc(int no, int nu, const double* eo, const double* ev, int minit, double ecc, double& eout,
             const Word8& cctyp);
std::vector<Lab4> eom_mo_labels(int n);

// The single-root Davidson solver of the right problem (MEOM 0: one subspace for all roots, 1:
// restarted per root): EOMWFE, EOMRAMP records k+2, the report and summary, eout the energy of
// the state IROOT selects. spinka: the spin-adapted metric applied in place. afterrg: the order of
// the eigenvalues by ascending real part (ties in solver order), eigenvector columns normalised.
void davidson(double ecc, double& eout, int no, int nu, const double* eo, const double* ev, bool props = false);
// The block solver (MEOM 2): all NSTOT roots together, the roots converged on the way kept on
// EOMRTMP for an early exit after MAXEOM iterations (which does not stop the run).
void davidsonmr(double ecc, double& eout, int no, int nu, const double* eo, const double* ev, bool props = false);
void spinka(int no, int nu, double* v);
std::vector<int> afterrg(int d, const double* wr, double* z);
// The subspace eigenproblem: eigenvalues and right eigenvectors of the d x d matrix a (destroyed),
// the vectors as unit columns of z ordered by ascending real part; a matrix with a non-finite
// element or eigenvalues the QR iteration cannot isolate stops the run.
void diago(int d, double* a, std::vector<double>& z, std::vector<double>& wr, std::vector<double>& wi);

// <x|y> in the spin-adapted metric (w is scratch). eom_summary: IORDER by ascending excitation
// energy, the summary table and the energy of the state IROOT selects. eom_advice: the text on
// raising the iteration limits; eom_halted: the count of unconverged states, the advice, the stop.
double eom_metric(int no, int nu, const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& w);
void eom_summary(int nstot, double ecc, double& eout);
void eom_advice();
[[noreturn]] void eom_halted(int unconverged, int nstot);

// The right and left vectors of each state together (MEOM 3: the subspace of the roots found is
// kept for the next root; MEOM 4, fresh: a new subspace for every root): EOMRAMP and EOMLVEC
// records k+2 normalised with r0^2 + <R|R> = 1 and <L|R> = 1, EOMWFE, the report and summary, eout
// the energy of the state IROOT selects; a root that does not converge stops the run after all
// roots are reported.
void davidsonrl(double ecc, double& eout, int no, int nu, const double* eo, const double* ev, bool fresh);

// The ground-state lambda equations l H-bar + b = 0 of CCSD (b: F1 and the integrals v), solved
// after the H-bar pieces are on the work files and the EOM files are open: l1 to CCT1AMP record 5,
// l2 to CCT2AMP record 8, LAMCNV of EOMWFE (returned too); an unconverged lambda stops the run
// after the report. eom_lambda reads the stored vector (N1 singles, then N2 doubles) into l.
int lambdiis(int no, int nu, const double* eo, const double* ev);
void eom_lambda(int no, int nu, double* l);
// The left vectors of the states whose right vectors converged in a property run, at their
// excitation energies: EOMLVEC records k+2 with <L|R> = 1, ILCONV of EOMWFE.
void leftdiish(int no, int nu, const double* eo, const double* ev);

// The one-particle density over the correlated orbitals ((no+nu) x (no+nu), column-major) between
// the bra x (weight x0) and the ket y (weight y0), t the ground-state amplitudes (each N1 singles
// then N2 doubles); same: the state's own density (the reference occupation added). ccdens1 takes
// the vectors from the files: mode 0 the bra from ibra (0: lambda, k: left vector k) and the ket
// from iket (0: none, k: right vector k with RESA(k,1)); mode 1 the slots exchanged.
void eom_density(int no, int nu, const double* x, double x0, const double* y, double y0, const double* t, bool same,
                 double* d);
void ccdens1(int mode, int ibra, int iket, int no, int nu, double* d);

// The density output and the dipole moments. dens1sto: a density as a $CCDENS group on the punch
// file. enaoprnt: its eigenvalues (wr, wi; v the right eigenvectors, normalised here) ordered by
// the orbital each eigenvector weighs most, on the punch file, and the occupation summary (false
// when an orbital got no eigenvector). ccbtdens: frozen core added, the density to the AO basis,
// dictionary record 16. modips: the x, y, z dipole integrals over all MOs, packed. ccmomdp: the
// electronic moment tr(D X) of one component (the core term for a state's own density).
// backndr: the right vectors rescaled to <R|R> = 1 with their r0 values.
void dens1sto(int no, int nu, int iket, int ibra, const double* d);
bool enaoprnt(int no, int nu, int ncore, const double* wr, const double* wi, double* v);
void ccbtdens(int ncore, int ncorr, int nmo, int nbf, const std::array<int32_t, 2>& iroot, const double* d);
std::array<std::vector<double>, 3> modips(int nbf, int nmo);
double ccmomdp(int iket, int ibra, int no, int nu, int ncore, const double* d, const std::vector<double>& x);
void backndr(int no, int nu);
// The pass over the ground state and the converged states: densities, moments and strengths,
// $CCDENS groups, natural occupations, the IROOT density to record 16 (true when it was saved).
bool eom_property_pass(int no, int nu);

// The record lengths of the work files (words) for no occupied and nu virtual orbitals.
struct EomFileSizes {
    int64_t star, vec1, vec2, pppp, mmpp, mmhpp;
};
EomFileSizes eom_file_sizes(int no, int nu);

}  // namespace korvid
