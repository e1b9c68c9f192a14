// Point-group screening of state pairs, the operator transformation between two orbital sets,
// and the legend of the matrix-element tables.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// The irreps packed in a symmetry word, lowest four bits first; 0 gives the single irrep 0.
std::vector<int32_t> irrunp(uint32_t word);

// 1 when states of symmetry words w1 and w2 can couple through the operator component m (-1 x,
// 0 z, +1 y; both != 0 with m != 0 tests x and y together); opsym holds the x, y, z irreps.
int32_t cisol(uint32_t w1, int m, uint32_t w2, const int32_t* opsym, int both);

// The irrep of a configuration: the product of the irreps (SOSYM.irpmo[offset + k]) of its
// singly occupied orbitals k = 1..n, starting from irrep 1; 0 in a group that is not Abelian.
int32_t irrcsf(int n, int offset, const int32_t* occ, bool abelian);

// Whether any pair of roots of blocks k1 and k2 (from 1) couples; stsym is mxst x numci.
// npzero gets the number of pairs found zero when none couples.
int32_t gcisol(const std::vector<uint32_t>& stsym, int mxst, int m, int k1, int k2, const std::vector<int32_t>& iroots,
               int32_t& npzero, int ioff, const int32_t* opsym, int both);

// v = C1^T G C2 (mdim x mdim) with G the packed a expanded symmetric (kind != 2) or
// antisymmetric (kind == 2: G(l,m) = -A(m,l) for l <= m); c1, c2 adim x mdim.
void tmoint(double* v, const double* c1, const double* c2, const double* a, int kind, int mdim, int adim);

// The legend above the tables of matrix elements (master).
void socinfo(int32_t nosym, int32_t iprhso);

}  // namespace korvid
