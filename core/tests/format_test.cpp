// Format control over whole item lists: groups, reversion, positioning, literals, records;
// list-directed records; units; and what happens with faulty formats or mismatched items.
#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace korvid {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seven values against a repeat count of five: `5E15.8` runs out with two items left, so the
// format starts over and writes a second, shorter record.
const double seven[] = {1 * 1.1e-3, 2 * 1.1e-3, 3 * 1.1e-3, 4 * 1.1e-3, 5 * 1.1e-3, 6 * 1.1e-3, 7 * 1.1e-3};
const double six[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5};
// With `I3/(1X,3I4)` the first value goes to `I3` and the other seven split 3, 3, 1 over the
// repeated group, which covers both full and partly filled records.
const int32_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};

// One format with its items and the records they must give. The call sits in a lambda because each
// row passes its own mix of item types, and so it runs inside the test and not while the table is
// built.
struct RecordCase {
    // Only labels a failure. The format under test is the copy inside `run`, so an edit to one
    // must be made in both.
    const char* format;
    std::function<std::vector<std::string>()> run;
    // One string per record. An empty string is a record without text, which differs from an empty
    // vector, meaning nothing was written.
    std::vector<std::string> expect;
};

// Expected records were produced by gfortran 12.2 writing the same format and items to
// standard output (trailing blanks kept as written).
const RecordCase kRecordCases[] = {
    {"(1X,I10,' WORDS OF MEMORY AVAILABLE')",
     [] { return fformat_records("(1X,I10,' WORDS OF MEMORY AVAILABLE')", {1000000}); },
     {"    1000000 WORDS OF MEMORY AVAILABLE"}},
    {"(1X,'X=',3F12.6)",
     [] {
         return fformat_records("(1X,'X=',3F12.6)", {1.5, -2.25, 1.0 / 3.0});
     },
     {" X=    1.500000   -2.250000    0.333333"}},
    {"(1P5E15.8)",
     [] { return fformat_records("(1P5E15.8)", {std::span<const double>(seven)}); },
     {" 1.10000000E-03 2.20000000E-03 3.30000000E-03 4.40000000E-03 5.50000000E-03", " 6.60000000E-03 7.70000000E-03"}},
    {"(I2,I3,5E15.8)",
     [] {
         // Three reals meet a repeat of five. Output ends when the items do, and the two unused
         // repeats leave no blanks behind.
         return fformat_records("(I2,I3,5E15.8)", {1, 22, 1.0, 2.0, 3.0});
     },
     {" 1 22 0.10000000E+01 0.20000000E+01 0.30000000E+01"}},
    {"(/1X,A)", [] { return fformat_records("(/1X,A)", {"HELLO"}); }, {"", " HELLO"}},
    {"(1X,A,T20,A,TL5,A,TR2,A)",
     [] {
         // `T20` puts "two" in columns 20-22, leaving the position at 23. `TL5` goes back to 18
         // for "xy", `TR2` moves from 20 to 22, and "z" replaces the "o".
         return fformat_records("(1X,A,T20,A,TL5,A,TR2,A)", {"one", "two", "xy", "z"});
     },
     {" one             xytwz"}},
    {"(1X,'A',5X,'B',T3,'C')", [] { return fformat_records("(1X,'A',5X,'B',T3,'C')", {}); }, {" AC    B"}},
    {"(1X,'HDR',I3/(1X,3I4))",
     [] { return fformat_records("(1X,'HDR',I3/(1X,3I4))", {std::span<const int32_t>(eight)}); },
     {" HDR  1", "    2   3   4", "    5   6   7", "    8"}},
    {"(1X,I3,2(1X,F5.2))",
     [] {
         // Reversion goes back to the last group together with its repeat count, not to the start
         // of the format. `I3` is therefore used once, and each later record takes two more reals.
         return fformat_records("(1X,I3,2(1X,F5.2))", {7, std::span<const double>(six)});
     },
     {"   7  0.25  0.50", "  0.75  1.00", "  1.25  1.50"}},
    {"(1X,I3,' units',I3,' more')", [] { return fformat_records("(1X,I3,' units',I3,' more')", {5}); }, {"   5 units"}},
    {"(1X,I3,:,' units')", [] { return fformat_records("(1X,I3,:,' units')", {5}); }, {"   5"}},
    {"(1X,5HHELLO,I3)", [] { return fformat_records("(1X,5HHELLO,I3)", {9}); }, {" HELLO  9"}},
    {"(1X,'IT''S ',A)", [] { return fformat_records("(1X,'IT''S ',A)", {"FINE"}); }, {" IT'S FINE"}},
    {"(1X,\"SAY \"\"HI\"\" \",I2)",
     [] { return fformat_records("(1X,\"SAY \"\"HI\"\" \",I2)", {3}); },
     {" SAY \"HI\"  3"}},
    {"(1X,1P,E12.4,F10.3,0P,E12.4,F8.3)",
     [] {
         // A scale factor stays in force until the next one. Under `1P` the E edit shifts digits
         // and exponent together and keeps the value, while the F edit prints ten times the value,
         // 15.000 for 1.5. `0P` ends both effects.
         return fformat_records("(1X,1P,E12.4,F10.3,0P,E12.4,F8.3)", {1.5, 1.5, 1.5, 1.5});
     },
     {"   1.5000E+00    15.000  0.1500E+01   1.500"}},
    {"(1X,1PE12.4/1X,E12.4)",
     [] {
         // The slash ends the record but not the scale factor, so the second `E12.4` still prints
         // with one digit before the point.
         return fformat_records("(1X,1PE12.4/1X,E12.4)", {1.5, 1.5});
     },
     {"   1.5000E+00", "   1.5000E+00"}},
    {"(SP,I4,F7.2,SS,I4,S,F6.1)",
     [] {
         return fformat_records("(SP,I4,F7.2,SS,I4,S,F6.1)", {5, 2.5, 5, 2.5});
     },
     {"  +5  +2.50   5   2.5"}},
    {"(1X,'NO ITEMS')", [] { return fformat_records("(1X,'NO ITEMS')", {}); }, {" NO ITEMS"}},
    {"(1X,'A',I5,'B')", [] { return fformat_records("(1X,'A',I5,'B')", {}); }, {" A"}},
    {"(1X,2(I2,3(A1)))",
     [] {
         return fformat_records("(1X,2(I2,3(A1)))", {1, "a", "b", "c", 2, "d", "e", "f"});
     },
     {"  1abc 2def"}},
    {"(1X,I2,2/1X,I2)",
     [] {
         // `2/` counts as two slashes: the first ends the record holding 1, the second ends an
         // empty one.
         return fformat_records("(1X,I2,2/1X,I2)", {1, 2});
     },
     {"  1", "", "  2"}},
    {"(3I4)",
     [] {
         return fformat_records("(3I4)", {1, 2, 3, 4});
     },
     {"   1   2   3", "   4"}},
    {"(3I4)",
     [] {
         // Six items fill two records exactly. Reversion happens only while items remain, so no
         // empty third record follows.
         return fformat_records("(3I4)", {1, 2, 3, 4, 5, 6});
     },
     {"   1   2   3", "   4   5   6"}},
    {"(3I4)", [] { return fformat_records("(3I4)", {}); }, {""}},
    {"(1X,A,5X)", [] { return fformat_records("(1X,A,5X)", {"ab"}); }, {" ab"}},
    {"(A,T2,A)",
     [] {
         return fformat_records("(A,T2,A)", {"abcdef", "XY"});
     },
     {"aXYdef"}},
    {"(A,TL10,A)",
     [] {
         return fformat_records("(A,TL10,A)", {"abc", "Z"});
     },
     {"Zbc"}},
    {"(1x,i3,f8.3,es10.2)",
     [] {
         return fformat_records("(1x,i3,f8.3,es10.2)", {4, 2.5, 1234.5});
     },
     {"   4   2.500  1.23E+03"}},
    {"( 1X , I 3 , F 8 . 3 )",
     [] {
         // Blanks inside a format are ignored outside literals, even between a letter and its
         // width.
         return fformat_records("( 1X , I 3 , F 8 . 3 )", {4, 2.5});
     },
     {"   4   2.500"}},
    {"(BN,BZ,I3)", [] { return fformat_records("(BN,BZ,I3)", {42}); }, {" 42"}},
    {"(1X,A,'=',G14.6,2X,L1,I4.3)",
     [] {
         // `G14.6` shows six significant digits in fixed form, -75.0123, and keeps the last four
         // columns blank where an exponent would stand. With `2X` that makes six blanks before the
         // T.
         return fformat_records("(1X,A,'=',G14.6,2X,L1,I4.3)", {"E", -75.0123456789, true, 7});
     },
     {" E=  -75.0123      T 007"}},
    {"(1X,2(1X,A4),2(I3:','))",
     [] {
         // `A4` pads "AB" on the left and keeps the first four characters of "CDEFGH". The colon
         // lets the comma through after 1, because 2 is still waiting, and stops the output after
         // 2.
         return fformat_records("(1X,2(1X,A4),2(I3:','))", {"AB", "CDEFGH", 1, 2});
     },
     {"    AB CDEF  1,  2"}},
    {"(1X,I3,(2X,'[',I2,']'))",
     [] {
         return fformat_records("(1X,I3,(2X,'[',I2,']'))", {1, 2, 3, 4});
     },
     {"   1  [ 2]", "  [ 3]", "  [ 4]"}},
    {"(1X,2(I1,1X),/,(1X,F4.1))",
     [] {
         // The `1X` after the second `I1` only moves the position, so the first record ends at the
         // 2. The remaining real then reuses just the last group.
         return fformat_records("(1X,2(I1,1X),/,(1X,F4.1))", {1, 2, 3.0, 4.0});
     },
     {" 1 2", "  3.0", "  4.0"}},
    {"(1X,E12.4E3,D12.4,EN12.3,ES12.3)",
     [] {
         // Exponent forms side by side: `E3` gives three exponent digits, D prints its own letter,
         // EN keeps the exponent a multiple of three (12.345E+03), and ES puts one nonzero digit
         // before the point.
         return fformat_records("(1X,E12.4E3,D12.4,EN12.3,ES12.3)", {1.0e-200, -2.0e5, 12345.0, 0.000123});
     },
     {"  0.1000E-199 -0.2000D+06  12.345E+03   1.230E-04"}},
    {"(1X,2PF8.2,-1PF8.4)",
     [] {
         // For F edits the factor multiplies the printed value by a power of ten: 0.5 becomes
         // 50.00 under `2P` and 0.0500 under `-1P`.
         return fformat_records("(1X,2PF8.2,-1PF8.4)", {0.5, 0.5});
     },
     {"    50.00  0.0500"}},
};

// Whole vectors are compared, so a missing record, an extra one or a lost trailing blank fails the
// row.
TEST(FormatRecords, MatchGfortran) {
    for (const RecordCase& c : kRecordCases) EXPECT_EQ(c.run(), c.expect) << c.format;
}

TEST(FormatRecords, JoinedFormIsTheRecordsWithNewlines) {
    EXPECT_EQ(fformat("(1X,'HDR',I3/(1X,3I4))", {std::span<const int32_t>(eight)}),
              " HDR  1\n    2   3   4\n    5   6   7\n    8");
    // The newline separates records and does not end the last one. Here it comes first because the
    // leading slash makes an empty record.
    EXPECT_EQ(fformat("(/1X,A)", {"X"}), "\n X");
}

TEST(FormatRecords, SpansOfEachKindCountOneItemPerElement) {
    std::vector<int64_t> big{1, 2};
    std::vector<std::string> names{"H", "He"};
    std::vector<double> empty;
    // The items count 2 + 2 + 0 + 1. If the empty vector took up an edit, 1.5 would no longer land
    // on `F5.1`.
    EXPECT_EQ(fformat("(1X,2I3,2A3,F5.1)", {big, names, empty, 1.5}), "   1  2  H He  1.5");
    // An empty span supplies nothing: the format stops at the first data edit.
    EXPECT_EQ(fformat("(1X,'V',F5.1)", {empty}), " V");
}

TEST(FormatRecords, OptionWordsPrintAsEightCharacters) {
    EXPECT_EQ(fformat("(1X,A,'|')", {Word8("RHF")}), " RHF     |");
    EXPECT_EQ(fformat("(1X,A4)", {Word8("ENERGY")}), " ENER");
}

// T is an absolute column and TL/TR/X relative moves, as the standard has it: a later T may
// move left over blanks or text already written, which is then overwritten. (gfortran 12 places
// such a field further right after an X on standard output; we do not copy that.)
TEST(FormatRecords, TabsAreAbsoluteColumns) {
    EXPECT_EQ(fformat("(10X,T5,A)", {"Q"}), "    Q");
    EXPECT_EQ(fformat("(A,5X,T3,A)", {"ab", "Q"}), "abQ");
    EXPECT_EQ(fformat("(A,T10,TL4,A)", {"ab", "Q"}), "ab   Q");
    EXPECT_EQ(fformat("(A,T2,A)", {"abcdef", "XY"}), "aXYdef");
    EXPECT_EQ(fformat("(A,TL10,A)", {"abc", "Z"}), "Zbc");  // TL stops at column 1
    EXPECT_EQ(fformat("(1X,A,5X)", {"ab"}), " ab");         // moves alone add no blanks
}

// Hexadecimal edits (references from gfortran 12.2 with default-kind integers and real(8)).
TEST(FormatRecords, HexEdit) {
    struct Case {
        const char* format;
        FArg item;
        const char* expect;
    } cases[] = {
        {"(Z4)", FArg(10), "   A"},
        {"(Z4)", FArg(255), "  FF"},
        {"(Z4)", FArg(65535), "FFFF"},
        {"(Z4)", FArg(65536), "****"},
        {"(Z10)", FArg(-1), "  FFFFFFFF"},
        {"(Z12)", FArg(4294967296LL), "   100000000"},
        {"(Z8.6)", FArg(255), "  0000FF"},
        {"(Z0)", FArg(255), "FF"},
        {"(Z4.0)", FArg(0), "    "},
        {"(Z4)", FArg(0), "   0"},
        {"(Z18)", FArg(1.5), "  3FF8000000000000"},
        {"(Z4)", FArg("A"), "****"},
    };
    // A value needing more digits than the width gives asterisks: 65536 is 10000 in hex, five
    // digits for `Z4`. A default integer of -1 prints as 32 bits, and a real prints the bits of
    // its double.
    for (const Case& c : cases) EXPECT_EQ(fformat(c.format, {c.item}), c.expect) << c.format;
    EXPECT_EQ(fformat("(1X,I5,2X,4Z4,E20.12)", {12, 1, 2, 10, 300, -0.5}),
              "    12     1   2   A 12C -0.500000000000E+00");
}

// '$' leaves the line open: the next record (by reversion or by the next write) continues it;
// only '/' still ends a line.
// The file contents were produced by gfortran 12.2 with the same sequence of writes.
TEST(Units, DollarLeavesTheLineOpen) {
    std::FILE* f = std::tmpfile();
    // Fatal on purpose: the calls below would use a null stream.
    ASSERT_NE(f, nullptr);
    set_unit_stream(8, f);
    fwrite(8, "(1X,A,$)", "prompt :");
    fwrite(8, "(A)", "same line");
    // Both rules in one write: the slash ends the line after 5, then `$` keeps " second" open for
    // the "<" that follows.
    fwrite(8, "(1X,I3/1X,A,$)", 5, "second");
    fwrite(8, "(A)", "<");
    // Five items take three passes through `2I3`, each starting with its own `1X` on the same
    // line. The last pass runs out of items before it reaches `$`, yet the line stays open for the
    // next write.
    fwrite(8, "(1X,2I3,$)", 1, 2, 3, 4, 5);
    fwrite(8, "(A)", "<");
    // Unbinding comes before `fclose`, so unit 8 never refers to a closed stream.
    set_unit_stream(8, nullptr);
    std::fflush(f);
    std::rewind(f);
    std::string got;
    for (int c; (c = std::fgetc(f)) != EOF;) got.push_back(char(c));
    std::fclose(f);
    EXPECT_EQ(got, " prompt :same line\n   5\n second<\n   1  2   3  4   5<\n");
    // As strings, the pieces of one line stay one record.
    EXPECT_EQ(fformat_records("(1X,2I3,$)", {1, 2, 3, 4, 5}), std::vector<std::string>{"   1  2   3  4   5"});
    EXPECT_EQ(fformat("(1X,I3/1X,A,$)", {5, "second"}), "   5\n second");
}

// Like RecordCase, but `items` holds the source text of the list for failure messages, and the
// result is a single line because there is no format to split it.
struct ListCase {
    const char* items;
    std::function<std::string()> run;
    const char* expect;
};

// Expected lines were produced by gfortran 12.2 list-directed output (print *, items).
const ListCase kListCases[] = {
    {"5", [] { return lformat({5}); }, "           5"},
    {"5, 6",
     [] {
         return lformat({5, 6});
     },
     "           5           6"},
    {"\"a\", \"b\"",
     [] {
         // Neighbouring strings are joined without a separator; the one blank is the line's
         // leading blank.
         return lformat({"a", "b"});
     },
     " ab"},
    {"\"a\", 1",
     [] {
         return lformat({"a", 1});
     },
     " a           1"},
    {"1, \"a\", 2",
     [] {
         return lformat({1, "a", 2});
     },
     "           1 a           2"},
    {"true, false, 1",
     [] {
         return lformat({true, false, 1});
     },
     " T F           1"},
    {"1.0, 2.0",
     [] {
         // Each real takes 26 columns, the last five kept blank for an exponent. Hence eight
         // blanks between the numbers: five trailing and three leading.
         return lformat({1.0, 2.0});
     },
     "   1.0000000000000000        2.0000000000000000     "},
    {"1.0e-2, -1.0e20, 0.0, 0.1",
     [] {
         return lformat({1.0e-2, -1.0e20, 0.0, 0.1});
     },
     "   1.0000000000000000E-002  -1.0000000000000000E+020   0.0000000000000000       0.10000000000000001     "},
    {"1.0e16, 1.0e17, 99999999999999999.0, 123456789.123",
     [] {
         // 1.0e16 still prints in fixed form while 1.0e17 switches to an exponent.
         // 99999999999999999.0 has no exact double and rounds to 1.0e17, so both print alike.
         return lformat({1.0e16, 1.0e17, 99999999999999999.0, 123456789.123});
     },
     "   10000000000000000.        1.0000000000000000E+017   1.0000000000000000E+017   123456789.12300000     "},
    {"1.5e300, 2.2250738585072014e-308, -0.0",
     [] {
         return lformat({1.5e300, 2.2250738585072014e-308, -0.0});
     },
     "   1.5000000000000001E+300   2.2250738585072014E-308  -0.0000000000000000     "},
    {"1.0, \"x\", 2",
     [] {
         return lformat({1.0, "x", 2});
     },
     "   1.0000000000000000      x           2"},
    {"12345678901LL, -2147483647 - 1, 2147483648LL",
     [] {
         // Field width follows the item's type and not its value: 21 columns for 64-bit integers,
         // 12 for 32-bit ones. The lowest 32-bit value is written as a subtraction because
         // 2147483648 does not fit an int and would make the item 64-bit.
         return lformat({12345678901LL, -2147483647 - 1, 2147483648LL});
     },
     "          12345678901 -2147483648           2147483648"},
    {"\"OUT OF TIME, SEE TIMLIM IN $SYSTEM\"", [] { return lformat({"OUT OF TIME, SEE TIMLIM IN $SYSTEM"}); },
     " OUT OF TIME, SEE TIMLIM IN $SYSTEM"},
    {"\"E=\", -76.02665366, \" AU\"",
     [] {
         // Seven blanks precede AU: five from the real's empty exponent, one separator and one
         // belonging to the string.
         return lformat({"E=", -76.02665366, " AU"});
     },
     " E=  -76.026653659999994       AU"},
    {"kInf, -kInf, kNaN",
     [] {
         return lformat({kInf, -kInf, kNaN});
     },
     "                  Infinity                 -Infinity                       NaN"},
};

TEST(ListDirected, MatchesGfortran) {
    for (const ListCase& c : kListCases) EXPECT_EQ(c.run(), c.expect) << c.items;
}

TEST(ListDirected, SpansAndEmptyList) {
    std::vector<int32_t> v{1, -2};
    EXPECT_EQ(lformat({v}), "           1          -2");
    EXPECT_EQ(lformat({}), "");     // gfortran: print * alone writes an empty line
    EXPECT_EQ(lformat({""}), " ");  // and print *, "" a single blank
}

// Faulty formats never crash and write nothing; the complaint goes to standard error.
TEST(FormatErrors, BadFormatsWriteNothing) {
    const char* bad[] = {
        "1X,I5",                                                                 // no parentheses
        "(1X,I5",                                                                // unclosed
        "(1X,'ABC)",                                                             // unterminated literal
        "(1X,Q5)",                                                               // unknown descriptor
        "(F8)",                                                                  // missing decimal count
        "(E12)",                                                                 // missing decimal count
        "(I)",                                                                   // missing width
        "(0I5)",                                                                 // zero repeat
        "(3,I5)",                                                                // count without descriptor
        "(1X,I5))",                                                              // text after the end
        "(T0,I5)",                                                               // T needs a position >= 1
        "(-1X)",                                                                 // sign not before P
        "(5H)",                                                                  // Hollerith past the end
        "(I5.6)",                                                                // more minimum digits than the width
        "(((((((((((((((((((((((((((((((((I5)))))))))))))))))))))))))))))))))",  // too deep
    };
    for (const char* f : bad) {
        // Captured anew for each format, so a complaint about one cannot satisfy the check for
        // another.
        testing::internal::CaptureStderr();
        auto recs = fformat_records(f, {1});
        std::string err = testing::internal::GetCapturedStderr();
        // No records at all, unlike a valid format without items, which gives one empty record.
        EXPECT_TRUE(recs.empty()) << f;
        EXPECT_NE(err.find("bad format"), std::string::npos) << f;
    }
}

// An item of the wrong kind for its edit gives a field of asterisks, never a wrong number.
TEST(FormatErrors, MismatchedItemsGiveAsterisks) {
    struct Case {
        const char* format;
        FArg item;
        const char* expect;
    } cases[] = {
        {"(I5)", FArg(2.5), "*****"},        {"(I5)", FArg("12"), "*****"},
        {"(F6.2)", FArg("x"), "******"},     {"(L2)", FArg(1), "**"},
        {"(A4)", FArg(1.0), "****"},         {"(A)", FArg(true), "*"},
        {"(F6.2)", FArg(3), "  3.00"},  // integers convert to real edits
        {"(E10.3)", FArg(-3), "-0.300E+01"},
    };
    // The asterisks fill the edit's width, or one column for a plain `A`. Conversion goes one way:
    // an integer is accepted by F and E, a real is refused by I.
    for (const Case& c : cases) EXPECT_EQ(fformat(c.format, {c.item}), c.expect) << c.format;
}

// Scale factors whose digits cannot be shown are rejected by gfortran at run time; we write
// asterisks rather than a wrong value.
TEST(FormatErrors, ImpossibleScaleFactorsGiveAsterisks) {
    EXPECT_EQ(fformat("(E10.0)", {1.0}), "**********");
    // With `E10.3` the factor must lie between -2 and 4: -3 would leave no significant digit after
    // the point, and 5 asks for more digits than the edit has.
    EXPECT_EQ(fformat("(-3PE10.3)", {1.0}), "**********");
    EXPECT_EQ(fformat("(5PE10.3)", {1.0}), "**********");
    EXPECT_EQ(fformat("(400PF10.2)", {1.0}), "**********");
    EXPECT_EQ(fformat("(E60.3E40)", {1.0}), std::string(60, '*'));  // exponent widths past 30
}

// Long exponent fields (references from gfortran 12.2).
TEST(FormatRecords, WideExponentFields) {
    EXPECT_EQ(fformat("(E40.3E20)", {1.5}), "             0.150E+00000000000000000001");
    // Nine exponent digits, the sign and three decimals need at least 16 columns, so a width of 12
    // overflows.
    EXPECT_EQ(fformat("(E12.3E9)", {-1.5e-5}), "************");
    EXPECT_EQ(fformat("(1PE18.3E5)", {-1.5e-5}), "     -1.500E-00005");
}

// A format with no data edits and items left writes its record once instead of looping.
TEST(FormatErrors, NoDataEditsWithItemsLeftStops) {
    EXPECT_EQ(fformat_records("(1X,'ONLY')", {1, 2, 3}), std::vector<std::string>{" ONLY"});
    // 1 uses up `I3`, and reversion would return to the group `(1X,'A')`, which can never consume
    // the 2. Output stops after the first record.
    EXPECT_EQ(fformat_records("(I3,(1X,'A'))", {1, 2}), std::vector<std::string>({"  1 A"}));
}

// Returns everything written to the stream so far. The flush and rewind are needed to change from
// writing to reading; the stream stays open and the caller closes it.
std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // An int, so that EOF stays distinct from every byte value.
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(char(c));
    return s;
}

TEST(Units, BoundUnitReceivesEachRecordWithNewline) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    set_unit_stream(7, f);
    EXPECT_EQ(unit_stream(7), f);
    fwrite(7, "(1X,I3/1X,A)", 5, "ok");
    lwrite(7, 1, "x");
    // A vector argument spreads into its elements, so four items against `3I2` give two lines.
    fwrite(7, "(3I2)", std::vector<int32_t>{1, 2, 3, 4});
    set_unit_stream(7, nullptr);
    EXPECT_EQ(unit_stream(7), nullptr);
    EXPECT_EQ(read_all(f), "   5\n ok\n           1 x\n 1 2 3\n 4\n");
    std::fclose(f);
}

TEST(Units, UnitSixDefaultsToStandardOutput) {
    EXPECT_EQ(unit_stream(6), stdout);
    std::FILE* f = std::tmpfile();
    set_unit_stream(6, f);
    EXPECT_EQ(unit_stream(6), f);
    fwrite(6, "(1X,A)", "to file");
    // For unit 6 a null stream restores standard output, whereas unit 7 above is left with no
    // stream.
    set_unit_stream(6, nullptr);
    EXPECT_EQ(unit_stream(6), stdout);
    EXPECT_EQ(read_all(f), " to file\n");
    std::fclose(f);
}

TEST(Units, UnboundOrOutOfRangeUnitsGoToStandardErrorWithAWarning) {
    for (int unit : {42, 100, -1}) {
        testing::internal::CaptureStderr();
        // Two writes per unit, so that text after the first warning is also shown to arrive.
        fwrite(unit, "(1X,A)", "lost?");
        fwrite(unit, "(1X,A)", "again");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(" lost?\n"), std::string::npos) << unit;
        EXPECT_NE(err.find(" again\n"), std::string::npos) << unit;
        EXPECT_NE(err.find("unit " + std::to_string(unit)), std::string::npos) << unit;
    }
    // Output to such a unit lands on standard error, but the lookup still reports no stream.
    EXPECT_EQ(unit_stream(100), nullptr);
}

}  // namespace
}  // namespace korvid
