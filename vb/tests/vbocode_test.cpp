// The VB-orbital code: number, sign and coefficient readers, the orbital part of a term, the
// expansion of bonds, the VBO numbering over the cards of a block, and the stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"
#include "vb/vbocode.h"

namespace korvid {
namespace {

std::string card80(const std::string& s) {
    std::string c = s;
    c.resize(80, ' ');
    return c;
}

TEST(VboNumbers, NumberReaderKindsAndErrors) {
    struct Case {
        const char* text;
        int pos0;
        double value;
        int kind, err, pos;
    };
    const std::vector<Case> cases{
        {"12->3", 1, 12, 1, 0, 3},   {"  0.5 1->2", 1, 0.5, 0, 0, 6}, {".5 1", 1, 0.5, 0, 0, 3},
        {"5. 1", 1, 5.0, 0, 0, 3},   {"1..2", 1, 0, -1, 1, 3},        {". 1", 1, 0, -1, 1, 1},
        {"  ->2", 1, 0, -1, 0, 3},   {"1->2", 4, 2, 1, 0, 5},
    };
    for (const Case& c : cases) {
        const std::string card = card80(c.text);
        double v = -1;
        int pos = c.pos0, kind = 9, err = 9;
        rnumrd(card, v, pos, 80, kind, err);
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
        EXPECT_EQ(pos, c.pos) << c.text;
        if (c.err == 0 && c.kind >= 0) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // A number that runs to the end of the card leaves the position on the last column.
    std::string full(79, ' ');
    full += "7";
    double v = 0;
    int pos = 70, kind = 0, err = 0;
    rnumrd(full, v, pos, 80, kind, err);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(pos, 80);
}

TEST(VboNumbers, CoefficientOrAtom) {
    struct Case {
        const char* text;
        double sign, value;
        int pos;  // where the orbital part starts
    };
    const std::vector<Case> cases{
        {"-2->1", -1, 1, 2},    {"2 ->1", 1, 1, 1},     {"2 1->2", 1, 2, 2},    {"1.5 1->2", 1, 1.5, 4},
        {"2:(1)", 1, 1, 1},     {"2^", 1, 1, 1},        {"2 : 1", 1, 2, 2},     {"+ 0.3 MC(1)", 1, 0.3, 6},
        {"3=4", 1, 1, 1},       {"3 # 4", 1, 1, 1},     {"(1->2)", 1, 1, 1},
    };
    for (const Case& c : cases) {
        const std::string card = card80(c.text);
        int pos = 1, kind = 0, err = 0;
        double sign = 0, v = 0;
        signrd(card, 80, pos, sign);
        coefrd(card, v, pos, 80, kind, err);
        EXPECT_EQ(err, 0) << c.text;
        EXPECT_EQ(sign, c.sign) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        EXPECT_EQ(pos, c.pos) << c.text;
    }
}

// Parses one block of cards (no file): the items with their coefficients, and the VBO count.
struct Parsed {
    std::vector<VboItem> items;
    std::vector<double> coefs;
    int nvbo = 0;
};
Parsed parse(const std::vector<std::string>& cards) {
    Parsed p;
    for (const std::string& c : cards) {
        int n = 0, err = 0;
        vboparser(card80(c), 80, n, p.items, p.coefs, p.nvbo, err);
        EXPECT_EQ(err, 0) << c;
    }
    return p;
}

TEST(VboCards, TermsAndExpansions) {
    struct Case {
        std::vector<std::string> cards;
        std::vector<VboItem> items;  // a, b, kind, sub, orbital
        std::vector<double> coefs;
        int nvbo;
    };
    const std::vector<Case> cases{
        {{"1->2"}, {{1, 2, 1, 1, 1}}, {1.0}, 1},
        {{"-1->2"}, {{1, 2, 1, 1, 1}}, {-1.0}, 1},
        {{"2 1->2"}, {{1, 2, 1, 1, 1}}, {2.0}, 1},
        {{"3:(2)"}, {{3, 0, 3, 2, 1}}, {1.0}, 1},
        {{"2^(2)"}, {{2, 0, 2, 2, 1}}, {1.0}, 1},
        {{"2^"}, {{2, 0, 2, 1, 1}}, {1.0}, 1},
        {{"1->2(PI)"}, {{1, 2, 8, 1, 1}}, {1.0}, 1},
        {{"[1->2]", "(3:)"}, {{1, 2, 1, 1, 1}, {3, 0, 3, 1, 2}}, {1.0, 1.0}, 2},
        // Weighted sums on one card make one VBO; the next card starts another.
        {{"0.8 1->2 + 0.2 1->3", "1->2 0.5 1->3", "-2->1"},
         {{1, 2, 1, 1, 1}, {1, 3, 1, 1, 1}, {1, 2, 1, 1, 2}, {1, 3, 1, 1, 2}, {2, 1, 1, 1, 3}},
         {0.8, 0.2, 1.0, 0.5, -1.0},
         3},
        {{"0.7 1->2 + 0.3 2->1"}, {{1, 2, 1, 1, 1}, {2, 1, 1, 1, 1}}, {0.7, 0.3}, 1},
        // Bonds: two, four or six VBOs with the term's coefficient.
        {{"1-2"}, {{1, 2, 1, 1, 1}, {2, 1, 1, 1, 2}}, {1.0, 1.0}, 2},
        {{"1-2(2)"}, {{1, 2, 2, 1, 1}, {2, 1, 2, 1, 2}}, {1.0, 1.0}, 2},
        {{"-1-2(3)"}, {{1, 2, 2, 2, 1}, {2, 1, 2, 2, 2}}, {-1.0, -1.0}, 2},
        {{"4=5"}, {{4, 5, 1, 1, 1}, {5, 4, 1, 1, 2}, {4, 5, 2, 1, 3}, {5, 4, 2, 1, 4}}, {1, 1, 1, 1}, 4},
        {{"1#2"},
         {{1, 2, 1, 1, 1}, {2, 1, 1, 1, 2}, {1, 2, 2, 1, 3}, {2, 1, 2, 1, 4}, {1, 2, 2, 2, 5}, {2, 1, 2, 2, 6}},
         {1, 1, 1, 1, 1, 1},
         6},
        // After a bond the single terms of the same card take a new number of their own.
        {{"1-2 3:"}, {{1, 2, 1, 1, 1}, {2, 1, 1, 1, 2}, {3, 0, 3, 1, 3}}, {1, 1, 1}, 3},
        // Multi-centre: MC anywhere in the rest of the card makes the next term one.
        {{"MC(2)"}, {{0, 0, 7, 2, 1}}, {1.0}, 1},
        {{"0.5 1->2 + 0.5 MC 1"}, {{0, 0, 7, 1, 1}}, {0.5}, 1},
        // An unreadable later term ends the card without a message.
        {{"1->2 1..2 1->3"}, {{1, 2, 1, 1, 1}}, {1.0}, 1},
        {{"1->2 ? 1->3"}, {{1, 2, 1, 1, 1}}, {1.0}, 1},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.cards);
        EXPECT_EQ(p.items, c.items) << c.cards[0];
        EXPECT_EQ(p.coefs, c.coefs) << c.cards[0];
        EXPECT_EQ(p.nvbo, c.nvbo) << c.cards[0];
    }
}

class VboBlock : public testing::Test {
  protected:
    void input(const std::vector<std::string>& lines) {
        path_ = testing::TempDir() + "vb_vbocode_" + std::to_string(getpid()) + ".V80";
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path_));
        for (const auto& l : lines) vbwrite_line(IOENGI_UNIT, l);
    }
    void TearDown() override {
        vbclose(IOENGI_UNIT);
        std::remove(path_.c_str());
    }
    std::string path_;
};

TEST_F(VboBlock, ScanSetsCountsAndStopsOnTooFew) {
    // Group 1's key stands after other text on its line; its block ends at the blank card. Group 2
    // has no block.
    input({"#! VB(4)/STO-3G", "", "orbitals  $01VBORB", "1-2", "3:", "", "$03VBORB", "1->2", "2->1"});
    std::FILE* f = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    set_unit_stream(6, f);
    std::vector<int32_t> m{0, 2, 5, 1};
    scanvbo(3, m);
    EXPECT_EQ(m, (std::vector<int32_t>{0, 3, 5, 2}));
    set_unit_stream(6, saved);
    std::fclose(f);
    ENDPAUSE = 0;
    std::vector<int32_t> more{0, 4, 5, 1};
    EXPECT_EXIT((set_unit_stream(6, stderr), scanvbo(3, more)), testing::ExitedWithCode(911 & 255),
                "VBO ENTRES FOR GROUP +1 +IS NOT ENOUGH(.|\n)*SCANEVBO01");
}

TEST_F(VboBlock, FirstTermErrorsStop) {
    struct Case {
        const char* card;
        const char* message;
    };
    const std::vector<Case> cases{
        {"1..2", "ERROR POSITION = +3 +IN THE VBO CODE:(.|\n)*VBOPARSER1"},
        {"1.5->2", "SYNTAX ERROR IN THIS VBORB SPECIFICATION(.|\n)*VBOCODE01"},
        {"2 : 1", "SYNTAX ERROR IN THIS VBORB SPECIFICATION(.|\n)*VBOCODE01"},
        {"1-2(4)", "VBOCODE03"},
        {"1->2 ->", "VBOCODE01"},
    };
    ENDPAUSE = 0;
    for (const Case& c : cases) {
        input({"$01VBORB", c.card});
        int32_t found = 0;
        loctor(IOENGI_UNIT, "$01VBORB", 8, found, 0);
        ASSERT_EQ(found, 1);
        int nvbo = 0, nitems = 0;
        std::vector<VboItem> items;
        std::vector<double> coefs;
        if (std::string(c.card) == "1->2 ->") {
            // A good first term: the bad rest of the card is dropped, no stop.
            vbocode(IOENGI_UNIT, nvbo, items, coefs, nitems);
            EXPECT_EQ(nvbo, 1);
            EXPECT_EQ(nitems, 1);
        } else {
            EXPECT_EXIT((set_unit_stream(6, stderr), vbocode(IOENGI_UNIT, nvbo, items, coefs, nitems)),
                        testing::ExitedWithCode(911 & 255), c.message)
                << c.card;
        }
        TearDown();
    }
    // More than 100 items in a block stop instead of overrunning the callers' tables.
    std::vector<std::string> deck{"$01VBORB"};
    for (int k = 0; k < 17; ++k) deck.push_back("1#2");
    input(deck);
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$01VBORB", 8, found, 0);
    int nvbo = 0, nitems = 0;
    std::vector<VboItem> items;
    std::vector<double> coefs;
    EXPECT_EXIT((set_unit_stream(6, stderr), vbocode(IOENGI_UNIT, nvbo, items, coefs, nitems)),
                testing::ExitedWithCode(911 & 255), "VBOCODE02");
}

}  // namespace
}  // namespace korvid
