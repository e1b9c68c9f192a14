// The card reader: logical cards, free-format fields and parameter cards. Expected values are
// closed forms of the fields (hand arithmetic).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/cardio.h"
#include "input/cards.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

const Word8 L("TEST    ");

// Reads the first card of the deck and returns its first real field.
double first_real(const std::string& deck, int32_t& err) {
    use_deck(deck);
    int32_t eof = 0;
    rdcard(L, eof);
    err = 0;
    return rfind(L, err);
}

struct RealCase {
    const char* field;
    double value;
};

TEST(CardReader, RealFields) {
    const RealCase cases[] = {
        {"-1.5D-2", -0.015},
        {"1/-4", -0.25},
        {"-1/4", -0.25},
        {"2/SQRT(3)", std::sqrt(2.0 / 3.0)},
        {"SQRT(1/2)", std::sqrt(0.5)},
        {"sQRT(3)", std::sqrt(3.0)},  // the S in either case
        {"-SQRT(2)", -std::sqrt(2.0)},
        {"SQRT(-2)", -std::sqrt(2.0)},
        {"1/3", 1.0 / 3.0},
        {"+.5", 0.5},
        {"0/5", 0.0},
        {"1.5E 05", 1.5e5},
        {"  = 2.5e1", 25.0},
        {"--3", -3.0},
        {"7,", 7.0},
        {",", 0.0},
        {"", 0.0},
    };
    for (const RealCase& c : cases) {
        int32_t err = -1;
        double v = first_real(std::string(c.field) + "\n", err);
        EXPECT_EQ(err, 0) << c.field;
        EXPECT_NEAR(v, c.value, 1e-14 * std::max(1.0, std::fabs(c.value))) << c.field;
    }
}

struct IntCase {
    const char* field;
    int32_t value;
};

TEST(CardReader, IntegerFieldsUseTheLastPartOnly) {
    const IntCase cases[] = {{"12", 12}, {"1.5E1", 15}, {"1.25", 1},    {"1E-1", 0},
                             {"-7", -7}, {"2.75E2", 275}, {"12.5E-1", 1}, {"6/3", 3}};
    for (const IntCase& c : cases) {
        use_deck(std::string(c.field) + "\n");
        int32_t eof = 0, err = 0;
        rdcard(L, eof);
        EXPECT_EQ(ifind(L, err), c.value) << c.field;
        EXPECT_EQ(err, 0) << c.field;
    }
}

struct BadCase {
    const char* card;
    int column;
};

TEST(CardReader, MalformedNumbersReportTheColumnWithARuler) {
    const BadCase cases[] = {
        {"1.2.3", 1},     // second decimal point: the first digit of the number
        {"12A", 3},       // the offending character
        {"  1+2", 4},     // a sign after the first digit
        {"3-", 2},
        {"SQRX(2)", 1},   // S not followed by QRT(
        {"E5", 1},        // an exponent letter with no mantissa
        {"  1/0", 5},     // a zero denominator has no value
        {"sqrt(3)", 1},   // QRT( must be upper case
    };
    for (const BadCase& c : cases) {
        Capture out;
        int32_t err = 0;
        double v = first_real(std::string(c.card) + "\n", err);
        EXPECT_EQ(err, 1) << c.card;
        EXPECT_EQ(v, 0.0) << c.card;
        auto lines = out.lines();
        ASSERT_EQ(lines.size(), 3u) << c.card;
        char head[80];
        std::snprintf(head, sizeof head, " **** ERROR READING VARIABLE TEST     CHECK COLUMN%3d", c.column);
        EXPECT_EQ(lines[0], head) << c.card;
        std::string card(c.card);
        card.resize(80, ' ');
        EXPECT_EQ(lines[1], " " + card);
        EXPECT_EQ(lines[2],
                  " ....V....1....V....2....V....3....V....4....V....5....V....6....V....7....V....8");
    }
}

// A NUL byte is junk in a deck, not a blank: "-1." followed by one was read as -1.0.
TEST(CardReader, NulByteInAFieldIsAnError) {
    for (const std::string card : {std::string("-1.\0 2.0\n", 9), std::string("\0" "5\n", 3)}) {
        Capture out;
        int32_t err = 0;
        EXPECT_EQ(first_real(card, err), 0.0);
        EXPECT_EQ(err, 1);
    }
}

TEST(CardReader, FlagThirtySilencesTheMessage) {
    Capture out;
    use_deck("12A\n");
    int32_t eof = 0, err = 30;
    rdcard(L, eof);
    rfind(L, err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(out.text(), "");
}

TEST(CardReader, EndOfCardSplitsOnePhysicalCardIntoTwo) {
    use_deck("C 6.0 0.0 0.0 1.1 ; H 1.0 0.0 0.0 0.0\nNEXT\n");
    int32_t eof = 0, err = 0;
    std::string w;
    int32_t n = -8;
    rdcard(L, eof);
    gstrng(w, n);
    EXPECT_EQ(w, "C       ");
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += rfind(L, err);
    EXPECT_DOUBLE_EQ(sum, 7.1);
    EXPECT_EQ(rfind(L, err), 0.0);  // past the logical card: zero, no error
    EXPECT_EQ(err, 0);
    rdcard(L, eof);
    n = -8;
    gstrng(w, n);
    EXPECT_EQ(w, "H       ");
    EXPECT_DOUBLE_EQ(rfind(L, err), 1.0);
    rdcard(L, eof);
    n = -8;
    gstrng(w, n);
    EXPECT_EQ(w, "NEXT    ");
    rdcard(L, eof);
    EXPECT_EQ(eof, 1);
    rdcard(L, eof);  // stays at the end
    EXPECT_EQ(eof, 1);
}

TEST(CardReader, CommentEndsTheData) {
    use_deck("O 8.0 1.0 2.0 3.0 ! oxygen 9.0\n");
    int32_t eof = 0, err = 0;
    std::string w;
    int32_t n = -4;
    rdcard(L, eof);
    gstrng(w, n);
    double v[5];
    for (double& x : v) x = rfind(L, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(v[0], 8.0);
    EXPECT_EQ(v[3], 3.0);
    EXPECT_EQ(v[4], 0.0);
}

TEST(CardReader, ContinuationReadsTheNextCard) {
    use_deck("1.0 >\n 2.0 3.0\n> WORD\n");
    int32_t eof = 0, err = 0;
    rdcard(L, eof);
    EXPECT_EQ(rfind(L, err), 1.0);
    EXPECT_EQ(rfind(L, err), 2.0);  // taken from the next card
    EXPECT_EQ(rfind(L, err), 3.0);
    rdcard(L, eof);
    std::string w;
    int32_t n = -4;
    gstrng(w, n);  // the continuation meets the end of the file: blanks
    EXPECT_EQ(FREFM1.ieof, 1);
    EXPECT_EQ(w, "    ");
}

TEST(CardReader, WordAfterContinuationComesFromNextCard) {
    use_deck("  >\nhello there\n");
    int32_t eof = 0;
    rdcard(L, eof);
    std::string w;
    int32_t n = -8;
    gstrng(w, n);
    EXPECT_EQ(w, "HELLO   ");
}

TEST(CardReader, SetColumnLimitsLaterCards) {
    std::string data = "1.0";
    data.resize(72, ' ');
    data += "9.0";
    use_deck("SET COL 72\n" + data + "\n");
    int32_t eof = 0, err = 0;
    rdcard(L, eof);
    EXPECT_EQ(FREFM1.ncol, 72);
    EXPECT_EQ(rfind(L, err), 1.0);
    EXPECT_EQ(rfind(L, err), 0.0);
}

struct SetCase {
    const char* card;
    char eod, eoc;
    int made;
};

TEST(CardReader, SetCardsChangeTheSpecialCharacters) {
    const SetCase cases[] = {
        {"SET EOD=#   SET EOC=|", '#', '|', 2},
        {"SET EOD # SET EOC |", '#', ';', 1},  // the second SET starts too soon and is missed
        {"set eoc,@", '!', '@', 1},
    };
    for (const SetCase& c : cases) {
        Capture out;
        use_deck(std::string(c.card) + "\n1.0 # 5.0\n", 6);
        int32_t eof = 0, err = 0;
        rdcard(L, eof);
        EXPECT_EQ(FREFM2.eod, c.eod) << c.card;
        EXPECT_EQ(FREFM2.eoc, c.eoc) << c.card;
        EXPECT_EQ(rfind(L, err), 1.0);
        auto lines = out.lines();
        ASSERT_GE(lines.size(), 5u);
        std::string card(c.card);
        card.resize(80, ' ');
        EXPECT_EQ(lines[0], " TEST    >" + card);
        EXPECT_EQ(lines[1], "");
        char want[100];
        std::snprintf(want, sizeof want, "      %2d CARD PARAMETERS HAVE BEEN RESET --", c.made);
        EXPECT_EQ(lines[2], want);
        std::snprintf(want, sizeof want, "   COL = 80    EOD =    %c EOC =    %c CONT =    >", c.eod, c.eoc);
        EXPECT_EQ(lines[3], want);
        EXPECT_EQ(lines[4], "");
        EXPECT_EQ(lines[5].substr(0, 10), "    **   >");
    }
}

TEST(CardReader, SetWithoutSettingIsData) {
    use_deck("SET 5.0\n");
    int32_t eof = 0, err = 0;
    rdcard(L, eof);
    std::string w;
    int32_t n = -4;
    gstrng(w, n);
    EXPECT_EQ(w, "SET ");
    EXPECT_EQ(rfind(L, err), 5.0);
}

TEST(CardReader, WordModes) {
    use_deck("  abc=DefGhIjK 'it''s here' x\n");
    int32_t eof = 0;
    rdcard(L, eof);
    std::string w;
    int32_t n = -8;
    gstrng(w, n);
    EXPECT_EQ(w, "ABC     ");
    n = -4;
    gstrng(w, n);
    EXPECT_EQ(w, "DEFG");  // cut to four, the rest consumed
    n = 0;
    gstrng(w, n);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(w, "it's here");
    reread();
    n = 4;
    gstrng(w, n);  // the reread sees the text without its quotes
    EXPECT_EQ(w, "it's");
    reread();
    n = -8;
    gstrng(w, n);
    EXPECT_EQ(w, "IT'S    ");
}

TEST(CardReader, ReadRequestMinusOneRestartsTheCard) {
    use_deck("4.0 5.0\n", 6);
    Capture out;
    int32_t eof = 0, err = 0;
    rdcard(L, eof);
    EXPECT_EQ(rfind(L, err), 4.0);
    eof = -1;
    rdcard(L, eof);
    EXPECT_EQ(eof, 0);
    EXPECT_EQ(rfind(L, err), 4.0);
    auto lines = out.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "          REREAD AT TEST    ");
}

TEST(CardReader, GroupSearchLeavesTheNextCardForRdcard) {
    use_deck(" $CONTRL $END\n $data\nTITLE CARD\n");
    int32_t eof = 0;
    fndgrp(5, Word8(" $DATA  "), eof);
    EXPECT_EQ(eof, 0);
    rdcard(L, eof);
    std::string w;
    int32_t n = -8;
    gstrng(w, n);
    EXPECT_EQ(w, "TITLE   ");
    card_rewind(5);
    fndgrp(5, Word8(" $BASIS "), eof);
    EXPECT_EQ(eof, 1);
}

// The group name is found as a whole word at the start of a card, whatever follows it.
TEST(CardReader, GroupSearchTakesTheNameAsAWord) {
    struct Case {
        const char* deck;
        const char* group;
        int32_t eof;
    } cases[] = {
        {" $FMO NFRAG=3 $END\n", " $FMO   ", 0},
        {" $fmo    nfrag=3 $end\n", " $FMO   ", 0},
        {" $FMO\n", " $FMO   ", 0},
        {" $FMOXYZ\n", " $FMO   ", 1},
        {" $FMOPRP NPRINT=1 $END\n", " $FMO   ", 1},
        {" $VIB2\n", " $VIB   ", 1},
        {" $DATA TITLE\n", " $DATA  ", 0},
        {" $EFRAG COORD=CART\n", " $EFRAG ", 0},
        {" $FMOXYZ\n", " $FMOXYZ", 0},
        {"  $FMO NFRAG=3\n", " $FMO   ", 1},
        // Column 1 as the card image shows it: a carriage return is a blank there, a tab is not.
        {"\r$FMO NFRAG=3\n", " $FMO   ", 0},
        {"\t$FMO NFRAG=3\n", " $FMO   ", 1},
        // Cards of data before the group, some with '$' in column 2.
        {"FRAGNAME=H2ORHF\n O1 0.0 0.0 0.0\n $FMOXYZ\n\n$$FMO\n $FMO NFRAG=2\n", " $FMO   ", 0},
    };
    for (const Case& c : cases) {
        use_deck(c.deck);
        int32_t eof = -1;
        fndgrp(5, Word8(c.group), eof);
        EXPECT_EQ(eof, c.eof) << c.deck << " for '" << c.group << "'";
    }
}

// A column read off the line is the card image's, for every column, short and long lines and the
// control bytes the image blanks.
TEST(CardReader, ColumnOfALineIsThatOfItsImage) {
    std::vector<std::string> lines = {"", " $DATA", "\r$EFRAG\r", " $fmo nfrag=3 $end"};
    lines.emplace_back("\0$A\f\v\n\tB", 9);
    lines.emplace_back(81, 'x');
    lines.back()[80] = 'Y';
    for (const std::string& line : lines) {
        const std::string img = card_image(line);
        ASSERT_EQ(img.size(), 80u);
        for (size_t i = 0; i < 85; ++i)
            EXPECT_EQ(card_column(line, i), i < 80 ? img[i] : ' ') << "column " << i + 1 << " of '" << line << "'";
    }
}

TEST(CardReader, UnopenedReaderInstallsDefaults) {
    bind_card_text(5, "3.5\n");
    reset_card_reader();
    Capture out;
    int32_t eof = 0, err = 0;
    rdcard(L, eof);
    EXPECT_EQ(FREFM1.ncol, 80);
    EXPECT_EQ(FREFM1.iwr, 6);  // the echo is on after defaults
    EXPECT_EQ(rfind(L, err), 3.5);
    EXPECT_EQ(out.lines().at(0).substr(0, 14), " TEST    >3.5 ");
}

TEST(CardReader, UprcasFoldsOnlyLetters) {
    char text[] = "ab1$z{Q";
    uprcas(text, 6);
    EXPECT_STREQ(text, "AB1$Z{Q");
}

}  // namespace
}  // namespace korvid
