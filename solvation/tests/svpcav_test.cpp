// The atomic-sphere cavity of the SS(V)PE model: the unit-sphere tessellation, the exposed areas
// of free and overlapping spheres, stacked layers, the $CAVITY reader's corrections and the
// refused builds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

constexpr double kPi = 3.141592653589793;
// Bohr per angstrom. Radii are handed to the builder in angstrom, while coordinates, segment areas
// and the cavity area are compared in bohr units, so the expected lengths below are scaled by this
// factor first.
constexpr double kBohr = 1.8897259877218677;

// An aggregate such as {8, 0.3, -0.4, 1.1} reads as charge 8 at (0.3, -0.4, 1.1): z is the charge
// and z_ the third coordinate.
struct Atom {
    double z, x, y, z_;  // nuclear charge and coordinates, bohr
};

// Replaces the whole molecule. Both records are reset first, so atoms of an earlier test cannot
// survive behind a shorter list.
void molecule(const std::vector<Atom>& atoms) {
    INFOA = Infoa{};
    ECP2 = Ecp2{};
    INFOA.nat = int32_t(atoms.size());
    for (size_t i = 0; i < atoms.size(); ++i) {
        // Atoms are stored from slot 1 here, while CAVRAD.radii and the std::vector arguments
        // count from 0.
        INFOA.zan[i + 1] = atoms[i].z;
        INFOA.c[i + 1] = {atoms[i].x, atoms[i].y, atoms[i].z_};
    }
}

// Levels and radii set directly, quiet build.
void build(int minbem, int maxbem, int ficos, const std::vector<double>& radii, double rsolv = 0, int nlayer = 1,
           double rlayer = 0) {
    CAVPAR = Cavpar{minbem, maxbem, ficos};
    // Only the radii given are written; later slots keep the values of the previous build. Pass
    // one radius for each atom of the current molecule.
    for (size_t i = 0; i < radii.size(); ++i) CAVRAD.radii[i] = radii[i];
    CAVSLV.rsolv = rsolv;
    CAVLAY.nlayer = nlayer;
    CAVLAY.rlayer = rlayer;
    CAVPRT.iprcav = 0;
    svp_cavmak();
}

// The expected counts follow from splitting each triangle into four per level, from 8 or 20 faces
// at level 1. For levels 2/3 on the octahedron, nspa = 8*4 = 32 segments, nppa = 8*16 = 128 test
// points, and ntri = 8 + 32 + 128 = 168 triangles over all levels.
struct TessCase {
    int minbem, maxbem, ficos;
    int nspa, nppa, ntri;
};

class SvpCavity : public ::testing::Test {
  protected:
    // The memory pool is set up once for the suite. The one case that needs a smaller pool
    // replaces it inside a death-test child, so the other tests keep this one.
    static void SetUpTestSuite() {
        int64_t words = 4000000;
        setfm(words);
    }
    void SetUp() override {
        PAR = Par{};
        IOFILE.ir = 5;
        IOFILE.iw = 6;
    }
};

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// c must not be the same array as a or b: each component is stored before the next is computed, so
// an aliased result would feed into the later ones.
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Every test point lies inside the spherical triangle of its segment; the vertices form a closed
// triangulation (V = T/2 + 2 on the finest level, so shared midpoints are found again).
TEST_F(SvpCavity, TessellationNestsTestPointsInTheirSegments) {
    const TessCase cases[] = {
        {2, 3, 0, 32, 128, 168}, {2, 4, 0, 32, 640, 680},      {1, 2, 1, 20, 80, 100},      {2, 2, 0, 32, 32, 40},
        {1, 1, 0, 8, 8, 40},     {5, 6, 0, 2048, 8192, 10920}, {4, 5, 1, 1280, 5120, 6820}, {3, 5, 0, 128, 2560, 2728},
    };
    // Sized for the largest tessellation and shared by all cases. Each case overwrites the front
    // of the arrays, so only the ranges given by its own counts are current.
    std::vector<double> vert(3 * CAV_MAXAPX), unit(3 * CAV_MAXSEG);
    std::vector<int32_t> tri(3 * CAV_MAXSEG), parent(CAV_MAXSEG);
    for (const TessCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.minbem) + "/" + std::to_string(c.maxbem) + " ico " + std::to_string(c.ficos));
        CAVPAR = Cavpar{c.minbem, c.maxbem, c.ficos};
        CavTessellation t{0, 0, 0, 0, vert.data(), tri.data(), parent.data(), unit.data()};
        svp_cavsph(t);
        ASSERT_EQ(t.nspa, c.nspa);
        ASSERT_EQ(t.nppa, c.nppa);
        ASSERT_EQ(t.ntri, c.ntri);
        // Two levels are built even when MAXBEM is 1, hence the max: the 1/1 case has 8 segments
        // and 8 points but 8 + 32 = 40 triangles.
        const int finest = (c.ficos ? 20 : 8) * int(std::pow(4, std::max(c.maxbem, 2) - 1));
        // Euler's formula for a closed triangulation, where E = 3T/2. With 128 finest triangles
        // there must be 66 vertices; a midpoint stored once for each of its two edges' triangles
        // would raise the count.
        EXPECT_EQ(t.napx, finest / 2 + 2);
        int32_t nppa = 0;
        // The count computed without a tessellation must agree with the one actually built.
        EXPECT_EQ(cav_point_count(c.minbem, c.maxbem, c.ficos, nppa), c.nspa);
        EXPECT_EQ(nppa, c.nppa);
        EXPECT_NEAR(CAVDAT.ptarea, 4 * kPi / c.nppa, 1e-15);
        // The segment triangles are those of level minbem; recover them from the unit vectors.
        const int n0 = c.ficos ? 20 : 8;
        // One-based number of the first triangle of level minbem, as triangles are stored level by
        // level from the coarsest. For minbem 3 on the octahedron it is 1 + 8 + 32 = 41.
        int segfirst = 1;
        for (int l = 1, n = n0; l < c.minbem; ++l, n *= 4) segfirst += n;
        std::vector<int> per(c.nspa, 0);
        double sum[3] = {0, 0, 0};
        for (int j = 0; j < c.nspa + c.nppa; ++j) EXPECT_NEAR(dot(&unit[3 * j], &unit[3 * j]), 1.0, 1e-13);
        for (int j = 0; j < c.nppa; ++j) {
            // The unit array holds the nspa segment centres first and the test points after them;
            // parent is indexed the same way.
            const double* u = &unit[3 * (c.nspa + j)];
            for (int k = 0; k < 3; ++k) sum[k] += u[k];
            const int s = parent[c.nspa + j];
            ASSERT_GE(s, 1);
            ASSERT_LE(s, c.nspa);
            ++per[s - 1];
            // segfirst and s both count from 1, so two is subtracted to get a zero-based triangle:
            // segfirst 9 and s 1 give index 8. The vertex numbers read from it are one-based too.
            const int32_t* v = &tri[3 * (segfirst + s - 2)];
            const double* a = &vert[3 * (v[0] - 1)];
            const double* b = &vert[3 * (v[1] - 1)];
            const double* d = &vert[3 * (v[2] - 1)];
            double n[3];
            cross(a, b, n);
            // The sign of this triple product is the winding of the triangle. Multiplying each
            // edge test by it makes the inside positive for either winding.
            const double orient = dot(n, d);
            const double* e[3][2] = {{a, b}, {b, d}, {d, a}};
            for (auto& edge : e) {
                cross(edge[0], edge[1], n);
                // The normal of the plane through the origin and an edge must point to the same
                // side for u as for the opposite vertex. The slightly negative bound leaves room
                // for rounding.
                EXPECT_GT(dot(n, u) * orient, -1e-12) << "test point " << j << " outside segment " << s;
            }
        }
        // Each segment owns an equal share of the points, for example 128/32 = 4, so no segment's
        // area is sampled more finely than another's.
        for (int s = 0; s < c.nspa; ++s) EXPECT_EQ(per[s], c.nppa / c.nspa);
        for (double x : sum) EXPECT_NEAR(x, 0.0, 1e-10);
    }
}

// A free sphere keeps every segment at equal area: the area and volume are the sphere's.
TEST_F(SvpCavity, FreeSphereIsWhole) {
    // The atom sits off the origin so that a centre left out of the coordinates or added to the
    // normals would show.
    molecule({{8, 0.3, -0.4, 1.1}});
    for (int ficos : {0, 1}) {
        build(2, 3, ficos, {1.4}, 0.25);
        // The solvent radius is added to the atomic radius before conversion: 1.4 + 0.25 = 1.65 A,
        // which is also the radius in the square-angstrom area below.
        const double r = (1.4 + 0.25) * kBohr;
        const int nspa = ficos ? 80 : 32;
        ASSERT_EQ(SVPPAR.ncav, nspa);
        for (int n = 0; n < nspa; ++n) {
            EXPECT_NEAR(SVPPAR.cavw[n], 4 * kPi * r * r / nspa, 1e-12);
            EXPECT_EQ(CAVBEM.segat[n], 1);
            const double d[3] = {SVPPAR.cavc[3 * n] - 0.3, SVPPAR.cavc[3 * n + 1] + 0.4, SVPPAR.cavc[3 * n + 2] - 1.1};
            EXPECT_NEAR(std::sqrt(dot(d, d)), r, 1e-12);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(SVPPAR.cavn[3 * n + k], d[k] / r, 1e-12);
        }
        EXPECT_NEAR(SVPPRP.area, 4 * kPi * r * r, 1e-10);
        EXPECT_NEAR(SVPPRP.volume, 4 * kPi * r * r * r / 3, 1e-10);
        EXPECT_NEAR(CAVDAT.arang, 4 * kPi * 1.65 * 1.65, 1e-7);
        // The energy term is linear in the area in square angstrom: 4 pi * 1.65^2 is about 34.21,
        // giving 0.005 * 34.21 + 0.86, about 1.031.
        EXPECT_NEAR(CAVNRG.gcavds, 0.005 * CAVDAT.arang + 0.86, 1e-12);
    }
}

// Two overlapping spheres: the exposed area approaches the analytic 2 pi R (R + x) of each sphere,
// x the distance from its centre to the plane of the intersection circle.
TEST_F(SvpCavity, OverlappingSpheresLoseTheirCaps) {
    // The separation d is in bohr, the two radii in angstrom.
    const double d = 3.0, r1a = 1.5, r2a = 1.2;
    molecule({{6, 0, 0, 0}, {1, 0.4, -0.8, 0}});
    const double len = std::sqrt(0.4 * 0.4 + 0.8 * 0.8);
    // Moves the second atom along its own direction to exactly d = 3 bohr. The oblique axis keeps
    // the intersection circle off the symmetry planes of the octahedral net.
    INFOA.c[2] = {0.4 / len * d, -0.8 / len * d, 0};
    const double r1 = r1a * kBohr, r2 = r2a * kBohr;
    // The radii are about 2.835 and 2.268 bohr, so x1 is about 1.982 and x2 about 1.018, which add
    // to d. Each sphere loses a cap of height R - x, leaving 4 pi R^2 - 2 pi R (R - x) = 2 pi R (R
    // + x).
    const double x1 = (d * d + r1 * r1 - r2 * r2) / (2 * d), x2 = (d * d + r2 * r2 - r1 * r1) / (2 * d);
    const double exact = 2 * kPi * r1 * (r1 + x1) + 2 * kPi * r2 * (r2 + x2);
    double previous = 1e9;
    for (int maxbem : {3, 4, 5, 6}) {
        build(2, maxbem, 0, {r1a, r2a});
        const double err = std::fabs(SVPPRP.area - exact) / exact;
        EXPECT_LT(err, maxbem == 6 ? 2e-3 : 3e-2) << maxbem;
        // The error need not fall at each level, since points cross the intersection circle
        // irregularly; a rise of up to a fifth is accepted. The huge start value lets the first
        // level pass.
        EXPECT_LT(err, previous * 1.2) << maxbem;
        previous = err;
        double sum = 0;
        for (int n = 0; n < SVPPAR.ncav; ++n) sum += SVPPAR.cavw[n];
        EXPECT_NEAR(sum, SVPPRP.area, 1e-10);
        // MINBEM 2 allows 32 segments per atom, 64 in all. Fewer means that fully buried segments
        // are dropped; a finer MAXBEM refines the areas, not this upper limit.
        EXPECT_LT(SVPPAR.ncav, 64);
    }
}

// With MINBEM = MAXBEM a segment stays exactly when its own centre is outside the other sphere.
TEST_F(SvpCavity, EqualLevelsTestTheSegmentCentres) {
    molecule({{8, 0, 0, 0}});
    build(3, 3, 0, {1.4});
    // Copied because the second build overwrites cavc. These are the centres of the free sphere,
    // against which the overlap is predicted by hand.
    std::vector<double> free(SVPPAR.cavc.begin(), SVPPAR.cavc.begin() + 3 * SVPPAR.ncav);
    const int nfree = SVPPAR.ncav;
    ASSERT_EQ(nfree, 128);
    const double r2 = 1.1 * kBohr, cz = 2.5;
    int outside = 0;
    for (int n = 0; n < nfree; ++n) {
        const double dz = free[3 * n + 2] - cz;
        // A centre exactly on the other sphere counts as outside.
        if (free[3 * n] * free[3 * n] + free[3 * n + 1] * free[3 * n + 1] + dz * dz >= r2 * r2) ++outside;
    }
    molecule({{8, 0, 0, 0}, {1, 0, 0, cz}});
    build(3, 3, 0, {1.4, 1.1});
    int on_first = 0;
    for (int n = 0; n < SVPPAR.ncav; ++n) {
        // Segments are kept or dropped whole when each has a single test point, so a kept one has
        // the full 4 pi R^2 / 128 of its own sphere.
        EXPECT_NEAR(SVPPAR.cavw[n], 4 * kPi * std::pow((CAVBEM.segat[n] == 1 ? 1.4 : 1.1) * kBohr, 2) / 128, 1e-12);
        if (CAVBEM.segat[n] == 1) ++on_first;
    }
    EXPECT_EQ(on_first, outside);
    EXPECT_LT(outside, 128);
}

// Layers grow by RLAYER; the area and volume are those of the last layer, the points accumulate;
// an atom of radius 0 gives no points.
TEST_F(SvpCavity, LayersStackOutward) {
    molecule({{8, 0, 0, 0}, {1, 20, 0, 0}});
    build(2, 3, 0, {1.4, 0.0}, 0.0, 3, 0.5);
    // Three layers of 32 segments on the first atom. The atom of radius 0 must stay empty in the
    // outer layers too, where RLAYER would otherwise give it a sphere.
    ASSERT_EQ(SVPPAR.ncav, 96);
    const double r3 = (1.4 + 1.0) * kBohr;
    EXPECT_NEAR(SVPPRP.area, 4 * kPi * r3 * r3, 1e-9);
    EXPECT_NEAR(SVPPRP.volume, 4 * kPi * r3 * r3 * r3 / 3, 1e-9);
    for (int n = 0; n < 96; ++n) {
        // Integer division gives the layer: points 0-31 lie at 1.4 A, 32-63 at 1.9 A and 64-95 at
        // 2.4 A.
        const double rl = (1.4 + 0.5 * (n / 32)) * kBohr;
        EXPECT_NEAR(std::sqrt(dot(&SVPPAR.cavc[3 * n], &SVPPAR.cavc[3 * n])), rl, 1e-12);
        EXPECT_EQ(CAVBEM.segat[n], 1);
    }
}

// The reader fills the table radii, corrects out-of-range values as it echoes them, and builds.
TEST_F(SvpCavity, ReaderCorrectsAndEchoes) {
    struct Case {
        const char* group;
        int minbem, maxbem, ficos, nlayer;
        double r1, r2, r3, rsolv, rlayer;
        int ncav;
    };
    // The expected results show the corrections: a MAXBEM that is too low or too high comes back
    // as MINBEM + 2 (2 and 4, 3 and 5), and MINBEM 9 falls back to 2. Negative radii, layer counts
    // and lengths lose their sign, and the radius 0.05 becomes 0. NLAYER=3 without RLAYER is
    // reduced to one layer. The last case leaves one atom with two layers of 32 segments, 64
    // points; an ncav of -1 means the number is not predicted.
    const Case cases[] = {
        {"", 2, 3, 0, 1, 1.4, 1.2, 1.2, 0, 0, -1},
        {" $CAVITY MAXBEM=1 RADII(1)=-1.5,0.05,1.3 NLAYER=3 $END", 2, 4, 0, 1, 1.5, 0, 1.3, 0, 0, -1},
        {" $CAVITY MINBEM=3 MAXBEM=2 IFICOS=-1 RSOLV=-0.4 $END", 3, 5, 1, 1, 1.4, 1.2, 1.2, 0.4, 0, -1},
        {" $CAVITY MINBEM=9 MAXBEM=7 NLAYER=-2 RLAYER=-0.3 RADIUS(2)=0.0,0.0 $END", 2, 4, 0, 2, 1.4, 0, 0, 0, 0.3, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        molecule({{8, 0, 0, 0}, {1, 1.43, 1.11, 0}, {1, -1.43, 1.11, 0}});
        Capture out;
        use_deck(std::string(c.group) + "\n");
        svp_cavinp();
        EXPECT_EQ(CAVPAR.minbem, c.minbem);
        EXPECT_EQ(CAVPAR.maxbem, c.maxbem);
        EXPECT_EQ(CAVPAR.ficos, c.ficos);
        EXPECT_EQ(CAVLAY.nlayer, c.nlayer);
        EXPECT_DOUBLE_EQ(CAVRAD.radii[0], c.r1);
        EXPECT_DOUBLE_EQ(CAVRAD.radii[1], c.r2);
        EXPECT_DOUBLE_EQ(CAVRAD.radii[2], c.r3);
        EXPECT_DOUBLE_EQ(CAVSLV.rsolv, c.rsolv);
        EXPECT_DOUBLE_EQ(CAVLAY.rlayer, c.rlayer);
        if (c.ncav > 0) {
            EXPECT_EQ(SVPPAR.ncav, c.ncav);
        }
        EXPECT_GT(SVPPAR.ncav, 0);
        EXPECT_EQ(CAVPRT.iprcav, 0);
        const std::string text = out.text();
        // c refers to the array element, so comparing addresses singles out the first case. It
        // must be the first read of the process: a test placed earlier that calls svp_cavinp here
        // would use up the echo.
        if (&c == &cases[0]) {
            // Only the first call of a run prints the echo and the summary.
            EXPECT_NE(text.find(" -BEM- LOW  LEVEL           =   2\n -BEM- HIGH LEVEL           =   3\n"
                                " -BEM- FROM -OCTAHEDRAL-\n SOLVENT RADIUS (ANG.)      =   0.000\n"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("    1    8  1.400\n    2    1  1.200\n    3    1  1.200\n NLAYER"), std::string::npos);
            EXPECT_NE(text.find(" NUMBER OF SEGMENTS PER ATOM =         32\n NUMBER OF   POINTS PER ATOM =        128"),
                      std::string::npos);
            EXPECT_NE(text.find("NUMBER OF -CAVITY- SURFACE POINTS ="), std::string::npos);
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

// The refused builds stop the run with their messages.
TEST_F(SvpCavity, RefusedBuildsStop) {
    struct Case {
        int minbem, maxbem, ficos, nlayer;
        int natoms;
        int64_t pool;  // 0: the suite's pool
        const char* message;
    };
    // The messages are regular expressions, where " +" takes any run of spaces. Levels 6/6 need
    // 8*4^5 = 8192 segments plus as many points, 16384. With 46 atoms there are 46*128 = 5888
    // points, past 5810, while 45 atoms would give 5760.
    const Case cases[] = {
        {2, 6, 1, 1, 1, 0, "-MAXBEM- TOO LARGE FOR PARAMETERS IN -CAVMAK-"},
        {6, 6, 0, 1, 1, 0, "-MINBEM- AND -MAXBEM- NEED +16384 SEGMENTS AND POINTS, MORE THAN +10920 IN -CAVMAK-"},
        // 2048 points per layer: the third layer passes 5810.
        {5, 6, 0, 3, 1, 0, "TOO MANY -CAVITY- SURFACE POINTS"},
        // 46 free atoms of 128 points each.
        {3, 4, 0, 1, 46, 0, "TOO MANY -CAVITY- SURFACE POINTS"},
        {2, 3, 0, 1, 3, 1000, "ERROR: NOT ENOUGH MEMORY IN -CAVMAK-. STOP.\n MEMORY NEEDED= +[0-9]+ BUT ONLY HAVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The block runs in a child process, so the redirected unit, the small pool and the
        // molecule do not reach later cases. An exit status keeps eight bits, so 911 is seen as
        // 911 - 3*256 = 143.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                if (c.pool > 0) {
                    int64_t m = 0;
                    bigfm(m);
                    int64_t n = c.pool;
                    setfm(n);
                }
                std::vector<Atom> atoms;
                std::vector<double> radii;
                for (int i = 0; i < c.natoms; ++i) {
                    // At 10 bohr apart, spheres of 1.2 A (about 2.27 bohr) do not touch, even with
                    // the extra layers. No point is buried, so the counts that trigger the stops
                    // are exact.
                    atoms.push_back({1, 10.0 * i, 0, 0});
                    radii.push_back(1.2);
                }
                molecule(atoms);
                build(c.minbem, c.maxbem, c.ficos, radii, 0, c.nlayer, 0.2);
            },
            ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

TEST_F(SvpCavity, ReadErrorStops) {
    molecule({{8, 0, 0, 0}});
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            use_deck(" $CAVITY MINBEM=TWO $END\n");
            svp_cavinp();
        },
        ::testing::ExitedWithCode(911 & 255), "ERROR READING \\$CAVITY INPUT, CHECK ABOVE");
}

// The comparisons are exact. 1.5499999523162842 and 1.649999976158142 are the single-precision
// values of 1.55 and 1.65 widened to double, so the shorter literals would fail. Numbers without a
// table radius, such as 18 and 0, give 0.
TEST(SvpCavityTable, RadiiByAtomicNumber) {
    EXPECT_EQ(cav_table_radius(1), 1.2);
    EXPECT_EQ(cav_table_radius(8), 1.4);
    EXPECT_EQ(cav_table_radius(17), 1.7);
    EXPECT_EQ(cav_table_radius(18), 0.0);
    EXPECT_EQ(cav_table_radius(40), 1.5499999523162842);
    EXPECT_EQ(cav_table_radius(100), 1.649999976158142);
    EXPECT_EQ(cav_table_radius(0), 0.0);
}

}  // namespace
}  // namespace korvid
