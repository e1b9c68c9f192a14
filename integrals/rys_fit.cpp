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

// The fits of each root count laid out for evaluation, built once from the generated data:
// the upper ends of the intervals, and per interval its 2n polynomials padded to one degree,
// coefficient d of function i at c[d * 2n + i], so that all of them run through Horner's scheme
// side by side. Leading zero coefficients leave each value exactly as its own Horner sum would
// be (0 * Y + c is c).
constexpr int kMaxIv = 8;
struct Block {
    const double* c = nullptr;
    int deg = 0;
};
struct Layout {
    double hi[kMaxIv];  // +inf from the last interval on, which ends the search there
    Block b[kMaxIv];
};
struct Tables {
    Layout set[6];
    std::vector<double> store;
};

Tables build_tables() {
    auto degree = [](const rysfit::Interval& iv, int n) {
        int deg = 0;
        for (int f = 0; f < 2 * n; ++f) deg = std::max(deg, iv.f[f].deg);
        return deg;
    };
    Tables t;
    size_t size = 0;
    for (int n = 1; n <= 5; ++n)
        for (int k = 0; k < rysfit::kSets[n].nint; ++k) size += size_t(degree(rysfit::kSets[n].iv[k], n) + 1) * 2 * n;
    t.store.assign(size, 0.0);
    size_t at = 0;
    for (int n = 1; n <= 5; ++n) {
        const rysfit::FitSet& set = rysfit::kSets[n];
        Layout& lay = t.set[n];
        for (int k = 0; k < kMaxIv; ++k) lay.hi[k] = k < set.nint - 1 ? set.iv[k].hi : HUGE_VAL;
        for (int k = 0; k < set.nint; ++k) {
            Block& b = lay.b[k];
            b.deg = degree(set.iv[k], n);
            b.c = t.store.data() + at;
            for (int f = 0; f < 2 * n; ++f) {
                const rysfit::Poly& q = set.iv[k].f[f];
                for (int d = 0; d <= q.deg; ++d) t.store[at + size_t(d) * 2 * n + f] = rysfit::kCoef[q.off + d];
            }
            at += size_t(b.deg + 1) * 2 * n;
        }
    }
    return t;
}

// Built at start-up ahead of the other static objects (so that none of them can ask for a rule
// before the tables exist), and reached without the guard a local static would put in front of
// every rule (measured a few per cent slower).
__attribute__((init_priority(101))) const Tables kTables = build_tables();
inline const Layout& layout(int n) { return kTables.set[n]; }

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
    // Intervals are open below and closed above. A short search on branches: predicted, it
    // lets the polynomials start before the comparisons are done, which a branch-free count
    // (measured slower) does not.
    const Layout& lay = layout(N);
    int k = 0;
    while (x > lay.hi[k]) ++k;
    const rysfit::Interval& iv = set.iv[k];
    const double y = x - iv.centre;
    const double* c = lay.b[k].c;
    const int deg = lay.b[k].deg;
    // Unrolled over the functions, so that the 2n running sums stay in registers.
    double r[2 * N];
#pragma GCC unroll 10
    for (int i = 0; i < 2 * N; ++i) r[i] = c[deg * 2 * N + i];
    for (int d = deg - 1; d >= 0; --d) {
        const double* cd = c + d * 2 * N;
#pragma GCC unroll 10
        for (int i = 0; i < 2 * N; ++i) r[i] = r[i] * y + cd[i];
    }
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
