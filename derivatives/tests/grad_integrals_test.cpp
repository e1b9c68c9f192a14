// Derivative integrals against central differences of korvid's own one- and two-electron
// integrals, over a small awkward basis: contracted s, an L shell, d, f and g shells on three
// atoms placed off every axis.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "core/pool.h"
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
    // The f and g kernels take their work space from the pool.
    if (FMPARM.ready != 99) {
        int64_t words = 200000;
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

// 1/2 sum D_ij D_kl (ij|kl) - 1/4 sum (D_ik D_jl + S_ik S_jl) (ij|kl) over every ordered quartet,
// summed over the distinct integrals as the integral file lists them, each with its multiplicity.
double two_electron_energy(const std::vector<double>& d, const std::vector<double>* spin) {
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
                                    double f = 0.5 * full(d, p, q) * full(d, r, s) -
                                               0.125 * (full(d, p, r) * full(d, q, s) + full(d, p, s) * full(d, q, r));
                                    if (spin)
                                        f -= 0.125 * (full(*spin, p, r) * full(*spin, q, s) +
                                                      full(*spin, p, s) * full(*spin, q, r));
                                    double deg = 8;
                                    if (p == q) deg *= 0.5;
                                    if (r == s) deg *= 0.5;
                                    if (std::max(p, q) == std::max(r, s) && std::min(p, q) == std::min(r, s)) deg *= 0.5;
                                    e += deg * f * v;
                                }
                        }
                }
    return e;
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
