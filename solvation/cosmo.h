// The conductor-like screening model: the $COSYRV reader, the direction sets and the segment
// surface with the packed inverse of its interaction matrix.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// Reads $COSYRV; returns 1 when COSMO is on, 0 when the group is absent (errors stop the run).
int32_t cosmin();
// The constants of the surface and the direction sets, from the $COSYRV values and the molecule.
void svinit();
// n unit vectors of the icosahedral set of n = 10*3**K*4**L + 2 points into v (stops otherwise).
void dvfill(int32_t n, std::array<double, 3>* v);
// Seed direction counts of a heavy atom and of a hydrogen atom for nspa segments per atom.
void cosmo_seed_counts(int32_t nspa, int32_t& ndira, int32_t& ndirh);
// Builds the segment surface of the molecule (c[1..nat] in bohr, left unchanged) into SOLV,
// SOLVI and COSGEO, and the inverse of the segment interaction matrix A packed by columns
// (column j holding rows 1..j) into ainv.
void consts(int32_t nat, const double* zan, const std::array<double, 3>* c, std::vector<double>& ainv);

// The potentials of unit multipoles at the segments, B (25 rows per atom, one column per segment,
// e/angstrom for atomic-unit moments), and C = -0.2646 f B A^-1 B^T packed by rows (lower
// triangle); the segment positions in bohr go to COSMO3.
void btoc(int32_t nat, const std::array<double, 3>* c, const std::vector<double>& ainv, std::vector<double>& b,
          std::vector<double>& cmat);
// The potentials phi = B^T Q of the distribution table qd at the segments, the screening charges
// q = -f A^-1 phi and their energies, into COSMO1 and COSMO3.
void decorr(int32_t nat, const std::vector<double>& ainv, const std::vector<double>& b, const std::vector<double>& cmat,
            const double* qd);
// Points the closed-shell SCF's COSMO hooks at this area.
void cosmo_install_hooks();
// Adds to the 26 moments of each atom (1-based, about its nucleus, the layout of
// numprop_integrate) those of the positive density p (packed) over the shell table in place: in a
// NEO run, the quantum nuclei's density over the nuclear shells.
void cosmo_density_moments(const double* p, std::vector<std::array<double, 26>>& atom);
// Q.C.Q of the distribution table: 0.2646 times sum q*phi.
double dielen(const std::vector<double>& cmat, const double* qd);

}  // namespace korvid
