// Canonical lone pairs and bonds: the one-centre LMOs of N, O, F, P, S, Cl, Br and I ($CANONLP)
// and the LMOs of pairs bonded more than twice ($CANONPI) replaced by orthonormal combinations
// that follow the library orbitals placed on the atoms, so that each one gets a stable kind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vb/algebrant.h"

namespace korvid {

// Scales the m orbitals c (n x m by columns) to unit norm in the packed overlap s (1-based,
// ij00); fail 1, and a return at once, for a norm below 1e-6.
void normorb(int n, int m, double* c, const std::vector<double>& s, int& fail);
// Overlap of two orbitals over the packed overlap s.
double orbovl(int n, const double* a, const double* b, const std::vector<double>& s);

// The lone pairs of each atom of the element set: its one-centre LMOs (highest first) get kind 0;
// as many as the atom has lone-pair directions (findlpdir, at most 4 minus its bonds) are
// candidates; with a library (unit not 0) each library lone pair rotated onto its direction picks
// the candidate it overlaps most, which takes its number as kind and is replaced by the library
// orbital's projection on the candidates, the set orthonormalised by Lowdin's method.
// lmo: n x nocc by columns; s packed; ian, nbfat, bflab 1-based. Reads MTOPOL.
void canonlp(int nat, int nocc, std::vector<LmoLabel>& labels, const std::vector<int32_t>& ian,
             std::vector<double>& lmo, int n, const std::vector<double>& s, const std::vector<std::string>& bflab,
             const std::vector<int32_t>& nbfat, int32_t unit);

// Bond orbitals of atoms a and b: for k = 1..f the k-th hybrid of b (sigma, first pi, second pi)
// plus that of a in phase; out: n x f by columns. fail 1 when the two directions of a k are not
// within 30 degrees of parallel or antiparallel (the pair then keeps its LMOs).
void genbdlmo(int a, int b, int n, std::vector<double>& out, int f, int32_t unit, const std::vector<int32_t>& nbfat,
              const std::vector<std::string>& bflab, int& fail);

// The LMOs of each pair a < b get kinds 1, 2, ... in LMO order; a pair with more than two LMOs
// and a library has them replaced by their projections on its bond orbitals (genbdlmo), Lowdin
// orthonormalised. fail 1 when some pair's bond orbitals could not be built.
void canonpi(int nat, int nocc, std::vector<LmoLabel>& labels, std::vector<double>& lmo, int n,
             const std::vector<double>& s, int32_t unit, const std::vector<int32_t>& nbfat,
             const std::vector<std::string>& bflab, int& fail);

// Twice the gross Mulliken population of each LMO on each atom (nat x nocc); atom_of 1-based per
// basis function (0-based index).
std::vector<double> lmo_populations(int n, int nocc, int nat, const std::vector<int>& atom_of,
                                    const std::vector<double>& lmo, const std::vector<double>& s);

}  // namespace korvid
