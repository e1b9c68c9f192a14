// The one writer of printed output and punch cards: Fortran edit descriptors and list-directed output.
//
//   fwrite(6, "(1X,I10,' WORDS OF MEMORY AVAILABLE')", n);
//   fwrite(6, "(1X,'X=',3F12.6)", std::span<const double>(xyz, 3));
//   lwrite(6, "OUT OF TIME, SEE TIMLIM IN $SYSTEM");
//
// A format is parsed once and cached. Items are consumed left to right; arrays (spans) count as
// one item per element; when the items outlast the descriptors, the format reverts to the last
// top-level parenthesised group (or the whole format) and starts a new record, as Fortran does.
// Each record is written as one line ending in '\n', except that a format holding '$' ends its
// records with no newline (the next output continues the line) unless '/' ends them. Zw[.m] writes hexadecimal: an
// integer as its 32-bit two's complement when it fits 32 bits (else 64-bit), a real as its 64 bits.
//
// Fields are the characters gfortran writes: correctly rounded (ties to even on the exact
// binary value), w asterisks when a value does not fit, the optional leading zero of F and E
// dropped only when space demands it. Beyond Fortran: an integer item under F/E/D/G is edited
// as a real; any other item of the wrong kind for its edit gives asterisks. T is an absolute
// column. A malformed format writes nothing and says why on standard error.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/word.h"

namespace korvid {

// One item of an output list. The constructors are compiled once, in format.cpp: defined here,
// they had every file that includes this header instantiate the variant's constructors again
// (a third of a second of each compile).
class FArg {
  public:
    using Value = std::variant<int64_t, double, std::string_view, bool, std::span<const double>,
                               std::span<const int32_t>, std::span<const int64_t>, std::span<const std::string>>;
    FArg(int v);
    FArg(long v);
    FArg(long long v);
    FArg(unsigned v);
    FArg(unsigned long v);
    FArg(unsigned long long v);
    FArg(short v);
    FArg(float v);
    FArg(double v);
    FArg(bool v);
    FArg(const char* v);
    FArg(const std::string& v);
    FArg(std::string_view v);
    FArg(const Word8& v);
    FArg(std::span<const double> v);
    FArg(std::span<double> v);
    FArg(const std::vector<double>& v);
    FArg(std::span<const int32_t> v);
    FArg(std::span<int32_t> v);
    FArg(const std::vector<int32_t>& v);
    FArg(std::span<const int64_t> v);
    FArg(const std::vector<int64_t>& v);
    FArg(std::span<const std::string> v);
    FArg(const std::vector<std::string>& v);
    const Value& value() const { return v_; }

  private:
    Value v_;
};

// Formats the items under a Fortran format; returns the records, each without its newline
// (pieces joined by '$' form one record).
std::vector<std::string> fformat_records(std::string_view format, std::initializer_list<FArg> items);
// The same records joined with '\n' (no trailing newline): handy in tests.
std::string fformat(std::string_view format, std::initializer_list<FArg> items);
// List-directed, in the forms gfortran uses. The record starts with one blank (an empty list
// gives an empty record); items are separated by one blank, except that adjacent strings are
// written with nothing between them. Integers are right-justified in 11 columns (20 when outside
// the 32-bit range); logicals are T or F; strings are written as they are; reals carry 17
// significant digits: when 0.1 <= |x| < 1e17 after rounding, in F form right-justified in 20
// columns followed by 5 blanks (0 as 0.0000000000000000), otherwise as d.ddddddddddddddddE+xxx
// right-justified in 25 columns. Infinity and NaN are right-justified in 25 columns.
std::string lformat(std::initializer_list<FArg> items);

// The stream a unit number (0..99) writes to. Unit 6 is standard output unless bound elsewhere;
// the file layer binds units as it opens them and unbinds them (nullptr) on close. Records for
// an unbound unit, or one outside 0..99, go to standard error after a one-line warning.
std::FILE* unit_stream(int unit);
void set_unit_stream(int unit, std::FILE* stream);

void fwrite_records(int unit, std::string_view format, std::initializer_list<FArg> items);
void lwrite_record(int unit, std::initializer_list<FArg> items);

template <class... A>
void fwrite(int unit, std::string_view format, const A&... items) {
    fwrite_records(unit, format, {FArg(items)...});
}
template <class... A>
void lwrite(int unit, const A&... items) {
    lwrite_record(unit, {FArg(items)...});
}

// Formatted read of one record under a format of A, I, F, E, D, G, L, X, T descriptors.
// Returns false (and leaves the rest untouched) when a field does not hold a value of its kind.
// Blank numeric fields read as zero, as Fortran's default blank handling does.
//
// Input rules: blanks inside a numeric field are ignored (BZ makes them zeros); a real field
// without a decimal point has its last d digits as the fraction, and kP divides it by 10**k
// when it has no exponent; exponents may be written E, D, Q (any case) or as a bare signed
// number ("1.5-3"). The record is read as if padded with blanks. Aw takes w characters as
// they stand (blanks kept); A without w takes as many characters as the target string already
// holds, or the rest of the record when it is empty. Lw reads T or F after optional blanks and
// '.'; a blank L field is an error. A span target takes one field per element. The record
// must hold the whole list: a '/' or format reversion with items left makes the read fail.
// Constructors in format_read.cpp, for the reason given at FArg.
struct FReadItem {
    std::variant<int32_t*, int64_t*, double*, std::string*, bool*, std::span<double>, std::span<int32_t>> target;
    FReadItem(int32_t* p);
    FReadItem(int64_t* p);
    FReadItem(double* p);
    FReadItem(std::string* p);
    FReadItem(bool* p);
    FReadItem(std::span<double> p);
    FReadItem(std::span<int32_t> p);
    FReadItem(std::vector<double>& p);
    FReadItem(std::vector<int32_t>& p);
};
bool fread_record(std::string_view record, std::string_view format, std::initializer_list<FReadItem> items);

}  // namespace korvid
