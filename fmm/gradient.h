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
    // A pure functional of an open-shell function: its Coulomb-only contraction is not built.
    bool refuse_open_coulomb = false;
};

// Records of the listed primitive pairs (positions from 1 within shells i and j) of shell pair
// (i, j); for i = j a listed pair g > h also gives its mirror (h of i, g of j).
void ledshl(int i, int j, const std::vector<std::pair<int, int>>& prims, double tol, double pcut,
            std::vector<PrimPair>& out);

// Adds the near-field part of the two-electron gradient (3 per atom) into grad: every pair of
// distributions of one finest box, and of boxes near by their extents, once.
void nrjder(const FmmTree& t, const NearGradInput& in, double* grad);

}  // namespace korvid

namespace korvid {

// Partner lists of the exchange gradient: partners of shell j are list[ptr[j-1] .. ptr[j]-1]
// (from 0) by decreasing Qmax(k) D(j, k); row maxima of the Schwarz bounds and of the shell-pair
// density maxima (from 1).
struct ExchangeGradLists {
    std::vector<double> qmax, dmax;
    std::vector<int32_t> ptr, list;
};
// q: shell-pair Schwarz bounds, dsh: shell-pair density maxima (both packed over shells, from 0).
void sortder(const std::vector<double>& q, const std::vector<double>& dsh, double cut, ExchangeGradLists& x);

// What the exchange gradient contracts with; far_only: only the primitive products of
// distributions in well-separated boxes (the near field adds the near exchange itself).
struct ExchangeGradInput {
    const double* dtot = nullptr;
    const double* dspin = nullptr;
    bool open = false;
    double xf = 1.0;
    const double* schwarz = nullptr;  // quartet bounds at pair_index(i, j), null for none
    bool far_only = true;
};
// Adds the exact-exchange part of the two-electron gradient into grad.
void lexder(const FmmTree& t, const std::vector<double>& q, const std::vector<double>& dsh,
            const ExchangeGradLists& x, const ExchangeGradInput& in, double* grad);

}  // namespace korvid

namespace korvid {
// The two-electron gradient of a multipole SCF from the save file of its set-up, into GRAD,
// FUNCT and record 3 (the conventional derivative driver's place in the gradient).
void jklder();
}  // namespace korvid
