// Shared between the time-dependent DFT sources of this area: the derivative columns and the
// functional derivatives, the kernel products on the grid, the two-electron products, the
// fragment polarisation, the report and the pieces of the restricted eigensolver.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/matrix.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

// ------------------------------------------------------------------ derivative columns
// Entries 1..3: columns per point up to order 1, 2, 3; entry 3 + k: the column of derivative k.
struct Xderix {
    std::array<int32_t, 22> e{};
};
inline Xderix XDERIX;
struct Cderix {
    std::array<int32_t, 59> e{};
};
inline Cderix CDERIX;
void xcindx();
// Column of exchange derivative k (1..18) and of correlation derivative k (1..55).
inline int xcol(int k) { return XDERIX.e[size_t(3 + k)]; }
inline int ccol(int k) { return CDERIX.e[size_t(3 + k)]; }
// Correlation derivative numbers of the variables (1 rho_a, 2 rho_b, 3 g_aa, 4 g_bb, 5 g_ab), in any
// order: second (6..20) and third (21..55).
int cder2(int i, int j);
int cder3(int i, int j, int k);

// ------------------------------------------------------------------ functional derivatives
// The batch arguments of every derivative routine: point p (first <= p <= last, from 1) reads row
// p of rho (leading dimension ld; 4 values a spin: rho, d/dx, d/dy, d/dz, alpha first) and of wt,
// and adds into row p - first + 1 of the energy density and of the derivative array (nbat rows).
struct XcArgs {
    const double* rho;
    const double* wt;
    double cut;
    int nbat;
    int64_t ld;
    int order, nspin;
    int64_t first, last;
};
void ndfslt(double& ex, double* eden, double* der, const XcArgs& a, double f);
void ndfb88(double& ex, double* eden, double* der, const XcArgs& a, double f);
void ndflcb88(double& ex, double* eden, double* der, const XcArgs& a);
void ndfvwn(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndflyp(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfop(double& ec, double* eden, double* der, const XcArgs& a);
// Adapters to the spin-polarised kernels (second order at most).
void ndfpw91cf(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfpbecf(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfp86cf(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfnwpw91cf(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfvwn1(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfpw91lda(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfpz81cf(double& ec, double* eden, double* der, const XcArgs& a, double f);
void ndfpw91xf(double& ex, double* eden, double* der, const XcArgs& a, double f);
void ndfpbexf(double& ex, double* eden, double* der, const XcArgs& a, double f);
// The dispatch by the functional of $DFT: clears the four arrays and both energies, then adds the
// exchange and the correlation parts; stops the run for what the kernel cannot give.
void dfxcset(double* xeden, double* xder, double* ceden, double* cder, const double* rho, const double* wt, double cut,
             double& ex, double& ec, int nbat, int64_t ld, int nspin, int order, int64_t first, int64_t last);

// ------------------------------------------------------------------ kernel products
// Batch b (from 0) of nb is this process's: every batch in a serial run; under dynamic balancing
// the tasks of k consecutive batches go by the counter; otherwise batch b + 1 to rank (b+1) mod P.
class BatchShare {
  public:
    explicit BatchShare(int64_t nbatch) {
        par_ = PAR.goparr();
        dyn_ = par_ && PAR.ibtyp == 1;
        const int64_t p = std::max<int>(1, PAR.nproc);
        k_ = (nbatch - 1) / (20 * p) + 1;
    }
    bool mine(int64_t b) {
        if (!par_) return true;
        if (!dyn_) return (b + 1) % PAR.nproc == PAR.me;
        const int64_t t = b / k_;
        while (t > held_) pxj_dlbnext(held_);
        return t == held_;
    }
    ~BatchShare() {
        if (dyn_) pxj_dlbreset();
    }

  private:
    bool par_ = false, dyn_ = false;
    int64_t k_ = 1, held_ = -1;
};

// The point list of the kernel grid and the ground density on it (rho_alpha and its gradient,
// npts x 4 column-major; zero at points that fail the density test).
struct KernelGrid {
    int64_t npts = 0;
    std::vector<double> xyz, w, rho;
    double nel = 0;  // 2 sum rho_alpha w over the points kept
};
// Density cut-off of the kernel (order 2) and the AO cut-off of its orbital route, from the
// current grid sizes.
double kernel_density_cut();
double kernel_ao_cut();
// Reads DFTGRID and forms the ground density from the na occupied orbitals c (num x na, leading
// dimension ldc); sums it over processes under dynamic balancing.
void tddftset(KernelGrid& g, const double* c, int ldc);
// The ground density of this process's batches (the cut-off set into eps) and the points of one
// batch (k1..k2, chi its basis-function values as grdgao gives them).
void denmem(double& eps, double& nel, double* rho, const double* c, int ldc, const double* w, const double* xyz,
            int64_t npts, int num, int ileng);
void dencnst(double eps, double epsao, double& nel, double* rho, const double* c, int ldc, const double* w,
             const double* chi, double* phi, int64_t k1, int64_t k2, int num, int na, int64_t npts);
// The response density of one batch (4 values a point): from a back-transformed trial vector Y
// (orbital route) or from the kept AO pairs of a density matrix d.
void traden(double eps, double epsao, double* r1, const double* rho, const double* c, int ldc, const double* y,
            const double* chi, double* phi, int64_t k1, int64_t k2, int num, int ldy, int na, int64_t npts);
void traden2(double eps, const double* rho, double* r1, const double* d, const double* chi, const int32_t* pairs,
             int64_t k1, int64_t k2, int64_t npts, int64_t npair, int num, int ileng);
// The batch's integration of the kernel coefficients kc (3 a point) into the packed product.
void numfk(double& nel, double eps, double* fxc, const double* rho, const double* r1, const double* kc, const double* w,
           const double* chi, double* smu, int64_t k1, int64_t k2, int num, int64_t npts);
// The packed kernel product (L2 words, cleared first) of one response and the electron count of the
// points used. mode 1: resp = Y (rows 1..NA read, leading dimension ldy, NUM columns) with the
// orbitals c (num x NA at least, leading dimension ldc); mode 2: resp = a square NUM x NUM density
// matrix. order 2: the kernel (triplet flag of INFOTD honoured); 3: its derivative (singlet).
void tdfxcp(double* fxc, double& nel, const KernelGrid& g, const double* resp, const double* c, int ldc, int ldy,
            int order, int mode);
// The kernel coefficients of one point (tdcof for order 2, gcof for order 3): xd, cd the point's
// derivative rows (stride between columns sx, sc), g the ground gradient, r1 and g1 the response.
void tdcof(double* k, const double* xd, int64_t sx, const double* cd, int64_t sc, const double* g, double r1,
           const double* g1, bool triplet);
void gcof(double* k, const double* xd, int64_t sx, const double* cd, int64_t sc, const double* g, double r1,
          const double* g1);
// square(i, j) = packed(max, min).
void cantogen(const double* packed, double* square, int n);
// AOs whose batch maximum exceeds thr, and the ordered pairs of them kept by |max max D| > thr.
int aoserch(double thr, const double* aomax, int32_t* list, int num);
int64_t selectpr(double thr, const double* d, const double* aomax, int32_t* pairs, const int32_t* list, int nlist,
                 int ldd);

// The kernel of many trial densities at once, on blocks of nearby points whose basis-function
// values, ground density and kernel factors are formed once and kept for every product.
class TdKernel {
  public:
    // c: the na occupied orbitals (num x na, leading dimension ldc); the point list comes from
    // DFTGRID. triplet: the kernel of the triplet states.
    TdKernel(const double* c, int ldc, bool triplet);
    ~TdKernel();
    TdKernel(const TdKernel&) = delete;
    TdKernel& operator=(const TdKernel&) = delete;
    // out (nv packed L2 matrices, overwritten) = the kernel products of the symmetric parts of the
    // nv square densities d (num x num each, one after the other); summed over processes.
    void apply(const double* d, int nv, double* out);
    // Electrons integrated on the points used (2 sum rho_alpha w), summed over processes.
    double electrons() const { return nel_; }
    struct Block;

  private:
    std::vector<Block*> blocks_;
    double nel_ = 0;
    int num_ = 0;
    bool triplet_ = false;
    void form(Block& b, const double* dsq);
};

// ------------------------------------------------------------------ two-electron products
// Coulomb scale and the exchange and Coulomb switches of the products.
struct Tdscl {
    double scoul = 1.0;
    int32_t iexch = 0, icoul = 1;
};
inline Tdscl TDSCL;
// Adds, for the nv square densities d (nao x nao each), F+ = 2 sC J[D + D'] - sx K[D + D'] (packed
// L2 each, Coulomb switch on) and F- = -sx K[D - D'] (square, exchange switch on), from the
// integral file or recomputed; summed over processes. slot_coul (nv values, or null for all 1)
// scales the Coulomb term of each density.
void td2e(const double* d, double* fp, double* fm, int nao, double scoul, int iexch, int icoul, int nv,
          const double* slot_coul = nullptr);
// The exact-exchange fraction of the products (1 with the long-range correction, whose pass over
// the attenuated integrals carries all of it).
double td_exchange_fraction();

// ------------------------------------------------------------------ fragment polarisation
// Placed polarisable points: coordinates (3 each) and tensors (9 each: xx yy zz xy xz yz yx zx zy).
struct TdPolPoints {
    int npol = 0;
    const double* xyz = nullptr;
    const double* pol = nullptr;
};
void tdefpinit(const TdPolPoints& pts);
void tdefppol(const TdPolPoints& pts);
void tdefppolint(const TdPolPoints& pts, double* ex, double* ey, double* ez, int64_t l2);
void tdefp(const double* d, double* fp, double* ex, double* ey, double* ez, int64_t l2, int nao, int nv,
           const TdPolPoints& pts);

// ------------------------------------------------------------------ report
void tdoscalc(double* f, double* mu, const double* xpy, const double* xmy, const double* w, const double* c, int nao,
              int nmo, int nov, int ns, const int32_t* pairs);
// MO transition matrix of state k (from 0) taken to the AO basis (nao x nao into t; work nmo x nmo).
void trad(double* t, double* work, const double* xpy, const double* xmy, const double* c, int nao, int nmo, int nov,
          const int32_t* pairs, int k);
void tradip(double* mu, const double* t, const double* dx, const double* dy, const double* dz, int nao);
void oscalc(double* f, const double* mu, const double* w, int n);
// The symmetry label of state k: the representation of its pairs above 0.03 (0 when none is, -1
// when two differ); irrep holds the orbitals' representations (from 1).
int td_state_irrep(const double* xpy, int nov, const int32_t* pairs, const int32_t* irrep, bool& broken);
void tdprnt(const double* f, int32_t* labels, const double* mu, const int32_t* pairs, int ns, const double* w,
            const double* xpy, int nov, int nneg, double e0);

// ------------------------------------------------------------------ eigensolver pieces
void tdinivec(const double* eps, int32_t* pairs, double* de, int32_t* index, double* b, int nmo, int nov, int nocc,
              int nt, int mxvec);
void iatogentd(const double* b, double* z, int nmo, int nov, int nocc, int k);
void mntoia(const double* f, double* out, const double* c, double* w, int nao, int nmo, int nov, int nocc, int k);
void esum(const double* de, double* out, const double* b, int nov, int k);
void rparedms(const double* b, const double* p, const double* q, double* rp, double* rm, int nvec, int nov);
// The reduced problem: w2 (nvec squared frequencies, increasing), v (subspace X+Y) and u (X-Y).
void rpaeig(double* w2, double* u, double* v, double* rp, double* rm, int nvec);
void rpavnorm(double* v, double* u, int nvec);
void rpaechk(const double* w2, double* w, int32_t* index, int nvec, int ns, int& nneg);
void rpaexpndv(const double* v, const double* u, double* out1, double* out2, const double* r1, const double* r2, int ns,
               int nvec, int nov, const int32_t* index);
// Residuals and correction vectors of the ns roots; returns true when converged.
bool rparesvec(double* corr, const double* pxy, const double* qxy, const double* xmy, const double* xpy,
               const double* w, const double* de, int nov, int ns, double& maxerr, double cnvtol, int nneg);
// Appends the orthonormalised corrections; returns the new count (nvec unchanged when none fits),
// overflow set when the subspace would pass mxvec.
int rpanewb(int nov, int ns, int mxvec, double* b, const double* corr, int nvec, bool& overflow);
void gentocan(const double* s, double* packed, int n);
void mocvir(const double* xpy, int k, int nov, int& occ, int& vir, const int32_t* pairs);
void tdpcmden(double* packed, const double* d, int nao);
// Whether the last excitation step converged its roots (the gradient of a state needs it).
inline bool TDDFT_ROOTS_CONVERGED = false;

// ------------------------------------------------------------------ excited-state gradient
// Unrelaxed difference density in the MO basis (nqmt x nqmt): the vv and oo blocks of the vectors.
void tconst(double* t, const double* xpy, const double* xmy, int nqmt, int na);
// vv block Cvir' D Cvir of a square AO matrix; w: num x nvir.
void mntoab(const double* d, double* vv, double* w, const double* c, int num, int nqmt, int na, int nvir);
// Adds Q + Q' of the relaxed difference density (record base+4) to a packed density; q: num^2 work.
void dentd(double* d, double* q, int num);
// The right-hand side R of the orbital response and the auxiliary vector R2 from the blocks of the
// two-electron and kernel products; g3ov null without the grid.
void rcalc(double* r, double* r2, const double* xpy, const double* xmy, const double* g3ov, const double* hpoo,
           const double* hmoo, const double* hpvv, const double* hmvv, const double* jov, int nqmt, int nov, int na,
           int na2, int nvir);
// Orbital-energy differences of the pairs, and the diagonal preconditioner (floored differences).
void xecalc(double* de, const double* eps, int na, int nqmt);
void pcgmin(const double* de, double* m, int n);
void pcgrbpini(const double* b, const double* m, const double* ax0, double* r, double& beta, double* d, int n,
               double& err);
void pcgb(double& beta, const double* r, const double* m, int n);
void pcgpup(double* d, double beta, const double* m, const double* r, int n);
// Preconditioned conjugate gradients for apply(x) = b from x = 0, on the squared residual norm
// (1e-10); returns the iteration that converged (0: at the start), or minus the iteration that
// passed maxit. print: the master's progress lines.
int tdpcg(const std::function<void(const double*, double*)>& apply, const double* b, const double* m, double* x, int n,
          int maxit, bool print);
// The energy-weighted difference matrix in the MO basis (lower triangle, half diagonal, negated);
// g3oo null without the grid.
void wcalc(double* w, double omega, const double* eps, const double* xpy, const double* xmy, const double* z, int nqmt,
           int na, int na2, const double* r2, const double* g3oo, const double* hpoo);
void rpaden();

// ------------------------------------------------------------------ open-shell (UHF, ROHF) pieces
// Two-electron products of n pairs of alpha and beta AO densities (nao x nao each, not symmetric),
// added to S^s = J[P^a + P^b] - cx K[P^s] (packed) and K^s = -cx K[Q^s] (square), P = D + D',
// Q = D - D', cx the exact-exchange share; one pass over the integrals, summed over processes.
void utd2e(const double* da, const double* db, double* sa, double* sb, double* ka, double* kb, int nao, int iexch,
           int n);

// The spin-resolved exchange-correlation kernel on the points of DFTGRID: the ground spin densities
// from the occupied alpha (na) and beta (nb) orbitals, and the response of the alpha and beta
// potentials to the transition densities of trial vectors.
class UtdKernel {
  public:
    UtdKernel(const double* ca, const double* cb, int ldc, int na, int nb);
    // fa, fb (nv packed L2 matrices each, overwritten): the kernel products of the nv vectors
    // given by their half-transformed forms ha (na x nao each, ha(i, mu) = sum_a b_ia C_mu,a) and
    // hb (nb x nao); summed over processes.
    void apply(const double* ha, const double* hb, int nv, double* fa, double* fb);
    // Electrons integrated on the points used (sum (rho_a + rho_b) w), summed over processes.
    double electrons() const { return nel_; }
    // The ground density array (npts x 8: rho_a, its gradient, rho_b, its gradient).
    const std::vector<double>& density() const { return rho_; }
    int64_t points() const { return npts_; }

  private:
    int num_ = 0, na_ = 0, nb_ = 0, ileng_ = 1;
    int64_t npts_ = 0;
    double eps_ = 0, nel_ = 0;
    // Per point (kHess values): the second derivatives of the functional in the variables rho_a,
    // rho_b, g_aa, g_bb, g_ab (packed upper triangle, row by row), then 2 dE/dg_aa, 2 dE/dg_bb
    // and dE/dg_ab; zero below the density cut-off.
    static constexpr int kHess = 18;
    std::vector<double> xyz_, w_, rho_, ca_, cb_, hess_;
    bool mine(int64_t batch) const;
};

// The pair table and the unit initial vectors (columns of nmax rows; labels 1 alpha, 2 beta);
// order: the pair numbers (from 1) by increasing orbital-energy difference.
void utdinivec(const double* epsa, const double* epsb, int32_t* pairs, double* de, int32_t* order, double* ba,
               double* bb, int nmo, int nmax, int ntot, int na, int nb, int nvec, int mxvec, int32_t* labels);
// Residuals of the ns states and their correction candidates (2 ns pairs of columns: from the
// (A-B) residual first); returns true when converged. A state whose squared residual passes 1 is
// reported and keeps its candidates: it is not converged.
bool urparesvec(double* ca, double* cb, double* wpa, double* wpb, double* wma, double* wmb, const double* vma,
                const double* vmb, const double* vpa, const double* vpb, const double* w, const double* de, int nova,
                int novb, int nmax, int ns, double& maxerr, double cnvtol, int nneg);
// Appends the orthonormalised candidates to the trial vectors; returns the new count, overflow set
// when the subspace would pass mxvec.
int urpanewb(int nmax, int nova, int novb, int ns, int mxvec, double* ba, double* bb, double* ca, double* cb,
             int nvec, bool& overflow, int32_t* labels);
// The arrays of the open-shell subspace iterations. Vectors are columns of nmax rows, the alpha
// pairs (nova) in one array and the beta pairs (novb) in its partner: the trial vectors and their
// (A+B) and (A-B) images (mxvec columns each); the reduced matrices, squared energies and reduced
// vectors (mxvec x mxvec); the full states, their images and the candidates (2 ns columns, alpha
// block in the first nmax x ns); the energies (mxvec). de: the pair differences, alpha pairs first.
struct UrpaSpace {
    int nmax = 0, nova = 0, novb = 0, ns = 0, mxvec = 0;
    const double* de = nullptr;
    double *ba = nullptr, *bb = nullptr, *apa = nullptr, *apb = nullptr, *ama = nullptr, *amb = nullptr;
    double *rp = nullptr, *rm = nullptr, *w2 = nullptr, *u = nullptr, *v = nullptr;
    int32_t *index = nullptr, *labels = nullptr;
    double *xpy = nullptr, *xmy = nullptr, *wp = nullptr, *wm = nullptr, *cca = nullptr, *ccb = nullptr;
    double* w = nullptr;
};
struct UrpaOutcome {
    int iter = 0, nvec = 0, nneg = 0;
    bool failed = false;
};
// The iterations from the nt trial vectors in place: products(first, last) fills the image columns
// first to last (from 1) for the trial vectors of those columns. The master prints the iteration
// lines and the converged or not-converged banner with the 20-character title; over 100
// iterations or a full subspace the outcome is failed; no vector to add stops the run.
UrpaOutcome urpaiter(const UrpaSpace& s, int nt, double cnvtol, const std::string& title,
                     const std::function<void(int, int)>& products);
// Transition dipoles and oscillator strengths of the ns states (X+Y and X-Y: alpha block in the
// first nmax x ns columns, beta block in the second).
void utdoscalc(double* f, double* mu, const double* xpy, const double* xmy, const double* w, const double* ca,
               const double* cb, int nao, int nmo, int nmax, int nova, int ntot, int ns, const int32_t* pairs);
void utdprnt(const double* f, const double* mu, const int32_t* pairs, int ns, const double* w, const double* xpy,
             int nmax, int nova, int ntot, int nneg, double e0);
// Excitation energies of a UHF or ROHF reference.
void utddftcalc();

// The column-major product (nothing to do for an empty C) and the plain dot product of these
// sources.
namespace td {
inline void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                 int ldb, double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}
}  // namespace td

}  // namespace korvid
