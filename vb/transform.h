// Congruence transforms of packed one-electron matrices and the in-core transformation of the
// two-electron supermatrix to package orbitals.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace korvid {

// Pair index to i >= j.
void decodeij(int64_t ij, int& i, int& j);
// Packed (1-based) A of order n, B of order m. matran: C(n, m) with orbitals as columns, B = C^T A C.
void matran(int n, int m, const double* c, const double* a, double* b);
// matran1: C(m, n) with orbitals as rows, B = C A C^T.
void matran1(int n, int m, const double* c, const double* a, double* b);
// matran2: as matran1; mode 0 sets B, 1 adds, -1 subtracts.
void matran2(int n, int m, const double* c, const double* a, double* b, int mode);

// The supermatrix G over n functions (packed, 1-based) carried to the m columns of C(n, m): the
// (supermatrix index, value) pairs in the order the in-core transformation makes them, each
// integral once (extra orbitals are not built yet).
std::vector<std::pair<int64_t, double>> trann2e(int n, int m, const std::vector<double>& g, const std::vector<double>& c);

}  // namespace korvid
