// F_n(T) for the fragment multipole integrals: below T = 36 an eight-term Taylor expansion about
// the nearest point of a table of F_0..F_20 every 1/20 (exp(-T) likewise from the table's
// exp(-T_k)) and the downward recursion; from 36 on the closed F_0 (erf(sqrt T) is 1 there) and the
// upward recursion, exp(-T) left out where it no longer reaches the last bit. No division and no
// library call below 36, where the series of positive terms took up to a hundred divisions.
#pragma once
#include <cmath>

#include "integrals/boys.h"

namespace korvid {

struct EfBoysTable {
    static constexpr int kTop = 20;       // highest order tabulated
    static constexpr int kTerms = 8;      // Taylor terms
    static constexpr int kMaxL = kTop - kTerms + 1;  // highest order served: 13
    static constexpr double kStep = 0.05;
    static constexpr double kInv = 20.0;  // 1 / kStep
    static constexpr int kPoints = 721;   // T_k = k / 20, k = 0..720 (T up to 36)
    static constexpr double kTmax = 36.0;
    // f[k][n] = F_n(T_k) / (n-th Taylor weight is applied at evaluation); e[k] = exp(-T_k).
    double f[kPoints][kTop + 1];
    double e[kPoints];
};
// Made once, on first use, in extended precision.
const EfBoysTable& efboys_table();

// F_0..F_L at t (0 <= L <= EfBoysTable::kMaxL, t >= 0) into f[0..L].
inline void efboys(const EfBoysTable& tb, double t, int L, double* f) {
    if (t < EfBoysTable::kTmax) {
        const int k = int(t * EfBoysTable::kInv + 0.5);
        const double d = k * EfBoysTable::kStep - t;  // T_k - t: the expansion runs in -d
        const double* row = tb.f[k] + L;
        // sum_j F_{L+j}(T_k) (-(t - T_k))^j / j!
        constexpr double c[8] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040};
        double s = row[7] * c[7];
        for (int j = 6; j >= 0; --j) s = s * d + row[j] * c[j];
        f[L] = s;
        if (L == 0) return;
        // exp(-t) = exp(-T_k) exp(d), |d| <= 1/40.
        const double ed =
            1.0 + d * (1.0 + d * (0.5 + d * (1.0 / 6 + d * (1.0 / 24 + d * (1.0 / 120 + d * (1.0 / 720 + d / 5040))))));
        const double e = tb.e[k] * ed, t2 = 2.0 * t;
        constexpr double rec[13] = {1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11, 1.0 / 13,
                                    1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23, 1.0 / 25};
        for (int n = L - 1; n >= 0; --n) f[n] = (t2 * f[n + 1] + e) * rec[n];
        return;
    }
    const double e = t < FMT_EXP_DROP[L] ? std::exp(-t) : 0.0, h = 0.5 / t;
    f[0] = 0.886226925452758014 / std::sqrt(t);  // sqrt(pi) / 2
    for (int n = 0; n < L; ++n) f[n + 1] = ((2 * n + 1) * f[n] - e) * h;
}

}  // namespace korvid
