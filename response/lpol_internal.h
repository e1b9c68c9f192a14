// Pieces of the localized-orbital polarisabilities shared by their source files and tests.
#pragma once
#include <cstdint>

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

}  // namespace korvid::lpol
