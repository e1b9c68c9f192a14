// Gradient-free minimisation (RUNTYP=TRUDGE): the line search on a grid of energies.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {

// One line search from x (energy f there) along dir, first trial step `step`. energy(x) gives
// the energy at a trial point. Returns 0, or 2 when it stopped at 30 energies. On return x is
// the best point, f its energy, step the best (signed) step; curvnew keeps its value unless the
// search measured a curvature. conj: a search along a conjugate direction (tighter tests).
int32_t trusrc(std::vector<double>& x, double& f, const std::vector<double>& dir, double& step, double& curvnew,
               double fnoise, bool conj, const std::function<double(const std::vector<double>&)>& energy);

}  // namespace korvid
