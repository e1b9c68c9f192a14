// The analytic Hessian of SCF wave functions: the driver, the one- and two-electron second
// derivatives, the half-derivative overlap matrices and the derivative Fock matrices that the
// response step reads.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// Switches of the second-derivative integral code, words 1..7 (word 0 unused), set by each
// caller: 1 first-derivative integrals into the gradient and the derivative Fock matrices,
// 2 core-potential Hessian, 3 the response step (read by hssana), 5 first-derivative terms,
// 6 second-derivative terms, 7 derivative Fock matrices.
struct Hsspar {
    std::array<int32_t, 8> sw{};
};
inline Hsspar HSSPAR;

// Unit of the derivative Fock file.
inline constexpr int FOCKDER_UNIT = 18;

// Packed atom-pair Hessian: block (i, j), i >= j, starts at 9 (i(i-1)/2 + j - 1) (0-based);
// element 3(a-1)+b is d2E / d(direction a of atom i) d(direction b of atom j).
inline int64_t hess_block(int i, int j) { return 9 * (int64_t(i) * (i - 1) / 2 + j - 1); }
// Full 3n x 3n matrix (column-major) from the packed atom-pair blocks, and back.
void hess_unpack(const double* packed, int nat, double* full);
void hess_pack(const double* full, int nat, double* packed);
// Master's print of a gradient and packed Hessian (as the switches of HSSPAR ask).
void hssprt(int nat, const double* g, const double* hp);

// A2 nonzero: the energy has just been computed by the caller.
void hssana(int32_t a2);
// One-electron terms: record 67 (gradient + packed Hessian), records 63-65, FOCKDER.
void stvdd();
// Dipole-integral derivatives contracted with the density: record 34 (3 x 3 NAT, debye/angstrom).
void ddint();
// The dipole-integral derivative term of the dipole derivatives, atomic units:
// dd[3 (3 (atom-1) + r) + k] = d mu_k / d x_(atom, r) from the density d (packed), electrons only.
// origin: the dipole origin (null: the centre of mass).
void dipder_dipdm(const double* d, double* dd, const double* origin = nullptr);
// Two-electron terms: completes record 67 (and record 3) and rewrites FOCKDER.
void dderjk();
// Rys first and second derivatives of the shell quartet (sh[0] sh[1] | sh[2] sh[3]) summed over
// primitives, per component quartet (component of sh[0] slowest). grp[c] is the atom group
// (0 .. ng-1, 1 <= ng <= 3) of centre c + 1, or -1 for a centre that is never differentiated
// (on the fourth centre's atom, which follows by translational invariance); per component out
// holds the 3 ng first derivatives (group g, direction r at 3 g + r) and then the second
// derivatives of the pairs k1 <= k2 of those coordinates, k1 slowest.
void eri_deriv2(const int sh[4], const int grp[3], int ng, std::vector<double>& out);
// The same requests contracted with gam (one weight per component quartet, in the order of out
// above): sums[r] += sum over components of gam times request r. With firsts given, it receives
// the 3 ng first derivatives of each component quartet. wmax > 0: primitive quartets whose
// requests, times wmax (at least the largest weight, and the largest factor the first derivatives
// are later multiplied by), are bounded below 1e-15 are left out. sums null: only the first
// derivatives (firsts given), without the weighted requests.
void eri_deriv2_weighted(const int sh[4], const int grp[3], int ng, const double* gam, double* sums,
                         std::vector<double>* firsts, double wmax = 0);
// sqrt of the largest (ab|ab) over the functions a of shell sh1 and b of sh2.
double schwarz_bound(int sh1, int sh2);
// Adds to block the first nuclear derivatives (order 1) of the two-electron Fock terms of the m
// AO densities d (nao^2 each, any symmetry), G^t[D](p,q) = sum_rs [(pq|rs)^t - (pr|qs)^t / 2] D(r,s),
// element-major: block[((p + q nao) ncomp + t) m + j], ncomp = 3 NAT coordinates t = 3(atom-1)+r.
// Order 2: the second derivatives over the atom-pair 3 by 3 blocks (A >= B packed, element 3p + q =
// d2/dA_p dB_q), ncomp = 9 NAT(NAT+1)/2; any other order stops.
void dderjkvepx(const double* d, double* block, int nao, int ncomp, int m, int order);

}  // namespace korvid
