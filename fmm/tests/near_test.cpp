// Near field: quartets over listed primitive pairs against the integral package's quartets, and
// the near plus far Coulomb (and near exchange) matrices of a water chain against the exact
// matrices built from every integral.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "fmm/farfield.h"
#include "fmm/fmm.h"
#include "fmm/near.h"
#include "fmm/tests/molecule_fixture.h"
#include "fmm/tree.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "core/frames.h"
#include "core/records/molecule.h"

namespace korvid {
namespace {

// Every integral (pq|rs) of the shell table, n^4 values, from the integral package.
std::vector<double> all_integrals(int n) {
    set_quartet_layout();
    const int nx = SHLEXC.nangm;
    std::vector<double> g(size_t(nx) * nx * nx * nx), eri(size_t(n) * n * n * n, 0.0);
    auto at = [&](int p, int q, int r, int s) -> double& {
        return eri[((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1)];
    };
    const int nsh = NSHEL.nshell;
    for (int a = 1; a <= nsh; ++a)
        for (int b = 1; b <= a; ++b)
            for (int c = 1; c <= a; ++c)
                for (int d = 1; d <= (c == a ? b : c); ++d) {
                    SHLNOS.qq4 = 1.0;
                    shellquart(a, b, c, d, g.data());
                    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
                    const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
                    const double* gg = g.data() + SHLEXC.norgsh[0];
                    int ab = 0;
                    for (int i = NSHEL.kmin[A]; i <= NSHEL.kmax[A]; ++i)
                        for (int j = NSHEL.kmin[B]; j <= (iandj ? i : NSHEL.kmax[B]); ++j) {
                            ++ab;
                            int cd = 0;
                            for (int k = NSHEL.kmin[C]; k <= NSHEL.kmax[C]; ++k)
                                for (int l = NSHEL.kmin[D]; l <= (kandl ? k : NSHEL.kmax[D]); ++l) {
                                    ++cd;
                                    if (same && cd > ab) continue;
                                    const double v = gg[(i - NSHEL.kmin[A]) * ERIOUT.ist + (j - NSHEL.kmin[B]) * ERIOUT.jst +
                                                        (k - NSHEL.kmin[C]) * ERIOUT.kst + (l - NSHEL.kmin[D]) * ERIOUT.lst];
                                    const int p = NSHEL.kloc[A] + i - NSHEL.kmin[A], q = NSHEL.kloc[B] + j - NSHEL.kmin[B];
                                    const int r = NSHEL.kloc[C] + k - NSHEL.kmin[C], s = NSHEL.kloc[D] + l - NSHEL.kmin[D];
                                    for (auto [x, y, z, w] : {std::array<int, 4>{p, q, r, s}, {q, p, r, s}, {p, q, s, r},
                                                              {q, p, s, r}, {r, s, p, q}, {s, r, p, q}, {r, s, q, p},
                                                              {s, r, q, p}})
                                        at(x, y, z, w) = v;
                                }
                        }
                }
    return eri;
}

TEST(NearField, ListedPairsMatchTheIntegralPackage) {
    fmm_defaults();
    SHLT.tol = 2.30258 * 20;
    // Shells: s (3 primitives), L-free p (2), d (2), on two atoms.
    set_molecule({{0, 0, 0}, {0.4, -0.9, 1.3}}, {{1, {5.0, 1.1, 0.3}}, {2, {2.0, 0.5}}, {3, {1.3, 0.4}}});
    const int n = INFOA.num;
    const auto eri = all_integrals(n);
    const int c = block_width();
    ASSERT_EQ(c, 6);
    std::vector<double> block(size_t(c) * c * c * c);
    // Every shell quartet with all primitive pairs listed (mirror pairs once for I = J).
    for (int I = 1; I <= NSHEL.nshell; ++I)
        for (int J = 1; J <= NSHEL.nshell; ++J)
            for (int K = 1; K <= NSHEL.nshell; ++K)
                for (int L = 1; L <= NSHEL.nshell; ++L) {
                    PairList bra{I, J, {}}, ket{K, L, {}};
                    for (int g = 1; g <= NSHEL.kng[size_t(I)]; ++g)
                        for (int h = 1; h <= (I == J ? g : NSHEL.kng[size_t(J)]); ++h) bra.prims.push_back({g, h});
                    for (int g = 1; g <= NSHEL.kng[size_t(K)]; ++g)
                        for (int h = 1; h <= (K == L ? g : NSHEL.kng[size_t(L)]); ++h) ket.prims.push_back({g, h});
                    pair_quartet(bra, ket, block.data(), c);
                    for (int i = 0; i <= NSHEL.kmax[size_t(I)] - NSHEL.kmin[size_t(I)]; ++i)
                        for (int j = 0; j <= NSHEL.kmax[size_t(J)] - NSHEL.kmin[size_t(J)]; ++j)
                            for (int k = 0; k <= NSHEL.kmax[size_t(K)] - NSHEL.kmin[size_t(K)]; ++k)
                                for (int l = 0; l <= NSHEL.kmax[size_t(L)] - NSHEL.kmin[size_t(L)]; ++l) {
                                    const int p = NSHEL.kloc[size_t(I)] + i, q = NSHEL.kloc[size_t(J)] + j;
                                    const int r = NSHEL.kloc[size_t(K)] + k, s = NSHEL.kloc[size_t(L)] + l;
                                    const double want = eri[((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1)];
                                    const double got = block[size_t(((i * c + j) * c + k) * c + l)];
                                    EXPECT_NEAR(got, want, 1e-11 * (1 + std::fabs(want)))
                                        << I << J << K << L << " " << i << j << k << l;
                                }
                }
    // A subset and its complement sum to the full quartet.
    PairList part{1, 1, {{2, 2}}}, rest{1, 1, {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}}}, ket{2, 2, {{1, 1}, {2, 1}, {2, 2}}};
    std::vector<double> b1(block.size()), b2(block.size());
    pair_quartet(part, ket, b1.data(), c);
    pair_quartet(rest, ket, b2.data(), c);
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            const int r = NSHEL.kloc[2] + k, s = NSHEL.kloc[2] + l;
            const double want = eri[((size_t(0) * n + 0) * n + (r - 1)) * n + (s - 1)];
            EXPECT_NEAR(b1[size_t(k * c + l)] + b2[size_t(k * c + l)], want, 1e-11 * (1 + std::fabs(want)));
            if (k == l) {
                EXPECT_GT(std::fabs(b1[size_t(k * c + l)]), 1e-6);
            }
        }
}

// Lists of part of a shell pair's primitive pairs go by quadrature (contracted over the listed
// primitive quartets when there are several, one pass per quartet otherwise), whole lists by the
// contracted kernels: for every shell quartet, the two halves of a split bra list (then of a split
// ket list), and the single primitive pairs of both lists, sum to the package's integral, and so
// does the quartet of the whole lists; pair_quartet_sum of the same parts gives the same sum.
void check_split_lists(const std::vector<std::array<double, 3>>& atoms, const std::vector<ShellDef>& shells) {
    fmm_defaults();
    SHLT.tol = 2.30258 * 20;
    set_molecule(atoms, shells);
    const int n = INFOA.num;
    const auto eri = all_integrals(n);
    const int c = block_width();
    std::vector<double> b1(size_t(c) * c * c * c), sum(b1.size()), all(b1.size());
    auto whole = [](int I, int J) {
        PairList p{I, J, {}};
        for (int g = 1; g <= NSHEL.kng[size_t(I)]; ++g)
            for (int h = 1; h <= (I == J ? g : NSHEL.kng[size_t(J)]); ++h) p.prims.push_back({g, h});
        return p;
    };
    auto halves = [](const PairList& p) {
        std::vector<PairList> out(2, PairList{p.i, p.j, {}});
        for (size_t e = 0; e < p.prims.size(); ++e) out[e % 2].prims.push_back(p.prims[e]);
        return out;
    };
    auto singles = [](const PairList& p) {
        std::vector<PairList> out;
        for (const auto& e : p.prims) out.push_back(PairList{p.i, p.j, {e}});
        return out;
    };
    int checked = 0;
    for (int I = 1; I <= NSHEL.nshell; ++I)
        for (int J = 1; J <= NSHEL.nshell; ++J)
            for (int K = 1; K <= NSHEL.nshell; ++K)
                for (int L = 1; L <= NSHEL.nshell; ++L)
                    for (int way = 0; way < 5; ++way) {
                        const PairList bra = whole(I, J), ket = whole(K, L);
                        std::vector<PairList> bras{bra}, kets{ket};
                        if (way == 0 || way == 4) bras = halves(bra);
                        if (way == 1) kets = halves(ket);
                        if (way == 2) bras = singles(bra), kets = singles(ket);
                        if (way != 3 && bras.size() * kets.size() < 2) continue;
                        ++checked;
                        std::vector<std::pair<const PairList*, const PairList*>> parts;
                        for (const auto& b : bras)
                            for (const auto& k : kets) parts.push_back({&b, &k});
                        // Way 4 adds the whole quartet to its split bra: twice the integral, with a
                        // part of the contracted kernels among those of the quadrature.
                        if (way == 4) parts.push_back({&bra, &ket});
                        const double times = way == 4 ? 2.0 : 1.0;
                        std::fill(sum.begin(), sum.end(), 0.0);
                        for (const auto& [b, k] : parts) {
                            pair_quartet(*b, *k, b1.data(), c);
                            for (size_t e = 0; e < sum.size(); ++e) sum[e] += b1[e];
                        }
                        // All parts at once: one set-up, contracted over every part's primitive
                        // quartets when they are enough.
                        std::fill(all.begin(), all.end(), 7.0);
                        pair_quartet_sum(parts, all.data(), c);
                        for (int i = 0; i <= NSHEL.kmax[size_t(I)] - NSHEL.kmin[size_t(I)]; ++i)
                            for (int j = 0; j <= NSHEL.kmax[size_t(J)] - NSHEL.kmin[size_t(J)]; ++j)
                                for (int k = 0; k <= NSHEL.kmax[size_t(K)] - NSHEL.kmin[size_t(K)]; ++k)
                                    for (int l = 0; l <= NSHEL.kmax[size_t(L)] - NSHEL.kmin[size_t(L)]; ++l) {
                                        const int p = NSHEL.kloc[size_t(I)] + i, q = NSHEL.kloc[size_t(J)] + j;
                                        const int r = NSHEL.kloc[size_t(K)] + k, s = NSHEL.kloc[size_t(L)] + l;
                                        const double want = eri[((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1)];
                                        const size_t e = size_t(((i * c + j) * c + k) * c + l);
                                        ASSERT_NEAR(sum[e], times * want, 1e-11 * (1 + std::fabs(want)))
                                            << I << J << K << L << " way " << way << " " << i << j << k << l;
                                        ASSERT_NEAR(all[e], times * want, 1e-11 * (1 + std::fabs(want)))
                                            << "summed call " << I << J << K << L << " way " << way << " " << i << j
                                            << k << l;
                                    }
                    }
    // Not a vacuous loop: several shell pairs have primitive pairs to split.
    EXPECT_GT(checked, 0);
}

TEST(NearField, SplitListsSumToTheWholeQuartet) {
    // s (3 primitives), p (2), d (2): up to (dd|dd).
    check_split_lists({{0, 0, 0}, {0.4, -0.9, 1.3}}, {{1, {5.0, 1.1, 0.3}}, {2, {2.0, 0.5}}, {3, {1.3, 0.4}}});
}

TEST(NearField, SplitListsOfLShells) {
    // L shells whose s and p parts have different coefficients, beside an s and a d shell.
    check_split_lists({{0, 0, 0}, {-0.7, 0.5, 1.1}}, {{4, {3.1, 0.7, 0.25}, {0.3, 0.6, 0.4}, {0.2, 0.5, 0.7}},
                                                   {1, {1.5, 0.35}},
                                                   {3, {0.9}}});
}

// A list of every distribution of its shell pair (the primitive pairs that pass the exponent
// test) goes to the contracted kernels only at ITOL 14 and ICUT 10 or more, where their quartet
// is the listed one; at coarser thresholds (ITGERR=-6 gives ITOL 4, ICUT 0) the listed pairs are
// used as they are.
TEST(NearField, CompleteListsOfDistributions) {
    for (int icut : {0, 10}) {
        fmm_defaults();
        OUTPUT.icut = icut, OUTPUT.itol = icut + 4;
        SHLT.tol = 2.30258 * OUTPUT.itol;
        SHLT.cutoff = 0.5 * std::pow(10.0, -icut);
        // About 4 bohr apart: the exponent test drops (5.0, 5.0) at ITOL=14, and (5.0, 1.1) too at 4.
        set_molecule({{0, 0, 0}, {0, 0.5, 3.97}}, {{1, {5.0, 1.1, 0.3}}, {2, {2.0, 0.5}}});
        const int c = block_width();
        std::vector<double> listed(size_t(c) * c * c * c), kernels(listed.size());
        auto distributions = [](int I, int J, bool all) {
            PairList p{I, J, {}};
            const auto& a = INFOA.c[size_t(NSHEL.katom[size_t(I)])];
            const auto& b = INFOA.c[size_t(NSHEL.katom[size_t(J)])];
            const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            for (int g = 1; g <= NSHEL.kng[size_t(I)]; ++g)
                for (int h = 1; h <= (I == J ? g : NSHEL.kng[size_t(J)]); ++h) {
                    const double x = NSHEL.ex[size_t(NSHEL.kstart[size_t(I)] + g - 1)],
                                 y = NSHEL.ex[size_t(NSHEL.kstart[size_t(J)] + h - 1)];
                    if (all || x * y / (x + y) * r2 <= SHLT.tol) p.prims.push_back({g, h});
                }
            return p;
        };
        int cut = 0, differ = 0;
        for (int I = 1; I <= NSHEL.nshell; ++I)
            for (int J = 1; J <= I; ++J)
                for (int K = 1; K <= NSHEL.nshell; ++K)
                    for (int L = 1; L <= K; ++L) {
                        PairList bra = distributions(I, J, false), ket = distributions(K, L, false);
                        if (bra.prims.empty() || ket.prims.empty()) continue;
                        cut += bra.prims.size() < distributions(I, J, true).prims.size() ||
                               ket.prims.size() < distributions(K, L, true).prims.size();
                        pair_quartet(bra, ket, listed.data(), c);
                        bra.complete = ket.complete = true;
                        pair_quartet(bra, ket, kernels.data(), c);
                        for (int i = 0; i <= NSHEL.kmax[size_t(I)] - NSHEL.kmin[size_t(I)]; ++i)
                            for (int j = 0; j <= NSHEL.kmax[size_t(J)] - NSHEL.kmin[size_t(J)]; ++j)
                                for (int k = 0; k <= NSHEL.kmax[size_t(K)] - NSHEL.kmin[size_t(K)]; ++k)
                                    for (int l = 0; l <= NSHEL.kmax[size_t(L)] - NSHEL.kmin[size_t(L)]; ++l) {
                                        const size_t e = size_t(((i * c + j) * c + k) * c + l);
                                        if (icut < 10)
                                            ASSERT_EQ(kernels[e], listed[e]) << I << J << K << L << " " << i << j << k << l;
                                        else
                                            ASSERT_NEAR(kernels[e], listed[e], 1e-12 * (1 + std::fabs(listed[e])))
                                                << I << J << K << L << " " << i << j << k << l;
                                        differ += kernels[e] != listed[e];
                                    }
                    }
        // Some lists lack primitive pairs; at ICUT=10 the kernels' path is another computation
        // (so the equality at ICUT=0 shows which path was taken).
        EXPECT_GT(cut, 0) << icut;
        if (icut >= 10) EXPECT_GT(differ, 0);
    }
}

struct Exact {
    std::vector<double> j, k;  // packed
};
Exact exact_jk(const std::vector<double>& eri, const std::vector<double>& d, int n) {
    auto D = [&](int p, int q) { return p >= q ? d[size_t(p * (p - 1) / 2 + q - 1)] : d[size_t(q * (q - 1) / 2 + p - 1)]; };
    Exact e{std::vector<double>(d.size(), 0.0), std::vector<double>(d.size(), 0.0)};
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) {
            double jv = 0, kv = 0;
            for (int r = 1; r <= n; ++r)
                for (int s = 1; s <= n; ++s) {
                    jv += D(r, s) * eri[((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1)];
                    kv += D(r, s) * eri[((size_t(p - 1) * n + (r - 1)) * n + (q - 1)) * n + (s - 1)];
                }
            e.j[size_t(p * (p - 1) / 2 + q - 1)] = jv;
            e.k[size_t(p * (p - 1) / 2 + q - 1)] = kv;
        }
    return e;
}

void final_scaling(std::vector<double>& f, int n) {
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) f[size_t(p * (p - 1) / 2 + q - 1)] *= p == q ? 1.0 : 0.5;
}

std::vector<double> random_density(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    std::vector<double> d(size_t(n) * (n + 1) / 2);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) d[size_t(p * (p - 1) / 2 + q - 1)] = u(gen) + (p == q ? 0.6 : 0.0);
    return d;
}

const std::vector<ShellDef> SPD = {{1, {12.0, 2.5, 0.45}}, {2, {1.6, 0.35}}, {3, {0.8}}};

TEST(NearField, NearPlusFarIsTheCoulombMatrix) {
    fmm_defaults();
    // Two OH pairs 9 bohr apart on an 8 x 8 x 8 tree: near pairs within each, far and near pairs
    // between them by extent class.
    set_molecule({{0, 0.3, -6.0}, {0, -0.2, -4.2}, {0.2, 0, 4.3}, {-0.3, 0.1, 6.0}}, SPD);
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
    IQMFM.ieps = 13, IQMFM.idpgd = 9;
    OUTPUT.itol = 22, OUTPUT.icut = 18;
    initprmt(0);
    SHLT.tol = 2.30258 * OUTPUT.itol;
    const int n = INFOA.num;
    const auto d = random_density(n, 29);
    FmmTree t;
    qfmmup(d.data(), t);
    ASSERT_GT(t.nb, 2);
    const Exact want = exact_jk(all_integrals(n), d, n);

    std::vector<double> f(d.size(), 0.0);
    FarField ff;
    q_fmm(t, d.data(), nullptr, f.data(), nullptr, ff);
    const auto far_only = f;
    FockTargets ft{d.data(), f.data(), nullptr, nullptr, false};
    int64_t count = 0, skipped = 0;
    nearj(t, ft, NearOptions{false, 1.0, 0.0}, count, skipped);
    EXPECT_GT(count, 0);
    final_scaling(f, n);
    double big = 0, farbig = 0;
    for (size_t e = 0; e < f.size(); ++e) {
        big = std::max(big, std::fabs(want.j[e]));
        farbig = std::max(farbig, std::fabs(far_only[e]));
    }
    ASSERT_GT(farbig, 1e-4 * big);  // the far field carries a real share
    for (size_t e = 0; e < f.size(); ++e) EXPECT_NEAR(f[e], want.j[e], 1e-9 * big) << e;
}

TEST(NearField, EverythingNearGivesCoulombAndExchange) {
    fmm_defaults();
    // A cube of 40 bohr with IWS=4: every distribution is of class 2 and every two boxes of the
    // 4 x 4 x 4 tree are near, so the far field is empty and the near pass alone (core pass in
    // each box, neighbour pass between the two occupied ones) gives J and the exchange.
    set_molecule({{5.0, 5.3, -6.0}, {5.0, 4.8, -4.2}, {5.2, 5.0, 1.3}, {4.7, 5.1, 3.0}}, SPD);
    QMFM.qops = 0, QMFM.np = 8, QMFM.ns = 2, QMFM.iws = 4;
    OUTPUT.itol = 22, OUTPUT.icut = 18;
    initprmt(0);
    QMFM.cube = 40.0;
    SHLT.tol = 2.30258 * OUTPUT.itol;
    const int n = INFOA.num;
    const auto d = random_density(n, 31);
    FmmTree t;
    qfmmup(d.data(), t);
    ASSERT_EQ(t.nb, 2);
    ASSERT_EQ(t.maxws, 4);
    const Exact want = exact_jk(all_integrals(n), d, n);
    for (bool open : {false, true}) {
        std::vector<double> fa(d.size(), 0.0), fb(d.size(), 0.0);
        FarField ff;
        q_fmm(t, d.data(), open ? d.data() : nullptr, fa.data(), open ? fb.data() : nullptr, ff);
        for (double v : fa) ASSERT_EQ(v, 0.0);
        // Open shells: alpha and beta densities both d, total 2d.
        FockTargets ft{d.data(), fa.data(), open ? d.data() : nullptr, open ? fb.data() : nullptr, open};
        int64_t count = 0, skipped = 0;
        nearj(t, ft, NearOptions{true, 1.0, 0.0}, count, skipped);
        final_scaling(fa, n);
        double big = 0;
        for (double w : want.k) big = std::max(big, std::fabs(w));
        for (size_t e = 0; e < fa.size(); ++e) {
            // RHF: F = J[D] - K[D]/2; UHF with D_alpha = D_beta = d: F_alpha = J[2d] - K[d].
            const double target = open ? 2 * want.j[e] - want.k[e] : want.j[e] - 0.5 * want.k[e];
            EXPECT_NEAR(fa[e], target, 1e-10 * big) << e << (open ? " open" : "");
        }
    }
}

// The quartet screen against the unscreened pass, with a density on the functions of the first
// two atoms only, so that quartets whose six density factors are all zero are dropped while those
// reaching the density through any one of them stay. At ITOL=7 the pair of the tight s shells of
// two bonded atoms (reduced exponent times distance squared about 10) lies past half the exponent
// limit, where the quadrature drops its own self-quartet: its bound must still come out above
// zero, or its quartets with every compact partner would be screened away.
TEST(NearField, ScreenDropsOnlyQuartetsBelowTheCutoff) {
    struct Case {
        int itol;
        bool open;
    };
    for (const Case cs : {Case{7, false}, Case{22, false}, Case{22, true}}) {
        fmm_defaults();
        set_molecule({{5.0, 5.3, -6.0}, {5.0, 4.8, -4.2}, {5.2, 5.0, 1.3}, {4.7, 5.1, 3.0}},
                     {{1, {12.0, 2.5, 0.45}}, {2, {1.6, 0.35}}, {3, {0.8}}, {1, {6.0}}});
        QMFM.qops = 0, QMFM.np = 8, QMFM.ns = 2, QMFM.iws = 4;
        OUTPUT.itol = cs.itol, OUTPUT.icut = 18;
        initprmt(0);
        QMFM.cube = 40.0;
        SHLT.tol = 2.30258 * OUTPUT.itol;
        const int n = INFOA.num, half = n / 2;
        auto d = random_density(n, 37);
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q)
                if (p > half) d[size_t(p * (p - 1) / 2 + q - 1)] = 0.0;
        FmmTree t;
        qfmmup(d.data(), t);
        ASSERT_EQ(t.nb, 2);
        const NearBounds bounds = near_bounds(t);
        // Density maxima of the shell pairs, as the Fock build takes them.
        const int nsh = NSHEL.nshell;
        std::vector<double> dsh(size_t(nsh) * (nsh + 1) / 2, 0.0);
        for (int i = 1; i <= nsh; ++i)
            for (int j = 1; j <= i; ++j)
                for (int a = NSHEL.kloc[i]; a <= NSHEL.kloc[i] + NSHEL.kmax[i] - NSHEL.kmin[i]; ++a)
                    for (int b = NSHEL.kloc[j]; b <= NSHEL.kloc[j] + NSHEL.kmax[j] - NSHEL.kmin[j]; ++b) {
                        const int p = std::max(a, b), q = std::min(a, b);
                        double& e = dsh[size_t(i * (i - 1) / 2 + j - 1)];
                        e = std::max(e, std::fabs(d[size_t(p * (p - 1) / 2 + q - 1)]));
                    }
        const double cut = 1e-12;
        auto run = [&](const NearBounds* b, int64_t& skipped) {
            std::vector<double> fa(d.size(), 0.0), fb(d.size(), 0.0);
            FockTargets ft{d.data(), fa.data(), cs.open ? d.data() : nullptr, cs.open ? fb.data() : nullptr, cs.open};
            int64_t count = 0;
            skipped = 0;
            nearj(t, ft, NearOptions{true, 1.0, 0.0, b, &dsh, cut}, count, skipped);
            final_scaling(fa, n);
            return fa;
        };
        int64_t none = -1, skipped = -1;
        const auto whole = run(nullptr, none);
        const auto screened = run(&bounds, skipped);
        EXPECT_EQ(none, 0) << cs.itol;
        EXPECT_GT(skipped, 0) << cs.itol;
        double big = 0;
        for (double v : whole) big = std::max(big, std::fabs(v));
        ASSERT_GT(big, 0.1);
        // A dropped quartet moves an element by at most some hundred times the cut-off.
        for (size_t e = 0; e < whole.size(); ++e)
            EXPECT_NEAR(screened[e], whole[e], 100 * cut * double(skipped)) << cs.itol << (cs.open ? " open " : " ") << e;
    }
}

}  // namespace
}  // namespace korvid
namespace korvid {
namespace {
// With a mirror plane the far and near fields build only the unique shell pairs, weighted by the
// size of their orbits; spreading them over the images gives the Coulomb matrix of the run
// without symmetry.
TEST(NearField, SymmetrySkeletonSpreadsToTheFullMatrix) {
    fmm_defaults();
    // Atoms 1, 2 mirror 3, 4 through z = 0; the mirror maps every shell onto the same shell of the
    // image atom.
    set_molecule({{0.3, 0.2, -6.0}, {-0.2, 0.1, -4.2}, {0.3, 0.2, 6.0}, {-0.2, 0.1, 4.2}}, {{1, {12.0, 2.5, 0.45}}, {2, {0.5}}, {3, {0.8}}});
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
    IQMFM.ieps = 13, IQMFM.idpgd = 9;
    OUTPUT.itol = 22, OUTPUT.icut = 18;
    initprmt(0);
    SHLT.tol = 2.30258 * OUTPUT.itol;
    const int n = INFOA.num, nsh = NSHEL.nshell;
    // Shell s on atom a maps to the same shell on the mirror atom.
    SYMTRY.nt = 2;
    for (int s = 1; s <= nsh; ++s) {
        SYMSHL.mapshl[size_t(s)][1] = s;
        SYMSHL.mapshl[size_t(s)][2] = s <= nsh / 2 ? s + nsh / 2 : s - nsh / 2;
    }
    auto img = [&](int f) { return f <= n / 2 ? f + n / 2 : f - n / 2; };
    // z -> -z: components with an odd power of z change sign (per atom: s, x y z, xx yy zz xy xz yz).
    auto sg = [&](int f) {
        const int c = (f - 1) % 10;
        return (c == 3 || c == 8 || c == 9) ? -1.0 : 1.0;
    };
    auto d = random_density(n, 41);
    // A symmetric density.
    std::vector<double> ds(d.size());
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) {
            int a = std::max(img(p), img(q)), b = std::min(img(p), img(q));
            ds[size_t(p * (p - 1) / 2 + q - 1)] = 0.5 * (d[size_t(p * (p - 1) / 2 + q - 1)] + sg(p) * sg(q) * d[size_t(a * (a - 1) / 2 + b - 1)]);
        }
    FmmTree t;
    qfmmup(ds.data(), t);
    for (int part = 0; part < 2; ++part) {
        std::vector<double> f(d.size(), 0.0);
        if (part == 0) {
            FarField ff;
            q_fmm(t, ds.data(), nullptr, f.data(), nullptr, ff);
        }
        FockTargets ft{ds.data(), f.data(), nullptr, nullptr, false};
        int64_t count = 0, skipped = 0;
        if (part == 1) nearj(t, ft, NearOptions{false, 1.0, 0.0}, count, skipped);
        final_scaling(f, n);
        std::vector<double> sym(f.size());
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) {
                int a = std::max(img(p), img(q)), b = std::min(img(p), img(q));
                sym[size_t(p * (p - 1) / 2 + q - 1)] = 0.5 * (f[size_t(p * (p - 1) / 2 + q - 1)] + sg(p) * sg(q) * f[size_t(a * (a - 1) / 2 + b - 1)]);
            }
        // The same part without symmetry.
        SYMTRY.nt = 1;
        std::vector<double> g(d.size(), 0.0);
        FockTargets gt{ds.data(), g.data(), nullptr, nullptr, false};
        if (part == 0) {
            FarField ff;
            q_fmm(t, ds.data(), nullptr, g.data(), nullptr, ff);
        } else {
            nearj(t, gt, NearOptions{false, 1.0, 0.0}, count, skipped);
        }
        final_scaling(g, n);
        SYMTRY.nt = 2;
        double big = 0;
        for (double v : g) big = std::max(big, std::fabs(v));
        ASSERT_GT(big, 1e-3) << part;
        for (size_t e = 0; e < g.size(); ++e) EXPECT_NEAR(sym[e], g[e], 1e-12 * big) << (part == 0 ? "far " : "near ") << e;
    }
    SYMTRY.nt = 1;
}
}  // namespace
}  // namespace korvid
