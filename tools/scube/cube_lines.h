// The value layout that both cube tools write: "%13.5e" a value, a line ended after every sixth
// value of a k-run and after the last value of each k-run.
#pragma once
#include <cstdio>

namespace scube {

// Writes value number k (from 0) of a k-run of nk values.
inline void put_value(std::FILE* out, double v, long k, long nk) {
    std::fprintf(out, "%13.5e", v);
    if ((k + 1) % 6 == 0 || k + 1 == nk) std::fputc('\n', out);
}

// The leading decimal number of a command-line argument, as atoi reads it: an optional sign and
// digits; text that does not begin with a number gives 0.
long leading_number(const char* s);

}  // namespace scube
