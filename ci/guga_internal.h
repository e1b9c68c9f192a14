// Pieces shared by the GUGA steps inside the CI area.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "ci/guga.h"

namespace korvid {

// Builds and writes the table of the levels as ORBSET and GUGWFN describe them, without reading a
// DRT input group (the orbital ordering already done).
void guga_drt_from_orbset(int32_t print, int32_t nprt, int32_t mxnint, int32_t mxneme, int32_t lev1);

// The slot (p >= q >= r >= s) of the sorted integral list that holds the two-electron integral over
// levels (i j|k l), and its type 1..3 within the slot.
inline void slot_of(int i, int j, int k, int l, int& p, int& q, int& r, int& s, int& t) {
    if (i < j) std::swap(i, j);
    if (k < l) std::swap(k, l);
    if (i < k || (i == k && j < l)) std::swap(i, k), std::swap(j, l);
    if (j > k) {
        p = i, q = j, r = k, s = l, t = 2;
    } else if (j == k && j > l) {
        p = i, q = j, r = j, s = l, t = 1;
    } else if (j == k && k == l) {
        if (i == j)
            p = q = r = s = i, t = 1;
        else
            p = q = r = i, s = j, t = 2;
    } else if (j >= l) {  // j < k
        p = i, q = k, r = j, s = l, t = 1;
    } else if (l == k) {  // j < l = k
        p = i, q = k, r = k, s = j, t = 2;
    } else {  // j < l < k
        p = i, q = k, r = l, s = j, t = 3;
    }
}

// Product of two abelian irreps numbered 1..8 in the order of D2H.
inline int guga_mult(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }

// The CSF printout of the DRT step: every CSF's step vector and determinant expansion, for the
// spin components M = S - k with k + 2 <= nprt.
void guga_print_csfs(const DrtTables& d, int nprt);

// The spin-lowering operator on an expansion in primitive spin functions (1 alpha, 2 beta):
// the normalised expansion of M - 1.
void sminus(int nopen, int mult, std::vector<std::vector<int>>& fns, std::vector<double>& coef);

}  // namespace korvid
