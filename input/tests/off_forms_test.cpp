// The group probe behind the stand-ins of unbuilt readers: a group counts as present only when
// a card opens it the way the keyword-group reader would.
#include <gtest/gtest.h>

#include "input/off_forms.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

struct Probe {
    const char* deck;
    const char* group;
    bool present;
};

TEST(OffForms, GroupPresence) {
    const Probe cases[] = {
        {" $CONTRL $END\n $SCF NCONV=5 $END\n", "SCF", true},
        {" $scf $end\n", "SCF", true},
        {" $SCF\n", "SCF", true},
        {" $SCFMI $END\n", "SCF", false},  // a longer name is another group
        {"$SCF $END\n", "SCF", false},     // column 1 must be blank
        {"  $SCF $END\n", "SCF", false},
        {" $CONTRL SCF=1 $END\n", "SCF", false},
        {"", "SCF", false},
        {"\r$SCF $END\n", "SCF", true},  // the card image blanks the carriage return
        {"\t$SCF $END\n", "SCF", false},
        {"FRAGNAME=H2ORHF\n O1 0.0 0.0 0.0\n$$SCF\n $SCFMI\n $SCF $END\n", "SCF", true},
    };
    for (const Probe& c : cases) {
        test::use_deck(c.deck);
        EXPECT_EQ(group_present(c.group), c.present) << c.deck;
    }
}

TEST(OffForms, ProbeLeavesTheInputRewound) {
    test::use_deck(" $SCF $END\n 1.0\n");
    ASSERT_TRUE(group_present("SCF"));
    int32_t eof = 0;
    rdcard(Word8("T       "), eof);
    std::string w;
    int32_t n = -8;
    gstrng(w, n);
    EXPECT_EQ(w, "$SCF    ");
}

}  // namespace
}  // namespace korvid
