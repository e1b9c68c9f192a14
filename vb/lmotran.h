// User recombinations of the LMOs ($LMOTRAN) and atom-restricted start orbitals ($LOCVBO).
#pragma once
#include <vector>

namespace korvid {

// $LMOTRAN: new orbitals as combinations of the nlmo LMOs as they were (n x nlmo by columns),
// populations (nat x nlmo) sum c_i^2 P_i and energies sum c_i^2 e_i / sum c_i^2, stored into the
// LMOs they replace. Absent: nothing happens. LMO numbers outside 1..nlmo stop with LMOTRN01.
void lmotrn(int n, std::vector<double>& lmo, int nat, std::vector<double>& pop, std::vector<double>& e, int nlmo);

// $LOCVBO: each listed orbital of c (n x norb) keeps its coefficients on the basis functions of
// the listed atoms only, tagged with the first of them; unless $NOATMLWD, the orbitals tagged with
// one atom are Lowdin-orthonormalised together. s: packed overlap (1-based); atom_of: atom
// (1..nat) of each basis function. Orbital or atom numbers out of range stop with LOCVBO02.
void locvbo(int n, std::vector<double>& c, int norb, int nat, const std::vector<int>& atom_of,
            const std::vector<double>& s);

}  // namespace korvid
