// The pieces of the distributed MP2 that need no data servers: symmetry weights of shell pairs
// and quartets, the pair energies, and the memory sizing.
#include "mp2/mp2pxj.h"
#include "mp2/mp2pxjz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/format.h"
#include "derivatives/grad2e.h"
#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/engine_counts.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

TEST(Mp2pxjOrbitWeight, RepresentativeStabiliserAndNonInteger) {
    struct Case {
        int64_t index;
        std::vector<int64_t> images;  // operations 2..nt
        double weight;
    };
    const Case cases[] = {
        {5, {}, 1.0},         // C1: every pair is its own orbit
        {5, {3, 2, 1}, 4.0},  // C2v, four distinct images, 5 the largest: weight 4
        {5, {5, 3, 3}, 2.0},  // kept by one operation besides the identity
        {5, {5, 5, 5}, 1.0},  // kept by every operation
        {3, {5, 3, 1}, 0.0},  // an image with a larger index: not the representative
    };
    for (const Case& c : cases) {
        const int nt = int(c.images.size()) + 1;
        EXPECT_DOUBLE_EQ(orbit_weight(c.index, c.images.data(), nt), c.weight) << "index " << c.index;
        EXPECT_TRUE(integral_weight(orbit_weight(c.index, c.images.data(), nt)));
    }
    // Inconsistent tables: three operations of which two keep the pair give 3/2.
    const int64_t odd[2] = {7, 4};
    const double w = orbit_weight(7, odd, 3);
    EXPECT_DOUBLE_EQ(w, 1.5);
    EXPECT_FALSE(integral_weight(w));
    EXPECT_TRUE(integral_weight(2.0 + 1e-13));
}

// add_columns against the plain double loop, over column counts that leave every remainder of
// its groups of four and two (none to more than a shell's components) and lengths from 0 to 50;
// words past the end of y stay.
TEST(Mp2pxjAddColumns, SumsEveryColumnIntoEveryWordAndNoFurther) {
    struct Case {
        int k, len;
    };
    const Case cases[] = {{0, 9}, {1, 0}, {1, 1}, {2, 3}, {3, 4}, {1, 5}, {6, 15},
                          {6, 16}, {4, 17}, {5, 20}, {10, 35}, {6, 50}, {21, 37}};
    for (const Case& c : cases) {
        const int guard = 3;
        std::vector<std::vector<double>> x(size_t(c.k));
        std::vector<const double*> xp;
        std::vector<double> w;
        for (int q = 0; q < c.k; ++q) {
            for (int p = 0; p < c.len; ++p) x[size_t(q)].push_back(std::sin(0.7 * p + 1.3 * q) + 0.1 * q);
            xp.push_back(x[size_t(q)].data());
            w.push_back(0.5 - 0.37 * q);
        }
        std::vector<double> y(size_t(c.len + guard)), ref;
        for (int p = 0; p < c.len + guard; ++p) y[size_t(p)] = 0.25 * p - 1.0;
        ref = y;
        for (int p = 0; p < c.len; ++p)
            for (int q = 0; q < c.k; ++q) ref[size_t(p)] += w[size_t(q)] * x[size_t(q)][size_t(p)];
        add_columns(y.data(), xp.data(), w.data(), c.k, c.len);
        for (int p = 0; p < c.len + guard; ++p)
            EXPECT_NEAR(y[size_t(p)], ref[size_t(p)], 1e-14 * std::max(1.0, std::fabs(ref[size_t(p)]))) << "k " << c.k << " len " << c.len << " word " << p;
    }
}

// X(a,b) of three virtuals that is not symmetric in a and b.
const std::vector<double> kX = {0.30, -0.12, 0.05, 0.07, 0.21, -0.04, -0.02, 0.09, 0.18};
const double kEv[3] = {0.4, 0.9, 1.7};

TEST(Mp2pxjPairEnergies, ClosedShellPairMatchesTheFormula) {
    const double ei = -0.6, ej = -0.45;
    double ref = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double xab = kX[size_t(a + 3 * b)], xba = kX[size_t(b + 3 * a)];
            ref += xab * (2 * xab - xba) / (ei + ej - kEv[a] - kEv[b]);
        }
    EXPECT_NEAR(rmp2_pair(kX.data(), 3, kEv, ei, ej, false), 2 * ref, 1e-15);
    EXPECT_NEAR(rmp2_pair(kX.data(), 3, kEv, ei, ej, true), ref, 1e-15);
    EXPECT_LT(rmp2_pair(kX.data(), 3, kEv, ei, ej, false), 0.0);
}

TEST(Mp2pxjPairEnergies, SameSpinDiagonalIsExactlyZero) {
    // For i = j the antisymmetrised integral vanishes; rounding in X(a,b) - X(b,a) must not leak.
    std::vector<double> x = kX;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < a; ++b) x[size_t(b + 3 * a)] = x[size_t(a + 3 * b)] * (1 + 1e-15);
    EXPECT_EQ(same_spin_pair(x.data(), 3, kEv, -0.5, -0.5, true), 0.0);
    const double ei = -0.6, ej = -0.45;
    double ref = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double xab = kX[size_t(a + 3 * b)], xba = kX[size_t(b + 3 * a)];
            ref += xab * (xab - xba) / (ei + ej - kEv[a] - kEv[b]);
        }
    EXPECT_NEAR(same_spin_pair(kX.data(), 3, kEv, ei, ej, false), 2 * ref, 1e-15);
}

TEST(Mp2pxjPairEnergies, OppositeSpinUsesEachSpinsVirtuals) {
    // Two beta virtuals (rows) by three alpha virtuals (columns).
    const double x[6] = {0.1, -0.2, 0.3, 0.05, -0.07, 0.11};
    const double eb[2] = {0.5, 1.1};
    const double ei = -0.7, ej = -0.3;
    double ref = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 2; ++b) ref += x[b + 2 * a] * x[b + 2 * a] / (ei + ej - kEv[a] - eb[b]);
    EXPECT_NEAR(opposite_pair(x, 2, 3, eb, kEv, ei, ej), ref, 1e-15);
}

TEST(Mp2pxjSizing, SharesShrinkWithProcessesAndClassesGrowTheNeed) {
    // Water 6-31G(d): 19 functions, 12 shells, d shells (MX = 6), one frozen core orbital.
    const PxjSizes water{19, 19, 1, 5, 5, 1, 78, 6, 50};
    int64_t r1, d1, r4, d4;
    pxj_need(water, 0, 1, 1, r1, d1);
    pxj_need(water, 0, 4, 4, r4, d4);
    // Fixed parts: quartet buffer, first-quarter buffer, primitive-pair scratch and the block.
    EXPECT_GE(r1, 6 * 6 * 6 * 6 + 19 * 36 * 4 + 44100 + (361 + 19 + 19 + 78));
    EXPECT_LE(r4, r1);
    EXPECT_GE(d1, 1);
    EXPECT_GE(d4, 1);
    // The ZAPT energy keeps all occupied orbitals and the gradient-style classes: more of both.
    const PxjSizes ch2{25, 25, 1, 5, 3, 1, 91, 6, 50};
    int64_t rr, dr, rz, dz, ru, du;
    pxj_need(ch2, 0, 1, 1, rr, dr);
    pxj_need(ch2, 2, 1, 1, rz, dz);
    pxj_need(ch2, 1, 1, 1, ru, du);
    EXPECT_GT(rz, rr);
    EXPECT_GE(dz, dr);
    EXPECT_GT(ru, rr);  // a second spin's orbitals and buffers
    // The UMP2 gradient keeps core orbitals of both spins and adds the AO-pair, VOOO and
    // both-spin amplitude arrays: more than the UMP2 energy in both kinds of memory.
    // (Water decamer sizes, so that the distributed need is many millions of words.)
    const PxjSizes w10{190, 190, 10, 50, 48, 10, 3240, 6, 50};
    int64_t rue, due, rg, dg;
    pxj_need(w10, 1, 1, 1, rue, due);
    pxj_need(w10, 3, 1, 1, rg, dg);
    EXPECT_GT(rg, rue);
    EXPECT_GT(dg, 2 * due);
    // The response history of the UMP2 gradient: two columns (iterate and error) of the
    // occupied-virtual length of each spin per iteration allowed, distributed only.
    PxjSizes w10long = w10;
    w10long.nit = 150;
    int64_t rl, dl;
    pxj_need(w10long, 3, 1, 1, rl, dl);
    EXPECT_EQ(rl, rg);
    EXPECT_NEAR(double(dl - dg), 2.0 * 100 * (140 * 50 + 142 * 48) * 1e-6, 1.0);
    // Many singly occupied orbitals: the pair matrix of the two-singly-occupied term, T(Ad Zs)
    // values, outgrows every other buffer and sets the need.
    const PxjSizes hs{100, 100, 0, 60, 20, 0, 55, 4, 50};
    int64_t rh, dh;
    pxj_need(hs, 2, 1, 1, rh, dh);
    const int64_t pairs = int64_t(20 * 40) * (20 * 40 + 1) / 2;
    EXPECT_GE(rh, pairs);
}

// The transformation's pair loop drops a shell pair whose primitive pairs are all negligible at
// the first quartet that would go to the general integral code: none of its quartets is
// computed (or, for BEST, none after the s-only quartets the rotated-axis route takes). A pair
// the Schwarz test already removes keeps its skip count and computes nothing; a pair with a
// significant primitive pair computes every quartet. Shells: 1 tight s and 2 diffuse s on A, 3
// tight s and 4 d on B, 4 bohr apart, so that (3,1) has no primitive pair with
// a b R^2 / (a + b) within the default ITOL.
TEST(Mp2pxjPairIntegrals, PairWithoutSignificantPrimitivesIsDroppedBeforeItsQuartets) {
    using testing_shells::build;
    const int n = build({{1, 0.0, 0.0, 0.0}, {1, 0.0, 0.0, 4.0}},
                        {{1, 1, {60.0, 20.0}, {0.4, 0.7}, {}},
                         {1, 1, {0.3}, {1.0}, {}},
                         {2, 1, {40.0}, {1.0}, {}},
                         {2, 3, {0.8}, {1.0}, {}}});
    ASSERT_EQ(n, 9);
    SHLT = Shlt{};
    SYMTRY.nt = 1;
    set_quartet_layout();
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const int nsh = NSHEL.nshell, sp = nsh * (nsh + 1) / 2;
    const int nx = SHLEXC.nangm;
    std::vector<double> g(size_t(nx) * nx * nx * nx), work(RYS_PAIR_WORK), xq;
    struct Case {
        const char* what;
        int m, nn, inttyp;
        double bound;  // Schwarz bound of the pair (m, nn); every other bound is 1
        bool kept;
        int64_t computed, skipped;
    };
    const Case cases[] = {
        {"negligible pair, RYSQUAD", 3, 1, 3, 1.0, false, 0, 0},
        {"negligible pair, BEST: s-only quartets first, dropped at (4,1)", 3, 1, 0, 1.0, false, 6, 0},
        {"negligible pair below the Schwarz cut", 3, 1, 3, 1e-30, true, 0, sp},
        {"significant pair", 3, 2, 3, 1.0, true, sp, 0},
    };
    const int saved = INTFIL.inttyp;
    for (const Case& c : cases) {
        INTFIL.inttyp = c.inttyp;
        std::vector<double> bounds(size_t(sp), 1.0);
        bounds[size_t(c.m * (c.m - 1) / 2 + c.nn - 1)] = c.bound;
        const EngineCounts before = ENGINE_COUNTS;
        int32_t skipped = 0;
        const bool kept = pair_integrals(c.m, c.nn, bounds.data(), SHLT.cutoff, g.data(), work.data(), xq, skipped);
        const EngineCounts& a = ENGINE_COUNTS;
        const int64_t computed = (a.genr70 - before.genr70) + (a.genr03 - before.genr03) + (a.eric - before.eric) +
                                 (a.rys - before.rys);
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(computed, c.computed) << c.what;
        EXPECT_EQ(skipped, c.skipped) << c.what;
    }
    // The kept pair's matrix holds the quartets in place, (32|11) at (1,1) of its only X, and
    // exact zeros wherever a quartet was screened out ((32|44) here), whatever xq held before.
    INTFIL.inttyp = 3;
    std::vector<double> bounds(size_t(sp), 1.0);
    bounds[size_t(4 * 3 / 2 + 4 - 1)] = 1e-30;
    xq.assign(xq.size() + 7, 7.0);
    int32_t skipped = 0;
    ASSERT_TRUE(pair_integrals(3, 2, bounds.data(), SHLT.cutoff, g.data(), work.data(), xq, skipped));
    EXPECT_EQ(skipped, 1);
    ASSERT_EQ(xq.size(), size_t(n) * n);
    const double x11 = xq[0];
    for (int a = NSHEL.kloc[4]; a < NSHEL.kloc[4] + 6; ++a)
        for (int b = NSHEL.kloc[4]; b < NSHEL.kloc[4] + 6; ++b) EXPECT_EQ(xq[size_t(a - 1) + size_t(n) * (b - 1)], 0.0);
    shellquart(3, 2, 1, 1, g.data());
    EXPECT_GT(std::fabs(g[0]), 1e-6);
    EXPECT_DOUBLE_EQ(x11, g[0]);
    INTFIL.inttyp = saved;
}

TEST(Mp2pxjSizing, GradientsCountTheBuffersBesideThePool) {
    // A gradient's three-virtual pass holds MX^2 N^2 words of AO matrices for one shell pair, and
    // its two-particle stage the amplitudes carried back over every AO (at most 32 M words); both
    // live beside the pool and must still be inside the replicated need. The distributed need
    // does not change.
    struct Case {
        const char* what;
        PxjSizes s;
        int kind;
        int64_t held;  // words the gradient holds at once beyond the driver's block
    };
    // (H2O)10 6-31G(d): 190 functions, d shells. Bases of 500 and 700 functions with f shells
    // (MX = 10): MX^2 N^2 = 25 M and 49 M words.
    const int64_t n10 = 190, n5 = 500, n7 = 700;
    const Case cases[] = {
        {"RHF (H2O)10", {n10, n10, 10, 50, 50, 10, 3240, 6, 50}, 2, 36 * n10 * n10 + 36 * n10 * 50 * 2},
        {"RHF f shells", {n5, n5, 20, 60, 60, 20, 20000, 10, 50}, 2, 100 * n5 * n5 + 200 * n5 * 60},
        {"UHF f shells", {n5, n5, 20, 61, 59, 20, 20000, 10, 50}, 3, 100 * n5 * n5 + 200 * n5 * 120},
        {"RHF 700 functions", {n7, n7, 20, 60, 60, 20, 40000, 10, 50}, 2, 100 * n7 * n7 + 200 * n7 * 60},
    };
    for (const Case& c : cases) {
        PxjSizes e = c.s, g = c.s;
        g.grad = true;
        for (int p : {1, 8}) {
            int64_t re, de, rg, dg;
            pxj_need(e, c.kind, p, p, re, de);
            pxj_need(g, c.kind, p, p, rg, dg);
            const int64_t block = c.s.n * c.s.n + c.s.n + c.s.m + c.s.sp;
            EXPECT_GE(rg, c.held + block) << c.what << " p=" << p;
            EXPECT_GE(rg, re) << c.what << " p=" << p;
            EXPECT_EQ(dg, de) << c.what << " p=" << p;
        }
    }
}

// A 4 x 4 system whose first column has a zero leading element (pivoting needed) and whose rows
// are far from diagonally dominant.
const std::vector<double> kA = {0.0,  2.0,  -1.0, 0.5,   // column 1
                                1.0,  0.3,  4.0,  -2.0,  // column 2
                                3.0,  -1.0, 0.2,  1.0,   // column 3
                                -2.0, 0.7,  1.5,  0.1};  // column 4

std::vector<double> times(const std::vector<double>& a, const std::vector<double>& x, int n) {
    std::vector<double> b(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) b[size_t(i)] += a[size_t(i) + size_t(n) * j] * x[size_t(j)];
    return b;
}

TEST(Mp2pxjLu, PivotedFactorsSolveSeveralRightHandSidesIndependently) {
    const int n = 4, lda = 6;  // the factorised block sits in a larger array
    std::vector<double> f(size_t(lda) * n, 99.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) f[size_t(i) + size_t(lda) * j] = kA[size_t(i) + size_t(n) * j];
    std::vector<int32_t> piv(static_cast<size_t>(n));
    lu(f.data(), lda, n, piv.data());
    // Column 1 pivots on its largest element (row 2), and rows outside the block stay untouched.
    EXPECT_EQ(piv[0], 2);
    for (int j = 0; j < n; ++j) EXPECT_EQ(f[size_t(4) + size_t(lda) * j], 99.0);
    const std::vector<double> f0 = f;
    const std::vector<std::vector<double>> xs = {{1.0, -2.0, 0.5, 3.0}, {0.0, 0.0, 1.0, 0.0}};
    for (const auto& want : xs) {
        const std::vector<double> b = times(kA, want, n);
        std::vector<double> x(static_cast<size_t>(n), -7.0);
        lus(f.data(), lda, n, piv.data(), x.data(), b.data());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[size_t(i)], want[size_t(i)], 1e-13) << "element " << i;
        EXPECT_EQ(b, times(kA, want, n));  // the right-hand side is left as it was
        EXPECT_EQ(f, f0);                  // and so are the factors, ready for the next one
    }
}

TEST(Mp2pxjLu, OneByOneAndLeadingBlockOfALargerMatrix) {
    double a1[1] = {-4.0};
    int32_t p1[1] = {0};
    lu(a1, 1, 1, p1);
    EXPECT_EQ(p1[0], 1);
    double x = 0, b = 2.0;
    lus(a1, 1, 1, p1, &x, &b);
    EXPECT_DOUBLE_EQ(x, -0.5);
    // Factorising only the leading 2 x 2 block of the 4 x 4 matrix solves that block's system.
    std::vector<double> f = kA;
    std::vector<int32_t> piv(4);
    lu(f.data(), 4, 2, piv.data());
    const double rhs[2] = {1.0, 2.3};  // A(1:2,1:2) (1, 1)
    double sol[2];
    lus(f.data(), 4, 2, piv.data(), sol, rhs);
    EXPECT_NEAR(sol[0], 1.0, 1e-14);
    EXPECT_NEAR(sol[1], 1.0, 1e-14);
}

void singular() {
    set_unit_stream(6, stderr);
    // The second column is twice the first: its pivot column is exactly zero after elimination.
    std::vector<double> a = {2.0, 1.0, 4.0, 2.0};
    std::vector<int32_t> piv(2);
    lu(a.data(), 2, 2, piv.data());
    std::exit(0);
}

TEST(Mp2pxjLuDeathTest, ASingularMatrixStopsTheRun) {
    EXPECT_EXIT(singular(), ::testing::ExitedWithCode(911 & 255), "LU: SINGULAR MATRIX!!");
}

// The ROHF rotation vector (singly-doubly, doubly-virtual, singly-virtual blocks) packed by
// symmetry and back. Full vectors hold 1, 2, 3, ... so the reduced vector names the kept places.
TEST(ZaptRotationVector, ReducedLengthsOrderAndRoundTrip) {
    struct Case {
        const char* what;
        int ob, o, m;
        std::vector<int32_t> sym;
        int64_t nsym1, nsym2, nsym;
        std::vector<double> reduced;
    };
    const Case cases[] = {
        {"one label: nothing dropped", 2, 3, 5, {0, 0, 0, 0, 0}, 2, 6, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"two labels", 2, 3, 5, {0, 1, 0, 1, 0}, 1, 3, 4, {1, 4, 5, 8}},
        {"no singly occupied orbital", 2, 2, 4, {0, 1, 1, 0}, 0, 2, 2, {2, 3}},
        {"no pair of one label", 1, 2, 4, {0, 1, 2, 3}, 0, 0, 0, {}},
        {"no virtual orbital", 1, 3, 3, {2, 2, 1}, 1, 1, 1, {1}},
        {"only block 3 kept", 1, 2, 4, {0, 1, 2, 1}, 0, 0, 1, {5}},
    };
    for (const Case& c : cases) {
        const int64_t len = int64_t(c.o - c.ob) * c.ob + int64_t(c.ob) * (c.m - c.o) + int64_t(c.o - c.ob) * (c.m - c.o);
        std::vector<double> full(size_t(len) + 1), red(size_t(len) + 1, -7.0), back(size_t(len) + 1, -7.0);
        for (int64_t x = 0; x < len; ++x) full[size_t(x)] = double(x + 1);
        const ZapReduced r = zsymrl(c.sym.data(), full.data(), red.data(), c.ob, c.o, c.m);
        EXPECT_EQ(r.nsym1, c.nsym1) << c.what;
        EXPECT_EQ(r.nsym2, c.nsym2) << c.what;
        ASSERT_EQ(r.nsym, c.nsym) << c.what;
        for (int64_t k = 0; k < r.nsym; ++k) EXPECT_EQ(red[size_t(k)], c.reduced[size_t(k)]) << c.what << " " << k;
        zsympov(c.sym.data(), red.data(), back.data(), r.nsym, c.ob, c.o, c.m);
        // Kept places come back, every other place is an exact zero.
        std::vector<double> expect(size_t(len), 0.0);
        for (double kept : c.reduced) expect[size_t(kept) - 1] = kept;
        for (int64_t x = 0; x < len; ++x) EXPECT_EQ(back[size_t(x)], expect[size_t(x)]) << c.what << " " << x;
    }
}

// The density screen's bound of the RHF two-particle factors: never below the largest factor
// par2pdm forms (a bound below it would drop quartets that count), and equal to it when one term of
// the expression alone is present on four distinct shells (the non-separable part; the SCF density
// on the Coulomb pairs; on one or the other exchange pairs), so that no term may be left out or
// scaled down. Shells s, L and d on three atoms; quartets given in kernel order with roles I, K, J,
// L in that order.
TEST(Mp2pxjDensityBound, CoversEveryFactorOfTheQuartet) {
    using testing_shells::build;
    const int n = build({{8, 0.0, 0.0, 0.2}, {1, 0.0, 1.4, -0.9}, {1, 0.3, -1.4, -0.9}},
                        {{1, 1, {5484.67, 825.235, 188.047}, {0.0018, 0.0140, 0.0684}, {}},       // 1: s3
                         {1, 0, {15.54, 3.6, 0.976}, {-0.1108, -0.148, 1.131}, {0.0709, 0.3398, 0.7272}},  // 2: L3
                         {1, 3, {0.8}, {1.0}, {}},                                                // 3: d1
                         {2, 1, {18.73, 2.825, 0.6401}, {0.0335, 0.2347, 0.8138}, {}},            // 4: s3
                         {3, 0, {2.9, 0.61}, {-0.2, 1.05}, {0.3, 0.8}},                           // 5: L2
                         {3, 3, {1.1}, {1.0}, {}}});                                              // 6: d1
    const int nsh = NSHEL.nshell;
    auto nf = [](int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; };
    std::vector<int> shell_of(size_t(n) + 1);
    for (int s = 1; s <= nsh; ++s)
        for (int f = NSHEL.kloc[s]; f < NSHEL.kloc[s] + nf(s); ++f) shell_of[size_t(f)] = s;
    struct Case {
        const char* what;
        double su, ss, sp;  // scales of u, ds and dp
        int pairs[4];       // ds and dp only on the position pairs (0,1) (2,3) listed; -1: all
        bool tight;         // one term alone: on four distinct shells the bound is the largest factor
    };
    const Case cases[] = {{"non-separable only", 1, 0, 0, {-1}, true},
                          {"SCF density on the Coulomb pairs", 0, 1, 0, {0, 1, 2, 3}, true},
                          {"SCF density on the first exchange pairs", 0, 1, 0, {0, 2, 1, 3}, true},
                          {"SCF density on the second exchange pairs", 0, 1, 0, {1, 2, 0, 3}, true},
                          {"SCF density only", 0, 1, 0, {-1}, false},
                          {"SCF and second-order densities", 0, 1, 0.3, {-1}, false},
                          {"everything", 0.2, 1, 0.3, {-1}, false}};
    struct Quartet {
        int i, k, j, l;  // kernel order
    };
    // Four distinct shells, I = K and J = L, one pair twice, I = J on different pairs, I = K alone;
    // none on a single atom (those never reach the density).
    const Quartet quartets[] = {{6, 5, 4, 3}, {6, 3, 5, 2}, {4, 1, 3, 2}, {4, 2, 3, 1}, {5, 5, 4, 4},
                                {6, 4, 6, 4}, {5, 4, 5, 2}, {6, 6, 5, 1}};
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    double norm[36];
    std::fill(norm, norm + 36, 1.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> r(-1.0, 1.0);
    for (const Case& c : cases)
        for (const Quartet& t : quartets) {
            const std::string what = std::string(c.what) + " (" + std::to_string(t.i) + std::to_string(t.k) + "|" +
                                     std::to_string(t.j) + std::to_string(t.l) + ")";
            const int sh[4] = {t.i, t.k, t.j, t.l};
            auto kept = [&](int s1, int s2) {
                if (c.pairs[0] < 0) return true;
                auto is = [&](int p, int q) {
                    return (s1 == sh[p] && s2 == sh[q]) || (s1 == sh[q] && s2 == sh[p]);
                };
                return is(c.pairs[0], c.pairs[1]) || is(c.pairs[2], c.pairs[3]);
            };
            std::vector<double> ds(static_cast<size_t>(l2)), dp(static_cast<size_t>(l2));
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= p; ++q) {
                    const size_t pq = size_t(p) * (p - 1) / 2 + size_t(q) - 1;
                    const bool on = kept(shell_of[size_t(p)], shell_of[size_t(q)]);
                    ds[pq] = on ? c.ss * r(rng) : 0.0;
                    dp[pq] = on ? c.sp * r(rng) : 0.0;
                }
            const std::vector<double> sm = shell_pair_maxima(ds.data(), nsh), pm = shell_pair_maxima(dp.data(), nsh);
            DerQuartet q;
            std::copy(sh, sh + 4, q.sh);
            const int role[4] = {0, 1, 2, 3};
            jkdatm(q, false);
            jkdshl_ndx(q);
            // u: rows over the functions of I, J, K, every AO along a row.
            const int rows = nf(t.i) * nf(t.j) * nf(t.k);
            std::vector<double> u(size_t(rows) * n);
            for (auto& x : u) x = c.su * r(rng);
            double umax = 0;
            for (int row = 0; row < rows; ++row)
                for (int f = NSHEL.kloc[t.l]; f < NSHEL.kloc[t.l] + nf(t.l); ++f)
                    umax = std::max(umax, std::fabs(u[size_t(row) * n + size_t(f - 1)]));
            const double w = 0.5;
            std::vector<double> dab(q.list.size());
            const double gmax = par2pdm(q, role, sh, w, ds.data(), dp.data(), u.data(), n, norm, dab.data());
            const double bound = par2pdm_bound(q.sh, w, umax, sm.data(), pm.data(), nsh);
            EXPECT_GT(gmax, 0.0) << what;
            EXPECT_GE(bound, gmax) << what;
            const bool distinct = t.i != t.k && t.i != t.j && t.i != t.l && t.k != t.j && t.k != t.l && t.j != t.l;
            if (c.tight && distinct) {
                EXPECT_NEAR(bound, gmax, 1e-10 * gmax) << what;
            }
        }
}

void wrong_length() {
    set_unit_stream(6, stderr);
    const int32_t sym[5] = {0, 1, 0, 1, 0};
    const double red[4] = {1, 2, 3, 4};
    double full[8];
    zsympov(sym, red, full, 3, 2, 3, 5);
    std::exit(0);
}

// Inconsistent symmetry tables: of three operations the identity and one more keep the shell pair
// (2,1) and the third takes it to (1,1), so the pair's and the quartet's weights are 3/2. Each
// test prints the shells and the weight, then stops the run.
void inconsistent_weight(int which) {
    set_unit_stream(6, stderr);
    ENDPAUSE = 0;
    PAR.maswrk = 1;
    NSHEL.nshell = 2;
    SYMTRY.nt = 3;
    for (int s = 1; s <= 2; ++s) SYMSHL.mapshl[size_t(s)][1] = SYMSHL.mapshl[size_t(s)][2] = s;
    SYMSHL.mapshl[1][3] = SYMSHL.mapshl[2][3] = 1;
    if (which == 0) symij(2, 1);
    if (which == 1) symijkl(2, 1, 2, 1, 3);
    if (which == 2) symikjl(2, 1, 2, 1);
    std::exit(0);
}

TEST(Mp2pxjSymmetryDeathTest, AWeightThatIsNotAnIntegerIsPrintedBeforeTheStop) {
    const char* shells[3] = {"2 +1 +0 +0", "2 +1 +2 +1", "2 +1 +2 +1"};
    for (int which = 0; which < 3; ++which)
        EXPECT_EXIT(inconsistent_weight(which), ::testing::ExitedWithCode(911 & 255),
                    std::string("SYMMETRY WEIGHT +1\\.500000 OF SHELLS +") + shells[which] + " IS NOT AN INTEGER")
            << "routine " << which;
}

TEST(ZaptRotationVectorDeathTest, AReducedVectorOfAnotherLengthStopsTheRun) {
    EXPECT_EXIT(wrong_length(), ::testing::ExitedWithCode(911 & 255), "ZSYMPOV: WRONG LENGTH FOR REDUCED LAGRANGIAN");
}

}  // namespace
}  // namespace korvid
