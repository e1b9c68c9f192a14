// Derivative integrals against central differences of korvid's own one- and two-electron
// integrals, over a small awkward basis: contracted s, an L shell, d, f and g shells on three
// atoms placed off every axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <map>
#include <tuple>
#include <vector>

#include "core/pool.h"
#include "core/format.h"
#include "core/frames.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/shell_fixture.h"

using namespace korvid;

namespace {

int awkward_basis(bool with_g) {
    using testing_shells::build;
    std::vector<testing_shells::ShellSpec> sh = {
        {1, 1, {130.7, 23.8, 6.44}, {0.154, 0.535, 0.445}, {}},
        {1, 0, {5.03, 1.17}, {-0.0999, 0.3995}, {0.155, 0.607}},
        {1, 3, {0.8}, {1.0}, {}},
        {2, 1, {3.42, 0.62}, {0.154, 0.535}, {}},
        {2, 2, {0.75}, {1.0}, {}},
        {3, 4, {0.9}, {1.0}, {}},
        {3, 1, {0.35}, {1.0}, {}}};
    if (with_g) sh.push_back({3, 5, {1.1}, {1.0}, {}});
    return build({{8, 0.1, -0.2, 0.3}, {1, 0.2, 1.4, 1.0}, {6, -1.1, -0.9, 1.7}}, sh);
}

void plain_options() {
    OUTPUT = Output{};
    RUNOPT = Runopt{};
    CTLOPT.grdtyp = Word8("BEST");
    INTOPT = Intopt{};
    SHLT = Shlt{};
    SHLNOS.qq4 = 1.0;
    SYMTRY.nt = 1;
    PAR = Par{};
    RESTAR = Restar{};
    RESTAR.timlim = 1e9;
    for (int s = 1; s <= NSHEL.nshell; ++s) SYMSHL.mapshl[s][1] = s;
    // The f and g kernels, and the Coulomb pair derivative's batches, take their work space from
    // the pool.
    if (FMPARM.ready != 99) {
        int64_t words = 1000000;
        setfm(words);
    }
}

double full(const std::vector<double>& p, int i, int j) {
    return i >= j ? p[size_t(i) * (i - 1) / 2 + j - 1] : p[size_t(j) * (j - 1) / 2 + i - 1];
}

double enuc() {
    double e = 0;
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int j = 1; j < i; ++j) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) r2 += std::pow(INFOA.c[i][k] - INFOA.c[j][k], 2);
            e += INFOA.zan[i] * INFOA.zan[j] / std::sqrt(r2);
        }
    return e;
}

// Nuclear repulsion + sum D H + sum W S, every sum over the full symmetric matrices.
double one_electron_energy(const std::vector<double>& d, const std::vector<double>& w, int n) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), s(l2), t(l2);
    one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
    double e = enuc();
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) e += full(d, i, j) * full(h, i, j) + full(w, i, j) * full(s, i, j);
    return e;
}

// sum over the distinct integrals (pq|rs) as the integral file lists them of deg * f(p, q, r, s) *
// (pq|rs), deg the integral's multiplicity among the ordered quartets.
template <class Factor>
double sum_over_integrals(Factor f) {
    set_quartet_layout();
    const int nx = SHLEXC.nangm;
    std::vector<double> g(size_t(nx) * nx * nx * nx);
    double e = 0;
    const int nsh = NSHEL.nshell;
    for (int a = 1; a <= nsh; ++a)
        for (int b = 1; b <= a; ++b)
            for (int c = 1; c <= a; ++c)
                for (int dd = 1; dd <= (c == a ? b : c); ++dd) {
                    SHLNOS.qq4 = 1.0;
                    shellquart(a, b, c, dd, g.data());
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
                                    double deg = 8;
                                    if (p == q) deg *= 0.5;
                                    if (r == s) deg *= 0.5;
                                    if (std::max(p, q) == std::max(r, s) && std::min(p, q) == std::min(r, s)) deg *= 0.5;
                                    e += deg * f(p, q, r, s) * v;
                                }
                        }
                }
    return e;
}

// 1/2 sum D_ij D_kl (ij|kl) - 1/4 sum (D_ik D_jl + S_ik S_jl) (ij|kl) over every ordered quartet.
double two_electron_energy(const std::vector<double>& d, const std::vector<double>* spin) {
    return sum_over_integrals([&](int p, int q, int r, int s) {
        double f = 0.5 * full(d, p, q) * full(d, r, s) - 0.125 * (full(d, p, r) * full(d, q, s) + full(d, p, s) * full(d, q, r));
        if (spin) f -= 0.125 * (full(*spin, p, r) * full(*spin, q, s) + full(*spin, p, s) * full(*spin, q, r));
        return f;
    });
}

template <class Energy>
std::vector<double> central_differences(Energy energy, double h) {
    std::vector<double> g(3 * size_t(INFOA.nat));
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int k = 0; k < 3; ++k) {
            const double x0 = INFOA.c[a][k];
            INFOA.c[a][k] = x0 + h;
            const double ep = energy();
            INFOA.c[a][k] = x0 - h;
            const double em = energy();
            INFOA.c[a][k] = x0;
            g[3 * (a - 1) + k] = (ep - em) / (2 * h);
        }
    return g;
}

}  // namespace

TEST(GradientIntegrals, OneElectronTermsMatchDifferencesOfTheIntegrals) {
    const int n = awkward_basis(true);
    plain_options();
    const auto d = direct_testing::random_packed(n, 11);
    const auto w = direct_testing::random_packed(n, 12);
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    vnnder();
    sder(w.data());
    helfey(d.data());
    tvder(d.data());
    const auto fd = central_differences([&] { return one_electron_energy(d, w, n); }, 1e-4);
    for (size_t k = 0; k < fd.size(); ++k) EXPECT_NEAR(GRAD.de[k], fd[k], 2e-7 * std::max(1.0, std::fabs(fd[k]))) << k;
}

// In a parallel run every process computes the whole nuclear term and keeps 1/NPROC of it; a
// share of another term that GRAD holds already (the QM-fragment exchange repulsion goes in
// before) stays whole.
TEST(GradientIntegrals, NuclearTermOfAProcessLeavesWhatGradHolds) {
    awkward_basis(true);
    plain_options();
    const int n3 = 3 * INFOA.nat;
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    vnnder();
    const std::vector<double> whole(GRAD.de.begin(), GRAD.de.begin() + n3);
    const Par saved = PAR;
    PAR.parall = 1;
    PAR.nproc = 2;
    for (int k = 0; k < n3; ++k) GRAD.de[k] = 0.25 * (k + 1);
    vnnder();
    PAR = saved;
    for (int k = 0; k < n3; ++k) EXPECT_NEAR(GRAD.de[k], 0.25 * (k + 1) + 0.5 * whole[k], 1e-12) << k;
}

TEST(GradientIntegrals, OverlapTermIgnoresTheDiagonalAndOneCentrePairs) {
    // A weight only on the diagonal and inside one atom's shells leaves the overlap term zero.
    const int n = awkward_basis(false);
    plain_options();
    std::vector<double> w(size_t(n) * (n + 1) / 2, 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            if (i == j || (i <= 11 && j <= 11)) w[size_t(i) * (i - 1) / 2 + j - 1] = 0.3 + 0.01 * i;
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    sder(w.data());
    for (int k = 0; k < 9; ++k) EXPECT_EQ(GRAD.de[k], 0.0) << k;
}

struct TwoElectronCase {
    bool open;
    bool with_g;
};

class TwoElectron : public ::testing::TestWithParam<TwoElectronCase> {};

TEST_P(TwoElectron, KernelMatchesDifferencesOfTheIntegrals) {
    const TwoElectronCase c = GetParam();
    const int n = awkward_basis(c.with_g);
    plain_options();
    const auto da = direct_testing::random_packed(n, 21);
    const auto db = direct_testing::random_packed(n, 22, 0.2);
    std::vector<double> g(3 * size_t(INFOA.nat), 0.0);
    JkCounts counts;
    ASSERT_TRUE(jkder_quartets(da.data(), db.data(), c.open, g.data(), counts));
    EXPECT_GT(counts.computed, 0);
    const auto fd = central_differences([&] { return two_electron_energy(da, c.open ? &db : nullptr); }, 1e-4);
    for (size_t k = 0; k < fd.size(); ++k) EXPECT_NEAR(g[k], fd[k], 2e-7 * std::max(1.0, std::fabs(fd[k]))) << k;

    // Every centre differentiated explicitly (no translational invariance) gives the same sums.
    RUNOPT.exetyp = Word8("DEBUG");
    std::vector<double> gd(g.size(), 0.0);
    JkCounts cd;
    ASSERT_TRUE(jkder_quartets(da.data(), db.data(), c.open, gd.data(), cd));
    for (size_t k = 0; k < g.size(); ++k) EXPECT_NEAR(gd[k], g[k], 1e-9 * std::max(1.0, std::fabs(g[k]))) << k;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(gd[k] + gd[3 + k] + gd[6 + k], 0.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoElectron,
                         ::testing::Values(TwoElectronCase{false, false}, TwoElectronCase{true, false},
                                           TwoElectronCase{false, true}));

// Several closed-shell densities in one pass over the quartets give, each, the gradient of that
// density alone; one density gives the ordinary two-electron gradient.
TEST(GradientIntegrals, ManyDensitiesInOnePassMatchEachAlone) {
    const int n = awkward_basis(false);
    plain_options();
    CTLOPT.grdtyp = Word8("RYSQUAD");
    const int nat3 = 3 * INFOA.nat;
    std::vector<std::vector<double>> da, g(3, std::vector<double>(nat3, 0.0));
    for (int p = 0; p < 3; ++p) da.push_back(direct_testing::random_packed(n, 31 + p));
    // The second density is the first one scaled: its gradient is four times the first.
    for (size_t k = 0; k < da[0].size(); ++k) da[1][k] = 2.0 * da[0][k];
    const double* dp[3] = {da[0].data(), da[1].data(), da[2].data()};
    double* gp[3] = {g[0].data(), g[1].data(), g[2].data()};
    JkCounts many;
    ASSERT_TRUE(jkder_quartets_many(3, dp, gp, many));
    EXPECT_GT(many.computed, 0);
    for (int p = 0; p < 3; ++p) {
        std::vector<double> one(nat3, 0.0);
        JkCounts c;
        ASSERT_TRUE(jkder_quartets(dp[p], nullptr, false, one.data(), c));
        double size = 0;
        for (int k = 0; k < nat3; ++k) {
            EXPECT_NEAR(g[p][k], one[k], 1e-10 * std::max(1.0, std::fabs(one[k]))) << p << " " << k;
            size = std::max(size, std::fabs(one[k]));
        }
        EXPECT_GT(size, 1e-3) << p;
    }
    for (int k = 0; k < nat3; ++k) EXPECT_NEAR(g[1][k], 4.0 * g[0][k], 1e-9 * std::max(1.0, std::fabs(g[1][k])));
    // One density alone through the same pass.
    std::vector<double> single(nat3, 0.0);
    double* sp[1] = {single.data()};
    JkCounts c1;
    ASSERT_TRUE(jkder_quartets_many(1, dp + 2, sp, c1));
    for (int k = 0; k < nat3; ++k) EXPECT_NEAR(single[k], g[2][k], 1e-12 * std::max(1.0, std::fabs(g[2][k])));
}

// A density with the exchange-repulsion response Z of second-model fragments beside it: its factors
// 4 [(P + Z)_ij P_kl + P_ij Z_kl] less the exchange products of P with P and with Z are the plain
// closed-shell factors of P + Z less those of Z, so its gradient is G(P + Z) - G(Z); a density
// without a response in the same pass keeps its plain gradient.
TEST(GradientIntegrals, ResponseDensityInOnePassIsTheDifferenceOfTwoPlainGradients) {
    const int n = awkward_basis(false);
    plain_options();
    CTLOPT.grdtyp = Word8("RYSQUAD");
    const int nat3 = 3 * INFOA.nat;
    const auto p1 = direct_testing::random_packed(n, 51), z1 = direct_testing::random_packed(n, 52, 0.1),
               p2 = direct_testing::random_packed(n, 53);
    std::vector<double> sum(p1.size());
    for (size_t k = 0; k < sum.size(); ++k) sum[k] = p1[k] + z1[k];
    std::vector<std::vector<double>> g(2, std::vector<double>(nat3, 0.0));
    const double* dp[2] = {p1.data(), p2.data()};
    const double* zp[2] = {z1.data(), nullptr};
    double* gp[2] = {g[0].data(), g[1].data()};
    JkCounts many;
    ASSERT_TRUE(jkder_quartets_many(2, dp, gp, many, zp));
    auto plain = [&](const std::vector<double>& d) {
        std::vector<double> one(nat3, 0.0);
        JkCounts c;
        EXPECT_TRUE(jkder_quartets(d.data(), nullptr, false, one.data(), c));
        return one;
    };
    const auto gs = plain(sum), gz = plain(z1), g2 = plain(p2), g1 = plain(p1);
    double moved = 0;
    for (int k = 0; k < nat3; ++k) {
        const double want = gs[k] - gz[k];
        EXPECT_NEAR(g[0][k], want, 1e-9 * std::max(1.0, std::fabs(want))) << k;
        EXPECT_NEAR(g[1][k], g2[k], 1e-10 * std::max(1.0, std::fabs(g2[k]))) << k;
        moved = std::max(moved, std::fabs(want - g1[k]));
    }
    // The response moves the gradient well above the tolerance.
    EXPECT_GT(moved, 1e-3);
}

namespace {

// sum P(pq) Q(rs) (pq|rs) over the full matrices: P and Q zero outside their own functions.
double pair_coulomb_energy(const std::vector<double>& pd, const std::vector<double>& qd) {
    return sum_over_integrals([&](int p, int q, int r, int t) {
        return 0.5 * (full(pd, p, q) * full(qd, r, t) + full(qd, p, q) * full(pd, r, t));
    });
}

}  // namespace

// The Coulomb derivative between a density on the first atoms' functions and one on the last
// atom's (the FMO pair and a neighbouring fragment): its own Schwarz bounds (the stored table is
// of another basis) drop nothing the unscreened loop keeps, and both match differences of the
// interaction energy. The second density at 1e-9 puts every density factor near the cut, where a
// screening looser than the printed digits would drop whole quartets.
TEST(GradientIntegrals, CoulombPairDerivativeScreensWithoutLosingTerms) {
    for (const double scale : {1.0, 1.0e-9}) {
        const int n = awkward_basis(false);
        plain_options();
        for (int k = 0; k < 3; ++k) INFOA.c[3][k] *= 2.5;
        int n0 = 0;
        for (int s = 1; s <= NSHEL.nshell; ++s)
            if (NSHEL.katom[s] < 3) n0 = std::max(n0, NSHEL.kloc[s] + NSHEL.kmax[s] - NSHEL.kmin[s]);
        ASSERT_GT(n0, 0);
        ASSERT_LT(n0, n);
        auto pd = direct_testing::random_packed(n, 41), qd = direct_testing::random_packed(n, 42, 0.3 * scale);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                const size_t x = size_t(i) * (i - 1) / 2 + j - 1;
                if (i > n0 || j > n0) pd[x] = 0;
                if (i <= n0 || j <= n0) qd[x] = 0;
            }
        const int nat3 = 3 * INFOA.nat;
        std::vector<double> screened(nat3, 0.0), plain(nat3, 0.0);
        INTOPT.schwrz = 1;
        coulomb_pair_der(pd.data(), qd.data(), n0, screened.data());
        EXPECT_EQ(INTOPT.schwrz, 1);
        INTOPT.schwrz = 0;
        coulomb_pair_der(pd.data(), qd.data(), n0, plain.data());
        const auto fd = central_differences([&] { return pair_coulomb_energy(pd, qd); }, 1e-4);
        double size = 0;
        for (int k = 0; k < nat3; ++k) size = std::max(size, std::fabs(fd[k]));
        EXPECT_GT(size, 1e-3 * scale) << scale;
        for (int k = 0; k < nat3; ++k) {
            EXPECT_NEAR(screened[k], plain[k], 1e-11 * size) << scale << " " << k;
            EXPECT_NEAR(plain[k], fd[k], 2e-7 * size) << scale << " " << k;
        }
    }
}

// The component list of a quartet, enumerated afresh: every component combination of the four
// shells in lexicographic order, kept when it is canonical for the coincident shells.
std::vector<CompQuartet> reference_list(const DerQuartet& q) {
    const bool iandj = q.sh[0] == q.sh[1], kandl = q.sh[2] == q.sh[3];
    const bool same = q.sh[0] == q.sh[2] && q.sh[1] == q.sh[3];
    int n[4], lo[4], hi[4], base[4];
    bool lsh[4];
    for (int c = 0; c < 4; ++c) {
        const int s = q.sh[c];
        n[c] = NSHEL.ktype[s] + (q.skip[c] ? 0 : 1);
        lo[c] = NSHEL.kmin[s];
        hi[c] = NSHEL.kmax[s];
        base[c] = NSHEL.kloc[s] - NSHEL.kmin[s];
        lsh[c] = NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1;
    }
    std::vector<CompQuartet> out;
    for (int a = lo[0]; a <= hi[0]; ++a)
        for (int b = lo[1]; b <= hi[1]; ++b)
            for (int c = lo[2]; c <= hi[2]; ++c)
                for (int d = lo[3]; d <= hi[3]; ++d) {
                    if (iandj && b > a) continue;
                    if (kandl && d > c) continue;
                    if (same && (c > a || (c == a && d > b))) continue;
                    const CartPow *pa = &cart_powers(a), *pb = &cart_powers(b), *pc = &cart_powers(c),
                                  *pd = &cart_powers(d);
                    auto off = [&](int la, int lb, int lc, int ld) {
                        return ((la * n[1] + lb) * n[2] + lc) * n[3] + ld;
                    };
                    CompQuartet e;
                    e.i = base[0] + a, e.j = base[1] + b, e.k = base[2] + c, e.l = base[3] + d;
                    e.ox = off(pa->lx, pb->lx, pc->lx, pd->lx);
                    e.oy = off(pa->ly, pb->ly, pc->ly, pd->ly);
                    e.oz = off(pa->lz, pb->lz, pc->lz, pd->lz);
                    e.lmask = (lsh[0] && a == 1 ? 1 : 0) | (lsh[1] && b == 1 ? 2 : 0) | (lsh[2] && c == 1 ? 4 : 0) |
                              (lsh[3] && d == 1 ? 8 : 0);
                    out.push_back(e);
                }
    return out;
}

TEST(GradientIntegrals, ComponentListsFollowEveryQuartetsShellsAndCoincidences) {
    // Every ordered quartet of the awkward basis (s, L, p, d, f and g shells, some on the same
    // atom) under several derivative patterns, visited twice in different orders, so a list kept
    // from an earlier quartet of the same kinds must carry the new quartet's functions.
    awkward_basis(true);
    plain_options();
    const int nsh = NSHEL.nshell;
    const int skips[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 0, 0, 0}};
    int with_l = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int t = 0; t < nsh * nsh * nsh * nsh; ++t) {
            const int u = pass == 0 ? t : nsh * nsh * nsh * nsh - 1 - t;
            DerQuartet q;
            q.sh[0] = 1 + u % nsh, q.sh[1] = 1 + u / nsh % nsh, q.sh[2] = 1 + u / (nsh * nsh) % nsh,
            q.sh[3] = 1 + u / (nsh * nsh * nsh);
            const int* sk = skips[(u + pass) % 5];
            for (int c = 0; c < 4; ++c) q.skip[c] = sk[c];
            jkdshl_ndx(q);
            const std::vector<CompQuartet> ref = reference_list(q);
            ASSERT_EQ(q.list.size(), ref.size()) << u;
            uint32_t masks = 0;
            for (size_t e = 0; e < ref.size(); ++e) {
                const CompQuartet &a = q.list[e], &b = ref[e];
                ASSERT_TRUE(a.i == b.i && a.j == b.j && a.k == b.k && a.l == b.l && a.ox == b.ox && a.oy == b.oy &&
                            a.oz == b.oz && a.lmask == b.lmask)
                    << "quartet " << u << " entry " << e;
                masks |= 1u << b.lmask;
            }
            EXPECT_EQ(q.lmasks, masks) << u;
            if (masks > 1) ++with_l;
        }
    EXPECT_GT(with_l, 0);
}

TEST(GradientIntegrals, LoopStoppedByTheTimeLimitResumesWhereItLeft) {
    // Shells alternate between the atoms, so every II from 2 on has quartets to compute. A time
    // limit already reached stops the loop after its first II; the restart from the II it hands
    // back adds exactly the rest (shell 1 alone is a one-centre quartet).
    using testing_shells::build;
    const int n = build({{8, 0.1, -0.2, 0.3}, {1, 0.2, 1.4, 1.0}, {6, -1.1, -0.9, 1.7}},
                        {{1, 1, {1.3, 0.4}, {0.5, 0.6}, {}}, {2, 1, {0.9}, {1.0}, {}}, {3, 2, {0.5}, {1.0}, {}},
                         {1, 0, {1.1, 0.3}, {0.4, 0.7}, {0.3, 0.6}}, {2, 3, {0.7}, {1.0}, {}}});
    plain_options();
    const auto da = direct_testing::random_packed(n, 31);
    std::vector<double> whole(9, 0.0), head(9, 0.0), rest(9, 0.0);
    JkCounts c1, c2, c3;
    ASSERT_TRUE(jkder_quartets(da.data(), nullptr, false, whole.data(), c1));
    RESTAR.timlim = -1;
    EXPECT_FALSE(jkder_quartets(da.data(), nullptr, false, head.data(), c2, 2));
    EXPECT_EQ(c2.ist, 3);
    EXPECT_GT(c2.computed, 0);
    RESTAR.timlim = 1e9;
    ASSERT_TRUE(jkder_quartets(da.data(), nullptr, false, rest.data(), c3, c2.ist));
    EXPECT_EQ(c2.computed + c3.computed, c1.computed);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(head[k] + rest[k], whole[k], 1e-12 * std::max(1.0, std::fabs(whole[k]))) << k;
}

TEST(GradientIntegrals, MemorySizingRefusesTooSmallAPoolAndCapsTheBatch) {
    awkward_basis(true);
    int64_t wmin = 0, v = 0, words = 0;
    jkdmem_size(1000, 1 << 30, wmin, v, words);
    EXPECT_EQ(v, 85);
    EXPECT_GT(words, wmin);
    int64_t w2 = 0, v2 = 0, words2 = 0;
    jkdmem_size(1000, wmin - 1, w2, v2, words2);
    EXPECT_EQ(w2, wmin);
    EXPECT_EQ(v2, 0);
    jkdmem_size(1000, wmin, w2, v2, words2);
    EXPECT_EQ(v2, 9);  // g shells: nine roots
    EXPECT_LE(words2, wmin);
}

// Layouts worked by hand from the array table of the derivative code: NEED 1000, 10 shell pairs,
// 40 primitive pairs. With LMAX = 2 and D = 1: SMAX 6, N4 1296, L1 4, 5 roots, W = 45*256 +
// 6*64 + 21*7 + 24*4 + 47 = 12194; F = 1000 + 3*10 + 5*1296 + 15*40 = 8110 and the packed fixed
// part F' = 1000 + 2*10 + 3*1296 + 600 = 5508. The print flag adds 1 + 12 plain and derivative
// values per component quartet (16848 words); D = 2 with it 1 + 12 + 78, L1 5, 6 roots,
// W = 45*625 + 6*125 + 27*9 + 120 + 47 = 29285. LMAX = 1: N4 256, L1 3, 3 roots, W = 4001.
struct LayoutCase {
    const char* name;
    int d, lmax;
    int64_t maxfm;
    bool print, rotated, mp2;
    int64_t wmin, v, words;
    bool special;
};

class JkdmemLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(JkdmemLayout, SizesFollowTheArrayTable) {
    const LayoutCase& c = GetParam();
    const JkdLayout lay = jkdmem_layout(c.d, c.lmax, 10, 40, 1000, c.maxfm, c.print, c.rotated, c.mp2);
    EXPECT_EQ(lay.special, c.special);
    EXPECT_EQ(lay.wmin, c.wmin);
    EXPECT_EQ(lay.v, c.v);
    if (c.words >= 0) { EXPECT_EQ(lay.words, c.words); }
    if (lay.special || lay.v == 0) return;
    // LAST - BASE is 1 + F' + V W, F' being F less the integer words packed two to a word.
    EXPECT_EQ(lay.words, 1 + lay.fixed - 10 - 2 * lay.n4 + lay.v * lay.perslot);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JkdmemLayout,
    ::testing::Values(
        LayoutCase{"d_plain", 1, 2, int64_t(1) << 40, false, false, false, 69081, 85, 1 + 5508 + 85 * 12194, false},
        LayoutCase{"d_print", 1, 2, int64_t(1) << 40, true, false, false, 60970 + 8110 + 16848 + 1, 85,
                   1 + 5508 + 16848 + 85 * 12194, false},
        LayoutCase{"d_rotated_is_general", 1, 2, int64_t(1) << 40, false, true, false, 69081, 85,
                   1 + 5508 + 85 * 12194, false},
        LayoutCase{"d_mp2_cap", 1, 2, int64_t(1) << 40, false, false, true, 69081, 10, 1 + 5508 + 10 * 12194, false},
        LayoutCase{"d_exact_minimum", 1, 2, 69081, false, false, false, 69081, 5, 1 + 5508 + 5 * 12194, false},
        LayoutCase{"d_one_word_short", 1, 2, 69080, false, false, false, 69081, 0, -1, false},
        LayoutCase{"d_second_derivatives_print", 2, 2, 6 * 29285 + 1000 + 30 + 96 * 1296 + 600 + 1, true, false,
                   false, 6 * 29285 + 1000 + 30 + 96 * 1296 + 600 + 1, 6, 1 + 1000 + 20 + 94 * 1296 + 600 + 6 * 29285,
                   false},
        LayoutCase{"p_rys", 1, 1, int64_t(1) << 40, false, false, false, 3 * 4001 + 1000 + 30 + 5 * 256 + 600 + 1, 85,
                   1 + 1000 + 20 + 3 * 256 + 600 + 85 * 4001, false},
        LayoutCase{"p_special", 1, 1, 100, false, true, false, 0, 0, 1 + 1000 + 10 + 256, true},
        LayoutCase{"p_special_not_for_hessian", 2, 1, int64_t(1) << 40, false, true, false,
                   4 * 12194 + 1000 + 30 + 17 * 256 + 600 + 1, 85, 1 + 1000 + 20 + 15 * 256 + 600 + 85 * 12194,
                   false}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(GradientIntegrals, DermemOffsetsFollowThePoolOrderAndEndAtLast) {
    // Words 48 to 54 sit between IFK and IFL; every array starts where the one before it ends.
    const JkdLayout lay = jkdmem_layout(1, 3, 21, 77, 500, int64_t(1) << 40, true, false, false);
    ASSERT_EQ(lay.v, 85);
    const int64_t base = 4000;
    jkdmem_place(lay, base);
    const auto& w = DERMEM.w;
    const int order[54] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                           19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 48, 49, 50, 51, 52, 53, 54,
                           30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
    EXPECT_EQ(w[1], base + 1);
    for (int k = 1; k < 54; ++k) EXPECT_EQ(w[order[k]], w[order[k - 1]] + lay.size[order[k - 1]]) << order[k];
    const int64_t l14 = lay.l1 * lay.l1 * lay.l1 * lay.l1;
    EXPECT_EQ(w[2] - w[1], 500);
    EXPECT_EQ(w[4] - w[3], 21);                    // 42 integers
    EXPECT_EQ(w[7] - w[4], (1 + 12) * lay.n4);     // check-print values, no second derivatives
    EXPECT_EQ(w[8] - w[7], 2 * lay.n4);            // 4 N4 integers
    EXPECT_EQ(w[48] - w[29], 3 * 85);              // IFK
    EXPECT_EQ(w[30] - w[54], 2 * 85);
    EXPECT_EQ(w[47] + 3 * l14 * 85, base + lay.words);  // LAST
    // The s, p, L layout keeps the densities, the Schwarz values and one quartet's factors only.
    const JkdLayout sp = jkdmem_layout(1, 1, 21, 77, 500, 0, false, true, false);
    jkdmem_place(sp, base);
    EXPECT_EQ(w[2], base + 501);
    EXPECT_EQ(w[8], base + 522);
    EXPECT_EQ(w[8] + 256, base + sp.words);
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(w[47], 0);
}

TEST(GradientIntegrals, DermemDumpLabelsEveryWord) {
    const JkdLayout lay = jkdmem_layout(1, 2, 10, 40, 1000, int64_t(1) << 40, false, false, false);
    jkdmem_place(lay, 0);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    set_unit_stream(99, f);
    jkdmem_dump(99);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    std::fclose(f);
    set_unit_stream(99, nullptr);
    EXPECT_EQ(out.substr(0, 40), "   IWFN=           1   IXCH=        1001");
    // Words 48 to 54 take the labels of words 1 to 7 again.
    EXPECT_NE(out.find("    IRW=" + fformat("(I12)", {DERMEM.w[47]}) + "   IWFN=" + fformat("(I12)", {DERMEM.w[48]})),
              std::string::npos);
    EXPECT_NE(out.find(" ISINT=" + fformat("(I12)", {DERMEM.w[53]}) + " IIJKLG=" + fformat("(I12)", {DERMEM.w[54]}) +
                       "\n"),
              std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 14);
}
