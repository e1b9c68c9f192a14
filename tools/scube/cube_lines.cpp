#include "tools/scube/cube_lines.h"

#include <cctype>
#include <climits>

namespace scube {

long leading_number(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = (*s++ == '-');
    long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
        if (v > (LONG_MAX - 9) / 10) break;  // a number this long selects nothing sensible anyway
        v = v * 10 + (*s - '0');
    }
    return neg ? -v : v;
}

}  // namespace scube
