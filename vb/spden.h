// The spin density of a VB group (SPDEN) and the atomic spin populations.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// One-particle densities of the group function sum_I c_I A[phi_I(1) ... phi_I(n) Theta], Theta
// the product of singlet pairs (1,2), (3,4), ... and f alpha spins on the last f electrons,
// normalised to one, over its m non-orthogonal orbitals: packed lower triangles (1-based) of D
// with rho = sum_pq D_pq phi_p phi_q. spin: alpha minus beta (traces with S to f); charge: alpha
// plus beta (traces with S to n), when asked. str: n orbitals (1..m) per structure; s: packed
// orbital overlap (1-based). Stops PERINI0001 above 20 electrons.
std::vector<double> spden(int n, int f, int nstr, const int32_t* str, const double* coef, const std::vector<double>& s,
                          int m, std::vector<double>* charge = nullptr);

// Atomic spin populations of the spin density over the basis functions (packed, 0-based): printed,
// and the density stored as record 20 of the dictionary file. atom_of: atom (1..nat) of each
// basis function. Returns the populations (nat entries).
std::vector<double> spdatm(int nbasis, int nat, const std::vector<int>& atom_of, const std::vector<double>& d_ao,
                           const std::vector<double>& s_ao);

}  // namespace korvid

namespace korvid {
struct VbRun;
// The spin density of the run's open-shell VB groups over the basis functions, their atomic spin
// populations printed and the density stored for the host's properties.
void vb_spin_density(const VbRun& run, const std::vector<int>& atom_of);
}  // namespace korvid
