#include "mm/text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace korvid {

namespace {
bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::string fitted(std::string_view s, size_t n) {
    std::string r(s.substr(0, std::min(n, s.size())));
    r.resize(n, ' ');
    return r;
}

std::string gettext(std::string_view s, int& next, size_t width) {
    size_t i = size_t(std::max(next, 1)) - 1;
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size()) return std::string(width, ' ');
    size_t j = i;
    while (j < s.size() && !blank(s[j])) ++j;
    next = int(j) + 1;
    return fitted(s.substr(i, j - i), width);
}

std::string getword(std::string_view s, int& next, size_t width) {
    size_t i = size_t(std::max(next, 1)) - 1;
    while (i < s.size() && !letter(s[i])) ++i;
    if (i >= s.size()) return std::string(width, ' ');
    size_t j = i;
    while (j < s.size() && !blank(s[j]) && s[j] != ',') ++j;
    next = int(j) + 1;
    if (j < s.size() && s[j] == ',') ++next;
    return fitted(s.substr(i, j - i), width);
}

int32_t getnumb(std::string_view s, int& next) {
    const int last = trimtext(s);
    size_t i = size_t(std::max(next, 1)) - 1;
    while (int(i) < last && blank(s[i])) ++i;
    bool neg = false;
    if (int(i) < last && s[i] == '-') {
        neg = true;
        ++i;
    }
    if (int(i) >= last || !std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
    int64_t v = 0;
    int ndig = 0;
    size_t j = i;
    while (int(j) < last && s[j] != ' ' && s[j] != ',' && s[j] != ';' && s[j] != '_' && !blank(s[j])) {
        // Characters other than digits inside the number are passed over.
        if (std::isdigit(static_cast<unsigned char>(s[j])) && ndig < 10) {
            v = v * 10 + (s[j] - '0');
            ++ndig;
        }
        ++j;
    }
    next = int(j) + 1;
    return int32_t(neg ? -v : v);
}

std::string getstring(std::string_view s, int& next, size_t width) {
    size_t i = size_t(std::max(next, 1)) - 1;
    size_t a = s.find('"', i);
    if (a == std::string_view::npos) return std::string(width, ' ');
    size_t b = s.find('"', a + 1);
    if (b == std::string_view::npos) return std::string(width, ' ');
    next = int(b) + 2;
    return fitted(s.substr(a + 1, b - a - 1), width);
}

int nexttext(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (!blank(s[i])) return int(i) + 1;
    return 0;
}

int trimtext(std::string_view s) {
    size_t n = s.find('\0');
    if (n == std::string_view::npos) n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return int(n);
}

std::string upcase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string numeral(int32_t v, int width) {
    std::string d = std::to_string(v < 0 ? -int64_t(v) : int64_t(v));
    if (int(d.size()) < width) d.insert(0, size_t(width) - d.size(), '0');
    return d;
}

FreeList::FreeList(std::string_view rest) : s_(rest) {}

bool FreeList::token(std::string& t) {
    if (!ok_) return false;
    while (p_ < s_.size() && (blank(s_[p_]))) ++p_;
    if (p_ < s_.size() && s_[p_] == ',') {
        ++p_;
        while (p_ < s_.size() && blank(s_[p_])) ++p_;
    }
    if (p_ >= s_.size()) return ok_ = false;
    size_t j = p_;
    while (j < s_.size() && !blank(s_[j]) && s_[j] != ',') ++j;
    t = s_.substr(p_, j - p_);
    p_ = j;
    return true;
}

bool FreeList::integer(int32_t& v) {
    std::string t;
    if (!token(t)) return false;
    char* end = nullptr;
    errno = 0;
    long r = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0' || errno) return ok_ = false;
    v = int32_t(r);
    return true;
}

bool FreeList::real(double& v) {
    std::string t;
    if (!token(t)) return false;
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'E';
    char* end = nullptr;
    double r = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return ok_ = false;
    v = r;
    return true;
}

}  // namespace korvid
