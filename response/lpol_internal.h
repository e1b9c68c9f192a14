// Pieces of the localized-orbital polarisabilities shared by their source files and tests.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid::lpol {

inline constexpr double kAngstrom3 = 0.14818474367852533;  // bohr**3 to angstrom**3
inline constexpr int kAlphaRecord = 251;                   // static per-LMO tensors, 9 NLMO words
inline constexpr int kDipoleRecord = 252;                  // MO dipole integrals x, y, z: 252..254
inline constexpr int kDynamicRecord = 401;                 // imaginary-frequency tensors

// Packed index (0-based) of element (p, q) of a symmetric matrix, 0-based p and q.
inline int64_t tri(int p, int q) { return p >= q ? int64_t(p) * (p + 1) / 2 + q : int64_t(q) * (q + 1) / 2 + p; }

// The frame of a localized orbital: the columns of r (3 x 3, column-major) are the new axes in
// the molecular frame, the third along d. A direction on the z axis keeps the molecular frame.
void local_frame(const double d[3], double r[9]);
// a (3 x 3, column-major) becomes r^T a r.
void rotate_tensor(double a[9], const double r[9]);

// The closed-shell partition of the polarisability. u: three response columns of nocc*nvir
// (occupied index fastest); dmo: the three packed MO dipole matrices; t: the nlmo x nlmo rotation
// of the localized orbitals over the canonical orbitals mcore+1..mcore+nlmo; wu, wd: 3 nvir of work.
// Fills alphak (9 nlmo) and core and total (9 each); weight 4 for a static, 2 for a dynamic tensor.
// The core tensor is formed only when with_core.
void partition_closed(const double* u, const double* dmo, const double* t, double* wu, double* wd, double* alphak,
                      double* core, double* total, int64_t nx, int nocc, int nvir, int mcore, int nlmo, double weight,
                      bool with_core);

// The closed-shell partition with its printout: reads records 252-254 (dipoles), 73 (rotation)
// and, static case (marker 0), writes record 251 and prints the tensors in the local frames
// (record 250 for the centroids). marker > 0: the frequency number of a dynamic tensor.
void lapol(const double* u, double* wu, double* dmo, double* wd, double* t, double* alphak, double* cent, int ncomp,
           int64_t nx, int nocc, int nvir, int mcore, int nlmo, int marker);
// The open-shell partition: u holds the responses over the rotations between orbitals of
// different shells (pairs q < p, numbered p-major), weighted 4 (F(p) - F(q)); identifies the
// localized orbitals itself (records 250, 251 written) and prints as the closed-shell partition.
void loapol(const double* u, double* wu, double* dmo, double* wd, double* t, double* alphak, double* cent, int ncomp,
            int64_t nx, int mcore, int nlmo, int nvx, int64_t nrot);
// The same sums without the printout: shell and occupation of each orbital (1-based, size
// num + 1), the rotation numbers irot (nq x nq, 0 within a shell).
void partition_open(const double* u, const double* dmo, const double* t, const int* shell, const double* occ,
                    const int32_t* irot, double* wu, double* wd, double* alphak, double* core, double* total, int64_t nx,
                    int nq, int na, int mcore, int nlmo, int nvx, bool with_core);
// The rotation numbers of the open-shell responses: p = 1..nq, q = 1..p-1 with different shells.
int64_t open_rotations(const int* shell, int nq, int32_t* irot);
// Tensor k (0-based) of alphak into the local frame of localized orbital mcore+k+1 (record 250).
void rotpol(double* alphak, double* cent, int nlmo, int k, int mcore);

// The uncoupled estimate: response vectors from the orbital energies alone, then the partition.
void polapm(bool print, int& ncomp, int mcore, int nlmo);
// The response vectors of the uncoupled estimate, u_c(i, a) = mu_c(nocc + a, i) / (e(i) - e(nocc + a)),
// three columns of nocc*nvir from the packed MO dipole matrices (nx words each).
void uncoupled_response(double* u, const double* dmo, const double* e, int64_t nx, int nocc, int nvir);

// Closed-shell coupled-perturbed static response of the field and its partition.
void polrhf(bool print, bool debug, int32_t* iresp, int& ncomp, int nuniq, int unit16, int mcore, int nlmo, int unit67,
            int unit68);
// The same for an ROHF (or pairless GVB) wave function in the shells of the SCF.
void polrohf(bool print, bool debug, int32_t* iresp, int& ncomp, int mcore, int nlmo, int unit16);

// The two orbital-Hessian matrices of the dynamic equations, stored by columns in records of
// nwidth columns: H1 (the CPHF matrix) on unit1, H2 on unit2; w1 holds one slice; shift is 4 w^2.
struct Stored {
    double* w1 = nullptr;
    int64_t nrot = 0;
    int nwidth = 1;
    int unit1 = 16, unit2 = 67;
    double shift = 0;
    // When one slice holds a whole matrix the two slice buffers keep H1 and H2 for every product.
    const double* m1 = nullptr;
    const double* m2 = nullptr;
    // Shared over the processes: this process holds columns lo..lo+ncol-1 of H1 (p1) and H2 (p2),
    // and every product is summed over the processes.
    const double* p1 = nullptr;
    const double* p2 = nullptr;
    int64_t lo = 0, ncol = 0;
};

// Columns lo..hi-1 of an n-column matrix dealt in contiguous blocks to process rank of nproc.
inline void share_columns(int64_t n, int nproc, int rank, int64_t& lo, int64_t& hi) {
    lo = n * rank / nproc;
    hi = n * (rank + 1) / nproc;
}

// The master reads the stored matrix of unit slice by slice (w: one slice of nwidth columns, on
// the master) and hands each of nproc processes its block of columns (share: nrot x its columns).
void deal_columns(int unit, double* w, double* share, int64_t nrot, int64_t nwidth, int nproc);

// d(j) = sum_m P(m,j) Q(m,j), the diagonal of Q^T P, over the matrices of units p and q.
void polh21(double* w1, double* w2, double* d, int64_t nrot, int nwidth, int unitp, int unitq);
// R = Q^T P written to unit r in the stored layout, one record per slice of P.
void polh21full(double* w1, double* w2, double* w3, int64_t nrot, int nwidth, int unitp, int unitq, int unitr);
// y = M^T x: M is w itself (incore), else the matrix of unit p1 (selector nonzero) or p2.
void calcaxs(double* w, const double* x, double* y, bool incore, int64_t nrot, int nwidth, int selector, int unitp1,
             int unitp2);
// Adds 4 w^2 to the diagonal of the n x n matrix h (sign nonzero), or subtracts it.
void addfr(double* h, int64_t n, double omega, int sign);
// True for a scalar an iteration cannot divide by: exactly zero or infinite (not a NaN).
bool brkdn(double x);

// The solvers of (H2 H1 + 4 w^2) x = b, x holding the start vector: BiCGSTAB (false when it ran
// out of iterations), restarted GMRES (0 converged, 1 out of steps, -1 zero start residual) and
// Jacobi steps with DIIS over maxd iterates.
bool bcgstb(Stored& s, double* x, const double* b, const double* diag, int maxit);
int pgmres(Stored& s, const double* b, double* x, const double* diag, int im, int maxits);
// The k solves of b[j] into x[j] side by side, every operator product made for all of them in one
// pass over the matrices (the same numbers as k pgmres calls); their reports follow in order.
void gmres_batch(Stored& s, int k, const double* const* b, double* const* x, const double* diag, int im, int maxits,
                 int* status);
void semiit(Stored& s, const double* b, double* xnew, const double* diag, int maxd);

// Right-hand sides of the dynamic equations, db_c(j) = 8 sum_ia H2(ai, j) mu_c(nocc+a, i), from the
// H2 matrix of unit67 read through slice.
void poldb(double* db, double* slice, const double* dmo, int nocc, int nvir, int64_t nx, int64_t nrot, int nwidth,
           int unit67);
// The same on every process from its block of columns lo..lo+ncol-1 of H2 (cols, nrot x ncol),
// summed over the processes: each element is made on one process, so every process holds the
// master's numbers.
void poldb_shared(double* db, const double* cols, int64_t lo, int64_t ncol, const double* dmo, int nocc, int nvir,
                  int64_t nx, int64_t nrot);
// Every imaginary frequency of $LOCAL DPFREQ: the responses to the three field components and
// their partition; alphadyn receives 9 nlmo words per frequency (on the master). Called by every
// process: when each can hold its block of columns of H1 and H2 (and the solver iterates), the
// master deals the stored columns out and each product is a sum over the processes; otherwise
// the master solves alone. b is the master's. h1: this process's block of H1 when the static
// solve already dealt it (taken over, left empty), else empty; h2 the same for H2 (cph2o's kept
// columns).
void solvcpdyn(double* dmo, double* b, double* u, int64_t nrot, int ncomp, int32_t* iresp, int nwidth, int64_t nx,
               int nocc, int nvir, int unit16, int unit67, int unit68, double* alphadyn, int nlmo, int mcore,
               std::vector<double>& h1, std::vector<double>& h2);

}  // namespace korvid::lpol
