// erfc of the Ewald-screened point pairs from the exp(-x^2) their screening forms make anyway:
// erfc(x) = exp(-x^2) erfcx(x), erfcx a polynomial of degree 9 on each eighth of [0, 7), taken
// in Estrin's pairs (four products deep where Horner's rule is nine). Within 2.3e-16 of erfc
// there (glibc's within 1.2e-16; its own exponential made it the largest single cost of a water
// box's real-space sums); std::erfc elsewhere.
#pragma once
#include <cmath>

namespace korvid {

namespace erfc_screen_detail {
inline constexpr double kTable[56][10] = {
#include "efp/erfc_screen_table.inc"
};
}  // namespace erfc_screen_detail

// erfc(x), ex being exp(-(x * x)).
inline double erfc_screen(double x, double ex) {
    if (!(x >= 0.0 && x < 7.0)) return std::erfc(x);
    const int i = int(x * 8.0);
    const double t = (x - (0.125 * i + 0.0625)) * 16.0;
    const double* p = erfc_screen_detail::kTable[i];
    const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
    const double q0 = p[0] + p[1] * t, q1 = p[2] + p[3] * t, q2 = p[4] + p[5] * t, q3 = p[6] + p[7] * t,
                 q4 = p[8] + p[9] * t;
    const double r0 = q0 + q1 * t2, r1 = q2 + q3 * t2;
    return ex * ((r0 + r1 * t4) + q4 * t8);
}

}  // namespace korvid
