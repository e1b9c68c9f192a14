// The head of the package input: scanners, route keywords and the method word.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "vb/package.h"

namespace korvid {
namespace {

// Runs the head of the input through its readers from the bottom up: scanners that cut text into
// numbers and words, parmthd on one method word, setkeyval on a list of route words, and precalc
// on a whole deck. Text positions are 1-based, and a scan can start where the last one stopped.
// The last three leave results in the global GENCTL, which is set to a fresh Genctl{} before a run
// so that values of an earlier case can't pass for new ones.
TEST(VbScanners, NumbersAndWords) {
    struct NumCase {
        std::string text;
        int pos, value, ndig, end;
    } nums[] = {
        {"VB(04)", 1, 4, 1, 6},     // the leading 0 is passed over, the number ends on ")"
        {"CASVB(4,3)", 1, 4, 1, 8},
        {"CASVB(4,3)", 8, 3, 1, 10},
        {"0", 1, 0, 0, 1},           // a lone 0 is not a number
        {"VB(12)", 1, 12, 2, 6},
    };
    for (const auto& c : nums) {
        int v = -1, nd = -1, pos = c.pos;
        // CASVB(4,3) read from position 1 gives 4 and stops at 8, on the comma; read again from 8
        // it passes the comma, gives 3 and stops at 10, on the bracket.
        readnum(c.text, v, nd, pos, int(c.text.size()));
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(nd, c.ndig) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    std::string w(80, ' ');
    int len = 0, pos = 1;
    readwdm("VB(4)", w, len, pos, 5);
    EXPECT_EQ(w.substr(0, len), "VB");
    EXPECT_EQ(pos, 3);
    std::vector<std::string> words;
    int count = 0;
    pos = 1;
    std::string route = "#! VB(4) 6-31G*";
    route.resize(80, ' ');
    readwds(route, words, pos, 80, count);
    EXPECT_EQ(count, 3);
    std::string last(79, ' ');
    last += "X";  // a word in column 80 still counts
    words.clear();
    pos = 1;
    // count goes in as 3 and must come out as 1, so readwds sets it for this call and doesn't add
    // to it.
    readwds(last, words, pos, 80, count);
    EXPECT_EQ(count, 1);
    std::string t = "ab*+Z9";
    convcase(t, 6, 1);
    EXPECT_EQ(t, "AB*+Z9");
    convcase(t, 6, 2);
    EXPECT_EQ(t, "ab*+z9");
    EXPECT_EQ(lkelem_number("-Cl  "), 17);
    EXPECT_EQ(lkelem_number("-H   "), 1);
    EXPECT_EQ(lkelem_number("-X   "), 0);
    // The digit 0 gives 0 and a character that is no digit gives -1, so a caller has to compare
    // with -1 and can't use the result as a truth value.
    EXPECT_EQ(isnumber('0'), 0);
    EXPECT_EQ(isnumber('7'), 7);
    EXPECT_EQ(isnumber('x'), -1);
}

TEST(VbRoute, MethodWords) {
    struct Case {
        std::string word;
        int mtype, ngroups;
        std::vector<std::array<int, 3>> groups;  // method, electrons, orbitals from group 2 on
    } cases[] = {
        {"CASVB(4,3)", 4, 2, {{4, 4, 3}}},
        {"VB(2)", 2, 2, {{2, 2, 2}}},
        {"SCVB", 3, 2, {{3, 0, 0}}},  // no number: 0 electrons, accepted
        {"HF", 1, 1, {}},
        {"GPF(3)", 5, 3, {}},
        // Dot notation: the pieces fill groups 2 on, group 1 is left for the core.
        {"VB(4).CASVB(2,2)", 6, 3, {{2, 4, 4}, {4, 2, 2}}},
        {"VB(2).SCVB(2).CASVB(4,4)", 6, 4, {{2, 2, 2}, {3, 2, 2}, {4, 4, 4}}},
    };
    for (const auto& c : cases) {
        GENCTL = Genctl{};
        int mtype = 0, ng = 0, pos = 1;
        // One number serves as electrons and orbitals alike, two give them in that order:
        // VB(4).CASVB(2,2) becomes method 2 with 4 and 4 in group 2, then method 4 with 2 and 2 in
        // group 3.
        parmthd(c.word, mtype, ng, pos);
        EXPECT_EQ(mtype, c.mtype) << c.word;
        EXPECT_EQ(ng, c.ngroups) << c.word;
        for (size_t k = 0; k < c.groups.size(); ++k) {
            EXPECT_EQ(GENCTL.method[k + 2], c.groups[k][0]) << c.word << " group " << k + 2;
            EXPECT_EQ(GENCTL.mele[k + 2], c.groups[k][1]) << c.word << " group " << k + 2;
            EXPECT_EQ(GENCTL.mlorbit[k + 2], c.groups[k][2]) << c.word << " group " << k + 2;
        }
        // A single VB, SCVB or CASVB word also has to set group 1 to method 1, the number that the
        // word HF gives.
        if (mtype >= 2 && mtype <= 4) {
            EXPECT_EQ(GENCTL.method[1], 1);
        }
    }
}

TEST(VbRoute, KeywordsSetControlValues) {
    auto words_of = [](std::vector<std::string> w) {
        for (auto& x : w) x.resize(80, ' ');
        return w;
    };
    struct Case {
        std::vector<std::string> words;
        std::vector<std::pair<int, int>> entries;
        // With LMONLY ahead of RESTART, irest and entry 9 both stay at -1; the RESTART that
        // follows must not turn them into 1.
        int irest;
    } cases[] = {
        {{"#!", "VB(2)", "STO-3G", "RESTART", "GUESS=READ"}, {{9, 1}, {10, 1}}, 1},
        {{"#!", "VB(2)", "STO-3G", "LMONLY", "RESTART"}, {{9, -1}, {10, 1}}, -1},
        {{"#!", "VB(2)", "STO-3G", "TESTS"}, {{12, 1}, {7, 0}}, 0},  // a longer word still counts
        {{"#!", "VB(2)", "STO-3G", "CIONLY", "SPDEN", "DIIS", "NOROT"}, {{5, 1}, {13, 1}, {14, 1}, {11, 1}}, 0},
        {{"#!", "VB(2)", "STO-3G", "UNITS=BOHR"}, {{3, 2}}, 0},
        {{"#!", "VB(2)", "STO-3G"}, {{3, 1}, {9, 0}}, 0},
    };
    for (const auto& c : cases) {
        GENCTL = Genctl{};
        setkeyval(words_of(c.words));
        for (const auto& [e, v] : c.entries) EXPECT_EQ(GENCTL.ctl[e], v) << c.words.back() << " entry " << e;
        EXPECT_EQ(GENCTL.irest, c.irest) << c.words.back();
    }
    GENCTL = Genctl{};
    setkeyval(words_of({"#!", "VB(2)", "STO-3G", "TEST", "CIONLY", "NOROT"}));
    EXPECT_EQ(GENCTL.test, 1);
    EXPECT_EQ(GENCTL.prtall, 1);
    EXPECT_EQ(GENCTL.lcionly, 1);
    EXPECT_EQ(getctlval("LCIONLY"), 1);
    EXPECT_EQ(GENCTL.nitrot, 0);
}

TEST(VbRoute, HeadOfThePackageInput) {
    const std::string path = testing::TempDir() + "vb_route_" + std::to_string(getpid()) + ".V80";
    std::remove(path.c_str());
    ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path));
    // A blank line ends the route lines and another ends the title. The route is typed in lower
    // case and expected back in upper case, while the title keeps its case.
    for (const char* l : {"#! casvb(4,3)/6-31g nobias", "printall", "", "ethylene pi", "second title line", "",
                          "$GRPDIM"})
        vbwrite_line(IOENGI_UNIT, l);
    GENCTL = Genctl{};
    std::FILE* f = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    set_unit_stream(6, f);
    precalc();
    // Unit 6 gets its old stream back before f is closed, or later output would go to a closed
    // file.
    set_unit_stream(6, saved);
    std::rewind(f);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    std::fclose(f);
    vbclose(IOENGI_UNIT);
    EXPECT_EQ(GENCTL.mtype, 4);
    EXPECT_EQ(GENCTL.ngmeth, 2);
    EXPECT_EQ(GENCTL.mele[2], 4);
    EXPECT_EQ(GENCTL.mlorbit[2], 3);
    // The blank after 6-31G is part of the check: a longer name such as 6-31G* would fail here.
    EXPECT_EQ(GENINF.basnam.substr(0, 6), "6-31G ");
    EXPECT_EQ(GENCTL.nobias, 1);
    EXPECT_EQ(GENCTL.ctl[7], 1);  // from the continuation line
    EXPECT_NE(out.find("#! CASVB(4,3)/6-31G NOBIAS"), std::string::npos);
    EXPECT_NE(out.find(" Title: ethylene pi"), std::string::npos);
    EXPECT_NE(out.find("        second title line"), std::string::npos);
}

}  // namespace
}  // namespace korvid
