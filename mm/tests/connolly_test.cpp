// The molecular surface, its area and enclosed volume: closed forms for one and two spheres, the
// profile quadrature of connolly_reference.py for two spheres with a probe (tori and spindles),
// the grid evaluation of benzene and small clusters in connolly_grid.py, invariance under rigid motion, the
// excluded-volume derivatives against differences of the volume, and the table-limit stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "mm/connolly.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/volume.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";
constexpr double PI = 3.141592653589793;

void spheres(const std::vector<Vec3>& c) {
    ATOMST.n = int(c.size());
    for (size_t i = 0; i < c.size(); ++i) ATOMST.x[i + 1] = c[i][0], ATOMST.y[i + 1] = c[i][1], ATOMST.z[i + 1] = c[i][2];
}

struct Result {
    double area = 0, volume = 0;
};
Result surface_of(const std::vector<Vec3>& c, const std::vector<double>& r, double probe, double exclude = 0) {
    spheres(c);
    Result s;
    connolly(s.volume, s.area, r, probe, exclude);
    return s;
}

// Two spheres on a line through an arbitrary point in an arbitrary direction.
std::vector<Vec3> pair_at(double d) {
    const Vec3 o = {0.31, -0.52, 0.17}, u = {0.48, 0.6, 0.64};
    return {o, {o[0] + d * u[0], o[1] + d * u[1], o[2] + d * u[2]}};
}

// Benzene (C 1.7, H 1.2 Angstrom).
const std::vector<Vec3> BENZENE = {
    {1.412470, 0.005828, 0.018125},   {0.659003, 1.212860, -0.018035}, {-0.683946, 1.190394, 0.031316},
    {-1.409812, -0.023049, 0.004581}, {-0.728379, -1.185422, -0.036512}, {0.705133, -1.191328, -0.014540},
    {2.461709, 0.019744, 0.004385},   {1.215657, 2.180965, -0.006865},  {-1.247728, 2.135552, 0.026122},
    {-2.480506, 0.020561, -0.022952}, {-1.276911, -2.116774, -0.018560}, {1.213336, -2.164857, -0.016636}};
const std::vector<double> BENZENE_R = {0, 1.7, 1.7, 1.7, 1.7, 1.7, 1.7, 1.2, 1.2, 1.2, 1.2, 1.2, 1.2};

void output_to_stderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

// The package's stop ends the process with status 0; outside the death tests a stop is a failure.
[[noreturn]] void unexpected_stop() {
    std::fflush(stdout);
    std::fprintf(stderr, "unexpected stop of the run\n");
    std::_Exit(1);
}
const bool STOP_FAILS = (MM_END = [] { unexpected_stop(); }, true);

}  // namespace

TEST(MmConnolly, SingleSphereAndSeparateSpheres) {
    for (double probe : {0.0, 1.4})
        for (double exclude : {0.0, 0.3}) {
            SCOPED_TRACE(probe + 10 * exclude);
            const double r = 1.6 + exclude;
            const Result s = surface_of({{0.3, -0.2, 1.1}}, {0, 1.6}, probe, exclude);
            EXPECT_NEAR(s.area, 4 * PI * r * r, 1e-10);
            EXPECT_NEAR(s.volume, 4 * PI * r * r * r / 3, 1e-10);
            // One convex face of no cycle, nothing else.
            EXPECT_EQ(FACES.nfp, 1);
            EXPECT_EQ(FACES.fpncy[1], 0);
            EXPECT_EQ(FACES.nfs + FACES.nfn + FACES.nt, 0);
        }
    double v;
    spheres({{0.3, -0.2, 1.1}});
    volume(v, {0, 1.6}, 0.2);
    EXPECT_NEAR(v, 4 * PI * 1.8 * 1.8 * 1.8 / 3, 1e-10);
    // Spheres beyond reach of the probe give the sum; an atom of radius 0 is left out.
    const Result s = surface_of({{0, 0, 0}, {6.1, 0, 0}, {0, 3, 0}}, {0, 1.5, 1.2, 0.0}, 1.4);
    EXPECT_NEAR(s.area, 4 * PI * (1.5 * 1.5 + 1.2 * 1.2), 1e-10);
    EXPECT_NEAR(s.volume, 4 * PI * (1.5 * 1.5 * 1.5 + 1.2 * 1.2 * 1.2) / 3, 1e-10);
    EXPECT_TRUE(FACES.skip[3]);
}

TEST(MmConnolly, LeftOutSpheres) {
    const Result one = surface_of({{0, 0, 0}}, {0, 1.7}, 1.4);
    struct Case {
        const char* what;
        std::vector<Vec3> c;
        std::vector<double> r;
        int left_out;
    };
    const std::vector<Case> cases = {
        {"inside another", {{0, 0, 0}, {0.3, 0.1, 0}}, {0, 1.7, 1.2}, 2},
        {"inside another, entered first", {{0.3, 0.1, 0}, {0, 0, 0}}, {0, 1.2, 1.7}, 1},
        {"same centre and radius", {{0, 0, 0}, {0, 0, 0}}, {0, 1.7, 1.7}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Result s = surface_of(k.c, k.r, 1.4);
        EXPECT_NEAR(s.area, one.area, 1e-10);
        EXPECT_NEAR(s.volume, one.volume, 1e-10);
        EXPECT_TRUE(FACES.skip[size_t(k.left_out)]);
        EXPECT_FALSE(FACES.skip[size_t(3 - k.left_out)]);
    }
    // Touching from inside is not left out.
    surface_of({{0, 0, 0}, {0.5, 0, 0}}, {0, 1.7, 1.2}, 0.0);
    EXPECT_FALSE(FACES.skip[2]);
}

TEST(MmConnolly, TwoSpheresMatchTheProfileQuadrature) {
    // Closed-form lens of two overlapping spheres with a zero probe: union of the spheres.
    const double r1 = 1.7, r2 = 1.2, d = 2.1;
    const double x = (d * d + r1 * r1 - r2 * r2) / (2 * d), h1 = r1 - x, h2 = r2 - (d - x);
    const double cap_v1 = PI * h1 * h1 * (3 * r1 - h1) / 3, cap_v2 = PI * h2 * h2 * (3 * r2 - h2) / 3;
    const Result lens = surface_of(pair_at(d), {0, r1, r2}, 0.0);
    EXPECT_NEAR(lens.area, 4 * PI * (r1 * r1 + r2 * r2) - 2 * PI * (r1 * h1 + r2 * h2), 1e-8);
    EXPECT_NEAR(lens.volume, 4 * PI * (r1 * r1 * r1 + r2 * r2 * r2) / 3 - cap_v1 - cap_v2, 1e-8);
    double v;
    volume(v, {0, r1 - 0.2, r2 - 0.2}, 0.2);
    EXPECT_NEAR(v, lens.volume, 1e-10);
    // A free torus: one saddle face of two whole circles, each a one-edge cycle of a convex face.
    EXPECT_EQ(FACES.nt, 1);
    EXPECT_TRUE(FACES.tfree[1]);
    EXPECT_EQ(FACES.nfs, 1);
    EXPECT_EQ(FACES.nfp, 2);
    for (int f = 1; f <= 2; ++f) {
        EXPECT_EQ(FACES.fpncy[size_t(f)], 1);
        EXPECT_EQ(FACES.cynep[size_t(FACES.fpcy[size_t(f)][1])], 1);
    }

    std::ifstream in(DATA + "connolly_reference.txt");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string name;
        double a, b, dd, p, area, vol;
        s >> name >> a >> b >> dd >> p >> area >> vol;
        SCOPED_TRACE(name);
        const Result k = surface_of(pair_at(dd), {0, a, b}, p);
        EXPECT_NEAR(k.area, area, 1e-8);
        EXPECT_NEAR(k.volume, vol, 1e-8);
        ++n;
    }
    EXPECT_EQ(n, 6) << "reference table incomplete";
}

TEST(MmConnolly, MoleculesMatchTheGridEvaluation) {
    std::map<std::string, Result> mine;
    mine["benzene"] = surface_of(BENZENE, BENZENE_R, 1.4);
    // Faces of every kind are present.
    EXPECT_GT(FACES.nfn, 0);
    EXPECT_GT(FACES.nfs, 0);
    EXPECT_GT(FACES.nfp, 0);
    for (double side : {3.6, 4.0}) {
        const double rc = side / std::sqrt(3.0);
        std::vector<Vec3> c;
        for (int k = 0; k < 3; ++k) c.push_back({rc * std::cos(2 * PI * k / 3), rc * std::sin(2 * PI * k / 3), 0.0});
        mine[side == 3.6 ? "triangle_lens" : "triangle_cusp"] = surface_of(c, {0, 1, 1, 1}, 1.4);
    }
    // Tetrahedra: four spindle tori; below an edge of about 4.15 the four inner probes close a
    // cavity and overlap each other and the outer probes (the outer sectors reach into the cavity,
    // the inner ones out past the outer surface).
    struct Tetra {
        const char* name;
        double edge, r4;
    };
    for (const Tetra& k : {Tetra{"tetra_overlap", 4.0, 1.0}, Tetra{"tetra_spindles", 4.4, 1.0}, Tetra{"tetra_cavity", 4.1, 1.0},
                           Tetra{"tetra_uneven", 4.0, 1.15}}) {
        const double q = k.edge / std::sqrt(8.0);
        mine[k.name] = surface_of({{q, q, q}, {q, -q, -q}, {-q, q, -q}, {-q, -q, q}}, {0, 1, 1, 1, k.r4}, 1.4);
    }
    std::ifstream in(DATA + "connolly_grid.txt");
    std::string name;
    double area, da, vol, dv;
    int n = 0;
    while (in >> name >> area >> da >> vol >> dv) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(mine.count(name));
        const Result& s = mine[name];
        EXPECT_NEAR(s.area, area, da);
        EXPECT_NEAR(s.volume, vol, dv);
        ++n;
    }
    EXPECT_EQ(n, 7) << "grid table incomplete";
}

TEST(MmConnolly, InvariantUnderRigidMotion) {
    const Result s = surface_of(BENZENE, BENZENE_R, 1.4);
    // A rotation about an oblique axis and a shift.
    const double ax[3] = {0.36, 0.48, 0.8}, th = 0.7;
    const double c = std::cos(th), sn = std::sin(th);
    double R[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = (i == j ? c : 0) + (1 - c) * ax[i] * ax[j];
    R[0][1] -= sn * ax[2], R[0][2] += sn * ax[1], R[1][0] += sn * ax[2], R[1][2] -= sn * ax[0], R[2][0] -= sn * ax[1], R[2][1] += sn * ax[0];
    std::vector<Vec3> moved;
    for (const Vec3& p : BENZENE) {
        Vec3 q{};
        for (int i = 0; i < 3; ++i) q[size_t(i)] = R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2] + 0.37 * (i + 1);
        moved.push_back(q);
    }
    const Result m = surface_of(moved, BENZENE_R, 1.4);
    EXPECT_NEAR(m.area, s.area, 1e-6);
    EXPECT_NEAR(m.volume, s.volume, 1e-6);
    // The atoms in another order give the same surface.
    std::vector<Vec3> reordered(BENZENE.rbegin(), BENZENE.rend());
    std::vector<double> rr = {0};
    for (int i = 12; i >= 1; --i) rr.push_back(BENZENE_R[size_t(i)]);
    const Result o = surface_of(reordered, rr, 1.4);
    EXPECT_NEAR(o.area, s.area, 1e-6);
    EXPECT_NEAR(o.volume, s.volume, 1e-6);
}

// The breakdown under the debug switch: the face lines always, the correction lines only when a
// correction is nonzero, the numerical line only when a face was sampled; nothing without it.
TEST(MmConnolly, DebugReport) {
    auto report = [](const std::vector<Vec3>& c, const std::vector<double>& r, bool debug) {
        INFORM.debug = debug;
        testing::internal::CaptureStdout();
        surface_of(c, r, 1.4);
        INFORM.debug = false;
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(report({{0, 0, 0}}, {0, 1.5}, false), "");
    const std::string one = report({{0, 0, 0}}, {0, 1.5}, true);
    EXPECT_NE(one.find(" Convex Surface Area for each Atom :\n\n       1  28.274\n"), std::string::npos) << one;
    EXPECT_NE(one.find(" Convex Faces :           1     Area :       28.274    Volume :       14.137\n"), std::string::npos) << one;
    EXPECT_NE(one.find(" Saddle Faces :           0     Area :        0.000"), std::string::npos);
    EXPECT_NE(one.find(" Concave Faces :          0     Area :        0.000"), std::string::npos);
    EXPECT_NE(one.find(" Buried Polyhedra :                                    Volume :        0.000"), std::string::npos);
    EXPECT_EQ(one.find("Correction"), std::string::npos);
    const double rc = 4.0 / std::sqrt(3.0);
    std::vector<Vec3> tri;
    for (int k = 0; k < 3; ++k) tri.push_back({rc * std::cos(2 * PI * k / 3), rc * std::sin(2 * PI * k / 3), 0.0});
    const std::string cusp = report(tri, {0, 1, 1, 1}, true);
    EXPECT_NE(cusp.find("\n Spindle Correction :           Area :"), std::string::npos) << cusp;
    EXPECT_NE(cusp.find(" Lens Analytical Correction :   Area :"), std::string::npos);
    EXPECT_EQ(cusp.find("Lens Numerical"), std::string::npos);
    const double q = 4.0 / std::sqrt(8.0);
    const std::string tetra = report({{q, q, q}, {q, -q, -q}, {-q, q, -q}, {-q, -q, q}}, {0, 1, 1, 1, 1}, true);
    EXPECT_NE(tetra.find(" Lens Numerical Correction :    Area :"), std::string::npos) << tetra;
}

// volume1 against central differences of the union volume of the same spheres (the Connolly
// volume with probe 0 of the enlarged radii). volume1 freezes each exposed arc over a slice of
// 0.0601 Angstrom, which costs about 1e-2 of the largest derivative near the top and bottom of
// every intersection circle; the same sum over thinner slices must close in on the differences
// (16x and 64x thinner: below 5e-4 and 5e-5 of it), which a wrong band integral, a lost slice or
// a lost arc would not.
TEST(MmConnolly, ExcludedVolumeDerivativesMatchDifferencesOfTheVolume) {
    // A turned copy, so that no circle sits square to the slices.
    auto turn = [](std::vector<Vec3> c) {
        const double a = 0.7, b = 0.4, g = 1.3;
        for (auto& p : c) {
            const Vec3 q = {std::cos(a) * p[0] - std::sin(a) * p[1], std::sin(a) * p[0] + std::cos(a) * p[1], p[2]};
            const Vec3 s = {q[0], std::cos(b) * q[1] - std::sin(b) * q[2], std::sin(b) * q[1] + std::cos(b) * q[2]};
            p = {std::cos(g) * s[0] + std::sin(g) * s[2] + 0.13, s[1] - 0.21,
                 -std::sin(g) * s[0] + std::cos(g) * s[2] + 0.07};
        }
        return c;
    };
    std::vector<Vec3> chain, ring, helix;
    for (int k = 0; k < 4; ++k) chain.push_back({1.27 * k, 0.85 * (k % 2), 0});
    // Slightly uneven: a regular hexagon of probe 0 gives coincident probe positions.
    for (int k = 0; k < 6; ++k)
        ring.push_back(
            {(1.4 + 0.03 * k) * std::cos(PI * k / 3 + 0.02 * k * k), 1.4 * std::sin(PI * k / 3), 0.1 * (k % 2) - 0.05});
    for (int k = 0; k < 7; ++k) helix.push_back({1.7 * std::cos(1.1 * k), 1.5 * std::sin(1.1 * k), 0.6 * k - 1.8});
    struct Case {
        const char* name;
        std::vector<Vec3> c;
        std::vector<double> r;
        double probe;
    };
    const std::vector<double> r4 = {0, 1.7, 1.5, 1.7, 1.2}, r6 = {0, 1.7, 1.7, 1.7, 1.7, 1.7, 1.7},
                              r7 = {0, 1.7, 1.2, 1.5, 1.9, 1.1, 1.6, 1.3};
    const Case cases[] = {{"two spheres", pair_at(2.5), {0, 1.7, 1.5}, 0.0},
                          {"two spheres", pair_at(4.5), {0, 1.7, 1.5}, 1.4},
                          {"chain", turn(chain), r4, 0.0},
                          {"chain", turn(chain), r4, 1.4},
                          {"ring", turn(ring), r6, 0.0},
                          {"ring", turn(ring), r6, 1.4},
                          {"helix", helix, r7, 1.4}};
    for (const Case& t : cases) {
        spheres(t.c);
        const int n = ATOMST.n;
        std::vector<double> fd(size_t(3 * n));
        double scale = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 0; j < 3; ++j) {
                double* x = j == 0 ? &ATOMST.x[size_t(i)] : j == 1 ? &ATOMST.y[size_t(i)] : &ATOMST.z[size_t(i)];
                const double x0 = *x, h = 1e-5;
                double vp, vm;
                *x = x0 + h;
                volume(vp, t.r, t.probe);
                *x = x0 - h;
                volume(vm, t.r, t.probe);
                *x = x0;
                fd[size_t(3 * (i - 1) + j)] = (vp - vm) / (2 * h);
                scale = std::max(scale, std::fabs(fd[size_t(3 * (i - 1) + j)]));
            }
        ASSERT_GT(scale, 1.0) << t.name;
        const struct { double thickness, tol; } levels[] = {{0.0601, 2e-2}, {0.0601 / 16, 5e-4}, {0.0601 / 64, 5e-5}};
        for (const auto& lv : levels) {
            std::vector<Vec3> dex;
            if (lv.thickness == 0.0601)
                volume1(dex, t.r, t.probe);
            else
                volume1_sliced(dex, t.r, t.probe, lv.thickness);
            for (int i = 1; i <= n; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(dex[size_t(i)][size_t(j)], fd[size_t(3 * (i - 1) + j)], lv.tol * scale)
                        << t.name << " probe " << t.probe << " slices " << lv.thickness << " atom " << i << " axis "
                        << j;
        }
    }
}

namespace {
void wide_molecule() {
    MM_END = nullptr;
    output_to_stderr();
    // 41 cubes of edge 2 (1.0 + 0) apart along x.
    double v, a;
    spheres({{0, 0, 0}, {82.5, 0, 0}});
    connolly(v, a, {0, 1.0, 1.0}, 0.0, 0.0);
}
void crowded_cluster() {
    MM_END = nullptr;
    output_to_stderr();
    // 230 spheres close together: every atom has every other as neighbour (52670 entries).
    std::vector<Vec3> c;
    for (int k = 0; k < 230; ++k) c.push_back({0.37 * (k % 6), 0.41 * ((k / 6) % 6), 0.43 * (k / 36)});
    spheres(c);
    std::vector<double> r(231, 1.5);
    double v, a;
    connolly(v, a, r, 1.4, 0.0);
}
}  // namespace

TEST(MmConnollyDeathTest, TableLimitsStopWithTheirMessages) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wide_molecule(), testing::ExitedWithCode(143), "CONNOLLY  --  Cube Coordinate Too Large");
    EXPECT_EXIT(crowded_cluster(), testing::ExitedWithCode(143), "CONNOLLY  --  Too many Neighboring Atom Pairs");
}

