// The keyword-group reader against a small table of every kind of keyword.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "input/contrl.h"
#include "input/nameio.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// The targets of one read, one member for each kind of keyword. The starting values differ from
// what the decks store, so a check can tell a variable that was written from one left alone.
struct Vars {
    std::array<int32_t, 6> iorder{};
    int32_t flag = -1;
    std::array<int32_t, 3> flags{-1, -1, -1};
    double x = -1;
    float r = -1;
    int32_t n = -1;
    Word8 word{"DEFAULT"};
    // Four bare characters with no terminator, so a comparison has to give the length, as
    // std::string(v.w4, 4) does.
    char w4[4] = {'D', 'F', 'L', 'T'};
    std::array<Word8, 3> words{};

    // Replaces the deck and reads one group from it. The result is the status of nameio: 0 when
    // the group was read, 1 when it is absent, 2 after an error. The deck stays in place for a
    // later call of again.
    int read(const std::string& deck, const char* group = "TEST") {
        static const std::array<Word8, 9> names = {"IORDER", "FLAG", "FLAGS", "X", "R", "N", "WORD", "W4", "WORDS"};
        static const std::array<int32_t, 9> types = {61, 0, 30, 3, 2, 1, 5, 4, 35};
        void* const vars[9] = {iorder.data(), &flag, flags.data(), &x, &r, &n, &word, w4, words.data()};
        use_deck(deck);
        return again(group);
    }
    // The deck read before, read again as a later reader of the same group does.
    int again(const char* group = "TEST") {
        // names, types and vars are matched by position, so a new keyword needs an entry at the
        // same place in all three and a larger count in the nameio call. The error listing also
        // prints the names in this order.
        static const std::array<Word8, 9> names = {"IORDER", "FLAG", "FLAGS", "X", "R", "N", "WORD", "W4", "WORDS"};
        // The units digit gives the kind: 0 logical, 1 integer, 2 float, 3 double, 4 four
        // characters, 5 Word8. The tens digit gives the length of an array, so 61 is six integers
        // and 35 three words; a single variable has no tens digit.
        static const std::array<int32_t, 9> types = {61, 0, 30, 3, 2, 1, 5, 4, 35};
        // Unlike the two tables above this one is not static, because the addresses belong to this
        // particular object.
        void* const vars[9] = {iorder.data(), &flag, flags.data(), &x, &r, &n, &word, w4, words.data()};
        return nameio(5, Word8(group), 9, names.data(), types.data(), vars);
    }
};

struct Case {
    const char* deck;
    int status;
    // May be nullptr, which makes an empty function that the loop tests for before calling.
    std::function<void(const Vars&)> check;
    const char* message;  // a line the output must hold ("" for none)
};

// Subscripts count from 1: IORDER(3)=4,5,6 fills indexes 2, 3 and 4. Values are stored as they are
// read, so those ahead of a mistake remain: IORDER=4,5 fails for want of a subscript, yet leaves 4
// in the first element.
TEST(Nameio, ItemsListsAndStatus) {
    const Case cases[] = {
        {" $TEST IORDER(3)=4,5,6 $END\n", 0,
         [](const Vars& v) { EXPECT_EQ(v.iorder, (std::array<int32_t, 6>{0, 0, 4, 5, 6, 0})); }, ""},
        {" $TEST IORDER=4,5 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.iorder[0], 4); }, " CONSTANT LIST TOO LONG"},
        {" $TEST IORDER(6)=1,2 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.iorder[5], 1); },
         " ONLY       6 DATA ITEMS MAY BE GIVEN FOR THIS KEYWORD."},
        {" $TEST N(2)=1 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.n, -1); },
         " ONLY       1 DATA ITEMS MAY BE GIVEN FOR THIS KEYWORD."},
        {" $TEST IORDER(0)=1 $END\n", 2, nullptr,
         " ARRAY SUBSCRIPT INPUT SCANNER EXPECTS UNSIGNED POSITIVE INTEGER"},
        {" $TEST IORDER(-1)=1 $END\n", 2, nullptr,
         " ARRAY SUBSCRIPT INPUT SCANNER EXPECTS UNSIGNED POSITIVE INTEGER"},
        {" $TEST IORDER(2) 5 $END\n", 2, nullptr, " INPUT SCANNER WAS EXPECTING = OR ( BUT FOUNDTEST    "},
        {" $TEST FLAG=.TRUE. $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.flag, 1); }, ""},
        {" $TEST FLAG=.T. $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.flag, 1); }, ""},
        {" $TEST FLAG=.false.,N=3 $END\n", 0,
         [](const Vars& v) {
             // Lower-case logical words are accepted, and the comma after the value can be
             // followed by the next keyword.
             EXPECT_EQ(v.flag, 0);
             EXPECT_EQ(v.n, 3);
         },
         ""},
        {" $TEST FLAG= .TRUE. $END\n", 2, nullptr,
         " ILLEGAL LOGICAL INPUT VALUE (MUST BE .T. OR .F. OR .TRUE. OR .FALSE. ONLY)"},
        {" $TEST FLAG=.YES. $END\n", 2, nullptr,
         " ILLEGAL LOGICAL INPUT VALUE (MUST BE .T. OR .F. OR .TRUE. OR .FALSE. ONLY)"},
        // A subscripted logical list ends at the last element of the keyword.
        {" $TEST FLAGS(2)=.T.,.F. $END\n", 0,
         [](const Vars& v) { EXPECT_EQ(v.flags, (std::array<int32_t, 3>{-1, 1, 0})); }, ""},
        {" $TEST X=1.0D-3 $END\n", 0, [](const Vars& v) { EXPECT_DOUBLE_EQ(v.x, 1e-3); }, ""},
        {" $TEST X=1.E-3 $END\n", 0, [](const Vars& v) { EXPECT_DOUBLE_EQ(v.x, 1e-3); }, ""},
        {" $TEST X=.001 $END\n", 0, [](const Vars& v) { EXPECT_DOUBLE_EQ(v.x, 1e-3); }, ""},
        {" $TEST X=-2.5e+2 R=0.1 $END\n", 0,
         [](const Vars& v) {
             EXPECT_DOUBLE_EQ(v.x, -250.0);
             // r is a float, so the expected value is 0.1 rounded to single precision; the double
             // 0.1 would not compare equal.
             EXPECT_EQ(v.r, 0.1f);
         },
         ""},
        {" $TEST N=2.9 $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, 2); }, ""},
        {" $TEST N=-2.9 $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, -2); }, ""},
        // The 4-byte range, its edges and what lies past them, never stored clamped.
        {" $TEST N=2147483647 $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, 2147483647); }, ""},
        {" $TEST N=-2147483648 $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, INT32_MIN); }, ""},
        {" $TEST N=2147483647.9 $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, 2147483647); }, ""},
        {" $TEST N=2147483648 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.n, -1); },
         " THE VALUE OF INTEGER KEYWORD N IS OUTSIDE -2147483648 TO 2147483647"},
        {" $TEST N=-2147483649 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.n, -1); },
         " THE VALUE OF INTEGER KEYWORD N IS OUTSIDE -2147483648 TO 2147483647"},
        {" $TEST N=1e30 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.n, -1); },
         " THE VALUE OF INTEGER KEYWORD N IS OUTSIDE -2147483648 TO 2147483647"},
        {" $TEST N=1.0D+999 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.n, -1); },
         " THE VALUE OF INTEGER KEYWORD N IS OUTSIDE -2147483648 TO 2147483647"},
        {" $TEST IORDER(2)=7,99999999999 $END\n", 2,
         [](const Vars& v) {
             // The 7 was stored before the next value failed its range check. The element for the
             // failed value keeps its initial 0 and does not receive a clamped number.
             EXPECT_EQ(v.iorder[1], 7);
             EXPECT_EQ(v.iorder[2], 0);
         },
         " THE VALUE OF INTEGER KEYWORD IORDER IS OUTSIDE -2147483648 TO 2147483647"},
        {" $TEST X=1e30 R=1e30 $END\n", 0, [](const Vars& v) { EXPECT_DOUBLE_EQ(v.x, 1e30); }, ""},
        {" $TEST N=3*0.5 $END\n", 2, nullptr, " INCORRECT DATA VALUE FOUND"},
        {" $TEST N=1.2.3 $END\n", 2, nullptr, " INCORRECT DATA VALUE FOUND"},
        {" $TEST N=.T. $END\n", 2, nullptr, ""},
        {" $TEST N=4 BAD=1 $END\n", 2, [](const Vars& v) { EXPECT_EQ(v.n, 4); },
         " THE ONLY KEYWORDS ACCEPTED IN THIS GROUP ARE:"},
        {" $test n=5 word=abc $end\n", 0,
         [](const Vars& v) {
             // Group name, keywords, word values and $end are all matched without regard to case,
             // and the word is stored in upper case.
             EXPECT_EQ(v.n, 5);
             EXPECT_EQ(v.word, "ABC");
         },
         ""},
        {" $TEST WORD=ABCDEFGHI $END\n", 2, nullptr, " CHARACTER STRING TOO LONG"},
        {" $TEST W4=AB N=1 $END\n", 0, [](const Vars& v) { EXPECT_EQ(std::string(v.w4, 4), "AB  "); }, ""},
        {" $TEST W4=ABCDE $END\n", 2, nullptr, " CHARACTER STRING TOO LONG"},
        {" $TEST WORD=A*B $END\n", 2, nullptr, " ILLEGAL CHARACTER FIELD IN NAMELIST"},
        {" $TEST WORDS(2)=CCSD(T),R-CC $END\n", 0,
         [](const Vars& v) {
             // Parentheses and a hyphen belong to the word here and do not start a subscript,
             // while the asterisk in the A*B case is refused. WORDS(2) starts at index 1.
             EXPECT_EQ(v.words[1], "CCSD(T)");
             EXPECT_EQ(v.words[2], "R-CC");
         },
         ""},
        {" $TEST NNNNNNN=1 $END\n", 2, nullptr, " INVALID NAME >NNNNNNN < ENCOUNTERED IN NAMELIST"},
        {" $TEST 9N=1 $END\n", 2, nullptr, " FIRST CHARACTER OF ANY KEYWORD >9< MUST ALWAYS BE A LETTER"},
        {" $TEST N 5 $END\n", 2, nullptr, " INPUT SCANNER WAS EXPECTING = OR ( VALUE."},
        {" $TEST N = 6 $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, 6); }, ""},
        {" $TEST N=1 $ENX\n", 2, nullptr, ""},
        // Comments are skipped as if absent, at the end of a card or between two marks.
        {" $TEST N=!mid! 7 ! note\n $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, 7); }, ""},
        {" $TEST N=1!x!2 $END\n", 0, [](const Vars& v) { EXPECT_EQ(v.n, 12); }, ""},
        // Every occurrence is read; the later value wins, and both are told of.
        {" $TEST N=1 WORD=FIRST $END\n $CONTRL $END\n $TEST N=2 $END\n", 0,
         [](const Vars& v) {
             // The second $TEST names N alone, so it replaces N and leaves the WORD of the first
             // one standing. The $CONTRL group between them is passed over.
             EXPECT_EQ(v.n, 2);
             EXPECT_EQ(v.word, "FIRST");
         },
         " *** WARNING: THE INPUT HOLDS $TEST 2 TIMES: EVERY ONE IS READ, IN ORDER, AND"},
        // The group spans cards until $END.
        {" $TEST N=8\n  X=2.0\n $END\n", 0,
         [](const Vars& v) {
             // The end of a card separates items but does not close the group, so X on the second
             // card still belongs to $TEST.
             EXPECT_EQ(v.n, 8);
             EXPECT_EQ(v.x, 2.0);
         },
         ""},
        {" $TESTX N=1 $END\n", 1, [](const Vars& v) { EXPECT_EQ(v.n, -1); }, ""},
        {"$TEST N=1 $END\n", 1, nullptr, ""},  // a header needs the blank in column 1
        {"", 1, nullptr, ""},
        // A group cut off by the end of the file is an error, not an absent group.
        {" $TEST N=9\n", 2, [](const Vars& v) { EXPECT_EQ(v.n, 9); }, " EOF ENCOUNTERED ON FILE   5"},
        {" $TEST N=9", 2, nullptr, " EOF ENCOUNTERED ON FILE   5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deck);
        Capture out;
        // A new object for each deck, so that a value stored by the case before cannot satisfy
        // this one.
        Vars v;
        EXPECT_EQ(v.read(c.deck), c.status);
        if (c.check) c.check(v);
        std::string text = out.text();
        if (c.message[0]) {
            // The added newline means the expected text must reach the end of a printed line, so a
            // message with something extra behind it does not match.
            EXPECT_NE(text.find(std::string(c.message) + "\n"), std::string::npos) << text;
        }
        // Where no message is expected and the status is 0 or 1, the reader must print nothing at
        // all. An error case with an empty message, such as N=.T., is checked by its status alone.
        if (c.status != 2 && !c.message[0]) {
            EXPECT_EQ(text, "");
        }
    }
}

// A keyword or an array element given twice, and a group given twice: one warning each, naming
// it, however often the group is read; elements given once each draw none.
TEST(Nameio, RepeatedKeywordsAndGroupsWarnOnce) {
    struct Repeat {
        const char* deck;
        std::vector<std::string> warnings;  // the lines holding WARNING, in order
    };
    // Repeats are judged by element. IORDER(1)=1,2 fills elements 1 and 2, so a later IORDER(3)
    // draws no warning while IORDER(2) does. Three groups that set different keywords give just
    // the warning about the group; a WORD set in two groups gives both, the keyword first.
    const Repeat cases[] = {
        {" $TEST N=1 X=2.0 $END\n", {}},
        {" $TEST IORDER(1)=1,2 IORDER(3)=3 $END\n", {}},
        {" $TEST N=1 N=2 $END\n", {" *** WARNING: $TEST N IS GIVEN MORE THAN ONCE: THE LAST VALUE GIVEN IS USED."}},
        {" $TEST IORDER(1)=1,2 IORDER(2)=5 $END\n",
         {" *** WARNING: $TEST IORDER(2) IS GIVEN MORE THAN ONCE: THE LAST VALUE GIVEN IS USED."}},
        {" $TEST N=1 $END\n $TEST X=1.0 $END\n $TEST R=1.0 $END\n",
         {" *** WARNING: THE INPUT HOLDS $TEST 3 TIMES: EVERY ONE IS READ, IN ORDER, AND"}},
        {" $TEST WORD=RHF $END\n $TEST WORD=UHF $END\n",
         {" *** WARNING: $TEST WORD IS GIVEN MORE THAN ONCE: THE LAST VALUE GIVEN IS USED.",
          " *** WARNING: THE INPUT HOLDS $TEST 2 TIMES: EVERY ONE IS READ, IN ORDER, AND"}},
    };
    for (const Repeat& c : cases) {
        SCOPED_TRACE(c.deck);
        Capture out;
        Vars v;
        EXPECT_EQ(v.read(c.deck), 0);
        // The second reading must succeed as well and add no warning, since the list below is
        // gathered from the output of both.
        EXPECT_EQ(v.again(), 0);
        std::vector<std::string> warnings;
        for (const std::string& line : out.lines())
            if (line.find("WARNING") != std::string::npos) warnings.push_back(line);
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST(Nameio, ErrorBlockMarksTheColumn) {
    Capture out;
    Vars v;
    EXPECT_EQ(v.read(" $TEST N=1 RUNTIP=ENERGY $END\n"), 2);
    std::string card = " $TEST N=1 RUNTIP=ENERGY $END";
    // The card is echoed at its full width of 80 columns, trailing blanks included.
    card.resize(80, ' ');
    // The echo is shifted right by one blank, so an X after 18 blanks stands under column 18 of
    // the card, the = that follows RUNTIP. The accepted keywords are listed six to a line, each as
    // two blanks and a name padded to eight characters.
    const std::vector<std::string> want = {
        " **** ERROR READING INPUT GROUP $TEST     *****",
        " THE PROBLEM IS WITH THIS INPUT LINE, NEAR THE X MARKER",
        " " + card,
        std::string(18, ' ') + "X",
        " THE ONLY KEYWORDS ACCEPTED IN THIS GROUP ARE:",
        "  IORDER    FLAG      FLAGS     X         R         N       ",
        "  WORD      W4        WORDS   ",
    };
    EXPECT_EQ(out.lines(), want);
}

// Both names are refused before any card matters. A Word8 holds eight characters and a group name
// must leave the last one blank, so seven letters is the longest name possible.
TEST(Nameio, GroupWordChecks) {
    Vars v;
    {
        // The inner blocks end one Capture before the next begins, so each text holds the output
        // of a single read.
        Capture out;
        EXPECT_EQ(v.read(" $TEST $END\n", "       "), 2);
        EXPECT_EQ(out.text(), " BLANK GROUP NAME\n");
    }
    {
        Capture out;
        EXPECT_EQ(v.read(" $TEST $END\n", "ABCDEFGH"), 2);
        EXPECT_EQ(out.text(), " *** ERROR:  GROUP NAME >ABCDEFGH< HAS NO TRAILING BLANK\n");
    }
}

TEST(Nameio, CheckRunsReportTheGroup) {
    // exetyp is global. Left at CHECK it would make later reads print a report line, and the tests
    // that expect empty output would fail.
    const Word8 saved = RUNOPT.exetyp;
    RUNOPT.exetyp = Word8("CHECK");
    Vars v;
    {
        Capture out;
        EXPECT_EQ(v.read(" $TEST N=1 $END\n"), 0);
        EXPECT_EQ(out.text(), " CHECK SHOWS $TEST     GROUP SYNTAX IS OK\n");
    }
    {
        Capture out;
        EXPECT_EQ(v.read(" $OTHER N=1 $END\n"), 1);
        // An absent group is still status 1 in a check run; what changes is that it is reported,
        // where an ordinary run stays silent.
        EXPECT_EQ(out.text(), " CHECK SHOWS $TEST     GROUP INPUT IS NOT PRESENT\n");
    }
    RUNOPT.exetyp = saved;
}

}  // namespace
}  // namespace korvid
