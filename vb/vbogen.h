// Start orbitals described by the user: pure basis-function orbitals ($PIORB, $AOGROUP, $ALLAOS)
// and the rotation that turns one direction into another.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// Pure basis-function orbitals. Reads $PIORB (or $AOGROUP) — the number of pairs, the basis
// functions, the groups — or $ALLAOS (every function its own orbital of group 1) from the package
// input file; for each pair (function i, group g) the next free orbital of g becomes the unit
// vector on i and row i is cleared in every other orbital. orb: n x (sum of the group orbital
// counts) by columns; first[g] the first column (0-based) and count[g] the orbital count of group
// g (1-based). Prints the listing " Group assignment of AOs". Returns the number of pairs.
int pivbo(int n, std::vector<double>& orb, int ng, const std::vector<int>& first, const std::vector<int>& count);

// Least-squares rotation (3 x 3, row-major: y = R x) that carries the points x onto the points y
// with weights w, both sets taken about the origin. At most 100 points.
std::array<double, 9> fitrot(int np, const std::vector<std::array<double, 3>>& x,
                             const std::vector<std::array<double, 3>>& y, const std::vector<double>& w);

// Rotation R (row-major) that turns direction l into direction t about their common normal;
// the unit matrix for parallel directions, minus the unit matrix for opposite ones. err 1 when a
// direction has (squared) length not above 1e-7.
std::array<double, 9> trnv2v(const std::array<double, 3>& l, const std::array<double, 3>& t, int& err);

}  // namespace korvid

namespace korvid {

// The 6 x 6 matrix (column-major) that carries Cartesian d coefficients (xx, yy, zz, xy, xz, yz)
// under the rotation r (row-major, as fitrot returns it): column j the product u_a u_b of the
// pair (a, b) of j on the six monomials, u_a = sum_i r(i,a) x_i.
std::array<double, 36> moltran(const std::array<double, 9>& r);
// Rotates m orbitals of nf functions of one atom (coefficients by columns, in and out may be the
// same) by r: s copied, p by r, Cartesian d by moltran with the sqrt(3) scaling of xy, xz, yz.
// labels: the 12-character labels of the nf functions (the shell type read from their ends).
void orbtrn(int nf, int m, const std::vector<std::string>& labels, const std::vector<double>& in,
            const std::array<double, 9>& r, std::vector<double>& out);

}  // namespace korvid
