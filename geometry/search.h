// Pieces of the search driver shared inside the geometry area.
#pragma once
#include <cstdint>

#include "geometry/geometry.h"

namespace korvid {

// The time check before a new point: the next point needs 1.5 times the CPU time per completed
// step; true when the time left covers it.
bool time_for_next_point(double used, double timlim, int32_t nserch, double& need);
// Energy and gradient of the current point, with its print and punch.
void sigval(const SearchControls& c, int32_t ncoord);
// Final report and punch.
void sigend(bool converged, int32_t nserch, int32_t nvar, int32_t ncoord, const SearchControls& c);
// Convergence of the moving fragments: force and torq hold 3*nfrg components each. gmax and grms
// run over all 6*nfrg; converged unless gmax > tol or grms > tol/3. No fragments: converged, the
// rest untouched.
void gefcov(const double* force, const double* torq, int32_t nfrg, double& gmax, double& grms, bool& converged,
            double tol);

}  // namespace korvid
