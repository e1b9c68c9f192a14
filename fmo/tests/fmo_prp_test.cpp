// $FMOPRP as the driver reads it (the size pass): its defaults, a van der Waals radius given for
// one element, the gradient-restart bit of IREST and the restart options it refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/records/contrl.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/tests/harness.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

// Feeds small $FMOPRP decks to fmopinp and compares what lands in FMOOPT and FMOKEY. read_prp
// clears both records before each deck, so a value found there comes from that read alone, while
// the fragment and layer counts come from the fixture. Refused decks run in a child process that
// must end with status 143.
constexpr int kAbnormal = 911 & 0xFF;

void read_prp(const std::string& deck) {
    FMOOPT = Fmoopt{};
    FMOKEY = FmoKeys{};
    use_deck(deck);
    fmopinp(1, 0, 0, 1, 0, 0, FmoPrpArrays{});
}

class FmoPrp : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
        FMOINF = Fmoinf{};
        FMOINF.nfg = 2;
        FMOINF.nlayer = 2;
    }
};

TEST_F(FmoPrp, DefaultsAndOneRadius) {
    read_prp(" $FMOPRP VDWRAD(6)=1.7 $END\n");
    EXPECT_EQ(FMOOPT.nguess, 2);
    EXPECT_EQ(FMOOPT.maxit, 30);
    EXPECT_EQ(FMOOPT.conv, 1.0e-7);
    EXPECT_EQ(FMOOPT.modpar, 13);
    EXPECT_EQ(FMOOPT.nprint, 1);
    EXPECT_EQ(FMOOPT.irest, 0);
    EXPECT_EQ(FMOKEY.ncvscf, (std::array<int32_t, 2>{9999, 9999}));
    EXPECT_EQ(FMOKEY.grdpad, 2.0);
    for (int c : FMOKEY.mconv) EXPECT_NE(c, -1);
    struct Radius {
        int z;
        double r;
    };
    // The table is indexed by atomic number itself, so VDWRAD(6) changes entry 6 and its
    // neighbours keep their defaults.
    for (const Radius& k : {Radius{1, 1.2}, Radius{2, 1.2}, Radius{6, 1.7}, Radius{7, 1.5}, Radius{8, 1.4},
                            Radius{17, 1.7}, Radius{35, 2.3}, Radius{36, 2.5}, Radius{137, 2.5}})
        EXPECT_EQ(FMOKEY.vdwrad[size_t(k.z)], k.r) << k.z;
}

TEST_F(FmoPrp, RestartOptions) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 1025 is 1024 + 1: the 1024 bit moves to grdrst and irest keeps the 1.
    read_prp(" $FMOPRP IREST=1025 IRESTL=2 $END\n");
    EXPECT_EQ(FMOOPT.irest, 1);
    EXPECT_EQ(FMOKEY.grdrst, 1);
    {
        Capture out;
        read_prp(" $FMOPRP IPIEDA=1 $END\n");
        EXPECT_NE(out.text().find("Setting modorb=1 flag..."), std::string::npos) << out.text();
    }
    EXPECT_EQ(FMOOPT.modorb, 1);
    // The second deck asks for layer 3 while the fixture has two; IRESTL=2 passed above.
    for (const char* deck : {" $FMOPRP IREST=11 $END\n", " $FMOPRP IREST=2 IRESTL=3 $END\n"}) {
        SCOPED_TRACE(deck);
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                read_prp(deck);
                std::exit(0);
            },
            ::testing::ExitedWithCode(kAbnormal), "Invalid restart options");
    }
}

}  // namespace
