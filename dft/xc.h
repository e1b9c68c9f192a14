// Exchange-correlation energy and Fock matrix on the molecular grid.
#pragma once

namespace korvid {

// Integrates over this process's grid points: da (and db for an open shell) are the packed
// alpha and beta densities (for a closed shell da is the total density and db is null); fa (fb)
// receive the packed exchange-correlation matrices. Results are this process's partial sums.
// totkin, when given, receives the integrated kinetic-energy density (0 unless the kinetic sums are on).
void dftexcor(const double* da, const double* db, double* fa, double* fb, double& exc, double& totele,
              double* totkin = nullptr);

// The Fock weights of one grid point with the kinetic sums: the point adds a_mu^T M a_nu to the
// matrix, a = (phi, grad phi) of each function and M = [[a, b^T], [b, c I]] (a = w vrho, b = w vgrad,
// c = w vT). Gives M's four eigenvalues lam and orthonormal eigenvectors u[j] (M = sum lam u u^T),
// so that the update is a signed sum of symmetric rank-one products.
void point_eigenpairs(double a, const double b[3], double c, double lam[4], double u[4][4]);

}  // namespace korvid
