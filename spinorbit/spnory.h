// The spin-orbit CI over multiplicities, effective-charge path: the services of its pair loop
// (batch index maps, the spill of transformed integrals, the spin factor tables), its set-up
// rules (core densities, open-shell limit, thresholds, passes and components, skip rules of a
// pair of CI blocks, the memory plan) and the level summary.
#pragma once
#include <cstdint>
#include <functional>

#include "spinorbit/soloop.h"
#include "spinorbit/wigeck.h"

namespace korvid {

// Maps of one batch of active-orbital pairs (a x a tables, column-major, orbitals from 1):
// idx(p,q) = q(q-1)/2 + p for p <= q (symmetric); sign +1 on and above the diagonal, -1 below;
// pos = idx - first + 1 inside [first, first + count), else count + 1.
void qindex(int a, int first, int count, double* sign, int32_t* idx, int32_t* pos);

// Rewinds the unit and writes x[0], x[stride], ... (n values) as records of at most nbuf values.
// n = 0 does nothing; nbuf = 0 stops the run.
void cachevec(int unit, int64_t n, const double* x, int64_t stride, int64_t nbuf);
// Rewinds the unit, reads the records cachevec wrote into buf and adds alpha times them to y
// (stride incy).
void cachedaxpy(int unit, int64_t n, double alpha, double* y, int64_t incy, double* buf, int64_t nbuf);

// The spin factor tables: f(j,l,m,b), 2x2x2x2 with j fastest (1 alpha, 2 beta) and g, 4x4.
void formf(double* f, double* g);

// The core-density choice of the MC-QDPT perturbation and what follows from it.
struct SoCoreChoice {
    int choice = 0;    // after the mapping
    int coresets = 1;  // 2 when the doubly occupied MC-QDPT orbitals differ from the frozen core
    int nmat = 1;      // 2 (CAS-CI and MC-QDPT matrices) when the choice is positive
};
SoCoreChoice so_core_choice(int choice, int ndocmc, int nfzc);

// The open-shell limit of the spin patterns. x is the external-excitation word of the CI
// (0, 1 FOCI, 2 SOCI); nopen = NAOS + NBOS + NALP.
int so_mxspin(int ndoc, int nopen, int nval, int x, bool fors, int iexcit);
// Stops with the MXSPIN line when the patterns do not fit one word.
void so_check_mxspin(int mxspin, int nwdvar);

// Thresholds of the CSF-pair loop: t1 = SYMTOL / A^2 (halved for operator level 2), t2 = t1 / K,
// K = min(L, R) (max when the CI is not FORS), L electrons, R orbitals of the CI.
void so_thresholds(double symtol, int nact, int oplevel, int nel, int norb, bool fors, double& t1, double& t2);

// Components (1 x, 2 y, 3 z) handled by one pass of a run of the given passes; a pair of two
// singlet blocks handles z alone.
void so_pass_components(int passes, int pass, bool singlets, int& first, int& last);

// The skip rules of a pair of CI blocks (i <= j, from 1). A skipped pair adds its elements to
// the counter of its rule; LVAL (negative: not given) on a molecule neither linear nor a single
// atom stops the run.
struct SoPairRule {
    int mi = 1, mj = 1, ni = 0, nj = 0;  // multiplicities and states of blocks i, j
    bool same = false;                   // i == j
    int skipdm = 0, jz = 0, nosym = 0, tmomnt = 0;
    int lvali = -1, lvalj = -1;
    bool atom = false, linear = false;
};
bool so_skip_pair(const SoPairRule& r, SoCounts& cnt);

// The layout of the work space for a number of passes and a batch drag: words of the
// integral side and of the CSF side.
struct SoLayout {
    int64_t integrals = 0, csfs = 0;
};
struct SoPlan {
    int passes = 1, drag = 1;
    bool lowmem = false;
    SoLayout words;
};
// Raises the passes (operator level 2) and then starts the low-memory mode until the layout fits
// in the free words, printing each plan; stops with the available words when nothing fits. P is
// the number of active pairs.
SoPlan so_memory_plan(int oplevel, int passes, int numvec, int64_t npair, int64_t free,
                      const std::function<SoLayout(int passes, int drag)>& layout);

// Packs the active two-electron spin-orbit integrals v4 (nact^4, G(a,b,c,d) with a fastest,
// antisymmetric in a, b and symmetric in c, d) into the pair-compressed form of one batch: row
// pos(ab) (qindex maps of the batch, a <= b), column idx(cd); vact has count + 1 rows (the last,
// for the pairs outside the batch, zero) and a(a+1)/2 columns.
void so_pack_active(int nact, const double* v4, int first, int count, double* vact);

// The frozen-core dipole: -2 sum(D mu_k) with D = C2(:, 1..nfzc) C1(:, 1..nfzc)^T, mu_k the n x n
// dipole integrals of component k (c1, c2 n x n or wider, leading dimension n).
void so_core_dipole(int n, int nfzc, const double* c1, const double* c2, const double* mu, double* out);

// The level summary on the output and punch files (master). eig and omega: d x m (cm-1 relative
// to eref; Omega), eref: m reference energies in hartree.
void somp2out(int m, int d, const double* eig, const double* omega, const double* eref, bool showomega);

// The two-electron side of operator levels 2 (full) and 3 (core terms only): the integral files
// of the components, the orbitals of the run and the frozen-core density over basis functions.
struct SoTwoElectron {
    int oplevel = 2;
    const int* units = nullptr;  // SOINTX, SOINTY, SOINTZ
    int64_t bufmax = 0;          // longest record of the files
    int nbf = 0, nocc = 0, nfzc = 0, nact = 0;
    const double* c = nullptr;      // nbf x nbf orbitals of the run
    // Two orbital sets: the second set (nbf x nbf) and the set of every block. The integrals of
    // a pair are then taken over the bra orbitals (set of block i) on the first and third index
    // and the ket orbitals (block j) on the second and fourth, in the full NACT^4 form.
    const double* c2 = nullptr;
    const int32_t* ivex = nullptr;
    const double* dcore = nullptr;  // nden x nbf x nbf: sum over the frozen core of C C^T, then the
    int nden = 1;                   // doubly occupied MC-QDPT orbitals of a second core set
    int nbatch = 1;                 // orbitals of one first-quarter batch
    bool gsum = false;              // the files hold this process's share only
    // Model core potentials: fromdict 1 takes the core operator of component c from dictionary
    // record mcprec + c alone (no integral files), 2 adds the files' core terms to it.
    int fromdict = 0, mcprec = 396;
    // The relativistic two-electron terms (RESC or DK with NESOC=2): rela and relb hold the
    // orbitals times the transposed kinematic matrices (2c R and 2c R+1), nbf x nbf, of each orbital
    // set (relc/reld the second set). The bra pair of electron 1 takes rela on the bra side and
    // relb on the ket side. average (RESC, one set, level 2): the integrals are transformed again
    // with the two sides exchanged through the spill file and halved. relcore: the core terms take
    // the kinematic factors on their two sides and are made antisymmetric; rm1, rm2 (2c R, 2c R+1)
    // serve the two-set path, which applies them over the basis functions.
    const double* rela = nullptr;
    const double* relb = nullptr;
    const double* relc = nullptr;
    const double* reld = nullptr;
    const double* rm1 = nullptr;
    const double* rm2 = nullptr;
    bool average = false, relcore = false;
    int spill = 34;
    int drag = 1;                   // batches of P - drag orbital pairs when above 1
    bool lowmem = false;
};

// The pair loop over the CI blocks and the spin-mixed states: the spin-orbit
// matrix over every Ms component (diagonal from the state energies), the skip rules,
// the components of each pass with the symmetry narrowing, the CSF-pair loop of every pair and
// the Wigner-Eckart expansion, the statistics, the diagonalisation and the level summary. The
// one-electron integrals in loop.ints are those of the orbital basis of the run (one orbital set);
// with c.two the two-electron integrals of every pass are transformed from their files into the
// active orbitals (level 2) and the core terms into the NOCC orbitals, batch by batch of pairs.
struct SoCiBlocks {
    int numci = 0, mxst = 0;
    const int32_t* mult = nullptr;
    int32_t* iroots = nullptr;
    const double* estate = nullptr;   // mxst x numci, hartree
    const uint32_t* stsym = nullptr;  // mxst x numci symmetry words
    const int32_t* irrep = nullptr;   // mxst x numci irrep of each state (for the labels)
    const int32_t* numin = nullptr;   // mxst x numci running number within it
    const int32_t* lval = nullptr;    // per block, negative: not given
    int nosym = 0;                    // NOSYM of the input
    int skipdm = 1, tmomnt = 0, jz = 0, iprhso = 0, passes = 1;
    int32_t rstate = 1001;
    double hsotol = 0.1;
    bool atom = false, linear = false, debug = false;
    bool check = false;  // EXETYP=CHECK: no pair work
    const SoTwoElectron* two = nullptr;  // operator levels 2 and 3
    // MC-QDPT states with a positive core-density choice: two matrices, the CAS-CI one (ecas on
    // the diagonal) and the MC-QDPT one (the spin-free effective Hamiltonian hefvec, mxst x mxst
    // per block, over the estate diagonal), each diagonalised and summarised.
    int nmat = 1;
    const double* ecas = nullptr;
    const double* hefvec = nullptr;
    // Second-order pieces (loop.mq set): the perturbation matrices mqw (3 x n x n over the
    // n = loop.ints.n MC-QDPT orbitals) are the spin-orbit integrals of the pair, plus with
    // mqchoice > 1 the two-electron core term of each component (of the last core set); groups
    // counts the near-degenerate state groups for the summary line with eeqtol.
    double* mqw = nullptr;
    int mqchoice = 0;
    // The integral debug print of the perturbation (master): the two MCQD60 sizes and the
    // matrices of mqw.
    bool mqdebug = false;
    int64_t mqsize1 = 0, mqsize2 = 0;
    const int64_t* groups = nullptr;
    double eeqtol = 0;
    // Two orbital sets: the integrals of loop.ints over the sets of blocks i and j, made before
    // the pair's passes.
    std::function<void(int i, int j)> pair_integrals;
};
// loop holds what every pair shares (file, blocks, orbital orders, integrals, thresholds);
// returns the dimension of the spin-orbit matrix.
int so_ci_blocks(const SoCiBlocks& c, SoloopArgs loop);

}  // namespace korvid
