// The dynamics' random numbers and velocity draws against an independent generator, the velocity
// rescaling, and the integrators and thermostats on a harmonic potential: reversibility, the
// second-order shrinking of the energy error, and the conserved thermostat Hamiltonian.
#include "efp/md.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/drivers.h"
#include "core/energy.h"
#include "core/records/molecule.h"

namespace korvid {
namespace {

constexpr int64_t kP = 2147483647;

// The minimal-standard generator in 64-bit arithmetic.
int64_t next(int64_t s) { return (16807 * s) % kP; }

TEST(MdRandom, RanbsIsTheMinimalStandardGenerator) {
    // From seed 1, the published values and the 10000th.
    int32_t seed = 1;
    double r = 0;
    const int32_t first[5] = {16807, 282475249, 1622650073, 984943658, 1144108930};
    for (int32_t v : first) {
        ranbs(seed, r);
        EXPECT_EQ(seed, v);
        EXPECT_DOUBLE_EQ(r, v * 4.656613E-10);
    }
    seed = 1;
    for (int i = 0; i < 10000; ++i) ranbs(seed, r);
    EXPECT_EQ(seed, 1043618065);
    // Seeds across the range, the halves of the split at their edges included.
    for (int64_t s : {int64_t(1234567), int64_t(7654321), int64_t(65535), int64_t(65536),
                      int64_t(32767 * 65536 + 65535), kP - 1, kP - 2, int64_t(1) << 30}) {
        int32_t t = int32_t(s);
        ranbs(t, r);
        EXPECT_EQ(t, next(s)) << s;
    }
}

TEST(MdRandom, GaussianStaysFiniteAtTheLargestUniform) {
    // The seed whose successor is 2^31 - 2 gives a uniform just above 1.
    int64_t inv = 1, b = 16807, e = kP - 2;
    while (e > 0) {
        if (e & 1) inv = inv * b % kP;
        b = b * b % kP;
        e >>= 1;
    }
    int32_t seed = int32_t((kP - 1) * inv % kP);
    int32_t probe = seed;
    double r = 0;
    ranbs(probe, r);
    ASSERT_EQ(probe, kP - 1);
    ASSERT_GT(r, 1.0);
    EXPECT_TRUE(std::isfinite(md_gaussian(seed)));
}

void water() {
    mdconv();
    MDSIM = Mdsim{};
    MDSIM.md_mdtyp = Word8("ABINIT");
    NOSEHO = Noseho{};
    ATMDAT.nat = 3;
    ATMDAT.nfrag = 0;
    ATMDAT.mass[0] = 15.99491;
    ATMDAT.mass[1] = ATMDAT.mass[2] = 1.007825;
}

TEST(MdVelocities, NormtDrawsTheBoxMullerNumbersOfItsSeed) {
    water();
    std::vector<double> work(9);
    normt(300.0, 3, work.data(), 9);
    int64_t s = 1234567;
    for (int c = 0; c < 9; ++c) {
        s = next(s);
        const double r1 = double(s) * 4.656613E-10;
        s = next(s);
        const double r2 = double(s) * 4.656613E-10;
        const double g = std::sqrt(-2 * std::log(r1)) * std::cos(2 * M_PI * r2);
        const double sigma = std::sqrt(8.311212E+23 / (0.52917724924 * 0.52917724924) * 300.0 / ATMDAT.mass[c / 3]);
        EXPECT_NEAR(ATMDAT.atvel[c], sigma * g, 1e-12 * sigma) << c;
    }
    // Every draw restarts its sequence.
    const std::vector<double> first(ATMDAT.atvel.begin(), ATMDAT.atvel.begin() + 9);
    normt(300.0, 3, work.data(), 9);
    for (int c = 0; c < 9; ++c) EXPECT_EQ(ATMDAT.atvel[c], first[c]);
}

TEST(MdVelocities, RescaleRemovesTheMomentumAndSetsTheBathTemperature) {
    for (double t : {300.0, 77.0}) {
        water();
        MDSIM.md_batht = t;
        mdnoseinit();
        std::vector<double> work(9);
        normt(520.0, 3, work.data(), 9);
        velocity_rescale();
        for (int k = 0; k < 3; ++k) {
            double p = 0, scale = 0;
            for (int i = 0; i < 3; ++i) {
                p += ATMDAT.mass[i] * ATMDAT.atvel[3 * i + k];
                scale += ATMDAT.mass[i] * std::abs(ATMDAT.atvel[3 * i + k]);
            }
            EXPECT_NEAR(p, 0.0, 1e-13 * scale);
        }
        EXPECT_NEAR(tempmd(MDSIM.md_transke + MDSIM.md_rotke), t, 1e-9 * t);
    }
    // Nothing moving: nothing to scale, and no NaN.
    water();
    mdnoseinit();
    std::fill(ATMDAT.atvel.begin(), ATMDAT.atvel.end(), 0.0);
    velocity_rescale();
    for (int c = 0; c < 9; ++c) EXPECT_EQ(ATMDAT.atvel[c], 0.0);
    EXPECT_EQ(MDSIM.md_transke, 0.0);
}

// A harmonic well for each coordinate about a water geometry, k = 0.5 to 0.9 hartree/bohr^2.
const double kCentre[9] = {0.0, 0.0, 0.12, 0.0, 1.45, -0.95, 0.1, -1.40, -1.00};

void harmonic_gradient() {
    FUNCT.e = -76.0;
    for (int c = 0; c < 9; ++c) {
        const double d = INFOA.c[c / 3 + 1][c % 3] - kCentre[c];
        FUNCT.e += 0.25 * d * d * (1 + 0.1 * c);
        FUNCT.de[c + 1] = 0.5 * d * (1 + 0.1 * c);
    }
}

struct Trajectory {
    std::vector<double> x, v;  // final positions and velocities
    std::vector<double> h, e;  // total energy of every step, and its atoms' part alone (kcal/mol)
};

// n steps of the chosen integrator from x0 with v0 (bohr/s).
Trajectory integrate(int32_t integrator, double dt, int n, const std::vector<double>& x0, const std::vector<double>& v0,
                     int32_t nvtnh = 0) {
    water();
    MDSIM.md_dt = dt;
    MDSIM.md_batht = 300.0;
    mdnoseinit();
    NOSEHO.nh_nvtnh = nvtnh;
    for (int c = 0; c < 9; ++c) INFOA.c[c / 3 + 1][c % 3] = x0[c];
    for (int c = 0; c < 9; ++c) ATMDAT.atvel[c] = v0[c];
    const auto saved = DRIVER_STEPS;
    DRIVER_STEPS.gradx = harmonic_gradient;
    const auto place = MD_STEPS.place;
    MD_STEPS.place = [](const double* x, int32_t n3) {
        for (int c = 0; c < n3; ++c) INFOA.c[c / 3 + 1][c % 3] = x[c];
    };
    Trajectory r;
    enedab();
    for (int s = 0; s < n; ++s) {
        if (integrator == 1) {
            enedab();
            mdmove(1);
        } else {
            movevv(2);
        }
        r.h.push_back(md_total_energy(FUNCT.e * CONVMD.md_cvhk));
        r.e.push_back(FUNCT.e * CONVMD.md_cvhk + MDSIM.md_transke + MDSIM.md_rotke);
    }
    DRIVER_STEPS = saved;
    MD_STEPS.place = place;
    for (int c = 0; c < 9; ++c) r.x.push_back(INFOA.c[c / 3 + 1][c % 3]);
    r.v.assign(ATMDAT.atvel.begin(), ATMDAT.atvel.begin() + 9);
    return r;
}

std::vector<double> start_x() {
    std::vector<double> x(kCentre, kCentre + 9);
    x[4] += 0.1, x[8] -= 0.07, x[0] += 0.02;
    return x;
}
std::vector<double> start_v() { return {4e12, -6e12, 3e12, 35e12, -14e12, 42e12, -49e12, 28e12, -21e12}; }

TEST(MdIntegrators, VelocityVerletRetracesItsPathWithNegatedVelocities) {
    const Trajectory out = integrate(2, 1.0e-16, 200, start_x(), start_v());
    std::vector<double> back_v(9);
    for (int c = 0; c < 9; ++c) back_v[c] = -out.v[c];
    const Trajectory back = integrate(2, 1.0e-16, 200, out.x, back_v);
    const std::vector<double> x0 = start_x(), v0 = start_v();
    for (int c = 0; c < 9; ++c) {
        EXPECT_NEAR(back.x[c], x0[c], 1e-10) << c;
        EXPECT_NEAR(-back.v[c], v0[c], 1e-7 * std::abs(v0[c])) << c;
    }
}

double largest_change(const std::vector<double>& h, int stride) {
    double worst = 0;
    const double h0 = h[stride - 1];
    for (size_t s = stride - 1; s < h.size(); s += stride) worst = std::max(worst, std::abs(h[s] - h0));
    return worst;
}
double largest_error(const Trajectory& r, int stride) { return largest_change(r.h, stride); }

TEST(MdIntegrators, EnergyErrorShrinksFourfoldWithHalfTheStep) {
    // Both schemes are of second order; the leap-frog's kinetic energy is that of the mean of the
    // two half-step velocities.
    for (int32_t integrator : {1, 2}) {
        const double e1 = largest_error(integrate(integrator, 2.0e-16, 300, start_x(), start_v()), 1);
        const double e2 = largest_error(integrate(integrator, 1.0e-16, 600, start_x(), start_v()), 2);
        ASSERT_GT(e1, 0.0);
        EXPECT_GT(e1 / e2, 3.5) << integrator;
        EXPECT_LT(e1 / e2, 4.5) << integrator;
    }
}

TEST(MdThermostats, NoseHooverHamiltonianIsConserved) {
    // A hot start, so that the thermostat takes energy out of the well: the plain energy falls,
    // while the extended Hamiltonian keeps to the integrator's own error.
    std::vector<double> v = start_v();
    for (double& c : v) c *= 2.5;
    const Trajectory plain = integrate(2, 1.0e-16, 3000, start_x(), v);
    const double plain_error = largest_error(plain, 1);
    for (int32_t nvtnh : {1, 2}) {
        const Trajectory r = integrate(2, 1.0e-16, 3000, start_x(), v, nvtnh);
        EXPECT_LT(largest_error(r, 1), 3 * plain_error) << nvtnh;
        // The thermostat acted: the atoms' own energy moved far more than that.
        EXPECT_GT(largest_change(r.e, 1), 100 * plain_error) << nvtnh;
    }
    // A kind other than 1 and 2 scales nothing.
    const Trajectory other = integrate(2, 1.0e-16, 3000, start_x(), v, 3);
    for (int c = 0; c < 9; ++c) EXPECT_EQ(other.v[c], plain.v[c]);
}

}  // namespace
}  // namespace korvid
