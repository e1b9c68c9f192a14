// The Gauss-Hermite kernels with one, two and three extra powers of the distance from a point,
// against the exact one-dimensional Gaussian integrals.
#include <gtest/gtest.h>

#include <cmath>

#include "core/tables.h"
#include "efp/efp.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

// The integral over h of exp(-h^2) (x0 + T h - C)^P (x0 + T h - xi)^a (x0 + T h - xj)^b, by the
// binomial expansion in h and the moments Gamma((k+1)/2) of even k.
double exact(int p, int a, int b, double t, double x0, double c, double xi, double xj) {
    double poly[16] = {1.0};
    int deg = 0;
    auto times = [&](double shift, int power) {
        for (int k = 0; k < power; ++k) {
            poly[deg + 1] = 0.0;
            for (int i = deg + 1; i >= 1; --i) poly[i] = poly[i - 1] * t + poly[i] * shift;
            poly[0] *= shift;
            ++deg;
        }
    };
    times(x0 - c, p);
    times(x0 - xi, a);
    times(x0 - xj, b);
    double sum = 0;
    for (int k = 0; k <= deg; k += 2) sum += poly[k] * std::tgamma((k + 1) / 2.0);
    return sum;
}

void set_record(double t, int ni, int nj) {
    STV = Stv{};
    STV.t = t;
    STV.x0 = 0.31, STV.y0 = -0.42, STV.z0 = 0.57;
    STV.xi = -0.8, STV.yi = 0.25, STV.zi = 1.1;
    STV.xj = 0.6, STV.yj = -1.3, STV.zj = -0.2;
    STV.ni = ni, STV.nj = nj;
    CSSTV.point_x = 1.7, CSSTV.point_y = -0.9, CSSTV.point_z = 2.3;
}

// Every count the callers use (counts 1 to 5 and 1 to 7, quadrature order at most 6), all three
// kernels, all three directions; the kernels do not read what the record held before.
TEST(EfpKernels, MatchExactMomentsOverTheirRange) {
    sethermite();
    void (*kernel[3])() = {polxyz, efqxyz, efoxyz};
    for (int p = 1; p <= 3; ++p)
        for (int ni = 1; ni <= 5; ++ni)
            for (int nj = 1; nj <= 7; ++nj) {
                if ((ni + nj - 2 + p) / 2 + 1 > 6) continue;
                set_record(0.37, ni, nj);
                STV.xint = STV.yint = STV.zint = 1e300;
                kernel[p - 1]();
                const double want[3] = {exact(p, ni - 1, nj - 1, 0.37, 0.31, 1.7, -0.8, 0.6),
                                        exact(p, ni - 1, nj - 1, 0.37, -0.42, -0.9, 0.25, -1.3),
                                        exact(p, ni - 1, nj - 1, 0.37, 0.57, 2.3, 1.1, -0.2)};
                const double got[3] = {STV.xint, STV.yint, STV.zint};
                for (int d = 0; d < 3; ++d)
                    EXPECT_NEAR(got[d], want[d], 1e-12 * (1 + std::fabs(want[d])))
                        << "P=" << p << " counts " << ni << "," << nj << " direction " << d;
            }
}

// The closed forms of the lowest counts: one node sqrt(pi) at 0, two nodes +-1/sqrt(2).
TEST(EfpKernels, LowestCountsHaveTheirClosedForms) {
    sethermite();
    const double rpi = std::sqrt(M_PI), t = 0.37;
    set_record(t, 1, 1);
    polxyz();
    EXPECT_NEAR(STV.xint, rpi * (0.31 - 1.7), 1e-15);
    set_record(t, 1, 1);
    efqxyz();
    EXPECT_NEAR(STV.yint, rpi * ((-0.42 + 0.9) * (-0.42 + 0.9) + t * t / 2), 1e-15);
    // A point at the quadrature centre: odd powers vanish on the symmetric nodes.
    set_record(t, 1, 1);
    CSSTV.point_z = STV.z0;
    polxyz();
    const double odd1 = STV.zint;
    set_record(t, 1, 1);
    CSSTV.point_z = STV.z0;
    efoxyz();
    EXPECT_NEAR(odd1, 0.0, 1e-16);
    EXPECT_NEAR(STV.zint, 0.0, 1e-16);
}

}  // namespace
}  // namespace korvid
