// Writes the Boys-function table file ERICFMT: ericgen OUTPUT [IEXP TMAX].
// The committed integrals/data/ericfmt.dat is what this program writes with the defaults.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "integrals/boys.h"

namespace {
// Fits of degree 4 to 1e-14 in absolute value; TMAX is where the order-0 block, the one of
// smallest spacing, ends (T = 10.46). Finer fits would end the table where the upward recursion
// of the large-T branch starts to lose digits for the highest orders.
constexpr double kIexp = 14.0;
constexpr double kTmax = 0.0;  // 0: the largest TMAX the tables allow
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ericgen OUTPUT [IEXP TMAX]\n");
        return 2;
    }
    const double iexp = argc > 2 ? std::atof(argv[2]) : kIexp;
    double tmax = argc > 3 ? std::atof(argv[3]) : kTmax;
    if (tmax <= 0) {
        // Half a point short of the end of the order-0 block.
        const long double eps = std::pow(10.0L, -(long double)iexp);
        const long double b = std::pow(eps * 120.0L * 16.0L * 11.0L, 1.0L / 5.0L);
        tmax = double(450.49L * 2.0L * b);
        tmax = std::floor(tmax * 100.0) / 100.0;
    }
    if (!korvid::cheby(16, 4, iexp, tmax)) {
        std::fprintf(stderr, "ericgen: TMAX %g does not fit the tables at IEXP %g\n", tmax, iexp);
        return 1;
    }
    std::ofstream out(argv[1]);
    out << korvid::ericfmt_text();
    return out ? 0 : 1;
}
