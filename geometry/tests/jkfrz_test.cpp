// The $JKSTPT reader of an elongation run's geometry search: numbers and ranges on free-format
// cards. Expected lists worked out by hand from the card texts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "input/cardio.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;

constexpr int kUnit = 5;
constexpr int32_t kUntouched = -7;

struct Read {
    std::vector<int32_t> list;  // places 1..nout
    int nout;
    std::vector<std::string> printed;
};

Read read_deck(const std::string& deck, int nout_in = 0) {
    bind_card_text(kUnit, deck);
    std::array<int32_t, 41> list;
    list.fill(kUntouched);
    Capture out;
    Read r;
    r.nout = jkfrz(list.data(), 40, nout_in, 1, kUnit);
    for (int p = 1; p <= r.nout && p <= 40; ++p) r.list.push_back(list[size_t(p)]);
    r.printed = out.lines();
    unbind_card_text(kUnit);
    return r;
}

// An 80-column card whose last columns hold tail.
std::string ending_at_80(const std::string& head, const std::string& tail) {
    std::string c = head;
    c.resize(80 - tail.size(), ' ');
    return c + tail;
}

struct Case {
    const char* what;
    std::string deck;
    std::vector<int32_t> list;
};

TEST(Jkfrz, NumbersAndRanges) {
    const Case cases[] = {
        {"plain numbers", " $CONTRL $END\n $JKSTPT 1 2,7 $END\n", {1, 2, 7}},
        {"range without blanks", " $JKSTPT 3-6 $END\n", {3, 4, 5, 6}},
        {"blank before the minus", " $JKSTPT 3 -6 $END\n", {3, 4, 5, 6}},
        {"blanks around the minus", " $JKSTPT 3 - 6 $END\n", {3, 4, 5, 6}},
        // After a comma the range starts at the number after the minus sign.
        {"comma before the minus", " $JKSTPT 3,-6 9 $END\n", {3, 6, 7, 8, 9}},
        {"two ranges", " $JKSTPT 1-2 10-12 $END\n", {1, 2, 10, 11, 12}},
        // A field wider than four columns keeps its place as it was and is counted.
        {"five-column field", " $JKSTPT 1 12345 7 $END\n", {1, kUntouched, 7}},
        {"number touching $END", " $JKSTPT 4 5$END\n", {4}},
        {"minus at the end of the group", " $JKSTPT 4 - $END\n", {4}},
        {"range before the first place", " $JKSTPT -6 $END\n", {6}},
        {"range across cards", " $JKSTPT 1 3-\n5 $END\n", {1, 3, 4, 5}},
        {"lower-case group", " $jkstpt 2 $end\n", {2}},
        // The group card's 77 ends at column 80, with no separator after it.
        {"number at column 80", ending_at_80(" $JKSTPT 2", "77") + "\n  8 $END\n", {2, 8}},
    };
    for (const Case& c : cases) {
        const Read r = read_deck(c.deck);
        EXPECT_EQ(r.list, c.list) << c.what;
        EXPECT_EQ(r.nout, int(c.list.size())) << c.what;
        EXPECT_TRUE(r.printed.empty()) << c.what;
    }
}

TEST(Jkfrz, AbsentGroupLeavesTheCountAndList) {
    const Read r = read_deck(" $CONTRL RUNTYP=OPTIMIZE $END\n $DATA\n $END\n", 3);
    EXPECT_EQ(r.nout, 3);
    EXPECT_EQ(r.list, (std::vector<int32_t>{kUntouched, kUntouched, kUntouched}));
    EXPECT_TRUE(r.printed.empty());
}

// A field that is not a number, or an input that ends before $END: the message, and the run
// goes on with the cards read whole before it.
TEST(Jkfrz, UnreadableGroupKeepsTheEntriesOfWholeCards) {
    const std::vector<std::string> message{" CHECK YOUR INPUT DATA FILE", " ERROR OCCURED DURING READING",
                                           " GROUP $JKSTPT ..... $END   ", "       !!!!!!!!!!!!!        "};
    for (const char* deck : {" $JKSTPT 1 2\n 4 X3 $END\n", " $JKSTPT 1 2\n"}) {
        const Read r = read_deck(deck);
        EXPECT_EQ(r.nout, 2) << deck;
        EXPECT_EQ(r.list, (std::vector<int32_t>{1, 2})) << deck;
        EXPECT_EQ(r.printed, message) << deck;
    }
}

}  // namespace
}  // namespace korvid
