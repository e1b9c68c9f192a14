// The escaped-charge surface: the geodesic nets of the three base polyhedra, the areas and the
// enclosed nuclear charge of free and nested spheres, the electronic flux through the surface,
// and the stop when the net does not fit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

constexpr double kPi = 3.141592653589793;

struct Ball {
    double x, y, z, r;  // centre (bohr) and radius (A)
};

void spheres(const std::vector<Ball>& balls) {
    PCMDIM.mxsp = 10;
    pcm_size_spheres(10);
    for (size_t k = 0; k < balls.size(); ++k) {
        PCMCAV.xe[k] = balls[k].x, PCMCAV.ye[k] = balls[k].y, PCMCAV.ze[k] = balls[k].z;
        PCMCAV.re[k] = balls[k].r * PCM_TOBOHR;
    }
    PCMPLY.nsph = int32_t(balls.size());
}

// One hydrogen at (0.2, -0.1, 0.3) bohr carrying a tight s function.
void hydrogen() { testing_shells::build({{1, 0.2, -0.1, 0.3}}, {{1, 1, {6.0}, {1.0}, {}}}); }

class EscapedSurface : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        IOFILE.iw = 6;
        OUTPUT = Output{};
        PCMOPT = Pcmopt{};
        PCMOPT.dr = 1.0e-4;
        PCMCHG = Pcmchg{};
    }
};

TEST_F(EscapedSurface, NetsOfTheThreePolyhedra) {
    struct Case {
        int itsnum, type, frequency, triangles;
    } cases[] = {{60, 2, 1, 60}, {80, 1, 2, 80}, {64, 3, 4, 64}, {240, 2, 2, 240}, {20, 1, 1, 20}, {180, 1, 3, 180}};
    for (const Case& c : cases) {
        int32_t type = 0;
        std::vector<std::array<double, 9>> tri;
        EXPECT_EQ(polygen(c.itsnum, type, tri), c.frequency) << c.itsnum;
        EXPECT_EQ(type, c.type) << c.itsnum;
        ASSERT_EQ(int(tri.size()), c.triangles) << c.itsnum;
        for (const auto& t : tri)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(t[3 * k] * t[3 * k] + t[3 * k + 1] * t[3 * k + 1] + t[3 * k + 2] * t[3 * k + 2], 1.0,
                            1e-12);
        // Every net covers a free sphere once: the areas add to 4 pi R^2 and the flux of the
        // nucleus at its centre is its charge.
        hydrogen();
        spheres({{0.2, -0.1, 0.3, 1.7}});
        std::vector<double> t;
        test::Capture out;
        pcm_escaped_surface(t, c.itsnum, 5000);
        EXPECT_NEAR(PCMCHG.qfe, 1.0, 1e-8) << c.itsnum;
        EXPECT_NE(out.text().find(" SURFACE AREA"), std::string::npos);
    }
}

TEST_F(EscapedSurface, NestedSpheresAndTheElectronicFlux) {
    hydrogen();
    // A sphere inside another adds nothing; the outer one encloses the nucleus off its centre.
    spheres({{0.0, 0.0, 0.0, 2.0}, {0.3, 0.1, 0.0, 0.9}});
    std::vector<double> t;
    {
        test::Capture out;
        pcm_escaped_surface(t, 960, 5000);
        EXPECT_NE(out.text().find(" TOTAL NUMBER OF TESSERAE      960 SURFACE AREA    50.26548246 (A**2)"),
                  std::string::npos)
            << out.text();
    }
    EXPECT_NEAR(PCMCHG.qfe, 1.0, 2e-3);
    // The one electron of the s function at the centre of one sphere: its field's flux through
    // the surface is 4 pi (the sign of an electron's field).
    spheres({{0.2, -0.1, 0.3, 2.0}});
    {
        test::Capture out;
        pcm_escaped_surface(t, 60, 5000);
    }
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(std::fabs(t[0]) / (4 * kPi), 1.0, 1e-8);
}

using EscapedSurfaceDeathTest = EscapedSurface;

TEST_F(EscapedSurfaceDeathTest, ANetLargerThanTheArraysStops) {
    hydrogen();
    spheres({{0.2, -0.1, 0.3, 1.7}});
    std::vector<double> t;
    EXPECT_EXIT((set_unit_stream(6, stderr), pcm_escaped_surface(t, 960, 500)), ::testing::ExitedWithCode(143),
                "TOO MANY TESSERAE IN POLYGEN");
    // The net fits, but the kept triangles of all spheres do not.
    spheres({{0.2, -0.1, 0.3, 1.7}, {8.0, 0, 0, 1.7}});
    EXPECT_EXIT((set_unit_stream(6, stderr), pcm_escaped_surface(t, 240, 300)), ::testing::ExitedWithCode(143),
                "MORETS: TOO MANY POINTS");
}

}  // namespace
}  // namespace korvid
