// What the MCSCF driver, the CAS transformation and the FOCAS/SOSCF converger share inside
// mcscf/. Orbital spaces are those of MCPAR (ci/trans.h): core 1..ncore, active ncore+1..nocc,
// virtual nocc+1..nmo, nmo the orbitals of the optimisation, num the basis functions. Packed
// matrices hold the lower triangle by rows; square ones are column-major.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/pool.h"
#include "core/word.h"
#include "scf/efppol_hook.h"
#include "scf/pcm_hook.h"
#include "scf/svp_hook.h"

namespace korvid {

// Iteration state of the driver and the convergers.
struct Ntnopt {
    double e_step = 0;       // energy after the latest orbital step (FULLNR)
    double e_prev_step = 0;  // that of the previous micro-iteration
    double demax = 0;        // largest Lagrangian asymmetry of the current orbitals
    double sqcdf = 0;        // step measure of the converger
    int32_t iter = 0;        // macro-iteration
    int32_t micit = 0;       // micro-iteration inside it
    int32_t quad_step = 0;
};
inline Ntnopt NTNOPT;

// The DIIS histories of the FOCAS converger: NTOT vectors offered and NDIIS held by the macro
// history, and the records of the error vectors (ia1) and operators (ia2) of both histories
// (entries 1..19 macro, 20..38 micro; element 0 unused).
struct Diicas {
    int32_t ntot = 0;
    int32_t ndiis = 0;
    std::array<int32_t, 39> ia1{};
    std::array<int32_t, 39> ia2{};
};
inline Diicas DIICAS;
// The DIIS linear system: B (20 x 20, column-major) with its border, right-hand side, work, pivots.
struct Diimat {
    std::array<double, 400> b{};
    std::array<double, 20> rhs{};
    std::array<double, 20> work{};
    std::array<int32_t, 20> ipvt{};
};
inline Diimat DIIMAT;
// The DIIS file DAFL30: unit, the word handed to the random-access routines, the record index.
struct Diifil {
    int32_t unit = 30;
    int32_t nav = 0;
    std::array<int32_t, 82> ioda{};
};
inline Diifil DIIFIL;

// Work from the memory pool, given back in one piece (stack order) when the frame ends.
class McFrame {
  public:
    McFrame() = default;
    McFrame(const McFrame&) = delete;
    McFrame& operator=(const McFrame&) = delete;
    ~McFrame() { release(); }
    void release() {
        if (words_ > 0) retfm(words_);
        words_ = 0;
    }
    double* take(int64_t n) {
        const int64_t at = valfm() + 1;
        getfm(n);
        words_ += n;
        return FMCOM.x(at);
    }
    int32_t* take_ints(int64_t n) { return reinterpret_cast<int32_t*>(take((n + 1) / 2)); }
    int64_t words() const { return words_; }

  private:
    int64_t words_ = 0;
};

// Dictionary-file helpers.
void rd(double* v, int64_t len, int rec);
void wr(const double* v, int64_t len, int rec);
// The words the convergers may use: the free pool, capped by NWORD of $MCSCF when positive.
int64_t mc_words_available();
// Fills the triangular index table IJPAIR.
void fill_ijpair();
// The core and active orbital counts of the CI definition: NMCC and the active classes of the
// GUGA table for CISTEP=GUGA, else those of the determinant CI.
void mc_ci_counts(int& ncore, int& nact);
// The orbital counts of MCPAR from the CI definition, NORB of $MCSCF limited to the orbitals kept.
void mc_counts();

// ---- CAS integral transformation ----
// Before each CI step of a FOCAS or SOSCF run: CASINTS (the half-transformed integrals), record
// 35 and MOINTS (the core Fock matrix over the active orbitals, then the active integrals).
// ahead: the transformation over every occupied orbital follows with the same orbitals (a serial
// Newton-Raphson iteration); its first quarter is taken from the same read of the AO integrals.
void castrf(int print, bool schwarz, bool ahead = false);
// The first-step routes (the half-transformed array x holds L2 rows by NACT2 columns, column k at
// x + k L2; g the core two-electron matrix, d the core density, both packed over num; c the
// orbitals with the active ones first): two-step, single pass and multi-pass. Each returns the
// frozen-core energy and writes CASINTS; nkept the values written. castr4 with share in a parallel
// run has every process take every pass over its own share of the integrals (the recomputing road).
double castr1(double* x, double* g, const double* c, const double* d, int64_t l2, int num, int ncore, int nci, int u13,
              double cut, int64_t& nkept);
double castr3(double* x, double* g, const double* c, const double* d, int64_t l2, int num, int ncore, int nci, int u13,
              double cut, int64_t& nkept);
double castr4(double* x, double* g, const double* c, const double* d, int64_t l2, int num, int ncore, int nci,
              int64_t per_pass, int npass, int u13, double cut, int64_t& nkept, bool print, bool share = false);
// The first step from the first quarter of the transformation over every occupied orbital, taken
// ahead of it from the same read of the AO integrals and kept for it (first_quarter_ahead; v the
// n x n orbitals as that transformation cleans them, the core first): false in taken, nothing
// done but the core operator's start, when that transformation would not run in memory.
double castr_ahead(double* x, double* g, const double* v, const double* d, int64_t l2, int num, int ncore, int nci,
                   int u13, double cut, int64_t& nkept, bool& taken);
// The AO integrals held by pair for the iterations of one MCSCF (serial, integrals from the
// file): begin and end bracket the MCSCF; take makes the list on its first call (two reads of
// the file) when it fits in words, and says whether it is there (wide: four-byte labels, which
// more than 255 functions need, for any basis). The first quarter of pairs
// p1..p1+np-1 adds the streamed first quarter's sums into the cleared H(l, q, rho) at
// h[q m + l + m ld rho] (ld = np when not given), ct the m orbitals with the orbital index
// fastest; g adds the
// two-electron sums of the packed density d (4 (ij|kl) d(kl) into g(ij), less the exchange
// terms) as the core operator gathers them, and fock gives ao_fock's matrix before its
// symmetrisation (false when the list is not there or the operator is not the plain one).
void cas_rows_begin();
void cas_rows_end();
bool cas_rows_take(int64_t words, bool wide = false);
bool cas_rows_ready();
// The core operator's sums (as cas_rows_g gives them) gathered by the first quarter on the way
// when it is handed one of these over every pair; finish adds them into g.
class CasRowsCore {
  public:
    CasRowsCore(const double* d, double* g);
    void finish();

  private:
    friend void cas_rows_first_quarter(double*, const double*, int, int64_t, int64_t, int64_t, CasRowsCore*);
    friend void cas_rows_g(const double*, double*);
    const double* d_;
    double* g_;
    int n_;
    std::vector<double> ds_, gx_;
};
void cas_rows_first_quarter(double* h, const double* ct, int m, int64_t p1, int64_t np, int64_t ld = 0,
                            CasRowsCore* core = nullptr);
// The words the list holds.
int64_t cas_rows_words();
// The whole first quarter (m x L2 x num, to be filled; nullptr when it does not fit in words or the
// run has a point group), kept with the m orbitals cact (num x m) it is made with, the layout of
// cas_rows_first_quarter with ld = L2; done marks it complete. active_fock gives ao_fock's
// matrix of the active density C gamma C^T (gam packed over the m orbitals) before its
// symmetrisation from it, when cact are the orbitals it was made with (false otherwise).
double* cas_rows_whole_quarter(const double* cact, int m, int64_t words);
void cas_rows_whole_quarter_done();
bool cas_rows_active_fock(const double* cact, int m, const double* gam, double* f);
void cas_rows_g(const double* d, double* g);
bool cas_rows_fock(const double* d, double* f);
// The second step: the active MO integrals (TU|VW) from x onto MOINTS; the run's total written.
int64_t castr2(const double* x, const double* cact, const int32_t* irr, int64_t l2, int num, int ncore, int nci,
               int unit, double cut, bool print);
// The frozen-core start (Ec from the bare Hamiltonian) and finish (G halved off the diagonal,
// symmetrised, Ec = 2 (Ec + tr(D G))).
double core_start(const double* d, double* g, int num);
double core_finish(const double* d, double* g, int num, double ec0);
// CASINTS: one record per active pair (column of x), values below cut dropped.
int64_t write_casints(int unit, const double* x, int64_t l2, int nact2, double cut);

// ---- FOCAS and SOSCF converger ----
// The closed-shell two-electron Fock term of the packed AO density d (F = sum D [(mn|ls) -
// (ml|ns)/2]), from the integral file or computed directly, summed over the processes and
// symmetrised.
void ao_fock(double* d, double* f, int num, bool direct);
void casmac(int print, bool schwarz, int& nsoscf, int& imax, int& jmax, double& asym);
// Active AO density DA from record 15 (into c) and the active density of record 320 (into gam).
void casde1(double* c, int num, double* da, double* gam);
// The density-weighted integral products X (in place of the half-transformed integrals read from
// CASINTS) and the two-particle density G2 (NACT2 x NACT2) from WORK15.
void casint(double* x, double* g2, int64_t l2, int nact2, int u13, int u15);
// The Lagrangian L (nmo rows by nocc columns) from X, the orbitals, the active density and FC,
// FA over the orbitals (packed over nmo).
void caslgr(const double* x, const int32_t* irr, const double* c, const double* gam, const double* fc, const double* fa,
            double* l, int64_t l2, int num, int nmo, bool debug);
// The FOCAS effective Fock operator (packed over nmo) and the gradient measures.
void casfck(const double* l, const int32_t* irr, const double* fc, const double* fa, double* f, int nmo, int norbeff,
            double& gmax, double& asym, int& imax, int& jmax, bool frag, bool summary, bool debug);
// The packed SOSCF gradient vector of nvar rotations.
void casgrd(const double* l, double* g, int nmo, int norbeff, int nvar, bool fors, double acurcy, double& gmax,
            double& asym, int& imax, int& jmax, bool frag);
void casren(double* f, const double* gam);
void casshf(double* f, double shift);
// Inverse diagonal Hessians (FORS true, and with the active-active rotations).
void cashes(const double* l, double* h, const double* fc, const double* fa, const double* gam, int nmo, int nvar);
void cashs2(const double* l, double* h, const double* fc, const double* fa, const double* gam, const double* g2,
            int nmo, int nvar, int nact2, int unit);
// The step x as an orthonormal rotation of the orbitals c (num x num); returns SQCDF.
double castrn(const double* x, double* c, int num, int nvar, bool fors);
// Symmetry order of the orbitals, F in that order, the blocked diagonalisation with rotation.
void casmap(const int32_t* irr, int32_t* imap, int32_t* iperm, int nmo);
void casreo(const double* f, double* w, const int32_t* imap, int nmo);
void casdia(double* w, double* c, int num, int nmo, const int32_t* iperm, const int32_t* irr, double& rotmax,
            bool debug);
void casrot(double* u, int ldu, double* c, int num, int n, int nc, int no, const int32_t* iperm, double& rotmax,
            bool debug);
// DIIS on the effective Fock operator; mode 1 the macro history, otherwise the micro history.
void diismc(int32_t& ntot, int32_t& ndiis, const int32_t* irr, double* f, const double* c, int num, int nmo, int mode);

// ---- FULLNR: independent and selected rotations ----
// The orbital spaces and exclusions that decide which pairs (i, j), i > j, j occupied, are
// rotation parameters. norot pairs are (higher, lower); a pair given the other way matches nothing.
struct RotSpace {
    int norb = 0, nocc = 0, ncore = 0;
    bool fors = true, fcore = false;
    std::span<const std::array<int32_t, 2>> norot;
    std::span<const int32_t> mofrz;  // 0 entries never match an orbital
};
// IOFF(i) = (i-1) nocc and IROT (norb x nocc, column-major: the number of the rotation (i, j),
// also at (j, i) when both are occupied, 0 for no parameter) from the symmetry labels; returns NROT.
int64_t ntnpar_tables(const RotSpace& s, const int32_t* labels, int32_t* ioff, int32_t* irot);
// The same with the labels read from record 324; nhess = NROT(NROT+1)/2; print lists IROT by rows.
void ntnpar(int32_t& nrot, int64_t& nhess, int32_t* ioff, int32_t* irot, int32_t* labels, const RotSpace& s,
            bool print);
// The largest asymmetry of L (nocc x norb) over the pairs above the nc excluded core orbitals
// (demax, at (imax, jmax)), and IMROT (nocc x norb): the parameters whose gradient reaches
// max(0.001 acurcy, 1e-9), numbered in loop order.
void ntnrot(double& demax, int& imax, int& jmax, const double* l, int32_t* imrot, const int32_t* irot, int32_t& mrot,
            int norb, int nocc, int nc, double acurcy, bool print, bool debug);

// ---- FULLNR: one integral class, or the two-particle density, into memory ----
// The MOINTS readers start where the unit stands (rewound, its first record passed over); ia is
// the caller's index table, filled here with ia[k-1] = k(k-1)/2. n1 the occupied orbitals,
// nvir the virtual ones, po = n1(n1+1)/2, nab = nvir(nvir+1)/2. Each clears its target first.
// (IJ//KL): every index occupied, packed over occupied pairs.
void m1eghr(int unit, double* egh, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int nsquar);
// (AJ//KL): one virtual index; (aj|kl) at a' + nvir((j-1) po + KL - 1).
void m1lgrr(int unit, double* lgr, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int nvir, int64_t po,
            int nsquar);
// (AB//KL): (ab|kl) at (KL-1) nab + A'B'.
void m1cour(int unit, double* cou, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int nvir, int64_t po,
            int64_t nab, int nsquar);
// (AJ//BL): packed over AJ = (a'-1) n1 + j.
void m1excr(int unit, double* exc, double* buf, int32_t* ix, int32_t* ia, int64_t nintmx, int n1, int64_t naj,
            int nsquar);
// The two-particle density over orbitals 1..n1 from WORK15 (rewound here), packed as EGH.
void m2dm2r(int unit, int n1, double* dm2, double* buf, int32_t* ix, int64_t nintmx, int32_t* ia);
// Every element of WORK15 (rewound here) at its canonical place tri(tri(p,q), tri(r,s)); d2 is
// not cleared. A process that does not read the unit ends at once.
void rd2pdm(int unit, double* d2, double* buf, int32_t* ix, int64_t nintmx);

// ---- FULLNR: two-electron terms of the Lagrangian and Hessian ----
// What the term builders share. L is nocc x norb (L(j,i) at (j-1) + (i-1) nocc), H the packed
// Hessian over the NROT rotations of irot (norb x nocc, from ntnpar), nhess = NROT(NROT+1)/2.
// d1 the active one-particle density (packed from the first active orbital, used with dropc);
// buf and ix the record buffers of nintmx values.
struct NtnTerms {
    int norb = 0, nocc = 0, ncore = 0, nvir = 0;
    const int32_t* irot = nullptr;
    int64_t nrot = 0, nhess = 0;
    bool dropc = false;
    const double* d1 = nullptr;
    int u15 = 15;
    int64_t nintmx = 0;
    double* buf = nullptr;
    int32_t* ix = nullptr;
};
// Density-driven, one class each, streaming WORK15: m1egh (IJ//KL; clears L and H unless the core
// orbitals are outside the CI, when it adds their terms to what is there), then with virtual
// orbitals m1lgr (AJ//KL), m1cou (AB//KL), m1exc (AJ//BL).
void m1egh(double* l, double* h, const double* egh, const NtnTerms& t);
void m1lgr(double* l, double* h, const double* lgr, const NtnTerms& t);
void m1cou(double* h, const double* cou, const NtnTerms& t);
void m1exc(double* h, const double* exc, const NtnTerms& t);
// Integral-driven: lh holds L with H directly behind it (both cleared here); dm2 the density over
// the occupied orbitals (m2dm2r); MOINTS streamed from where it stands.
void m2tei(double* lh, const double* dm2, int unit, const NtnTerms& t);
// Core orbitals in the CI: the one-electron terms added to L and H, with h from the first record
// of MOINTS (rewound here) and the occupied density D from the record of WORK15 behind the
// two-particle density (written to record 68); H written to WORK16. Returns the electronic energy
// (1/2)[sum_j L(j,j) + sum_jk D(j,k) h(j,k)].
double ntnone(double* l, double* h, const NtnTerms& t, int u9, int u16);
// Core orbitals outside the CI: (1/2) sum_j L(j,j), H written to WORK16.
double ntnrgy(const double* l, const double* h, const NtnTerms& t, int u16);
// Core orbitals outside the CI: the core and active rows of L from the core Fock operator fc, the
// active two-electron Fock operator ga (both packed over norb) and the active density d1; and
// their Hessian terms added to H.
void ntnlag(const double* fc, const double* ga, const double* d1, double* l, const NtnTerms& t);
void ntnhes(const double* fc, const double* ga, const double* d1, double* h, const NtnTerms& t);
// The packed AO core density dc = 2 C_core C_core^T and active density da = C_act D1 C_act^T
// (d1 packed over the active orbitals) of the orbitals c (nao x nao), and their one-electron
// energy E1 = sum (dc + da) h over record 11.
double ntnde1(const double* c, double* dc, double* da, const double* d1, int nao, int nocc, int ncore);
// Core orbitals outside the CI: d1 from record 320, the AO densities and E1 (returned), the
// two-electron Fock term of the active density (integral file, or direct), the core Fock operator
// from record 35 and both over the orbitals; L and H cleared and given their core and active terms.
double ntnfck(double* l, double* h, std::vector<double>& d1, const NtnTerms& t, int nao, bool direct);
// ---- FULLNR: the distributed road ----
// What its pieces share: the rotation tables (irot over nrot independent rotations, imrot over
// the mrot selected ones), the density d over the occupied orbitals and the two-particle density
// dm2 over them (packed as for m2tei), the bare MO Hamiltonian h packed over norb, the Lagrangian l
// (for the Hessian pieces) and a transfer buffer of ntn_pxj_buffer words. The integrals come from
// the distributed arrays of TRFDMS (handles 1..4). Every piece is collective.
namespace ntnkern {
struct Dm2Lists;
}
struct PxjTerms {
    int norb = 0, nocc = 0;
    const ntnkern::Dm2Lists* lists = nullptr;  // over dm2, made by the caller
    const int32_t* irot = nullptr;
    int64_t nrot = 0;
    const int32_t* imrot = nullptr;
    int32_t mrot = 0;
    const double* d = nullptr;
    const double* dm2 = nullptr;
    const double* h = nullptr;
    const double* l = nullptr;
    double* buf = nullptr;
};
// The longest column of the four arrays.
int64_t ntn_pxj_buffer(int nocc, int nvir);
// The densities over the occupied orbitals from the active ones (d1 packed, g2 packed over pairs of
// active pairs), the first ncore orbitals a closed-shell core.
void ntn_occ_density(const double* d1, const double* g2, int nocc, int ncore, double* d, double* dm2);
// L (nocc x norb) summed over the processes' columns; returns the electronic energy.
double lagpxj(const PxjTerms& t, double* l);
// The diagonal of the augmented Hessian (mrot + 1, the first 0).
void diapxj(const PxjTerms& t, double* diag);
// The packed augmented Hessian over the selected rotations ((mrot+1)(mrot+2)/2, as ntnaug forms
// it), summed over the processes' columns.
void augpxj(const PxjTerms& t, double* a);
// sigma = (augmented Hessian) b, rebuilt from the integrals; its diagonal is diag (diapxj).
void ahppxj(const PxjTerms& t, const double* diag, const double* b, double* sigma);
// ---- FULLNR: memory of the phases ----
enum class NtnPhase { core_fock, dm2, tei, one_electron, step, quad, rotation, parallel };
// The sizes the needs are made of (orbitals, rotations, basis, integral records, and for the
// direct core-Fock build the shells and the largest shell's Cartesian count).
struct NtnDims {
    int64_t norb = 0, nocc = 0, nact = 0, nrot = 0, mrot = 0, nao = 0, nintmx = 0, lab = 1;
    bool dirtrf = false;
    int64_t nshell = 0, kmax = 4;
};
// Words a phase needs, the three blocks of norb x nocc that every phase starts with included.
int64_t ntn_need(NtnPhase phase, const NtnDims& d);
// A phase's need beyond the available words: its message (master), then the stop. The core-Fock
// and parallel phases have no check.
void ntn_check(NtnPhase phase, int64_t need, int64_t avail);
// The two-electron terms by METHOD (DM2 or TEI), with the survey of both needs on the first step
// of a run; MOINTS (u9) is rewound and its head passed over before each pass. Returns the need.
int64_t ntn2el(double* l, double* h, const NtnTerms& t, int u9, const Word8& method, const NtnDims& dims, int64_t avail,
               bool print);
// ---- FULLNR: augmented-Hessian eigenvector ----
// y = A x for the symmetric A held as its packed lower triangle (y needs no clearing).
void dghntn(int n, const double* x, double* y, const double* a);
// y = (augmented Hessian) x, y cleared by the caller.
using AhProduct = std::function<void(const double* x, double* y)>;
// The lowest eigenvector of the augmented Hessian (order n, diagonal diag) by Davidson with at most
// mxvec vectors and maxit iterations: returned in column 1 of vecs (n x (mxvec+1)) and in work
// (n), its eigenvalue as the result. prods holds n x mxvec. Stops the run when the iteration limit
// is reached, when no new direction can be added, or when the subspace cannot be diagonalised.
double ntndvd(const AhProduct& product, const double* diag, double* vecs, double* prods, double* work, int n, int mxvec,
              double tol, int maxit, bool print);
// ---- FULLNR: the step ----
// The packed augmented Hessian a ((mrot+1)(mrot+2)/2) over the selected rotations: gradient
// 2(L(q,p) - L(p,q)) in row 1, the Lagrangian terms and the WORK16 rows below, diagonal doubled.
// The Davidson preconditioner of an augmented Hessian from its diagonal: a diagonal that is not
// positive is of no use there and becomes 0.5. The matrix keeps it, so that the lowest
// eigenvector can follow the negative curvature away from a saddle point.
std::vector<double> ntn_preconditioner(std::vector<double> diag);
void ntnaug(const int32_t* imrot, const int32_t* irot, const double* l, double* a, int32_t mrot, int norb, int nocc,
            int u16);
// The eigenvector c of the augmented Hessian (mrot + 1) made the step: |c0| kept at least
// 1/sqrt 2, c0 > 0, the rotation parameters T in the place of L; returns SQCDF.
double ntnlef(double* c, double* l, const int32_t* imrot, int32_t mrot, int norb, int nocc, bool debug);
// The step from the lowest eigenvector (|c0| kept at least 1/sqrt 2, c0 > 0): the rotation
// parameters T replace L (T(j,i) = x_m, -x_m when j > i); returns SQCDF = sum x_m^2.
double ntnrph(const int32_t* imrot, const int32_t* irot, double* l, int32_t mrot, int norb, int nocc, int u16,
              bool debug, double acurcy, int mxvec);
// The orbitals of record 15 rotated by the step T damped by 1/(1 + damp); u (norb x norb) the
// transformation (I + K + K^2/2, or I + K when any |T| >= 0.2, orthonormalised).
void ntntrf(int nao, int norb, int nocc, int ncore, bool fcore, double damp, const double* t, double* u, bool debug);
// Items of per_item values in blocks of 8 per line.
void ntnout(const double* v, int per_item, int items);
// The damping factor from this iteration's energy change, the previous one and their average.
void ntndmp(double de, double dep, double deavg, double& damp);
// One orbital step of the FULLNR converger on the serial road (core orbitals in the CI, or with
// dropc outside it, their terms then from the core and active Fock operators): the
// rotations, the Lagrangian, energy (NTNOPT.e_step) and Hessian, the selection (NTNOPT.demax,
// records 403 and 322), the step (NTNOPT.sqcdf) and, when DEMAX >= ACURCY, the rotated orbitals.
struct NtnStep {
    Word8 method{"DM2"};
    int npflg8 = 0, norb = 0, nocc = 0, ncore = 0, nao = 0;
    double acurcy = 1e-5, damp = 0;
    bool fors = true, fcore = false, dropc = false;
    std::span<const std::array<int32_t, 2>> norot;
    std::span<const int32_t> mofrz;
    int u9 = 9, u15 = 15, u16 = 16;
    // The coupled orbital and CI step wants the orbital gradient and Hessian over the selected
    // rotations on JKFILE instead of a step (qudhss).
    bool quad = false;
};
void ntnstp(const NtnStep& o, int& imax, int& jmax);
// The orbital gradient g (mrot) and Hessian h (packed, order mrot) of the selected rotations, from
// the Lagrangian and the Hessian rows of WORK16; written to JKFILE (unit 23, rewound) as two
// records, nothing when mrot = 0.
void qudhss(const int32_t* imrot, const int32_t* irot, const double* l, int32_t mrot, int norb, int nocc, int u16,
            bool debug);
// WORK16 rewound, then rows 1..nrot of the packed H, record m holding H(m,1..m).
void ntnwrh(const double* h, int64_t nrot, int u16);

// ---- Final pass ----
// The end-of-run orbital work of every converger: the CI expansion, the natural orbitals and
// the canonical orbitals (second: the CI was redone over the natural orbitals).
struct FinalPass {
    int print = 0;  // NPFLG(8)
    int canonc = 1;
    int npunch = 2;
    int norb = 0;
    bool second = false;
};
void mcfinal(const FinalPass& f);
// Natural orbitals of the MCSCF density (records 16, 19, 21); returns the warning counts.
void ntnden(int num, int nqmt, int nocc, int ncore, bool print);

// ---- Line search ----
// The energy of the orbitals c (num x num): written to record 15, integrals transformed, the CI
// step run (the driver's evaluator); returns the CI energy.
using LineEnergy = std::function<double(const double* c)>;
// The search from the energy e of c above eprev, along c - cold; c ends on the last point (the
// evaluator has left it in record 15); counter 1, or 3 after a flat or converged search. Returns
// the energy of the point it ends on.
double linmc(double* c, const double* cold, double* s, int64_t n2, double e, double eprev, double engtol, int& counter,
             const LineEnergy& eval);
// Per macro-iteration: the search when iter > 1 and counter is 0, then record 61 = record 15 and
// counter decreased. Returns the energy of the orbitals kept.
double linmcm(double e, double eprev, double engtol, int iter, int& counter, int num, const LineEnergy& eval);

// ---- Extended Koopmans' theorem ----
// EKT over the m occupied orbitals (records 403, first m x m words, and 68), printed.
void ektm(int m, double acurcy);
// The eigenvalues e and the vectors c (m x m, over the occupied orbitals) of LS c = e D c, LS and
// D packed; stops when D is not positive definite or a diagonalisation fails.
void ektorb(const double* lsym, const double* d, int m, bool debug, std::vector<double>& e, std::vector<double>& c);

// ---- JACOBI converger ----
// Lists over orbitals 1..m: the one-electron integrals packed, (p,q) at tri(p,q) = p(p-1)/2 + q
// (p >= q, from 1); the two-electron ones canonical, (pq|rs) at tri(tri(p,q), tri(r,s)). The
// densities D1, D2 over the occupied orbitals in energy-weight form: E = sum D1 H1 + sum D2 H2
// over the occupied head of the lists.
// One macro-iteration: first the integrals over all NORB orbitals and the angle list to JKFILE,
// then sweeps of pair rotations with the densities of the CI step just done. norots the
// rotations applied; converged when the energy change and the sweeps are below ENGTOL.
void rotmac(bool first, int& norots, bool& converged);
// The pairs (i, j), i < j, of one sweep, flattened: core-active and core-virtual (unless fcore),
// active-active and active-virtual, of equal symmetry label, outside MOFRZ and NOROT (written
// (higher, lower)); partners from the top orbital down.
std::vector<int32_t> jacobi_angles(const RotSpace& s, const int32_t* labels);
// The CI densities (active D1 packed, full-energy convention; active D2 canonical, energy one half
// of the sum over all orderings) to energy weights in place.
void modden(double* d1, double* d2, int nact);
// The occupied D1, D2 (tri(nocc), tri(tri(nocc))) from the active energy weights a1, a2: the core
// doubly occupied.
void denpad(const double* a1, const double* a2, double* d1, double* d2, int nact, int ncore);
// E1 = sum d1 h1 over n1 elements, E2 = sum d2 h2 over n2.
void geteny(const double* h1, const double* h2, const double* d1, const double* d2, int64_t n1, int64_t n2,
            double& e1, double& e2);
// The integrals that a rotation of the pair (i, j) changes: one- and two-electron index tuples
// (canonical), those over occupied orbitals only (the ones with a density weight) first.
struct JacPair {
    int i = 0, j = 0;
    std::vector<std::array<int, 4>> one, two;
    int64_t nocc1 = 0, nocc2 = 0;
};
// The length of the list of a pair over norb orbitals (one- and two-electron entries).
int64_t jacobi_pair_length(int norb);
void jacobi_pair_list(JacPair& p, int i, int j, int nocc, int norb);
// The listed integrals after new i = c i - s j, new j = s i + c j (every value from the old ones).
void jacobi_rotate(double* h1, double* h2, const JacPair& p, double s, double c, std::vector<double>& scratch);
// The energy change along the angle of the pair: the 14 partial sums over the monomials s, c,
// s2, sc, c2, s3, s2c, sc2, c3, s4, s3c, s2c2, sc3, c4; e the reduced form a0..a4, b0..b3 of
// P(s, c) = a(s) + c b(s) (the change is P(sin t, cos t) - P(0, 1)); de that of dE/dt.
void jacobi_energy_poly(const double* h1, const double* h2, const double* d1, const double* d2, const JacPair& p,
                        double* sums, double* e, double* de);
// The reduced form de of dE/dt from that of the energy e.
void jacobi_derivative(const double* e, double* de);
// a(s) + c b(s), and a(s)/c + b(s) (with de: dE/ds).
double jacobi_func1(double s, double c, const double* a);
double jacobi_func2(double s, double c, const double* a);
// Sine and cosine of the 65 grid angles (m - 33) pi / 32, m = 1..65 (arrays from 0).
void jacobi_grid(double* sn, double* cs);
// The sign change of dE/dt from - to + nearest t = 0 on the grid (a core first orbital within
// +-3pi/8), as grid indices [ilo, ihi] counted from 1; false when there is none.
bool jacobi_bracket(int ncore, int i, const double* de, const double* sn, const double* cs, int& ilo, int& ihi);
// Regula falsi in the sine between the bracket's sines x1, x2: the rotation s, c and its energy
// change dE; s = 0, c = 1, dE = 0 when no lowering is found.
void jacobi_refine(const double* e, const double* de, double x1, double x2, double& s, double& c, double& dE);
// Columns i and j of the n-row matrix v (leading dimension n): new i = c i - s j, new j = s i + c j.
void adjtr(int i, int j, int n, double c, double s, double* v);
// One sweep over the angle list: each pair rotated to its minimum when that lowers the energy by
// at least -thresh (thresh < 0); the integrals and the orbitals cmo (num x num, or null) follow.
struct JacSweep {
    int nrot = 0;
    double de = 0;
};
JacSweep jacobi_sweep(double* h1, double* h2, const double* d1, const double* d2, int nact, int nocc, int norb,
                      double thresh, const std::vector<int32_t>& angles, double* cmo, int num);

// ---- CI Lagrangian ----
// The two-electron part L(m, n) = sum_k sum_{r>=s} w_rs (mk|rs) G(nk, rs) from the integrals sqi
// and the densities sqd as symmetric nt x nt squares over orbital pairs (pair index p(p-1)/2 + q,
// p >= q); sqd is scaled in place (its rows r != s doubled). L is n x n, column-major.
void lgrcor(double* l, double* sqi, double* sqd, int n, int64_t nt);

// ---- QUAD: the in-core CI Hamiltonian ----
// The GUGA CI Hamiltonian over the NCSF CSFs from the loop files WORK15 (diagonal) and WORK16
// (off-diagonal) of the energy-matrix step, packed lower triangle by rows with the nuclear and
// core energies on the diagonal (C^T H C the total energy), as dictionary record 323. Loop files
// of different Hamiltonian runs stop the run. print: the NPFLG(4) switch.
void gugaci(int32_t print);
// The MO-CI coupling vectors W_k (nocc x norb, one record per CSF k behind the CI vectors on
// CIVECTR) from the transition densities on WORK16 and the integrals of MOINTS; contracted with
// the state's vector they give the Lagrangian.
void qudcup(int32_t print);
// The coupled Newton-Raphson step over the selected rotations and the CSFs: the new CI vector on
// CIVECTR, the new orbitals in record 15, E0 (the energy of the vector it started from) and SQCDF
// in NTNOPT.
void qudeqs(int32_t print);
// Conjugate gradients on the normal equations of a packed symmetric a (order n): b holds the
// right-hand side on entry and the solution on return. Stops on a vanishing |A p|.
void spmrsq(const double* a, double* b, int n);
// The CI part dx of the step (ncsf) applied to root iroot of the nroots vectors on CIVECTR: the
// component along the vector is removed, the vector becomes (1 - |dx|^2/2) c + dx normalised,
// every other root zero; the root energies in ENRGYS follow (e0 for iroot, 0 for the others).
void qudvci(int unit, int iroot, int nroots, int ncsf, double* dx, double e0);
// The QUAD converger: FULLNR steps until the orbital step is small, then joint orbital and CI
// Newton-Raphson steps, then the closing passes; returns converged, with the final energy and
// iteration count.
struct QuadRun {
    double acurcy = 0, engtol = 0, thre = 0, t0 = 0;
    int maxit = 0, nocc = 0, ncore = 0, norb = 0;
    bool damping_on = false;
};
bool mcqud(const QuadRun& q, double& e);
// Pieces of the driver the QUAD converger runs too.
void mc_ci_step(int print_ci, int print_dm2, int print_dg);
void fullnr_transform(int print, int nocc, int norb);
// The diagonal (map the walk-to-CSF table read behind WORK15's header) and the strictly lower
// triangle of H; lbuf the entries per loop buffer, val and lab its value and label buffers, walks
// the walk counts of WORK16.
void dghii(int u15, int ncsf, double* diag, int32_t* map, int lbuf, double* val, double* lab);
void dghij(int u16, int ncsf, double* h, const int32_t* map, int lbuf, double* val, double* lab, int32_t* walks);

// The number of ORMAS spaces read by the CI input, 0 before it ran.
int ormas_spaces();

// The continuum solvents PCM and SS(V)PE in the macro-iterations.
class McSolvent {
  public:
    // The nuclear energy without the nuclei's interaction with their own induced charges (PCM),
    // with its printed form; false when PCM is off (the driver prints the plain line).
    bool nuclear(bool print);
    // Before the iterations: record 87, the work space and the memory line.
    void begin(int num, int nocc);
    bool on() const { return pcm_ || svp_; }
    bool svp() const { return svp_; }
    // The start of macro-iteration iter: from the second on, record 11 becomes record 87 plus the
    // reaction field of the density of record 16 (less the buffer orbitals' density of a covalent
    // boundary, which belongs to the fragment); the energy terms of this iteration follow.
    void step(int iter, EfpPolScf& efpol);
    // What the solvent adds to the CI energy of this iteration.
    double correction() const { return corr_; }
    // After an orbital step: the AO density of the new orbitals as record 16.
    void density();
    // The driver's verdict on convergence with SS(V)PE: the surface charges must be converged
    // too; passed and near are the switches handed to the next step.
    bool charges_converged(bool passed, bool near);
    // The summaries after the final energy etot (the SS(V)PE report of a converged run only).
    void report(double etot, bool converged) const;
    // After the final pass: the work space goes back.
    void end();

  private:
    bool pcm_ = false, svp_ = false, nuc_back_ = false;
    int num_ = 0, nocc_ = 0;
    int64_t l2_ = 0, words_ = 0, pool_ = 0;
    double corr_ = 0;
    PcmTotals totals_;
    SvpScf svps_;
    std::vector<double> d_, h_, v_, p_, w_, s_;
};

// The macro-iteration's convergence verdict from the energy change, the Lagrangian asymmetry
// (GMAX -123: a second-order step the fragment run could not use) and the step measure; the
// thresholds are the driver's working ACURCY, ENGTOL, the energy test's asymmetry bound and
// 100 ENGTOL.
enum class McVerdict { go_on, lagrangian, energy, sqcdf, failed };
McVerdict mcscf_verdict(double dele, double demax, double sqcdf, double acurcy, double engtol, double demax_e,
                        double ethr100);

// ---- Stand-ins for what later work builds ----
[[noreturn]] void mcscf_cistep_off(const Word8& cistep);
void mcscf_environment_off();
// A covalent boundary (NBUFFMO): the buffer orbitals must be core orbitals that the converger
// keeps fixed (FULLNR or JACOBI with MOFRZ or FCORE).
void mcscf_buffer_off(int ncore, bool fullnr_or_jacobi);

}  // namespace korvid
