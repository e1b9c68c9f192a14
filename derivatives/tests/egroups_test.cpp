// The result groups: what a puncher writes, its reader gives back; unreadable cards stop the run
// with the group and the card named.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "derivatives/derivatives.h"
#include "derivatives/efp_hook.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"

using namespace korvid;

namespace {

// Drives the punch and read routines for the $GRAD, $HESS, $DIPDR and $ALPDR groups through text
// held in memory. A capture takes what a puncher writes to its unit, that text is bound as the
// input deck, and the reader's arrays, its found flag and the dictionary records are compared with
// the start values. Stops are checked in child processes by exit code and message; the code is 911
// cut to its low byte, 143, which is what a process status keeps. The last tests read a Hessian
// beside fragments and check its rigid form against finite differences. The routines share global
// state, so order of setup and cleanup matters throughout.
constexpr int kAbnormal = 911 & 0xFF;

// Redirects an output unit to a temporary file for the lifetime of the object and then puts the
// former stream back. Captures of the same unit must end in the reverse order of their start, as
// block scope ensures; otherwise a unit would be left on a closed file.
class UnitCapture {
public:
    // saved_ takes the unit's stream in the initializer list, before the body replaces it.
    explicit UnitCapture(int unit) : unit_(unit), file_(std::tmpfile()), saved_(unit_stream(unit)) {
        set_unit_stream(unit, file_);
    }
    ~UnitCapture() {
        // The unit is pointed back first, so it does not refer to file_ once that is closed.
        set_unit_stream(unit_, saved_);
        std::fclose(file_);
    }
    // Returns everything written since construction, not just what came after the last call. The
    // flush and rewind are needed to switch the stream from writing to reading.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        // Back to the end, so that later output is appended and the stream may be written again
        // after the read.
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    int unit_;
    std::FILE* file_;
    std::FILE* saved_;
};

// Gives each test a dictionary file in its own scratch directory and a fresh card reader. SetUp
// does not reset FILELINKS, FRGINF or EFP_GRADIENT, so a test that changes them must restore them
// itself.
class Groups : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        openda(0);
        reset_card_reader();
        CTLOPT.coord = Word8("UNIQUE");
    }
    // Serves text as the input deck.
    void deck(const std::string& text) {
        // The reader is reset after each binding, so a test can switch decks midway and have the
        // next group searched for from the start of the new text.
        bind_card_text(IOFILE.ir, text);
        reset_card_reader();
    }
    // Reads back what a group reader stored in the dictionary, as a check separate from the array
    // it returned.
    std::vector<double> record(int rec, size_t len) {
        std::vector<double> v(len);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(len), rec, 0);
        return v;
    }
    // Repeatable values of mixed size and sign. The cast cuts toward zero, so a draw of 0.9 gives
    // int(3.6) = 3 and a factor of 1000, while -0.9 gives 0.001. Comparisons of these values
    // therefore use relative tolerances.
    static std::vector<double> random_values(size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> v(n);
        for (double& x : v) x = u(rng) * std::pow(10.0, int(4 * u(rng)));
        return v;
    }
    testing_util::ScratchDir scratch_{"egroups"};
    std::string dir_;
};

// Fills the atom tables, which count from 1: odd atoms are O with charge 8, even ones H with
// charge 1. INFOA is cleared first, so no count from an earlier test survives.
void molecule(int nat) {
    INFOA = Infoa{};
    INFOA.nat = nat;
    for (int i = 1; i <= nat; ++i) {
        INFOA.zan[i] = i % 2 ? 8.0 : 1.0;
        RUNLAB.anam[i] = Word8(i % 2 ? "O" : "H");
        RUNLAB.bnam[i] = Word8("");
    }
}

}  // namespace

TEST_F(Groups, GradientPunchReadsBackThroughEgin) {
    molecule(3);
    FUNCT.e = -76.0104961767;
    const std::vector<double> g = {0.0, 0.0, -0.015878029347, 0.0, 0.0079883726031, 0.0079390146735,
                                   0.0, -0.0079883726031, 0.0079390146735};
    UnitCapture pun(IOFILE.ip);
    egpun(g.data(), 3, " $GRAD  ");
    const std::string text = pun.text();
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // the group line and the energy line are compared, newlines included. GMAX is the largest
    // absolute component, 0.015878; GRMS is the root of the squares' sum over nine, sqrt(5.058e-4
    // / 9) = 0.0074966.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              " $GRAD  \nE=      -76.0104961767  GMAX=   0.0158780  GRMS=   0.0074966\n");
    // Cleared so that the energy check below can pass only if egin takes the value from the card.
    FUNCT.e = 0;
    deck(" $CONTRL $END\n" + text);
    std::vector<double> back(9, 1.0);
    // Neither of the two results, 0 and 1, so an unset flag is noticed.
    int32_t found = -1;
    egin(back.data(), 9, found, " $GRAD  ");
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(FUNCT.e, -76.0104961767);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], g[k], 1e-16) << k;
    const auto rec = record(3, 9);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(rec[k], back[k]);

    // No group: a zero gradient in record 3 and found = 0.
    deck(" $CONTRL $END\n");
    egin(back.data(), 9, found, " $GRAD  ");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(record(3, 9), std::vector<double>(9, 0.0));
}

// Beside two fragments the group carries each one's force and torque after the atoms: punched
// from FGRAD, read back into it; a group punched without them is an error, not a zero gradient.
TEST_F(Groups, GradientWithFragmentRowsReadsBackIntoTheirForcesAndTorques) {
    molecule(1);
    FILELINKS.nfrg = 2;
    FUNCT.e = -75.5;
    const std::vector<double> g = {0.001, -0.002, 0.003};
    // Six values per fragment, force first and then torque: the y torque of fragment 2 is v[6 + 3
    // + 1] = v[10]. FGRAD counts fragments from 1 and components from 0.
    const auto v = random_values(12, 7);
    for (int k = 1; k <= 2; ++k)
        for (int a = 0; a < 3; ++a) {
            FGRAD.force[k][a] = v[6 * (k - 1) + a];
            FGRAD.torq[k][a] = v[6 * (k - 1) + 3 + a];
        }
    UnitCapture pun(IOFILE.ip);
    egpun(g.data(), 1, " $GRAD  ");
    const std::string text = pun.text();
    EXPECT_NE(text.find("\nFRAG 1 TRAN    "), std::string::npos) << text;
    EXPECT_NE(text.find("\nFRAG 2 TORQ    "), std::string::npos) << text;
    // Overwrites what was punched, so matching values afterwards must have come from the cards.
    for (int k = 1; k <= 2; ++k) FGRAD.force[k] = FGRAD.torq[k] = {9, 9, 9};
    deck(" $CONTRL $END\n" + text);
    std::vector<double> back(3, 1.0);
    int32_t found = 0;
    egin(back.data(), 3, found, " $GRAD  ");
    EXPECT_EQ(found, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(back[k], g[k]);
    for (int k = 1; k <= 2; ++k)
        for (int a = 0; a < 3; ++a) {
            // The punch keeps eleven significant digits.
            EXPECT_NEAR(FGRAD.force[k][a], v[6 * (k - 1) + a], 1e-10 * std::abs(v[6 * (k - 1) + a])) << k << a;
            EXPECT_NEAR(FGRAD.torq[k][a], v[6 * (k - 1) + 3 + a], 1e-10 * std::abs(v[6 * (k - 1) + 3 + a])) << k << a;
        }

    // No group: the fragments' rows are cleared with the atoms'.
    deck(" $CONTRL $END\n");
    egin(back.data(), 3, found, " $GRAD  ");
    EXPECT_EQ(found, 0);
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(FGRAD.force[k][0], 0.0);

    // The atoms' rows alone beside the fragments: the group ends where the fragments' begin.
    std::string atoms_only = text.substr(0, text.find("FRAG 1")) + " $END\n";
    // Runs in the death test's child process, so its deck and stream changes do not reach the
    // parent. The exit with 0 makes a reader that fails to stop show up as a wrong exit code.
    auto read = [&] {
        set_unit_stream(6, stderr);
        deck(" $CONTRL $END\n" + atoms_only);
        egin(back.data(), 3, found, " $GRAD  ");
        std::exit(0);
    };
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(kAbnormal), "ERROR READING \\$GRAD GROUP");
    // Left at 2, the count would make later tests in this process expect fragment rows.
    FILELINKS.nfrg = 0;
}

// The order of the matrix, three per atom, and the card layout that this order exercises; the test
// itself reads only the order.
struct HessCase {
    int n;
    const char* why;
};

class HessRoundTrip : public Groups, public ::testing::WithParamInterface<HessCase> {};

TEST_P(HessRoundTrip, PunchedMatrixReadsBackAndPunchesTheSameCards) {
    const int n = GetParam().n;
    molecule(n / 3);
    auto h = random_values(size_t(n) * n, 7 + n);
    // Mirrors one triangle onto the other, since a Hessian is symmetric.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) h[size_t(i) * n + j] = h[size_t(j) * n + i];
    std::string first, second;
    {
        UnitCapture pun(IOFILE.ip);
        fcmpun(h.data(), n);
        first = pun.text();
    }
    deck(first);
    std::vector<double> back(size_t(n) * n);
    int32_t found = 0;
    fcmin(back.data(), n, found);
    EXPECT_EQ(found, 1);
    // Rounding a number with leading digit 1 at its eighth decimal costs at most 5e-9 of its
    // value, just inside this bound.
    for (size_t k = 0; k < back.size(); ++k) EXPECT_NEAR(back[k], h[k], 6e-9 * std::fabs(h[k])) << k;
    EXPECT_EQ(record(4, back.size()), back);
    {
        UnitCapture pun(IOFILE.ip);
        fcmpun(back.data(), n);
        second = pun.text();
    }
    // Values that have been through the cards once must punch unchanged, so repeated restarts do
    // not drift.
    EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HessRoundTrip,
                         ::testing::Values(HessCase{3, "one atom"}, HessCase{9, "two cards a row"},
                                           HessCase{102, "row labels wrap past 99"}));

TEST_F(Groups, DipoleAndPolarizabilityDerivativesRoundTrip) {
    const int n = 12;
    const auto dd = random_values(3 * n, 3);
    std::string first, second;
    {
        UnitCapture pun(IOFILE.ip);
        ddmpun(dd.data(), n);
        first = pun.text();
    }
    deck(first);
    std::vector<double> back(3 * n);
    int32_t found = 0;
    ddmin(back.data(), n, found);
    EXPECT_EQ(found, 1);
    for (int k = 0; k < 3 * n; ++k) EXPECT_NEAR(back[k], dd[k], 6e-9 * std::fabs(dd[k])) << k;
    EXPECT_EQ(record(34, 3 * n), back);
    {
        UnitCapture pun(IOFILE.ip);
        ddmpun(back.data(), n);
        second = pun.text();
    }
    EXPECT_EQ(first, second);

    const auto alpha = random_values(6, 4);
    const auto dalpha = random_values(6 * n, 5);
    {
        UnitCapture pun(IOFILE.ip);
        admpun(-1.25, alpha.data(), dalpha.data(), n);
        first = pun.text();
    }
    EXPECT_EQ(first.substr(0, first.find("\n", 30)), " $ALPDR\nE=       -1.2500000000");
    deck(first);
    std::vector<double> a(6), da(6 * n);
    admin(a.data(), da.data(), n, found);
    EXPECT_EQ(found, 1);
    // The bound is a hundred times wider than for the dipole derivatives: it fits numbers rounded
    // at the sixth decimal, where the error reaches 5e-7.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(a[k], alpha[k], 6e-7 * std::fabs(alpha[k])) << k;
    for (int k = 0; k < 6 * n; ++k) EXPECT_NEAR(da[k], dalpha[k], 6e-7 * std::fabs(dalpha[k])) << k;
    EXPECT_EQ(record(251, 6), a);
    EXPECT_EQ(record(249, 6 * n), da);
    {
        UnitCapture pun(IOFILE.ip);
        admpun(-1.25, a.data(), da.data(), n);
        second = pun.text();
    }
    EXPECT_EQ(first, second);

    // Absent groups leave zeros in the records.
    deck(" $CONTRL $END\n");
    admin(a.data(), da.data(), n, found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(record(251, 6), std::vector<double>(6, 0.0));
    ddmin(back.data(), n, found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(record(34, 3 * n), std::vector<double>(3 * n, 0.0));
}

// The first card has the right row, 1, but card number 7 instead of 1, and its values are still
// used. A card with both labels wrong, such as row 5 card 9 in place of row 2 card 1, stops the
// run, as the unreadable-card cases show.
TEST_F(Groups, HessCardWithRightRowLabelButWrongCardNumberIsAccepted) {
    deck(" $HESS\nTITLE\n 1  7     1.00000000     2.00000000\n 2  1     2.00000000     3.00000000\n $END\n");
    std::vector<double> h(4);
    int32_t found = 0;
    fcmin(h.data(), 2, found);
    EXPECT_EQ(h, (std::vector<double>{1.0, 2.0, 2.0, 3.0}));
}

// A deck and the message its reader must stop with. The message is matched as a regular
// expression, hence the escaped dollar signs.
struct BadCard {
    const char* deck;
    const char* message;
};

class UnreadableCards : public Groups, public ::testing::WithParamInterface<BadCard> {};

TEST_P(UnreadableCards, StopNamingTheGroupAndTheCard) {
    const BadCard c = GetParam();
    const std::string text = c.deck;
    auto read = [&] {
        set_unit_stream(6, stderr);  // the death test reads the messages there
        deck(text);
        std::vector<double> a(6), d(6 * 2), h(4), dd(6);
        int32_t found = 0;
        // The group named in the deck selects the reader. The arrays are sized for two
        // coordinates, except that $GRAD borrows the six places of dd for two atoms.
        if (text.find("$HESS") != std::string::npos) fcmin(h.data(), 2, found);
        if (text.find("$DIPDR") != std::string::npos) ddmin(dd.data(), 2, found);
        if (text.find("$ALPDR") != std::string::npos) admin(a.data(), d.data(), 2, found);
        if (text.find("$GRAD") != std::string::npos) egin(dd.data(), 6, found, " $GRAD  ");
        std::exit(0);
    };
    EXPECT_EXIT(read(), ::testing::ExitedWithCode(kAbnormal), c.message);
}

// Cards are counted from the one after the group line. In $HESS the title is card 1, so the second
// row is card 3, whether it is garbled or the deck has ended. In $ALPDR the energy, title, six
// values, title and six values make five cards; two coordinates need twelve derivatives, so the
// reader meets $END as card 6.
INSTANTIATE_TEST_SUITE_P(
    Groups, UnreadableCards,
    ::testing::Values(
        BadCard{" $HESS\nTITLE\n 1  1     1.00000000     2.00000000\n 2  1     2.00000000            X.0\n $END\n", "ERROR READING \\$HESS GROUP: CARD     3"},
        BadCard{" $HESS\nTITLE\n 1  1     1.00000000     2.00000000\n", "ERROR READING \\$HESS GROUP: CARD     3"},
        BadCard{" $HESS\nTITLE\n 1  1     1.00000000     2.00000000\n 5  9     2.00000000     3.00000000\n $END\n", "ERROR READING FORCE CONSTANT MATRIX ELEMENT"},
        BadCard{" $DIPDR\n      1.00000000     2.00000000     3.00000000\n            ABC\n $END\n", "ERROR READING \\$DIPDR GROUP: CARD     2"},
        BadCard{" $ALPDR\nE= 1.0\nTITLE\n     1.000000     2.000000     3.000000     4.000000     5.000000     6.000000\nTITLE\n     1.000000     2.000000     3.000000     4.000000     5.000000     6.000000\n $END\n",
                "ERROR READING \\$ALPDR GROUP: CARD     6"},
        BadCard{" $GRAD\nE=      -1.0\nH            1.    0.0 ZZZ\n $END\n", "ERROR READING \\$GRAD GROUP"}));

// A Hessian punched with a fragment's rows, read by a run beside the fragment that takes the atoms
// alone (a DRC): the stop says why instead of asking for a title card.
TEST_F(Groups, HessWithFragmentRowsReadForTheAtomsAloneStopsSayingSo) {
    molecule(1);
    auto h = random_values(81, 11);
    std::string text;
    {
        UnitCapture pun(IOFILE.ip);
        // Order 9 is the atom's 3 coordinates plus 6 for one fragment, while the read below asks
        // for 3.
        fcmpun(h.data(), 9);
        text = pun.text();
    }
    // The fragment count is set inside the child, so both runs start from the same parent state
    // and differ in this argument alone.
    auto read = [&](int32_t nfrg) {
        set_unit_stream(6, stderr);
        FILELINKS.nfrg = nfrg;
        deck(text);
        std::vector<double> a(9);
        int32_t found = 0;
        fcmin(a.data(), 3, found);
        std::exit(0);
    };
    EXPECT_EXIT(read(1), ::testing::ExitedWithCode(kAbnormal),
                "LONGER ROWS THAN THE     3 COORDINATES THIS RUN READS.\n"
                " BESIDE EFFECTIVE FRAGMENTS THIS RUN READS THE ATOMS' BLOCK ONLY");
    // Without fragments the same group is only too long for the run.
    EXPECT_EXIT(read(0), ::testing::ExitedWithCode(kAbnormal),
                "LONGER ROWS THAN THE     3 COORDINATES THIS RUN READS.");
}

namespace {

// One fragment of three massive points and a massless one, at fixed places; its centres and
// masses as the fragment code would make them.
void place_fragment() {
    FRGINF = Frginf{};
    FRGMSS = Frgmss{};
    FRGINF.nfrag = 1;
    FRGINF.n_mult_pts[1] = 4;
    FRGINF.total_mult_pts = 4;
    // The fourth point has mass zero, so it counts among the points but adds nothing to the total
    // mass or the centre.
    const double xyz[4][3] = {{0.3, -0.2, 2.9}, {1.9, 0.4, 3.6}, {-0.8, 1.1, 3.3}, {0.5, 0.3, 3.2}};
    const double mass[4] = {15.99491, 1.007825, 1.007825, 0.0};
    for (int p = 0; p < 4; ++p) {
        for (int c = 0; c < 3; ++c) EFMULT.mult_xyz[p + 1][c] = xyz[p][c];
        FRGMSS.mult_mass[p + 1] = mass[p];
    }
    FILELINKS.nfrg = 1;
    // Captures nothing and works on the globals, so each call recomputes the mass and centre from
    // the current points. Here the mass is 18.01056 and the centre's x is (15.99491 * 0.3 +
    // 1.007825 * (1.9 - 0.8)) / 18.01056, about 0.328.
    EFP_GRADIENT.centres = [] {
        double m = 0, c[3] = {0, 0, 0};
        for (int p = 1; p <= FRGINF.total_mult_pts; ++p) {
            m += FRGMSS.mult_mass[p];
            for (int k = 0; k < 3; ++k) c[k] += FRGMSS.mult_mass[p] * EFMULT.mult_xyz[p][k];
        }
        FGRAD.efmass[1] = m;
        for (int k = 0; k < 3; ++k) FGRAD.efcent[1][k] = c[k] / m;
    };
}

// A symmetric n-square matrix of multiples of 1/64, which the $HESS cards carry exactly.
std::vector<double> sixty_fourths(int n, unsigned seed) {
    std::mt19937 rng(seed);
    // Dividing by 64 gives at most six decimals, such as 1/64 = 0.015625 or 99/64 = 1.546875, and
    // no value beyond 1.5625 in size. That is why tests built on these matrices may compare
    // without a tolerance.
    std::uniform_int_distribution<int> u(-100, 100);
    std::vector<double> a(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i] = u(rng) / 64.0;
    return a;
}

std::string punched(const std::vector<double>& h, int n) {
    // The text is copied into the return value before the capture ends, and the unit has its
    // former stream again when the caller goes on.
    UnitCapture pun(IOFILE.ip);
    fcmpun(h.data(), n);
    return pun.text();
}

}  // namespace

TEST_F(Groups, HessOfTheAtomsAloneBesideTwoFragmentsGetsTheirGuessDiagonal) {
    molecule(2);
    FILELINKS.nfrg = 2;
    const auto a = sixty_fourths(6, 3);
    // The order is 6 atom coordinates plus 6 for each of two fragments, 18. The fill of 7 exposes
    // elements the reader leaves unwritten, including the zeros between blocks.
    std::vector<double> h(18 * 18, 7.0);
    int32_t found = 0;
    deck(punched(a, 6));
    fcmin_fragments(h.data(), 6, found);
    FILELINKS.nfrg = 0;
    EXPECT_EQ(found, 1);
    for (int j = 0; j < 18; ++j)
        for (int i = 0; i < 18; ++i) {
            // Within each fragment's six places the first three diagonal elements are 0.01 and the
            // last three 0.03: i = 7 gives 1, hence 0.01, and i = 16 gives 10 % 6 = 4, hence 0.03.
            // The atoms' block must come through unchanged.
            const double want = i < 6 && j < 6 ? a[size_t(j) * 6 + i] : i != j ? 0.0 : (i - 6) % 6 < 3 ? 0.01 : 0.03;
            EXPECT_EQ(h[size_t(j) * 18 + i], want) << i << ' ' << j;
        }
    EXPECT_EQ(record(4, h.size()), h);
}

// The rigid Hessian of an all-point group is the curvature of the energy along the fragment's
// moves and turns: with E(y) = (y - y0)' A (y - y0) / 2, stationary at the placed points y0,
// second differences of E over the atom's coordinates, the fragment's translation and a turn by
// the rotation vector theta about its centre of mass give it whatever the path's own curvature.
TEST_F(Groups, AllPointHessIsTheRigidCurvatureOfTheFragmentsMoves) {
    molecule(1);
    place_fragment();
    // The group has 3 coordinates for the atom and 9 for the three massive points; the massless
    // one has no rows. The result has 3 for the atom, 3 for the fragment's translation and 3 for
    // its rotation.
    const int nall = 12, nout = 9;
    const auto ar = sixty_fourths(nall, 11);
    std::vector<double> h(nout * nout);
    int32_t found = 0;
    const std::string text = punched(ar, nall);
    // Opened after the input text was punched, so it holds just what fcmin_fragments punches
    // itself.
    UnitCapture pun(IOFILE.ip);
    deck(text);
    fcmin_fragments(h.data(), nall, found);
    // Reset ahead of the ASSERT, which leaves the test at once when it fails.
    FILELINKS.nfrg = 0;
    ASSERT_EQ(found, 1);
    EXPECT_NE(pun.text().find(" $HESS"), std::string::npos);  // the contracted matrix is punched
    EXPECT_EQ(record(4, h.size()), h);

    double c[3], y0[nall];
    EFP_GRADIENT.centres();
    for (int k = 0; k < 3; ++k) c[k] = FGRAD.efcent[1][k];
    // Any place for the atom would do: it enters the energy only as y - y0, where it cancels. The
    // fragment points' places do matter, through their arms from the centre of mass.
    for (int k = 0; k < 3; ++k) y0[k] = 0.1 * (k + 1);
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 3; ++k) y0[3 + 3 * p + k] = EFMULT.mult_xyz[p + 1][k];
    // Takes the nine rigid coordinates q, the atom's shift, the fragment's translation and its
    // rotation vector, and builds all twelve point coordinates. Each arm d is turned about the
    // centre of mass first and the translation is added afterwards.
    auto energy = [&](const double* q) {
        double y[nall];
        for (int k = 0; k < 3; ++k) y[k] = y0[k] + q[k];
        const double* t = q + 3;
        const double* th = q + 6;
        const double phi = std::sqrt(th[0] * th[0] + th[1] * th[1] + th[2] * th[2]);
        for (int p = 0; p < 3; ++p) {
            double d[3], r[3];
            for (int k = 0; k < 3; ++k) d[k] = y0[3 + 3 * p + k] - c[k];
            std::copy(d, d + 3, r);
            // At zero angle there is no axis to divide out, so r keeps the unturned arm. Otherwise
            // the rotation formula is applied with unit axis u and angle phi, exact at any angle.
            if (phi > 0) {
                const double u[3] = {th[0] / phi, th[1] / phi, th[2] / phi};
                const double ud = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
                const double x[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
                for (int k = 0; k < 3; ++k)
                    r[k] = d[k] * std::cos(phi) + x[k] * std::sin(phi) + u[k] * ud * (1 - std::cos(phi));
            }
            for (int k = 0; k < 3; ++k) y[3 + 3 * p + k] = c[k] + r[k] + t[k];
        }
        double e = 0;
        for (int i = 0; i < nall; ++i)
            for (int j = 0; j < nall; ++j) e += 0.5 * (y[i] - y0[i]) * ar[size_t(j) * nall + i] * (y[j] - y0[j]);
        return e;
    };
    // The energy is zero at the placed points, so the differences, of the order of s squared, are
    // not small remainders of large numbers and this short step keeps its accuracy.
    const double s = 1e-4;
    for (int i = 0; i < nout; ++i)
        for (int j = 0; j < nout; ++j) {
            double e = 0;
            for (int si = -1; si <= 1; si += 2)
                for (int sj = -1; sj <= 1; sj += 2) {
                    double q[nout] = {};
                    // Both shifts are added, which covers the diagonal too: for i = j equal signs
                    // give a step of 2s and opposite signs give none. With E = a q * q / 2 the sum
                    // is 2as² + 2as², and division by 4s² returns a.
                    q[i] += si * s;
                    q[j] += sj * s;
                    e += si * sj * energy(q);
                }
            const double fd = e / (4 * s * s);
            EXPECT_NEAR(h[size_t(j) * nout + i], fd, 1e-6 * (1 + std::fabs(fd))) << i << ' ' << j;
        }
    // The fragment and the hook are process-wide, so they are cleared for the tests that follow.
    FRGINF = Frginf{};
    EFP_GRADIENT.centres = nullptr;
}
