// RUNTYP=MOROKUMA: the Kitaura-Morokuma and RVS decomposition of the RHF interaction energy of a
// complex of 2 to 10 closed-shell monomers. `moroin` reads $MOROKM, `morost` derives the monomers,
// `rdeng` reads the optional $EMORO energies, `morox` runs the stages and prints the tables.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Energies an $EMORO group may hold.
inline constexpr int kMaxEmoro = 102;

void moroin();
void morost();
// e receives up to kMaxEmoro energies (cleared first); count is 0 when RDENG is off.
void rdeng(double* e, int& count);
void morox();

// Whether the stage keeps element (p, q), p >= q (1-based positions of the reference-orbital
// basis: the occupied orbitals of monomer 1..N, then their virtual orbitals), of a one-electron
// matrix transformed into that basis. Stages without a constraint keep everything.
bool ctkeep(int stage, int p, int q);
// The constrained form of the n x n symmetric matrix f (column-major, n = the complex's basis)
// in the basis of the reference orbitals v (n x n): v^T f v with the couplings the stage forbids
// set to zero (the single-monomer blocks of the split stages below 1e-11 become 0).
std::vector<double> ctmotr(int stage, const std::vector<double>& f, const std::vector<double>& v, int n);

}  // namespace korvid
