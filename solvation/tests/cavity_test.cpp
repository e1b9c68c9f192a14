// The cavity: spherical polygons cut by neighbouring spheres, the polyhedron tessellations of one
// sphere, exposed areas against the analytic areas of overlapping spheres, added spheres, and the
// one-or-two-cavities check.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

constexpr double kPi = 3.141592653589793;

struct Ball {
    double x, y, z, r;  // centre (bohr) and radius (A) of an input sphere, scale factor 1
};

// Builds the cavity of the given spheres (GEPOL-GB or -AS with inits triangles each) quietly.
void cavity(const std::vector<Ball>& balls, int inits, int method, double ret = 100.0, int keepsm = 0,
            double areakp = 10.0) {
    PCMOPT = Pcmopt{};
    PCMOPT.rsolv = 1.385;
    PCMOPT.ret = ret;
    PCMOPT.keepsm = keepsm;
    PCMOPT.areakp = areakp;
    PCMPAR = Pcmpar{};
    PCMITR = Pcmitr{};
    OUTPUT.nprint = 817;
    PCMDIM.mxsp = 50;
    PCMDIM.mxts = 50 * 960;
    pcm_size_spheres(PCMDIM.mxsp);
    pcm_size_tesserae(PCMDIM.mxts);
    PcmCavity& c = PCMCAV;
    for (size_t k = 0; k < balls.size(); ++k) {
        c.xe[k] = balls[k].x;
        c.ye[k] = balls[k].y;
        c.ze[k] = balls[k].z;
        c.rin[k] = balls[k].r;
    }
    for (int k = 0; k < PCMDIM.mxsp; ++k) {
        c.alpha[k] = 1.0;
        c.inits[k] = inits;
        c.method[k] = method;
    }
    PCMPLY.nsph = int32_t(balls.size());
    pedram();
}

double tessera_area() {
    double a = 0;
    for (int t = 0; t < PCMDIM.nts; ++t) a += PCMCAV.at[t];
    return a;
}

class Cavity : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 20000000;
        setfm(words);
    }
    void SetUp() override { PAR = Par{}; }
};

TEST_F(Cavity, FreeSphereIsCoveredExactly) {
    const double r = 1.7;
    for (int inits : {60, 240, 960}) {
        cavity({{0.3, -0.2, 0.5, r}}, inits, 1);
        ASSERT_EQ(PCMDIM.nts, inits);
        const double rb = r * PCM_TOBOHR;
        EXPECT_NEAR(tessera_area(), 4 * kPi * rb * rb, 1e-9) << inits;
        EXPECT_NEAR(PCMPLY.area, 4 * kPi * r * r, 1e-9) << inits;
        // The volume of the polyhedron of tesserae approaches the sphere's from the inside.
        const double v = 4 * kPi * r * r * r / 3;
        EXPECT_LT(std::fabs(PCMPLY.volume - v) / v, inits == 60 ? 2e-2 : 5e-3) << inits;
        for (int t = 0; t < PCMDIM.nts; ++t) {
            ASSERT_EQ(PCMCAV.nvt[t], 3);
            ASSERT_EQ(PCMCAV.tsph[t], 1);
            const double dx = PCMCAV.xt[t] - 0.3, dy = PCMCAV.yt[t] + 0.2, dz = PCMCAV.zt[t] - 0.5;
            ASSERT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), rb, 1e-12);
            // The inner point lies one normal step below, towards the centre.
            const double ex = PCMCAV.xt[t] - PCMCAV.xip[t], ey = PCMCAV.yt[t] - PCMCAV.yip[t],
                         ez = PCMCAV.zt[t] - PCMCAV.zip[t];
            ASSERT_NEAR(std::sqrt(ex * ex + ey * ey + ez * ez), 1.0e-4, 1e-12);
            ASSERT_NEAR((ex * dx + ey * dy + ez * dz) / (1.0e-4 * rb), 1.0, 1e-9);
        }
    }
}

TEST_F(Cavity, OverlappingSpheresKeepTheirAnalyticExposedArea) {
    // Two spheres (A) whose centres lie d apart: each loses the cap inside the other.
    const double r1 = 1.8, r2 = 1.2, d = 1.6;
    const double h1 = r1 - (d * d + r1 * r1 - r2 * r2) / (2 * d), h2 = r2 - (d * d + r2 * r2 - r1 * r1) / (2 * d);
    const double exposed = 4 * kPi * r1 * r1 - 2 * kPi * r1 * h1 + 4 * kPi * r2 * r2 - 2 * kPi * r2 * h2;
    for (int inits : {60, 240, 960}) {
        const double z = std::sqrt(d * d - 0.4 * 0.4 - 0.7 * 0.7);
        cavity({{0, 0, 0, r1}, {0.4 * PCM_TOBOHR, 0.7 * PCM_TOBOHR, z * PCM_TOBOHR, r2}}, inits, 1);
        // The pieces are exact spherical polygons; only the few triangles that a sphere would
        // cut into two stretches are dropped.
        EXPECT_LT(std::fabs(PCMPLY.area - exposed) / exposed, 1e-3) << inits;
        for (int t = 0; t < PCMDIM.nts; ++t) {
            // No kept piece lies inside the other sphere (the representative point of a sliver
            // along the intersection circle may dip just below it).
            const int s = PCMCAV.tsph[t] - 1, o = 1 - s;
            const double dx = PCMCAV.xt[t] - PCMCAV.xe[o], dy = PCMCAV.yt[t] - PCMCAV.ye[o],
                         dz = PCMCAV.zt[t] - PCMCAV.ze[o];
            ASSERT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), PCMCAV.re[o] * 0.99);
        }
    }
}

TEST_F(Cavity, ContainedAndTinySpheresAddNothing) {
    // A small sphere well inside a larger one keeps no area; a sphere below 0.01 A gets no
    // tesserae and cuts nothing.
    cavity({{0, 0, 0, 2.0}, {0.2, 0.1, 0.0, 0.5}, {1.0, 1.0, 1.0, 0.005}}, 240, 1);
    EXPECT_EQ(PCMDIM.nts, 240);
    EXPECT_EQ(PCMCAV.ae[1], 0.0);
    EXPECT_EQ(PCMCAV.ae[2], 0.0);
    EXPECT_NEAR(PCMPLY.area, 4 * kPi * 4.0, 1e-9);
}

TEST_F(Cavity, GepolAsShrinksOnlyCloseTesseraeOfDifferentSpheres) {
    // Two spheres that barely overlap: the pieces on either side of the small intersection circle
    // face each other.
    const std::vector<Ball> pair = {{0, 0, 0, 1.5}, {0.1 * PCM_TOBOHR, 0.05 * PCM_TOBOHR, 2.975 * PCM_TOBOHR, 1.5}};
    cavity(pair, 60, 1);
    const double gb = PCMPLY.area;
    const int ngb = PCMDIM.nts;
    std::vector<double> gbareas(PCMCAV.at.begin(), PCMCAV.at.begin() + ngb);
    cavity(pair, 60, 2);
    ASSERT_EQ(PCMDIM.nts, ngb);
    EXPECT_LE(PCMPLY.area, gb + 1e-12);
    int changed = 0;
    for (int t = 0; t < ngb; ++t) {
        EXPECT_LE(PCMCAV.at[t], gbareas[t] + 1e-15);
        if (PCMCAV.at[t] < gbareas[t]) ++changed;
    }
    // A free sphere has no partner: GEPOL-AS equals GEPOL-GB there.
    cavity({{0, 0, 0, 1.5}}, 60, 2);
    EXPECT_NEAR(PCMPLY.area, 4 * kPi * 1.5 * 1.5, 1e-9);
    EXPECT_GT(changed, 0);
}

TEST_F(Cavity, TwoDistantGroupsAreTwoCavities) {
    cavity({{0, 0, 0, 1.5}, {0, 0, 2.0, 1.2}, {20, 0, 0, 1.5}}, 60, 2);
    int n1 = 0, n2 = 0;
    separa(n1, n2);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(n2, 1);
    cavity({{0, 0, 0, 1.5}, {0, 0, 2.0, 1.2}}, 60, 2);
    separa(n1, n2);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(n2, 0);
}

TEST_F(Cavity, DefaultRetAddsNoSphereASmallOneFillsTheCrevice) {
    const std::vector<Ball> pair = {{0, 0, 0, 1.5}, {0, 0, 2.2 * PCM_TOBOHR, 1.5}};
    cavity(pair, 60, 2);
    EXPECT_EQ(PCMPLY.nsph, 2);
    cavity(pair, 60, 2, 0.2);
    ASSERT_EQ(PCMPLY.nsph, 3);
    // The added sphere lies between its parents and touches a solvent probe that touches both.
    const PcmCavity& c = PCMCAV;
    const double z = c.ze[2] / PCM_TOBOHR, r = c.re[2] / PCM_TOBOHR, rs = 1.385;
    EXPECT_NEAR(c.xe[2], 0, 1e-12);
    EXPECT_NEAR(z, 1.1, 1e-9);
    // Probe centre on the mid-plane, at distance 1.5 + rs from both parents.
    const double ring = std::sqrt((1.5 + rs) * (1.5 + rs) - 1.1 * 1.1);
    EXPECT_NEAR(ring - r, rs, 1e-9);
    EXPECT_GE(r, 0.2);
}

TEST_F(Cavity, KeptPolygonsNameTheSphereOfEveryArc) {
    // Two overlapping spheres: every arc of a cut tessera lies on the sphere it names.
    cavity({{0, 0, 0, 1.5}, {0, 0, 2.0 * PCM_TOBOHR, 1.2}}, 60, 1);
    const PcmCavity& c = PCMCAV;
    int cut = 0;
    for (int32_t t = 0; t < PCMDIM.nts; ++t) {
        const int32_t own = c.tsph[t], nv = c.nvt[t];
        for (int k = 0; k < nv; ++k) {
            const int32_t s = c.tas[size_t(20) * t + k];
            ASSERT_GE(s, 1);
            ASSERT_LE(s, PCMPLY.nsph);
            if (s == own) continue;
            ++cut;
            // Both ends of the arc lie on the named sphere.
            for (int e : {k, (k + 1) % nv}) {
                const double* v = &c.tvx[size_t(60) * t + 3 * e];
                const double d = std::hypot(v[0] - c.xe[s - 1], v[1] - c.ye[s - 1], v[2] - c.ze[s - 1]);
                EXPECT_NEAR(d, c.re[s - 1], 1e-7) << "tessera " << t + 1 << ", arc " << k + 1;
            }
        }
    }
    EXPECT_GT(cut, 0);
}

TEST_F(Cavity, CuttingByACoincidentSphereChangesNothing) {
    // tessera() on one triangle of sphere 1 with a second, identical sphere.
    double xs[2] = {0, 0}, ys[2] = {0, 0}, zs[2] = {0, 0}, rs[2] = {1.3, 1.3};
    SphereSet sph{xs, ys, zs, rs, 2};
    double pts[122][3];
    int32_t faces[60][6];
    polyhedron(pts, faces);
    SphPoly poly;
    poly.nv = 3;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) poly.v[k][i] = 1.3 * pts[faces[0][k] - 1][i];
    double pt[3], pp[3], area = 0;
    tessera(1, poly, pt, pp, area, sph, 1e-4);
    EXPECT_EQ(poly.nv, 3);
    // The spherical excess of the uncut triangle: one sixtieth-ish of the sphere.
    EXPECT_GT(area, 0.5 * 4 * kPi * 1.69 / 60);
    EXPECT_LT(area, 2.0 * 4 * kPi * 1.69 / 60);
    // The same triangle with every vertex inside a larger sphere is dropped.
    double xb[2] = {0, 0}, yb[2] = {0, 0}, zb[2] = {0, 1.2}, rb[2] = {1.3, 1.0};
    SphereSet big{xb, yb, zb, rb, 2};
    SphPoly p2;
    p2.nv = 3;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) p2.v[k][i] = 1.3 * pts[faces[0][k] - 1][i];
    tessera(1, p2, pt, pp, area, big, 1e-4);
    EXPECT_EQ(area, 0.0);
}

// A small triangle of the unit sphere around the direction of polar angle theta (azimuth 0).
void cap_triangle(double theta, double half, double (*v)[3]) {
    for (int k = 0; k < 3; ++k) {
        const double t = theta + (k == 0 ? half : -half), phi = k == 2 ? 2 * half : (k == 1 ? -2 * half : 0);
        v[k][0] = std::sin(t) * std::cos(phi);
        v[k][1] = std::sin(t) * std::sin(phi);
        v[k][2] = std::cos(t);
    }
}

TEST_F(Cavity, GepolRtClassifiesTrianglesAgainstTheOtherSpheres) {
    // Unit sphere 1 and a unit sphere 2 centred 1.5 up the z axis: they meet on the circle at
    // z = 0.75 (polar angle about 41.4 degrees).
    double xs[2] = {0, 0}, ys[2] = {0, 0}, zs[2] = {0, 1.5}, rs[2] = {1.0, 1.0};
    const SphereSet pair{xs, ys, zs, rs, 2};
    const double circle = std::acos(0.75);
    struct Case {
        double theta, width;
        int32_t cls;
    } cases[] = {
        {0.2, 0.01, 0},             // near the pole: every vertex inside sphere 2
        {2.5, 0.01, -1},            // far side: free
        {circle, 0.01, 1},          // astride the circle: cut
        {circle + 0.15, 0.01, -1},  // just outside it with a thin boundary: free
        {circle + 0.15, 0.3, 2},    // the same with a wide boundary: near
    };
    for (const Case& c : cases) {
        double v[3][3];
        cap_triangle(c.theta, 0.03, v);
        EXPECT_EQ(tessid(1, v, c.width, pair), c.cls) << c.theta << " " << c.width;
    }
    // A sphere inside a larger one is buried whatever the triangle; the larger one does not see
    // the smaller, nor a sphere below 0.02 A.
    double xb[3] = {0, 0.1, 3.0}, yb[3] = {0, 0, 0}, zb[3] = {0, 0, 0}, rb[3] = {2.0, 0.5, 0.01};
    const SphereSet nested{xb, yb, zb, rb, 3};
    double v[3][3];
    cap_triangle(2.5, 0.03, v);
    EXPECT_EQ(tessid(2, v, 0.01, nested), 0);
    for (auto& p : v)
        for (double& x : p) x *= 2.0;
    EXPECT_EQ(tessid(1, v, 0.01, nested), -1);
}

TEST_F(Cavity, GepolRtKeepsAFreeSphereAsItsRootTriangles) {
    const double r = 1.6;
    for (int inits : {60, 240}) {
        cavity({{0.2, 0.1, -0.4, r}}, inits, 3);
        ASSERT_EQ(PCMDIM.nts, inits);
        const double rb = r * PCM_TOBOHR;
        // 60 faces get the nominal area; 240 the exact spherical triangles, which fill the sphere.
        for (int t = 0; t < PCMDIM.nts && inits == 60; ++t)
            ASSERT_NEAR(PCMCAV.at[t], 4 * kPi * rb * rb / 60, 1e-6 * rb * rb) << t;
        EXPECT_NEAR(PCMPLY.area, 4 * kPi * r * r, inits == 60 ? 1e-6 : 1e-9) << inits;
        for (int t = 0; t < PCMDIM.nts; ++t) {
            ASSERT_EQ(PCMCAV.nvt[t], 3);
            const double dx = PCMCAV.xt[t] - 0.2, dy = PCMCAV.yt[t] - 0.1, dz = PCMCAV.zt[t] + 0.4;
            ASSERT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), rb, 1e-12);
        }
    }
}

TEST_F(Cavity, GepolRtRefinesTheWaterCavityToTheGepolAsSurface) {
    const std::vector<Ball> water = {{0, 0, -0.1 * PCM_TOBOHR, 1.5},
                                     {0, 0.75 * PCM_TOBOHR, 0.5 * PCM_TOBOHR, 1.2},
                                     {0, -0.75 * PCM_TOBOHR, 0.5 * PCM_TOBOHR, 1.2}};
    cavity(water, 960, 2);
    const double area = PCMPLY.area, volume = PCMPLY.volume;
    // Without KEEPSM the cut triangles along the intersection circles are dropped: a band of
    // surface goes missing.
    cavity(water, 60, 3);
    const double dropped = PCMPLY.area;
    EXPECT_LT(dropped, area * 0.99);
    EXPECT_GT(dropped, area * 0.95);
    // Kept as their clipped pieces, they give the surface of the exact polygons.
    cavity(water, 60, 3, 100.0, 1, 0.01);
    EXPECT_LT(std::fabs(PCMPLY.area - area) / area, 1e-2);
    EXPECT_LT(std::fabs(PCMPLY.volume - volume) / volume, 1e-2);
    const int kept = PCMDIM.nts;
    // Only triangles at the intersection circles were divided: far fewer tesserae than
    // refining each sphere everywhere to AREATL.
    EXPECT_GT(kept, 180);
    EXPECT_LT(kept, 6000);
    double smallest = 1e30;
    for (int t = 0; t < kept; ++t) {
        ASSERT_GT(PCMCAV.at[t], 0.0);
        smallest = std::min(smallest, PCMCAV.at[t]);
    }
    EXPECT_LE(smallest, PCMOPT.areatl * PCM_TOBOHR * PCM_TOBOHR);
}

TEST_F(Cavity, PolyhedronPointsAreUnitVectorsAndFacesCoverThePoints) {
    double pts[122][3];
    int32_t faces[60][6];
    polyhedron(pts, faces);
    std::vector<int> seen(123, 0);
    for (int p = 0; p < 122; ++p)
        EXPECT_NEAR(pts[p][0] * pts[p][0] + pts[p][1] * pts[p][1] + pts[p][2] * pts[p][2], 1.0, 1e-9) << p;
    for (int f = 0; f < 60; ++f) {
        for (int k = 0; k < 6; ++k) ++seen[faces[f][k]];
        // The midpoint entries lie halfway (on the sphere) between their corners.
        auto mid = [&](int a, int b, int m) {
            double s[3], l = 0;
            for (int i = 0; i < 3; ++i) {
                s[i] = pts[faces[f][a] - 1][i] + pts[faces[f][b] - 1][i];
                l += s[i] * s[i];
            }
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i] / std::sqrt(l), pts[faces[f][m] - 1][i], 2e-9) << f;
        };
        mid(0, 2, 3);
        mid(0, 1, 4);
        mid(1, 2, 5);
    }
    for (int p = 1; p <= 122; ++p) EXPECT_GT(seen[p], 0) << p;
}

}  // namespace
}  // namespace korvid
