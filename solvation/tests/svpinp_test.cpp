// The $SVP reader: absent and empty groups, the echo, lengths in angstrom, the refused values and
// combinations and the surface size (the single-process rule needs a two-process run: a deck).
#include <gtest/gtest.h>

#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// Each case feeds a one-group deck to svpinp() and then checks the globals it fills, the text it
// prints, or the exit it takes.
class SvpInput : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        IOFILE.ir = 5;
        IOFILE.iw = 6;
        INFOA = Infoa{};
        // One atom of charge 8 is the whole molecule; zan is filled from index 1.
        INFOA.nat = 1;
        INFOA.zan[1] = 8;
    }
    std::string read(const std::string& deck) {
        // The capture has to exist before svpinp() runs, or the echo would be missed.
        Capture out;
        use_deck(deck + "\n");
        svpinp();
        return out.text();
    }
};

TEST_F(SvpInput, AbsentGroupLeavesTheModelOff) {
    EXPECT_EQ(read(" $CONTRL SCFTYP=RHF $END"), "");
    EXPECT_EQ(SVPOPT.isvp, 0);
}

TEST_F(SvpInput, EmptyGroupGivesTheDefaults) {
    const std::string out = read(" $SVP $END");
    // The group's presence alone turns the model on, even with no keyword in it.
    EXPECT_EQ(SVPOPT.isvp, 1);
    EXPECT_EQ(SVPTGR.ishape, 0);
    EXPECT_EQ(SVPTGR.nptleb, 110);
    // With no product grid requested, the surface size follows NPTLEB.
    EXPECT_EQ(SVPPAR.ncav, 110);
    EXPECT_EQ(SVPTGR.itrngr, 2);
    EXPECT_EQ(SVPTGR.irotgr, 2);
    EXPECT_EQ(SVPTGR.mthsvp, 0);
    EXPECT_EQ(SVPPAR.iqp, 0);
    EXPECT_EQ(SVPFLT.rhoiso, 0.001);
    EXPECT_EQ(SVPFLT.dielst, 78.39);
    EXPECT_NE(out.find("          -------------\n          -SVP- SOLVENT\n          -------------\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" ----- INPUT GROUP $SVP -----\n NVLPL =   0 ISHAPE=   0 ITRCAV=  99 NDRCAV=   0\n"),
              std::string::npos)
        << out;
    // CVGLIN is echoed with a Fortran D exponent: 0.1000D-06 is 1e-7.
    EXPECT_NE(out.find(" DIELST=   78.390000 CVGLIN=  0.1000D-06 CSDIAG=    1.104000\n"), std::string::npos) << out;
}

TEST_F(SvpInput, AngstromLengthsAndOptions) {
    // IROTGR=3 is needed beside ITRNGR=5: the default IROTGR of 2 is refused with any ITRNGR but
    // 2.
    const std::string out = read(
        " $SVP RADSPH=-1.4 RSTART=-0.1 ISHAPE=1 INTCAV=1 NPTTHE=6 NPTPHI=12 IEX=1\n"
        "  ROTTHE=30.0 IROTGR=3 ITRNGR=5 TRANX=0.5 $END");
    // A negative length is in angstrom and is stored positive in bohr: 1.4 * 1.8897259877 =
    // 2.6456163828.
    EXPECT_NEAR(SVPFLT.radsph, 2.6456163828, 1e-10);
    EXPECT_NEAR(SVPFLT.rstart, 0.18897259877218677, 1e-15);
    // RSPACE is not in the deck; its default is 0.2 angstrom, already in bohr.
    EXPECT_EQ(SVPFLT.rspace, 0.37794519754437356);
    // INTCAV=1 takes a product grid, so 6 * 12 = 72 points replace the NPTLEB count.
    EXPECT_EQ(SVPPAR.ncav, 72);
    EXPECT_EQ(SVPFLT.rotthe, 30.0);
    EXPECT_EQ(SVPFLT.tranx, 0.5);
    // The echo shows the values as given.
    EXPECT_NE(out.find(" RSPACE=    0.377945 RADSPH=   -1.400000"), std::string::npos) << out;
}

TEST_F(SvpInput, RefusedInput) {
    struct Case {
        const char* deck;
        // Matched as a regular expression, hence the escaped dollar signs and the " +" for padding
        // blanks.
        const char* message;
    };
    // Keywords left out keep their defaults, so IROTGR=1 alone clashes with ITRNGR=2.
    const Case cases[] = {
        {" $SVP NVLPL=26 $END", " ILLEGAL VALUE REQUESTED FOR SOME SVP PARAMETER"},
        {" $SVP DIELST=0.5 $END", " ILLEGAL VALUE REQUESTED FOR SOME SVP PARAMETER"},
        {" $SVP IEX=2 $END",
         "-SVP- SOLVENT\n          -------------\n  ILLEGAL VALUE REQUESTED FOR SOME SVP PARAMETER"},
        {" $SVP NVLPL=1 MTHSVP=1 $END", " NVLPL.GT.0 IS INCONSISTENT WITH MTHSVP.NE.0"},
        {" $SVP NVLPL=1 IQORP=1 $END", " NVLPL.GT.0 IS INCONSISTENT WITH IQORP.NE.0"},
        {" $SVP IROTGR=1 $END", " IROTGR.EQ.1 IS INCONSISTENT WITH ITRNGR.NE.1"},
        {" $SVP ITRNGR=3 $END", " IROTGR.EQ.2 IS INCONSISTENT WITH ITRNGR.NE.2"},
        {" $SVP INTCAV=1 NPTTHE=100 NPTPHI=100 $END", " ILLEGAL NUMBER OF SURFACE POINTS REQUESTED +10000"},
        {" $SVP NPTLEB=TEN $END", "ERROR READING \\$SVP INPUT, CHECK ABOVE"},
        {" $SVP IRDRF=1 $END", " ERROR: INPUT GROUP \\$SVPIRF NOT FOUND."},
        {" $SVP ISHAPE=3 $END", "ERROR, CANNOT FIND \\$SVPXYZ GROUP"},
    };
    for (const Case& c : cases) {
        // Several decks share one message, so the trace tells which one failed.
        SCOPED_TRACE(c.deck);
        auto run = [&]() {
            // EXPECT_EXIT matches only the child's stderr, so unit 6 is redirected there; read()
            // returns its text only if svpinp() comes back.
            set_unit_stream(6, stderr);
            use_deck(std::string(c.deck) + "\n");
            svpinp();
        };
        // An exit status keeps the low eight bits: 911 - 3 * 256 = 143.
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

}  // namespace
}  // namespace korvid
