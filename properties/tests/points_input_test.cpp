// The property input groups, the places they name and the request summary; refusals as the
// process ends them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/masses.h"
#include "input/off_forms.h"
#include "input/tests/harness.h"
#include "properties/points.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

// Bohr per angstrom. The tests multiply by it to get the values they expect from input given in
// angstroms.
constexpr double kBohr = 1.8897259877218677;

// Water in bohr, 7 basis functions.
void water() {
    // The molecule arrays count atoms from 1, so the loop shifts the C arrays by one and element 0
    // keeps its default. The charge goes into both zan and ian because the centre of charge and
    // the centre of mass take their weights from different fields.
    INFOA = Infoa{};
    INFOA.nat = 3;
    INFOA.num = 7;
    const double c[3][3] = {{0.1, -0.2, 0.25}, {1.2, 1.1, -0.6}, {-1.6, 0.0, -0.55}};
    const double z[3] = {8, 1, 1};
    for (int i = 1; i <= 3; ++i) {
        INFOA.zan[i] = z[i - 1];
        INFOA.ian[i] = int(z[i - 1]);
        INFOA.c[i] = {c[i - 1][0], c[i - 1][1], c[i - 1][2]};
    }
}

// Input and results pass through globals, so SetUp puts each group back to its defaults before
// every test. Within one test nothing is reset between calls of run, and a test that reads a
// second deck must clear the group itself.
class PropertyInput : public ::testing::Test {
  protected:
    void SetUp() override {
        water();
        PAR = Par{};
        RUNOPT = Runopt{};
        FMOINF.nfg = 0;
        ELPROP = Elprop{};
        POINTS = Points{};
        GRDPAR = Grdpar{};
        ENDPAUSE = 0;
    }
    std::string run(const std::string& deck) {
        // A $DATA group closes every deck, so an empty argument still gives propin a readable
        // input without any property group.
        use_deck(deck + " $DATA\n $END\n");
        Capture cap;
        propin();
        return cap.text();
    }
};

using PropertyInputDeathTest = PropertyInput;

// In a child process: the messages go to standard error, where the death test looks for them.
void refuse(const std::string& deck) {
    set_unit_stream(6, stderr);
    use_deck(deck + " $DATA\n $END\n");
    propin();
    // Reached only if propin accepts the deck. Status 0 then differs from the expected 911 & 255 =
    // 143, so a missing refusal fails the death test.
    std::exit(0);
}

TEST_F(PropertyInput, WithoutGroupsOnlyTheDipoleAtTheCentreOfMassIsAsked) {
    const std::string out = run("");
    EXPECT_EQ(ELPROP.iemom, 1);
    EXPECT_TRUE(ELPROP.wemom == "COMASS");
    EXPECT_EQ(ELPROP.ieden + ELPROP.iefld + ELPROP.iepot, 0);
    EXPECT_EQ(ELPROP.imout, 1);
    EXPECT_EQ(POINTS.npoint, 0);
    EXPECT_EQ(GRDPAR.ngrid, 0);
    // The text is compared whole, so column widths, trailing blanks in the padded words and the
    // absence of other messages are all part of the check. IEPINT has no entry, which leaves a gap
    // in the POTENTIAL column.
    const char* summary =
        "\n          ----------------\n          PROPERTIES INPUT\n          ----------------\n\n"
        "     MOMENTS            FIELD           POTENTIAL          DENSITY\n"
        " IEMOM =       1   IEFLD =       0   IEPOT =       0   IEDEN =       0\n"
        " WHERE =COMASS     WHERE =NUCLEI     WHERE =NUCLEI     WHERE =NUCLEI  \n"
        " OUTPUT=BOTH       OUTPUT=BOTH       OUTPUT=BOTH       OUTPUT=BOTH    \n"
        " IEMINT=       0   IEFINT=       0                     IEDINT=       0\n"
        "                                                       MORB  =       0\n";
    EXPECT_EQ(out, summary);
}

// Each group's words land in its own fields; an unknown OUTPUT word is taken as BOTH.
TEST_F(PropertyInput, GroupsFillTheirOwnRequests) {
    // The codes expected for OUTPUT are -1 for PUNCH, 0 for PAPER and 1 for BOTH; PRINT is the
    // unknown word here and gives 1. $ELDENS names no WHERE, so weden must stay at NUCLEI even
    // though the other three groups set theirs. MORB=7 equals the number of basis functions and is
    // accepted.
    run(" $ELDENS IEDEN=1 MORB=7 OUTPUT=PUNCH IEDINT=1 $END\n"
        " $ELFLDG IEFLD=2 WHERE=COCHARGE OUTPUT=PAPER IEFINT=-2 $END\n"
        " $ELMOM IEMOM=3 WHERE=NUCLEI OUTPUT=PRINT IEMINT=2 $END\n"
        " $ELPOT IEPOT=1 WHERE=COMASS OUTPUT=PUNCH IEPINT=1 $END\n");
    const Elprop& e = ELPROP;
    EXPECT_EQ(e.ieden, 1);
    EXPECT_EQ(e.morb, 7);
    EXPECT_EQ(e.ieout, -1);
    EXPECT_EQ(e.iedint, 1);
    EXPECT_TRUE(e.weden == "NUCLEI");
    EXPECT_EQ(e.iefld, 2);
    EXPECT_TRUE(e.wefld == "COCHARGE");
    EXPECT_EQ(e.ifout, 0);
    EXPECT_EQ(e.iefint, -2);
    EXPECT_EQ(e.iemom, 3);
    EXPECT_TRUE(e.wemom == "NUCLEI");
    EXPECT_EQ(e.imout, 1);
    EXPECT_EQ(e.iemint, 2);
    EXPECT_EQ(e.iepot, 1);
    EXPECT_TRUE(e.wepot == "COMASS");
    EXPECT_EQ(e.ipout, -1);
    EXPECT_EQ(e.iepint, 1);
}

TEST_F(PropertyInput, PointsInAngstromsBecomeBohrAndAreGivenInOrder) {
    std::string deck = " $ELDENS IEDEN=1 WHERE=POINTS $END\n $POINTS\n ANGS 100\n";
    // The cards mix a comma, blanks and a D exponent, so the free-form reader has to take all
    // three. Card 50 holds x = 0.5 angstrom, which point must return as about 0.945 bohr.
    for (int i = 1; i <= 100; ++i) deck += " " + std::to_string(0.01 * i) + ", 0.5 -1.0D0\n";
    run(deck + " $END\n");
    ASSERT_EQ(POINTS.npoint, 100);
    EXPECT_EQ(POINTS.iunit, 1);
    double x = 0, y = 0, z = 0;
    int32_t done = 0;
    for (int i = 1; i <= 100; ++i) {
        point(Word8("POINTS"), i, x, y, z, done);
        ASSERT_EQ(done, 0);
        EXPECT_NEAR(x, 0.01 * i * kBohr, 1e-12);
        EXPECT_NEAR(y, 0.5 * kBohr, 1e-12);
        EXPECT_NEAR(z, -kBohr, 1e-12);
    }
    // One past the last point sets done to 1, which is how a caller looping over places learns
    // where to stop.
    point(Word8("POINTS"), 101, x, y, z, done);
    EXPECT_EQ(done, 1);
}

// A plane whose XVEC lies 1 bohr from ORIGIN at SIZE 0.25 bohr has 5 points along A; B runs
// fastest; a sloping YVEC is made perpendicular to A within the plane.
TEST_F(PropertyInput, GridPlaneCountsAndOrder) {
    // XVEC-ORIGIN is (1,0,0): 4 steps of 0.25, so 5 points. YVEC-ORIGIN is (0.5,0.5,0); without
    // its part along A it is (0,0.5,0), which gives 2 steps and 3 points. The upper right corner
    // is then ORIGIN plus both edges, (2,2.5,3).
    const std::string out = run(" $GRID ORIGIN(1)=1.0,2.0,3.0 XVEC(1)=2.0,2.0,3.0 YVEC(1)=1.5,2.5,3.0\n"
                                "  SIZE=0.25 UNITS=BOHR $END\n $ELDENS WHERE=GRID $END\n");
    EXPECT_EQ(GRDPAR.na, 5);
    EXPECT_EQ(GRDPAR.nb, 3);  // the normal part of YVEC-ORIGIN is 0.5 bohr long
    EXPECT_EQ(GRDPAR.ngrid, 15);
    EXPECT_NE(out.find(" THE GRID WILL CONTAIN     5 BY     3 MESH POINTS."), std::string::npos) << out;
    EXPECT_NE(out.find("UPPER RIGHT=        2.0000000000        2.5000000000        3.0000000000"),
              std::string::npos)
        << out;
    double x = 0, y = 0, z = 0;
    int32_t done = 0;
    point(Word8("GRID"), 2, x, y, z, done);
    EXPECT_NEAR(x, 1.0, 1e-14);
    EXPECT_NEAR(y, 2.25, 1e-14);
    // With 3 points along B, numbers 1 to 3 share the first A position, and number 4 starts the
    // next one at x = 1.25 with y back at 2.0.
    point(Word8("GRID"), 4, x, y, z, done);
    EXPECT_NEAR(x, 1.25, 1e-14);
    EXPECT_NEAR(y, 2.0, 1e-14);
    EXPECT_NEAR(z, 3.0, 1e-14);
    point(Word8("GRID"), 16, x, y, z, done);
    EXPECT_EQ(done, 1);

    // Angstroms scale the size with the corners; a three-dimensional grid is not checked for
    // collinear edges.
    GRDPAR = Grdpar{};
    // Here 1.1 / 0.25 = 4.4 and 2.1 / 0.25 = 8.4, so the edges hold 4 and 8 whole steps, giving 5
    // and 9 points. XVEC and YVEC are parallel: nb = 9 shows that YVEC keeps its full length,
    // since removing its part along A would leave nothing.
    run(" $GRID XVEC(1)=1.1,0,0 YVEC(1)=2.1,0,0 ZVEC(1)=0,0,1.1 MODGRD=1 SIZE=0.25 $END\n");
    EXPECT_NEAR(GRDPAR.size, 0.25 * kBohr, 1e-14);
    EXPECT_EQ(GRDPAR.na, 5);
    EXPECT_EQ(GRDPAR.nb, 9);
    EXPECT_EQ(GRDPAR.nc, 5);
}

TEST_F(PropertyInput, PlacesOfTheMoleculeAndItsCentres) {
    double x = 0, y = 0, z = 0;
    int32_t done = 0;
    point(Word8("NUCLEI"), 3, x, y, z, done);
    EXPECT_EQ(done, 0);
    // Exact equality is right here because a nucleus is returned as stored, while the centres
    // below are computed and need a tolerance.
    EXPECT_EQ(x, -1.6);
    point(Word8("NUCLEI"), 4, x, y, z, done);
    EXPECT_EQ(done, 1);
    point(Word8("COCHARGE"), 1, x, y, z, done);
    // The charge-weighted means are x = 0.4 / 10 = 0.04 and z = 0.85 / 10 = 0.085. A centre is a
    // single place, so number 2 is already past the end.
    EXPECT_NEAR(x, (8 * 0.1 + 1.2 - 1.6) / 10, 1e-14);
    EXPECT_NEAR(z, (8 * 0.25 - 0.6 - 0.55) / 10, 1e-14);
    point(Word8("COCHARGE"), 2, x, y, z, done);
    EXPECT_EQ(done, 1);
    const double mo = rams_table(8), mh = rams_table(1);
    point(Word8("COMASS"), 1, x, y, z, done);
    // The second hydrogen lies at y = 0, so it shows only in the total mass.
    EXPECT_NEAR(y, (mo * -0.2 + mh * 1.1) / (mo + 2 * mh), 1e-14);
}

// chkloc: which WHERE words each request may use, and what a refusal says.
TEST_F(PropertyInput, WhereWordsAreCheckedAgainstThePlacesGiven) {
    struct Case {
        const char* where;
        int npoint, ngrid;
        int error;
        const char* message;
    };
    // Where a group is required, the count of the other kind is set as well, so points cannot
    // stand in for a grid or the reverse. SURFACE is refused with both present, because the word
    // itself is illegal.
    const Case cases[] = {
        {"NUCLEI", 0, 0, 0, ""},
        {"COMASS", 0, 0, 0, ""},
        {"COCHARGE", 0, 0, 0, ""},
        {"POINTS", 2, 0, 0, ""},
        {"POINTS", 0, 4, 1, " **** ERROR, YOUR $ELFLDG   REQUIRES A $POINTS   GROUP,\n WHICH IS EITHER MISSING OR BOGUS.\n"},
        {"GRID", 0, 4, 0, ""},
        {"GRID", 3, 0, 1, " **** ERROR, YOUR $ELFLDG   REQUIRES A $GRID     GROUP,\n WHICH IS EITHER MISSING OR BOGUS.\n"},
        {"PDC", 0, 0, 0, ""},
        {"SURFACE", 3, 4, 1, " **** ERROR, $ELFLDG   - ILLEGAL WHERE=SURFACE \n"},
    };
    for (const Case& c : cases) {
        POINTS.npoint = c.npoint;
        GRDPAR.ngrid = c.ngrid;
        Capture cap;
        // Starting from -1, a value that is neither answer, shows that chkloc sets error on
        // acceptance too.
        int32_t error = -1;
        chkloc(Word8("ELFLDG"), Word8(c.where), error);
        EXPECT_EQ(error, c.error) << c.where;
        EXPECT_EQ(cap.text(), c.message) << c.where;
        // Other processes decide alike, silently.
        PAR.maswrk = 0;
        Capture quiet;
        chkloc(Word8("ELFLDG"), Word8(c.where), error);
        EXPECT_EQ(error, c.error) << c.where;
        EXPECT_EQ(quiet.text(), "") << c.where;
        // Without this the next case would run as a silent process and its expected message would
        // be missing.
        PAR.maswrk = 1;
    }
}

// Refusals that end the run in the input phase, and the places that cannot be given.
TEST_F(PropertyInputDeathTest, RefusalsStopTheRun) {
    struct Case {
        const char* deck;
        const char* message;
    };
    // The messages are regular expressions, hence the escaped dollar signs. SIZE=1E-12 asks for
    // about 1E12 steps along an edge of length 1, and the square of 1E+300 exceeds the range of a
    // double.
    const Case cases[] = {
        {" $POINTS\n BOHR 2\n 1.0 2.0 3.0\n 1.0 2.0\n $END\n", "\\$POINTS CARD   2 DOES NOT HOLD X, Y AND Z"},
        {" $POINTS\n PARSEC 1\n 1.0 2.0 3.0\n $END\n", "ILLEGAL CHOICE OF UNITS PARS"},
        {" $GRID XVEC(1)=1,0,0 YVEC(1)=0,1,0 SIZE=0.0 $END\n", "\\$GRID NEEDS A POSITIVE SIZE"},
        {" $GRID XVEC(1)=1,0,0 YVEC(1)=0,1,0 ZVEC(1)=0,0,0 MODGRD=1 $END\n", "\\$GRID HAS AN EDGE OF ZERO LENGTH"},
        {" $GRID XVEC(1)=1,0,0 YVEC(1)=0,1,0 SIZE=1E-12 $END\n", "GIVES TOO MANY MESH POINTS"},
        {" $GRID XVEC(1)=1,0,0 YVEC(1)=0,1,1E+300 $END\n", "\\$GRID HAS AN EDGE TOO LONG TO MEASURE"},
        {" $GRID XVEC(1)=1,0,0 YVEC(1)=0,1,0 UNITS=FEET $END\n", "ILLEGAL CHOICE OF UNITS FEET"},
        {" $GRID SIZE=X $END\n", "ERROR IN \\$GRID     INPUT"},
        {" $ELDENS MORB=-1 $END\n", "ILLEGAL VALUE, MORB =  -1 NUM AO=   7"},
        {" $ELMOM IEMOM=4 $END\n", "ILLEGAL VALUE FOR IEMOM"},
        {" $ELMOM IEMOM=A $END\n", "ELMOM - ILLEGAL INPUT, STOP"},
        {" $ELPOT IEPOT=2 $END\n", "\\$ELPOT HAS IEPOT=   2"},
        // Faulty groups stop (nameio says why) rather than run with the defaults.
        {" $ELFLDG IEFLD=2 NOSUCH=1 $END\n", "INPUT GROUP \\$ELFLDG"},
        {" $ELPOT IEPOT=1 NOSUCH=1 $END\n", "INPUT GROUP \\$ELPOT"},
        {" $ELDENS IEDEN=1 NOSUCH=1 $END\n", "INPUT GROUP \\$ELDENS"},
        {" $PDC PTSEL=CHELPX $END\n", "ILLEGAL -PTSEL- STRING GIVEN.*PLEASE FIX THE ABOVE ERRORS IN \\$PDC"},
    };
    // EXPECT_EXIT runs each deck in a child process, so whatever propin changes before stopping
    // does not reach the next case.
    for (const Case& c : cases)
        EXPECT_EXIT(refuse(c.deck), ::testing::ExitedWithCode(911 & 255), c.message) << c.deck;
}

// The means of weights that sum to zero do not exist: the run stops instead of dividing by zero.
TEST_F(PropertyInputDeathTest, CentresOfNoWeightStopTheRun) {
    // Both fields are cleared because calcoc weights by charge and calcom by mass.
    for (int i = 1; i <= 3; ++i) {
        INFOA.zan[i] = 0;
        INFOA.ian[i] = 0;
    }
    double x = 0, y = 0, z = 0;
    // The child inherits this stream setting, and its message must reach standard error to be
    // matched. The last line restores standard output for the tests that follow.
    set_unit_stream(6, stderr);
    EXPECT_EXIT(calcoc(x, y, z), ::testing::ExitedWithCode(911 & 255),
                "THE CENTRE OF NUCLEAR CHARGE IS UNDEFINED: THE ATOMS CARRY NO WEIGHT");
    EXPECT_EXIT(calcom(x, y, z), ::testing::ExitedWithCode(911 & 255),
                "THE CENTRE OF MASS IS UNDEFINED: THE ATOMS CARRY NO WEIGHT");
    int32_t done = 0;
    // chkloc accepts the word PDC, but asking point for such a place here ends the run instead of
    // setting done.
    EXPECT_EXIT(point(Word8("PDC"), 1, x, y, z, done), ::testing::ExitedWithCode(911 & 255), "");
    set_unit_stream(6, stdout);
}

}  // namespace
