// The one-electron spin-orbit integrals L_k(i,j) = sum_C Z_C <i| ((r - C) x grad)_k / |r - C|^3 |j>
// against an independent evaluation: with N(C, B) the libint2 nuclear attraction of a unit charge
// at C (minus <i|1/|r - C||j>) and B the centre of j, <i| (r - C)_a / |r - C|^3 d_b |j> = d/dC_a
// d/dB_b N, taken by fourth-order differences of libint2 integrals with the charge and the shell
// moved. Also the closed form of one p shell on a nucleus, Z <r^-3> eps(k, a, b).
#include "spinorbit/so1e.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "core/records/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::build;

// Each of the three components is a packed lower triangle of n(n+1)/2 values, and element()
// supplies the other half by sign.
struct Ints {
    int n = 0;
    std::vector<double> l[3];
};

// The three arrays are sized and zeroed here before so1e_integrals gets bare pointers to them, so
// zeff must hold one charge per atom of the molecule last built. A nonzero onecnt asks for the
// one-centre integrals.
Ints compute(int n, const std::vector<double>& zeff, int onecnt = 0) {
    Ints v;
    v.n = n;
    for (auto& m : v.l) m.assign(size_t(n) * (n + 1) / 2, 0.0);
    so1e_integrals(zeff.data(), v.l[0].data(), v.l[1].data(), v.l[2].data(), onecnt);
    return v;
}

// <i|L_k|j> (0-based) from the packed storage.
double element(const Ints& v, int k, int i, int j) {
    // The operator is antisymmetric over real functions, so the diagonal is zero whatever the
    // packed array holds there. Of a pair, (2,1) reads entry 2*3/2 + 1 = 4 and (1,2) returns minus
    // that same entry.
    if (i == j) return 0.0;
    if (i > j) return v.l[k][size_t(i) * (i + 1) / 2 + j];
    return -v.l[k][size_t(j) * (j + 1) / 2 + i];
}

// The libint2 set-up runs once for the suite, before its first test. A test that builds a libint2
// engine therefore belongs to this fixture, while the closed-form tests do without it.
class So1eLibint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
};

// Moving C gives -(r - C)_a / |r - C|^3 from the negative attraction, and moving B gives minus the
// gradient of j. The two signs cancel, so the mixed derivative enters the reference with a plus
// sign.
TEST_F(So1eLibint, MatchesMixedDerivativesOfTheNuclearAttraction) {
    OUTPUT = Output{};
    OUTPUT.itol = 20;
    // Three centres, one of them with two shells on it; s, L, p, d, f shells, contracted and single.
    const int n = build({{8, 0.1, -0.2, 0.3}, {1, 1.2, 0.9, -1.4}, {6, -0.9, 0.4, 0.8}},
                        {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
                         {1, 0, {5.033, 1.17, 0.3804}, {-0.09997, 0.3995, 0.7001}, {0.1559, 0.6077, 0.392}},
                         {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                         {2, 1, {3.425, 0.6239, 0.1689}, {0.1543, 0.5353, 0.4446}, {}},
                         {2, 2, {0.727}, {1.0}, {}},
                         {3, 4, {0.9, 0.3}, {0.5, 0.6}, {}},
                         {3, 2, {1.6}, {1.0}, {}}});
    const std::vector<double> zeff = {5.25, 1.0, 3.5};  // effective charges differ from the nuclei
    const Ints v = compute(n, zeff);
    const testing_shells::Mapped m = testing_shells::map_basis();
    // The engine's scratch space is fixed at construction, so the longest contraction and the
    // highest angular momentum of the basis have to be known first.
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    libint_ref::Engine engine(libint_ref::Operator::nuclear, maxp, maxl, 0);
    const auto& buf = engine.results();
    const double h = 2e-3;
    // Four-point first derivative: (f(-2h) - 8 f(-h) + 8 f(h) - f(2h)) / 12h, with an error of
    // order h^4. The divisor is left out here and enters with the product of the two weights.
    const double step[4] = {-2 * h, -h, h, 2 * h}, weight[4] = {1, -8, 8, -1};
    const int nb = n;
    std::vector<double> ref(size_t(3 * nb * nb), 0.0);
    for (int c = 1; c <= INFOA.nat; ++c) {
        const std::array<double, 3> C = {INFOA.c[size_t(c)][0], INFOA.c[size_t(c)][1], INFOA.c[size_t(c)][2]};
        // All ordered shell pairs are visited although the packed result holds one triangle. Only
        // the second shell is moved, so (s1,s2) and (s2,s1) are separate evaluations and the
        // antisymmetry is tested as well.
        for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
            for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
                const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
                // d[a][b]: d/dC_a d/dB_b N for every function pair.
                std::vector<double> d[3][3];
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        // The cross product never pairs an axis with itself, so these three arrays
                        // stay empty and must not be indexed below.
                        if (a == b) continue;
                        d[a][b].assign(size_t(n1 * n2), 0.0);
                        for (int p = 0; p < 4; ++p)
                            for (int q = 0; q < 4; ++q) {
                                std::array<double, 3> cc = C;
                                cc[size_t(a)] += step[p];
                                // A unit charge is placed at the displaced point; the effective
                                // charge is multiplied in later, so the derivatives do not depend
                                // on zeff.
                                engine.set_params(std::vector<std::pair<double, std::array<double, 3>>>{{1.0, cc}});
                                // The shell is copied because move() changes its centre, and the
                                // mapped basis must stay in place for the next displacement.
                                korvid::libint_ref::Shell moved = m.shells[s2];
                                std::array<double, 3> o = moved.O;
                                o[size_t(b)] += step[q];
                                moved.move(o);
                                engine.compute(m.shells[s1], moved);
                                // 144 h^2 is the product of the two divisors 12h. For p = q = 2
                                // the weight is 8 * 8 / (144 h^2).
                                const double wt = weight[p] * weight[q] / (144 * h * h);
                                // The results buffer is overwritten by the next compute call, so
                                // each displacement is added in at once.
                                for (int f = 0; f < n1 * n2; ++f) d[a][b][size_t(f)] += wt * buf[0][f];
                            }
                    }
                for (int f1 = 0; f1 < n1; ++f1)
                    for (int f2 = 0; f2 < n2; ++f2) {
                        const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                        // libint2 orders and normalises the functions of a shell in its own way:
                        // to_korvid gives the matching AO index and factor the scale. Both
                        // functions of the pair need their factor.
                        const int i = m.to_korvid[g1], j = m.to_korvid[g2];
                        const double fac = m.factor[g1] * m.factor[g2] * zeff[size_t(c - 1)];
                        const size_t f = size_t(f1 * n2 + f2);
                        // (r_C x grad)_k / r^3 = eps(k, a, b) (r - C)_a / r^3 d_b.
                        ref[size_t(0 + 3 * (i + nb * j))] += fac * (d[1][2][f] - d[2][1][f]);
                        // The cyclic order of the axes sets the signs: for k = 1 the pair (2,0)
                        // counts plus and (0,2) minus.
                        ref[size_t(1 + 3 * (i + nb * j))] += fac * (d[2][0][f] - d[0][2][f]);
                        ref[size_t(2 + 3 * (i + nb * j))] += fac * (d[0][1][f] - d[1][0][f]);
                    }
            }
    }
    int checked = 0;
    double worst = 0;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < nb; ++i)
            for (int j = 0; j < nb; ++j) {
                const double r = ref[size_t(k + 3 * (i + nb * j))];
                // The bound is absolute for small elements and relative for large ones, since the
                // finite differences limit the agreement rather than the integrals under test.
                EXPECT_NEAR(element(v, k, i, j), r, 2e-8 * (1 + std::fabs(r)))
                    << "component " << k << " (" << i + 1 << "," << j + 1 << ")";
                worst = std::max(worst, std::fabs(element(v, k, i, j) - r) / (1 + std::fabs(r)));
                if (std::fabs(r) > 1e-2) ++checked;
            }
    EXPECT_GT(checked, nb * nb / 2);  // not a sea of zeros
    // A stream keeps the leading digits of a tiny number, where std::to_string would print
    // 0.000000.
    std::ostringstream w;
    w << worst;
    RecordProperty("worst_relative_difference", w.str());
}

TEST(So1e, OnePShellOnANucleusGivesZTimesRMinus3) {
    // A single primitive p shell of exponent a at the nucleus: <p_a| L_k |p_b> = Z <r^-3> eps(k,a,b),
    // <r^-3> = 8 sqrt(2) a^1.5 / (3 sqrt(pi)).
    OUTPUT = Output{};
    OUTPUT.itol = 20;
    struct Case {
        double a, z;
    };
    const Case cases[] = {{0.8, 1.0}, {2.5, 3.0}, {0.05, 6.0}};
    for (const Case& c : cases) {
        // The nucleus lies off the origin, so a result that depended on absolute coordinates
        // instead of r - C would fail.
        const int n = build({{c.z, 0.3, -0.4, 0.2}}, {{1, 2, {c.a}, {1.0}, {}}});
        ASSERT_EQ(n, 3);
        const Ints v = compute(n, {c.z});
        // For a = 0.8 this is about 1.5225, and with z = 1 that is the size of every nonzero
        // element.
        const double r3 = 8 * std::sqrt(2.0) * std::pow(c.a, 1.5) / (3 * std::sqrt(M_PI));
        // Adding 3 keeps the remainder from going negative: k = 2, a = 0 gives 1 and so +1 with b
        // = 1, while k = 0, a = 2 gives 2 and so -1.
        auto eps = [](int k, int a, int b) {
            if (k == a || a == b || k == b) return 0.0;
            return (a - k + 3) % 3 == 1 ? 1.0 : -1.0;
        };
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    EXPECT_NEAR(element(v, k, a, b), c.z * r3 * eps(k, a, b), 1e-12 * c.z * r3)
                        << c.a << " " << k << a << b;
    }
}

TEST(So1e, OneCentreKeepsOnlyPairsOnOneAtom) {
    OUTPUT = Output{};
    OUTPUT.itol = 20;
    const int n = build({{1, 0, 0, 0}, {1, 0, 0, 1.4}}, {{1, 2, {0.9}, {1.0}, {}}, {2, 2, {0.7}, {1.0}, {}}});
    const std::vector<double> zeff = {1.0, 1.0};
    const Ints all = compute(n, zeff), one = compute(n, zeff, 1);
    bool cross = false;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) {
                // Functions 0 to 2 are the p shell of the first atom and 3 to 5 that of the
                // second: (5,3) is a one-centre pair, (4,1) is not.
                const bool same = (i < 3) == (j < 3);
                if (same)
                    EXPECT_DOUBLE_EQ(element(one, k, i, j), element(all, k, i, j));
                else
                    EXPECT_EQ(element(one, k, i, j), 0.0);
                cross = cross || (!same && std::fabs(element(all, k, i, j)) > 1e-3);
            }
    EXPECT_TRUE(cross);  // the two-centre elements are there without the one-centre option
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// Moving electron 2 by T gives +(r1 - r2)_a / r12^3 and moving B gives minus the gradient of j, so
// one minus sign is left, which is the sign so2e_quartet carries.
TEST_F(So1eLibint, TwoElectronQuartetsMatchDifferencesOfCoulombIntegrals) {
    // -<i k| ((r1 - r2) x grad_1)_c / r12^3 |j l> = eps(c, a, b) d/dT_a d/dB_b (ij|kl), T moving
    // the electron-2 pair (K and L together) and B the centre of J.
    OUTPUT = Output{};
    OUTPUT.itol = 20;
    const int n =
        build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}, {6, -0.8, 0.5, 0.6}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                                                {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                                                                {2, 1, {0.9}, {1.0}, {}},
                                                                                {2, 3, {0.8}, {1.0}, {}},
                                                                                {3, 2, {0.6}, {1.0}, {}}});
    (void)n;
    setpnrm();
    const testing_shells::Mapped m = testing_shells::map_basis();
    // The quartets use shell numbers from 1 both for so2e_quartet and, less one, as indices into
    // m.shells. An L shell would split in two there and shift all later shells.
    ASSERT_EQ(m.shells.size(), size_t(NSHEL.nshell));  // no L shells: one libint2 shell each
    // Two primitives and angular momentum 2 are the largest in the basis above; a longer
    // contraction or an f shell needs larger limits here.
    libint_ref::Engine engine(libint_ref::Operator::coulomb, 2, 2, 0);
    const auto& buf = engine.results();
    const double h = 2e-3;
    const double step[4] = {-2 * h, -h, h, 2 * h}, weight[4] = {1, -8, 8, -1};
    // Six is the number of Cartesian d functions, the largest shell here. It is the stride of all
    // four indices, so smaller shells leave gaps in the block.
    const int nc = 6;
    int checked = 0;
    double worst = 0;
    // Shell quartets with repeated shells and all on one atom included.
    const int quartets[][4] = {{1, 1, 1, 1}, {2, 1, 2, 2}, {2, 2, 1, 1}, {4, 3, 5, 1},
                               {5, 2, 4, 4}, {3, 4, 2, 5}, {2, 4, 2, 2}, {1, 5, 3, 3}};
    for (const auto& qt : quartets) {
        std::vector<double> block(size_t(3 * nc * nc * nc * nc), 0.0);
        so2e_quartet(qt[0], qt[1], qt[2], qt[3], block.data(), nc);
        const korvid::libint_ref::Shell* s[4];
        for (int t = 0; t < 4; ++t) s[t] = &m.shells[size_t(qt[t] - 1)];
        const int ns[4] = {int(s[0]->size()), int(s[1]->size()), int(s[2]->size()), int(s[3]->size())};
        const int tot = ns[0] * ns[1] * ns[2] * ns[3];
        std::vector<double> d[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                if (a == b) continue;
                d[a][b].assign(size_t(tot), 0.0);
                for (int p = 0; p < 4; ++p)
                    for (int q = 0; q < 4; ++q) {
                        korvid::libint_ref::Shell sj = *s[1], sk = *s[2], sl = *s[3];
                        auto shift = [](korvid::libint_ref::Shell& x, int c, double by) {
                            std::array<double, 3> o = x.O;
                            o[size_t(c)] += by;
                            x.move(o);
                        };
                        // K and L take the same step, which displaces the whole electron-2
                        // distribution; moving one alone would differentiate only that function.
                        shift(sk, a, step[p]);
                        shift(sl, a, step[p]);
                        shift(sj, b, step[q]);
                        engine.compute(*s[0], sj, sk, sl);
                        const double wt = weight[p] * weight[q] / (144 * h * h);
                        for (int f = 0; f < tot; ++f) d[a][b][size_t(f)] += wt * buf[0][f];
                    }
            }
        for (int f0 = 0; f0 < ns[0]; ++f0)
            for (int f1 = 0; f1 < ns[1]; ++f1)
                for (int f2 = 0; f2 < ns[2]; ++f2)
                    for (int f3 = 0; f3 < ns[3]; ++f3) {
                        const int g[4] = {m.shell_first[size_t(qt[0] - 1)] + f0, m.shell_first[size_t(qt[1] - 1)] + f1,
                                          m.shell_first[size_t(qt[2] - 1)] + f2, m.shell_first[size_t(qt[3] - 1)] + f3};
                        int c[4];  // component within the korvid shell
                        double fac = 1;
                        for (int t = 0; t < 4; ++t) {
                            // kloc is the 1-based number of the shell's first function, so one is
                            // taken off before subtracting it from the 0-based AO index.
                            c[t] = m.to_korvid[size_t(g[t])] - (NSHEL.kloc[qt[t]] - 1);
                            fac *= m.factor[size_t(g[t])];
                        }
                        // With the same shell twice in the first pair the values are
                        // antisymmetric: equal components give zero and the swapped order only
                        // changes sign, so just c[0] > c[1] is compared.
                        if (qt[0] == qt[1] && c[1] >= c[0]) continue;
                        // The second pair is symmetric, so its equal components are real values
                        // and stay in the comparison.
                        if (qt[2] == qt[3] && c[3] > c[2]) continue;
                        // libint2 runs the last index fastest, whereas the quartet block runs the
                        // operator component fastest and then i, j, k, l. Components (1,0,2,0)
                        // start at 3 * (1 + 6 * 6 * 2) = 219.
                        const size_t f = size_t(((f0 * ns[1] + f1) * ns[2] + f2) * ns[3] + f3);
                        const double ref[3] = {fac * (d[1][2][f] - d[2][1][f]), fac * (d[2][0][f] - d[0][2][f]),
                                               fac * (d[0][1][f] - d[1][0][f])};
                        const double* v =
                            &block[3 * (size_t(c[0]) +
                                        size_t(nc) *
                                            (size_t(c[1]) + size_t(nc) * (size_t(c[2]) + size_t(nc) * size_t(c[3]))))];
                        for (int x = 0; x < 3; ++x) {
                            EXPECT_NEAR(v[x], ref[x], 2e-7 * (1 + std::fabs(ref[x])))
                                << qt[0] << qt[1] << qt[2] << qt[3] << " comp " << x << " (" << c[0] << c[1] << c[2]
                                << c[3] << ")";
                            worst = std::max(worst, std::fabs(v[x] - ref[x]) / (1 + std::fabs(ref[x])));
                            if (std::fabs(ref[x]) > 1e-3) ++checked;
                        }
                    }
    }
    // Comparing zeros with zeros would pass trivially, so more than 200 reference values over the
    // eight quartets must exceed 1e-3 in size.
    EXPECT_GT(checked, 200);
    std::ostringstream w;
    w << worst;
    RecordProperty("worst_relative_difference", w.str());
}

}  // namespace
}  // namespace korvid
