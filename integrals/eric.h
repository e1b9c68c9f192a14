// ERIC quartet driver: the class-specialised kernels for quartets of s to g shells (no L shell,
// total angular momentum at most 5).
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Component numbers of the system's order 1..35 (s; x y z; xx yy zz xy xz yz; f; g) mapped to the
// kernels' numbering (within a shell by rising power of z, then of y), and the normalisation
// ratio of each component by kernel number.
extern const std::array<int32_t, 35> ERIC_IORD;
extern const std::array<double, 35> ERIC_ANGL;

// Whether a quartet of these shells has a kernel.
bool eric_has_kernel(int i, int j, int k, int l);

// The integrals of shell quartet (i j|k l) into block: integral (a, b, c, d) of the caller's
// shells (component offsets from 0) at word 1 + a NC^3 + b NC^2 + c NC + d, NC from ERIDAT.
// Every word of the quartet is stored. A quartet without a kernel stops the run naming its shells.
void eric(const int& i, const int& j, const int& k, const int& l, double* block);

// Name of the kernel that served the last quartet (tests and the bench).
const char* eric_last_kernel();

}  // namespace korvid
