// Atom-centred hybrid start orbitals from the Hartree-Fock density (the HYBRID start): the density
// in the Lowdin basis, each atom's block diagonalised (core and lone pairs at occupation >= 1.8,
// valence orbitals from 0.3), one directed hybrid per bonded neighbour from the singular vectors
// of the pair's density block, orthonormalised per atom and carried back to the basis functions.
// The stages are listed in the file JOB.loc beside the punch file.
#pragma once
#include <string>
#include <vector>

namespace korvid {

// mo: the n x n host orbitals by columns (the first nelec/2 occupied); s packed 1-based; nbfat
// 1-based per atom. Returns n x n: the K hybrids first, then zero columns. listing: the path of
// the .loc file.
std::vector<double> guess2(int nat, const std::vector<int32_t>& nbfat, int n, const std::vector<double>& mo,
                           const std::vector<double>& s, int nelec, const std::string& listing, int* nhybrids = nullptr);

}  // namespace korvid
