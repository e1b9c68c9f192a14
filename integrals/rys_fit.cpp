// Fitted Rys rules for 1 to 5 points: a fixed interval search, Horner polynomials, at most
// one exponential and one square root.
#include "integrals/rys_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// The 2n polynomials of each interval padded to one degree, coefficient k of function i at
// [k * 2n + i], so that all of them run through Horner's scheme side by side. Leading zero
// coefficients leave each value exactly as its own Horner sum would be.
struct Padded {
    int deg = 0;
    std::vector<double> c;
};
const Padded& padded(int n, int k) {
    static const std::vector<Padded> tables = [] {
        std::vector<Padded> t(6 * 8);
        for (int m = 1; m <= 5; ++m) {
            const rysfit::FitSet& set = rysfit::kSets[m];
            for (int iv = 0; iv < set.nint; ++iv) {
                Padded& p = t[m * 8 + iv];
                for (int f = 0; f < 2 * m; ++f) p.deg = std::max(p.deg, set.iv[iv].f[f].deg);
                p.c.assign(size_t(p.deg + 1) * 2 * m, 0.0);
                for (int f = 0; f < 2 * m; ++f) {
                    const rysfit::Poly& q = set.iv[iv].f[f];
                    for (int d = 0; d <= q.deg; ++d) p.c[size_t(d) * 2 * m + f] = rysfit::kCoef[q.off + d];
                }
            }
        }
        return t;
    }();
    return tables[n * 8 + k];
}

template <int N>
void fitted() {
    const double x = ROOT.xx;
    const rysfit::FitSet& set = rysfit::kSets[N];
    if (x <= kSmall) {
        for (int i = 0; i < N; ++i) {
            ROOT.u[i + 1] = set.small_a[i] - set.small_b[i] * x;
            ROOT.w[i + 1] = set.small_a[N + i] - set.small_b[N + i] * x;
        }
        return;
    }
    if (x > set.last) {
        const double s = std::sqrt(kPie4 / x);
        double sum = 0;
        for (int i = 0; i < N; ++i) {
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
    const Padded& pd = padded(N, k);
    const double* c = pd.c.data();
    double r[2 * N];
    for (int i = 0; i < 2 * N; ++i) r[i] = c[pd.deg * 2 * N + i];
    for (int d = pd.deg - 1; d >= 0; --d)
        for (int i = 0; i < 2 * N; ++i) r[i] = r[i] * y + c[d * 2 * N + i];
    if (!iv.corrected) {
        for (int i = 0; i < N; ++i) {
            ROOT.u[i + 1] = r[i];
            ROOT.w[i + 1] = r[N + i];
        }
        return;
    }
    const double e = std::exp(-x);
    const double s = std::sqrt(kPie4 / x);
    for (int i = 0; i < N; ++i) {
        ROOT.u[i + 1] = set.rho[i] / (x - set.rho[i]) + e * r[i];
        ROOT.w[i + 1] = set.omega[i] * s + e * r[N + i];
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

void rt123() {
    if (ROOT.nroots == 3) fitted<3>();
    else if (ROOT.nroots == 2) fitted<2>();
    else fitted<1>();
}
void root4() { fitted<4>(); }
void root5() { fitted<5>(); }

}  // namespace korvid
