// vecpare's dialogue on korvid's punched water STO-3G group and on small made-up groups.
#include "tools/vecpare/vecpare.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that is missing also reads as an empty string, so a test that must tell the two apart has
// to check that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A final line end adds no empty element: two lines that both end in a newline give two strings.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l)) v.push_back(l);
    return v;
}

// A made-up $VEC group: nmo vectors of nao coefficients, coefficient j of MO i = i + j/1000.
std::string made_group(int nmo, int nao) {
    // Each card is a two-column MO number, a three-column card number and up to five fields of 15
    // columns, at most 80 in all. Twelve AOs take cards of 5, 5 and 2.
    std::string t = " $VEC   \n";
    char b[64];
    for (int i = 1; i <= nmo; ++i) {
        // The test l * 5 < nao avoids an empty card when the count is a multiple of five: 10 AOs
        // stop after two cards.
        for (int l = 0; l * 5 < nao; ++l) {
            std::snprintf(b, sizeof b, "%2d%3d", i % 100, l + 1);
            t += b;
            for (int j = 5 * l + 1; j <= std::min(nao, 5 * l + 5); ++j) {
                // The number tells where a coefficient came from: 2.007 is coefficient 7 of MO 2.
                // A wrong choice or order therefore shows in the output.
                std::snprintf(b, sizeof b, "%15.8E", i + j / 1000.0);
                t += b;
            }
            t += '\n';
        }
    }
    return t + " $END   \n";
}

// Runs vecpare::run inside the test process on memory streams, with a folder for each test as in
// the scube tests.
class Vecpare : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vecpare_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the dialogue with the answers after the two file names; returns the status and keeps
    // the console text in `said`.
    int dialogue(const fs::path& src, const std::string& dst, const std::string& answers) {
        // The stream opened below reads straight from this string, which must therefore live until
        // fin is closed.
        std::string in = src.string() + "\n" + (dir / dst).string() + "\n" + answers;
        std::FILE* fin = fmemopen(in.data(), in.size(), "r");
        char* buf = nullptr;
        size_t len = 0;
        std::FILE* fout = open_memstream(&buf, &len);
        int st = vecpare::run(fin, fout);
        std::fclose(fin);
        // Closing the memory stream brings buf and len up to date, so it must come before the copy
        // into said. The buffer then belongs to this function and is freed here.
        std::fclose(fout);
        said = std::string(buf, len);
        std::free(buf);
        return st;
    }
    fs::path put(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    fs::path dir;
    std::string said;
};

const fs::path WATER = fs::path(FIXTURES) / "water_sto3g.dat";

// The coefficient fields of the source's MO i (from 1), 15 columns each, as text.
std::vector<std::string> source_fields(int mo) {
    std::vector<std::string> all = lines_of(slurp(WATER)), f;
    // Cards are counted from the $VEC line, so text in front of the group does not matter.
    size_t at = 0;
    while (all[at].rfind(" $VEC", 0) != 0) ++at;
    // Seven AOs take two cards, five fields and then two. MO 3 starts 1 + 2 * 2 = 5 lines below
    // the $VEC line.
    for (int l = 0; l < 2; ++l) {
        const std::string& card = all[at + 1 + 2 * size_t(mo - 1) + size_t(l)];
        for (size_t c = 5; c + 15 <= card.size(); c += 15) f.push_back(card.substr(c, 15));
    }
    return f;
}

// The answers come in the order of the questions: the number of MOs, the number of AOs, the MO
// list, then the first and last AO. Here MOs 2 and 6 and AOs 3 to 5 go.
TEST_F(Vecpare, WaterLosesTwoMOsAndThreeAOs) {
    ASSERT_EQ(dialogue(WATER, "new.vec", "2\n3\n2,6\n3,5\n"), 0);
    const std::vector<std::string> console = {
        " Enter name of a file which contains a $VEC group",
        " Enter destination file name",
        " THE PROGRAM FOUND            7  MOS,            7  AOS",
        " How many MOs do you want to delete? Enter 0 if none.",
        " How many AOs do you want to delete? Enter 0 if none.",
        " Write numbers of the MO-s which you",
        "  want to delete. Write all, separated by commas",
        "  For example, 1,5,15,27 <Enter>",
        " Enter the range of the AOs which you",
        "  want to delete. First enter the first member",
        "  and then the last, separated by a comma.",
        "  Example: 94,145 <Enter>",
        " Finished...",
    };
    EXPECT_EQ(lines_of(said), console);

    std::vector<std::string> out = lines_of(slurp(dir / "new.vec"));
    // Four coefficients are left per vector and fit one card, so five vectors with the heading,
    // $VEC and $END make eight lines.
    ASSERT_EQ(out.size(), 8u);
    // Only the first 15 characters of the source path appear in the heading.
    std::string head =
        "THIS FILE IS CREATED FROM " + WATER.string().substr(0, 15) + " BY REMOVING   3 AO-S AND   2 MO-S";
    EXPECT_EQ(out[0], head);
    EXPECT_EQ(out[1], " $VEC");
    EXPECT_EQ(out[7], " $END");
    const int kept[] = {1, 3, 4, 5, 7};
    for (int k = 0; k < 5; ++k) {
        std::vector<std::string> src = source_fields(kept[k]);
        // Fields 0, 1, 5 and 6 are AOs 1, 2, 6 and 7. They are compared as text, so the digits
        // must pass through unchanged.
        std::string want = " " + std::to_string(k + 1) + "  1" + src[0] + src[1] + src[5] + src[6];
        EXPECT_EQ(out[size_t(2 + k)], want) << "kept MO " << k + 1;
    }
}

TEST_F(Vecpare, CardsOfTheKeptCoefficients) {
    struct Case {
        int nmo, nao;
        std::string answers;
        std::vector<int> card_lengths;  // coefficients on each card of the first vector
    };
    // Where a count is 0 its list is not asked for, so the answers differ in length. The last case
    // deletes one AO with the range 7,7 and keeps six, a card of five and a card of one.
    const std::vector<Case> cases = {
        {3, 12, "0\n3\n4,6\n", {5, 4}},  // 12 AOs lose 3: cards of 5 and 4
        {2, 10, "0\n0\n", {5, 5}},       // no short card: V stays 5
        {4, 7, "1\n1\n2\n7,7\n", {5, 1}},
    };
    for (const Case& c : cases) {
        fs::path src = put("g.dat", made_group(c.nmo, c.nao));
        // An existing destination is refused, so the file from the previous case has to go first.
        fs::remove(dir / "n.vec");
        ASSERT_EQ(dialogue(src, "n.vec", c.answers), 0) << said;
        std::vector<std::string> out = lines_of(slurp(dir / "n.vec"));
        // The first vector starts at the third line, after the heading and $VEC. A card of four
        // coefficients is 5 + 4 * 15 = 65 characters long.
        for (size_t l = 0; l < c.card_lengths.size(); ++l)
            EXPECT_EQ(out[2 + l].size(), 5 + 15 * size_t(c.card_lengths[l])) << c.nao << " AOs, card " << l + 1;
    }
    // The 12-AO case keeps AOs 1-3 and 7-12 of every vector, in order.
    fs::path src = put("g.dat", made_group(3, 12));
    fs::remove(dir / "n.vec");
    ASSERT_EQ(dialogue(src, "n.vec", "0\n3\n4,6\n"), 0);
    // Each vector now has two cards, so MO 2 starts at element 4. Its AO 7 must follow AO 3
    // directly, and the remaining four move to the second card.
    std::vector<std::string> out = lines_of(slurp(dir / "n.vec"));
    EXPECT_EQ(out[4].substr(0, 5), " 2  1");
    EXPECT_EQ(out[4].substr(5, 45), " 2.00100000E+00 2.00200000E+00 2.00300000E+00");
    EXPECT_EQ(out[4].substr(50), " 2.00700000E+00 2.00800000E+00");
    EXPECT_EQ(out[5], " 2  2 2.00900000E+00 2.01000000E+00 2.01100000E+00 2.01200000E+00");
}

TEST_F(Vecpare, KeptVectorsAreRenumberedModuloOneHundred) {
    // Three AOs need one card per vector, so element 2 + n holds the kept MO number n + 1.
    fs::path src = put("many.dat", made_group(103, 3));
    ASSERT_EQ(dialogue(src, "n.vec", "1\n0\n1\n"), 0) << said;
    EXPECT_NE(said.find("THE PROGRAM FOUND          103  MOS,            3  AOS"), std::string::npos);
    std::vector<std::string> out = lines_of(slurp(dir / "n.vec"));
    ASSERT_EQ(out.size(), 2u + 102u + 1u);
    EXPECT_EQ(out[2].substr(0, 5), " 1  1");
    EXPECT_EQ(out[2 + 98].substr(0, 5), "99  1");
    EXPECT_EQ(out[2 + 99].substr(0, 5), " 0  1");  // the 100th kept MO (source MO 101)
    EXPECT_EQ(out[2 + 100].substr(0, 5), " 1  1");
    // The label restarts at 0 but the content is still that of source MO 101: 101 + 1/1000 =
    // 101.001.
    EXPECT_EQ(out[2 + 99].substr(5, 15), " 1.01001000E+02");
}

TEST_F(Vecpare, NothingDeletedCopiesTheGroupAndALongNameIsCut) {
    fs::path src = put("a_rather_long_source_name.dat", "some text before\n" + made_group(2, 6) + "after\n");
    ASSERT_EQ(dialogue(src, "n.vec", "0\n0\n"), 0);
    std::vector<std::string> out = lines_of(slurp(dir / "n.vec"));
    EXPECT_EQ(out[0], "THIS FILE IS CREATED FROM " + src.string().substr(0, 15) + " BY REMOVING   0 AO-S AND   0 MO-S");
    std::vector<std::string> in = lines_of(made_group(2, 6));
    ASSERT_EQ(out.size(), in.size() + 1);
    // The first and last lines are left out, since the source pads $VEC and $END with blanks. The
    // new file has one more line in front, hence l + 1.
    for (size_t l = 1; l + 1 < in.size(); ++l) EXPECT_EQ(out[l + 1], in[l]);
}

TEST_F(Vecpare, AGroupOfOneVector) {
    fs::path src = put("one.dat", made_group(1, 8));
    ASSERT_EQ(dialogue(src, "n.vec", "0\n2\n7,8\n"), 0) << said;
    EXPECT_NE(said.find("THE PROGRAM FOUND            1  MOS,            8  AOS"), std::string::npos);
    std::vector<std::string> out = lines_of(slurp(dir / "n.vec"));
    ASSERT_EQ(out.size(), 5u);
    // Eight AOs lose the last two, so AO 6 stands alone on the second card as 1 + 6/1000 = 1.006.
    EXPECT_EQ(out[3], " 1  2 1.00600000E+00");
}

TEST_F(Vecpare, GroupsTheScanCannotUse) {
    // No group: the message twice, an empty new file and a failing status.
    fs::path none = put("none.dat", "no group here\n");
    EXPECT_EQ(dialogue(none, "a.vec", "0\n0\n"), 1);
    // The two file name prompts come first, so the message is the third line, and it must also be
    // the last.
    EXPECT_EQ(lines_of(said)[2], "  $VEC GROUP NOT FOUND");
    EXPECT_EQ(lines_of(said).back(), "  $VEC GROUP NOT FOUND");
    EXPECT_EQ(slurp(dir / "a.vec"), "");

    // A vector cut short: the line count is no multiple of the lines per vector.
    std::vector<std::string> g = lines_of(made_group(3, 7));
    // Element 4 is the second card of MO 2. Five cards remain at two per vector, which leaves a
    // remainder of 1.
    g.erase(g.begin() + 4);
    std::string text;
    for (auto& l : g) text += l + "\n";
    EXPECT_EQ(dialogue(put("bad.dat", text), "b.vec", "0\n0\n"), 1);
    EXPECT_NE(said.find(" ERROR: Vec File is irregular:\n  the total number of lines cannot be divided by \n"
                        "  the number of lines per vector without remainder\n"),
              std::string::npos);
    EXPECT_EQ(lines_of(slurp(dir / "b.vec")).size(), 3u);

    // End of file inside the group.
    std::string open_group = made_group(2, 7);
    // Both vectors are complete and only the closing line is gone, so the end of the file is the
    // one thing wrong.
    open_group.resize(open_group.find(" $END"));
    EXPECT_EQ(dialogue(put("eof.dat", open_group), "c.vec", "0\n0\n"), 1);
    EXPECT_NE(said.find("  EOF FILE ENCOUNTERED"), std::string::npos);
}

TEST_F(Vecpare, AnswersThatAreRefused) {
    // The file_left flag separates two kinds of refusal: those that leave an empty new file and
    // those that leave none.
    struct Case {
        std::string answers;
        int status;
        std::string message;
        bool file_left;
    };
    // The refusals cover each question in turn. The range 2,5 holds 5 - 2 + 1 = 4 AOs where 3 were
    // announced, 6,8 passes the seventh AO, and 1,7 would delete all seven.
    const std::vector<Case> cases = {
        // A range whose length is not the AO count: said, and the new file stays empty.
        {"0\n3\n2,5\n", 1, "  Error: your range contains            4  AOs", true},
        // A range running past the vectors' length is not written at all.
        {"0\n3\n6,8\n", 1, "not inside the", false},
        {"0\n3\n0,2\n", 1, "not inside the", false},
        {"501\n0\n", 1, "between 0 and", false},
        {"0\n-1\n", 1, "between 0 and", false},
        {"1\n0\n2001\n", 1, "outside 1 to", false},
        {"1\n0\n0\n", 1, "outside 1 to", false},
        {"two\n", 1, "not a number", false},
        {"0\n7\n1,7\n", 1, "no AO would be left", false},
    };
    for (const Case& c : cases) {
        // Without this, a file left by the first case would make the later existence checks fail.
        fs::remove(dir / "r.vec");
        EXPECT_EQ(dialogue(WATER, "r.vec", c.answers), c.status) << c.answers;
        EXPECT_NE(said.find(c.message), std::string::npos) << c.answers << said;
        EXPECT_EQ(said.find("Finished..."), std::string::npos) << c.answers;
        EXPECT_EQ(fs::exists(dir / "r.vec"), c.file_left) << c.answers;
        if (c.file_left) {
            EXPECT_EQ(slurp(dir / "r.vec"), "");
        }
    }
    // An existing destination is never overwritten.
    put("keep.vec", "precious\n");
    // The status is 2 here and 1 for the refused answers above, so a caller can tell an existing
    // destination from a bad answer.
    EXPECT_EQ(dialogue(WATER, "keep.vec", "0\n0\n"), 2);
    EXPECT_EQ(slurp(dir / "keep.vec"), "precious\n");
}

TEST_F(Vecpare, TheProgramTakesItsAnswersOnStandardInput) {
    // The shell's printf turns the doubled backslashes into line ends and puts the source path in
    // place of %s. The MO list is given as 6 7, which shows that a blank separates numbers as well
    // as a comma.
    const std::string cmd = "cd '" + dir.string() + "' && printf '%s\\nout.vec\\n2\\n0\\n6 7\\n' '" + WATER.string() +
                            "' | " + VECPARE_PATH + " > said.txt";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    // The shell gives the status of the last command in the pipe, which is vecpare.
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_NE(slurp(dir / "said.txt").find(" Finished..."), std::string::npos);
    // Five MOs are left with their two cards each, ten cards between the two opening lines and
    // $END.
    EXPECT_EQ(lines_of(slurp(dir / "out.vec")).size(), 2u + 10u + 1u);
}

}  // namespace
