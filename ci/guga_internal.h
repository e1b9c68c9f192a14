// Pieces shared by the GUGA steps inside the CI area.
#pragma once
#include <cstdint>
#include <vector>

#include "ci/guga.h"

namespace korvid {

// Builds and writes the table of the levels as ORBSET and GUGWFN describe them, without reading a
// DRT input group (the orbital ordering already done).
void guga_drt_from_orbset(int32_t print, int32_t nprt, int32_t mxnint, int32_t mxneme, int32_t lev1);

// Product of two abelian irreps numbered 1..8 in the order of D2H.
inline int guga_mult(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }

// The CSF printout of the DRT step: every CSF's step vector and determinant expansion, for the
// spin components M = S - k with k + 2 <= nprt.
void guga_print_csfs(const DrtTables& d, int nprt);

// The spin-lowering operator on an expansion in primitive spin functions (1 alpha, 2 beta):
// the normalised expansion of M - 1.
void sminus(int nopen, int mult, std::vector<std::vector<int>>& fns, std::vector<double>& coef);

}  // namespace korvid
