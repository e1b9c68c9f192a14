// Matrix printers and the $VEC card punch, read back through the card format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/linalg.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "core/records/contrl.h"

namespace korvid {
namespace {

using namespace testing_util;

// Drops only blanks at the end, so heading lines can be compared without depending on how far the
// printer pads them. Numeric rows are mostly compared unstripped, to pin their exact width.
std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The printers read their settings from globals, so each test starts from print option 7, the
// master role and three row labels. Labels are stored from index 1, matching row numbers.
class Printers : public ::testing::Test {
protected:
    void SetUp() override {
        OUTPUT.nprint = 7;
        PAR.maswrk = 1;
        RUNLAB.bflab[1] = Word8("C1  S");
        RUNLAB.bflab[2] = Word8("C1  X");
        RUNLAB.bflab[3] = Word8("H2  S");
    }
    // Some tests change these two globals; restoring them here works even when an ASSERT leaves
    // the test early.
    void TearDown() override {
        OUTPUT.nprint = 7;
        PAR.maswrk = 1;
    }
};

TEST_F(Printers, RectangularUnlabelledLayout) {
    // Stored by columns: row 1 is 1.0 and -0.5, row 2 is 0.25 and 12.0. A printer that walked the
    // array by rows would swap the off-diagonal values.
    const double v[4] = {1.0, 0.25, -0.5, 12.0};  // 2 x 2
    const auto out = lines(capture_unit(6, [&] { prsq(v, 2, 2, 2); }));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(rstrip(out[0]), "");
    EXPECT_EQ(rstrip(out[1]), std::string(13, ' ') + "1" + std::string(11, ' ') + "2");
    EXPECT_EQ(rstrip(out[2]), "");
    EXPECT_EQ(out[3], "    1    1.0000000  -0.5000000");
    EXPECT_EQ(out[4], "    2    0.2500000  12.0000000");
}

TEST_F(Printers, EigenvectorsUnderTheirEigenvaluesWithLabels) {
    const double v[6] = {0.25, -0.5, 1.0, 0.0, 0.75, -1.0};  // 3 x 2
    const double e[2] = {-11.25, 0.5};
    const auto out = lines(capture_unit(6, [&] { prev(v, e, 2, 3, 3); }));
    // Five heading lines (blank, column numbers, blank, eigenvalues, blank) and then three rows,
    // so row 1 is out[5].
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(rstrip(out[1]), std::string(22, ' ') + "1" + std::string(10, ' ') + "2");
    EXPECT_EQ(out[3], std::string(15, ' ') + "   -11.2500     0.5000");
    EXPECT_EQ(rstrip(out[4]), "");
    EXPECT_EQ(out[5], "    1  C1  S      0.250000   0.000000");
    EXPECT_EQ(out[7], "    3  H2  S      1.000000  -1.000000");
}

TEST_F(Printers, PlainEigenvectorsAndSymmetryLabels) {
    const double v[2] = {0.5, -0.5};
    const double e[1] = {1.234567};
    const auto plain = lines(capture_unit(6, [&] { prevnl(v, e, 1, 2, 2); }));
    ASSERT_EQ(plain.size(), 7u);
    // Here the eigenvalue carries six decimals, against four from prev, and the label columns stay
    // blank although labels are set.
    EXPECT_EQ(plain[3], std::string(15, ' ') + "   1.234567");
    EXPECT_EQ(plain[5], "    1             0.500000");
    const std::string sym[2] = {"A1  ", "B2  "};
    const double v2[4] = {1, 0, 0, 1};
    const double e2[2] = {-1.0, 2.0};
    const auto s = lines(capture_unit(6, [&] { prevs(v2, e2, sym, 2, 2, 2, 2); }));
    // Only column 2 is shown: blank, number, eigenvalue, label, then the rows.
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(rstrip(s[1]), std::string(22, ' ') + "2");
    EXPECT_EQ(s[2], std::string(15, ' ') + "     2.0000");
    EXPECT_EQ(rstrip(s[3]), std::string(21, ' ') + "B2");
    EXPECT_EQ(s[5], "    2  C1  X      1.000000");
}

TEST_F(Printers, PackedTriangleInBlocks) {
    // Order 7: blocks of 5 columns give a 7-row block and a 2-row block.
    std::vector<double> d(28);
    // Each value is its packed position counted from 1, so element (i, j) prints as i(i-1)/2 + j.
    // Row 7 therefore starts at 21 + 1 = 22, and its columns 6 and 7, in the second block, show 27
    // and 28.
    for (int k = 0; k < 28; ++k) d[k] = k + 1;
    const auto out = lines(capture_unit(6, [&] { prtri(d.data(), 7); }));
    ASSERT_EQ(out.size(), 3u + 7u + 3u + 2u);
    EXPECT_EQ(out[3], "    1    1.0000000");
    EXPECT_EQ(out[9], "    7   22.0000000  23.0000000  24.0000000  25.0000000  26.0000000");
    EXPECT_EQ(out[13], "    6   21.0000000");
    EXPECT_EQ(out[14], "    7   27.0000000  28.0000000");
}

TEST_F(Printers, BlockWidthFollowsPrintOption) {
    std::vector<double> v(12, 1.0);  // 1 x 12
    struct Case {
        int nprint;
        size_t blocks;
    } cases[] = {{7, 3}, {6, 2}, {5, 3}};
    for (const auto& c : cases) {
        OUTPUT.nprint = c.nprint;
        const auto out = lines(capture_unit(6, [&] { prsq(v.data(), 12, 1, 1); }));
        EXPECT_EQ(out.size(), 4 * c.blocks) << c.nprint;
    }
}

// A tall table goes out in several pieces: every row once, in order, none joined to another
// and no blank line between pieces (300 rows of 18 characters make two pieces).
TEST_F(Printers, TallTablesKeepEveryRowAcrossPieces) {
    const int n = 300;
    std::vector<double> v(n);
    // Multiples of 0.25 print exactly in seven decimals, so the text can be read back and compared
    // without a rounding allowance. Each row's value is different, which exposes a repeated or
    // misplaced row.
    for (int i = 0; i < n; ++i) v[size_t(i)] = 0.5 * i - 40.25;
    const auto out = lines(capture_unit(6, [&] { prsq(v.data(), 1, n, n); }));
    ASSERT_EQ(out.size(), size_t(3 + n));
    for (int i = 0; i < n; ++i) {
        const std::string& r = out[size_t(3 + i)];
        ASSERT_EQ(r.size(), 18u) << "row " << i + 1 << ": '" << r << "'";
        EXPECT_EQ(std::stoi(r.substr(0, 5)), i + 1);
        EXPECT_DOUBLE_EQ(std::stod(r.substr(6)), v[size_t(i)]);
    }
}

TEST_F(Printers, NothingForEmptyMatricesOrOtherProcesses) {
    const double v[4] = {1, 2, 3, 4};
    EXPECT_EQ(capture_unit(6, [&] { prsq(v, 0, 2, 2); }), "");
    EXPECT_EQ(capture_unit(6, [&] { prtri(v, 0); }), "");
    // With the master flag off, even a valid matrix must leave both the print unit and the punch
    // unit empty.
    PAR.maswrk = 0;
    EXPECT_EQ(capture_unit(6, [&] { prsql(v, 2, 2, 2); }), "");
    EXPECT_EQ(capture_unit(7, [&] { pusql(v, 2, 2, 2); }), "");
}

struct Card {
    int orbital, card;
    std::vector<double> values;
};

// Parses each line as one card: two columns of orbital number, three of card number, then up to
// five values of 15 columns. Failures are EXPECTs because ASSERT can't return from a function that
// yields a value.
std::vector<Card> read_cards(const std::string& text) {
    std::vector<Card> cards;
    for (const auto& line : lines(text)) {
        Card c;
        double x[5] = {};
        int32_t io = -1, ic = -1;
        EXPECT_TRUE(fread_record(line, "(I2,I3,5E15.8)", {&io, &ic, &x[0], &x[1], &x[2], &x[3], &x[4]})) << line;
        c.orbital = io;
        c.card = ic;
        // The number of values comes from the line length, since a short last card reads no
        // differently from one with zeros: 35 characters give (35 - 5) / 15 = 2.
        const int fields = int((line.size() - 5) / 15);
        EXPECT_EQ(line.size(), size_t(5 + 15 * fields)) << "no trailing fields: " << line;
        c.values.assign(x, x + fields);
        cards.push_back(c);
    }
    return cards;
}

TEST_F(Printers, VecCardsReadBack) {
    const int n = 12, m = 2;
    auto v = random_matrix(n, m, 3);
    // A fixed zero and a negative value make the first card predictable. The minus sign fills the
    // blank that separates positive fields, so values can touch.
    v[0] = 0.0;
    v[1] = -0.5;
    const std::string text = capture_unit(7, [&] { pusql(v.data(), m, n, n); });
    const auto out = lines(text);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].substr(0, 35), " 1  1 0.00000000E+00-5.00000000E-01");
    const auto cards = read_cards(text);
    const int sizes[3] = {5, 5, 2};
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < 3; ++k) {
            const auto& c = cards[j * 3 + k];
            EXPECT_EQ(c.orbital, j + 1);
            EXPECT_EQ(c.card, k + 1);
            ASSERT_EQ(int(c.values.size()), sizes[k]);
            for (int f = 0; f < sizes[k]; ++f) {
                // Five values per card: orbital 2 (j = 1), third card (k = 2), second field (f =
                // 1) is element 12 + 10 + 1 = 23, the last one.
                const double orig = v[size_t(j) * n + 5 * k + f];
                // Eight decimals in the mantissa round by at most half a unit of the last place,
                // 5e-9 times the power of ten.
                EXPECT_NEAR(c.values[f], orig, 5e-9 * std::max(1.0, std::fabs(orig)));
            }
        }
}

// The orbital number has two columns and is written modulo 100, so 100 appears as 0 and 101 as 1.
// A reader must rely on card order to tell such orbitals apart.
TEST_F(Printers, OrbitalNumbersWrapAtHundred) {
    std::vector<double> v(101, 1.0);  // 101 orbitals of one coefficient
    const auto out = lines(capture_unit(7, [&] { pusql(v.data(), 101, 1, 1); }));
    ASSERT_EQ(out.size(), 101u);
    EXPECT_EQ(out[98].substr(0, 5), "99  1");
    EXPECT_EQ(out[99].substr(0, 5), " 0  1");
    EXPECT_EQ(out[100].substr(0, 5), " 1  1");
}

TEST_F(Printers, LongOrbitalKeepsCardNumbersInTheirColumns) {
    // 5003 coefficients need 1001 cards; card numbers past 999 wrap like orbital numbers do.
    const int n = 5003;
    auto v = random_matrix(n, 1, 9);
    const std::string text = capture_unit(7, [&] { pusqlf(7, v.data(), 1, n, n); });
    const auto cards = read_cards(text);
    ASSERT_EQ(cards.size(), 1001u);
    size_t next = 0;
    for (size_t k = 0; k < cards.size(); ++k) {
        // Card 1000 (k = 999) is numbered 0 and card 1001 is numbered 1.
        EXPECT_EQ(cards[k].card, int((k + 1) % 1000)) << k;
        for (double x : cards[k].values) {
            // Stops before v is read past its end if the cards hold too many values; the count
            // after the loop catches too few.
            ASSERT_LT(next, size_t(n));
            EXPECT_NEAR(x, v[next], 5e-9);
            ++next;
        }
    }
    EXPECT_EQ(next, size_t(n));
    // Fortran-style formats fill a field with asterisks when a number doesn't fit it.
    EXPECT_EQ(text.find('*'), std::string::npos);
}

}  // namespace
}  // namespace korvid
