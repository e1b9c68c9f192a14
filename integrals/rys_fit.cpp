// Fitted Rys rules for 1 to 5 points: a fixed interval search, Horner polynomials, at most
// one exponential and one square root.
#include "integrals/rys_fit.h"

#include <cmath>

#include "integrals/integrals.h"

namespace korvid {

namespace {

constexpr double kPie4 = 0.78539816339744830962;
constexpr double kSmall = 3e-7;

inline double horner(const rysfit::Poly& p, double y) {
    const double* c = rysfit::kCoef + p.off;
    double r = c[p.deg];
    for (int k = p.deg - 1; k >= 0; --k) r = r * y + c[k];
    return r;
}

void fitted(int n) {
    const double x = ROOT.xx;
    const rysfit::FitSet& set = rysfit::kSets[n];
    if (x <= kSmall) {
        for (int i = 0; i < n; ++i) {
            ROOT.u[i + 1] = set.small_a[i] - set.small_b[i] * x;
            ROOT.w[i + 1] = set.small_a[n + i] - set.small_b[n + i] * x;
        }
        return;
    }
    if (x > set.last) {
        const double s = std::sqrt(kPie4 / x);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            ROOT.u[i + 1] = set.rho[i] / (x - set.rho[i]);
            if (i > 0) {
                ROOT.w[i + 1] = set.omega[i] * s;
                sum += ROOT.w[i + 1];
            }
        }
        ROOT.w[1] = s - sum;
        return;
    }
    // Intervals are open below and closed above.
    int k = 0;
    while (x > set.iv[k].hi) ++k;
    const rysfit::Interval& iv = set.iv[k];
    const double y = x - iv.centre;
    if (!iv.corrected) {
        for (int i = 0; i < n; ++i) {
            ROOT.u[i + 1] = horner(iv.f[i], y);
            ROOT.w[i + 1] = horner(iv.f[n + i], y);
        }
        return;
    }
    const double e = std::exp(-x);
    const double s = std::sqrt(kPie4 / x);
    for (int i = 0; i < n; ++i) {
        ROOT.u[i + 1] = set.rho[i] / (x - set.rho[i]) + e * horner(iv.f[i], y);
        ROOT.w[i + 1] = set.omega[i] * s + e * horner(iv.f[n + i], y);
    }
}

}  // namespace

double rysfit::weight1(double x) {
    const rysfit::FitSet& set = rysfit::kSets[1];
    if (x <= kSmall) return set.small_a[1] - set.small_b[1] * x;
    if (x > set.last) return std::sqrt(kPie4 / x);
    int k = 0;
    while (x > set.iv[k].hi) ++k;
    const rysfit::Interval& iv = set.iv[k];
    const double y = x - iv.centre;
    if (!iv.corrected) return horner(iv.f[1], y);
    return set.omega[0] * std::sqrt(kPie4 / x) + std::exp(-x) * horner(iv.f[1], y);
}

void rt123() { fitted(ROOT.nroots); }
void root4() { fitted(4); }
void root5() { fitted(5); }

}  // namespace korvid
