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

#include "vb/directions.h"
#include "vb/vbocode.h"
#include "vb/vbolib.h"

namespace korvid {

// The library orbital e (coefficients of its first centre) on the functions of atom a, rotated
// from the library direction onto d, in work (n values, zeroed first); stops rot_code when the
// rotation fails and lab_code when a library function does not match the run's function in its
// last two label characters. nbfat and bflab 1-based.
void place_library_orbital(const VboEntry& e, int a, const Vec3& d, int n, const std::vector<int32_t>& nbfat,
                           const std::vector<std::string>& bflab, std::vector<double>& work, const char* rot_code,
                           const char* lab_code);

// One bond-orbital hybrid: type 1 the sigma hybrid of atom a pointing at b, 2 and 3 the first and
// second pi orbital of a with b as reference atom; v (n values) the rotated library orbital, d the
// direction used. A type outside 1-3 or library unit 0 give a zero vector.
// Pi orbitals on listed atoms: for each group g with $ggPIVBO (the count, then the atoms) in the
// package input, orbital k of the group becomes the library pi orbital of atom k turned onto its
// local plane normal, or onto the direction of $ggPIDIR when given; atoms without a plane take the
// last determined direction of the list; the directions are phased one after another. orb: n x
// (group orbitals) by columns, first and count per group (0-based columns, 1-based groups).
// Library unit 0: nothing is changed.
void lpivbo(int n, std::vector<double>& orb, const std::vector<int>& first, const std::vector<int>& count,
            int32_t unit, int ng, const std::vector<int32_t>& nbfat, const std::vector<std::string>& bflab);

void avbogen(int a, int b, int type, int n, const std::vector<int32_t>& nbfat, const std::vector<std::string>& bflab,
             std::vector<double>& v, Vec3& d, int32_t unit, int& err);

// The 8-character label of a generated orbital: "A->B" hybrid, "A^(k)" pi, "A:(k)" lone pair,
// "A^B" pi-type orbital along A-B; right-aligned.
std::string cvbolab(int a, int b, int kind, int sub);

// Orbitals of one group from its VBO items: each item a library orbital of atom A rotated onto the
// direction the topology (MTOPOL) gives, times the item coefficient, added to the item's orbital
// (1-based within the block). block: n x nvbo by columns, zeroed first; olab: nvbo labels.
// nbfat and bflab 1-based (per atom, per basis function). Library unit 0: nothing is changed.
void vbogen(int nvbo, const std::vector<VboItem>& items, const std::vector<double>& coefs, int nitems, int n,
            double* block, std::vector<std::string>& olab, int32_t unit, const std::vector<int32_t>& nbfat,
            const std::vector<std::string>& bflab);

}  // namespace korvid
