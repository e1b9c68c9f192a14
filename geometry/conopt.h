// METHOD=CONOPT of $STATPT: the climb from a minimum to a saddle point on growing hyperspheres.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/geometry.h"

namespace korvid {

// The search; returns after a converged end (final report, optional Hessian), stops the run on
// its failures.
void conopm(SearchControls& c, int32_t ncoord);
// The first step: along Hessian mode |IFOLOW| (record 4, rigid modes projected out) by dxmax.
void grxinm(int32_t ncoord, double dxmax, bool debug);
// The reduced gradient and Hessian (nv - 1 modes other than k, in mode order) of the energy
// model with the followed coordinate k eliminated through the sphere constraint; lam, gam, q, q0
// the eigenvalues, gradient components, coordinates and centre coordinates of the nv vibrational
// modes; dk = q[k] - q0[k]. False, with nothing computed, when the followed coordinate lies at
// the centre (|dk| < 1e-10), where the constraint does not fix it.
bool conopt_reduced(const double* lam, const double* gam, const double* q, const double* q0, int nv, int k,
                    std::vector<double>& gred, std::vector<double>& hred, double& dk);

}  // namespace korvid
