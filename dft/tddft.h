// Time-dependent DFT and Hartree-Fock excitation energies of a closed-shell reference: the $TDDFT
// input, the kernel grid, the TDDFT step of the wave function and its restricted driver.
#pragma once

#include <vector>

namespace korvid {

// Reads $TDDFT into INFOTD and INFGRD (core/records/tddft.h), checks it and sets up the columns of
// the functional-derivative arrays; stops the run on any input error.
void tddinp();
// The kernel grid of the present molecule as a point list on DFTGRID (unit 22); INFGRD.maxgrd
// becomes the number of points kept.
void memgrd();
// The TDDFT step of the wave function (after a converged SCF).
void wfntddft();
// Excitation energies of an RHF or closed-shell Kohn-Sham reference.
void tddftcalc();
// Whether the last restricted TDDFT step converged its states (the run's energy is then the
// state of interest; otherwise it stayed the reference's).
bool tddft_converged();
// The gradient preparation of the state IROOT: relaxed difference density, energy-weighted
// difference matrix and excited-state density on the dictionary file, then its properties.
void tdgrad();
// For a caller whose orbitals are kept orthogonal to a set of orbitals taken out of the space
// (the fragment method's removed hybrid orbitals): with `wanted` set, the gradient preparation
// also leaves in `m` (n x n, column-major) the part of M = Y C^T that the relaxed density does not
// give, Y half the excited state's orbital derivative: M = F (D + P) + m, P the relaxed
// difference density, m = (H+[T + Z] + 2 G3) Co Co' + H+[X+Y] (R+ + R+') + H-[X-Y] R-' +
// H-[X-Y]' R-, R+- = Co (X+-Y) Cv'. Emptied at the start of every preparation.
struct TdOrbitalDerivative {
    bool wanted = false;
    std::vector<double> m;
};
inline TdOrbitalDerivative TD_ORBITAL_DERIVATIVE;
// The exchange-correlation terms of the excited-state gradient (this process's share, into GRAD).
void tdder();

}  // namespace korvid
