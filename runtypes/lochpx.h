// Pieces of the localized (hyper)polarisability analysis that the tests reach.
#pragma once
#include <array>
#include <vector>

namespace korvid {

// One bond's (or the cluster's) results: rows of the printed tables, columns x, y, z. beta rows
// XX YY ZZ YZ ZX XY; gamma rows XXX YYY ZZZ XXY XYY YYZ YZZ XXZ XZZ.
struct BondResults {
    std::array<double, 3> mu{};
    double alpha[3][3]{};
    double beta[6][3]{};
    double gamma[9][3]{};
    double dip = 0, iso_a = 0, bvec = 0, iso_g = 0;
    std::array<double, 3> bxyz{};
};

// Reorders cent so that position i holds the nearest remaining centroid to ref[i] within a
// squared distance of 3 bohr^2 (greedy, in order); a centroid with none keeps its place.
void lochyp_match(const std::vector<std::array<double, 3>>& ref, std::vector<std::array<double, 3>>& cent);
// The bond results from the cubic-fit coefficients k[line][component][power] of the lines
// X, Y, Z, XY+, XY-, YZ+, YZ-, ZX+, ZX-.
BondResults bond_results(const double k[9][3][4]);
void add_bond(BondResults& sum, const BondResults& b);
// The isotropic values /DIP/, ISO-A, B_XYZ, B_VEC and ISO-G of the table entries.
void bond_isotropic(BondResults& b);

}  // namespace korvid
