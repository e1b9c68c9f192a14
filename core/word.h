// An option word: up to 8 characters, blank-padded, upper case, held in one 8-byte slot and
// compared whole.
#pragma once
#include <cstring>
#include <string>
#include <string_view>

namespace korvid {

struct Word8 {
    char c[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    Word8() = default;
    Word8(std::string_view s) { set(s); }
    Word8(const char* s) { set(s); }
    void set(std::string_view s) {
        for (int i = 0; i < 8; ++i) c[i] = i < int(s.size()) ? s[i] : ' ';
    }
    // The word as 8 characters, blanks kept.
    std::string str() const { return std::string(c, 8); }
    // The word without trailing blanks.
    std::string trimmed() const {
        int n = 8;
        while (n > 0 && c[n - 1] == ' ') --n;
        return std::string(c, n);
    }
    bool blank() const { return std::memcmp(c, "        ", 8) == 0; }
    friend bool operator==(const Word8& a, const Word8& b) { return std::memcmp(a.c, b.c, 8) == 0; }
    friend bool operator==(const Word8& a, const char* b) { return a == Word8(b); }
    friend bool operator==(const Word8& a, std::string_view b) { return a == Word8(b); }
};
static_assert(sizeof(Word8) == 8);

}  // namespace korvid
