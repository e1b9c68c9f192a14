// The distributed multipole analysis: moments moved back to the origin against libint2's
// multipole integrals traced with the density, small cases worked out by hand, the $STONE reader
// (names, options) and the grid of the diffuse products; the potential of a density at points
// against libint2's attraction integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/dma.h"

namespace korvid {
namespace {

using Point = std::array<double, 3>;
using testing_shells::build;

// Powers of the moment components, in the order of the moment arrays.
constexpr int kPow[20][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                             {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0},
                             {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};

// Finds the index of x^a y^b z^c in the moment arrays, for example 7 for (1,1,0) and 19 for
// (1,1,1). Powers that are not in the table give -1; the callers stay within a total power of 3
// and so may use the result as an index unchecked.
int component(int a, int b, int c) {
    for (int q = 0; q < 20; ++q)
        if (kPow[q][0] == a && kPow[q][1] == b && kPow[q][2] == c) return q;
    return -1;
}

// Beyond the ends only C(2,1) = 2 and C(3,1) = C(3,2) = 3 can occur, so two constants are enough.
// A larger n would give wrong values.
double binom(int n, int k) { return k == 0 || k == n ? 1 : (n == 2 ? 2 : 3); }  // n <= 3

// The electronic moments about the origin, -sum of D(mu,nu) <mu|x^a y^b z^c|nu>, from libint2's
// multipole integrals about the origin.
std::array<double, 20> libint_moments(const std::vector<double>& packed) {
    const testing_shells::Mapped m = testing_shells::map_basis();
    // A libint2 engine is built for a largest angular momentum and contraction length, so both
    // maxima have to be known before it is constructed.
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::emultipole3, maxp, maxl, 0);
    engine.set_params(std::array<double, 3>{0, 0, 0});
    // libint2 component order inside each rank: lx descending, then ly descending.
    std::vector<int> map;
    // For rank 2 the loops give xx, xy, xz, yy, yz, zz, which become the indices 4, 7, 8, 5, 9, 6
    // of the moment arrays.
    for (int l = 0; l <= 3; ++l)
        for (int i = 0; i <= l; ++i)
            for (int j = 0; j <= i; ++j) map.push_back(component(l - i, i - j, j));
    std::array<double, 20> out{};
    // Both loops run over all shells, so each off-diagonal pair is counted in both orders and the
    // packed density enters undoubled.
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int op = 0; op < 20; ++op) {
                const int q = map[op];
                const double sign = -1.0;  // electrons
                for (int f1 = 0; f1 < n1; ++f1)
                    for (int f2 = 0; f2 < n2; ++f2) {
                        const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                        // The packed triangle stores rows p >= r with 1-based numbers, hence the
                        // swap. Row 3, column 2 is element 3 * 2 / 2 + 2 - 1 = 4.
                        int64_t p = m.to_korvid[g1] + 1, r = m.to_korvid[g2] + 1;
                        if (p < r) std::swap(p, r);
                        // Each function brings its own scale factor between libint2's and korvid's
                        // functions, so the product of both factors is needed.
                        out[q] += sign * packed[p * (p - 1) / 2 + r - 1] * engine.results()[op][f1 * n2 + f2] *
                                  m.factor[g1] * m.factor[g2];
                    }
            }
        }
    return out;
}

// Common ground of the tests here: it puts the global run state back before each test and wraps
// stnmom, which works on packed densities and on the points held in STNBUF.
class DmaTest : public ::testing::Test {
  protected:
    // libint2 has to be initialised before the first engine is built and finalised after the last
    // one is gone, so this is done once around the suite.
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    // The code under test reads its settings from globals. Without the resets a CHECK run, a point
    // list or an exponent limit from one test would carry over into the next.
    void SetUp() override {
        sethermite();
        setrys();
        OUTPUT = Output{};
        PAR = Par{};
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        IOFILE.iw = 6;
        IOFILE.ir = 5;
        STNBUF = Stnbuf{};
        prefin();
        PROPERTY_HOOKS.lebptw = lebptw;
        ENDPAUSE = 0;
    }
    // Points are stored from index 1, while the list passed in counts from 0.
    void set_points(const std::vector<std::pair<std::string, Point>>& pts) {
        STNBUF.npts = int(pts.size());
        for (size_t k = 0; k < pts.size(); ++k) {
            STNBUF.name[k + 1] = Word8(pts[k].first);
            STNBUF.xyz[k + 1] = pts[k].second;
        }
    }
    // The moments (20 x npts) of the packed density d under the grid settings g.
    std::vector<double> run(const std::vector<double>& d, StoneGrid g = {}, std::string* printed = nullptr,
                            StoneMode mode = {}) {
        const int npts = STNBUF.npts, n = INFOA.num;
        std::vector<double> dp = d;
        // stnmom takes each pair of functions once, so the off-diagonal elements are doubled here
        // to stand for both orders. The doubling is done on a copy, and callers can use the same
        // density for the libint2 reference.
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j < i; ++j) dp[size_t(i) * (i - 1) / 2 + j - 1] *= 2;
        std::vector<double> zpt(MXSTNP + 1, 0.0), mass(MXSTNP + 1, 0.0), mom(20 * npts);
        // A point gets a nuclear charge only if it coincides exactly with an atom. The exact
        // comparison works because the tests copy such points straight from INFOA.c; midpoints and
        // free points keep charge 0.
        for (int k = 1; k <= npts; ++k)
            for (int a = 1; a <= INFOA.nat; ++a)
                if (STNBUF.xyz[k] == INFOA.c[a]) zpt[k] = INFOA.zan[a];
        // A radial grid of nrad has nrad - 1 shells: 100 radial and 590 angular points on 5
        // centres make 99 * 590 * 5 = 292050 grid points. With nrad = 1 there is no grid.
        const int64_t ngrid = int64_t(std::max(0, g.nrad - 1)) * g.nang * npts;
        // Four doubles per grid point in one array and one in the other. The extra element keeps
        // both vectors non-empty when there is no grid.
        std::vector<double> grid(4 * ngrid + 1), rho(ngrid + 1);
        // g is a copy, so these pointers to local buffers do not reach the caller's settings.
        g.grid = grid.data();
        g.rho = rho.data();
        g.capacity = ngrid;
        test::Capture out;
        for (int k = 1; k <= npts; ++k) mass[k] = 0.5 * zpt[k];
        stnmom(dp.data(), mom.data(), zpt.data(), mass.data(), g, 7, "WATERFRG", mode);
        if (printed) *printed = out.text();
        return mom;
    }
};

// Moments of every point moved to the origin and added: the molecule's electronic moments.
std::array<double, 20> moved_to_origin(const std::vector<double>& mom) {
    // The moments are stored component by component, so component q of point k is element q * npts
    // + k - 1. Moving each point's expansion to a common origin must give totals that do not
    // depend on how the points shared the density.
    const int npts = STNBUF.npts;
    std::array<double, 20> total{};
    for (int k = 1; k <= npts; ++k) {
        const Point& X = STNBUF.xyz[k];
        for (int q = 0; q < 20; ++q) {
            // x^a = sum over a' of C(a,a') (x - X)^a' X^(a-a')
            const int a = kPow[q][0], b = kPow[q][1], c = kPow[q][2];
            // Only moments of equal or lower power contribute. A dipole, for instance, becomes m_z
            // + Z * charge. For a coordinate of 0 std::pow(0, 0) is 1, so a point at the origin
            // adds its own moments unchanged.
            for (int i = 0; i <= a; ++i)
                for (int j = 0; j <= b; ++j)
                    for (int l = 0; l <= c; ++l)
                        total[q] += binom(a, i) * binom(b, j) * binom(c, l) * std::pow(X[0], a - i) *
                                    std::pow(X[1], b - j) * std::pow(X[2], c - l) *
                                    mom[size_t(component(i, j, l)) * npts + k - 1];
        }
    }
    return total;
}

// The atom numbers count from 1, and their order does not affect the position.
Point midpoint(int i, int j) {
    return Point{0.5 * (INFOA.c[i][0] + INFOA.c[j][0]), 0.5 * (INFOA.c[i][1] + INFOA.c[j][1]),
                 0.5 * (INFOA.c[i][2] + INFOA.c[j][2])};
}

TEST_F(DmaTest, MomentsMovedToTheOriginAreTheMolecularMoments) {
    for (const bool awkward : {true, false}) {
        SCOPED_TRACE(awkward ? "awkward basis to h" : "water 6-31G(d)");
        const int n = awkward ? testing_shells::awkward_basis() : direct_testing::water_631gd();
        // The identity is linear in the density and holds for any symmetric one, so random
        // elements exercise every pair of functions without an SCF run.
        const std::vector<double> d = direct_testing::random_packed(n, 11);
        // Besides the atoms and two bond midpoints there is one point off all symmetry positions,
        // so the shift is tested along all three axes.
        set_points({{"A1", INFOA.c[1]}, {"A2", INFOA.c[2]}, {"A3", INFOA.c[3]}, {"BO21", midpoint(2, 1)},
                    {"BO31", midpoint(3, 1)}, {"P", {0.3, -0.4, 0.9}}});
        const std::vector<double> mom = run(d);
        const std::array<double, 20> got = moved_to_origin(mom), ref = libint_moments(d);
        for (int q = 0; q < 20; ++q)
            EXPECT_NEAR(got[q], ref[q], 1e-10 * std::max(1.0, std::fabs(ref[q]))) << "component " << q;
        // Every atom and midpoint receives a share.
        for (int k = 0; k < 5; ++k) EXPECT_NE(mom[k], 0.0) << "point " << k + 1;
    }
}

TEST_F(DmaTest, OneCentreAndHalfwayProductsByHand) {
    // One s primitive (exponent a) with density element 2 at a point at its centre: charge -2,
    // no dipole or third moment, second moments -2/(4a).
    const double a = 0.7;
    // The squared function falls off as exp(-2a r^2), whose mean square along each axis is 1/(4a)
    // = 0.357 for a = 0.7. Two electrons therefore give -0.714.
    build({{2, 0.1, 0.2, 0.3}}, {{1, 1, {a}, {1.0}, {}}});
    set_points({{"HE", INFOA.c[1]}});
    std::vector<double> mom = run({2.0});
    // The elements not written out are zero, so the loop also checks that the mixed second moments
    // and all third moments vanish.
    const double want[20] = {-2, 0, 0, 0, -2 / (4 * a), -2 / (4 * a), -2 / (4 * a)};
    for (int q = 0; q < 20; ++q) EXPECT_NEAR(mom[q], want[q], 1e-14) << "component " << q;

    // H2 with one s primitive per atom and points only at the atoms: the cross product sits
    // halfway and gives half its moments to each atom.
    const double r = 1.4, s = std::exp(-a * r * r / 2);  // overlap of the two normalised primitives
    // The atoms lie at -h and +h on the z axis, which puts the centre of the cross product at the
    // origin, equally far from both points.
    build({{1, 0, 0, -r / 2}, {1, 0, 0, r / 2}}, {{1, 1, {a}, {1.0}, {}}, {2, 1, {a}, {1.0}, {}}});
    set_points({{"H1", INFOA.c[1]}, {"H2", INFOA.c[2]}});
    const double d11 = 0.6, d12 = 0.3, d22 = 0.5;
    mom = run({d11, d12, d22});
    // The product of two equal primitives again has exponent 2a, so its spread about its own
    // centre is the same 1/(4a) as that of one squared function.
    const double h = r / 2, q2 = 1 / (4 * a);  // <z^2> of a primitive and of the product about its centre
    for (int k = 0; k < 2; ++k) {
        const double dk = k == 0 ? d11 : d22, sgn = k == 0 ? 1 : -1;  // the product lies +h from atom 1
        auto m = [&](int c) { return mom[size_t(c) * 2 + k]; };
        // The cross term occurs twice in the trace, and each atom takes half of it, which leaves
        // d12 * s per atom. With a = 0.7 and r = 1.4, s is exp(-0.686) = 0.504.
        EXPECT_NEAR(m(0), -dk - d12 * s, 1e-14);
        EXPECT_NEAR(m(3), -d12 * s * sgn * h, 1e-14);
        EXPECT_NEAR(m(4), -dk * q2 - d12 * s * q2, 1e-14);
        // Seen from an atom the product is displaced by h along z, which adds h * h to its second
        // moment. The xx moment above has no such term.
        EXPECT_NEAR(m(6), -dk * q2 - d12 * s * (q2 + h * h), 1e-14);
        // The mean of (h + t)^3 about the product centre is 3h * q2 + h^3, as the odd powers of t
        // average to zero: 0.75 + 0.343 = 1.093 for these numbers. The sign flips for the second
        // atom.
        EXPECT_NEAR(m(12), -d12 * s * sgn * (3 * h * q2 + h * h * h), 1e-14);
        EXPECT_NEAR(m(1), 0.0, 1e-15);
    }
}

TEST_F(DmaTest, CheckRunPrintsZeroMomentsAndTheTables) {
    direct_testing::water_631gd();
    for (int a = 1; a <= 3; ++a) RUNLAB.anam[a] = Word8(a == 1 ? "O" : "H");
    set_points({{"O", INFOA.c[1]}, {"H", INFOA.c[2]}});
    RUNOPT.exetyp = Word8("CHECK");
    std::string text;
    const std::vector<double> mom = run(direct_testing::random_packed(INFOA.num, 3), {}, &text);
    // A check run still gets a density here, yet all moments must come out as zero while the
    // tables are printed in full.
    for (double v : mom) EXPECT_EQ(v, 0.0);
    EXPECT_NE(text.find(" TOTAL ELECTRON CHARGE =      0.0000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("          DISTRIBUTED MULTIPOLAR ANALYSIS"), std::string::npos);
    EXPECT_NE(text.find("    5   H           0.00000      0.00000     1.43090    -0.88670"), std::string::npos)
        << text;
    // The ten third moments of a point are printed six to a line, and the continuation line
    // carries no name.
    EXPECT_NE(text.find(" H           0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
                        "             0.00000    0.00000    0.00000    0.00000"),
              std::string::npos)
        << text;
}

// A fragment-potential run: the connection point collects the charge (electronic plus nuclear)
// of the points it takes over and half that charge times its distance to the reference position
// as a dipole; MAKEFP and IRCDATA hold the same group with the moments after the collection.
TEST_F(DmaTest, FragmentPotentialRunCollectsAndWritesBothFiles) {
    direct_testing::water_631gd();
    const std::vector<double> d = direct_testing::random_packed(INFOA.num, 5);
    set_points({{"O1", INFOA.c[1]}, {"H2", INFOA.c[2]}, {"H3", INFOA.c[3]}});
    // The same density without fragment mode gives the moments before the collection, from which
    // the expected values are built.
    const std::vector<double> plain = run(d);

    const testing_util::ScratchDir scratch("dmafrg");
    const std::string dir = scratch.path();
    // Both file names must be in the environment before the run that writes the files.
    setenv("MAKEFP", (dir + "/job.efp").c_str(), 1);
    setenv("IRCDATA", (dir + "/job.irc").c_str(), 1);
    EFPPRT = Efpprt{};
    EFPPRT.nconn = 1;
    // A reference, not a copy: the collected monopole and dipole are read through it after the
    // run.
    Efpprt::Conn& c = EFPPRT.conn[1];
    c.atom = 1;
    c.point = 1;
    c.flag[3] = 1;  // O1 takes over H3
    c.ref = {0.2, -0.1, 0.4};
    WFNOPT.scftyp = Word8("RHF");
    std::string text;
    const std::vector<double> mom = run(d, {}, &text, StoneMode{true});
    // Both units are closed before the files are read back, so that buffered output is on disk;
    // KEEP leaves the files in place.
    seqclo(7, "KEEP");
    seqclo(4, "KEEP");

    const int npts = 3;
    // plain[2] is the charge of the third point, as the first npts elements of the array are the
    // monopoles.
    const double q = plain[2] + 1.0;  // H3's electronic charge plus its nuclear charge
    EXPECT_NEAR(c.monopole, q, 1e-14);
    EXPECT_NEAR(mom[0], plain[0] + q, 1e-14);
    for (int x = 0; x < 3; ++x) {
        const double dip = 0.5 * q * (c.ref[size_t(x)] - INFOA.c[1][size_t(x)]);
        EXPECT_NEAR(c.dipole[size_t(x)], dip, 1e-14);
        EXPECT_NEAR(mom[size_t(1 + x) * npts], plain[size_t(1 + x) * npts] + dip, 1e-14);
    }
    // The points taken over are not emptied: H3 still reports its own charge in the array although
    // O1 has collected it.
    for (int k = 1; k < npts; ++k) EXPECT_EQ(mom[size_t(k)], plain[size_t(k)]);  // the others keep theirs
    EXPECT_NE(text.find(" EFP/FORCE FIELD CONNECTION POINT  \n O1      \n COLLECTED A MONOPOLE :"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" FROM POINTS:\n H3      \n"), std::string::npos) << text;

    // A file that cannot be opened reads as an empty string, which the searches for the headings
    // below then reject.
    auto slurp = [](const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        std::string all;
        if (!f) return all;
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, got);
        std::fclose(f);
        return all;
    };
    const std::string efp = slurp(dir + "/job.efp"), irc = slurp(dir + "/job.irc");
    EXPECT_EQ(efp, irc);
    EXPECT_NE(efp.find("          RUNTYP=MAKEFP EFFECTIVE FRAGMENT POTENTIAL DATA FOLLOWS...\n"), std::string::npos)
        << efp;
    EXPECT_NE(efp.find(" $WATERFRG\nEFP DATA FOR WATERFRG SCFTYP=RHF     ... GENERATED WITH BASIS SET=XXX\n"),
              std::string::npos)
        << efp;
    // Read the monopoles and dipoles back: the file carries the moments after the collection.
    const size_t m0 = efp.find(" MONOPOLES \n"), d0 = efp.find(" DIPOLES \n");
    // These two must be hard stops: npos plus the heading length wraps round to a small offset,
    // and the numbers would be read from the wrong place.
    ASSERT_NE(m0, std::string::npos);
    ASSERT_NE(d0, std::string::npos);
    // The offsets 12 and 10 are the lengths of the two heading lines including their line ends, so
    // reading starts at the first row of each group.
    std::istringstream mono(efp.substr(m0 + 12)), dipo(efp.substr(d0 + 10));
    for (int k = 1; k <= npts; ++k) {
        std::string name;
        double charge = 0, z = 0, dx = 0, dy = 0, dz = 0;
        // A monopole row holds the name, the electronic charge and the nuclear charge, kept as
        // separate numbers.
        mono >> name >> charge >> z;
        EXPECT_EQ(name, STNBUF.name[k].trimmed());
        EXPECT_NEAR(charge, mom[size_t(k - 1)], 1e-10);
        EXPECT_EQ(z, INFOA.zan[k]);
        dipo >> name >> dx >> dy >> dz;
        EXPECT_NEAR(dx, mom[size_t(npts + k - 1)], 1e-10);
        EXPECT_NEAR(dz, mom[size_t(3 * npts + k - 1)], 1e-10);
    }
    for (const char* group : {" COORDINATES (BOHR)\n", " QUADRUPOLES \n", " OCTUPOLES  \n"})
        EXPECT_NE(efp.find(group), std::string::npos) << group;
    size_t stops = 0;
    for (size_t at = efp.find(" STOP\n"); at != std::string::npos; at = efp.find(" STOP\n", at + 1)) ++stops;
    // One for each of the five groups: coordinates, monopoles, dipoles, quadrupoles and octupoles.
    EXPECT_EQ(stops, 5u);
    // SetUp does not reset this block, so the connection point would otherwise stay active in
    // later tests.
    EFPPRT = Efpprt{};
}

// ---- the reader

class StoneReaderTest : public DmaTest {
  protected:
    // Reads the deck; returns the point names.
    std::vector<std::string> read(const std::string& deck, StoneGrid& g, std::string* printed = nullptr) {
        // The deck has to be in place before stnrd looks for its group. The grid settings come
        // back through g, the points through STNBUF, and the charges and masses through the
        // fixture's vectors.
        test::use_deck(deck);
        test::Capture out;
        int32_t debug = 0;
        stnrd(debug, zpt.data(), mass.data(), g.nrad, g.nang, g.smooth, g.smrad, StoneMode{});
        if (printed) *printed = out.text();
        std::vector<std::string> names;
        for (int k = 1; k <= STNBUF.npts; ++k) names.push_back(STNBUF.name[k].trimmed());
        return names;
    }
    // One element more than the largest number of points, because the points count from 1.
    std::vector<double> zpt = std::vector<double>(MXSTNP + 1), mass = std::vector<double>(MXSTNP + 1);
};

TEST_F(StoneReaderTest, PointCardsNameTheirPoints) {
    // Twelve carbon atoms far apart, except the bonded pairs 3-12 and 10-11.
    std::vector<testing_shells::Atom> atoms;
    // At 20 bohr apart no two atoms of the row count as bonded, so BONDS can find just the two
    // pairs made by the moved atoms.
    for (int i = 0; i < 12; ++i) atoms.push_back({6, 20.0 * i, 0, 0});
    atoms[11] = {6, 40.0, 2.9, 0};   // atom 12 beside atom 3
    atoms[10] = {6, 180.0, 2.9, 0};  // atom 11 beside atom 10
    build(atoms, {});
    for (int a = 1; a <= 12; ++a) {
        RUNLAB.anam[a] = Word8("C" + std::to_string(a));
        INFOA.ian[a] = 6;
    }
    // The input phase has made the masses of this atom list before any property is read.
    test::use_deck(" $CONTRL $END\n");
    std::vector<double> masses(12);
    rams(masses.data(), 0);
    StoneGrid g;
    // The blank line after the group name is the option card, here without options; the point
    // cards follow it.
    const std::vector<std::string> names = read(
        " $STONE\n\n ATOM 3\n POINT 0 0 0\n BONDS\n BOND 1 2 MYBOND\n BOND 1 2\n ATOM 5 FIVE\n CMASS\n $END\n", g);
    // An automatic bond name puts the higher atom number first, and the pairs come in the order of
    // that number: 11-10 before 12-3. Unnamed POINT, BOND and CMASS cards use the card word as the
    // name, and an unnamed ATOM card takes the atom's label.
    const std::vector<std::string> want = {"C3", "POINT", "BO1110", "BO123", "MYBOND", "BOND", "FIVE", "CMASS"};
    EXPECT_EQ(names, want);
    // Atom points carry their nuclear charge, the others none; a midpoint lies halfway.
    EXPECT_EQ(zpt[1], 6.0);
    EXPECT_EQ(zpt[3], 0.0);
    EXPECT_EQ(zpt[7], 6.0);
    EXPECT_DOUBLE_EQ(STNBUF.xyz[4][0], 40.0);
    EXPECT_DOUBLE_EQ(STNBUF.xyz[4][1], 1.45);
    // An empty option card leaves nrad at 1 and the exponent limit at 0, which means no grid.
    EXPECT_EQ(g.nrad, 1);
    EXPECT_EQ(g.nang, 0);
    EXPECT_EQ(STNBUF.bigexp, 0.0);
}

TEST_F(StoneReaderTest, OptionCardSettings) {
    build({{8, 0, 0, 0}, {1, 0, 1.4, 1.0}}, {});
    RUNLAB.anam[1] = Word8("O");
    RUNLAB.anam[2] = Word8("H");
    struct Case {
        const char* options;
        double bigexp;
        int nrad, nang, smooth, smrad;
        const char* line;  // a line the reader prints ("": no settings lines)
    };
    // A BIGEXP brings in the grid defaults 100, 590, 2 and 1 for whatever is not given, and it
    // also replaces NRAD=1 by 100. SMRAD=0 is kept as a real choice. Without BIGEXP the given
    // values stand and smrad stays at -1.
    const Case cases[] = {
        {"BIGEXP=2", 2, 100, 590, 2, 1, " BRAGG-SLATER RADII WILL BE USED FOR SMOOTHING"},
        {"BIGEXP=3 NRAD=1 SMRAD=0", 3, 100, 590, 2, 0, " CONSTANT RADII WILL BE USED FOR SMOOTHING"},
        {"BIGEXP=1 NRAD=20 NANG=110 SMOOTH=3", 1, 20, 110, 3, 1, "  RADIAL GRID   20    ANGULAR GRID  110"},
        {"NRAD=5 NANG=6 SMOOTH=1", 0, 5, 6, 1, -1, "  BECKE SMOOTHING PARAMETER  1"},
        {"DEBUG .TRUE.", 0, 1, 0, 0, -1, ""},
        {"", 0, 1, 0, 0, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        StoneGrid g;
        std::string text;
        const auto names = read(std::string(" $STONE\n ") + c.options + "\n ATOMS\n $END\n", g, &text);
        EXPECT_EQ(names, (std::vector<std::string>{"O", "H"}));
        EXPECT_EQ(STNBUF.bigexp, c.bigexp);
        EXPECT_EQ(g.nrad, c.nrad);
        EXPECT_EQ(g.nang, c.nang);
        EXPECT_EQ(g.smooth, c.smooth);
        EXPECT_EQ(g.smrad, c.smrad);
        // An empty expected line stands for a card that sets no grid, and then no settings may be
        // printed at all.
        if (*c.line) EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
        else EXPECT_EQ(text.find("RADIAL GRID"), std::string::npos) << text;
    }
    // No group: no points, nothing printed.
    StoneGrid g;
    std::string text;
    // A deck without the group is not an error; the reader leaves the point list empty.
    EXPECT_TRUE(read(" $CONTRL $END\n", g, &text).empty());
    EXPECT_EQ(text, "");
}

// ---- the grid of the diffuse products

TEST_F(DmaTest, RadialGridOfTwoPointsIsOneShell) {
    double w[4], r[4];
    // A count of 2 leaves one shell. Under the map r = R * (x / (1 - x))^2 it lies at x = 1/2,
    // where r = R and dr/dx = 8R, so the weight is R^2 * 8R / 2 = 4R^3.
    radgrd(0.7, w, r, 2, 2);
    EXPECT_DOUBLE_EQ(r[0], 0.7);
    EXPECT_DOUBLE_EQ(w[0], 4 * 0.7 * 0.7 * 0.7);
    // With many points the rule integrates r^2 exp(-r^2) over (0, inf) = sqrt(pi)/4.
    std::vector<double> ww(399), rr(399);
    radgrd(1.0, ww.data(), rr.data(), 400, 2);
    double sum = 0;
    // The weights already contain the factor r^2, so only the exponential is summed.
    for (int g = 0; g < 399; ++g) sum += ww[g] * std::exp(-rr[g] * rr[g]);
    EXPECT_NEAR(sum, std::sqrt(M_PI) / 4, 1e-9);
}

TEST_F(DmaTest, DiffuseProductsOnTheGridKeepTheMoments) {
    const int n = direct_testing::water_631gd();
    const std::vector<double> d = direct_testing::random_packed(n, 5);
    set_points({{"O", INFOA.c[1]}, {"H", INFOA.c[2]}, {"H", INFOA.c[3]}, {"BO21", midpoint(2, 1)},
                {"BO31", midpoint(3, 1)}});
    const std::array<double, 20> ref = libint_moments(d);
    // This run comes before the exponent limit is set, so it gives the shares without any grid.
    const std::vector<double> exact = run(d);
    StoneGrid g;
    g.nrad = 100, g.nang = 590, g.smooth = 2, g.smrad = 1;
    // The limit is passed through STNBUF and not through the grid settings, so both have to be set
    // for the second run.
    STNBUF.bigexp = 2;
    std::string text;
    const std::vector<double> spread = run(d, g, &text);
    double q = 0;
    for (int k = 0; k < 5; ++k) q += spread[k];
    // The numerical grid limits the agreement, hence 1e-6 and 1e-5 here against 1e-10 in the test
    // without a grid.
    EXPECT_NEAR(q, ref[0], 1e-6);
    // Spreading the diffuse products changes the points' shares.
    EXPECT_GT(std::fabs(spread[0] - exact[0]), 1e-4);
    const std::array<double, 20> moved = moved_to_origin(spread);
    for (int c = 1; c < 20; ++c) EXPECT_NEAR(moved[c], ref[c], 1e-5) << "component " << c;
    EXPECT_NE(text.find(" RADIUS FOR BOND MID-POINT BETWEEN ATOMS  2 AND  1 IS   0.47\n"
                        " RADIUS FOR BOND MID-POINT BETWEEN ATOMS  3 AND  1 IS   0.47\n"),
              std::string::npos)
        << text;
}

TEST_F(DmaTest, GridRadiiRefuseUntabulatedCharges) {
    // A point without a nucleus has its own radius of 0.5, and 54 is still accepted while 55 is
    // not.
    EXPECT_EQ(stone_radius(0), 0.5);
    EXPECT_EQ(stone_radius(1), 0.35);
    EXPECT_EQ(stone_radius(54), 1.4);
    // The call ends the process, so it runs in a child process. An exit status keeps only the low
    // eight bits: 911 becomes 143.
    EXPECT_EXIT(stone_radius(55), ::testing::ExitedWithCode(911 % 256), "");
}

// ---- the potential of a density at points

double libint_potential(const std::vector<double>& packed, const Point& c) {
    // Same trace as in libint_moments, with one operator component instead of twenty.
    const testing_shells::Mapped m = testing_shells::map_basis();
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::nuclear, maxp, maxl, 0);
    // A single unit charge at c turns the nuclear attraction operator into the potential at that
    // point.
    engine.set_params(std::vector<std::pair<double, std::array<double, 3>>>{{1.0, c}});
    double v = 0;
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int f1 = 0; f1 < n1; ++f1)
                for (int f2 = 0; f2 < n2; ++f2) {
                    const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                    int64_t p = m.to_korvid[g1] + 1, q = m.to_korvid[g2] + 1;
                    if (p < q) std::swap(p, q);
                    // libint2's attraction integral carries the -1 of the unit charge.
                    v -= packed[p * (p - 1) / 2 + q - 1] * engine.results()[0][f1 * n2 + f2] * m.factor[g1] *
                         m.factor[g2];
                }
        }
    return v;
}

// Water with a g shell on oxygen and an f shell on a hydrogen.
int water_with_g() {
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217};
    const std::vector<double> h1c = {0.0334946, 0.23472695, 0.81375733};
    // In each shell the first number is the atom and the second the type: 5 is the g shell and 4
    // the f shell, while type 0 carries a second list of coefficients. The two hydrogens get
    // different shells, so the basis does not share the symmetry of the geometry.
    return build({{8, 0.0, 0.0, 0.2217}, {1, 0.0, 1.4309, -0.8867}, {1, 0.0, -1.4309, -0.8867}},
                 {{1, 1, {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
                   {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209}, {}},
                  {1, 0, {15.539616, 3.5999336, 1.0137618}, {-0.1107775, -0.1480263, 1.130767},
                   {0.0708743, 0.3397528, 0.7271586}},
                  {1, 3, {0.8}, {1.0}, {}},
                  {1, 5, {1.1, 0.4}, {0.5, 0.6}, {}},
                  {2, 1, h1, h1c, {}},
                  {2, 4, {0.7}, {1.0}, {}},
                  {3, 1, {0.1612778}, {1.0}, {}}});
}

TEST_F(DmaTest, PotentialAtPointsIsTheTraceOfAttractionIntegrals) {
    for (const bool g : {false, true}) {
        SCOPED_TRACE(g ? "with g and f shells" : "water 6-31G(d)");
        const int n = g ? water_with_g() : direct_testing::water_631gd();
        std::vector<double> d = direct_testing::random_packed(n, 9);
        const std::vector<double> keep = d;
        // The last point sits on a nucleus, the case of zero distance between a point and a
        // function centre.
        const std::vector<Point> pts = {{0.37, -0.81, 0.52}, {3.1, 2.2, -1.7}, {-6.0, 4.0, 9.0}, INFOA.c[2]};
        std::vector<double> x, y, z;
        for (const Point& p : pts) x.push_back(p[0]), y.push_back(p[1]), z.push_back(p[2]);
        const int np = int(pts.size());
        // Starting from 0.25 rather than 0 shows that epoten adds to the values it finds and does
        // not overwrite them.
        std::vector<double> v(np, 0.25);
        epoten(1.0, x.data(), y.data(), z.data(), v.data(), d.data(), np);
        // epoten gets the plain packed density, without the doubling that run() does for stnmom,
        // and must hand back the very same bits even though it takes a writable pointer.
        EXPECT_EQ(d, keep);  // the caller's density comes back unchanged
        for (int k = 0; k < np; ++k) {
            const double ref = libint_potential(keep, pts[k]);
            EXPECT_NEAR(v[k] - 0.25, ref, 1e-10 * std::max(1.0, std::fabs(ref))) << "point " << k;
        }
        // s = -1 takes back what s = 1 added; no points leaves everything alone.
        epoten(-1.0, x.data(), y.data(), z.data(), v.data(), d.data(), np);
        for (int k = 0; k < np; ++k) EXPECT_NEAR(v[k], 0.25, 1e-12);
        epoten(1.0, x.data(), y.data(), z.data(), v.data(), d.data(), 0);
        EXPECT_EQ(d, keep);
        for (int k = 0; k < np; ++k) EXPECT_NEAR(v[k], 0.25, 1e-12);
    }
}

TEST_F(DmaTest, PotentialOfOneSFunctionIsErfOverR) {
    const double a = 0.9;
    build({{1, 0.2, -0.1, 0.4}}, {{1, 1, {a}, {1.0}, {}}});
    for (const double r : {0.3, 1.0, 4.0}) {
        const double x[1] = {0.2 + r}, y[1] = {-0.1}, z[1] = {0.4};
        double v[1] = {0};
        std::vector<double> d = {1.0};
        epoten(2.0, x, y, z, v, d.data(), 1);
        // The density of the normalised function has exponent 2a, and its potential at distance r
        // is erf(sqrt(2a) r) / r. For r = 1 that is about 0.942, which the factor 2 in the call
        // turns into 1.884.
        EXPECT_NEAR(v[0], 2.0 * std::erf(std::sqrt(2 * a) * r) / r, 1e-13) << r;
    }
}

TEST_F(DmaTest, PotentialRefusesHFunctions) {
    const int n = testing_shells::awkward_basis();
    // The density is all zeros, so the refusal has to come from the shells of the basis and not
    // from the size of any contribution.
    std::vector<double> d(size_t(n) * (n + 1) / 2, 0.0);
    const double x[1] = {0}, y[1] = {0}, z[1] = {0};
    double v[1] = {0};
    EXPECT_EXIT(epoten(1.0, x, y, z, v, d.data(), 1), ::testing::ExitedWithCode(911 % 256), "");
}

}  // namespace
}  // namespace korvid
