// Reaction-path pieces: the path input and its stops, the alignment of the structures, the point
// list with the interpolated geometries, and the printed energy profile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/reactor.h"

namespace korvid {
namespace {

constexpr double BOHR = 0.529177249;

struct Printed {
    std::FILE* f = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    Printed() { set_unit_stream(6, f); }
    std::string text() {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) s += buf;
        return s;
    }
    ~Printed() {
        set_unit_stream(6, saved);
        std::fclose(f);
    }
};

std::string atom(int z, double x, double y, double zc) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d %.17g %.17g %.17g", z, x, y, zc);
    return buf;
}

// H2 at R = 1.3 bohr on z, then R = 1.5 bohr along x and shifted: one interpolated point.
std::vector<std::string> h2_path() {
    const double a = 0.65 * BOHR, b = 0.75 * BOHR;
    return {" $CONTRL VBTYP=TORMAL $END", " $REACTION", "1 2 2", "R = 1.3", atom(1, 0, 0, -a), atom(1, 0, 0, a), "R = 1.5",
            atom(1, 2 - b, 1, 0), atom(1, 2 + b, 1, 0), " $END"};
}

TEST(VbReaction, PathInputPointsAndGeometries) {
    ReactionPath path;
    {
        Printed out;
        ASSERT_TRUE(reaction_input(h2_path(), path));
        const std::string p = out.text();
        EXPECT_NE(p.find("Number of intermediate structures:          2\nNumber of LST points bewteen structures:    1\n"),
                  std::string::npos)
            << p;
    }
    EXPECT_EQ(path.ipoint, 1);
    EXPECT_EQ(path.ngeoms, 2);
    EXPECT_EQ(path.z[1], (std::vector<int>{1, 1}));
    aliall(path);
    // The second structure now lies along z about the origin, like the first.
    for (int s = 0; s < 2; ++s) {
        EXPECT_NEAR(path.xyz[s][0][0], 0, 1e-12);
        EXPECT_NEAR(path.xyz[s][0][1], 0, 1e-12);
        EXPECT_NEAR(path.xyz[s][0][2] + path.xyz[s][1][2], 0, 1e-12);
        EXPECT_LT(path.xyz[s][0][2], 0);
    }
    EXPECT_NEAR(path.xyz[1][1][2] - path.xyz[1][0][2], 1.5 * BOHR, 1e-12);
    const auto pts = reaction_points(path);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0], (std::array<int, 4>{1, 2, 1, 0}));
    EXPECT_EQ(pts[1], (std::array<int, 4>{1, 1, 2, 1}));
    EXPECT_EQ(pts[2], (std::array<int, 4>{2, 2, 2, 0}));
    const double want[] = {1.3, 1.4, 1.5};
    for (int p = 0; p < 3; ++p) {
        const auto g = intgeom(path, pts[p]);
        // Bond lengths exact to double precision (a single-precision weight is 1e-8 off).
        EXPECT_NEAR((g[1][2] - g[0][2]) / BOHR, want[p], 1e-14) << p;
    }
    // Three structures, two points between: 7 points.
    ReactionPath three = path;
    three.ngeoms = 3;
    three.ipoint = 2;
    three.xyz.push_back(path.xyz[1]);
    EXPECT_EQ(reaction_points(three).size(), 7u);
    // One structure: a single point, nothing interpolated; no points between: the structures alone.
    ReactionPath one = path;
    one.ngeoms = 1;
    EXPECT_EQ(reaction_points(one), (std::vector<std::array<int, 4>>{{1, 2, 1, 0}}));
    three.ipoint = 0;
    EXPECT_EQ(reaction_points(three), (std::vector<std::array<int, 4>>{{1, 1, 1, 0}, {2, 1, 2, 0}, {3, 1, 3, 0}}));
    EXPECT_NEAR((intgeom(three, {2, 1, 2, 0})[1][2] - intgeom(three, {2, 1, 2, 0})[0][2]) / BOHR, 1.5, 1e-14);
    // No $REACTION: nothing read.
    ReactionPath none;
    EXPECT_FALSE(reaction_input({" $CONTRL $END"}, none));
}

TEST(VbReaction, BadPathInputStops) {
    struct Case {
        std::vector<std::string> deck;
        const char* message;
    };
    const std::vector<Case> cases{
        {{" $REACTION", "1 two 2"}, "ERROR IN READING IPOINT,NGEOMS,NATOMS(.|\n)*REACTOR01"},
        {{" $REACTION"}, "REACTOR01"},
        {{" $REACTION", "1 -2 2"}, "ERROR IN REACTION INPUT FOR IPOINT,NGEOMS OR NATOMS(.|\n)*REACTOR02"},
        {{" $REACTION", "1 2 501"}, "REACTOR03"},
        {{" $REACTION", "1 1 2", "title", "1 0 0 0", "1 0 0 x"}, "REACTOR03"},
        {{" $REACTION", "1 1 2", "title", "1 0 0 0"}, "REACTOR03"},
    };
    ENDPAUSE = 0;
    for (const Case& c : cases) {
        ReactionPath p;
        EXPECT_EXIT((set_unit_stream(6, stderr), reaction_input(c.deck, p)), testing::ExitedWithCode(911 & 255), c.message)
            << c.deck.back();
    }
    ReactionPath many;
    many.ngeoms = 3;
    many.ipoint = 500;
    EXPECT_EXIT((set_unit_stream(6, stderr), reaction_points(many)), testing::ExitedWithCode(911 & 255),
                "TOO MANY POINTS \\( > 1000\\) ON THE REACTION PATH(.|\n)*REACTOR03");
}

TEST(VbReaction, EnergyProfileAndBarChart) {
    Printed out;
    // Energies exact in binary, so that the bar lengths are exact too.
    energy_profile({-1.0, -1.25, -0.75, -1.125, -0.875, -1.0625, -1.1875});
    const std::string p = out.text();
    const std::string want = "Energy profile\n"
                             "            1           2           3           4           5           6\n"
                             "     -1.00000    -1.25000    -0.75000    -1.12500    -0.87500    -1.06250\n"
                             "            7\n"
                             "     -1.18750\n"
                             " \n"
                             "      1|" + std::string(25, '*') + std::string(25, ' ') + "\n"
                             "      2|" + std::string(50, ' ') + "\n"
                             "      3|" + std::string(50, '*') + "\n";
    EXPECT_EQ(p.substr(0, want.size()), want) << p;
    // (E - Emin) * 50 / (Emax - Emin) truncated towards zero: point 4 is 12.5 -> 12.
    EXPECT_NE(p.find("      4|" + std::string(12, '*') + std::string(38, ' ') + "\n"), std::string::npos) << p;
}

}  // namespace
}  // namespace korvid
