// The package's dynamics library: removal of the overall motion from the velocities.
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"

namespace korvid {

void mdrest() {
    const int n = ATOMST.n;
    const bool talk = INFORM.verbose && mm_master();
    auto& v = MOLDYN.v;
    double M = 0, V[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        M += m;
        for (int j = 0; j < 3; ++j) V[j] += m * v[size_t(i)][size_t(j)];
    }
    if (M == 0) return;
    for (double& x : V) x /= M;
    const double etrans = 0.5 * M * (V[0] * V[0] + V[1] * V[1] + V[2] * V[2]) * 1.1950286806883364e-27;
    for (int i = 1; i <= n; ++i)
        for (int j = 0; j < 3; ++j) v[size_t(i)][size_t(j)] -= V[j];
    if (talk)
        fwrite(IOUNIT.iout, "(/,' Linear Velocity of CM : ',3D12.2,/,' Translational Kinetic Energy :',F20.4,' Kcal/mole')",
               V[0], V[1], V[2], etrans);
    if (BOUND.use_bounds) return;
    const double* x[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    double R[3] = {0, 0, 0}, L[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        const double* w = v[size_t(i)].data();
        for (int j = 0; j < 3; ++j) R[j] += m * x[j][i];
        L[0] += m * (x[1][i] * w[2] - x[2][i] * w[1]);
        L[1] += m * (x[2][i] * w[0] - x[0][i] * w[2]);
        L[2] += m * (x[0][i] * w[1] - x[1][i] * w[0]);
    }
    for (double& r : R) r /= M;
    // The velocities carry no translation any more, so this is already the angular momentum about
    // the centre of mass; taking M (R x V) off once more would leave a rotation behind.
    double I[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // column-major 3 x 3
    for (int i = 1; i <= n; ++i) {
        const double m = ATMTYP.mass[size_t(i)];
        const double d[3] = {x[0][i] - R[0], x[1][i] - R[1], x[2][i] - R[2]};
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) I[c * 3 + r] += m * ((r == c ? d2 : 0.0) - d[r] * d[c]);
    }
    // A one-atom or linear model has a singular inertia tensor and no rotation to remove about
    // its axis; inverting it would divide by zero, so its velocities keep their rotation.
    const double det = I[0] * (I[4] * I[8] - I[7] * I[5]) - I[3] * (I[1] * I[8] - I[7] * I[2]) +
                       I[6] * (I[1] * I[5] - I[4] * I[2]);
    const double tr = I[0] + I[4] + I[8];
    if (!(tr > 0) || std::fabs(det) <= 1e-12 * tr * tr * tr) return;
    invert(3, 3, I);
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = I[r] * L[0] + I[3 + r] * L[1] + I[6 + r] * L[2];
    const double erot = (w[0] * L[0] + w[1] * L[1] + w[2] * L[2]) * 1.1950286806883364e-27;
    for (int i = 1; i <= n; ++i) {
        const double d[3] = {x[0][i] - R[0], x[1][i] - R[1], x[2][i] - R[2]};
        auto& u = v[size_t(i)];
        u[0] -= w[1] * d[2] - w[2] * d[1];
        u[1] -= w[2] * d[0] - w[0] * d[2];
        u[2] -= w[0] * d[1] - w[1] * d[0];
    }
    if (talk)
        fwrite(IOUNIT.iout, "(/,' Angular Velocity of CM : ',3D12.2,/,' Rotational Kinetic Energy :',3X,F20.4,' Kcal/mole')",
               w[0], w[1], w[2], erot);
}

}  // namespace korvid
