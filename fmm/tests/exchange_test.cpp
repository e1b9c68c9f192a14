// Linear-scaling exchange: the far-only pass plus the near pass, and the whole-quartet pass alone,
// give the exact exchange matrix; with a cut-off the whole-quartet pass leaves out only negligible
// quartets; the density-ranked lists run by decreasing weight, and the gathering that stops its
// scans early keeps exactly the ket pairs of the complete scans.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "fmm/exchange.h"
#include "fmm/farfield.h"
#include "fmm/fmm.h"
#include "fmm/near.h"
#include "fmm/tests/molecule_fixture.h"
#include "fmm/tree.h"
#include "fmm/walks.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"

namespace korvid {
namespace {

// Exact exchange K(p, q) = sum (pr|qs) D(r, s) from the listed-pair quartets over all primitive
// pairs (checked against the integral package in the near-field tests).
std::vector<double> exact_k(const std::vector<double>& d) {
    const int n = INFOA.num, nsh = NSHEL.nshell, c = block_width();
    std::vector<double> eri(size_t(n) * n * n * n), block(size_t(c) * c * c * c);
    auto all = [](int i, int j) {
        PairList p{i, j, {}};
        for (int g = 1; g <= NSHEL.kng[size_t(i)]; ++g)
            for (int h = 1; h <= (i == j ? g : NSHEL.kng[size_t(j)]); ++h) p.prims.push_back({g, h});
        return p;
    };
    for (int I = 1; I <= nsh; ++I)
        for (int J = 1; J <= nsh; ++J)
            for (int K = 1; K <= nsh; ++K)
                for (int L = 1; L <= nsh; ++L) {
                    pair_quartet(all(I, J), all(K, L), block.data(), c);
                    for (int i = 0; i <= NSHEL.kmax[size_t(I)] - NSHEL.kmin[size_t(I)]; ++i)
                        for (int j = 0; j <= NSHEL.kmax[size_t(J)] - NSHEL.kmin[size_t(J)]; ++j)
                            for (int k = 0; k <= NSHEL.kmax[size_t(K)] - NSHEL.kmin[size_t(K)]; ++k)
                                for (int l = 0; l <= NSHEL.kmax[size_t(L)] - NSHEL.kmin[size_t(L)]; ++l) {
                                    const size_t p = size_t(NSHEL.kloc[size_t(I)] + i - 1), q = size_t(NSHEL.kloc[size_t(J)] + j - 1);
                                    const size_t r = size_t(NSHEL.kloc[size_t(K)] + k - 1), s = size_t(NSHEL.kloc[size_t(L)] + l - 1);
                                    eri[((p * n + q) * n + r) * n + s] = block[size_t(((i * c + j) * c + k) * c + l)];
                                }
                }
    auto D = [&](int p, int q) { return p >= q ? d[size_t(p * (p + 1) / 2 + q)] : d[size_t(q * (q + 1) / 2 + p)]; };
    std::vector<double> kx(d.size(), 0.0);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q) {
            double v = 0;
            for (int r = 0; r < n; ++r)
                for (int s = 0; s < n; ++s) v += D(r, s) * eri[((size_t(p) * n + r) * n + q) * n + s];
            kx[size_t(p * (p + 1) / 2 + q)] = v;
        }
    return kx;
}

std::vector<double> shell_maxima(const std::vector<double>& d) {
    const int nsh = NSHEL.nshell;
    std::vector<double> dsh(size_t(nsh) * (nsh + 1) / 2, 0.0);
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j)
            for (int mu = 0; mu <= NSHEL.kmax[size_t(i)] - NSHEL.kmin[size_t(i)]; ++mu)
                for (int nu = 0; nu <= NSHEL.kmax[size_t(j)] - NSHEL.kmin[size_t(j)]; ++nu) {
                    int a = NSHEL.kloc[size_t(i)] + mu, b = NSHEL.kloc[size_t(j)] + nu;
                    if (a < b) std::swap(a, b);
                    auto& m = dsh[size_t(i * (i - 1) / 2 + j - 1)];
                    m = std::max(m, std::fabs(d[size_t(a * (a - 1) / 2 + b - 1)]));
                }
    return dsh;
}

// The four-atom fixture and a density that decays with the distance between the functions'
// atoms, as a molecule's does: the screened gathering orders its scans by density.
std::vector<double> chain_density(const std::vector<ShellDef>& shells = {{1, {12.0, 2.5, 0.45}}, {2, {1.6, 0.35}},
                                                                         {3, {0.8}}}) {
    fmm_defaults();
    set_molecule({{0, 0.3, -6.0}, {0, -0.2, -4.2}, {0.2, 0, 4.3}, {-0.3, 0.1, 6.0}}, shells);
    QMFM.qops = 0, QMFM.np = 12, QMFM.ns = 3;
    OUTPUT.itol = 22, OUTPUT.icut = 18;
    initprmt(0);
    SHLT.tol = 2.30258 * OUTPUT.itol;
    const int n = INFOA.num;
    std::mt19937 gen(37);
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    std::vector<double> d(size_t(n) * (n + 1) / 2);
    std::vector<int> atom_of(size_t(n) + 1);
    for (int s = 1; s <= NSHEL.nshell; ++s)
        for (int m = 0; m <= NSHEL.kmax[size_t(s)] - NSHEL.kmin[size_t(s)]; ++m)
            atom_of[size_t(NSHEL.kloc[size_t(s)] + m)] = NSHEL.katom[size_t(s)];
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) {
            const auto& a = INFOA.c[size_t(atom_of[size_t(p)])];
            const auto& b = INFOA.c[size_t(atom_of[size_t(q)])];
            const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            d[size_t(p * (p - 1) / 2 + q - 1)] = (u(gen) + (p == q ? 0.6 : 0.0)) * std::exp(-0.1 * r2);
        }
    return d;
}

TEST(Exchange, FarOnlyPlusNearAndWholeQuartetsGiveTheExactExchange) {
    const auto d = chain_density();
    // No cut-off: every partner is listed and no scan stops early, so the passes must be exact.
    SHLT.cutoff = 0.0;
    const int n = INFOA.num;
    FmmTree t;
    qfmmup(d.data(), t);
    const auto q = schwarz_bounds();
    const auto dsh = shell_maxima(d);
    ExchangeLists lists;
    sortd(q, dsh, SHLT.cutoff, lists);
    // Each density-ranked span runs by decreasing |D(j,k)| Qall(k).
    for (int j = 1; j <= NSHEL.nshell; ++j)
        for (int e = lists.ptr[size_t(j - 1)] + 1; e < lists.ptr[size_t(j)]; ++e) {
            auto key = [&](int k) {
                const int a = std::max(j, k), b = std::min(j, k);
                return dsh[size_t(a * (a - 1) / 2 + b - 1)] * lists.qall[size_t(k)];
            };
            EXPECT_GE(key(lists.list[size_t(e - 1)]), key(lists.list[size_t(e)]));
        }
    const auto want = exact_k(d);
    double big = 0;
    for (double w : want) big = std::max(big, std::fabs(w));

    auto scaled = [&](std::vector<double> f) {
        for (int p = 1; p <= n; ++p)
            for (int qq = 1; qq <= p; ++qq) f[size_t(p * (p - 1) / 2 + qq - 1)] *= p == qq ? 1.0 : 0.5;
        return f;
    };
    // Whole quartets: the exchange alone; F = -K/2 for RHF.
    {
        std::vector<double> f(d.size(), 0.0);
        FockTargets ft{d.data(), f.data(), nullptr, nullptr, false};
        int64_t count = 0;
        lex(t, q, dsh, lists, ft, ExchangeOptions{false, 1.0, 0.0}, count);
        const auto g = scaled(f);
        for (size_t e = 0; e < g.size(); ++e) EXPECT_NEAR(-2 * g[e], want[e], 1e-10 * big) << e;
    }
    // Far-only exchange plus the near pass's exchange (its Coulomb removed with a Coulomb-only pass).
    {
        std::vector<double> f(d.size(), 0.0), coul(d.size(), 0.0);
        FockTargets ft{d.data(), f.data(), nullptr, nullptr, false}, ct{d.data(), coul.data(), nullptr, nullptr, false};
        int64_t count = 0, skipped = 0;
        lex(t, q, dsh, lists, ft, ExchangeOptions{true, 1.0, 0.0}, count);
        const auto far_part = f;
        nearj(t, ft, NearOptions{true, 1.0, 0.0}, count, skipped);
        nearj(t, ct, NearOptions{false, 1.0, 0.0}, count, skipped);
        double farbig = 0;
        for (double v : far_part) farbig = std::max(farbig, std::fabs(v));
        EXPECT_GT(farbig, 1e-9 * big);  // the far products carry a share
        for (size_t e = 0; e < f.size(); ++e) f[e] -= coul[e];
        const auto g = scaled(f);
        // The near pass adds the near products of every quartet, the far-only pass the far ones of
        // the quartets its screened gathering keeps.
        for (size_t e = 0; e < g.size(); ++e) EXPECT_NEAR(-2 * g[e], want[e], 1e-10 * big) << e;
    }
}


// With a cut-off the whole-quartet pass (symmetric molecules) may leave out only quartets whose
// four crossing-density estimates are all below it. The significant-pair lists run by density,
// not by the Schwarz bound, so a scan may not stop at its first small estimate.
TEST(Exchange, WholeQuartetsWithACutoffMissOnlyNegligibleQuartets) {
    const auto d = chain_density();
    const int n = INFOA.num;
    const auto want = exact_k(d);
    double big = 0;
    for (double w : want) big = std::max(big, std::fabs(w));
    SHLT.cutoff = 1e-8 * big;
    FmmTree t;
    qfmmup(d.data(), t);
    const auto q = schwarz_bounds();
    const auto dsh = shell_maxima(d);
    ExchangeLists lists;
    sortd(q, dsh, SHLT.cutoff, lists);
    std::vector<double> f(d.size(), 0.0);
    FockTargets ft{d.data(), f.data(), nullptr, nullptr, false};
    int64_t count = 0;
    lex(t, q, dsh, lists, ft, ExchangeOptions{false, 1.0, 0.0}, count);
    double worst = 0;
    for (int p = 1; p <= n; ++p)
        for (int r = 1; r <= p; ++r) {
            const size_t e = size_t(p * (p - 1) / 2 + r - 1);
            worst = std::max(worst, std::fabs(-2 * f[e] * (p == r ? 1.0 : 0.5) - want[e]));
        }
    // Each left-out quartet adds less than the cut-off to an element; here they add up to 0.8 of
    // it at most (a scan stopping at its first small estimate was 36 times the cut-off off).
    EXPECT_LT(worst, 2 * SHLT.cutoff) << "largest element " << big;
}

// The gathering stops each scan at its first partner below the cut-off. On this fixture the
// density order of the lists is not the order of the bounds the cut tests (a shell's largest
// Schwarz bound may be with a later shell, the Schwarz bounds of the significant pairs fall with
// distance faster than the density), so a scan stopped on a density-ranked list drops ket pairs.
// The gathered pairs of every bra pair must be those of complete scans over the same lists, the
// pairs after the bra pair left to that pair's own turn.
// The bounds hold every quartet the quadrature computes, also at a coarse exponent limit (ITOL=7),
// where the pair of the tight s shells of two bonded atoms lies past half the limit: its own
// self-quartet is dropped by the quadrature while its quartets with compact partners are not.
TEST(Exchange, SchwarzBoundsHoldAtACoarseExponentLimit) {
    for (const int itol : {7, 22}) {
        fmm_defaults();
        set_molecule({{5.0, 5.3, -6.0}, {5.0, 4.8, -4.2}, {5.2, 5.0, 1.3}, {4.7, 5.1, 3.0}},
                     {{1, {12.0, 2.5, 0.45}}, {2, {1.6, 0.35}}, {3, {0.8}}, {1, {6.0}}});
        OUTPUT.itol = itol, OUTPUT.icut = 18;
        initprmt(0);
        SHLT.tol = 2.30258 * OUTPUT.itol;
        const std::vector<double> q = schwarz_bounds();
        const int nsh = NSHEL.nshell, c = block_width();
        std::vector<double> block(size_t(c) * c * c * c);
        auto all = [](int i, int j) {
            PairList p{i, j, {}};
            for (int g = 1; g <= NSHEL.kng[size_t(i)]; ++g)
                for (int h = 1; h <= (i == j ? g : NSHEL.kng[size_t(j)]); ++h) p.prims.push_back({g, h});
            return p;
        };
        auto bound = [&](int i, int j) { return q[size_t(i * (i - 1) / 2 + j - 1)]; };
        int nonzero = 0;
        for (int I = 1; I <= nsh; ++I)
            for (int J = 1; J <= I; ++J)
                for (int K = 1; K <= nsh; ++K)
                    for (int L = 1; L <= K; ++L) {
                        pair_quartet(all(I, J), all(K, L), block.data(), c);
                        double big = 0;
                        for (int i = 0; i <= NSHEL.kmax[size_t(I)] - NSHEL.kmin[size_t(I)]; ++i)
                            for (int j = 0; j <= NSHEL.kmax[size_t(J)] - NSHEL.kmin[size_t(J)]; ++j)
                                for (int k = 0; k <= NSHEL.kmax[size_t(K)] - NSHEL.kmin[size_t(K)]; ++k)
                                    for (int l = 0; l <= NSHEL.kmax[size_t(L)] - NSHEL.kmin[size_t(L)]; ++l)
                                        big = std::max(big, std::fabs(block[size_t(((i * c + j) * c + k) * c + l)]));
                        if (big > 1e-14) ++nonzero;
                        EXPECT_LE(big, bound(I, J) * bound(K, L) * (1 + 1e-10) + 1e-15)
                            << "ITOL " << itol << " shells " << I << J << K << L;
                    }
        EXPECT_GT(nonzero, 0);
    }
}

TEST(Exchange, EarlyStopsKeepTheKetPairsOfTheCompleteScans) {
    // A diffuse shell before a tight one: its largest bound is with a later shell.
    const auto d = chain_density({{1, {0.6}}, {2, {1.6, 0.35}}, {1, {12.0, 2.5, 0.45}}});
    const auto want_k = exact_k(d);
    double big = 0;
    for (double w : want_k) big = std::max(big, std::fabs(w));
    const int nsh = NSHEL.nshell;
    for (const double fraction : {1e-10, 1e-7, 1e-5, 1e-3}) {
        SCOPED_TRACE(fraction);
        SHLT.cutoff = fraction * big;
        FmmTree t;
        qfmmup(d.data(), t);
        const auto q = schwarz_bounds();
        const auto dsh = shell_maxima(d);
        auto at = [](const std::vector<double>& v, int a, int b) {
            if (a < b) std::swap(a, b);
            return v[size_t(a * (a - 1) / 2 + b - 1)];
        };
        std::vector<double> qall(size_t(nsh) + 1, 0.0);
        for (int a = 1; a <= nsh; ++a)
            for (int b = 1; b <= nsh; ++b) qall[size_t(a)] = std::max(qall[size_t(a)], at(q, a, b));
        bool later = false;
        for (int a = 1; a <= nsh; ++a) later = later || qall[size_t(a)] > row_max(q, nsh)[size_t(a)];
        EXPECT_TRUE(later);
        ExchangeLists lists;
        sortd(q, dsh, SHLT.cutoff, lists);
        ExchangeKets gathering(t, q, dsh, lists);
        const double cut = SHLT.cutoff;
        std::vector<std::pair<int, int>> got;
        int64_t kept = 0, dropped = 0;
        for (int I = 1; I <= nsh; ++I)
            for (int e = t.sig_ptr[size_t(I - 1)]; e < t.sig_ptr[size_t(I)]; ++e) {
                const int J = t.sig_list[size_t(e)];
                if (J > I) continue;
                const double qij = at(q, I, J);
                // Every listed partner K of I or J and every significant partner L of K, each
                // tested on its own bound.
                std::set<std::pair<int, int>> want;
                for (const int M : {I, J})
                    for (int f = lists.ptr[size_t(M - 1)]; f < lists.ptr[size_t(M)]; ++f) {
                        const int K = lists.list[size_t(f)];
                        const double dmk = at(dsh, M, K);
                        if (K > I) continue;
                        if (qij * std::fabs(dmk * qall[size_t(K)]) < cut) {
                            ++dropped;
                            continue;
                        }
                        for (int g = t.sig_ptr[size_t(K - 1)]; g < t.sig_ptr[size_t(K)]; ++g) {
                            const int L = t.sig_list[size_t(g)];
                            const std::pair<int, int> kl{std::max(K, L), std::min(K, L)};
                            if (kl > std::make_pair(I, J)) continue;
                            if (at(q, K, L) * qij * dmk >= cut)
                                want.insert(kl);
                            else
                                ++dropped;
                        }
                    }
                gathering.gather(I, J, cut, got);
                const std::vector<std::pair<int, int>> want_v(want.begin(), want.end());
                EXPECT_EQ(got, want_v) << "bra pair " << I << " " << J;
                kept += int64_t(want.size());
            }
        // The cut-off leaves out some ket pairs and keeps others.
        EXPECT_GT(kept, 0);
        EXPECT_GT(dropped, 0);
    }
}

}  // namespace
}  // namespace korvid
