// Schlegel's method: the stored points, the choice of their displacement vectors, the update, the
// eigenvalue bounds and the Newton step.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// The stored points, most recent first: coordinates and forces (pmax x n), energies, NSERCH.
struct SchlegelStore {
    int pmax = 20;
    int p = 0;
    std::vector<double> x, f;
    std::array<double, 20> e{};
    std::array<int32_t, 20> nsave{};
};
// Puts the current point first; the oldest drops out when pmax points are stored.
void schlegel_push(SchlegelStore& s, int n, const double* x, const double* f, double e, int32_t nserch);
// Chooses and orthonormalises the displacements d (stored point minus current point), printing a
// line for each discarded point; u gets the accepted vectors, kept their points. Returns the count.
int schvec(const std::vector<std::vector<double>>& d, const std::vector<int32_t>& nsave, double rmin, double rmax,
           double rlim, std::vector<std::vector<double>>& u, std::vector<int>& kept);
// Holds the eigenvalues (ascending, n) within [emin, emax] in magnitude, negative for the first
// nneg and positive after; a Cartesian search leaves the six after the first nneg alone. Prints
// each change; true when any changed.
bool schlegel_bound(double* e, int n, int nneg, bool cartesian, double emin, double emax);

// The search steps: store the current point, update the Hessian, and the step (n values).
void schsam(int32_t n);
void schupd(int32_t n, int32_t npun, bool debug);
void schnr(double* step, int32_t n, bool debug);

}  // namespace korvid
