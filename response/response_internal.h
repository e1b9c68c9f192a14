// Routines of the response area that its own files and tests share.
#pragma once
#include <cstdint>
#include <vector>

#include "pxj/pxj.h"

namespace korvid {

// Largest |element| over the ndens interleaved packed densities of every shell pair (packed
// shell-pair order, dsh[0] the pair (1,1)).
void aoshld(const double* da, double* dsh, int num, int ndens);
// Contraction of the stored AO integral file (and the in-memory block) with ndens interleaved
// packed densities into fa; nopk 1: four-label integrals, else the supermatrix file.
void aohst2(double* da, double* fa, double* buf, int32_t* ix, int64_t nintmx, const int32_t* ia, int nopk, int ndens);
// Fock-like matrices fa of ndens interleaved packed densities da, summed over processes:
// F(mn) = sum_ls D(ls) [(mn|ls) - 1/2 (ml|ns)]. Direct under DIRSCF, else from the stored file.
void aoflm2(double* da, double* fa, int num, int ndens, int64_t& nint, int64_t& nskip);

// The orbitals and energies of the closed-shell response: C (num x nmo, occupied first) and E.
struct CpOrbitals {
    const double* c = nullptr;
    const double* e = nullptr;
    int num = 0, nocc = 0, nvir = 0;
    int64_t nrot() const { return int64_t(nocc) * nvir; }
};

// One Fock-like build of every response with skip flag 0. mode 0: x by response number, the
// Jacobi update for right-hand sides b into out0 by response number; mode 1: x by response
// number, the Hessian product into the compressed column; mode 2: x and product in the
// compressed column. Returns NDENS; nbuild grows by it.
int aocpcl(const CpOrbitals& o, const double* b, const double* x, double* out0, double* outc, const int32_t* skip,
           int mode, int nresp, int64_t& nbuild, int64_t& nint, int64_t& nskip);

// The build the solvers call for their products (aocpcl; tests give a build of an explicit matrix).
using CpBuild = int (*)(const CpOrbitals& o, const double* b, const double* x, double* out0, double* outc,
                        const int32_t* skip, int mode, int nresp, int64_t& nbuild, int64_t& nint, int64_t& nskip);

// Preconditioned conjugate gradients for H x = -b over nresp responses (b, x: nrot x nresp).
// nuniq is only printed. Returns the number of Fock-like builds.
int64_t aocpcg(const CpOrbitals& o, const double* b, double* x, int32_t* skip, int nresp, int nuniq,
               CpBuild build = aocpcl);
// Jacobi updates with DIIS extrapolation (SOLVER=DIIS), at most 50 iterations.
int64_t aocpdi(const CpOrbitals& o, const double* b, double* x, int32_t* skip, int nresp, int nuniq,
               CpBuild build = aocpcl);

// The right-hand sides and force-constant terms of the RHF response (nocc occupied, nvir virtual,
// nq = nocc + nvir orbitals, packed over nq).
// FCM += WAX^T YA over the coordinates, the response dipole terms ddm (3 per coordinate) and,
// with polar, the polarisability (record 251); dip holds the MO dipole matrices (3 x l2).
void cpwab3(double* fcm, const double* wax, const double* ya, const double* dip, double* ddm, int64_t nrot,
            int ncoord, int npert, int64_t l2, int nocc, int nvir, bool polar);
// Completes and converts the dipole derivatives of record 34 (atomic units in, debye per
// angstrom out).
void cpsddm(int ncoord);
// Completes and symmetrises the force-constant matrix (n = 3 NAT).
void cpsym(double* fcm, int n);
void cpwab0(double* fcm, const double* packed, int nat);
void cpfcm(const double* fcm, int nat);


// Dipole integrals of records 95-97 in the MO basis (nq orbitals, packed), written as records
// 252-254 and returned in dip (3 x l2).
void cpdipmo(const double* c, int num, int nq, double* dip);
// The field right-hand sides: wax column ncoord+c = 4 mu^c(a,i), from records 252-254.
void cpfield(double* wax, int ncoord, int num, int nocc, int nvir);


// Distributed-data builds (CPHF=AOPXJ).
// Raises each shell-pair maximum to the largest |D(mu,nu)| of a full square density.
void dd_aoshld(const double* d, double* dsh, int num);
// Fock-like matrices of ndens densities held in the distributed array hd into hf (both NUM rows,
// NUM*NDENS columns, column (mu-1)*NDENS+d holding column mu of matrix d); xints: Schwarz
// integrals, dsh: shell-pair density maxima (used with schwarz).
void dd_twoei(bool schwarz, int64_t& nint, int64_t& nskip, int num, const double* xints, const double* dsh,
              int ndens, int hd, int hf);
void dd_aoflm2(int num, int ndens, int hd, int hf, const double* dsh, int64_t& nint, int64_t& nskip);
// The whole distributed build of full square densities (the same on every process): the arrays
// are created, filled (each process stores the columns of its own data server), built and
// destroyed; fock receives the symmetrised squares of the densities in `wanted`, the others stay
// empty. Columns move in runs of at most transfer_words elements (at least one column a run).
void dd_fock_build(const std::vector<std::vector<double>>& dens, int num, std::vector<std::vector<double>>& fock,
                   const std::vector<int>& wanted, int64_t& nint, int64_t& nskip,
                   int64_t transfer_words = int64_t(1) << 22);
// The Hessian products of aocpcl (modes 1 and 2) through the distributed build.
int dd_aocpcl(const CpOrbitals& o, const double* b, const double* x, double* out0, double* outc, const int32_t* skip,
              int mode, int nresp, int64_t& nbuild, int64_t& nint, int64_t& nskip);
// The two-electron terms of the overlap-derivative right-hand sides through the distributed build.
void dd_cpfck(double* wax, double* aa, const double* ta, const double* c, int num, int nocc, int nvir, int ncoord,
              int npt);


// The open-shell (ROHF, GVB without or with one pair) response of an analytic Hessian.
void cprohf(bool twocfg, bool print, bool debug, int32_t* skip, int ncoord, int nactive, int unit16, int unit18);
// The open-shell responses to a uniform field alone (the localized-orbital polarisabilities):
// the orbital Hessian of the shells (whole, or in slices of nwidth columns on unit16), the field
// right-hand sides from the MO dipole integrals of records 252-254, and the responses u (nrot x 3)
// on the master. The rotations are those of cprohf_field_rotations (pairs q < p of different
// shells, the virtual orbitals one shell). clock: the timing point of the step lines.
int64_t cprohf_field_rotations();
void cprohf_field(bool debug, int32_t* iresp, int unit16, bool incore, int64_t nwidth, std::vector<double>& u,
                  double& clock);
// The first two shells of GVBWFN with the same occupation, the same couplings to every other shell
// and, between and within themselves, the couplings of one shell: the energy does not depend on
// their mutual rotations.
bool cprohf_twin_shells(int& s1, int& s2);

// The explicit orbital-Hessian solver. A: the n x n Hessian in memory (incore), or a buffer of
// n*nwidth words for the slices on the sequential unit; B (n x m) the right-hand sides, returned
// as they came in; X (n x m) the solutions of A X = -B; skip flags 0 solve, 1 zero solution;
// diag: on entry A(i,i) when not incore, on return A(i,i); w1..w4 n x mp work (w1 also pivots,
// w2 scales for LU), w5, w6 mp work; nupd grows by the CG updates, npass counts the CG passes.
// LU when incore and n <= lulim, else conjugate gradients.
// Columns lo..lo+ncol-1 of the Hessian held by this process of a run that shares them: each
// product A^T x is made block by block, one process to an element, and summed over the processes
// (tag the global sum's), so every process iterates on the same numbers and no file is read.
struct ColumnShare {
    const double* cols = nullptr;
    int64_t lo = 0, ncol = 0;
    int tag = 2320;
};
void solvcp(double* a, double* b, double* x, int n, int m, int32_t* skip, double* diag, double* w1, double* w2,
            double* w3, double* w4, double* w5, double* w6, int64_t& nupd, int64_t& npass, int nwidth, int mp,
            bool incore, int unit, int lulim, const ColumnShare* share = nullptr);
// Conjugate gradients on the scaled system d.A.x = b (see solvcp); x holds the start vectors.
void solvcg(double* a, const double* b, double* x, const double* d, int n, int64_t& nupd, int64_t& npass, bool incore,
            int w, int unit, double* r, double* h, double* p, double* q, int32_t* skip, double* bnorm, double* rnorm,
            int mp, const ColumnShare* share = nullptr);
// y = d.(A^T x) and y = A^T (d.x) (x scaled in place) for the responses with skip flag <= 0.
void sparax(double* a, const double* x, double* y, const double* d, const int32_t* skip, bool incore, int unit, int n,
            int w, int mp, const ColumnShare* share = nullptr);
void sparxa(double* a, double* x, double* y, const double* d, const int32_t* skip, bool incore, int unit, int n, int w,
            int mp, const ColumnShare* share = nullptr);
// Global sum of n doubles in messages of at most 5,242,880 words (sum: the global sum to use).
void gsumcp(int tag, double* a, int64_t n, void (*sum)(int, double*, int64_t) = pxj_gsumf);

// The MO-integral algorithms (CPHF=MO). Rotation (a,i) is (a-1)*nocc + i; e: orbital energies.
// WXY(ai,bj) = 4[(ea-ei) d + 4(ai|bj) - (ab|ij) - (aj|bi)], whole in memory.
void cpwxyi(double* wxy, const double* e, int nocc, int nvir);
// A process's own columns lo..hi-1 (from 0) of a matrix made in slices, taken from each slice once
// it is summed over the processes (every process holds the sums): the columns the master would
// otherwise read back from its file and send.
struct ColumnKeep {
    double* cols = nullptr;  // nrot x (hi - lo)
    int64_t lo = 0, hi = 0;
    bool file = true;  // the master also writes the slices; off when nothing reads the file back
};
// The same in slices of nwidth columns written to the unit (master), with its diagonal; with keep,
// each process also keeps its columns.
void cpwxyo(double* slice, const double* e, double* diag, int64_t nrot, int nwidth, int num, int nocc, int nvir,
            int unit, bool debug, const ColumnKeep* keep = nullptr);
// The matrix H2(ai,bj) = (ea-ei) d - (ab|ij) + (aj|bi) of the dynamic polarisabilities, in the
// slices of cpwxyo (each slice summed over the processes' shares of the MO integrals).
void cph2o(double* slice, const double* e, double* diag, int64_t nrot, int nwidth, int num, int nocc, int nvir,
           int unit, bool debug, const ColumnKeep* keep = nullptr);
// Two-electron terms of TA from the MO integrals: AA += 8 G(oo), WAX += 16 G(vo); with waxc,
// the active-core terms of a frozen-core CI gradient, WAXC((i-1) nfzc + j) += 16 G(nfzc+i, j).
void cpfck_mo(double* wax, double* aa, const double* ta, int nq, int nocc, int nvir, int ncoord,
              double* waxc = nullptr, int nfzc = 0, int nact = 0);

// ---- the response pieces of a GUGA CI gradient on RHF orbitals (L: the CI Lagrangian, nq x nq,
// column-major; rotation (b, i) at (b-1) nocc + i; core-active multipliers zfc(i, j), active index
// i fastest).
// The Z-vector right-hand side x(b, i) = L(nocc+b, i) - L(i, nocc+b) and, with a frozen core, the
// multipliers zfc(i, j) = (L(nfzc+i, j) - L(j, nfzc+i)) / (e(j) - e(nfzc+i)) and their response
// term (cilai). A core and an active orbital of equal energy stop the run.
void xdelta(const double* l, double* x, double* zfc, const double* e, const double* c, int nocc, int nvir, int nq,
            int num, int nact, int nfzc);
// x(b, i) += [Cv' G(P) Co](b, i), P = B + B', B = 2 Cact zfc Ccore'; G the closed-shell
// two-electron matrix of the AO integrals.
void cilai(const double* zfc, const double* c, double* x, int nact, int nfzc, int nocc, int nvir, int num);
// grad(q) += 2 sum_r z(r) wax(r; q) + 1/2 sum_ij zfc(i, j) waxc((i-1) nfzc + j; q).
void zgrdci(const double* z, const double* wax, const double* waxc, const double* zfc, int nvir, int nocc, int ncoord,
            int nfzc, int nact, double* grad);
// The one-electron terms of the relaxed CI density (record 16) that no derivative integral over
// the basis carries: core potentials and the applied field, into GRAD. The Onsager reaction
// field and effective fragments stop the run, each with its own message.
void cigrdm();
// The orbital-relaxation density, packed: 4 (D + D'), D = Cv Z Co' + Cact zfc Ccore' / 4.
void zdenci(const double* z, const double* c, const double* zfc, int nocc, int nvir, int num, int nfzc, int nact,
            double* dp);

}  // namespace korvid
