// The two builds of the lane kernels of the fragment multipole integrals side by side: the portable
// one serves processors without AVX2, so on this machine nothing else runs it. Every entry of both
// tables on the same inputs, filled as the driver fills them (full and short groups; the table,
// the closed form and the band between them in the Boys function; the closed-form shortcut), must
// agree to the rounding of the fused products.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "efp/efinta_lanes.h"

namespace korvid {
namespace {

using namespace eflanes;

constexpr int kTable = kDl * kDl * kDl * kLanes;

// Where the lanes' Boys arguments fall: below the table's end, all past the closed-form threshold
// of the order, a mix of the table, the band where exp(-T) still counts and beyond; or anywhere
// off zero, for the closed form forced on every lane.
enum class Reach { kNear, kFar, kMixed, kClosed };

// A Boys argument of the given reach at total order L.
double pick_t(std::mt19937_64& rng, Reach reach, int L, int lane) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double thr = far_threshold(L);
    switch (reach) {
        case Reach::kNear:
            return 35.9 * u(rng);
        case Reach::kFar:
            return thr + 60.0 * u(rng);
        case Reach::kClosed:
            return 0.5 + 50.0 * u(rng);
        case Reach::kMixed:
            switch (lane % 3) {
                case 0:
                    return 35.9 * u(rng);
                case 1:
                    return EfBoysTable::kTmax + (FMT_EXP_DROP[L] - EfBoysTable::kTmax) * u(rng);
                default:
                    return FMT_EXP_DROP[L] + 40.0 * u(rng);
            }
    }
    return 0.0;
}

// A displacement of random direction whose square times p is t.
void place(std::mt19937_64& rng, double p, double t, double* d) {
    std::normal_distribution<double> g(0.0, 1.0);
    double v[3], n = 0;
    do {
        for (double& x : v) x = g(rng);
        n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    } while (n < 1e-3);
    const double r = std::sqrt(t / p);
    for (int c = 0; c < 3; ++c) d[c] = v[c] / n * r;
}

// Moments of a point of highest order top, of the sizes fragments carry; orders above top zero.
void moments(std::mt19937_64& rng, int top, double& q, double (&mu)[3][kLanes], double (&th)[6][kLanes],
             double (&om)[10][kLanes], int l) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    q = 4.0 * u(rng);
    for (int c = 0; c < 3; ++c) mu[c][l] = top >= 1 ? u(rng) : 0.0;
    for (int c = 0; c < 6; ++c) th[c][l] = top >= 2 ? 2.0 * u(rng) : 0.0;
    for (int c = 0; c < 10; ++c) om[c][l] = top >= 3 ? 2.0 * u(rng) : 0.0;
}

// n of the kLanes lanes filled; the rest are zero moments at the first point, as batch_points
// leaves a short last group.
PointBatch make_batch(std::mt19937_64& rng, int top, int n, double p, const double* P, Reach reach, int L) {
    PointBatch b;
    b.top = top;
    for (int l = 0; l < kLanes; ++l) {
        if (l < n) {
            double d[3];
            place(rng, p, pick_t(rng, reach, L, l), d);
            for (int c = 0; c < 3; ++c) b.c[c][l] = P[c] - d[c];
            moments(rng, top, b.q[l], b.mu, b.th, b.om, l);
        } else {
            for (int c = 0; c < 3; ++c) b.c[c][l] = b.c[c][0];
            b.q[l] = 0.0;
            for (int c = 0; c < 3; ++c) b.mu[c][l] = 0.0;
            for (int c = 0; c < 6; ++c) b.th[c][l] = 0.0;
            for (int c = 0; c < 10; ++c) b.om[c][l] = 0.0;
        }
    }
    return b;
}

// A damped group at the pair (p, P) as the driver builds it: n lanes of damped points (exponent
// alpha, factor B), the rest idle.
DampedGroup make_group(std::mt19937_64& rng, int top, int n, double p, const double* P, Reach reach, int L) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    DampedGroup g;
    g.bt.top = top;
    g.p = p;
    for (int l = 0; l < kLanes; ++l) {
        if (l >= n) {
            g.w[l] = 1.0;
            g.rx[l] = g.ry[l] = g.rz[l] = g.r2[l] = g.alpha[l] = g.b[l] = 0.0;
            for (int c = 0; c < 3; ++c) g.bt.c[c][l] = 0.0;
            g.bt.q[l] = 0.0;
            for (int c = 0; c < 3; ++c) g.bt.mu[c][l] = 0.0;
            for (int c = 0; c < 6; ++c) g.bt.th[c][l] = 0.0;
            for (int c = 0; c < 10; ++c) g.bt.om[c][l] = 0.0;
            continue;
        }
        // Far lanes with soft damping, so that exp(-mu |P - C|^2) leaves them a term to compare.
        const double alpha = reach == Reach::kFar ? 0.05 + 0.3 * u(rng) : 0.3 + 3.0 * u(rng), bb = 0.5 + u(rng);
        const double w = p + alpha, winv = 1.0 / w;
        // The Boys argument is w |Q - C|^2 = (p^2 / w) |P - C|^2.
        double d[3];
        place(rng, p * p * winv, pick_t(rng, reach, L, l), d);
        const double pc2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int c = 0; c < 3; ++c) g.bt.c[c][l] = P[c] - d[c];
        g.w[l] = w;
        g.rx[l] = d[0], g.ry[l] = d[1], g.rz[l] = d[2], g.r2[l] = pc2;
        g.alpha[l] = alpha, g.b[l] = bb;
        moments(rng, top, g.bt.q[l], g.bt.mu, g.bt.th, g.bt.om, l);
    }
    g.n = n;
    return g;
}

// A work array from a 64-byte boundary on, as the driver's.
struct Lanes {
    explicit Lanes(size_t n) : raw(n + 8, 0.0) {
        const auto a = reinterpret_cast<uintptr_t>(raw.data());
        p = raw.data() + ((64 - a % 64) % 64) / sizeof(double);
    }
    std::vector<double> raw;
    double* p;
};

// The worst disagreement over a table, each entry against the largest entry of its order t + u + v
// over every lane: an entry can cancel far below the terms that made it, and those terms are of
// the size of the largest derivatives of the same order.
struct Gap {
    double rel = 0.0;
    int at = -1;
};
Gap compare(const double* a, const double* b) {
    double scale[3 * kDl] = {};
    for (int t = 0; t < kDl; ++t)
        for (int u = 0; u < kDl; ++u)
            for (int v = 0; v < kDl; ++v)
                for (int l = 0; l < kLanes; ++l) {
                    const int i = lane_at(t, u, v) + l;
                    scale[t + u + v] = std::max({scale[t + u + v], std::fabs(a[i]), std::fabs(b[i])});
                }
    Gap g;
    for (int t = 0; t < kDl; ++t)
        for (int u = 0; u < kDl; ++u)
            for (int v = 0; v < kDl; ++v)
                for (int l = 0; l < kLanes; ++l) {
                    const int i = lane_at(t, u, v) + l;
                    const double d = std::fabs(a[i] - b[i]);
                    if (d == 0.0) continue;
                    const double r = scale[t + u + v] > 0.0 ? d / scale[t + u + v] : INFINITY;
                    if (!(r <= g.rel)) g.rel = r, g.at = i;
                }
    return g;
}

// The kernel wrote its entries (t + u + v <= lij; the first n lanes of (0, 0, 0) nonzero, so a table
// left alone by both builds does not pass) and nothing else.
bool owned_only(const double* w, int lij, int n) {
    for (int l = 0; l < n; ++l)
        if (!(w[lane_at(0, 0, 0) + l] != 0.0)) return false;
    for (int t = 0; t < kDl; ++t)
        for (int u = 0; u < kDl; ++u)
            for (int v = 0; v < kDl; ++v)
                if (t + u + v > lij)
                    for (int l = 0; l < kLanes; ++l)
                        if (w[lane_at(t, u, v) + l] != 0.0) return false;
    return true;
}

// The tolerance at total order L. The builds differ only in fused products, a unit of the last
// place per operation; the derivatives of high order come from longer recursions with more
// cancellation, and the gaps grow about twofold per order (2e-16 at L = 0, 2.4e-13 at L = 11; over
// other seeds at most a quarter of this bound). A fault of the portable build is far above it.
double tolerance(int L) { return 4e-15 * std::ldexp(1.0, L); }

struct Case {
    Reach reach;
    bool closed;
    const char* name;
};

TEST(EfLanes, BatchTermBuildsAgree) {
    const Case cases[] = {{Reach::kNear, false, "table"},
                          {Reach::kMixed, false, "mixed"},
                          {Reach::kFar, false, "far"},
                          {Reach::kClosed, true, "closed"}};
    std::mt19937_64 rng(20261231);
    double worst = 0.0;
    int checked = 0;
    for (const Case& cs : cases)
        for (int lij = 0; lij <= 8; ++lij)
            for (int top = 0; top <= 3; ++top)
                for (int n : {kLanes, 5, 1}) {
                    const int L = lij + top;
                    // closed comes with p = 1 from the per-atom sums; keep those arguments off zero.
                    const double p = cs.closed ? 1.0 : 0.2 + 4.0 * std::uniform_real_distribution<double>(0, 1)(rng);
                    const double P[3] = {0.3, -1.1, 0.7};
                    const PointBatch bt = make_batch(rng, top, n, p, P, cs.reach, L);
                    Lanes work{size_t(kBatchWork)}, wa{size_t(kTable)}, wb{size_t(kTable)};
                    kBatchTermPlain[lij][top](p, P, bt, work.p, wa.p, cs.closed);
                    std::fill(work.raw.begin(), work.raw.end(), 0.0);
                    kBatchTermAvx2[lij][top](p, P, bt, work.p, wb.p, cs.closed);
                    const Gap g = compare(wa.p, wb.p);
                    EXPECT_LE(g.rel, tolerance(L))
                        << cs.name << " lij " << lij << " top " << top << " lanes " << n << " entry " << g.at << ": "
                        << wa.p[std::max(g.at, 0)] << " vs " << wb.p[std::max(g.at, 0)];
                    EXPECT_TRUE(owned_only(wa.p, lij, n))
                        << cs.name << " lij " << lij << " top " << top << " lanes " << n;
                    // The short group's filler lanes carry zero moments and add nothing.
                    for (int l = n; l < kLanes; ++l) EXPECT_EQ(wa.p[l], 0.0) << cs.name << " filler lane " << l;
                    worst = std::max(worst, g.rel / tolerance(L));
                    ++checked;
                }
    std::printf("batch_term: %d kernel calls, worst gap / tolerance %.3g\n", checked, worst);
}

TEST(EfLanes, DampedLanesBuildsAgree) {
    const Reach reaches[] = {Reach::kNear, Reach::kMixed, Reach::kFar};
    std::mt19937_64 rng(20270101);
    double worst = 0.0;
    int checked = 0;
    for (Reach reach : reaches)
        for (int lij = 0; lij <= 8; ++lij)
            for (int top = 0; top <= 3; ++top)
                for (int n : {kLanes, 3, 1}) {
                    const int L = lij + top;
                    const double p = 0.5 + 3.7 * std::uniform_real_distribution<double>(0, 1)(rng);
                    const double P[3] = {-0.4, 0.9, 1.6};
                    const DampedGroup g = make_group(rng, top, n, p, P, reach, L);
                    Lanes work{size_t(kBatchWork)}, la{size_t(kTable)}, lb{size_t(kTable)}, da{size_t(kTable)},
                        db{size_t(kTable)};
                    kDampedLanesPlain[lij][top](g, work.p, la.p, da.p);
                    std::fill(work.raw.begin(), work.raw.end(), 0.0);
                    kDampedLanesAvx2[lij][top](g, work.p, lb.p, db.p);
                    const Gap gd = compare(da.p, db.p);
                    EXPECT_LE(gd.rel, tolerance(L))
                        << "reach " << int(reach) << " lij " << lij << " top " << top << " lanes " << n << " entry "
                        << gd.at << ": " << da.p[std::max(gd.at, 0)] << " vs " << db.p[std::max(gd.at, 0)];
                    // The lanes' own moment sums, before the Leibniz sum mixes them.
                    const Gap gl = compare(la.p, lb.p);
                    EXPECT_LE(gl.rel, tolerance(L)) << "reach " << int(reach) << " lij " << lij << " top " << top
                                                    << " lanes " << n << " (moment sums)";
                    EXPECT_TRUE(owned_only(da.p, lij, n))
                        << "reach " << int(reach) << " lij " << lij << " top " << top << " lanes " << n;
                    // Idle lanes add nothing.
                    for (int l = n; l < kLanes; ++l) EXPECT_EQ(da.p[l], 0.0) << "idle lane " << l;
                    worst = std::max({worst, gd.rel / tolerance(L), gl.rel / tolerance(L)});
                    ++checked;
                }
    std::printf("damped_lanes: %d kernel calls, worst gap / tolerance %.3g\n", checked, worst);
}

}  // namespace
}  // namespace korvid
