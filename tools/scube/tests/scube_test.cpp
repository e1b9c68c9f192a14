// scubesplit and scubemerge run as a user runs them, on a small sparse cube: three fragment
// boxes that tile a 5 x 4 x 7 grid.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One block of the sparse file. Indices count from 1 and both ends belong to the box.
struct Box {
    int frag, ilo, ihi, jlo, jhi, klo, khi;
};

// With N3 = 7 a k-run does not fit one output line of six, so the line breaks inside and at the
// end of a run are both exercised.
const int N1 = 5, N2 = 4, N3 = 7;
const double O[3] = {-1.5, -2.0, 0.25};
const double A[3][3] = {{0.5, 0.0, 0.0}, {0.0, 0.75, 0.0}, {0.1, 0.0, 0.6}};

struct AtomRec {
    int frag, z;
    double q, x, y, zc;
};
// Fragment 1 owns two atoms and the others one each, so the atom counts in the split cubes differ.
const std::vector<AtomRec> ATOMS = {
    {1, 8, 8.0, 0.0, 0.0, 0.1}, {1, 1, 1.0, 0.0, 1.43, 1.1}, {2, 6, 6.0, 1.2, -0.4, 2.0}, {3, 7, 7.0, -0.8, 0.9, 3.3}};

// A value with a spread of signs and exponents, different for every box and point.
double value(int box, int i, int j, int k) {
    // The power of ten runs from -4 to 2. For box 0 at point 1, 1, 1 it is 3 % 7 - 4 = -1, which
    // scales sin(4.9) to about -0.098.
    return std::sin(1.7 * i + 2.3 * j + 0.9 * k + box) * std::pow(10.0, (i + j + k + box) % 7 - 4);
}

// Builds the sparse file in the order the tools read it: title, counts and origin, axes, atoms,
// then each box header with its values. A negative nfrag_header writes the real number of boxes.
std::string sparse_text(const std::vector<Box>& boxes, int nfrag_header = -1) {
    std::ostringstream s;
    char line[256];
    s << "water trimer density                                   \n";
    std::snprintf(line, sizeof line, "%6d%6d%12.6f%12.6f%12.6f\n", nfrag_header < 0 ? int(boxes.size()) : nfrag_header,
                  int(ATOMS.size()), O[0], O[1], O[2]);
    s << line;
    const int n[3] = {N1, N2, N3};
    for (int ax = 0; ax < 3; ++ax) {
        std::snprintf(line, sizeof line, "%6d%6d%12.6f%12.6f%12.6f\n", ax + 1, n[ax], A[ax][0], A[ax][1], A[ax][2]);
        s << line;
    }
    for (const AtomRec& a : ATOMS) {
        std::snprintf(line, sizeof line, "%6d%6d%12.6f%12.6f%12.6f%12.6f\n", a.frag, a.z, a.q, a.x, a.y, a.zc);
        s << line;
    }
    for (size_t b = 0; b < boxes.size(); ++b) {
        const Box& x = boxes[b];
        std::snprintf(line, sizeof line, "%6d%6d%6d%6d%6d%6d%6d%6d\n", x.frag, 0, x.ilo, x.ihi, x.jlo, x.jhi, x.klo,
                      x.khi);
        s << line;
        // The column count runs through the whole box and does not restart with a k-run. Box 1 of
        // the tiling has 2 * 4 * 7 = 56 values, nine lines of six and one of two, so the tools
        // cannot copy the input's line breaks and must make their own.
        int col = 0;
        for (int i = x.ilo; i <= x.ihi; ++i)
            for (int j = x.jlo; j <= x.jhi; ++j)
                for (int k = x.klo; k <= x.khi; ++k) {
                    std::snprintf(line, sizeof line, "%13.6e", value(int(b), i, j, k));
                    s << line;
                    if (++col % 6 == 0) s << '\n';
                }
        if (col % 6) s << '\n';
    }
    // Both tools stop after the number of blocks in the header, so this closing line is never
    // parsed as a block.
    s << " $END\n";
    return s.str();
}

// The first box takes planes 1 and 2 whole and the other two share planes 3 to 5 by their j range.
// That is 56 + 42 + 42 = 140 points, the 5 * 4 * 7 of the grid with no overlap.
const std::vector<Box> TILING = {{1, 1, 2, 1, 4, 1, 7}, {2, 3, 5, 1, 2, 1, 7}, {3, 3, 5, 3, 4, 1, 7}};

// The value the sparse file holds for a point, read back through the same 6-decimal text.
double stored(int box, int i, int j, int k) {
    // The tools see only the rounded text, and rounding twice can differ from rounding once:
    // 1.2345648 is stored as 1.234565, which may print as 1.23457 where the direct result is
    // 1.23456. Expected values must take the same route.
    char t[32];
    std::snprintf(t, sizeof t, "%13.6e", value(box, i, j, k));
    return std::strtod(t, nullptr);
}

// The full cube as it must come out: every point the sum over the boxes that hold it.
std::string expected_merge(const std::vector<Box>& boxes) {
    std::ostringstream s;
    char line[256];
    s << "water trimer density                                   \n\n";
    // The full cube's header carries the atom count alone, without the fragment count that stands
    // first in the sparse file.
    std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f\n", int(ATOMS.size()), O[0], O[1], O[2]);
    s << line;
    const int n[3] = {N1, N2, N3};
    for (int ax = 0; ax < 3; ++ax) {
        std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f\n", n[ax], A[ax][0], A[ax][1], A[ax][2]);
        s << line;
    }
    for (const AtomRec& a : ATOMS) {
        std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f%12.6f\n", a.z, a.q, a.x, a.y, a.zc);
        s << line;
    }
    for (int i = 1; i <= N1; ++i)
        for (int j = 1; j <= N2; ++j) {
            // One k-run of 7: a line of 6 values and a line of 1.
            for (int k = 1; k <= N3; ++k) {
                // Starting from zero and adding in box order repeats the additions of scubemerge,
                // so even the rounding of overlapping sums agrees.
                double v = 0;
                for (size_t b = 0; b < boxes.size(); ++b) {
                    const Box& x = boxes[b];
                    if (i >= x.ilo && i <= x.ihi && j >= x.jlo && j <= x.jhi && k >= x.klo && k <= x.khi)
                        v += stored(int(b), i, j, k);
                }
                std::snprintf(line, sizeof line, "%13.5e", v);
                s << line;
                if (k == 6 || k == N3) s << '\n';
            }
        }
    return s.str();
}

// Gives each test its own folder, named after the process and the test, so that runs side by side
// do not share files.
class ScubeTools : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("scube_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run under the same process number would bring in old cubes
        // and upset the checks on which files exist.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The temporary stream is closed at the end of the statement, so the text is complete on disk
    // before a tool is started.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream f(dir / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Runs a shell command line in the test folder; returns the exit status.
    int sh(const std::string& cmd) {
        // A command ended by a signal gives -1, which no tool uses as an exit status.
        int st = std::system(("cd '" + dir.string() + "' && " + cmd).c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    fs::path dir;
};

const std::string MERGE = SCUBEMERGE_PATH;
const std::string SPLIT = SCUBESPLIT_PATH;

TEST_F(ScubeTools, MergeRebuildsTheFullGridAndPassesChangeNothing) {
    write("w.scube", sparse_text(TILING));
    ASSERT_EQ(sh(MERGE + " < w.scube > one.cube 2> one.err"), 0);
    EXPECT_EQ(read("one.cube"), expected_merge(TILING));
    EXPECT_EQ(read("one.err").find("Doing pass"), std::string::npos);
    EXPECT_EQ(read("one.err").find("Writing data"), std::string::npos);
    EXPECT_NE(read("one.err").find("Converted 3 fragments in 1 pass(es).\r\n"), std::string::npos);

    // Slabs 1-2, 3-4, 5 of the first axis: the same cube, the messages only on standard error.
    ASSERT_EQ(sh(MERGE + " 3 < w.scube > three.cube 2> three.err"), 0);
    // The slab thickness is (5 - 1) / 3 + 1 = 2, so the last slab holds a single plane. Equal
    // files show that joining slabs of unequal size leaves no mark.
    EXPECT_EQ(read("three.cube"), read("one.cube"));
    const std::string err = read("three.err");
    for (const char* m : {"Doing pass 1\r\n", "Doing pass 2\r\n", "Doing pass 3\r\n", "Writing data...\r\n",
                          "Converted 3 fragments in 3 pass(es).\r\n"})
        EXPECT_NE(err.find(m), std::string::npos) << m;
    // More passes than planes: the empty slabs write nothing.
    ASSERT_EQ(sh(MERGE + " 9 < w.scube > nine.cube 2>/dev/null"), 0);
    // Nine passes give a thickness of 1, and passes 6 to 9 begin beyond plane 5, so their write
    // loops do not run.
    EXPECT_EQ(read("nine.cube"), read("one.cube"));
}

TEST_F(ScubeTools, MergeAddsOverlappingBoxesAndZeroesUncoveredPoints) {
    std::vector<Box> boxes = TILING;
    // Two passes make slabs of planes 1 to 3 and 4 to 5. This box covers planes 2 to 4, so its sum
    // is also split between two slabs.
    boxes.push_back({4, 2, 4, 2, 3, 3, 5});  // overlaps all three
    write("w.scube", sparse_text(boxes));
    ASSERT_EQ(sh(MERGE + " 2 < w.scube > m.cube 2>/dev/null"), 0);
    EXPECT_EQ(read("m.cube"), expected_merge(boxes));

    // The only box lies inside the grid, which leaves border points that no block touches. They
    // must come out as zeros in the usual 13 columns.
    std::vector<Box> holes = {{1, 2, 3, 2, 3, 2, 6}};
    write("h.scube", sparse_text(holes));
    ASSERT_EQ(sh(MERGE + " < h.scube > h.cube 2>/dev/null"), 0);
    const std::string got = read("h.cube");
    EXPECT_EQ(got, expected_merge(holes));
    EXPECT_NE(got.find("  0.00000e+00"), std::string::npos);
}

TEST_F(ScubeTools, SplitWritesOneCubePerBlockWithItsOriginAndAtoms) {
    write("w.scube", sparse_text(TILING));
    ASSERT_EQ(sh(SPLIT + " w 2> split.err"), 0);
    EXPECT_NE(read("split.err").find("Scanned 3 fragments.\r\n"), std::string::npos);
    for (size_t b = 0; b < TILING.size(); ++b) {
        const Box& x = TILING[b];
        std::ostringstream s;
        char line[256];
        s << "water trimer density                                   "
          << " monomer " << x.frag << "\n\n";
        int count = 0;
        for (const AtomRec& a : ATOMS) count += a.frag == x.frag;
        double org[3];
        // The same shift as in scubesplit: box 2 starts at plane 3 and gets x = -1.5 + 2 * 0.5 =
        // -0.5.
        for (int c = 0; c < 3; ++c)
            org[c] = O[c] + (x.ilo - 1) * A[0][c] + (x.jlo - 1) * A[1][c] + (x.klo - 1) * A[2][c];
        std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f\n", count, org[0], org[1], org[2]);
        s << line;
        const int len[3] = {x.ihi - x.ilo + 1, x.jhi - x.jlo + 1, x.khi - x.klo + 1};
        for (int ax = 0; ax < 3; ++ax) {
            std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f\n", len[ax], A[ax][0], A[ax][1], A[ax][2]);
            s << line;
        }
        for (const AtomRec& a : ATOMS)
            if (a.frag == x.frag) {
                std::snprintf(line, sizeof line, "%5d%12.6f%12.6f%12.6f%12.6f\n", a.z, a.q, a.x, a.y, a.zc);
                s << line;
            }
        for (int i = x.ilo; i <= x.ihi; ++i)
            for (int j = x.jlo; j <= x.jhi; ++j)
                for (int k = x.klo; k <= x.khi; ++k) {
                    std::snprintf(line, sizeof line, "%13.5e", stored(int(b), i, j, k));
                    s << line;
                    // The line break counts from the box's own first k, not from the index in the
                    // full grid.
                    if (k - x.klo + 1 == 6 || k == x.khi) s << '\n';
                }
        EXPECT_EQ(read("w." + std::to_string(b + 1) + ".cube"), s.str()) << "block " << b + 1;
    }
}

TEST_F(ScubeTools, SplitSelectsBlocksByFragmentNumberAndNamesThemByPosition) {
    // Blocks 1 and 3 belong to fragment 2; the names follow the blocks' places in the file.
    std::vector<Box> boxes = {{2, 1, 2, 1, 4, 1, 7}, {1, 3, 5, 1, 2, 1, 7}, {2, 3, 5, 3, 4, 1, 7}};
    write("w.scube", sparse_text(boxes));
    ASSERT_EQ(sh(SPLIT + " w 2 2>/dev/null"), 0);
    EXPECT_TRUE(fs::exists(dir / "w.1.cube"));
    EXPECT_FALSE(fs::exists(dir / "w.2.cube"));
    EXPECT_TRUE(fs::exists(dir / "w.3.cube"));
    // A result of 0 from rfind with start 0 means the file begins with this text. The final 1 is
    // the atom count of fragment 2, although this is block 3.
    EXPECT_EQ(read("w.3.cube").rfind("water trimer density                                    monomer 2\n\n    1", 0),
              0u);
    // A fragment argument equal to NFRAG is accepted; NFRAG + 1 writes nothing.
    ASSERT_EQ(sh(SPLIT + " w 3 2>/dev/null"), 0);
    // No block carries number 3, so the run above wrote nothing and these cubes are left from the
    // first run. They are removed so that the next check sees only what the refused run does.
    fs::remove(dir / "w.1.cube");
    fs::remove(dir / "w.3.cube");
    EXPECT_EQ(sh(SPLIT + " w 4 2>/dev/null"), 1);
    EXPECT_FALSE(fs::exists(dir / "w.1.cube"));
}

TEST_F(ScubeTools, FailuresEndWithTheirOwnStatus) {
    const std::string good = sparse_text(TILING);
    write("w.scube", good);
    // A block cut short in its values, and one cut inside its eight integers.
    const size_t second_block = good.find("     2     0     3");
    const size_t second_atom = good.find("     1     1    1.000000");
    ASSERT_NE(second_block, std::string::npos);
    ASSERT_NE(second_atom, std::string::npos);
    // Cutting 40 characters back passes the short last line and reaches into the ninth, so 53 of
    // the 56 values are whole and the next read fails.
    write("v.scube", good.substr(0, second_block - 40));
    // Fourteen characters keep the first two integers of the header and only blanks of the third.
    write("b.scube", good.substr(0, second_block + 14));
    // The cut falls in the first axis line after its first three items, so the header total cannot
    // reach 20.
    write("h.scube", good.substr(0, good.find('\n', good.find('\n') + 1) + 20));
    // The second atom keeps its two integers and a shortened charge, three of the six items.
    write("a.scube", good.substr(0, second_atom + 20));
    struct Case {
        std::string cmd;
        int status;
    };
    // The same damaged file gives each tool its own status, such as 3 and 1 for the header. The
    // argument x reads as 0 and is refused like 0 itself, and a pipe fails with two passes because
    // its position cannot be taken.
    const std::vector<Case> cases = {
        {SPLIT + " w -1", 1},
        {SPLIT + " w 4", 1},
        {SPLIT, 2},
        {SPLIT + " nosuch", 2},
        {SPLIT + " h", 3},
        {SPLIT + " a", 5},
        {SPLIT + " b", 6},
        {SPLIT + " v", 8},
        {MERGE + " < h.scube", 1},
        {MERGE + " < a.scube", 2},
        {MERGE + " < b.scube", 4},
        {MERGE + " < v.scube", 5},
        {MERGE + " 0 < w.scube", 6},
        {MERGE + " -2 < w.scube", 6},
        {MERGE + " x < w.scube", 6},
        {"cat w.scube | " + MERGE + " 2", 8},
    };
    // The shell reports the last command of a pipeline, so the piped case gives the status of
    // scubemerge and not that of cat.
    for (const Case& c : cases) EXPECT_EQ(sh(c.cmd + " > /dev/null 2>&1"), c.status) << c.cmd;
    // One pass reads a pipe well.
    EXPECT_EQ(sh("cat w.scube | " + MERGE + " > p.cube 2>/dev/null"), 0);
    EXPECT_EQ(read("p.cube"), expected_merge(TILING));
}

TEST_F(ScubeTools, MergeRefusesABoxOutsideTheGrid) {
    // The boxes break the limits one at a time: j up to 5 of 4, j from 0, and k up to 8 of 7.
    for (Box bad : {Box{1, 1, 5, 1, 5, 1, 7}, Box{1, 1, 5, 0, 4, 1, 7}, Box{1, 1, 5, 1, 4, 2, 8}}) {
        write("x.scube", sparse_text({bad}));
        EXPECT_EQ(sh(MERGE + " < x.scube > /dev/null 2>&1"), 7) << bad.jlo << " " << bad.jhi << " " << bad.khi;
    }
}

}  // namespace
