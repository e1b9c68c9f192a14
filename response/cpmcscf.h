// Coupled-perturbed MCSCF of a determinant CASSCF wave function: the string utilities of the
// determinant Hessian products; the set-up pieces and refusals of the response driver (rotation
// index, skip flags, process ranges, state selection, the active two-particle density file,
// determinant counts, check-run tables); the preconditioned conjugate-gradient solver of the
// orbital, CI and state-rotation responses with its right-hand sides; the orbital-orbital and CI
// blocks of the Hessian product; the CI right-hand sides; the rotation-transformed active
// operators; and the right-hand sides of one perturbation from full MO tensors.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvid {

// ---- Determinant strings (ascending lists of active orbitals 1..norb of one spin) ----
// Steps str to its lexical successor; after the last string the last entry reads norb+1.
// Needs nel >= 1.
void advncp(int32_t* str, int nel, int norb);
// Lexical address (from 1) of str; w is the vertex-weight table W(m, j) = C(m, j), m = 0..norb,
// j = 0..nel, at w[m + (norb+1) j]. Zero electrons give 1.
int32_t poscp(int norb, int nel, const int32_t* str, const int32_t* w);
// Moves the electron at position k (counted with the ioff prefix) of old to orbital l; the nel
// orbitals of the result, less ioff, go to out. m is 1 plus the number of electrons of old (the
// leaving one included) below l. nperm: electrons passed; the sign is (-1)^nperm.
void ret1cp(const int32_t* old, int32_t* out, int nel, int k, int l, int ioff, int m, int32_t& nperm);
// Heap sorts of replacement lists on key[0..n-1] (ascending, signed), the companions permuted
// alike. The order of equal keys is the one this heap procedure gives.
void fcpsrt2(int32_t* a1, int32_t* a2, int32_t* a3, int32_t* a4, int32_t* key, int n, int32_t* a7, int32_t* a8);
void fcpsrt3(int32_t* a1, int32_t* a2, int32_t* a3, int32_t* key, int n, int32_t* a6, int32_t* a7);
// x[0..m-1] += fac times the first-order change of (ij|kl) gathered from the pair-blocked array
// y(1:m, p, q, rs) (p, q over n orbitals, rs packed), each coincident column once with its weight.
void hsmltn(double* x, const double* y, int i, int j, int k, int l, int ij, int kl, int n, int m, double fac);

// ---- Set-up of the response driver ----
// Rotation index of a determinant CASSCF (ncore core, nact active, nqmt orbitals kept, num the
// leading dimension): irot[(p-1) + num (q-1)] = +n and irot[(q-1) + num (p-1)] = -n for rotation n
// of upper orbital p and lower q, active-core first, then virtual-occupied. Returns NROT.
int fmpair(std::vector<int32_t>& irot, int num, int ncore, int nact, int nqmt);
// The contiguous block of n items that rank r of nproc owns: items first..last (from 1, last <
// first when none) and the largest local count.
struct ItemRange {
    int first = 1, last = 0, largest = 0;
};
ItemRange block_range(int n, int nproc, int rank);
// States that take part: weights[k] of the k-th root taking part (with pure spin, only roots whose
// spin is within 0.03 of the target); selected roots (from 1) and their weights in root order,
// and the position (from 1, 0 when absent) of iroot among them.
struct StateSelection {
    std::vector<int> roots;
    std::vector<double> weights;
    int iroot_pos = 0;
};
StateSelection select_states(int nstate, int iroot, bool pures, const double* wstate, const double* spin,
                             double target_spin);
// Reads the active two-particle density from the integral-style records of `unit` (at most
// nintmx values a record, labels of labsiz 1 or 2) into the packed nact4 array gam (cleared
// first). A record longer than nintmx stops the run after naming the unit and both counts.
void gttpdm(int unit, int nact, int nintmx, int labsiz, double* gam);

// ---- Conjugate-gradient solver ----
// Sizes of one CP-MCSCF solve; every array holds the perturbation index fastest (leading
// dimension nresp). Orbital part nrot values, CI part nw blocks of ndloc local determinants
// (first..last of ndets), state part npair slots (pair (P,n), n < P, at (P-1)(P-2)/2 + n).
struct McCpSizes {
    int nrot = 0, nw = 1, npair = 1, nresp = 0, ndets = 0, first = 1, last = 0, ndloc = 0;
    int64_t orb() const { return int64_t(nresp) * nrot; }
    int64_t ci() const { return int64_t(nresp) * nw * ndloc; }
    int64_t cifull() const { return int64_t(nresp) * nw * ndets; }
    int64_t state() const { return int64_t(nresp) * npair; }
};
// One vector of the method.
struct McCpVec {
    std::vector<double> orb, ci, state;
    void resize(const McCpSizes& s) {
        orb.assign(size_t(s.orb()), 0.0), ci.assign(size_t(s.ci()), 0.0), state.assign(size_t(s.state()), 0.0);
    }
};
// What the solver calls: the right-hand sides; the orbital-orbital product and the CI, CI-orbital
// and state product (p with its CI part over the full determinant range, cifull; each adds into
// hp, cleared by the solver); and the reset of the load-balance counters before each product.
struct McCpOps {
    std::function<void(McCpVec& b)> rhs;
    std::function<void(const McCpVec&p, const double*cifull, McCpVec&hp)> orbital, ci;
    std::function<void()> reset;
};
// Solves H x = -b for every perturbation with skip flag 0 (nresp of them); diagonals d
// (orbital nrot, CI nw*ndloc, state npair) as the driver hands them over. Stops the run with the
// JUNK message when the solutions do not satisfy the equations. Returns the iteration count.
int mccpcg(const McCpSizes& s, const McCpOps& ops, const McCpVec& diag, int32_t* skip, int ncoord, McCpVec& x);

// ---- Orbital-orbital block of the MCSCF Hessian ----
// The four classes of MO integrals over the occupied orbitals 1..norb and the virtual ones
// norb+1..nqmt, each column-major as the transformation leaves them:
// oooo (norb(norb+1)/2 rows (kl), columns (ij)); vooo (nvir rows a, columns ((ij)-1) norb + m:
// (a m|i j)); vvoo (nvir(nvir+1)/2 rows (ab), columns (ij)); vovo (nvir^2 rows a + nvir (b-1),
// columns (mn): (a m|b n)). Pairs packed, larger index first.
struct McMoClasses {
    int norb = 0, nvir = 0;
    const double *oooo = nullptr, *vooo = nullptr, *vvoo = nullptr, *vovo = nullptr;
    // (pq|rs) with at least two occupied indices, one in each pair when two are virtual.
    double operator()(int p, int q, int r, int s) const;
};
// What the product uses: the rotation index (fmpair), the MO one-electron matrix packed over
// NUM, the Lagrangian (NUM x NUM, column q occupied), the active densities (one-particle packed
// over NACT2, two-particle packed over pairs of pairs) and the integral classes.
struct McOrbHessian {
    int ncore = 0, nact = 0, nqmt = 0, num = 0, nrot = 0;
    const int32_t* irot = nullptr;
    const double* h = nullptr;
    const double* lag = nullptr;
    const double* d1 = nullptr;
    const double* g2 = nullptr;
    McMoClasses ints;
    // The core Fock matrix over the MOs (NUM x NUM, h plus the core two-electron part), when the
    // classes with two virtual indices are not in memory (ints then holds (OO|OO) and (VO|OO)
    // only); null: formed from ints.
    const double* fcore = nullptr;
};
// prod (nv x nrot, vector index fastest) = the orbital-orbital Hessian times trial (nv x nrot);
// the one-electron and Lagrangian part only where `one_electron` is set (the master of a run
// whose two-electron part is shared). This form reads the classes of t in memory; the form over a
// McColumnSweep (below) is the one of a distributed run.
void hsmltp(const McOrbHessian& t, const double* trial, double* prod, int nv, bool one_electron = true);
// The diagonal of the same block (nrot values).
void orbital_diagonal(const McOrbHessian& t, double* diag);
// The same product with its two-electron table formed once for many products (the data of t must
// not change while it is in use): element(r1, r2) of the block, and prod = the rows first..last
// of the block times trial (the other rows zero).
class McOrbProduct {
public:
    explicit McOrbProduct(const McOrbHessian& t);
    double element(int r1, int r2, bool one_electron) const;
    void apply(const double* trial, double* prod, int nv, bool one_electron, int first, int last) const;

private:
    struct Table;
    McOrbHessian t;
    std::shared_ptr<const Table> tab;
};

// Determinant counts of the full string product and the integer work words of its string tables
// (ngen: the generator count of the CI's abelian group, NIRRED = 2^ngen).
struct DetCounts {
    int64_t nstra = 0, nstrb = 0, ndets = 0, iwrk = 0;
};
DetCounts matmc2(int num, int nact, int na, int nb, int nirred);
// The memory tables of a check run, for 1, 2, 4, 8 and 16 processes: the right-hand-side phase
// (total words v) and the solver phase (total words v, l3 = NUM^2).
void cpchk1(int64_t v, int nw, int ncoord, int64_t ndets);
void cpchk2(int64_t v, int nw, int nresp, int ncoord, int64_t ndets, int64_t l3);

struct DetSpace;

// ---- CI blocks of the MCSCF Hessian (one state) ----
// The state: its determinant space (ci/detci.h), reference vector c0 (normalised), Ecore - E (the
// core energy with the nuclear repulsion, less the state's total energy) and its spin S, which
// fixes the spin-flip parity of vectors when the alpha and beta electron counts are equal. The
// orbital data are those of the orbital-orbital product.
struct McCiHessian {
    const DetSpace* sp = nullptr;
    const double* c0 = nullptr;
    double ecore_minus_e = 0;
    int spin = 0;
    McOrbHessian orb;
};
// The CI-CI block with the projection on the reference, (H - E) X + 0.5 <c0|X> c0, and the
// CI-orbital coupling (dH/dkappa) c0 into sigma (nresp x ndet, cleared here); the orbital-CI
// coupling <X|dH/dkappa|c0> added to the orbital result orb (nresp x nrot). kappa: nresp x nrot,
// x: nresp x ndet, the response index fastest.
void hsmltc(const McCiHessian& t, const double* kappa, const double* x, double* sigma, double* orb, int nresp);

// The state terms of the CI and orbital Hessian product of a state-averaged MCSCF (nw > 1), from
// the state-transition Fock blocks g (NUM x NUM x nw x nw, the states slowest): through the
// projections of the trial CI vectors on the references (c0, ndets x nw, full length) the orbital
// rotations couple with the CI vectors of each ordered pair of states, each pair with its own
// rotation terms only; the orbital rotations couple with the state rotations (pairs (2,1), (3,1),
// (3,2), ... at (K-1)(K-2)/2 + L of the state block, the orbital side on the master only); and the
// state-rotation diagonal sdiag (one value a pair). Trial kappa (nresp x NROT), x (nresp x ldloc x
// nw over the own determinants first..last), s (nresp x pairs); the results add into orb, sigma and
// st of the same layouts.
struct McStateTerms {
    int nw = 2, nresp = 0, num = 0, ndets = 0, first = 1, last = 0, ldloc = 0;
    bool master = true;
    const int32_t* irot = nullptr;
    const double *g = nullptr, *c0 = nullptr, *w = nullptr, *sdiag = nullptr;
};
void hsmltc_states(const McStateTerms& t, const double* kappa, const double* x, const double* s, double* orb,
                   double* sigma, double* st);

// The state-transition Fock blocks of hsmltc_states from the reference vectors c0 (ndets x nw,
// full length): g(q,p,k,l) + g(q,p,l,k) - g(p,q,l,k) - g(p,q,k,l) is the derivative of <c_k|H|c_l>
// along the rotation of upper orbital q and lower p, in the scale of the CI-orbital coupling of
// hsmltc; symmetric in the two states, zero in the virtual columns.
void state_fock_blocks(const McOrbHessian& o, const DetSpace& sp, const double* c0, int nw, double* g);

// The CI, CI-orbital, orbital-CI and state parts of the Hessian product of a state-averaged MCSCF
// over nw states: for each state k its weighted CI-CI block w_k (H - E_k) on X_k and CI-orbital
// coupling w_k (dH/dkappa) c_k, both outside the space of the references, which carries the
// shift 0.5 <c_j|X_k> c_j; the orbital-CI couplings of the projected X_k; the state rotations with
// their orbital couplings. The orbital data are those of the averaged densities; c0 the
// references (ndets x nw), e their total energies, w the weights, spin the spin-flip parities
// (when the alpha and beta counts are equal), ecore the core energy with the nuclear repulsion, g
// from state_fock_blocks, sdiag twice the pair terms of jcpdet. Trial kappa (nresp x NROT), x and
// sigma (nresp x ndets x nw, every determinant), s and st (nresp x nw(nw-1)/2); sigma and st are
// cleared, the orbital terms add into orb.
struct McAveragedHessian {
    const DetSpace* sp = nullptr;
    int nw = 2;
    const double *c0 = nullptr, *e = nullptr, *w = nullptr, *g = nullptr, *sdiag = nullptr;
    const int* spin = nullptr;
    double ecore = 0;
    McOrbHessian orb;
};
void hsmltc_averaged(const McAveragedHessian& t, const double* kappa, const double* x, const double* s,
                     double* sigma, double* orb, double* st, int nresp);

// ---- CI right-hand sides of a determinant MCSCF ----
// The perturbed active Hamiltonian of every perturbation (h1x: ncoord x NACT2 core Fock elements,
// h2x: ncoord x NACT2(NACT2+1)/2 active integrals, ecorex: ncoord core-energy derivatives, each
// perturbation fastest, connection terms included), the unperturbed active h1, h2 and core
// energy (nuclear repulsion included) for the diagonal, and the nw averaged states: vectors c
// (ndet x nw), weights, total energies and spins (the spin-flip parity when the alpha and beta
// counts are equal). first..last: the own determinants (from 1).
struct CiRhsInput {
    const DetSpace* sp = nullptr;
    int ncoord = 0, nw = 1, first = 1, last = 0;
    const double *h1x = nullptr, *h2x = nullptr, *ecorex = nullptr;
    const double *h1 = nullptr, *h2 = nullptr;
    double ecore = 0;
    const double *c = nullptr, *w = nullptr, *e = nullptr;
    const int* spin = nullptr;
};
// rhs (ncoord x nloc x nw) = <I|H^x|c_k> over the own determinants I; diag (nloc x nw) = H_II +
// Ecore - E_k (+ c_k(I)^2 / 2 where significant); pairs (nw(nw+1)/2, cleared) = (w_k - w_l)(E_l - E_k)
// for k > l in order; proj (ncoord x nw(nw+1)/2) column k(k-1)/2 + l = sum_I c_l(I) rhs(:, I, k),
// summed over the processes.
void jcpdet(const CiRhsInput& in, double* rhs, double* diag, double* pairs, double* proj);

// ---- Rotation-transformed active operators ----
// The core-rotation integrals P(p, c, vw) = 4(pc|vw) - (pv|wc) - (pw|vc) (NUM x NCORE x NACT2) and
// the active-pair integrals Q(p, v, tu) = (pv|tu) (NUM x NACT x NACT2) of the classes, rows p up
// to NQMT (the rest zero), and the core Fock matrix F (NUM x NUM) with h packed over NUM.
void cpmc_pq(const McOrbHessian& t, std::vector<double>& p, std::vector<double>& q, std::vector<double>& f);
// The first-order change of the active core-Fock block under kappa (out: nresp x NACT2), from the
// rotations irlo..irhi of this process.
void fmavec(double* out, const double* kappa, const double* p, const double* f, const int32_t* irot, int num, int ncore,
            int nact, int nresp, int irlo, int irhi);
// The first-index change of the active integrals, out(:, t, u, kl) = sum_p kappa(p,t) (pu|kl)
// (nresp x NACT x NACT x NACT2), from the rotations irlo..irhi; summed over the processes in a
// parallel run. hsmltn gathers the change of one integral from it.
void hsscxo(double* out, const double* kappa, const double* q, const int32_t* irot, int nresp, int nact, int ncore,
            int num, int irlo, int irhi);

// ---- Right-hand sides of one perturbation from full MO tensors (small systems) ----
// The first-order change of the orthonormal-orbital integrals under a perturbation with skeleton
// derivatives h1s (nq x nq) and g1s (nq^4, first index fastest) in the MO basis and the MO overlap
// derivative s1: h' = h1s - (s1 h + h s1)/2, g' = g1s - 1/2 sum over the four indices of s1 on it.
void connect_first(const double* h, const double* g, const double* h1s, const double* g1s, const double* s1, int nq,
                   std::vector<double>& hx, std::vector<double>& gx);
// From h', g' and the reference densities of the orbital Hessian t: the orbital right-hand side
// borb (nrot) = 2 (F'(p,q) - F'(q,p)) over the rotations, F'(p,q) = sum_r h'(p,r) D(q,r) +
// sum_rst g'(p,r,s,t) d(q,r,s,t); the active core-Fock change h1x (NACT2), active integral change
// h2x (NACT2(NACT2+1)/2) and core-energy change of the CAS Hamiltonian, for jcpdet.
double perturbed_rhs(const McOrbHessian& t, const std::vector<double>& hx, const std::vector<double>& gx, double* borb,
                     double* h1x, double* h2x);

// ---- Perturbed operators of the nuclear perturbations ----
// Per perturbation x (blocks of x, each column-major over NUM): s the MO overlap derivative
// C^T S^x C; fock the core Fock matrix packed over NUM (its occupied block used); act the active
// integrals packed over pairs of active pairs; gen the generalised Fock matrix (NUM x NUM, the
// occupied columns); ecore the core-energy derivative. On entry they hold the skeleton
// derivatives (derivative integrals over fixed orbitals). The sweep of the integral classes also
// leaves the perturbation-independent pieces: fi the two-electron part of the core Fock matrix
// (packed over NUM, every kept orbital), pv the integrals (pv|tu) (NUM x NACT x NACT2: row p, active
// v, active pair tu), pca the core-active combination 4(pc|vw) - (pv|wc) - (pw|vc) (NUM x NCORE x
// NACT2) and diag the approximate orbital-Hessian diagonal (NROT, the preconditioner of the
// solver; its one-electron part is added by jcpovr_connect).
struct McPerturbed {
    int ncoord = 0;
    std::vector<double> s, fock, act, gen, ecore;
    std::vector<double> fi, pv, pca, diag;
};
// How the sweep reaches the four integral classes (k = 1 (OO|OO), 2 (VO|OO), 3 (VV|OO), 4 (VO|VO),
// laid out as in McMoClasses): the columns jlo..jhi of class k that process `owner` holds, the next
// task number (from 0) of the owner's counter of class k, rows 1..rows of one column into buf, and
// the sum over the processes, and the reset of the four counters (all processes together) before a
// further sweep. The master prints the timing line of each class of its own columns on unit iw
// (none when iw < 0). zwords: the doubles the inner-index intermediates of the generalised Fock
// terms may take (2 NCOORD NQMT NORB^2 a column of it); when all occupied columns do not fit, the
// classes are swept again for each further batch of columns.
struct McColumnSweep {
    int nproc = 1, me = 0, iw = -1;
    bool master = true;
    int64_t zwords = int64_t(1) << 25;
    std::function<void(int k, int owner, int& jlo, int& jhi)> range;
    std::function<int64_t(int k, int owner)> next;
    std::function<void(int k, int col, int rows, double* buf)> get;
    // Columns c0..c1 at once (optional; read by a lone process, which takes its columns in order).
    std::function<void(int k, int c0, int c1, int rows, double* buf)> get_block;
    std::function<void(double* v, int64_t n)> gsum;
    std::function<void()> reset;
};
// One process over the classes of t held in memory.
McColumnSweep memory_sweep(const McMoClasses& g);
// The orbital-orbital product over the sweep: the two-electron part from the columns the counters
// hand this process (counters reset by the caller before each product, one column held at a
// time, or a block of 2^20 words by a lone process with get_block; integrals below 1e-9
// skipped), the one-electron part where one_electron is set. prod is this process's share; the
// caller sums the shares over the processes.
void hsmltp(const McOrbHessian& t, const McColumnSweep& sw, const double* trial, double* prod, int nv,
            bool one_electron);
// The column sweep: every process takes the columns the counters hand it, one column at a time,
// and adds the two-electron connection terms (those of the core density's orbitals to fock, of every
// index to act, of the inner (integral) indices to gen) and fills fi, pv, pca and the two-electron
// part of diag; all summed over the processes at the end.
void pcpsdr(const McOrbHessian& t, const McColumnSweep& sw, McPerturbed& p);
void pcpsdr(const McOrbHessian& t, McPerturbed& p);
// pcpsdr (over sw, or the classes of t in memory), then the one-electron terms: the outer orbitals
// of fock, the core energy, the one-electron inner index and the row orbital of gen (-S L / 2, L the
// Lagrangian of t), and the one-electron part of diag. After it gen, fock, act and ecore are the
// first-order changes over orthonormal orbitals.
void jcpovr_connect(const McOrbHessian& t, McPerturbed& p, const McColumnSweep* sw = nullptr);
// The overlap term of the force constants from the skeleton gen (before jcpovr_connect):
// fcm(y, x) += sum_{j, i <= NORB} ((S^x L)(j,i) - gen^x(j,i)) S^y(j,i) (fcm ncoord x ncoord).
void jcpovr_overlap_fcm(const McOrbHessian& t, const McPerturbed& p, double* fcm);

// Skip flags of the 3 NAT Cartesian perturbations (0 solved, 1 not): an atom is solved when it
// carries charge (nuclear charge, plus the core electrons its potential removes) and no symmetry
// operation maps it onto an atom of higher number. Returns NRESP.
int cpmc_skip_flags(std::vector<int32_t>& skip);

// What the right-hand sides are made of besides the files: the CI vectors of the nw states
// (ndets x nw, full length), the Hamiltonian-derivative elements between them (ncoord x
// nw(nw+1)/2, pair (v,w) at max(max-1)/2 + min), the weights, the rotation index, and the units of
// the derivative matrices (one NUM x NUM record per coordinate) and of the local CI right-hand
// sides (one nw x ndloc record per coordinate, each process its own).
struct McRhsData {
    const double *c = nullptr, *hvw = nullptr, *w = nullptr;
    const int32_t* irot = nullptr;
    int num = 0, norb = 0, ncoord = 0, fockder = 18, work19 = 19;
};
// The three parts of the right-hand sides of the perturbations whose skip flag is not 1, in
// coordinate order: orbital 2 (F(p,q) - F(q,p)) over the rotations (the second term for p <= NORB),
// CI 2 w_k (record - sum_v H_vk c_v) over the own determinants, state (P,n) 2 (w_n - w_P) H_Pn.
void fmrhs(const McCpSizes& s, const McRhsData& d, const int32_t* skip, McCpVec& b);

// ---- State-specific gradients and non-adiabatic couplings ----
// Transition one-particle densities of nw vectors c (ndet x nw) over the full string product sp
// (C1 layout): gam[(p-1) + nact (q-1) + nact^2 (i + nw j)] = <c_i| E_pq |c_j>, p, q active from 1,
// states from 0. The diagonal blocks are the state densities.
void mattd1(const DetSpace& sp, const double* c, int nw, double* gam);
// What the couplings are assembled from: the Hamiltonian-derivative elements hij (ncoord x
// nw(nw+1)/2, pair (v,w) from 1 at max(max-1)/2 + min), the auxiliary gradient aux (ncoord), the
// state energies e (nw), the state-pair orbital matrices z (NUM x NUM per ordered pair (i,j), block
// i + nw j), the orbital responses u (nresp x NROT, the solved coordinates in order), the skip
// flags, the rotation index, the per-coordinate orbital matrices a (coordinate fastest: a[x +
// ncoord (r + NUM s)]) and the transition densities gam of mattd1.
struct NacTerms {
    int nw = 0, ncoord = 0, nresp = 0, num = 0, nqmt = 0, ncore = 0, nact = 0;
    const double *hij = nullptr, *aux = nullptr, *e = nullptr, *z = nullptr, *u = nullptr, *a = nullptr, *gam = nullptr;
    const int32_t *skip = nullptr, *irot = nullptr;
};
// nac[x + ncoord (j + nw i)] (states from 0): the state-specific gradient of i for j = i and the
// coupling <j| d/dx |i> for j != i, from the determinant term H_ij/(E_i - E_j), the orbital term
// (2/M)(Z_ij(p,q) - Z_ij(q,p)) U(x)_n (M = 1 on the diagonal, E_i - E_j off it) and, off the
// diagonal, the orbital-overlap term -1/2 sum over the active block of A(x) Gamma(i,j). The
// derivative-overlap term over the AO basis is added by the caller.
void fmnac_terms(const NacTerms& t, double* nac);

// The derivative-overlap term of the couplings (pairs i != j of nac, laid out as by fmnac_terms):
// with D = C_act Gamma(i,j) C_act^T over the AO basis (cmo NUM x NUM, the active orbitals after
// ncore core ones), nac(3(A-1)+k, j, i) += sum over the functions mu of atom A and all nu of
// S_k(mu,nu) D_(mu,nu), S_k the half-derivative overlaps (three NUM x NUM matrices, column-major,
// the derivative of mu with respect to its own centre) and atom the atom (from 1) of each function:
// the orbitals of the ket |c_i> moving with their centres.
void fmnac_overlap(double* nac, int nw, int nat, int num, int ncore, int nact, const double* cmo, const double* gam,
                   const double* half, const int32_t* atom);
// The results of the averaged states, printed and returned as the dictionary records hold them:
// walking the nstate roots, those whose spin is within 0.03 of the target are counted, the k-th
// carrying label k and weight wstate[k-1], and those of nonzero weight are the averaged states in
// selection order. For each: "STATE-SPECIFIC GRADIENT OF STATE" with its gradient table; then the
// opposite-sign notice with the spin; then for each state a and each earlier state b the coupling
// block <a | d/dQ | b> holding nac(., b, a). rec491: the gradients in order; rec3: that of the state
// at position iroot_pos (from 1; empty when absent); rec492: the couplings in printing order.
struct NacRecords {
    std::vector<double> rec3, rec491, rec492;
};
NacRecords fmnac_report(const double* nac, int nw, int nat, int nstate, const double* wstate, const double* spin,
                        double target_spin, int iroot_pos);

// One CI vector v of the space of its irrep (irrep, as the CI vector file holds it) in the full
// string product (full, C1 layout; the determinants of other irreps zero): c gets full.ndet values.
void cpmc_full_vector(const DetSpace& irrep, const DetSpace& full, const double* v, double* c);

// The driver's refusals, each printed by the master before every process stops: a Hessian of a
// state-averaged wave function (more than one selected state), and a CI-vector file whose header
// does not match the present CI.
void cpmc_check_states(const StateSelection& sel, bool hessian);
void cpmc_check_civec(int nstate_file, int64_t ndets_file, int nstate, int64_t ndets);

}  // namespace korvid
