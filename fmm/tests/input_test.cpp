// Run parameters of the multipole method: the order estimate, the thresholds that ITGERR gives,
// the distribution count, the occupied-box count and the QOPS choice of tree depth.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "fmm/fmm.h"
#include "fmm/tests/molecule_fixture.h"
#include "integrals/rys2e.h"

namespace korvid {
namespace {

void defaults() { fmm_defaults(); }

TEST(FmmInput, OrderEstimate) {
    EXPECT_EQ(igetnp(1e-9, 3, 1), 16);
    // A wider separation needs a lower order, a tighter accuracy a higher one.
    EXPECT_LT(igetnp(1e-9, 6, 1), igetnp(1e-9, 3, 1));
    EXPECT_GT(igetnp(1e-12, 3, 1), igetnp(1e-9, 3, 1));
}

TEST(FmmInput, ThresholdsFromItgerr) {
    struct Case {
        int itgerr, icut, itol, ieps, idpgd;
    };
    const std::vector<Case> cases = {{7, 10, 14, 10, 8}, {10, 13, 17, 13, 11}, {-5, 0, 4, 0, -4}, {-6, 0, 4, 0, -5}};
    set_molecule({{0, 0, 0}, {0, 0, 1.8}}, {{1, {3.4, 0.6}}});
    for (const auto& c : cases) {
        defaults();
        IQMFM.itgerr = c.itgerr;
        initprmt(2);
        EXPECT_EQ(OUTPUT.icut, c.icut) << c.itgerr;
        EXPECT_EQ(OUTPUT.itol, c.itol) << c.itgerr;
        EXPECT_EQ(IQMFM.ieps, c.ieps) << c.itgerr;
        EXPECT_EQ(IQMFM.idpgd, c.idpgd) << c.itgerr;
        EXPECT_DOUBLE_EQ(SHLT.tol, 2.30258 * c.itol);
        EXPECT_DOUBLE_EQ(SHLT.cutoff, 0.5 * std::pow(10.0, -c.icut));
    }
    // The plain path keeps the input exponents and orders.
    defaults();
    QMFM.qops = 0;
    QMFM.np = 12, QMFM.ns = 3;
    initprmt(0);
    EXPECT_EQ(QMFM.np, 12);
    EXPECT_EQ(QMFM.ns, 3);
    EXPECT_DOUBLE_EQ(QMFM.eps, 1e-9);
}

TEST(FmmInput, ExtendedDirections) {
    struct Case {
        std::vector<std::array<double, 3>> atoms;
        int d;
    };
    const std::vector<Case> cases = {{{{0, 0, 0}, {4.9, -4.9, 4.9}}, 1},
                                     {{{0, 0, -12}, {0, 0, 12}}, 1},
                                     {{{6, 0, 0}, {0, -6, 0}}, 2},
                                     {{{6, 6, 6}, {0, 0, 0}}, 3}};
    for (const auto& c : cases) {
        set_molecule(c.atoms, {{1, {1.0}}});
        EXPECT_EQ(extended_directions(), c.d);
    }
    double ext[3];
    const double xyz[6] = {1, -7, 2, 0, 3, -5.5};
    EXPECT_DOUBLE_EQ(qdiamtr(2, xyz, ext), 2.05 * 7);
    EXPECT_EQ(ext[0], 0.0);
    EXPECT_EQ(ext[1], 1.0);
    EXPECT_EQ(ext[2], 1.0);
}

TEST(FmmInput, DistributionCount) {
    defaults();
    // One atom: s of three primitives, p of two. Diagonal pairs keep h <= g and the lower triangle
    // of their component pairs: s-s 6 x 1, p-s 6 x 3, p-p 3 x 6.
    set_molecule({{0, 0, 0}}, {{1, {5, 1, 0.2}}, {2, {2, 0.4}}});
    OUTPUT.itol = 20;
    int32_t n = 0, ntp = 0;
    nzxyz(n, ntp);
    EXPECT_EQ(n, 15);
    EXPECT_EQ(ntp, 42);
    // Two atoms 6 bohr apart, one s primitive each of exponent 2: the cross pair has
    // a b / (a + b) R^2 = 36 and survives only when 2.30258 ITOL reaches it.
    set_molecule({{0, 0, 0}, {0, 0, 6}}, {{1, {2.0}}});
    OUTPUT.itol = 15;  // 34.5 < 36
    nzxyz(n, ntp);
    EXPECT_EQ(n, 2);
    OUTPUT.itol = 16;  // 36.8 >= 36
    nzxyz(n, ntp);
    EXPECT_EQ(n, 3);
}

TEST(FmmInput, OccupiedBoxes) {
    defaults();
    QMFM.cube = 8.0;
    QMFM.ns = 2;  // slabs of width 2 from -4: boundaries -2, 0, 2
    // Two points on slab boundaries share a box with an inner point of the lower slabs, two more
    // share another box, and one lies past the cube (not counted).
    std::vector<double> x = {0.0, -0.5, 1.0, 1.5, 4.5}, y = {0.0, -1.0, 1.0, 1.2, 0.0}, z = {-2.0, -3.0, 3.0, 3.5, 0.0};
    const int n = int(x.size());
    std::vector<double> pts;
    for (auto* v : {&x, &y, &z}) pts.insert(pts.end(), v->begin(), v->end());
    std::vector<int32_t> ia = {1, 2, 3, 4, 5}, ib = {10, 20, 30, 40, 50}, counts(12);
    EXPECT_EQ(getnbox(n, pts.data(), ia.data(), ib.data(), counts.data()), 2);
    // The points come out grouped by x slab, then y, then z; the carried numbers follow them.
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(ib[size_t(i)], 10 * ia[size_t(i)]);
        const int o = ia[size_t(i)] - 1;
        EXPECT_EQ(pts[size_t(i)], x[size_t(o)]);
        EXPECT_EQ(pts[size_t(n + i)], y[size_t(o)]);
        EXPECT_EQ(pts[size_t(2 * n + i)], z[size_t(o)]);
    }
    EXPECT_EQ(ia[0], 2);  // x slab 2 holds the point at -0.5 and the one on 0.0
    EXPECT_EQ(ia[1], 1);
}

TEST(FmmQops, DepthGrowsWithAChain) {
    // Linear chains of hydrogen-like atoms along z, one s and one p shell each.
    auto chain = [](int n) {
        std::vector<std::array<double, 3>> a;
        for (int i = 0; i < n; ++i) a.push_back({0, 0, 2.8 * (i - (n - 1) / 2.0)});
        return a;
    };
    std::vector<int> depth;
    for (int n : {4, 400, 1600}) {
        defaults();
        set_molecule(chain(n), {{1, {13.0, 2.0, 0.2}}, {2, {0.8}}});
        initprmt(0);
        EXPECT_EQ(extended_directions(), 1);
        EXPECT_TRUE(std::isfinite(QMFM.cube) && QMFM.cube > 0);
        EXPECT_GE(QMFM.ns, 2);
        EXPECT_GE(IQMFM.sclf, 0.0);
        depth.push_back(QMFM.ns);
    }
    EXPECT_EQ(depth[0], 2);
    EXPECT_GT(depth[1], depth[0]);
    EXPECT_GT(depth[2], depth[1]);
}

TEST(FmmQops, ChosenDepthMatchesTheCostModel) {
    // One-dimensional system: V = T / 4 with T from the cost model, NS = trunc(1 + log2 V); the
    // iteration stops when V changes by at most 1, so the last NS is the depth of the last V.
    defaults();
    std::vector<std::array<double, 3>> a;
    for (int i = 0; i < 120; ++i) a.push_back({0, 0, 2.6 * (i - 59.5)});
    set_molecule(a, {{1, {13.0, 2.0, 0.2}}, {2, {0.8}}});
    initprmt(0);
    int32_t n = 0, ntp = 0;
    nzxyz(n, ntp);
    // Re-evaluate the model at the chosen parameters: the depth that V there asks for is the
    // chosen one or one off only when the search stopped between two depths.
    const double trial = QMFM.cube;
    const double v = optbox(QMFM.ns, QMFM.np, trial, QMFM.iws, ntp, 1) / 4;
    EXPECT_GT(QMFM.ns, 2);
    EXPECT_NEAR(1 + std::log2(v), QMFM.ns, 1.0);
    // The order is the estimate for the chosen box side, divided by NS squared as the search does.
    EXPECT_EQ(QMFM.np, igetnp(QMFM.eps, QMFM.iws + 1, trial / (double(QMFM.ns) * QMFM.ns)));
}

TEST(FmmQops, FewerBoxesThanGroupsStaysFinite) {
    // A small planar molecule far from the origin in x and y: D = 2, F = 2, and all its
    // distributions sit in one finest box, so the box count per group would be 0.
    defaults();
    set_molecule({{5.5, 5.5, 0}, {6.3, 6.2, 0}}, {{1, {4.0, 0.5}}});
    EXPECT_EQ(extended_directions(), 2);
    initprmt(0);
    EXPECT_TRUE(std::isfinite(QMFM.cube));
    EXPECT_TRUE(std::isfinite(IQMFM.sclf));
    EXPECT_GE(QMFM.ns, 2);
    EXPECT_GT(QMFM.np, 0);
}

}  // namespace
}  // namespace korvid
