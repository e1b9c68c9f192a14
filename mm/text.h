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
std::string lowcase(std::string s);
// The unsigned integer of a text of at most 10 characters (leading blanks skipped); 0 with a
// message when it is longer or (under debug) holds other characters than digits.
int32_t number(std::string_view s);
// value (made positive) into text: with size 0 right-justified over the whole text, otherwise
// left-justified in at least size digits (zero-padded); size becomes the digits written.
void numeral(int32_t& value, std::string& text, int& size);
// Heapsorts, ascending: integers; doubles with key (key(i): the old place of the i-th item);
// integers with key; integers by magnitude; integers by (item mod m), then the item; texts;
// texts with key. Equal items leave the heapsort's order.
void sort(int n, int32_t* list);
void sort2(int n, double* list, int32_t* key);
void sort3(int n, int32_t* list, int32_t* key);
void sort4(int n, int32_t* list);
void sort5(int n, int32_t* list, int m);
void sort6(int n, std::string* list);
void sort7(int n, std::string* list, int32_t* key);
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
