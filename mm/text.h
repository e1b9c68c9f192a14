// Text scanners of the keyword and parameter lines; positions count from 1.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvid {

// Next token of characters above the blank, cut to width; next unchanged when none.
std::string gettext(std::string_view s, int& next, size_t width = 20);
// Next word beginning with a letter, ended by a blank or a comma (skipped).
std::string getword(std::string_view s, int& next, size_t width = 20);
// Next integer; 0 and next unchanged when none can be read.
int32_t getnumb(std::string_view s, int& next);
// The text between the next pair of double quotes, cut or padded to width.
std::string getstring(std::string_view s, int& next, size_t width);
int nexttext(std::string_view s);
int trimtext(std::string_view s);
std::string upcase(std::string s);
// Magnitude of v as digits, zero-padded to width (width 3: 7 gives 007).
std::string numeral(int32_t v, int width = 3);
// A text cut or blank-padded to n characters.
std::string fitted(std::string_view s, size_t n);

// Free-format values of the rest of a line: blanks or commas separate them. A read stops at the
// first value that is missing or cannot be read; what was read before it counts.
class FreeList {
  public:
    explicit FreeList(std::string_view rest);
    bool integer(int32_t& v);
    bool real(double& v);
    bool ok() const { return ok_; }

  private:
    bool token(std::string& t);
    std::string s_;
    size_t p_ = 0;
    bool ok_ = true;
};

}  // namespace korvid
