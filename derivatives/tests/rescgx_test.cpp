// RESC gradient pieces: the kinematic factors' derivatives against central differences in p^2,
// and the response terms on a two-function model whose RESC energy is differenced by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/blas.h"
#include "derivatives/rescgx.h"
#include "input/relwfn.h"
#include "integrals/relativistic.h"

using namespace korvid;

namespace {

TEST(RescFactors, DerivativesMatchDifferences) {
    RELWFN = Relwfn{};
    for (double p2 : {1e-3, 0.7, 45.0, 3.0e4, 2.0e7}) {
        const double h = 1e-3 * p2;  // y2p and y2v vary slowly: a smaller step loses digits
        const RescFactors f = resc_factors(p2), a = resc_factors(p2 + h), b = resc_factors(p2 - h);
        const double pairs[5][3] = {{f.d1p, a.y1p, b.y1p}, {f.d2p, a.y2p, b.y2p}, {f.d1v, a.y1v, b.y1v},
                                    {f.d2v, a.y2v, b.y2v}, {f.dekin, a.ekin, b.ekin}};
        const double values[5] = {f.y1p, f.y2p, f.y1v, f.y2v, f.ekin};
        for (int k = 0; k < 5; ++k) {
            const double fd = (pairs[k][1] - pairs[k][2]) / (2 * h);
            // Truncation, and the rounding of two values that differ in their last digits only.
            const double noise = 8e-16 * std::abs(values[k]) / h;
            EXPECT_NEAR(pairs[k][0], fd, 1e-5 * std::abs(fd) + noise) << "p2 " << p2 << " factor " << k;
        }
    }
}

// Packed 3 x 3 model matrices depending on a parameter x; the energy Tr(P H_RESC(x)) through the
// energy code's operator, differenced, against the response terms with the analytic dM/dx.
struct Model {
    std::vector<double> s, t, v, w;
};
Model model(double x) {
    return {{1.0, 0.2 + 0.1 * x, 1.0, 0.05, 0.3 - 0.2 * x, 1.0},
            {40.0 + 3 * x, 2.0, 9.0 - x, 0.5 * x, 1.0, 0.8},
            {-60.0 - 5 * x, -4.0, -20.0 + 2 * x, -1.0, -2.0 + x, -3.0},
            {900.0 + 80 * x, 30.0, 200.0, 5.0 - 4 * x, 20.0, 10.0 + x}};
}

double energy(double x, const std::vector<double>& p) {
    const Model m = model(x);
    std::vector<double> h(6);
    resc_operator(h.data(), nullptr, m.s.data(), m.t.data(), m.v.data(), m.w.data(), 3, 0);
    double e = 0;
    for (int k = 0, i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j, ++k) e += (i == j ? 1 : 2) * p[k] * h[k];
    return e;
}

TEST(RescResponse, MatchesDifferencesOfTheOperator) {
    RELWFN = Relwfn{};
    RELWFN.qmttol = 1e-6;
    const std::vector<double> p = {0.9, 0.2, 0.5, -0.1, 0.3, 0.7};
    const double h = 1e-5;
    const Model m0 = model(0), mp = model(h), mm = model(-h);
    auto diff = [&](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> d(6);
        for (int k = 0; k < 6; ++k) d[k] = (a[k] - b[k]) / (2 * h);
        return d;
    };
    const std::vector<double> ds = diff(mp.s, mm.s), dt = diff(mp.t, mm.t), dv = diff(mp.v, mm.v), dw = diff(mp.w, mm.w);
    double g = 0;
    resc_gradient_terms(p.data(), 3, m0.s.data(), m0.t.data(), m0.v.data(), m0.w.data(), ds.data(), dt.data(), dv.data(),
                        dw.data(), 1, nullptr, 3, 1e-8, &g, 1, 0);
    const double fd = (energy(h, p) - energy(-h, p)) / (2 * h);
    EXPECT_NEAR(g, fd, 1e-6 * std::abs(fd));
    // With every pair counted as degenerate the eigenvector responses are gone: only the
    // eigenvalue and integral terms remain, and the result moves.
    double g0 = 0;
    resc_gradient_terms(p.data(), 3, m0.s.data(), m0.t.data(), m0.v.data(), m0.w.data(), ds.data(), dt.data(), dv.data(),
                        dw.data(), 1, nullptr, 3, 1e30, &g0, 1, 0);
    EXPECT_GT(std::abs(g0 - g), 1e-3 * std::abs(fd));
    // The overlap eigenpairs handed over as the energy step keeps them (another order, other
    // signs) give the same response; a wrong X moves it.
    std::vector<double> sq = {m0.s[0], m0.s[1], m0.s[3], m0.s[1], m0.s[2], m0.s[4], m0.s[3], m0.s[4], m0.s[5]};
    std::vector<double> e(3), vec = sq, work(64);
    int n = 3, lwork = 64, info = 0;
    dsyev_("V", "L", &n, vec.data(), &n, e.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    std::vector<double> eg(3), vg(9), xg(9);
    for (int j = 0; j < 3; ++j) {
        const int from = 2 - j;
        const double sign = j == 1 ? -1.0 : 1.0;
        eg[j] = e[from];
        for (int i = 0; i < 3; ++i) {
            vg[i + 3 * j] = sign * vec[i + 3 * from];
            xg[i + 3 * j] = vg[i + 3 * j] / std::sqrt(eg[j]);
        }
    }
    OverlapEigen given{eg.data(), vg.data(), xg.data()};
    double gg = 0;
    resc_gradient_terms(p.data(), 3, m0.s.data(), m0.t.data(), m0.v.data(), m0.w.data(), ds.data(), dt.data(), dv.data(),
                        dw.data(), 1, nullptr, 3, 1e-8, &gg, 1, 0, &given);
    EXPECT_NEAR(gg, g, 1e-10 * std::abs(g));
    xg[0] *= 1.01;
    double gb = 0;
    resc_gradient_terms(p.data(), 3, m0.s.data(), m0.t.data(), m0.v.data(), m0.w.data(), ds.data(), dt.data(), dv.data(),
                        dw.data(), 1, nullptr, 3, 1e-8, &gb, 1, 0, &given);
    EXPECT_GT(std::abs(gb - g), 1e-6 * std::abs(g));
}

}  // namespace
