// Restraint keywords, ring perception and rotation lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "input/cardio.h"
#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

// A path that cannot be opened gives an empty string and no error, so a missing data file shows up
// later, in the expectations.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The extra lines follow those of butane.key inside the same $FELKEY group. Each must end in a
// newline, or the closing $END would run on from the last keyword. The text has to be bound to
// unit 5 before feldin reads that unit.
void setup_butane(const std::string& extra = "") {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + "butane.xyz") + " $END\n $FELKEY\n" + slurp(DATA + "butane.key") +
                          extra + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
}

// A structure given only by its bonds (1-based atoms); the interaction lists are left empty for
// rings to build.
void graph(int n, const std::vector<std::pair<int, int>>& edges) {
    ATOMST.n = n;
    // Clears the neighbour slots of atoms 1 to n alone; entries above n keep what an earlier model
    // left there.
    for (int i = 1; i <= n; ++i) COUPLE.n12[size_t(i)] = 0, COUPLE.i12[size_t(i)].fill(0);
    for (auto [a, b] : edges) {
        // The count is raised before it is used as an index, so neighbours start at slot 1 and
        // slot 0 stays free. For the edge 1-2 on cleared lists, n12[1] becomes 1 and i12[1][1]
        // becomes 2. An edge must be given once, in either direction, since both directions are
        // entered here.
        COUPLE.i12[size_t(a)][size_t(++COUPLE.n12[size_t(a)])] = b;
        COUPLE.i12[size_t(b)][size_t(++COUPLE.n12[size_t(b)])] = a;
    }
    // Sorts the filled slots 1 to n12 and no more: taking in the zeros behind them would move
    // those zeros to the front of the list.
    for (int i = 1; i <= n; ++i)
        std::sort(COUPLE.i12[size_t(i)].begin() + 1, COUPLE.i12[size_t(i)].begin() + 1 + COUPLE.n12[size_t(i)]);
    BOND.nbond = ANGLE.nangle = TORST.ntors = 0;
}

std::vector<std::pair<int, int>> ring_of(int first, int size) {
    std::vector<std::pair<int, int>> e;
    // The modulo closes the ring on its first atom: ring_of(5, 4) gives 5-6, 6-7, 7-8 and 8-5.
    for (int k = 0; k < size; ++k) e.push_back({first + k, first + (k + 1) % size});
    return e;
}

// Keywords are replaced, not added to, while the atoms and coordinates of the last setup stay. A
// test can thus run restrain again on the same model with other lines.
void set_lines(const std::vector<std::string>& lines) {
    KEYS = Keys{};
    set_keys(lines);
}

}  // namespace

TEST(MmRings, EverySimpleCycleOnce) {
    auto cat = [](std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // cubane: two squares 1-4 and 5-8 joined corner to corner
    const auto cubane = cat(cat(ring_of(1, 4), ring_of(5, 4)), {{1, 5}, {2, 6}, {3, 7}, {4, 8}});
    // The counts are of simple cycles of each size, not of a smallest set of rings. Bicyclobutane
    // has the triangles 1-2-3 and 1-3-4 and also the outer square. Cubane has 6 faces and 16
    // six-cycles: 12 around two faces that share an edge and 4 around the body diagonals. The
    // ten-atom rim of naphthalene and the ring of cycloheptane are too large to appear in r3 to
    // r6.
    const struct {
        const char* name;
        int n;
        std::vector<std::pair<int, int>> edges;
        size_t r3, r4, r5, r6;
    } cases[] = {
        {"cyclopropane", 3, ring_of(1, 3), 1, 0, 0, 0},
        {"cyclopropane with hydrogens", 9, cat(ring_of(1, 3), {{1, 4}, {1, 5}, {2, 6}, {2, 7}, {3, 8}, {3, 9}}), 1, 0,
         0, 0},
        {"cyclobutane", 4, ring_of(1, 4), 0, 1, 0, 0},
        {"cyclopentane", 5, ring_of(1, 5), 0, 0, 1, 0},
        {"benzene", 6, ring_of(1, 6), 0, 0, 0, 1},
        {"benzene renumbered", 6, {{4, 1}, {1, 6}, {6, 2}, {2, 5}, {5, 3}, {3, 4}}, 0, 0, 0, 1},
        {"naphthalene", 10, cat(ring_of(1, 6), {{1, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 6}}), 0, 0, 0, 2},
        {"bicyclobutane", 4, {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 3}}, 2, 1, 0, 0},
        {"cubane", 8, cubane, 0, 6, 0, 16},
        {"cycloheptane", 7, ring_of(1, 7), 0, 0, 0, 0},
        {"butane chain", 4, {{1, 2}, {2, 3}, {3, 4}}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph(c.n, c.edges);
        // The cases share the RING lists, so rings must start them afresh: cyclobutane expects no
        // three-membered ring right after cyclopropane has stored one.
        rings();
        EXPECT_EQ(RING.r3.size(), c.r3);
        EXPECT_EQ(RING.r4.size(), c.r4);
        EXPECT_EQ(RING.r5.size(), c.r5);
        EXPECT_EQ(RING.r6.size(), c.r6);
        // every stored ring is a closed path of distinct bonded atoms
        auto closed = [](const auto& r) {
            // A repeated atom would make the set smaller than the ring. The loop below then looks
            // up each neighbouring pair, the last atom with the first included, in the bond list.
            std::set<int> atoms(r.begin(), r.end());
            EXPECT_EQ(atoms.size(), r.size());
            for (size_t k = 0; k < r.size(); ++k) {
                const int a = r[k], b = r[(k + 1) % r.size()];
                const auto& l = COUPLE.i12[size_t(a)];
                // The search covers just the filled slots 1 to n12; reaching their end means that
                // a and b are not bonded.
                EXPECT_NE(std::find(l.begin() + 1, l.begin() + 1 + COUPLE.n12[size_t(a)], b),
                          l.begin() + 1 + COUPLE.n12[size_t(a)]);
            }
        };
        for (const auto& r : RING.r3) closed(r);
        for (const auto& r : RING.r4) closed(r);
        for (const auto& r : RING.r5) closed(r);
        for (const auto& r : RING.r6) closed(r);
    }
    // The stored order of the atoms: (a, b, c) of the angle at the lowest atom, (d, a, b, c, e, f)
    // for six rings.
    graph(3, ring_of(1, 3));
    rings();
    EXPECT_EQ(RING.r3[0], (std::array<int32_t, 3>{2, 1, 3}));
    graph(6, ring_of(1, 6));
    rings();
    std::set<int> six(RING.r6[0].begin(), RING.r6[0].end());
    EXPECT_EQ(six.size(), 6u);
    EXPECT_EQ(RING.r6[0][5], 6);  // the highest atom closes the ring
}

TEST(MmRings, DebugListsTheRings) {
    // A square with the diagonal 1-3, which gives two triangles and one four-membered ring. Atom 1
    // is the lowest in both triangles and so stands in the middle of both printed rows.
    graph(4, {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 3}});
    INFORM.debug = true;
    testing::internal::CaptureStdout();
    rings();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    INFORM.debug = false;
    EXPECT_NE(out.find(" Three-Membered Rings Contained in the Structure :"), std::string::npos);
    EXPECT_NE(out.find("\n             1               2     1     3\n             2               3     1     4\n"),
              std::string::npos);
    EXPECT_NE(out.find("\n             1               1     2     3     4\n"), std::string::npos);
    EXPECT_NE(out.find(" Four-Membered Rings Contained in the Structure :"), std::string::npos);
    // A ring size that does not occur gets no heading.
    EXPECT_EQ(out.find("Six-Membered"), std::string::npos);
}

TEST(MmRestraints, KeywordLines) {
    setup_butane();
    // Measured before restrain runs, because a distance restraint given without a target takes the
    // current distance.
    const double d37 = bndleng(3, 7);
    // The lines mix the accepted forms: lower case, commas as separators, and missing trailing
    // values. RESTRAIN-DISTANCES, with its final S, is another word and adds nothing, which leaves
    // three distance restraints.
    set_lines({"RESTRAIN-DISTANCE 3 7", "restrain-distance,1,4,3.5", "RESTRAIN-DISTANCE 1 2 1.5 1.6 20",
               "RESTRAIN-DIHEDRAL 1 2 3 4 200", "RESTRAIN-DIHEDRAL 5 1 2 3", "RESTRAIN-DIHEDRAL 1 2 3 4 -190 170 2.5",
               "RESTRAIN-POSITION 2 1.0 2.0", "RESTRAIN-POSITION 3 1 2 3 7", "RESTRAIN-DISTANCES 1 2",
               "BASIN 5.0 2.0"});
    // restrain turns the term off when it finds nothing to restrain, so the flag is raised first
    // and must still be up afterwards.
    POTENT.use[T_GEOM] = true;
    restrain();
    ASSERT_EQ(RESTRN.idfix.size(), 3u);
    EXPECT_EQ(RESTRN.idfix[0], (std::array<int32_t, 2>{3, 7}));
    EXPECT_DOUBLE_EQ(RESTRN.dfix[0][0], d37);  // the current distance, upper = lower, force 100
    EXPECT_DOUBLE_EQ(RESTRN.dfix[0][1], d37);
    EXPECT_DOUBLE_EQ(RESTRN.dfix[0][2], 100.0);
    EXPECT_EQ(RESTRN.dfix[1], (std::array<double, 3>{3.5, 3.5, 100.0}));
    EXPECT_EQ(RESTRN.dfix[2], (std::array<double, 3>{1.5, 1.6, 20.0}));
    ASSERT_EQ(RESTRN.itfix.size(), 3u);
    // Angles are brought into the range of -180 to 180 degrees: 200 - 360 = -160. With no upper
    // bound the target serves as both bounds, and the force defaults to 1.0.
    EXPECT_EQ(RESTRN.tfix[0], (std::array<double, 3>{-160.0, -160.0, 1.0}));
    EXPECT_NEAR(RESTRN.tfix[1][0], dihedral(5, 1, 2, 3), 1e-12);
    EXPECT_EQ(RESTRN.tfix[1][0], RESTRN.tfix[1][1]);
    // Each bound is wrapped by itself: -190 + 360 = 170, so both bounds meet at 170.
    EXPECT_EQ(RESTRN.tfix[2], (std::array<double, 3>{170.0, 170.0, 2.5}));
    ASSERT_EQ(RESTRN.ipfix.size(), 2u);
    // The z value missing from the line is read as 0 and the force defaults to 100.
    EXPECT_EQ(RESTRN.xyzpos[0], (std::array<double, 4>{1.0, 2.0, 0.0, 100.0}));
    EXPECT_EQ(RESTRN.xyzpos[1], (std::array<double, 4>{1.0, 2.0, 3.0, 7.0}));
    EXPECT_TRUE(RESTRN.use_basin);
    // The depth is held as a negative number, though the line gave 5.0.
    EXPECT_DOUBLE_EQ(RESTRN.depth, -5.0);
    EXPECT_TRUE(POTENT.use[T_GEOM]);

    // A zero depth or radius counts as no restraint and lets the whole term go off, while a basin
    // depth given as negative still counts.
    const struct {
        std::vector<std::string> lines;
        bool basin, wall, on;
    } switches[] = {
        {{"BASIN 0 2.0"}, false, false, false},
        {{"BASIN -3 2.0"}, true, false, true},
        {{"WALL 0"}, false, false, false},
        {{"WALL 12.5"}, false, true, true},
        {{}, false, false, false},
        {{"RESTRAIN-POSITIONS 1"}, false, false, false},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.lines.empty() ? "none" : s.lines[0]);
        // Clears the radius an earlier case may have left, so that the outcome depends on this
        // case's lines alone.
        RESTRN.rwall = 0;
        set_lines(s.lines);
        POTENT.use[T_GEOM] = true;
        restrain();
        EXPECT_EQ(RESTRN.use_basin, s.basin);
        EXPECT_EQ(RESTRN.use_wall, s.wall);
        EXPECT_EQ(POTENT.use[T_GEOM], s.on);
    }
}

TEST(MmRestraintsDeath, LimitsAndAtomsOutsideTheModel) {
    setup_butane();
    std::vector<std::string> many(501, "RESTRAIN-DISTANCE 1 4 3.0");
    // The block runs in a child process, so its keywords do not reach the later checks. Standard
    // output is sent to standard error because that is the stream the pattern is matched against.
    // Exit code 3 would mean that restrain returned instead of stopping with 143.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            set_lines(many);
            restrain();
            std::exit(3);
        },
        testing::ExitedWithCode(143), "RESTRAIN  --  Too many Distance Restraints; Increase MAXFIX.*FELDOR is Unable");
    // Butane has 14 atoms, so 15 is the first number outside the model.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            set_lines({"RESTRAIN-DIHEDRAL 1 2 3 15"});
            restrain();
            std::exit(3);
        },
        testing::ExitedWithCode(143), "RESTRAIN  --  Atom      15 is not in the Model.*FELDOR is Unable");
    // 500 of a kind are held
    set_lines(std::vector<std::string>(500, "RESTRAIN-POSITION 1"));
    restrain();
    EXPECT_EQ(RESTRN.ipfix.size(), 500u);
}

// The restraint term is on exactly when restraints were given.
TEST(MmGeomRestraints, SwitchFollowsTheKeywords) {
    setup_butane("WALL 0\nBASIN 0 1.0\n");
    EXPECT_FALSE(POTENT.use[T_GEOM]);
    setup_butane("RESTRAIN-DISTANCE 1 4\n");
    EXPECT_TRUE(POTENT.use[T_GEOM]);
    double e = 0;
    analysis(e);
    EXPECT_EQ(ACTION.n[T_GEOM], 1);
    EXPECT_EQ(ENERGI.e[T_GEOM], 0.0);  // restrained to its own distance
}

namespace {

struct GeomCase {
    std::string name, lines;
    double energy;
    int count;
};

// The cases of restraint_cases.txt with the values restraint_reference.py gives for them.
std::vector<GeomCase> geom_cases() {
    // Filled from triples of name, energy and count separated by white space, so a case name
    // cannot contain a blank.
    std::map<std::string, std::pair<double, int>> ref;
    std::istringstream r(slurp(DATA + "restraint_reference.txt"));
    std::string name;
    double e;
    int n;
    while (r >> name >> e >> n) ref[name] = {e, n};
    std::vector<GeomCase> cases;
    std::istringstream c(slurp(DATA + "restraint_cases.txt"));
    std::string line;
    while (std::getline(c, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A case reads as a name, a bar, then keyword lines separated by semicolons. The blanks
        // before the bar are cut from the name so that it matches its key in ref.
        const size_t bar = line.find('|');
        std::string nm = line.substr(0, bar), rest = line.substr(bar + 1);
        nm.erase(nm.find_last_not_of(' ') + 1);
        std::string keys;
        std::istringstream parts(rest);
        for (std::string p; std::getline(parts, p, ';');) keys += p + "\n";
        // This check has to come before the lookups below, because ref[nm] adds an empty entry for
        // an unknown name and would hide the gap from the size comparison at the end.
        EXPECT_TRUE(ref.count(nm)) << nm;
        cases.push_back({nm, keys, ref[nm].first, ref[nm].second});
    }
    EXPECT_EQ(cases.size(), ref.size());
    return cases;
}

// The value is read from the shared ENERGI table, so a caller must keep it before the next
// evaluation replaces it.
double geom_energy() {
    egeom();
    return ENERGI.e[T_GEOM];
}

}  // namespace

// Energies and counts of every restraint form against the independent evaluation; the three
// variants agree and the analysis partition sums to the energy.
TEST(MmGeomRestraints, EnergiesAndCountsMatchReference) {
    for (const GeomCase& c : geom_cases()) {
        SCOPED_TRACE(c.name);
        setup_butane("INACTIVE 1 2 5 6 7\n" + c.lines);
        ASSERT_TRUE(POTENT.use[T_GEOM]);
        double e = 0;
        analysis(e);
        // Absolute below an energy of 1 and relative above it: an energy of 250 is allowed 2.5e-8.
        const double tol = 1e-10 * std::max(1.0, std::fabs(c.energy));
        EXPECT_NEAR(ENERGI.e[T_GEOM], c.energy, tol);
        EXPECT_EQ(ACTION.n[T_GEOM], c.count);
        double sum = 0;
        for (int i = 1; i <= ATOMST.n; ++i) sum += ANALYZ.a[T_GEOM][size_t(i)];
        EXPECT_NEAR(sum, c.energy, tol);
        EXPECT_NEAR(geom_energy(), c.energy, tol);
        std::vector<double> g;
        gradient(e, g);
        EXPECT_NEAR(ENERGI.e[T_GEOM], c.energy, tol);
    }
}

// Gradients against central differences of the energy; the Hessian rows of every active atom
// against central differences of the gradient, except where a flat bottom is met (there the rows
// keep the curvature 2f, checked below).
TEST(MmGeomRestraints, GradientAndHessianRowsAgreeWithDifferences) {
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    const double h = 1e-5;
    for (const GeomCase& c : geom_cases()) {
        SCOPED_TRACE(c.name);
        setup_butane("INACTIVE 1 2 5 6 7\n" + c.lines);
        const int n = ATOMST.n;
        egeom1();
        // A copy, since later evaluations write into the same DERIV array.
        const auto g = DERIV.d[T_GEOM];
        for (int i = 1; i <= n; ++i)
            for (int m = 0; m < 3; ++m) {
                // The saved coordinate is put back as it was, not reached by adding h again, so
                // rounding does not build up over the atoms.
                const double x0 = xyz[m][i];
                xyz[m][i] = x0 + h;
                const double ep = geom_energy();
                xyz[m][i] = x0 - h;
                const double em = geom_energy();
                xyz[m][i] = x0;
                EXPECT_NEAR(g[size_t(i)][size_t(m)], (ep - em) / (2 * h), 1e-5 * std::max(1.0, std::fabs(ep)))
                    << i << " " << m;
            }
        // These cases leave after their gradient check, because differences of a vanishing
        // gradient give 0 where the rows keep 2f.
        if (c.name == "dist_inside" || c.name == "dihedral_across") continue;
        for (int i = 1; i <= n; ++i) {
            if (!USAGE.use[size_t(i)]) continue;
            // The three rows, for x, y and z of atom i, are zeroed so that nothing from the atom
            // before remains in them.
            for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
            egeom2(i);
            for (int m = 0; m < 3; ++m) {
                const double x0 = xyz[m][i];
                xyz[m][i] = x0 + h;
                egeom1();
                // Has to be copied before the second egeom1 call, which overwrites the array.
                const auto gp = DERIV.d[T_GEOM];
                xyz[m][i] = x0 - h;
                egeom1();
                const auto gm = DERIV.d[T_GEOM];
                xyz[m][i] = x0;
                for (int k = 1; k <= n; ++k)
                    for (int q = 0; q < 3; ++q) {
                        const double fd = (gp[size_t(k)][size_t(q)] - gm[size_t(k)][size_t(q)]) / (2 * h);
                        EXPECT_NEAR(HESSN.h[size_t(m)][size_t(k)][size_t(q)], fd, 1e-4 * std::max(1.0, std::fabs(fd)))
                            << "row " << i << "," << m << " atom " << k << "," << q;
                    }
            }
        }
    }
}

// Inside a flat bottom the energy and gradient vanish but the rows carry 2f along the bond.
TEST(MmGeomRestraints, FlatBottomKeepsItsCurvature) {
    // The 1-4 distance is about 3.91, between the bounds 3.5 and 4.5, so the restraint exerts no
    // force.
    setup_butane("RESTRAIN-DISTANCE 1 4 3.5 4.5 30\n");
    egeom1();
    for (int i = 1; i <= ATOMST.n; ++i)
        for (double v : DERIV.d[T_GEOM][size_t(i)]) EXPECT_EQ(v, 0.0);
    for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
    egeom2(1);
    const double s[3] = {ATOMST.x[1] - ATOMST.x[4], ATOMST.y[1] - ATOMST.y[4], ATOMST.z[1] - ATOMST.z[4]};
    const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    for (int m = 0; m < 3; ++m)
        for (int q = 0; q < 3; ++q) {
            // With f = 30 the curvature 2f is 60, projected on the direction of the pair. The
            // block of atom 4 is the negative of that of atom 1, so moving both atoms together
            // costs nothing.
            EXPECT_NEAR(HESSN.h[size_t(m)][1][size_t(q)], 60.0 * s[m] * s[q] / r2, 1e-10);
            EXPECT_NEAR(HESSN.h[size_t(m)][4][size_t(q)], -60.0 * s[m] * s[q] / r2, 1e-10);
        }
}

// The energy report carries the restraint line; individual terms print with debug.
TEST(MmGeomRestraints, ReportLine) {
    setup_butane("INACTIVE 1 2 5 6 7\nRESTRAIN-DISTANCE 1 4 3.0 3.5 20\nRESTRAIN-POSITION 4 3.5 -1.4 0.1\nWALL 5.0\n");
    testing::internal::CaptureStdout();
    analyze();
    const std::string out = testing::internal::GetCapturedStdout();
    char line[80];
    // Built from the computed values, so this checks the label and column widths of the report,
    // not the energy itself.
    std::snprintf(line, sizeof line, " Geometric Restraints%26.4f%14d", ENERGI.e[T_GEOM], ACTION.n[T_GEOM]);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // One distance, one position and a wall term for each of the 14 atoms, the inactive ones
    // included.
    EXPECT_EQ(ACTION.n[T_GEOM], 16);
    INFORM.debug = true;
    testing::internal::CaptureStdout();
    double e = 0;
    analysis(e);
    const std::string dbg = testing::internal::GetCapturedStdout();
    INFORM.debug = false;
    EXPECT_NE(dbg.find(" Individual Interatomic Distance Restraint Terms :"), std::string::npos) << dbg;
    // The distance lies above the upper bound, so the energy is 20 x (3.9148 - 3.50)^2, about
    // 3.44.
    EXPECT_NE(dbg.find(" Distance     1-CT      4-CT           3.00    3.50    3.9148      3.4419"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find(" Individual Spherical Boundary Restraint Terms :"), std::string::npos) << dbg;
}

TEST(MmRotationLists, AtomsOnTheSideOfTheBase) {
    setup_butane();
    // The list leaves out the base itself and runs outwards from it: for 2-3 first the other
    // neighbours of atom 2 (1, 8, 9), then the hydrogens on atom 1 (5, 6, 7). A base with no other
    // neighbour, or a pair without a bond, gives an empty list.
    const struct {
        int base, partner;
        std::vector<int32_t> atoms;
    } cases[] = {
        {2, 3, {1, 8, 9, 5, 6, 7}},
        {3, 2, {4, 10, 11, 12, 13, 14}},
        {1, 2, {5, 6, 7}},
        {5, 1, {}},  // terminal bond
        {1, 3, {}},  // not bonded
    };
    for (const auto& c : cases) {
        rotlist(c.base, c.partner);
        EXPECT_EQ(ROTATET.rot, c.atoms) << c.base << "-" << c.partner;
        EXPECT_EQ(ROTATET.nrot, int(c.atoms.size()));
    }
    // in a ring the list goes round to the partner's side
    graph(8, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {1, 7}, {4, 8}});
    // From atom 1 the walk takes 6 and 7, then 5, then 4, then 3 and 8. Atom 2 is the partner and
    // is not listed, even though atom 3 leads to it.
    rotlist(1, 2);
    EXPECT_EQ(ROTATET.rot, (std::vector<int32_t>{6, 7, 5, 4, 3, 8}));
}
