// The isodensity search on densities whose contour is known: a single s Gaussian (a sphere, centred
// or off the grid centre), the converged start, the iteration limit, the single-centre check on a
// density with a satellite, and the elliptic integral of the tilt factor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "dft/dft.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using testing_shells::build;

constexpr double kPi = 3.141592653589793;
constexpr double kAlpha = 0.45, kDens = 2.0, kRhoIso = 0.001;

// rho(r) = kDens (2a/pi)^(3/2) exp(-2 a r^2) around the atom.
double contour_radius() {
    const double n2 = std::pow(2 * kAlpha / kPi, 1.5);
    return std::sqrt(std::log(kDens * n2 / kRhoIso) / (2 * kAlpha));
}

struct Surface {
    int n;
    double cen[3];
    std::vector<double> c, w, cw, cn, fgam, rho, grad;
    // Lebedev rays from cen on a sphere of radius r.
    Surface(int npts, const double* centre, double r) : n(npts) {
        for (int k = 0; k < 3; ++k) cen[k] = centre[k];
        c.resize(3 * n);
        w.resize(n);
        lebptw(c.data(), w.data(), n);
        for (int i = 0; i < n; ++i) {
            w[i] *= 4 * kPi;
            for (int k = 0; k < 3; ++k) c[3 * i + k] = cen[k] + r * c[3 * i + k];
        }
        cw.assign(n, 0.0);
        cn.assign(3 * n, 0.0);
        fgam.assign(n, 1.104);
        rho.assign(n, 0.0);
        grad.assign(3 * n, 0.0);
    }
    void search(const std::vector<double>& d, int ndrcav, int itrcav = 99) {
        svpiso(cen, w.data(), c.data(), cw.data(), cn.data(), n, kRhoIso, itrcav, 1e-10, ndrcav, d.data(), fgam.data(),
               rho.data(), grad.data());
    }
};

class Isodensity : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
        IOFILE.iw = 6;
    }
    // One s Gaussian at atom; density matrix kDens.
    std::vector<double> gaussian(const double* atom) {
        build({{1, atom[0], atom[1], atom[2]}}, {{1, 1, {kAlpha}, {1.0}, {}}});
        IJPAIR.ia[1] = 0;
        return {kDens};
    }
};

TEST_F(Isodensity, CentredGaussianGivesTheSphere) {
    const double atom[3] = {0.2, -0.1, 0.3};
    const std::vector<double> d = gaussian(atom);
    const double r0 = contour_radius();
    std::vector<double> first;
    for (int ndrcav : {0, 1, 2}) {
        SCOPED_TRACE(ndrcav);
        Surface s(110, atom, 2.0);
        s.search(d, ndrcav);
        for (int i = 0; i < s.n; ++i) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) r2 += std::pow(s.c[3 * i + k] - atom[k], 2);
            ASSERT_NEAR(std::sqrt(r2), r0, 3e-8);
            EXPECT_NEAR(s.rho[i], kRhoIso, 1e-10);
            EXPECT_NEAR(s.cw[i], r0 * r0 * s.w[i], 1e-7);
            EXPECT_NEAR(s.fgam[i], 1.104, 1e-11);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.cn[3 * i + k], (s.c[3 * i + k] - atom[k]) / std::sqrt(r2), 1e-12);
        }
        EXPECT_NEAR(SVPPRP.area / (4 * kPi * r0 * r0), 1.0, 1e-7);
        EXPECT_NEAR(SVPPRP.volume / (4 * kPi * r0 * r0 * r0 / 3), 1.0, 1e-7);
        const double z = 4 * kAlpha * r0;
        EXPECT_NEAR(SVPPRP.qpen / (-4 * kPi * kRhoIso * (r0 * r0 / z + 2 * r0 / (z * z) + 2 / (z * z * z))), 1.0, 1e-7);
        if (ndrcav == 2) {
            for (int i = 0; i < 3 * s.n; ++i) EXPECT_EQ(s.c[i], first[i]);
        }
        if (ndrcav == 1) first = s.c;
        // A converged surface searched again stays where it is.
        const std::vector<double> before = s.c;
        s.search(d, ndrcav, 1);
        for (int i = 0; i < 3 * s.n; ++i) EXPECT_EQ(s.c[i], before[i]);
    }
}

// Off the grid centre the elements tilt: their areas still integrate to the sphere, and the tilt
// lowers the diagonal factors.
TEST_F(Isodensity, OffCentreSphereTiltsItsElements) {
    const double atom[3] = {0.0, 0.0, 0.0}, cen[3] = {0.25, -0.15, 0.1};
    const std::vector<double> d = gaussian(atom);
    const double r0 = contour_radius();
    Surface s(590, cen, 3.0);
    s.search(d, 1);
    EXPECT_NEAR(SVPPRP.area / (4 * kPi * r0 * r0), 1.0, 1e-6);
    EXPECT_NEAR(SVPPRP.volume / (4 * kPi * r0 * r0 * r0 / 3), 1.0, 1e-6);
    int lowered = 0;
    for (int i = 0; i < s.n; ++i) {
        EXPECT_LE(s.fgam[i], 1.104 + 1e-11);
        if (s.fgam[i] < 1.104 - 1e-6) ++lowered;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.cn[3 * i + k], s.c[3 * i + k] / r0, 3e-8);
    }
    EXPECT_GT(lowered, s.n / 2);
    // The single-centre check passes.
    std::vector<double> shell(3 * (s.n + 1)), work(2 * s.n);
    svpick(cen, s.c.data(), shell.data(), s.n, kRhoIso, d.data(), work.data(), 0.37794519754437356,
           0.37794519754437356);
}

TEST_F(Isodensity, IterationLimitStops) {
    const double atom[3] = {0, 0, 0};
    const std::vector<double> d = gaussian(atom);
    for (int itrcav : {0, 2}) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                Surface s(110, atom, 2.0);
                s.search(d, 0, itrcav);
            },
            ::testing::ExitedWithCode(911 & 255),
            itrcav == 0 ? "MAXIT EXCEEDED FINDING ISODENSITY CONTOUR. STOP\n MAXIT, FINAL DELMAX = +0 +0\\.0"
                        : "MAXIT EXCEEDED FINDING ISODENSITY CONTOUR. STOP\n MAXIT, FINAL DELMAX = +2 +[0-9]");
    }
}

// A satellite blob far out on the +x ray: that ray's surface point lies beyond it, so the ray meets the
// contour twice and the check stops; a centre outside the contour stops at the origin test.
TEST_F(Isodensity, SecondCrossingFailsTheCheck) {
    build({{1, 0, 0, 0}, {1, 20.0, 0, 0}}, {{1, 1, {kAlpha}, {1.0}, {}}, {2, 1, {kAlpha}, {1.0}, {}}});
    IJPAIR.ia[1] = 0;
    IJPAIR.ia[2] = 1;
    const std::vector<double> d = {kDens, 0.0, kDens};
    const double cen[3] = {0, 0, 0};
    Surface s(110, cen, contour_radius());
    int ray = -1;
    for (int i = 0; i < s.n; ++i)
        if (s.c[3 * i] > 0.99 * contour_radius()) ray = i;
    ASSERT_GE(ray, 0);
    s.c[3 * ray] = 20.0 + contour_radius();
    std::vector<double> shell(3 * (s.n + 1)), work(2 * s.n);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            svpick(cen, s.c.data(), shell.data(), s.n, kRhoIso, d.data(), work.data(), 0.37794519754437356,
                   0.37794519754437356);
        },
        ::testing::ExitedWithCode(911 & 255),
        " SINGLE CENTER EXPANSION VALIDITY CHECK INDICATES FAILURE AT +2 POINTS. STOP.\n LARGEST FAILURE WAS FOUND "
        "FOR SHELL +[0-9]+ ON RAY +[0-9]+:");
    const double away[3] = {-5.0, 0, 0};
    Surface t(6, away, 0.2);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            svpick(away, t.c.data(), shell.data(), t.n, kRhoIso, d.data(), work.data(), 0.37794519754437356,
                   0.37794519754437356);
        },
        ::testing::ExitedWithCode(911 & 255),
        " SINGLE CENTER EXPANSION VALIDITY CHECK WARNING: 1ST SHELL IS .GT. RMIN= +0\\.2000000\n SINGLE CENTER "
        "EXPANSION VALIDITY CHECK INDICATES FAILURE AT ORIGIN. STOP.\n POINT AT ORIGIN HAS SMALL RHO=");
}

TEST(EllipticIntegral, MatchesKnownValues) {
    double k = 0;
    ellipk(0.0, k);
    EXPECT_NEAR(k, kPi / 2, 5e-12);
    ellipk(0.5, k);
    EXPECT_NEAR(k, 1.8540746773013719, 2e-8);
    ellipk(0.9, k);
    EXPECT_NEAR(k, 2.5780921133481733, 2e-8);
}

}  // namespace
}  // namespace korvid
