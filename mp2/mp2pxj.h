// The distributed-data MP2 energies (CODE=PXJ): RHF-MP2, UMP2 and ZAPT2 with the MO integrals held
// in distributed arrays, and the densities and response of the RHF-MP2 and UMP2 gradients.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/records/mp2xtr.h"

namespace korvid {

struct QuartetLookup;
struct DerQuartet;

// Beta counterparts (UHF), members from 1.
struct Ump2xb {
    std::array<int32_t, 15> m{};
};
inline Ump2xb UMP2XB;
// ZAPT counts, members from 1: Z0, Z0+1, Zs, T(Zs), four work offsets, the ZAPT-gradient switch.
struct Zaptgr {
    std::array<int32_t, 10> m{};
};
inline Zaptgr ZAPTGR;
// Pool offsets of the driver's block, members from 1: work matrices 1, 2, alpha MO coefficients,
// work matrix 3, alpha orbital energies, alpha labels, Schwarz bounds, total words reserved.
struct Mp2ptr {
    std::array<int64_t, 9> m{};
};
inline Mp2ptr MP2PTR;
struct Umpptr {
    std::array<int64_t, 7> m{};
};
inline Umpptr UMPPTR;

// The driver: every compute process calls it together.
void mp2pxj();
// The memory check of the distributed MP2 (prints and stops on a shortfall).
void pmp2chk();

// What the one-particle stage of the RHF gradient needs from the driver: counts, orbitals and
// energies (pool block), labels, and the exchange, VOOO, AO-pair and OOOO arrays over all
// occupied orbitals.
struct PxjGradIn {
    int n = 0, m = 0, c = 0, o = 0, np = 1, me = 0;
    bool master = false;
    const double *ca = nullptr, *ea = nullptr;
    const int32_t* la = nullptr;
    const double* schwarz = nullptr;  // shell-pair Schwarz bounds, packed
    bool labelled = false;            // la holds the orbitals' symmetry labels
    int hx = -1, hvooo = -1, hao = -1, hoooo = -1;
};
// Densities, Lagrangian and response of the RHF-MP2 gradient: records 307, 308, 309 and 16, the
// MP2 natural orbitals. Collective.
void par1pdm(const PxjGradIn& g);

// What the one-particle stage of the UMP2 gradient needs: counts and orbitals of both spins, the
// exchange arrays (alpha, alpha-beta, beta) over every occupied pair and the VOOO classes
// (v o|p q) by spins of (v o, p q): alpha-alpha, beta-alpha, beta-beta, alpha-beta.
struct UPxjGradIn {
    int n = 0, m = 0, c = 0, o = 0, cb = 0, ob = 0, np = 1, me = 0;
    bool master = false;
    const double *ca = nullptr, *cb_mo = nullptr, *ea = nullptr, *eb = nullptr;
    const double* schwarz = nullptr;
    const int32_t *la = nullptr, *lb = nullptr;  // orbital labels of each spin
    bool labelled = false;                       // the labels are the orbitals' symmetry labels
    int hx = -1, hab = -1, hbb = -1, hvooo = -1, hvba = -1, hvbb = -1, hvab = -1;
    int hvv = -1, hvvb = -1;  // (ab|ij) of the alpha and beta occupied pairs (VVOO classes)
};
// Second-order density pieces and Lagrangian of UMP2 from the distributed arrays (records 411-416
// and 421-426 in the serial code's layout), the response by uzvectr on the same arrays, and the
// relaxed densities of the serial code. Collective.
// keep: the both-spin amplitude array of the three-virtual pass stays for pjkdmp2 (UPXJ2).
void upar1pdm(const UPxjGradIn& g, bool keep = false);
// The UMP2 two-particle stage's inputs: the array of AO amplitudes over one list of the occupied
// orbitals of both spins (alpha core, beta core, alpha active, beta active), its length and core
// count, and the coefficients of that list (N x O).
struct UPxjTwo {
    int handle = -1, o = 0, c = 0;
    std::vector<double> cmo;
    std::vector<int> earlier;  // the transformation's arrays, in creation order, destroyed after it
};
inline UPxjTwo UPXJ2;

// The Z-vector equations (e_a - e_i) z + sum_bj [4(ai|bj) - (aj|bi) - (ab|ij)] z_bj = R over the
// rotations whose orbital labels agree, by subspace iterations with the expansion vectors in a
// distributed array of nit columns; full holds R (V x O, virtual fastest) on entry and z on return.
// hx and hao: the exchange and AO-pair arrays over every occupied pair. Collective.
void zvectr(const double* e, const int32_t* sym, int o, int m, int hx, int hao, int nit, double* full);
// The subspace iterations themselves for any operator (1 + D^-1 A') z = D^-1 b of length len: dl
// holds D, b the right-hand side on entry and z on return; product(x, y) adds this process's part
// of A' x to y (the products are summed over processes here); ov is the count the tester and the
// norm are taken per. Collective; stops after nit iterations without convergence.
void zvectr_solve(int64_t len, double ov, double* b, const double* dl, int nit,
                  const std::function<void(const double*, double*)>& product);
// The UMP2 Z-vector equations, per spin and rotation (a, i) whose orbital labels agree:
// (e_a - e_i) z_ai + sum_bj H_ai,bj z_bj = r_ai with H = 2(ai|bj) - (aj|bi) - (ab|ij) within a
// spin and 2(ai|bj) between the spins, by a diagonally preconditioned fixed point with DIIS.
// The Hessian products read only the local columns of the exchange and VVOO arrays; the
// iterates and errors live in four distributed arrays of maxitc columns.
struct UZvecIn {
    int o = 0, ob = 0, m = 0;  // occupied orbitals of each spin (cores included) and MOs
    const double *ea = nullptr, *eb = nullptr;
    const int32_t *la = nullptr, *lb = nullptr;  // orbital labels (all equal without symmetry)
    // (ai|bj) alpha-alpha (v x v per pair i >= j), beta-beta, alpha-beta (vb x v, beta b
    // fastest, column (i - 1) ob + j); (ab|ij) packed over a >= b for alpha and beta pairs.
    int hx = -1, hbb = -1, hab = -1, hvv = -1, hvvb = -1;
    // Histories (maxitc columns): alpha iterates, beta iterates, alpha errors, beta errors.
    int hist[4] = {-1, -1, -1, -1};
    int maxitc = 50;
};
// Solves on the reduced vectors (occupied i outer, then the virtuals of i's label): ra and rb
// hold the right-hand sides on entry and the solutions on return. Collective; stops after
// maxitc iterations without convergence or on DIIS equations singular down to one row.
void uzvectr(const UZvecIn& u, double* ra, double* rb);
// The same on full vectors (V x O per spin, virtual fastest; zero where the labels differ), with
// the history arrays created here and destroyed last first before it returns.
void uzvectr_full(const UZvecIn& u, const double* ra, const double* rb, double* za, double* zb);
// LU factors of the leading n x n block of a in place, rows pivoted (the reciprocal pivots on the
// diagonal, the unit upper factor with its sign reversed); a zero pivot column stops the run.
void lu(double* a, int lda, int n, int32_t* piv);
// Solves with the factors of lu: x from b, the factors and b unchanged.
void lus(const double* a, int lda, int n, const int32_t* piv, double* x, const double* b);

// The two-particle stage of the distributed RHF-MP2, UMP2 (MP2PXG.pending = 2) and ZAPT2
// (MP2PXG.pending = 3) gradients, run by the gradient driver in place
// of the general two-electron gradient: the one-electron part is in GRAD on entry, the final
// gradient on return; destroys the exchange array and releases the MP2 step's pool block.
// Prints its header only (and does nothing else) under EXETYP=CHECK. Collective.
void pjkdmp2();
// The RHF density factors of the derivative quartet q (kernel order): for every component quartet
// the two-particle density from the non-separable part u (rows of the shells of roles I, J, K, AO
// index fastest) and the SCF and second-order densities ds, dp (packed), scaled by w and the
// coincidence halvings, times the component normalisations into dab. Returns the largest factor
// before the normalisations, which the density screen compares.
double par2pdm(const DerQuartet& q, const int role[4], const int rsh[4], double w, const double* ds, const double* dp,
               const double* u, int n, const double* norm, double* dab);
// Largest magnitude of the packed AO matrix d over each shell pair, (nsh + 1)^2 words indexed by
// 1-based shells.
std::vector<double> shell_pair_maxima(const double* d, int nsh);
// Bound on what par2pdm returns for the shells sh (kernel order) with weight w, from the shell-pair
// maxima sm and pm of ds and dp and the largest magnitude umax of the quartet's block of u: lets
// the density screen drop a quartet before its component list is built.
double par2pdm_bound(const int sh[4], double w, double umax, const double* sm, const double* pm, int nsh);
// Replaces the exchange integrals of each owned occupied pair (every pair, or only the active
// ones when skip) by the amplitudes carried back to the AO basis, Cv T~ Cv', in the shell-blocked
// row order; ends with a barrier.
void btamps(int hx, const double* e, const double* cmo, int n, int o, int c, int v, bool skip);
// x (active x active per component pair of shells I, J, mu' outer) = Tr_pq(nu, mu) for every
// active p, q, fetched from the two row blocks (I, J) and (J, I); buf is the fetch buffer.
void getamps(int hx, int n, int o, int c, int si, int sj, double* x, std::vector<double>& buf);
// getamps in two halves: _start sends the reads into buf, _finish waits for them and fills x; in
// between this process may compute but neither touch buf nor start other reads.
void getamps_start(int hx, int n, int o, int c, int si, int sj, std::vector<double>& buf);
void getamps_finish(int o, int c, int si, int sj, double* x, const std::vector<double>& buf);
// The shell pairs (I, J), I >= J, that are representatives of their orbits, in task order.
std::vector<std::pair<int, int>> shell_pair_tasks();
// out(sigma, lam') = sum_pq C(sigma, p) x(p, q) C(lk + lam' - 1, q), active p, q (first c MOs
// frozen, a active); scratch a x nk.
void btran2(const double* cmo, const double* x, double* out, int lk, int nk, double* scratch, int n, int c, int a);
// Symmetry weight of the shell pair (I, J): 0 unless it is the representative of its orbit; a
// weight that is not an integer stops the run after printing the shells.
double symij(int i, int j);
// The three-virtual part of the RHF-MP2 Lagrangian, by a direct AO-integral pass against the
// amplitudes carried back to the AO basis: w (V x O, virtual fastest) += Cv' Lambda, where Lambda
// holds the amplitude terms over active orbitals and (2J - K)[Dv] Co, Dv = Cv pvv Cv'. The exchange
// array holds the same integrals again on return. The partial w of each process is to be summed.
// The pass visits only symmetry-unique quartets when the point group is Abelian and the caller
// keeps only the elements whose labels agree (labelled); otherwise it runs without symmetry.
// Collective.
void lagvvv(int hx, const double* e, const double* cmo, const double* schwarz, const double* pvv, int n, int o,
            int c, int v, bool labelled, double* w);
// Lambda (O x N, occupied fastest) += the contributions of the shell pairs this process takes;
// returns the skipped-block count of this process.
// With wocc (the ZAPT2 spin weight of each occupied orbital, 2 or 1) the amplitudes are the ZAPT2
// combinations of getampsz and the density terms of an orbital are scaled by wocc/2.
int32_t mkvvvo(int hx, const double* cmo, const double* dv, const double* schwarz, int n, int o, int c,
               double* lam, const double* wocc = nullptr);
// ZAPT2 amplitude blocks of the shell pair (I, J) from the AO amplitudes of every pair m >= n:
// T(m, n) = w_m w_n Tr_mn(nu, mu) - w_m Tr_mn(mu, nu), T(n, m) = w_m w_n Tr_mn(mu, nu) - w_m
// Tr_mn(nu, mu) (m > n), T(m, m) = w_m^2 Tr_mm(mu, nu) - w_m Tr_mm(nu, mu); active block only, in
// the layout of getamps.
void getampsz(int hx, int n, int o, int c, const double* w, int si, int sj, double* x, std::vector<double>& buf);
// Places the quartet (IK|JL) that shellquart left in g (read through qt), times f, into the shell
// pair's AO matrices y: y(lam, sig) = (mu lam|nu sig), N x N per component pair (mu, nu), mu'
// outer; the quartets of the pair fill every block that is not left zero.
void trano(const QuartetLookup& qt, const double* g, double f, int si, int sk, int sj, int sl, int n, double* y);
// The half-transformed buffers of a shell pair from its ncp AO matrices y (as trano fills them):
// h1(p, lam; mu' nu') = sum_sig y(lam, sig) C(sig, p) and h2(p, sig; mu' nu') = sum_lam y(lam, sig)
// C(lam, p); ct is C' (O x N), each half ncp slices of O x N.
void trano_finish(const double* y, int ncp, const double* ct, int n, int o, double* h1, double* h2);
// The contractions of one shell pair: x the active amplitude blocks from getamps, h1 and h2 as
// trano_finish leaves them, dv the AO virtual-virtual density (N x N).
// hw: weight of each occupied orbital in the density terms (1 when null).
void sumao(const double* x, const double* h1, const double* h2, double* lam, const double* dv, int si, int sj,
           int n, int o, int c, const double* hw = nullptr);
// Turns the AO amplitudes of every owned pair back into the exchange integrals.
void mkvovo(int hx, const double* e, const double* cmo, int n, int o, int v);
// Symmetry factor of the shell quartet (IK|JL) visited with I >= J among all K, L: 0 unless it is
// the representative of its orbit. A factor that is not an integer stops the run after printing
// the shells and the factor.
double symikjl(int i, int k, int j, int l);

// Pieces kept apart for their tests.
// The integrals (MN|LS) of one shell pair with every pair L >= S, times the quartets' symmetry
// weights, as the pair's symmetric AO matrices X_ij(lambda, sigma) one above the other in xq (N
// npair rows, N columns, ij the pair's component pairs in loop order), so that each quarter of
// the transformation is one product for the pair. Quartets forbidden by symmetry or below the
// Schwarz cut-off (counted in skipped) leave zeros. Returns false, leaving xq incomplete, when
// the first quartet for the general integral code finds no significant primitive pair of (M,N):
// the pair's integrals are negligible and it is dropped at once. g: quartet buffer; pairwork:
// RYS_PAIR_WORK words.
bool pair_integrals(int mm, int nn, const double* schwarz, double cutoff, double* g, double* pairwork,
                    std::vector<double>& xq, int32_t& skipped);
// Symmetry weight of the shell quartet (M N|L S) among the sp shell pairs: 0 unless it is the
// representative of its orbit; a weight that is not an integer stops the run after printing it.
double symijkl(int mm, int nn, int ll, int ss, int64_t sp);
// Amplitudes of a closed-shell pair from X(a,b) = (ai|bj): t = X/D and tt = (2X - X')/D.
void pxj_amplitudes(const double* k, int v, const double* ev, double ei, double ej, double* t, double* tt);
// Weight of a shell pair or quartet under the point group: images[k] is the packed index of its
// image under operation k+2 (k = 0..nt-2). Returns 0 when an image has a larger index (not the
// representative of its orbit), else nt over the number of operations that keep it.
double orbit_weight(int64_t index, const int64_t* images, int nt);
// True when w is an integer within 1e-12.
bool integral_weight(double w);
// y[0..len) += sum_k w[k] x[k][0..len), several columns per sweep of y, so that y is read and
// written once per four columns (the half transformations add a few short columns into one row
// many times over).
void add_columns(double* y, const double* const* x, const double* w, int k, int len);
// The closed-shell pair energy of X(a,b) = (ai|bj) (v x v, a fastest), doubled when i != j.
double rmp2_pair(const double* x, int v, const double* ev, double ei, double ej, bool diag);
// The same-spin pair energy X(a,b) = (ai|bj): (X(a,b) - X(b,a)) X(a,b) over the denominator,
// doubled for i != j; zero for i = j.
double same_spin_pair(const double* x, int v, const double* ev, double ei, double ej, bool diag);
// The opposite-spin pair energy of X(b,a) (vb x va, b fastest).
double opposite_pair(const double* x, int vb, int va, const double* eb, const double* ea, double ei, double ej);
// Replicated (words) and distributed (millions of words) need of a distributed MP2 energy on
// p processes with distributed totals divided by pd; kind 0 RHF, 1 UHF, 2 ZAPT (and the RHF
// gradient), 3 the UMP2 gradient. A gradient (grad) also counts the buffers of its
// three-virtual pass and of the two-particle stage, which live beside the pool.
struct PxjSizes {
    int64_t n, m, c, o, ob, cb, sp, mx;
    int64_t nit;  // response iterations ($MP2 MAXITC): the UMP2 gradient's history columns
    bool grad = false;
};
void pxj_need(const PxjSizes& s, int kind, int p, int pd, int64_t& r, int64_t& d);

}  // namespace korvid
