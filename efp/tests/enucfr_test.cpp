// The nuclei with the fragment multipoles: against the classical energy of the nuclei in the
// potential of the raw moments (Taylor terms of 1/|A - C| in C), and what the sums leave out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "efp/efp.h"
#include "efp/tests/efp_fixture.h"

namespace korvid {
namespace {

using efp_test::MultPoint;
using efp_test::place_points;

// The potential at a of the raw moments of one point: q/R + mu.grad + Q:grad grad/2 +
// O:grad grad grad/6 applied to 1/|a - C| with respect to C, from the derivative tensors of 1/R.
double potential(const MultPoint& p, const double* a, int order) {
    double r[3], r2 = 0;
    for (int c = 0; c < 3; ++c) {
        r[c] = a[c] - p.xyz[c];
        r2 += r[c] * r[c];
    }
    const double rr = std::sqrt(r2);
    // Derivatives with respect to C of 1/|a - C|: T1 = r/R^3, T2 = (3 r r - R^2 d)/R^5,
    // T3 = (15 r r r - 3 R^2 (r d + ...))/R^7.
    auto t1 = [&](int i) { return r[i] / (rr * r2); };
    auto t2 = [&](int i, int j) { return (3 * r[i] * r[j] - (i == j) * r2) / std::pow(rr, 5); };
    auto t3 = [&](int i, int j, int k) {
        return (15 * r[i] * r[j] * r[k] - 3 * r2 * (r[i] * (j == k) + r[j] * (i == k) + r[k] * (i == j))) / std::pow(rr, 7);
    };
    const double qfull[3][3] = {{p.quad[0], p.quad[3], p.quad[4]},
                                {p.quad[3], p.quad[1], p.quad[5]},
                                {p.quad[4], p.quad[5], p.quad[2]}};
    const int pw[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                           {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};
    double v = 0;
    if (order == 0) v = (p.qe + p.qn) / rr;
    if (order == 1)
        for (int i = 0; i < 3; ++i) v += p.dip[i] * t1(i);
    if (order == 2)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) v += 0.5 * qfull[i][j] * t2(i, j);
    if (order == 3)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) {
                    int n[3] = {0, 0, 0};
                    ++n[i], ++n[j], ++n[k];
                    for (int m = 0; m < 10; ++m)
                        if (pw[m][0] == n[0] && pw[m][1] == n[1] && pw[m][2] == n[2]) v += p.oct[m] * t3(i, j, k) / 6;
                }
    return v;
}

const double kZ[3] = {8.0, 1.0, 1.0};
const double kC[9] = {0.0, 0.0, -0.1294, 0.0, -1.4941, 1.0274, 0.0, 1.4941, 1.0274};

double order_energy(int order) {
    switch (order) {
        case 0: return enucc(3, kZ, kC);
        case 1: return enucd(3, kZ, kC);
        case 2: {
            double e = 0;
            enucq(e, 3, kZ, kC);
            return e;
        }
        default: return enuco(3, kZ, kC);
    }
}

std::vector<MultPoint> points() {
    std::vector<MultPoint> pts(2);
    const double at[2][3] = {{0.4, -0.3, 5.2}, {-2.1, 3.3, 1.0}};
    for (int k = 0; k < 2; ++k) {
        MultPoint& p = pts[k];
        for (int c = 0; c < 3; ++c) p.xyz[c] = at[k][c];
        p.qe = -1.2 + k, p.qn = 1.0;
        p.dip[0] = 0.3, p.dip[1] = -0.2 * (k + 1), p.dip[2] = 0.4;
        const double q[6] = {0.7, -0.2, 0.4, 0.15, -0.1, 0.2};
        const double o[10] = {0.3, -0.1, 0.25, 0.12, -0.2, 0.05, 0.18, -0.07, 0.09, 0.11};
        for (int c = 0; c < 6; ++c) p.quad[c] = q[c] * (k + 1);
        for (int c = 0; c < 10; ++c) p.oct[c] = o[c] * (1 - 2 * k);
    }
    return pts;
}

// Raw (not traceless) moments: the energy of the nuclei equals their classical energy in the
// potential of the raw moments, order by order, to 1e-12.
TEST(EfpNuclear, EveryOrderIsTheClassicalEnergyOfTheNuclei) {
    int64_t words = 1000000;
    setfm(words);
    const std::vector<MultPoint> pts = points();
    place_points(pts);
    for (int order = 0; order < 4; ++order) {
        double want = 0;
        for (const MultPoint& p : pts)
            for (int a = 0; a < 3; ++a) want += kZ[a] * potential(p, kC + 3 * a, order);
        EXPECT_NEAR(order_energy(order), want, 1e-12) << "order " << order;
    }
    int64_t hw = 0;
    bigfm(hw);
}

// The Gaussian damping S = 1 - B exp(-alpha R^2) scales the electronic charge only and the whole
// of the other orders; an exponent at or below 1e-7 leaves S = 1.
TEST(EfpNuclear, DampingScalesWhatItShould) {
    int64_t words = 1000000;
    setfm(words);
    std::vector<MultPoint> pts = points();
    pts.resize(1);
    const MultPoint bare = pts[0];
    for (double alpha : {1e-7, 0.05}) {
        pts[0].alpha = alpha;
        pts[0].b = 0.9;
        place_points(pts);
        for (int order = 0; order < 4; ++order) {
            double want = 0;
            for (int a = 0; a < 3; ++a) {
                double d2 = 0;
                for (int c = 0; c < 3; ++c) d2 += (kC[3 * a + c] - bare.xyz[c]) * (kC[3 * a + c] - bare.xyz[c]);
                const double s = alpha > 1e-7 ? 1 - 0.9 * std::exp(-alpha * d2) : 1.0;
                if (order == 0) {
                    MultPoint e = bare, n = bare;
                    e.qn = 0, n.qe = 0;
                    want += kZ[a] * (s * potential(e, kC + 3 * a, 0) + potential(n, kC + 3 * a, 0));
                } else {
                    want += kZ[a] * s * potential(bare, kC + 3 * a, order);
                }
            }
            EXPECT_NEAR(order_energy(order), want, 1e-12) << "order " << order << " alpha " << alpha;
        }
    }
    int64_t hw = 0;
    bigfm(hw);
}

// A nucleus on an expansion point adds nothing in any order; a point without an order's flag
// adds nothing to that order; a shift of the second moments by a multiple of the identity changes
// nothing; a covalent boundary enters through the listed buffer atoms and their charges only.
TEST(EfpNuclear, SumsLeaveOutWhatTheyShould) {
    int64_t words = 1000000;
    setfm(words);
    std::vector<MultPoint> pts = points();
    place_points(pts);
    double full[4];
    for (int order = 0; order < 4; ++order) full[order] = order_energy(order);
    // A third point on the oxygen.
    MultPoint on = pts[0];
    for (int c = 0; c < 3; ++c) on.xyz[c] = kC[c];
    double zc[9];
    for (int c = 0; c < 9; ++c) zc[c] = kC[c];
    pts.push_back(on);
    place_points(pts);
    const double zo[1] = {8.0};
    for (int order = 0; order < 4; ++order) {
        // Only the oxygen meets the third point; the hydrogens see it.
        place_points(pts);
        const double with = order_energy(order);
        MultPoint alone = on;
        place_points({alone});
        double e_o = 0;
        if (order == 0) e_o = enucc(1, zo, zc);
        if (order == 1) e_o = enucd(1, zo, zc);
        if (order == 2) enucq(e_o, 1, zo, zc);
        if (order == 3) e_o = enuco(1, zo, zc);
        EXPECT_EQ(e_o, 0.0) << "order " << order;
        double want = full[order];
        for (int a = 1; a < 3; ++a) want += kZ[a] * potential(on, kC + 3 * a, order);
        EXPECT_NEAR(with, want, 1e-12) << "order " << order;
    }
    // Flags.
    pts = points();
    for (auto& p : pts) p.has[0] = p.has[1] = p.has[2] = p.has[3] = 0;
    place_points(pts);
    for (int order = 0; order < 4; ++order) EXPECT_EQ(order_energy(order), 0.0) << "order " << order;
    // A trace added to the second moments.
    pts = points();
    for (auto& p : pts)
        for (int c = 0; c < 3; ++c) p.quad[c] += 2.5;
    place_points(pts);
    EXPECT_NEAR(order_energy(2), full[2], 1e-13);
    // Two buffer atoms (the hydrogens), one listed with charge 0.4 at the atom of the second.
    pts = points();
    place_points(pts);
    EFPBUF.nbuffmo = 1;
    EFPBUF.n_buffer_atoms = 2;
    EFPBUF.n_bonded_buffer = 1;
    EFPBUF.bonded_buffer_atom[0] = 3;
    EFPBUF.buffer_charge[0] = 0.4;
    for (int order = 0; order < 4; ++order) {
        double want = 0;
        for (const MultPoint& p : pts)
            want += 8.0 * potential(p, kC, order) + 0.4 * potential(p, kC + 6, order);
        EXPECT_NEAR(order_energy(order), want, 1e-12) << "order " << order;
    }
    EFPBUF = Efpbuf{};
    int64_t hw = 0;
    bigfm(hw);
}

}  // namespace
}  // namespace korvid
