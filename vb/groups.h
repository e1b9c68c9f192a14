// The solvers of one electron group over integrals in memory: the resonance calculation (structure
// coefficients at fixed orbitals) and the closed-shell core SCF in the field of the other groups.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

struct AoIntegral;

struct GroupIntegrals {
    int nbf = 0;
    std::vector<double> s, h;       // packed AO overlap and core Hamiltonian, 1-based
    std::vector<double> eri;        // packed AO supermatrix, 1-based
    std::vector<AoIntegral>* list;  // the same integrals as a list, for the Fock contribution
};

struct ResonaResult {
    double energy = 0;              // electronic energy of the group in the field of the rest
    std::vector<double> c;          // structure coefficients of the chosen root
    std::vector<double> sstr, hstr; // structure matrices
    std::vector<double> d1;         // one-particle density over the orbitals of the root (packed, 1-based)
};
// Structure matrices over the m orbitals C (nbf x m) with the field of `dother` added to H, and
// the structure eigenproblem.
ResonaResult resona_core(int nel, int twos, int m, int nstr, const std::vector<int32_t>& str, const std::vector<double>& c,
                         const GroupIntegrals& ints, const std::vector<double>& dother, int group, int print);

struct ProjhfResult {
    int iterations = 0;
    double cmax = 0;
    bool converged = false;
};
// Closed-shell SCF of the nocc doubly occupied orbitals among the m orbitals C (nbf x m, occupied
// first, updated in place) in the field of `dother`; at most ten iterations, converged at
// CMAX <= 1e-4. Stops with PROJHF01 for an open-shell group.
ProjhfResult projhf_core(int nocc, int m, int nel, int nopen, std::vector<double>& c, const GroupIntegrals& ints,
                         const std::vector<double>& dother);

}  // namespace korvid
