// The moment-method triples corrections after the EOM-CCSD states: CR-CCSD(T) for the ground
// state, CR-EOMCCSD(T) for the excited states and, with the ground-state lambda, the left-state
// CR-CC(2,3) corrections A to D.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/word.h"

namespace korvid {

// The per-state sums of the triples step: 23 arrays of 10 values, element 0 of each the state
// being corrected; element 1 of NUMID, NUMIA, NUMIB and NUMIC collects the CR-CC(2,3) sums.
enum EomtrpMember : int {
    PR0T1T2 = 0,
    PR0T1T1T1,
    PR1T2,
    PR1T1T1,
    PR2T1,
    NUMIID,
    OMEGA,
    NUMID,
    DENID,
    R0,
    NUMIA,
    NUMIB,
    NUMIC,
    DENIA,
    DENIB,
    DENIC,
    DENIID,
    DENIIC,
    DENIIA,
    DENIIB,
    NUMIII,
    DENIII,
    GSCOR,
    EOMTRP_SIZE
};
struct Eomtrp {
    std::array<std::array<double, 10>, EOMTRP_SIZE> v{};
    double& operator()(int member, int slot = 0) { return v[size_t(member)][size_t(slot)]; }
};
inline Eomtrp EOMTRP;

// The entry after the EOM-CCSD states (CCTYP CR-EOM or CR-CCL): eref the reference energy, ecc
// the CCSD total energy, eout the energy the run returns.
void mmdrv(double eref, double ecc, double& eout);

// The EOM-CCSD states in ascending order of excitation energy (EXCEN, R0GS, IORDER), unconverged
// and degenerate ones dropped (NMMST the states kept), IROOT moved to the partner of a dropped
// state it named; more than MXEOMST delivered states stop the run.
void mm_sort_states(int iw);
// With CISD states: the overlaps of every converged CISD root with the CCSD ground state and the n
// kept EOM-CCSD states (as (r0 + R) exp(T) on the reference, normalised), each state matched to the
// excited CISD root of largest overlap above 0.6 (ICIMAP), the mapping list and the overlap matrix.
void mm_match_cisd(int iw, int n);
// r0 and omega of state istate (0 the ground state, else the istate-th sorted state) into EOMTRP,
// its r1 and R2 to CCT1AMP record 6 and CCT2AMP record 9.
void initr12(int istate, int no, int nu);
// The triples step of one state by MTRIP, each stage with its memory line; e the corrected total.
void drxt3wt2(int iw, double eref, double ecc, double& e, int istate, int no, int nu, const double* eo,
              const double* ev, bool left);
// The closed-shell CISD operator: s = (H - E(reference)) x for a vector x of 1 + N1 + N2 values
// (reference, singles (i,a), doubles in the layout of the amplitudes, x2(i,a,b,j) = x2(j,b,a,i)), from
// the Fock blocks and integrals of the work files and the orbital energies; cisd_metric the inner
// product x0 y0 + 2 x1.y1 + sum y2(i,a,b,j) [2 x2(i,a,b,j) - x2(i,b,a,j)].
void cisd_sigma(int no, int nu, const double* x, double* s, const double* eo, const double* ev);
double cisd_metric(int no, int nu, const double* x, const double* y);

// The CISD states (MTRIP > 1): the starting vectors of every wanted root per representation
// (ciinit, to MMCIVEC), then the one-root-at-a-time solver (diags, the converged roots to MMCIVEC
// records 1..NCICB); drdiagh prints the options and memory lines and skips the work in a check run.
// The positions (0-based) of the nroot lowest of the n guess eigenvalues wr of representation k, a
// zero eigenvalue (the decoupled reference) never chosen outside the first one; empty after the
// message when fewer than nroot can be chosen.
std::vector<int> xeorder(int iw, int n, int nroot, int k, const std::vector<double>& wr);
void ciinit(int iw, int no, int nu, const double* eo, const double* ev, int minit);
void diags(int iw, int no, int nu, int root, double eref, const double* eo, const double* ev);
// The multiroot solver (MCI=2): nroot roots of pass 1 (the ground state alone when no excited
// state of the first representation is asked) or pass 2 together; ncoll counts the roots collected
// on the way, kept across the passes.
void diaghnn(int iw, int no, int nu, int pass, int nroot, int minit, double eref, const double* eo, const double* ev,
             int& ncoll);
void drdiagh(int iw, bool check, int minit, double eref, int no, int nu, const double* eo, const double* ev);

// The two summary tables of corrected excitation energies (direct and delta forms).
void writeex(int iw, int mtrip);
void writeex1(int iw, int mtrip);

// The triples lists of state istate (0 the ground state) on the coupled-cluster work files, from
// t1, T2 and the state's r1, R2 (CCT1AMP record 6, CCT2AMP record 9): VE3 and VM3 (CCVE block 3,
// CCVM record 3) in the ground-state pass, the r-linear VE5 and VM5 (block 5, record 5) and the
// dressed pieces they are built from. drxintri prints the memory lines and skips the work in a
// check run.
void mm_lists(int istate, int no, int nu);
void drxintri(int iw, bool check, int istate, int no, int nu);

// The singles-and-doubles norm of (r0 + R1 + R2) exp(T1 + T2)|0> onto DENID, copied to the other
// seven denominators.
void den12cr(int no, int nu);

// The closed-shell weighting of a triples block at (a,b,c):
// 8 Z(a,b,c) - 4 [Z(c,b,a) + Z(a,c,b) + Z(b,a,c)] + 2 [Z(c,a,b) + Z(b,c,a)].
double mm_wsum(const double* z, int nu, int a, int b, int c);

// The kernels of one occupied triple (i >= j >= k, not all equal; 0-based orbital numbers).
// cr_disconnected: the disconnected triples y of the state and their sums with the moment m;
// with the left branch (l2r, l1, f1, vr non-null) also the disconnected terms of l3.
// cr_denominators: the spin-orbital sums over the virtual triples with the four denominators.
struct MmPieces {
    const double *ho, *hv, *hvv, *hoo, *hov, *hvvo, *hvoo, *eo, *ev;
    // The pair pieces of the bare Hamiltonian for the CISD-type denominator of variant III.
    const double *cvv = nullptr, *coo = nullptr, *cov = nullptr;
};
void cr_disconnected(int i, int j, int k, int no, int nu, const double* t1, const double* t2, const double* r1,
                     const double* r2, const double* m, double* y, const double* f1, const double* l2, const double* l1,
                     const double* v, double* l3);
// With x (the CISD triples projection) also the variant III sums over the denominator shift + D_A +
// the bare pair pieces: NUMIII += M X / D, DENIII += scale X Y / D.
void cr_denominators(int i, int j, int k, int no, int nu, const double* m, const double* y, const double* l3,
                     const MmPieces& p, const double* x = nullptr, double shift = 0.0, double scale = 1.0);
// The disconnected CISD triples of the block from the singles c1 and the integrals
// v(i,a,b,j) = (ia|jb): x(a,b,c) += v(ij,ab) c1(k,c) + v(ik,ac) c1(j,b) + v(jk,bc) c1(i,a), not at a = b = c.
void mm_cisd_disconnected(int i, int j, int k, int no, int nu, const double* v, const double* c1, double* x);
// The singles-and-doubles norm (as den12cr) and the overlap of the CISD vector c (reference, singles,
// doubles) with the projected state onto DENIII.
void den12n(int no, int nu, const double* c);
// The MM(2,3) builder: the CR-EOMCCSD(T) variants and variant III from the matched CISD state (its
// doubles on CCT2AMP record 7, its singles c1); iii_only reports variant III alone (the low-memory
// form). The corrected energies are printed and stored like those of xt3wt2nnn.
void xt3wt2n(double eref, double ecc, double& eout, int no, int nu, const double* eo, const double* ev, int istate,
             const double* c1, bool matched, bool iii_only);

// The CR-EOMCCSD(T) (CR-CCSD(T) for istate 0) builder over all occupied triples, with the
// CR-CC(2,3) left branch when left is set: the energies printed, GSCOR or the state's EOMWFE row,
// eout the corrected total energy.
void xt3wt2nnn(double eref, double ecc, double& eout, int no, int nu, const double* eo, const double* ev, int istate,
               bool left);

}  // namespace korvid
