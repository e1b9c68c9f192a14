// Formatted reads of one record.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"

namespace korvid {
namespace {

// Runs Fortran-style formatted reads through `fread_record` and checks both the success flag and
// the values stored. A table of single-field cases goes through one loop that picks the target
// type from the row's kind. The later tests cover what one field can't show: several targets per
// record, cursor movement, partial failure and range limits.
enum class Kind { Int, Real, Logical };

// One double serves all three kinds because int32_t values and 0/1 fit in it exactly. When `ok` is
// false, `value` is only filler and is not compared.
struct ReadCase {
    const char* format;
    const char* record;
    Kind kind;
    bool ok;       // gfortran accepted the field
    double value;  // what it read (compared exactly)
};

// Expected outcomes were produced by gfortran 12.2 reading each record from an internal file
// with the same format (values printed with ES25.17, which round-trips a double).
const ReadCase kReadCases[] = {
    {"(I5)", "   42", Kind::Int, true, 42},
    {"(I5)", "-42", Kind::Int, true, -42},
    {"(I5)", " 1 2 3", Kind::Int, true, 12},
    {"(I5)", "", Kind::Int, true, 0},
    {"(I5)", "  +7", Kind::Int, true, 7},
    {"(I5)", "  4.0", Kind::Int, false, 0},
    {"(I5)", "  x12", Kind::Int, false, 0},
    {"(BZ,I5)", " 1 2", Kind::Int, true, 1020},
    {"(I3)", "12345", Kind::Int, true, 123},
    {"(2X,I3)", "12345", Kind::Int, true, 345},
    {"(T3,I2)", "123456", Kind::Int, true, 34},
    {"(I12)", "  2147483648", Kind::Int, false, 0},
    {"(I12)", " -2147483648", Kind::Int, true, -2147483648},
    {"(I5)", "  -", Kind::Int, false, 0},
    {"(F10.3)", "     12345", Kind::Real, true, 1.23450000000000006E+01},
    {"(F10.3)", "    -12345", Kind::Real, true, -1.23450000000000006E+01},
    {"(F10.3)", "       1.5", Kind::Real, true, 1.50000000000000000E+00},
    {"(F10.3)", "     1.5E2", Kind::Real, true, 1.50000000000000000E+02},
    {"(F10.3)", "    1.5D-2", Kind::Real, true, 1.49999999999999994E-02},
    {"(F10.3)", "     1.5+3", Kind::Real, true, 1.50000000000000000E+03},
    {"(F10.3)", "      15-3", Kind::Real, true, 1.50000000000000004E-05},
    {"(F10.3)", "   1 2 3 4", Kind::Real, true, 1.23399999999999999E+00},
    {"(BZ,F10.3)", "   1 2 3 4", Kind::Real, true, 1.02030399999999997E+03},
    {"(F10.3)", "", Kind::Real, true, 0.00000000000000000E+00},
    {"(F10.3)", "  1.2.3", Kind::Real, false, 0.0},
    {"(F10.3)", "  abc", Kind::Real, false, 0.0},
    {"(F10.0)", "     12345", Kind::Real, true, 1.23450000000000000E+04},
    {"(F10.5)", "         1", Kind::Real, true, 1.00000000000000008E-05},
    {"(E15.8)", " 0.12345678E+01", Kind::Real, true, 1.23456779999999999E+00},
    {"(E15.8)", "      123456789", Kind::Real, true, 1.23456788999999989E+00},
    {"(D15.8)", " 0.12345678D-01", Kind::Real, true, 1.23456780000000006E-02},
    {"(G15.8)", "    -2.5", Kind::Real, true, -2.50000000000000000E+00},
    {"(1P,F10.3)", "     12345", Kind::Real, true, 1.23449999999999993E+00},
    {"(1P,F10.3)", "    1.2345", Kind::Real, true, 1.23450000000000004E-01},
    {"(1P,F10.3)", "  1.2345E1", Kind::Real, true, 1.23450000000000006E+01},
    {"(-2P,F10.3)", "      1.25", Kind::Real, true, 1.25000000000000000E+02},
    {"(2X,F5.1)", "xx 1.5", Kind::Real, true, 1.50000000000000000E+00},
    {"(F10.3)", "  1.5e+300", Kind::Real, true, 1.50000000000000008E+300},
    {"(F10.3)", "  .5", Kind::Real, true, 5.00000000000000000E-01},
    {"(F10.3)", "  -.5e-1", Kind::Real, true, -5.00000000000000028E-02},
    {"(F10.3)", "  1.5q2", Kind::Real, true, 1.50000000000000000E+02},
    {"(F10.3)", "  1.5E", Kind::Real, false, 0.0},
    {"(F10.3)", "  +", Kind::Real, true, 0.00000000000000000E+00},
    {"(F20.3)", "0.1000000000000000055511151231257827", Kind::Real, true, 1.00000000000000006E-01},
    {"(F10.3)", "    1.5E 2", Kind::Real, true, 1.50000000000000000E+02},
    {"(L5)", "    T", Kind::Logical, true, true},
    {"(L5)", "  .F.", Kind::Logical, true, false},
    {"(L5)", ".true.", Kind::Logical, true, true},
    {"(L5)", "  xyz", Kind::Logical, false, false},
    {"(L5)", "     ", Kind::Logical, false, false},
    {"(L1)", "t", Kind::Logical, true, true},
};

TEST(FormatRead, MatchesGfortran) {
    for (const ReadCase& c : kReadCases) {
        bool ok = false;
        double got = 0;
        switch (c.kind) {
            case Kind::Int: {
                // The target's width sets the range: 2147483648 must fail here while -2147483648
                // fits. Blanks inside a field are dropped by default, so " 1 2 3" under I5 takes "
                // 1 2 " and gives 12. Under BZ they count as zeros, padding included: " 1 2"
                // becomes 01020, which is 1020.
                int32_t v = -777;
                ok = fread_record(c.record, c.format, {&v});
                got = v;
                break;
            }
            case Kind::Real: {
                // Without a decimal point in the field, the format supplies one: 12345 under F10.3
                // is 12.345, and 1P divides that by ten to give 1.2345. A written exponent cancels
                // the scale factor, so 1.2345E1 stays 12.345 under 1P. A lone sign reads as zero
                // here but fails as an integer.
                double v = -777;
                ok = fread_record(c.record, c.format, {&v});
                got = v;
                break;
            }
            case Kind::Logical: {
                // A blank logical field is an error, unlike a blank numeric field, which reads as
                // zero.
                bool v = false;
                ok = fread_record(c.record, c.format, {&v});
                got = v;
                break;
            }
        }
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
        // identifies the row by format and record.
        EXPECT_EQ(ok, c.ok) << c.format << " [" << c.record << "]";
        if (ok && c.ok) {
            // Exact equality is intended: a result off by one last bit fails.
            EXPECT_EQ(got, c.value) << c.format << " [" << c.record << "]";
        }
    }
}

TEST(FormatRead, SpansTakeOneFieldPerElement) {
    // A basis card: two integers and five exponents on one line.
    std::string rec = " 1 12 0.12345678E+01-0.50000000E+00 3.00000000E-01               0.25000000E+02";
    int32_t a = 0, b = 0;
    std::array<double, 5> x{};
    // Fields are cut by column, not by separators, so -0.5 can directly follow the exponent before
    // it. The two integers take I2 and I3, and the span takes the five repeats of E15.8.
    ASSERT_TRUE(fread_record(rec, "(I2,I3,5E15.8)", {&a, &b, std::span<double>(x)}));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 12);
    EXPECT_EQ(x[0], 1.2345678);
    EXPECT_EQ(x[1], -0.5);
    EXPECT_EQ(x[2], 0.3);
    EXPECT_EQ(x[3], 0.0);  // blank field
    EXPECT_EQ(x[4], 25.0);

    // The vector is sized before the call, since its length decides how many fields it takes.
    std::vector<int32_t> n(4, -1);
    ASSERT_TRUE(fread_record("  1  2  3  4", "(4I3)", {n}));
    EXPECT_EQ(n, (std::vector<int32_t>{1, 2, 3, 4}));
    // Repeat groups and positioning.
    std::vector<int32_t> m(4, -1);
    // Each pass of the group skips a letter and reads a digit, so four passes use all eight
    // characters.
    ASSERT_TRUE(fread_record("a1b2c3d4", "(4(1X,I1))", {m}));
    EXPECT_EQ(m, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(FormatRead, CharacterFields) {
    std::string a, b, c(3, '?'), d;
    // A4 takes columns 1-4, TR1 skips column 5, the bare A takes 6-8 because `c` holds three
    // characters, and 1X skips column 9.
    ASSERT_TRUE(fread_record("H    0.0 tail", "(A4,TR1,A,1X,A)", {&a, &c, &d}));
    EXPECT_EQ(a, "H   ");
    EXPECT_EQ(c, "0.0");   // as long as the target already was
    EXPECT_EQ(d, "tail");  // empty target: the rest of the record
    ASSERT_TRUE(fread_record("ab", "(A6)", {&b}));
    EXPECT_EQ(b, "ab    ");  // short records read as if padded with blanks
}

TEST(FormatRead, MixedKindsWithPositioning) {
    int64_t n = 0;
    double e = 0;
    bool flag = false;
    std::string name;
    // T10 is an absolute, 1-based column. L1 has just read column 9, so the cursor is already
    // there; F10.4 then covers 10-19 and I13 covers 20-32. The last number exceeds 32 bits, hence
    // the int64_t target.
    ASSERT_TRUE(fread_record("WATER   T  -76.0266  12345678901", "(A8,L1,T10,F10.4,I13)", {&name, &flag, &e, &n}));
    EXPECT_EQ(name, "WATER   ");
    EXPECT_TRUE(flag);
    EXPECT_EQ(e, -76.0266);
    EXPECT_EQ(n, 12345678901LL);
}

// A failed read is not rolled back: items converted before the bad field keep their new values.
TEST(FormatRead, FailuresLeaveLaterItemsUntouched) {
    int32_t a = -1, b = -1;
    EXPECT_FALSE(fread_record("  1  x", "(2I3)", {&a, &b}));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);
}

TEST(FormatRead, ListLongerThanTheRecordFails) {
    int32_t a = -1, b = -1, c = -1;
    EXPECT_FALSE(fread_record("  1  2", "(I3/I3)", {&a, &b}));       // '/' would need a second record
    EXPECT_FALSE(fread_record("  1  2  3", "(2I3)", {&a, &b, &c}));  // reversion would need one too
    EXPECT_EQ(c, -1);
    // The colon ends the read once the list is used up, so the slash after it is never acted on.
    EXPECT_TRUE(fread_record("  1  2", "(I3,:,I3/I3)", {&a}));  // nothing left: stop at ':'
}

// Descriptor and target type must agree, with no conversion even where the number would fit, as
// with 15 under I2 into a double.
TEST(FormatRead, KindMismatchAndBadFormatFail) {
    int32_t i = 0;
    double x = 0;
    std::string s;
    EXPECT_FALSE(fread_record("1.5", "(F3.1)", {&i}));
    EXPECT_FALSE(fread_record("15", "(I2)", {&x}));
    EXPECT_FALSE(fread_record("15", "(I2)", {&s}));
    // Capture has to start before the call, because a malformed format is reported on stderr as
    // well as through the return value.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fread_record("15", "(I2", {&i}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad format"), std::string::npos);
}

TEST(FormatRead, OutOfRangeValues) {
    double x = 0;
    int64_t n = 0;
    // Overflow and underflow differ: too large an exponent fails the read, while too small a one
    // succeeds and gives zero.
    EXPECT_FALSE(fread_record("1.0E999", "(E10.3)", {&x}));
    EXPECT_TRUE(fread_record("1.0E-999", "(E10.3)", {&x}));
    EXPECT_EQ(x, 0.0);
    // The lowest int64_t has a magnitude one above the highest, so the range check must take the
    // sign into account; the same digits without the minus fail below.
    EXPECT_TRUE(fread_record("-9223372036854775808", "(I20)", {&n}));
    EXPECT_EQ(n, INT64_MIN);
    EXPECT_FALSE(fread_record(" 9223372036854775808", "(I20)", {&n}));
    // Infinity spelled out is a valid input, unlike a number that overflows.
    EXPECT_TRUE(fread_record("  Infinity", "(F10.3)", {&x}));
    EXPECT_EQ(x, HUGE_VAL);
    EXPECT_TRUE(fread_record("       NaN", "(F10.3)", {&x}));
    // NaN never compares equal, even to itself, so EXPECT_EQ can't be used here.
    EXPECT_TRUE(std::isnan(x));
}

}  // namespace
}  // namespace korvid
