// Bond orders and valences, spin densities at the nuclei, and the spin densities of determinant
// wave functions.
#pragma once
#include <cstdint>
#include <vector>

#include "ci/detstr.h"

namespace korvid {

// detsw: nonzero while records 16 and 20 hold the alpha and beta densities of a determinant
// wave function.
void bndorm(int32_t& detsw);
void spind(int32_t& detsw);
void detspm(int32_t& detsw);
// Record 16 = record 16 + record 20.
void detrst();

// Bond orders and valences from packed P (total, or alpha when open), PB (beta, open case only)
// and S. ps and psb are num x num; bo is nat x nat; vtot and vbnd have nat entries. Only the
// master computes and prints.
void bndord(const double* p, const double* pb, const double* s, double* ps, double* psb, double* bo, double* vtot,
            double* vbnd, int num, int64_t l2, int nat, int32_t detsw);

// First and last basis function of each atom (1-based, entry 0 unused), from the atom of each
// shell; an atom without functions gets last = first - 1.
void bond_atom_limits(std::vector<int32_t>& first, std::vector<int32_t>& last);

// Packed contact matrix M(mu,nu) = phi_mu(C) phi_nu(C) at the point c (bohr).
void spin_contact_matrix(const double c[3], double* m);

// Compares determinants I and J given by their occupations: kind 0 unless one single excitation
// connects them, 1 alpha, 2 beta; p < q the orbitals that differ; the phase is (-1)^count.
void detcmp(int nact, int& p, int& q, int& kind, int& count, const int32_t* occai, const int32_t* occbi,
            const int32_t* occaj, const int32_t* occbj);
// Alpha and beta AO densities of CI vector c (DETWFN.ndetsy coefficients). mode 1 adds them with
// weight DETWFN.wstate[ist] to records 16 and 20, mode 2 writes them there.
void detspd(const double* c, int ist, int mode);

}  // namespace korvid
