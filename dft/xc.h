// Exchange-correlation energy and Fock matrix on the molecular grid.
#pragma once

namespace korvid {

// Integrates over this process's grid points: da (and db for an open shell) are the packed
// alpha and beta densities (for a closed shell da is the total density and db is null); fa (fb)
// receive the packed exchange-correlation matrices. Results are this process's partial sums.
// totkin, when given, receives the integrated kinetic-energy density (0 unless the kinetic sums are on).
void dftexcor(const double* da, const double* db, double* fa, double* fb, double& exc, double& totele,
              double* totkin = nullptr);
// Gives back the basis-function values dftexcor keeps between the calls on one grid.
void dftexcor_release();

}  // namespace korvid
