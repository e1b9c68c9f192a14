// The steps of a later elongation step inside the closed-shell SCF driver: the region-A orbitals
// stay frozen and the Fock matrix, built over the whole basis, is diagonalised only in the frame
// of the active orbitals. Connected by the main program; unset, a later step stops.
#pragma once

namespace korvid {

struct ElgScfHooks {
    // Set-up: reads the previous step's files, prints the region table, builds the starting
    // orbitals v (square) and replaces the leading block of the guess density d (packed).
    void (*start)(double* v, double* d, const double* s) = nullptr;
    // New orbitals v and energies e from the Fock matrix f (packed) of iteration iter.
    void (*diag)(const double* f, double* v, double* e, int iter) = nullptr;
    // Clears the elements of the orbital gradient g (vacant index fastest) that rotate a region-A
    // orbital; gmax becomes the largest element left.
    void (*mask)(double* g, int nrot, double& gmax) = nullptr;
    // Clears the couplings of the region-A orbitals with all others in the Fock matrix fmo
    // (packed, in the basis of the current orbitals, nmo of them).
    void (*freeze)(double* fmo, int nmo) = nullptr;
    // On a cut chain (cut flag set): adds to the two-electron part f of the Fock matrix (packed
    // over the current functions, of the current density d, summed over processes) the part of
    // the cut-off fragment's frozen density; and adds the cut orbitals' density to each new d.
    void (*cut_fock)(const double* d, double* f) = nullptr;
    void (*cut_density)(double* d) = nullptr;
    // The open-shell step (UHF, ROHF): the set-up builds both spins' starting orbitals
    // and replaces the leading blocks of both guess densities; the diagonalisation of the Fock
    // matrix of spin 1 (alpha) or 2 (beta) in that spin's active frame.
    void (*ustart)(double* ca, double* cb, double* pa, double* pb, const double* s) = nullptr;
    void (*udiag)(const double* f, double* v, double* e, int spin) = nullptr;
    // The DIIS error of spin 1 (also that of a closed-shell step) or 2 (square, FDS - SDF over
    // the basis functions) with the couplings of the frozen orbitals taken out: they are no
    // eigenvectors of F, and the full error, which never vanishes, would hold the extrapolation
    // at a plateau.
    void (*uerror)(const double* f, const double* v, const double* s, double* err, int spin) = nullptr;
    // As mask, for the orbital gradient of spin 1 or 2, or (3) the combined ROHF rotations.
    void (*umask)(double* g, int nrot, double& gmax, int spin) = nullptr;
    // As cut_fock and cut_density for a UHF step on a cut chain: fa and fb (packed two-electron
    // parts of each spin, summed over processes) gain the fragment's part; the density d of
    // spin 1 or 2 gains that spin's cut orbitals' density.
    void (*ucut_fock)(double* fa, double* fb) = nullptr;
    void (*ucut_density)(double* d, int spin) = nullptr;
};
inline ElgScfHooks ELG_SCF_HOOKS;

}  // namespace korvid
