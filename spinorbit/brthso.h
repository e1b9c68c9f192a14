// The Breit-Pauli spin-orbit matrix element of one pair of states from their one- and two-particle
// transition densities over the active orbitals: the AO spin-orbit integrals are contracted on
// the fly, quartet by quartet, with the densities transformed back to AO indices, together with
// the mean field of the doubly occupied core.
#pragma once
#include <cstdint>

namespace korvid {

struct BrthsoArgs {
    int comp = 0;            // component: 0, 1 or -1
    int nbf = 0, nact = 0, ncore = 0;
    const double* cbra = nullptr;  // nbf x nbf by columns, core orbitals first, then the active ones
    const double* cket = nullptr;
    const double* g1 = nullptr;    // bin (p, q) at (p-1) nact + q-1
    const double* g2 = nullptr;    // bin (p, q, r, s) at ((p-1) nact + q-1) nact^2 + (r-1) nact + s-1
    const double* pcore = nullptr; // packed core density, (mu, nu) with nu <= mu at mu(mu-1)/2 + nu - 1
    const double* zeff = nullptr;  // nuclear charges of the one-electron operator
    const int32_t* allowed = nullptr;  // x, y, z components allowed by symmetry (all when null)
    bool distribute = false;  // deal the two-electron quartets out over the processes
    int onecnt = 0;           // 0 none, 1 one-centre integrals only, 2 one-centre two-electron only
    // Debug print of the pair (master): the CI vectors of bra state sta of CI cia and ket state
    // stb of CI cib (ncsfa, ncsfb coefficients) and the two densities.
    bool debug = false;
    int cia = 0, cib = 0, sta = 0, stb = 0, ncsfa = 0, ncsfb = 0;
    const double* veca = nullptr;
    const double* vecb = nullptr;
};

// Fine-structure factor alpha^2/2 in cm-1 used by this element.
inline constexpr double kBrthsoFs = 5.8436567124430132;

// Returns the complex element (cm-1) in elem[0..1] and its one-electron part in one[0..1].
void brthso_element(const BrthsoArgs& a, double* elem, double* one);

}  // namespace korvid
