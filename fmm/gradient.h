// The nuclear gradient of a multipole SCF: the near-field derivative integrals over the box tree
// of the SCF (read back from the save file), contracted with the SCF densities.
#pragma once
#include <utility>
#include <vector>

#include "derivatives/grad2e.h"
#include "fmm/tree.h"

namespace korvid {

// What the near-field gradient contracts with: the total density and, for UHF and ROHF, the spin
// density alpha minus beta (packed lower triangles); xf the exact-exchange fraction (1 for
// Hartree-Fock, 0 for a pure functional: then the Coulomb term alone); the shell-pair Schwarz
// bounds at pair_index(i, j) (entry 0 unused), null for no screening.
struct NearGradInput {
    const double* dtot = nullptr;
    const double* dspin = nullptr;
    bool open = false;
    double xf = 1.0;
    const double* schwarz = nullptr;
};

// Records of the listed primitive pairs (positions from 1 within shells i and j) of shell pair
// (i, j); for i = j a listed pair g > h also gives its mirror (h of i, g of j).
void ledshl(int i, int j, const std::vector<std::pair<int, int>>& prims, double tol, double pcut,
            std::vector<PrimPair>& out);

// Adds the near-field part of the two-electron gradient (3 per atom) into grad: every pair of
// distributions of one finest box, and of boxes near by their extents, once.
void nrjder(const FmmTree& t, const NearGradInput& in, double* grad);

}  // namespace korvid
