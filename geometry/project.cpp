// Translations and rotations projected out of the search Hessian.
#include "geometry/project.h"

#include <vector>

#include "derivatives/vibrations.h"
#include "input/efield.h"
#include "input/molecule.h"

namespace korvid {

void project_rigid_modes(double* h, int32_t n) {
    // Every atom weighs one unit about the plain mean of the positions; an applied field fixes
    // the orientation, so rotations then stay in.
    const int nat = INFOA.nat;
    double mean[3] = {0, 0, 0};
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) mean[k] += INFOA.c[i][k] / nat;
    std::vector<double> x(3 * size_t(nat)), w(n, 1.0), g(n, 0.0), p(size_t(n) * n), t(size_t(n) * n);
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) x[3 * (i - 1) + k] = INFOA.c[i][k] - mean[k];
    prjfc(false, EFLDC.ifield == 0, double(nat), h, g.data(), x.data(), w.data(), nullptr, p.data(), t.data(), nat,
          3 * nat, n);
}

}  // namespace korvid
