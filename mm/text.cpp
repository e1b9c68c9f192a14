/*
 * Scans keyword and parameter lines, turns numerals into integers and back, and heapsorts lists.
 * The line scanners share a calling rule: the caller holds a cursor counted from 1, a successful
 * scan moves it past what was taken and a failed one leaves it, so repeated calls walk along a
 * line. FreeList instead holds its own copy and position, and refuses further reads after the
 * first failure. The sorts are thin fronts for one heapsort template, which reaches the items only
 * through the callbacks it is given.
 */
#include "mm/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/format.h"
#include "mm/records.h"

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
    // j is the delimiter counted from 0, so next points at it counted from 1. In "ab cd" the first
    // call sets next to 3, the second returns cd and sets 6, and the third finds nothing.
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
    // In "12ab,cd" the digits are skipped, ab is returned, and next goes from 5, the comma, to 6.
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
    // A lone minus or other text gives 0 with the cursor unmoved; comparing next before and after
    // tells this from a 0 that was read.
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
    // b counts from 0, so b + 2 is the position after the closing quote counted from 1.
    next = int(b) + 2;
    return fitted(s.substr(a + 1, b - a - 1), width);
}

int nexttext(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (!blank(s[i])) return int(i) + 1;
    return 0;
}

int trimtext(std::string_view s) {
    // A NUL ends the text early, and only blanks, not tabs, are trimmed. The length is also the
    // 1-based position of the last character kept.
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
    // At most one comma is taken before a value. In "1,,2" the second read therefore gets an empty
    // token, which neither conversion accepts, and the list ends there.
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
    // strtod does not know the Fortran D exponent, so 1.5D-3 becomes 1.5E-3.
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'E';
    char* end = nullptr;
    double r = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return ok_ = false;
    v = r;
    return true;
}

std::string lowcase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

int32_t number(std::string_view s) {
    const int n = trimtext(s);
    // Ten digits cannot overflow the 64-bit sum; a result beyond int32 becomes 0 at the end.
    if (n > 10) {
        fwrite(IOUNIT.iout, "(' NUMBER  --  Input Text String is Too Long')");
        return 0;
    }
    int i = 0;
    while (i < n && s[size_t(i)] == ' ') ++i;
    int64_t v = 0;
    for (; i < n; ++i) {
        const char c = s[size_t(i)];
        if (c < '0' || c > '9') {
            if (INFORM.debug) fwrite(IOUNIT.iout, "(/,' NUMBER  --  Non-Numeric Characters Found',' in Numeral String')");
            return 0;
        }
        v = 10 * v + (c - '0');
    }
    return v > INT32_MAX ? 0 : int32_t(v);
}

void numeral(int32_t& value, std::string& text, int& size) {
    const bool right = size == 0;
    if (right) size = 1;
    value = value < 0 ? int32_t(-int64_t(value)) : value;
    const std::string all = std::to_string(value);
    const int digits = int(all.size()), len = int(text.size());
    size = std::max(size, std::min(digits, len));
    size = std::min(size, len);
    // A text that is too short keeps the low digits: 12345 in three characters gives 345.
    // Otherwise zeros fill up to size: 7 with size 3 in five characters gives 007 and two blanks.
    std::string d = size <= digits ? all.substr(size_t(digits - size)) : std::string(size_t(size - digits), '0') + all;
    if (right) text = std::string(size_t(len - size), ' ') + d;
    else text = d + std::string(size_t(len - size), ' ');
}

namespace {
// The package's heapsort over items 1..n of any sequence with a "below" order and a move.
template <class Below, class Get, class Set>
void heapsort(int n, Below below, Get get, Set set) {
    if (n < 2) return;
    // While k > 1 each pass sifts one parent, from n / 2 down to 1, until the largest item is on
    // top. After that each pass moves the top to place ir and sifts the item it displaced from the
    // root.
    int k = n / 2 + 1, ir = n;
    for (;;) {
        auto held = get(1);
        if (k > 1) {
            --k;
            held = get(k);
        } else {
            held = get(ir);
            set(ir, get(1));
            --ir;
            if (ir == 1) {
                set(1, held);
                return;
            }
        }
        int i = k, j = 2 * k;
        while (j <= ir) {
            if (j < ir && below(get(j), get(j + 1))) ++j;
            if (below(held, get(j))) {
                set(i, get(j));
                i = j;
                j *= 2;
            } else {
                break;
            }
        }
        set(i, held);
    }
}

template <class T>
void plain(int n, T* list, bool (*below)(const T&, const T&)) {
    heapsort(n, below, [&](int i) { return list[i - 1]; }, [&](int i, const T& v) { list[i - 1] = v; });
}
template <class T>
void keyed(int n, T* list, int32_t* key, bool (*below)(const T&, const T&)) {
    // Keys passed in are overwritten with 1..n and then travel with their items: 30, 10, 20 ends
    // as 10, 20, 30 with keys 2, 3, 1.
    for (int i = 0; i < n; ++i) key[i] = i + 1;
    using Item = std::pair<T, int32_t>;
    heapsort(
        n, [&](const Item& a, const Item& b) { return below(a.first, b.first); },
        [&](int i) { return Item(list[i - 1], key[i - 1]); },
        [&](int i, const Item& v) { list[i - 1] = v.first, key[i - 1] = v.second; });
}
template <class T>
bool less(const T& a, const T& b) {
    return a < b;
}
// Blank-padded comparison of texts.
bool text_below(const std::string& a, const std::string& b) {
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Comparing unsigned bytes puts characters above 127 after the ASCII ones.
        const unsigned char x = i < a.size() ? a[i] : ' ', y = i < b.size() ? b[i] : ' ';
        if (x != y) return x < y;
    }
    return false;
}
}  // namespace

void sort(int n, int32_t* list) { plain<int32_t>(n, list, less<int32_t>); }
void sort2(int n, double* list, int32_t* key) { keyed<double>(n, list, key, less<double>); }
void sort3(int n, int32_t* list, int32_t* key) { keyed<int32_t>(n, list, key, less<int32_t>); }
void sort4(int n, int32_t* list) {
    plain<int32_t>(n, list, [](const int32_t& a, const int32_t& b) { return std::abs(int64_t(a)) < std::abs(int64_t(b)); });
}
void sort5(int n, int32_t* list, int m) {
    heapsort(
        n,
        [m](int32_t a, int32_t b) {
            const int32_t ka = a % m, kb = b % m;
            // The remainder takes the sign of the item, so negative remainders sort first; m must
            // not be 0. With m = 10 the list 21, 30, 11 becomes 30, 11, 21.
            return ka < kb || (ka == kb && a < b);
        },
        [&](int i) { return list[i - 1]; }, [&](int i, int32_t v) { list[i - 1] = v; });
}
void sort6(int n, std::string* list) { plain<std::string>(n, list, text_below); }
void sort7(int n, std::string* list, int32_t* key) { keyed<std::string>(n, list, key, text_below); }

}  // namespace korvid
