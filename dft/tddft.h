// Time-dependent DFT and Hartree-Fock excitation energies of a closed-shell reference: the $TDDFT
// input, the kernel grid, the TDDFT step of the wave function and its restricted driver.
#pragma once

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
// The exchange-correlation terms of the excited-state gradient (this process's share, into GRAD).
void tdder();

}  // namespace korvid
