// The Boys function of the fragment integrals against the series of positive terms summed for
// each order on its own in extended precision: across the table (on its points, half-way between
// them, at its end) and beyond it, where the closed form takes over.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "efp/efboys.h"

namespace korvid {
namespace {

long double series(long double t, int n) {
    long double term = 1.0L / (2 * n + 1), sum = term;
    for (int i = 1; i < 5000; ++i) {
        term *= 2.0L * t / (2 * n + 2 * i + 1);
        sum += term;
        if (term < 1e-24L * sum) break;
    }
    return std::exp(-t) * sum;
}

TEST(EfpBoys, MatchesTheSeriesForEveryOrderServed) {
    const EfBoysTable& tb = efboys_table();
    std::vector<double> ts = {0.0, 1e-9, 0.0125, 0.024999, 0.025001, 0.5, 1.7371, 3.0, 7.77, 12.5, 19.975, 24.0251,
                              29.99, 35.97, 35.9999999, 36.0, 36.02, 41.3, 52.9, 60.0, 79.5, 120.0};
    for (int k = 0; k < 720; k += 37) ts.push_back(k / 20.0 + 0.025);  // the farthest from a point
    double worst = 0;
    for (double t : ts)
        for (int L = 0; L <= EfBoysTable::kMaxL; ++L) {
            double f[EfBoysTable::kMaxL + 1];
            efboys(tb, t, L, f);
            for (int n = 0; n <= L; ++n) {
                const double ref = double(series(t, n));
                const double rel = std::fabs(f[n] - ref) / ref;
                worst = std::max(worst, rel);
                EXPECT_LT(rel, 4e-15) << "T " << t << " L " << L << " n " << n << ": " << f[n] << " vs " << ref;
            }
        }
    RecordProperty("worst_relative_error", std::to_string(worst));
}

}  // namespace
}  // namespace korvid
