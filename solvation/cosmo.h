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

}  // namespace korvid
