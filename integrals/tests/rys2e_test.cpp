// The general Rys two-electron engine quartet by quartet against libint2 (conversion of
// normalisation and component order in libint_map.h), and its own contracts: positions in the
// caller's shell order, only the triangles of same-shell pairs, degeneracy factor, class factors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/records/nlrc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Mapped;

// Three centres; contracted and single-primitive shells, two L shells, d to h.
int eri_basis() {
    return testing_shells::build(
        {{6, 0.1, -0.2, 0.3}, {7, 1.4, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}},
        {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
         {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
         {2, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
         {2, 4, {0.761}, {1.0}, {}},
         {3, 0, {0.5, 0.08}, {0.3, 0.8}, {0.5, 0.6}},
         {3, 5, {0.9}, {1.0}, {}},
         {1, 6, {1.3}, {1.0}, {}}});
}

struct Quartet {
    int sh[4];
    std::vector<double> buf;
};

// Runs the engine as the quartet loop does; the buffer holds n^4 doubles.
Quartet compute(int i, int j, int k, int l, double qq4 = 1.0) {
    Quartet q{{i, j, k, l}, {}};
    const int n = SHLEXC.nangm;
    q.buf.assign(size_t(n) * n * n * n, 0.0);
    static std::vector<double> work(RYS_PAIR_WORK);
    SHLNOS.qq4 = qq4;
    shells(1, i, j, k, l, true);
    shells(2, i, j, k, l, true);
    ijprim(work.data());
    if (NSHEL.ktype[i] == 1 && NSHEL.ktype[j] == 1 && NSHEL.ktype[k] == 1 && NSHEL.ktype[l] == 1 &&
        NSHEL.kmin[i] == 1 && NSHEL.kmin[j] == 1 && NSHEL.kmin[k] == 1 && NSHEL.kmin[l] == 1)
        s0000(q.buf.data(), work.data());
    else
        genral(q.buf.data(), work.data());
    return q;
}

// Index of component pair (a, b) of shells (s, t) in the engine's enumeration (triangle when same).
int pair_index(int s, int t, int a, int b) {
    const int nb = NSHEL.kmax[t] - NSHEL.kmin[t] + 1;
    const int ia = a - NSHEL.kmin[s], ib = b - NSHEL.kmin[t];
    return s == t ? ia * (ia + 1) / 2 + ib : ia * nb + ib;
}

// Whether the engine produces (a b | c d) of quartet (i j | k l) in the caller's order.
bool produced(const int* sh, int a, int b, int c, int d) {
    if (sh[0] == sh[1] && b > a) return false;
    if (sh[2] == sh[3] && d > c) return false;
    if (sh[0] == sh[2] && sh[1] == sh[3]) {
        // Pairs are enumerated with the higher-type shell first.
        if (NSHEL.ktype[sh[0]] < NSHEL.ktype[sh[1]]) return pair_index(sh[1], sh[0], d, c) <= pair_index(sh[1], sh[0], b, a);
        return pair_index(sh[2], sh[3], c, d) <= pair_index(sh[0], sh[1], a, b);
    }
    return true;
}

class RysEngineVsLibint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        OUTPUT = Output{};
        SHLT = Shlt{};
        eri_basis();
        set_quartet_layout();
        m_ = testing_shells::map_basis();
        int maxl = 0;
        size_t maxp = 0;
        for (const auto& s : m_.shells) {
            maxl = std::max(maxl, s.contr[0].l);
            maxp = std::max(maxp, s.alpha.size());
        }
        engine_ = korvid::libint_ref::Engine(korvid::libint_ref::Operator::coulomb, maxp, maxl, 0, 1e-30);
    }

    // Compares every component of a computed quartet with libint2; returns the number checked.
    int check(const Quartet& q, double scale, double factor_power = 1.0) {
        const int n = SHLEXC.nangm;
        std::vector<std::vector<int>> subs(4);
        for (int x = 0; x < 4; ++x)
            for (size_t s = 0; s < m_.shells.size(); ++s)
                if (m_.korvid_shell[s] == q.sh[x]) subs[x].push_back(int(s));
        std::vector<char> seen(q.buf.size(), 0);
        int checked = 0;
        for (int s1 : subs[0])
            for (int s2 : subs[1])
                for (int s3 : subs[2])
                    for (int s4 : subs[3]) {
                        engine_.compute(m_.shells[s1], m_.shells[s2], m_.shells[s3], m_.shells[s4]);
                        const double* v = engine_.results()[0];
                        const int n1 = int(m_.shells[s1].size()), n2 = int(m_.shells[s2].size()),
                                  n3 = int(m_.shells[s3].size()), n4 = int(m_.shells[s4].size());
                        for (int f1 = 0; f1 < n1; ++f1)
                            for (int f2 = 0; f2 < n2; ++f2)
                                for (int f3 = 0; f3 < n3; ++f3)
                                    for (int f4 = 0; f4 < n4; ++f4) {
                                        const int g[4] = {m_.shell_first[s1] + f1, m_.shell_first[s2] + f2,
                                                          m_.shell_first[s3] + f3, m_.shell_first[s4] + f4};
                                        int comp[4];
                                        size_t pos = 0;
                                        double fac = 1;
                                        for (int x = 0; x < 4; ++x) {
                                            const int sh = q.sh[x];
                                            comp[x] = NSHEL.kmin[sh] + (m_.to_korvid[g[x]] + 1 - NSHEL.kloc[sh]);
                                            pos = pos * n + (comp[x] - NSHEL.kmin[sh]);
                                            fac *= std::pow(m_.factor[g[x]], factor_power);
                                        }
                                        if (!produced(q.sh, comp[0], comp[1], comp[2], comp[3])) continue;
                                        const double ref = (v ? v[((f1 * n2 + f2) * n3 + f3) * n4 + f4] : 0.0) * fac * scale;
                                        seen[pos] = 1;
                                        ++checked;
                                        EXPECT_NEAR(q.buf[pos], ref, 1e-12 * std::max(1.0, std::fabs(ref)))
                                            << "(" << q.sh[0] << q.sh[1] << "|" << q.sh[2] << q.sh[3] << ") components "
                                            << comp[0] << " " << comp[1] << " " << comp[2] << " " << comp[3];
                                    }
                    }
        // Nothing is written outside the quartet's produced positions.
        for (size_t p = 0; p < q.buf.size(); ++p)
            if (!seen[p]) {
                EXPECT_EQ(q.buf[p], 0.0) << "stray write at " << p;
            }
        return checked;
    }

    Mapped m_;
    korvid::libint_ref::Engine engine_;
};

// Every quartet of the basis in every shell order: swapped pairs, same-shell triangles,
// bra = ket, L shells, contractions of one to three primitives, up to (hh|hh).
TEST_F(RysEngineVsLibint, EveryQuartetMatches) {
    const int ns = NSHEL.nshell;
    for (int i = 1; i <= ns; ++i)
        for (int j = 1; j <= ns; ++j)
            for (int k = 1; k <= ns; ++k)
                for (int l = 1; l <= ns; ++l) {
                    if ((i + j + k + l) % 3 != 0 && !(i == k && j == l)) continue;  // keeps the run short
                    EXPECT_GT(check(compute(i, j, k, l), 1.0), 0);
                }
}

// The long-range pass: erf(mu r12)/r12 in place of 1/r12, against libint2's erf-attenuated
// Coulomb operator, for the mu of LC-BLYP and a steeper one; the s0000 path and the general path.
TEST_F(RysEngineVsLibint, AttenuatedOperatorMatches) {
    size_t maxp = 0;
    int maxl = 0;
    for (const auto& s : m_.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    const int ns = NSHEL.nshell;
    for (double mu : {0.33, 2.5}) {
        engine_ = korvid::libint_ref::Engine(korvid::libint_ref::Operator::erf_coulomb, maxp, maxl, 0, 1e-30);
        engine_.set_params(mu);
        NLRC.lrcop = 1;
        NLRC.emu = mu;
        NLRC.emu2 = mu * mu;
        for (int i = 1; i <= ns; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= ns; ++k)
                    for (int l = 1; l <= ns; ++l) {
                        if ((i * 7 + j * 5 + k * 3 + l) % 4 != 0 && !(i == k && j == l)) continue;
                        EXPECT_GT(check(compute(i, j, k, l), 1.0), 0);
                    }
        check(compute(7, 7, 7, 7), 1.0);  // single-primitive s shells: the closed-form path
    }
    NLRC = Nlrc{};
}

// Quartets of single primitives: without L shells the sum of the one primitive quartet is
// gathered with the two-dimensional transfers per root, with L shells it takes the per-primitive
// path. Every quartet of single-primitive L, s, p, d and f shells in every order, with the pairs
// (LL|LL) and (Ld|Ld) of one shell pair, against libint2.
TEST_F(RysEngineVsLibint, SinglePrimitiveQuartetsWithLShells) {
    testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 1.4, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}},
                          {{1, 0, {0.42}, {1.0}, {1.0}},
                           {2, 0, {0.95}, {1.0}, {1.0}},
                           {2, 3, {0.8}, {1.0}, {}},
                           {3, 1, {0.3}, {1.0}, {}},
                           {1, 2, {0.66}, {1.0}, {}},
                           {3, 4, {0.7}, {1.0}, {}}});
    set_quartet_layout();
    m_ = testing_shells::map_basis();
    engine_ = korvid::libint_ref::Engine(korvid::libint_ref::Operator::coulomb, 1, 3, 0, 1e-30);
    const int ns = NSHEL.nshell;
    for (int i = 1; i <= ns; ++i)
        for (int j = 1; j <= ns; ++j)
            for (int k = 1; k <= ns; ++k)
                for (int l = 1; l <= ns; ++l) EXPECT_GT(check(compute(i, j, k, l, 0.5), 0.5), 0);
}

TEST_F(RysEngineVsLibint, DegeneracyFactorScalesTheQuartet) {
    for (double qq4 : {0.5, 0.125}) {
        check(compute(3, 2, 5, 1, qq4), qq4);
        check(compute(1, 1, 1, 1, qq4), qq4);
    }
}

// NORMF = NORMP = 1: every class factor is 1, so the components keep libint2's normalisation.
TEST_F(RysEngineVsLibint, NoClassFactorsWhenNormalisationIsOff) {
    OUTPUT.normf = 1;
    OUTPUT.normp = 1;
    check(compute(6, 3, 4, 7), 1.0, 0.0);
    check(compute(4, 4, 3, 2), 1.0, 0.0);
}

// (ss|ss) of single primitives at four centres in closed form:
// 2 pi^(5/2) c1 c2 c3 c4 exp(-k - k') F0(T) / (zeta eta sqrt(zeta + eta)).
TEST(RysEngine, SsssClosedForm) {
    OUTPUT = Output{};
    SHLT = Shlt{};
    const double ex[4] = {0.9, 0.4, 1.7, 0.25};
    const double at[4][3] = {{0, 0, 0}, {0.5, -0.3, 1.1}, {-0.7, 0.9, 0.2}, {1.3, 0.4, -0.6}};
    testing_shells::build({{1, at[0][0], at[0][1], at[0][2]}, {1, at[1][0], at[1][1], at[1][2]},
                           {1, at[2][0], at[2][1], at[2][2]}, {1, at[3][0], at[3][1], at[3][2]}},
                          {{1, 1, {ex[0]}, {1.0}, {}}, {2, 1, {ex[1]}, {1.0}, {}}, {3, 1, {ex[2]}, {1.0}, {}},
                           {4, 1, {ex[3]}, {1.0}, {}}});
    set_quartet_layout();
    double c[4], d2ab = 0, d2cd = 0, p[3], q[3];
    for (int x = 0; x < 4; ++x) c[x] = std::pow(2 * ex[x] / M_PI, 0.75);
    const double z = ex[0] + ex[1], e = ex[2] + ex[3];
    for (int k = 0; k < 3; ++k) {
        d2ab += (at[0][k] - at[1][k]) * (at[0][k] - at[1][k]);
        d2cd += (at[2][k] - at[3][k]) * (at[2][k] - at[3][k]);
        p[k] = (ex[0] * at[0][k] + ex[1] * at[1][k]) / z;
        q[k] = (ex[2] * at[2][k] + ex[3] * at[3][k]) / e;
    }
    const double rho = z * e / (z + e);
    const double t = rho * ((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    const double f0 = 0.5 * std::sqrt(M_PI / t) * std::erf(std::sqrt(t));
    const double ref = 2 * std::pow(M_PI, 2.5) * c[0] * c[1] * c[2] * c[3] *
                       std::exp(-ex[0] * ex[1] * d2ab / z - ex[2] * ex[3] * d2cd / e) * f0 / (z * e * std::sqrt(z + e));
    EXPECT_NEAR(compute(1, 2, 3, 4).buf[0], ref, 1e-14 * ref);
    EXPECT_NEAR(compute(1, 2, 3, 4, 0.25).buf[0], 0.25 * ref, 1e-14 * ref);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// i shells lie beyond libint2's angular limit here; the engine's own paths must agree under the
// eight permutations of a quartet: exchanged shells within a pair take the transfer relations
// the other way round, and bra/ket exchange swaps the recurrences.
TEST(RysEngine, IShellQuartetsKeepPermutationalSymmetry) {
    OUTPUT = Output{};
    SHLT = Shlt{};
    testing_shells::build({{8, 0.0, 0.1, -0.2}, {7, 1.2, -0.4, 0.9}, {1, -0.8, 1.1, 0.5}},
                          {{1, 7, {1.9, 0.6}, {0.4, 0.7}, {}},
                           {2, 7, {1.1}, {1.0}, {}},
                           {3, 0, {0.9, 0.2}, {0.4, 0.7}, {0.3, 0.8}},
                           {2, 3, {0.7}, {1.0}, {}}});
    set_quartet_layout();
    const int n = SHLEXC.nangm;
    ASSERT_EQ(n, 28);
    auto value = [&](const Quartet& q, int a, int b, int c, int d) {
        const int* s = q.sh;
        return q.buf[(((size_t(a - NSHEL.kmin[s[0]]) * n + (b - NSHEL.kmin[s[1]])) * n + (c - NSHEL.kmin[s[2]])) * n) +
                     (d - NSHEL.kmin[s[3]])];
    };
    const Quartet ref = compute(1, 3, 2, 4);
    const Quartet perms[3] = {compute(3, 1, 2, 4), compute(2, 4, 1, 3), compute(4, 2, 3, 1)};
    double largest = 0;
    for (int a = NSHEL.kmin[1]; a <= NSHEL.kmax[1]; ++a)
        for (int b = NSHEL.kmin[3]; b <= NSHEL.kmax[3]; ++b)
            for (int c = NSHEL.kmin[2]; c <= NSHEL.kmax[2]; ++c)
                for (int d = NSHEL.kmin[4]; d <= NSHEL.kmax[4]; ++d) {
                    const double v = value(ref, a, b, c, d);
                    const double tol = 1e-12 * std::max(1.0, std::fabs(v));
                    largest = std::max(largest, std::fabs(v));
                    ASSERT_NEAR(value(perms[0], b, a, c, d), v, tol);
                    ASSERT_NEAR(value(perms[1], c, d, a, b), v, tol);
                    ASSERT_NEAR(value(perms[2], d, c, b, a), v, tol);
                }
    EXPECT_GT(largest, 1e-3);
    // Four i shells need all 13 roots.
    shells(1, 1, 2, 1, 2, true);
    shells(2, 1, 2, 1, 2, true);
    EXPECT_EQ(ROOT.nroots, 13);
}

}  // namespace
}  // namespace korvid
