// The fields of kalmix's printed lines, as Fortran edit descriptors write them: Iw, Fw.d, 1P Ew.d
// and Aw (a field too narrow for its number is filled with asterisks), and list-directed lines.
#pragma once
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kalmix {

inline std::string stars(int w) { return std::string(size_t(w), '*'); }

inline std::string I(long n, int w) {
    char b[64];
    std::snprintf(b, sizeof b, "%*ld", w, n);
    std::string s = b;
    return int(s.size()) > w ? stars(w) : s;
}

inline std::string F(double x, int w, int d) {
    if (!std::isfinite(x)) return stars(w);
    char b[512];
    std::snprintf(b, sizeof b, "%.*f", d, x);
    std::string s = b;
    // A zero before the point is optional and goes first when the field is too narrow.
    if (int(s.size()) > w) {
        size_t z = s[0] == '-' ? 1 : 0;
        if (s.size() > z + 1 && s[z] == '0' && s[z + 1] == '.') s.erase(z, 1);
    }
    if (int(s.size()) > w) return stars(w);
    return std::string(size_t(w) - s.size(), ' ') + s;
}

// 1P Ew.d: one digit before the point; a three-digit exponent drops its E.
inline std::string E1P(double x, int w, int d) {
    if (!std::isfinite(x)) return stars(w);
    char b[128];
    std::snprintf(b, sizeof b, "%.*E", d, x);
    std::string s = b;
    size_t e = s.find('E');
    if (e != std::string::npos && s.size() - e - 2 > 2) s.erase(e, 1);
    if (int(s.size()) > w) return stars(w);
    return std::string(size_t(w) - s.size(), ' ') + s;
}

inline std::string A(std::string_view t, int w) {
    if (int(t.size()) >= w) return std::string(t.substr(0, size_t(w)));
    return std::string(size_t(w) - t.size(), ' ') + std::string(t);
}

// One list-directed record: a leading blank, items one blank apart except that adjacent texts
// join, integers right-justified in 11 columns.
using Item = std::variant<std::string_view, long>;
inline void say(std::FILE* out, std::initializer_list<Item> items) {
    std::string rec;
    if (items.size() > 0) rec = " ";
    bool prev_text = false, first = true;
    for (const Item& it : items) {
        const bool text = std::holds_alternative<std::string_view>(it);
        if (!first && !(text && prev_text)) rec += ' ';
        rec += text ? std::string(std::get<std::string_view>(it)) : I(std::get<long>(it), 11);
        prev_text = text;
        first = false;
    }
    std::fputs(rec.c_str(), out);
    std::fputc('\n', out);
}

}  // namespace kalmix
