// The Kohn-Sham step of the SCF drivers. The grid code lives above this area; the main program
// points these hooks at it. With no hook set, a run with a functional is refused.
#pragma once

namespace korvid {

struct DftHooks {
    // Before the first iteration: grid choice (coarse first when smaller), grid build and the
    // Hartree-Fock phase up to SWOFF. loosen is the factor by which a later geometry of a search
    // loosens the SCF thresholds (1 otherwise): the coarse-to-fine threshold grows with it. Fills
    // the two switch levels (the working one for the grid) for the set-up print. A SWITCH below
    // CONV of $SCF stops the run here.
    void (*setup)(double loosen, double& switchw, double& swoff) = nullptr;
    // One iteration: packed densities in (db null for a closed shell, da then the total density);
    // out the exchange-correlation matrices summed over processes and symmetrised, the energy and
    // the electron count. Returns false while the Kohn-Sham terms are held back.
    bool (*step)(const double* da, const double* db, double* va, double* vb, double& exc, double& nel) = nullptr;
    // After the density change of an iteration is known: 0 nothing, 1 DFT switched on, 2 fine grid
    // (also when both switches come in the same iteration). Without fine_ok (an energy rise paused
    // the aids in this iteration) the grid stays where it is.
    int (*after)(double denchg, bool fine_ok) = nullptr;
    // True once convergence may be declared (DFT on and the fine grid in use).
    bool (*may_converge)() = nullptr;
    // End of the SCF: the fine grid sizes are put back.
    void (*finish)() = nullptr;
    // True for the grid-free method, which has no grid stages and prints its own closing lines.
    bool (*gridfree)() = nullptr;
    void (*gridfree_lines)() = nullptr;
};
inline DftHooks DFT_HOOKS;

}  // namespace korvid
