// The table of efboys: F_n(T_k) by the series of positive terms for the highest order and the
// downward recursion, both in extended precision.
#include "efp/efboys.h"

namespace korvid {

namespace {

EfBoysTable* make_table() {
    auto* tb = new EfBoysTable;
    constexpr int top = EfBoysTable::kTop;
    for (int k = 0; k < EfBoysTable::kPoints; ++k) {
        const long double t = (long double)k / 20.0L, e = std::exp(-t);
        // F_top = exp(-t) sum_i (2t)^i / ((2 top + 1)(2 top + 3)...(2 top + 2i + 1)).
        long double term = 1.0L / (2 * top + 1), sum = term;
        for (int i = 1; i < 2000; ++i) {
            term *= 2.0L * t / (2 * top + 2 * i + 1);
            sum += term;
            if (term < 1e-22L * sum) break;
        }
        long double fn = e * sum;
        tb->f[k][top] = double(fn);
        for (int n = top - 1; n >= 0; --n) {
            fn = (2.0L * t * fn + e) / (2 * n + 1);
            tb->f[k][n] = double(fn);
        }
        tb->e[k] = double(e);
    }
    return tb;
}

}  // namespace

const EfBoysTable& efboys_table() {
    static const EfBoysTable* const table = make_table();
    return *table;
}

}  // namespace korvid
