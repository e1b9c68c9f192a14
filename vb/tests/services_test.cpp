// Package services: keyword search, random numbers, binomial tables, paths, unit map and the
// copy of the $TORMAL group.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "vb/package.h"
#include "vb/vb.h"

namespace korvid {
namespace {

// Calls the services directly and compares them with hand-made lines, closed formulas or fixed
// strings. Several of them keep state between calls, which sets the order inside the tests: loctor
// leaves a read position in the open unit, vbrand goes on from its last value, yanghui and setabl
// fill the binomial tables before they are read, and iovbinit runs before units are looked up by
// name.
TEST(VbLoctor, ColumnRulesOfTheSearch) {
    std::string at79(78, ' ');
    at79 += "$X";  // "$X" would end in column 80
    std::string at78(77, ' ');
    at78 += "$X";  // ends in column 79
    struct Case {
        std::vector<std::string> lines;
        int expect;
    } cases[] = {
        {{"$TORMAL", "x"}, 0},
        {{"first", "  some $TORMAL text"}, 1},
        {{at79}, -1},
        {{at79, at78}, 1},
        {{"$TORMA"}, -1},
    };
    for (const auto& c : cases) {
        // Cases built from at79 search for $X, the others for $TORMAL. The result is a 0-based
        // line index or -1: for at79 followed by at78 the first line is passed over, because its
        // match ends in column 80, and the second gives 1.
        const std::string key = c.lines[0].find("$X") != std::string::npos ? "$X" : "$TORMAL";
        EXPECT_EQ(loctor_index(c.lines, key, int(key.size())), c.expect) << c.lines[0];
    }
}

TEST(VbLoctor, LeavesTheFileAfterTheLineFound) {
    const std::string path = testing::TempDir() + "vb_loctor_" + std::to_string(getpid()) + ".V80";
    // vbopen_text keeps the lines of a file that exists, as the reopening at the end of this test
    // relies on, so a leftover file has to go first.
    std::remove(path.c_str());
    ASSERT_TRUE(vbopen_text(80, path));
    for (const char* l : {"#! VB(2)/STO-3G", "", "$RESTARTFILE", "old.V84", "$END"}) vbwrite_line(80, l);
    int32_t found = -1;
    // The unit stands after the last line written, so loctor has to go back to the top to find the
    // keyword. The 12 is the length of the keyword.
    loctor(80, "$RESTARTFILE", 12, found, 0);
    ASSERT_EQ(found, 1);
    std::string next;
    ASSERT_TRUE(vbread_line(80, next));
    EXPECT_EQ(next, "old.V84");
    loctor(80, "$NOSUCH", 7, found, 0);
    EXPECT_EQ(found, 0);
    // A second search starts again from the top.
    loctor(80, "#!", 2, found, 0);
    EXPECT_EQ(found, 1);
    // The line after the route is blank: the read must succeed and give an empty string, which is
    // not the same as the end of the file.
    ASSERT_TRUE(vbread_line(80, next));
    EXPECT_EQ(next, "");
    vbclose(80);
    // The lines were written to the file itself.
    ASSERT_TRUE(vbopen_text(80, path));
    loctor(80, "$END", 4, found, 0);
    EXPECT_EQ(found, 1);
    vbclose(80);
}

TEST(VbRandom, SequenceOfTheGenerator) {
    // A seed of 0 means 1 just on the first call; without the reset, a value left by earlier use
    // would be continued instead.
    vbrand_reset();
    // Seed 0 on the first call starts from v = 1.
    const double first = vbrand(0);
    const double x = 10000000.0 * std::abs(std::sin(100.0));
    EXPECT_DOUBLE_EQ(first, x - std::trunc(x));
    const double r1 = vbrand(425001);
    const double y = 10000000.0 * std::abs(std::sin(100.0 * 425001.0));
    EXPECT_DOUBLE_EQ(r1, y - std::trunc(y));
    // Later calls with 0 continue from the value returned last.
    const double r2 = vbrand(0);
    const double z = 10000000.0 * std::abs(std::sin(100.0 * r1));
    EXPECT_DOUBLE_EQ(r2, z - std::trunc(z));
    EXPECT_GE(r2, 0.0);
    EXPECT_LT(r2, 1.0);
}

TEST(VbBinomials, TablesAgreeWithTheClosedForms) {
    yanghui();
    setabl();
    // The tolerance is relative: for n = 30, k = 15 the value 155117520 may be off by about
    // 0.00016, while small entries are held far tighter.
    for (int n = 0; n <= 30; ++n)
        for (int k = 0; k <= std::min(n, 18); ++k) EXPECT_NEAR(double(ncombi(n, k)), binomi(n, k), 1e-12 * binomi(n, k)) << n << " " << k;
    EXPECT_EQ(binomi(3, 5), 0.0);
    EXPECT_EQ(binomi(7, 0), 1.0);
    for (int j = 0; j <= 3; ++j) {
        EXPECT_EQ(NFACT.b[1][j], 1.0);
        // Entry b[i][j] is the binomial of i + j over j + 1, so b[3][1] is 4 over 2, or 6. Column
        // 0 reduces to i itself, which the last loop follows up to 200.
        for (int i = 1; i <= 40; ++i) EXPECT_DOUBLE_EQ(NFACT.b[i][j], binomi(i + j, j + 1)) << i << " " << j;
    }
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(NFACT.b[i][0], double(i));
}

TEST(VbPaths, JoinAndUnitMap) {
    std::string out = "unchanged";
    pathst(out, "/opt/tormal", "/MAP/MAP", "0402t", 5);
    EXPECT_EQ(out, std::string("/opt/tormal/MAP/MAP0402t").append(80 - 24, ' '));
    std::string untouched = "keep";
    // The joined path would have 80 + 2 + 1 = 83 characters, more than the 80 columns, and pathst
    // then leaves its output as it was.
    pathst(untouched, std::string(80, 'x'), "/a", "b", 1);
    EXPECT_EQ(untouched, "keep");
    iovbinit();
    int32_t u = -5;
    getiounit("IOENGI", u);
    EXPECT_EQ(u, 80);
    getiounit("IOMAP", u);
    EXPECT_EQ(u, 79);
    // An unknown name leaves u alone, so the 79 expected next is still the answer for IOMAP.
    getiounit("NOSUCH", u);
    EXPECT_EQ(u, 79);
    EXPECT_EQ(FILNAM.ext[9], "V80");
}

TEST(VbInputCopy, GroupLinesAndTheirEnd) {
    struct Case {
        std::vector<std::string> deck;
        bool check;
        int32_t flag;
        size_t lines;
    } cases[] = {
        {{" $CONTRL VBTYP=TORMAL $END", " $TORMAL", "#! VB(2)/STO-3G", "", "H2", " $END"}, false, 1, 3},
        {{" $TORMAL", " $END"}, false, 0, 0},             // empty group
        {{" $TORMAL", "#! VB(2)"}, false, 0, 0},          // no $END
        {{" $TORMAL", "#! VB(2)", " $END"}, true, 0, 0},  // CHECK run: echoed, not copied
        {{"  $TORMAL", "#! VB(2)", " $END"}, false, 0, 0},  // the group word must start in column 2
    };
    for (const auto& c : cases) {
        std::vector<std::string> copied;
        std::FILE* f = std::tmpfile();
        std::FILE* saved = unit_stream(6);
        set_unit_stream(6, f);
        // Unit 6 points to a temporary file during the call because the lines are echoed there.
        // The blank line inside the first deck counts, which makes its 3 copied lines.
        const int32_t flag = yrvinput_lines(c.deck, c.check, copied);
        set_unit_stream(6, saved);
        std::fclose(f);
        EXPECT_EQ(flag, c.flag) << c.deck[0];
        EXPECT_EQ(copied.size(), c.lines);
    }
    std::vector<std::string> copied;
    yrvinput_lines({" $TORMAL", "#! VB(2)/STO-3G", " $END"}, false, copied);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].size(), 80u);
    EXPECT_EQ(copied[0].substr(0, 15), "#! VB(2)/STO-3G");
}

}  // namespace
}  // namespace korvid
