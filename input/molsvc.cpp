// Small geometry services of the molecule set-up.
#include <cmath>

#include "input/molecule.h"

namespace korvid {

namespace {
// The index is the whole nuclear charge, 0 to 86; entry 0 is zero, so a centre without charge adds
// nothing.
constexpr double kRadius[87] = {
    0,    0.3,  1.22, 1.23, 0.89, 0.88, 0.77, 0.7,  0.66,  0.58, 1.6,  1.66, 1.36, 1.25, 1.17, 1.1,  1.04, 0.99,
    1.91, 2.03, 1.74, 1.44, 1.32, 1.22, 1.19, 1.17, 1.165, 1.16, 1.15, 1.17, 1.25, 1.25, 1.22, 1.21, 1.17, 1.14,
    1.98, 2.22, 1.92, 1.62, 1.45, 1.34, 1.29, 1.27, 1.24,  1.25, 1.28, 1.34, 1.41, 1.5,  1.4,  1.41, 1.37, 1.33,
    2.09, 2.35, 1.98, 1.69, 1.65, 1.65, 1.64, 1.65, 1.66,  1.65, 1.61, 1.59, 1.59, 1.58, 1.57, 1.56, 1.56, 1.56,
    1.44, 1.34, 1.3,  1.28, 1.26, 1.26, 1.29, 1.34, 1.44,  1.55, 1.54, 1.52, 1.53, 1.5,  2.2};
}  // namespace

// Each charge is cut to a whole number and used as the index, so it must lie in 0 to 86: charges 6
// and 1 give 0.77 + 0.3 = 1.07.
double gtdist(double z1, double z2) { return kRadius[int(z1)] + kRadius[int(z2)]; }

double rij(const double* c, int i, int j) {
    const double* a = c + 3 * (i - 1);
    const double* b = c + 3 * (j - 1);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double nuclear_repulsion(int nat, const double* zan, const std::array<double, 3>* c) {
    double e = 0;
    // With j below i each pair counts once; zero or one atom gives 0.
    for (int i = 1; i < nat; ++i)
        for (int j = 0; j < i; ++j) {
            const double dx = c[i][0] - c[j][0], dy = c[i][1] - c[j][1], dz = c[i][2] - c[j][2];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Coincident centres are left out, which avoids a division by zero.
            if (r > 0) e += zan[i] * zan[j] / r;
        }
    return e;
}

}  // namespace korvid
