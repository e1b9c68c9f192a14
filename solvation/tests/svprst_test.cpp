// The restart groups: a punched $SVPXYZ cavity and a punched $SVPIRF field (with its layers) read
// back as input give what was punched; the kind of field is told from its sums; faulty groups stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/tests/harness.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// The tests make a round trip: a cavity or field held in the global records is punched to a
// temporary file, the text is fed back as an input deck, and the values read are compared within
// the rounding of the cards. The records SVPCAV, SVPPAR and SVPPR0 and the layer file on unit 26
// are shared by the whole suite, so SetUp fills the records afresh before each test. Decks with
// faults run in a child process, because the reader ends the process. The constant is the number
// of bohr in one angstrom and turns card precision into tolerances in bohr.
constexpr double kBohr = 1.8897259877218677;

class SvpRestart : public ::testing::Test {
  protected:
    // The variables carry the names of the work files, such as the SVPWRK1 passed to seqopn, and
    // must be set before a unit is opened. The last argument 1 replaces a value already in the
    // environment.
    static void SetUpTestSuite() {
        dir = scratch_.emplace("korvid_svprst_").path();
        ::setenv("SVPWRK1", (dir + "/wrk1").c_str(), 1);
        ::setenv("SVPWRK2", (dir + "/wrk2").c_str(), 1);
    }
    static void TearDownTestSuite() {
        // Both units are closed before the scratch directory is dropped, as their files lie in it.
        seqclo(26, "DELETE");
        seqclo(27, "DELETE");
        scratch_.reset();
    }
    // Also called by hand inside a loop below, so it must restore every value that a test may
    // change, not just fill empty records.
    void SetUp() override {
        PAR = Par{};
        IOFILE.ir = 5;
        IOFILE.iw = 6;
        IOFILE.ip = 7;
        SVPCAV = Svpcav{};
        SVPPAR = Svppar{};
        // SVPPR0 receives the field that is read back, while SVPPAR keeps the punched one for
        // comparison.
        SVPPR0 = Svppar{};
        // Three points of a small surface, bohr.
        const double c[9] = {0.3, 1.9, -0.7, -1.25, 0.0, 2.05, 0.0, -2.2, 0.4};
        // The normals have unit length, for example 0.6^2 + 0.8^2 = 1.
        const double n[9] = {0.6, 0.8, 0.0, 0.0, 0.0, 1.0, 0.0, -0.6, 0.8};
        SVPPAR.ncav = 3;
        // Coordinates are packed point after point: component k of point i is at 3 * i + k, so
        // index 5 holds 2.05, the z of the second point.
        for (int i = 0; i < 9; ++i) {
            SVPPAR.cavc[size_t(i)] = c[i];
            SVPPAR.cavn[size_t(i)] = n[i];
        }
        const double w[3] = {0.612859, 0.5009931, 0.45};
        const double q[3] = {-0.0028961234, 0.0015, -0.0041};
        const double p[3] = {0.0003, -0.0002, 0.00071};
        for (int i = 0; i < 3; ++i) {
            SVPPAR.cavw[size_t(i)] = w[i];
            SVPPAR.q[size_t(i)] = q[i];
            SVPPAR.p[size_t(i)] = p[i];
        }
    }
    // What f writes to the punch file.
    template <class F>
    static std::string punched(F f) {
        std::FILE* file = std::tmpfile();
        // The former stream of unit 7 is kept and put back, so that later output does not go to a
        // closed file.
        std::FILE* saved = unit_stream(7);
        set_unit_stream(7, file);
        f();
        // The flush must come while unit 7 still means the temporary file.
        flshbf(7);
        set_unit_stream(7, saved);
        std::rewind(file);
        std::string out;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, k);
        // Closing a file made by tmpfile also deletes it.
        std::fclose(file);
        return out;
    }
    // Writes l records of 4 * n numbers, one per layer, each number different within its record.
    // For n = 3 the first record starts at 0.01 - 0.5 = -0.49. With l = 0 the unit is only opened
    // and rewound.
    static void write_layers(int n, int l) {
        seqopn(26, "SVPWRK1", "UNKNOWN", false, "UNFORMATTED");
        seqrew(26);
        for (int k = 1; k <= l; ++k) {
            std::vector<double> rec(4 * size_t(n));
            for (size_t j = 0; j < rec.size(); ++j) rec[j] = 0.01 * k + 0.37 * double(j) - 0.5;
            sqwrit(26, rec.data(), int64_t(rec.size()));
        }
        seqrew(26);
    }
    // Reads the records in order from the start, so the unit must already be open. The final
    // rewind leaves it where the next user expects it.
    static std::vector<std::vector<double>> read_layers(int n, int l) {
        std::vector<std::vector<double>> out;
        seqrew(26);
        for (int k = 1; k <= l; ++k) {
            std::vector<double> rec(4 * size_t(n));
            int64_t len = int64_t(rec.size());
            sqread(26, rec.data(), len);
            EXPECT_EQ(len, int64_t(rec.size()));
            out.push_back(rec);
        }
        seqrew(26);
        return out;
    }
    // The optional lets the directory be made and removed with the suite instead of living until
    // the program exits.
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the suite's work files
    static std::string dir;
};
std::string SvpRestart::dir;

TEST_F(SvpRestart, PunchedCavityReadsBackAsTheSameCavity) {
    SVPCAV.ifpnch = 1;
    // This has to be a copy, since SVPPAR is wiped before the cards are read.
    const Svppar before = SVPPAR;
    const std::string cards = punched([] { svp_cav_pun(); });
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix.
    EXPECT_EQ(cards.rfind(" $SVPXYZ\n", 0), 0u) << cards;
    // With the record emptied, matching values can come only from the deck.
    SVPPAR = Svppar{};
    Capture out;
    use_deck(" $CONTRL $END\n" + cards);
    svp_cav_rd();
    EXPECT_EQ(SVPPAR.ncav, 3);
    double area = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            // 8 decimals of angstrom, 6 of the normals, 5 of square angstrom.
            EXPECT_NEAR(SVPPAR.cavc[size_t(3 * i + k)], before.cavc[size_t(3 * i + k)], 1e-8 * kBohr);
            EXPECT_NEAR(SVPPAR.cavn[size_t(3 * i + k)], before.cavn[size_t(3 * i + k)], 1e-6);
        }
        // A weight has 5 decimals in square angstrom, which allows 1e-5 * 1.88973^2, about 3.6e-5
        // square bohr.
        EXPECT_NEAR(SVPPAR.cavw[size_t(i)], before.cavw[size_t(i)], 1e-5 * kBohr * kBohr);
        area += before.cavw[size_t(i)];
    }
    // The area is the sum of three rounded weights, hence three times the tolerance of one.
    EXPECT_NEAR(SVPPRP.area, area, 3e-5 * kBohr * kBohr);
    EXPECT_EQ(SVPPRP.volume, 0.0);
    EXPECT_NE(out.text().find(" NUMBER OF CAVITY SURFACE POINTS =          3\n"), std::string::npos) << out.text();
    // No punch unless asked for.
    SVPCAV.ifpnch = 0;
    EXPECT_EQ(punched([] { svp_cav_pun(); }), "");
}

TEST_F(SvpRestart, PunchedFieldWithLayersReadsBack) {
    struct Case {
        int iqp;     // charge kind punched
        int expect;  // kind told from the sums on reading
        bool zero_charges;
    };
    // The kind follows from which sums vanish. The charges sum to -0.0054961234 and the p values
    // to 0.00081, so both present gives 2; with the charges set to zero only p is left and gives
    // 1; without p it is 0.
    const Case cases[] = {{0, 0, false}, {2, 2, false}, {2, 1, true}};
    for (const Case& c : cases) {
        // Packs both kinds into one number for the failure message: 21 is the case punched as 2
        // and read as 1.
        SCOPED_TRACE(c.iqp * 10 + c.expect);
        // The framework calls SetUp once per test, not per case, and the previous case may have
        // zeroed the charges and filled SVPPR0.
        SetUp();
        if (c.zero_charges)
            for (int i = 0; i < 3; ++i) SVPPAR.q[size_t(i)] = 0;
        write_layers(3, 2);
        const auto layers = read_layers(3, 2);
        const Svppar& s = SVPPAR;
        const std::string cards =
            punched([&] { svpprf(c.iqp, 3, s.cavc.data(), s.q.data(), s.cavw.data(), s.cavn.data(), s.p.data(), 2); });
        // The layer file is left as it was.
        EXPECT_EQ(read_layers(3, 2), layers);
        write_layers(3, 0);
        Svppar& r = SVPPR0;
        Capture out;
        use_deck(" $CONTRL $END\n" + cards);
        svpirf(r.iqp, r.ncav, r.cavc.data(), r.q.data(), r.cavw.data(), r.cavn.data(), r.p.data(), r.nvl);
        EXPECT_EQ(r.ncav, 3);
        EXPECT_EQ(r.nvl, 2);
        EXPECT_EQ(r.iqp, c.expect);
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) {
                // The fixture values have at most ten decimals, as many as the cards, so nothing
                // is lost to rounding.
                EXPECT_NEAR(r.cavc[size_t(3 * i + k)], s.cavc[size_t(3 * i + k)], 1e-10);
                EXPECT_NEAR(r.cavn[size_t(3 * i + k)], s.cavn[size_t(3 * i + k)], 1e-10);
            }
            EXPECT_NEAR(r.q[size_t(i)], s.q[size_t(i)], 1e-10);
            EXPECT_NEAR(r.cavw[size_t(i)], s.cavw[size_t(i)], 1e-10);
            // Kind 0 does not carry p, so it reads back as zero although the fixture's p is not.
            EXPECT_NEAR(r.p[size_t(i)], c.iqp == 0 ? 0.0 : s.p[size_t(i)], 1e-10);
        }
        // The layers are back on the layer file for the solvation step.
        const auto back = read_layers(3, 2);
        for (int k = 0; k < 2; ++k)
            for (size_t j = 0; j < back[size_t(k)].size(); ++j)
                EXPECT_NEAR(back[size_t(k)][j], layers[size_t(k)][j], 1e-10);
        EXPECT_NE(out.text().find(" INITIAL GUESS SVP REACTION FIELD READ FROM CARDS WITH NCAV =     3 NVLPL=     2"),
                  std::string::npos)
            << out.text();
    }
}

TEST_F(SvpRestart, ZeroFieldIsTakenAsCharges) {
    for (int i = 0; i < 3; ++i) SVPPAR.q[size_t(i)] = SVPPAR.p[size_t(i)] = 0;
    const Svppar& s = SVPPAR;
    const std::string cards =
        punched([&] { svpprf(1, 3, s.cavc.data(), s.q.data(), s.cavw.data(), s.cavn.data(), s.p.data(), 0); });
    Svppar& r = SVPPR0;
    // A start value that is no valid answer here shows that the reader itself sets the kind to 0.
    r.iqp = 7;
    Capture out;
    use_deck(" $CONTRL $END\n" + cards);
    svpirf(r.iqp, r.ncav, r.cavc.data(), r.q.data(), r.cavw.data(), r.cavn.data(), r.p.data(), r.nvl);
    EXPECT_EQ(r.iqp, 0);
    EXPECT_EQ(r.nvl, 0);
    EXPECT_NE(out.text().find(" INITIAL GUESS SVP REACTION FIELD IS FOUND TO BE ZERO\n"), std::string::npos)
        << out.text();
}

TEST_F(SvpRestart, FaultyGroupsStop) {
    struct Case {
        const char* deck;
        bool field;  // $SVPIRF, else $SVPXYZ
        const char* message;
    };
    // The messages are regular expressions: the dollar sign is escaped, and " +2" means one or
    // more blanks before the 2. The faults are, in turn, a missing $END, point 3 after point 1,
    // layer 2 where layer 1 is due, one point where two are announced, and point 3 in second
    // place.
    const Case cases[] = {
        // The end of the file before the $END card.
        {" $SVPXYZ\n    1   0.10000000   0.20000000   0.30000000 0.000000 0.000000 1.000000  0.50000\n", false,
         "ERROR PROCESSING THE \\$SVPXYZ DATA GROUP"},
        {" $SVPXYZ\n    1   0.10000000   0.20000000   0.30000000 0.000000 0.000000 1.000000  0.50000\n    3   "
         "0.10000000   0.20000000   0.30000000 0.000000 0.000000 1.000000  0.50000\n $END\n",
         false, "LINE NO. MISMATCH IN \\$SVPXYZ"},
        {" $SVPIRF\n POLARIZATION CHARGES WITH NCAV =      1  NVLPL =      1\n    1   0.1000000000   0.2000000000   "
         "0.3000000000   0.0100000000   0.5000000000\n    1   0.0000000000   0.0000000000   1.0000000000\n    1    2   "
         "0.1000000000   0.2000000000   0.3000000000   0.0000000000\n $END\n",
         true, "ERROR READING \\$SVPIRF, CHECK LINES II,KK=    1    2"},
        {" $SVPIRF\n POLARIZATION CHARGES WITH NCAV =      2  NVLPL =      0\n    1   0.1000000000   0.2000000000   "
         "0.3000000000   0.0100000000   0.5000000000\n    1   0.0000000000   0.0000000000   1.0000000000\n $END\n",
         true, " END OF FILE READING \\$SVPIRF"},
        {" $SVPIRF\n POLARIZATION CHARGES WITH NCAV =      2  NVLPL =      0\n    1   0.1000000000   0.2000000000   "
         "0.3000000000   0.0100000000   0.5000000000\n    1   0.0000000000   0.0000000000   1.0000000000\n    3   "
         "0.1000000000   0.2000000000   0.3000000000   0.0100000000   0.5000000000\n    3   0.0000000000   "
         "0.0000000000   1.0000000000\n $END\n",
         true, " POINT OUT OF ORDER IN -\\$SVPIRF- AT I= +2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deck);
        // Runs in the child process, so the changed stream and deck do not reach the later cases.
        auto run = [&]() {
            // The exit check sees only standard error, so the printout of unit 6 is sent there.
            set_unit_stream(6, stderr);
            use_deck(std::string(" $CONTRL $END\n") + c.deck);
            Svppar& r = SVPPR0;
            if (c.field)
                svpirf(r.iqp, r.ncav, r.cavc.data(), r.q.data(), r.cavw.data(), r.cavn.data(), r.p.data(), r.nvl);
            else
                svp_cav_rd();
        };
        // An exit status keeps the low eight bits, so 911 arrives as 911 - 3 * 256 = 143.
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

}  // namespace
}  // namespace korvid
