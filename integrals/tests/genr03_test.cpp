// The rotated-axis d-shell engine against libint2 (conversion of normalisation and component order
// in libint_map.h): every class 7-21 in every caller order, with s, p, L and contracted d shells,
// on coincident, parallel and collinear centres; its order rule and the back-rotation's contract.
#include "integrals/genr03.h"
#include "integrals/genr03_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

void load_table() {
    if (fmt_loaded()) return;
    ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 1);
    set_unit_stream(6, stdout);
    eripre();
}

// Atoms: 4 lies on the line through 1 and 2; 5 - 3 is parallel to 2 - 1.
// Shells: 1 s(1), 2 L(2), 3 p(3), 4 d(1), 5 d(2, two terms), 6 d(4), 7 d(5), 8 L(5), 9 d(3, 30 terms),
// 10 L(4) whose first term has no p part.
int spd_basis() {
    const double a1[3] = {0.1, -0.2, 0.3}, a2[3] = {1.4, 0.7, -0.9}, a3[3] = {-1.1, 1.2, 1.0};
    double a4[3], a5[3];
    for (int c = 0; c < 3; ++c) {
        a4[c] = a1[c] + 2.3 * (a2[c] - a1[c]);
        a5[c] = a3[c] + 0.7 * (a2[c] - a1[c]);
    }
    std::vector<double> ex30, c30;
    for (int i = 0; i < 30; ++i) {
        ex30.push_back(0.08 * std::pow(1.5, i));
        c30.push_back(0.1 + 0.02 * ((i * 7) % 11));
    }
    return testing_shells::build(
        {{6, a1[0], a1[1], a1[2]},
         {7, a2[0], a2[1], a2[2]},
         {1, a3[0], a3[1], a3[2]},
         {1, a4[0], a4[1], a4[2]},
         {1, a5[0], a5[1], a5[2]}},
        {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
         {2, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
         {3, 2, {1.097, 0.318}, {0.6, 0.5}, {}},
         {1, 3, {0.8}, {1.0}, {}},
         {2, 3, {2.3, 0.52}, {0.45, 0.7}, {}},
         {4, 3, {1.1}, {1.0}, {}},
         {5, 3, {0.65}, {1.0}, {}},
         {5, 0, {2.1, 0.41}, {0.4, 0.7}, {0.5, 0.6}},
         {3, 3, ex30, c30, {}},
         {4, 0, {1.7, 0.45}, {0.5, 0.6}, {0.0, 1.0}}});
}

class Genr03VsLibint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        load_table();
        build_reference();
    }
    void TearDown() override {
        BOYS_SOURCE = BoysSource::table;
        NLRC_OVERRIDE = NlrcOverride{};
        INTAC2 = Intac2{};
    }

    // The shell table and the operator of the reference; libint2's integrals of a shell quartet
    // are made when a test first compares it (see need()).
    void build_reference(korvid::libint_ref::Operator op = korvid::libint_ref::Operator::coulomb, double mu = 0.0) {
        n_ = spd_basis();
        for (int sh = 1; sh <= NSHEL.nshell; ++sh)
            for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
                MAXC.prim[size_t(p)] = std::max({std::fabs(NSHEL.cs[size_t(p)]), std::fabs(NSHEL.cp[size_t(p)]),
                                                 std::fabs(NSHEL.cd[size_t(p)])});
        // No primitive quartet is dropped: the comparison is of the integrals themselves.
        INTAC2.v = {1e-17, 1e-17, 50.0, 0.0};
        m_ = testing_shells::map_basis();
        size_t maxp = 0;
        for (const auto& s : m_.shells) maxp = std::max(maxp, s.alpha.size());
        engine_ = korvid::libint_ref::Engine(op, maxp, 2, 0, 1e-30);
        if (op == korvid::libint_ref::Operator::erf_coulomb) engine_.set_params(mu);
        ref_.assign(size_t(n_) * n_ * n_ * n_, 0.0);
        made_.clear();
        libint_shells_.assign(size_t(NSHEL.nshell) + 1, {});
        for (size_t s = 0; s < m_.shells.size(); ++s) libint_shells_[size_t(m_.korvid_shell[s])].push_back(s);
    }

    // libint2's integrals of the shell quartet (i j | k l) of the table, in the caller's order,
    // into ref_ (an L shell is two libint2 shells).
    void need(int i, int j, int k, int l) {
        if (!made_.insert({i, j, k, l}).second) return;
        for (size_t s1 : libint_shells_[size_t(i)])
            for (size_t s2 : libint_shells_[size_t(j)])
                for (size_t s3 : libint_shells_[size_t(k)])
                    for (size_t s4 : libint_shells_[size_t(l)]) {
                        engine_.compute(m_.shells[s1], m_.shells[s2], m_.shells[s3], m_.shells[s4]);
                        const double* v = engine_.results()[0];
                        if (!v) continue;
                        const size_t n1 = m_.shells[s1].size(), n2 = m_.shells[s2].size(), n3 = m_.shells[s3].size(),
                                     n4 = m_.shells[s4].size();
                        for (size_t f1 = 0; f1 < n1; ++f1)
                            for (size_t f2 = 0; f2 < n2; ++f2)
                                for (size_t f3 = 0; f3 < n3; ++f3)
                                    for (size_t f4 = 0; f4 < n4; ++f4) {
                                        const int g[4] = {m_.shell_first[s1] + int(f1), m_.shell_first[s2] + int(f2),
                                                          m_.shell_first[s3] + int(f3), m_.shell_first[s4] + int(f4)};
                                        double fac = 1;
                                        size_t pos = 0;
                                        for (int x = 0; x < 4; ++x) {
                                            fac *= m_.factor[size_t(g[x])];
                                            pos = pos * size_t(n_) + size_t(m_.to_korvid[size_t(g[x])]);
                                        }
                                        ref_[pos] = v[((f1 * n2 + f2) * n3 + f3) * n4 + f4] * fac;
                                    }
                    }
    }

    double reference(int i, int j, int k, int l) const { return ref_[((size_t(i) * n_ + j) * n_ + k) * n_ + l]; }

    // Runs genr03 on the caller's quartet and returns the largest deviation from libint2 relative
    // to the quartet's largest integral, reading every caller component through FLIPS.
    double deviation(int i, int j, int k, int l, double qf = 1.0) {
        need(i, j, k, l);
        SHLG70.sh = {i, j, k, l, 0, 0, 0, 0};
        SHLNOS.qq4 = qf;
        std::fill(blk_, blk_ + 1296, 0.0);
        genr03(blk_);
        static const int STRIDE[4] = {216, 36, 6, 1};
        const int sh[4] = {i, j, k, l};
        double big = 0, dev = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int a = NSHEL.kmin[i]; a <= NSHEL.kmax[i]; ++a)
                for (int b = NSHEL.kmin[j]; b <= NSHEL.kmax[j]; ++b)
                    for (int c = NSHEL.kmin[k]; c <= NSHEL.kmax[k]; ++c)
                        for (int d = NSHEL.kmin[l]; d <= NSHEL.kmax[l]; ++d) {
                            const int comp[4] = {a, b, c, d};
                            int at = 0, fn[4];
                            for (int m = 0; m < 4; ++m) {
                                const int kt = NSHEL.ktype[sh[m]];
                                const int ec = kt == 3 ? comp[m] - 5 : comp[m] - 1;
                                at += STRIDE[FLIPS.f[0][size_t(m)] - 1] * ec;
                                fn[m] = NSHEL.kloc[sh[m]] + comp[m] - NSHEL.kmin[sh[m]] - 1;
                            }
                            const double ref = qf * reference(fn[0], fn[1], fn[2], fn[3]);
                            if (pass == 0) big = std::max(big, std::fabs(ref));
                            else
                                dev = std::max(dev, std::fabs(blk_[at] - ref) / (big > 1e-14 ? big : 1.0));
                        }
        return dev;
    }

    // Every ordered quartet of shells 1-8 with a d shell; returns the largest deviation and
    // records the classes met.
    double all_quartets(double tol) {
        double worst = 0;
        classes_.clear();
        for (int i = 1; i <= 8; ++i)
            for (int j = 1; j <= 8; ++j)
                for (int k = 1; k <= 8; ++k)
                    for (int l = 1; l <= 8; ++l) {
                        if (std::max({NSHEL.ktype[i], NSHEL.ktype[j], NSHEL.ktype[k], NSHEL.ktype[l]}) != 3) continue;
                        const double d = deviation(i, j, k, l);
                        EXPECT_LT(d, tol) << "(" << i << " " << j << "|" << k << " " << l << ")";
                        worst = std::max(worst, d);
                        int t[4] = {NSHEL.ktype[i] - 1, NSHEL.ktype[j] - 1, NSHEL.ktype[k] - 1, NSHEL.ktype[l] - 1},
                            at[4];
                        classes_.insert(genr03_order(t, at));
                    }
        return worst;
    }

    int n_ = 0;
    testing_shells::Mapped m_;
    std::vector<double> ref_;
    korvid::libint_ref::Engine engine_;
    std::set<std::array<int, 4>> made_;
    std::vector<std::vector<size_t>> libint_shells_;
    std::set<int> classes_;
    double blk_[1296];
};

// Every class 7-21 in every caller order, p and L shells, one- and two-term d shells, coincident,
// parallel and collinear centres: exact Boys values give libint2's integrals to 1e-12 of each
// quartet's largest; the table within its own error.
TEST_F(Genr03VsLibint, EveryQuartetOfEveryClass) {
    BOYS_SOURCE = BoysSource::reference;
    const double exact = all_quartets(1e-12);
    EXPECT_EQ(classes_.size(), 15u);
    BOYS_SOURCE = BoysSource::table;
    const double table = all_quartets(5e-11);
    std::printf("largest deviation from libint2: %.2e with exact F_m, %.2e with the table\n", exact, table);
}

// A 30-term d shell in every class position it can take, and the quartet factor.
TEST_F(Genr03VsLibint, LongContractionAndQuartetFactor) {
    BOYS_SOURCE = BoysSource::reference;
    for (auto q : std::vector<std::array<int, 4>>{
             {9, 1, 1, 1}, {9, 2, 3, 1}, {9, 5, 2, 8}, {9, 4, 5, 6}, {9, 9, 2, 4}, {9, 2, 9, 2}, {9, 9, 9, 9}})
        EXPECT_LT(deviation(q[0], q[1], q[2], q[3]), 1e-12) << q[0] << q[1] << q[2] << q[3];
    EXPECT_LT(deviation(5, 2, 4, 8, 0.25), 1e-12);
    EXPECT_LT(deviation(3, 6, 2, 7, 3.0), 1e-12);
}

// The attenuated operator erf(mu r12)/r12 against libint2's erf-attenuated Coulomb operator.
TEST_F(Genr03VsLibint, AttenuatedOperator) {
    const double mu = 0.4;
    build_reference(korvid::libint_ref::Operator::erf_coulomb, mu);
    NLRC_OVERRIDE = NlrcOverride{true, 1, mu * mu};
    BOYS_SOURCE = BoysSource::reference;
    for (auto q : std::vector<std::array<int, 4>>{
             {4, 1, 1, 1}, {2, 5, 3, 6}, {7, 8, 5, 2}, {4, 5, 6, 7}, {8, 6, 5, 5}, {5, 6, 6, 7}})
        EXPECT_LT(deviation(q[0], q[1], q[2], q[3]), 1e-12) << q[0] << q[1] << q[2] << q[3];
}


// The order rule: pairs ranked ss < sp < pp < sd < pd < dd, the lower pair in the bra, the lower
// type first inside a pair, equal ranks and equal types left in place.
TEST(Genr03Order, ExamplesOfTheRule) {
    struct Case {
        int t[4], at[4], cls, flips[4];
    };
    const Case cases[] = {{{2, 0, 0, 0}, {2, 3, 1, 0}, 7, {4, 3, 1, 2}},  {{0, 2, 1, 0}, {3, 2, 0, 1}, 9, {3, 4, 2, 1}},
                          {{1, 2, 0, 2}, {2, 3, 0, 1}, 15, {3, 4, 1, 2}}, {{2, 1, 2, 1}, {1, 0, 3, 2}, 19, {2, 1, 4, 3}},
                          {{0, 2, 0, 2}, {0, 1, 2, 3}, 12, {1, 2, 3, 4}}, {{2, 0, 2, 0}, {1, 0, 3, 2}, 12, {2, 1, 4, 3}},
                          {{0, 2, 2, 0}, {0, 1, 3, 2}, 12, {1, 2, 4, 3}}, {{2, 2, 2, 2}, {0, 1, 2, 3}, 21, {1, 2, 3, 4}},
                          {{2, 2, 1, 2}, {2, 3, 0, 1}, 20, {3, 4, 1, 2}}, {{1, 1, 0, 2}, {0, 1, 2, 3}, 13, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        int at[4];
        EXPECT_EQ(genr03_order(c.t, at), c.cls);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(at[p], c.at[p]) << c.cls;
            EXPECT_EQ(c.flips[c.at[p]], p + 1) << c.cls;
        }
    }
}

// Local-frame assembly and back-rotation on hand-made inputs.
TEST(Genr03Assembly, ClassSevenFromOneIntermediate) {
    KI4.k.fill(0.0);
    KI4.k[1] = 1.0;
    double out[1296];
    std::fill(out, out + 1296, 5.0);
    const double p = 0.7, q = -1.3;
    mcdv(7, out, p, q);
    const double want[6] = {p * p, 0, q * q, 0, p * q, 0};
    for (int w = 0; w < 6; ++w) EXPECT_DOUBLE_EQ(out[w], want[w]) << w;
    for (int w = 6; w < 1296; ++w) ASSERT_EQ(out[w], 5.0) << w;
}

// The generated straight-line assembly of every class assembled in one stage gives the very bits
// of the term-table walk, for a general ket direction, a ket along the bra axis (P = 0) and C = D
// (the constant-term routine), and writes no word outside the class's block.
TEST(Genr03Assembly, StraightLineGivesTheBitsOfTheTableWalk) {
    for (int e = 0; e < int(KI4.k.size()); ++e) KI4.k[size_t(e)] = std::sin(1.7 * e + 0.3) * (1.0 + (e % 7));
    const double pq[][2] = {{0.83, -1.27}, {0.0, 2.1}, {0.0, 0.0}, {-0.0, -0.0}};
    for (int cls = 7; cls <= 21; ++cls)
        for (const auto& x : pq) {
            if (g03::FACTORED[cls - 7].nab > 0) continue;
            double a[1296], b[1296];
            std::fill(a, a + 1296, 9.0);
            std::fill(b, b + 1296, 9.0);
            mcdv(cls, a, x[0], x[1]);
            mcdv_walk(cls, b, x[0], x[1]);
            for (int w = 0; w < 1296; ++w)
                ASSERT_EQ(a[w], b[w]) << "class " << cls << " word " << w << " P " << x[0] << " Q " << x[1];
        }
}

// The two-stage assembly sums the same terms in another order: every word agrees with the term-table
// walk to rounding, measured against the sum of the magnitudes of the word's terms, for a general ket
// direction, P = 0, Q = 0 and C = D; it writes every word of the class's block and none outside.
TEST(Genr03Assembly, TwoStageAgreesWithTheTableWalk) {
    for (int e = 0; e < int(KI4.k.size()); ++e) KI4.k[size_t(e)] = std::sin(1.7 * e + 0.3) * (1.0 + (e % 7));
    const double pq[][2] = {{0.83, -1.27}, {0.0, 2.1}, {1.9, 0.0}, {-1.4, 0.6}, {0.0, 0.0}};
    static const int T[15][4] = {{0, 0, 0, 2}, {0, 0, 1, 2}, {0, 1, 0, 2}, {0, 0, 2, 2}, {0, 1, 1, 2},
                                 {0, 2, 0, 2}, {1, 1, 0, 2}, {0, 1, 2, 2}, {0, 2, 1, 2}, {1, 1, 1, 2},
                                 {0, 2, 2, 2}, {1, 1, 2, 2}, {1, 2, 1, 2}, {1, 2, 2, 2}, {2, 2, 2, 2}};
    int two_stage = 0;
    for (int cls = 7; cls <= 21; ++cls) {
        if (g03::FACTORED[cls - 7].nab == 0) continue;
        ++two_stage;
        const g03::ClassTable& t = g03::CLASS_TABLES[cls - 7];
        for (const auto& x : pq) {
            double a[1296], b[1296], size[1296] = {};
            std::fill(a, a + 1296, 9.0);
            std::fill(b, b + 1296, 9.0);
            mcdv(cls, a, x[0], x[1]);
            mcdv_walk(cls, b, x[0], x[1]);
            for (int i = 0; i < t.nterm; ++i) {
                const g03::Term& m = t.term[i];
                size[m.out] += std::fabs(m.coef * std::pow(x[0], m.pq / 5) * std::pow(x[1], m.pq % 5) * KI4.k[m.k]);
            }
            const int nc[3] = {1, 4, 6};
            for (int w = 0; w < 1296; ++w) {
                const int c[4] = {w / 216, w / 36 % 6, w / 6 % 6, w % 6};
                bool in = true;
                for (int p = 0; p < 4; ++p) in = in && c[p] < nc[T[cls - 7][p]];
                if (!in) {
                    ASSERT_EQ(a[w], 9.0) << "class " << cls << " word " << w;
                    continue;
                }
                ASSERT_NE(a[w], 9.0) << "class " << cls << " word " << w;
                ASSERT_LE(std::fabs(a[w] - b[w]), 1e-14 * size[w])
                    << "class " << cls << " word " << w << " P " << x[0] << " Q " << x[1];
            }
        }
    }
    EXPECT_GT(two_stage, 0);
}

// With the four centres in the local xz plane (Cy = 0) every intermediate whose Hermite index has an
// odd power of y is an exact zero; the planar assembly then gives the very bits of the general one,
// zeros on the outputs with an odd total power of y, and writes no word outside the class's block.
TEST(Genr03Assembly, PlanarGivesTheBitsOfTheGeneralForm) {
    // Power of y of the Hermite index that KI4 word e holds (sections of orders 0 to 8).
    auto y_power = [](int e) {
        static const int START[10] = {0, 25, 145, 481, 1001, 1631, 2135, 2471, 2615, 2660};
        int s = 0;
        while (START[s + 1] <= e) ++s;
        const int c = (e - START[s]) % ((s + 1) * (s + 2) / 2);
        if (s == 2) return c == 1 || c == 3 || c == 5 ? (c == 1 ? 2 : 1) : 0;
        int m = 0;
        for (int ex = s; ex >= 0; --ex)
            for (int ey = s - ex; ey >= 0; --ey, ++m)
                if (m == c) return ey;
        return -1;
    };
    for (int e = 0; e < int(KI4.k.size()); ++e)
        KI4.k[size_t(e)] = y_power(e) % 2 ? 0.0 : std::sin(1.3 * e + 0.1) * (1.0 + (e % 5));
    const double pq[][2] = {{0.83, -1.27}, {0.0, 2.1}, {1.9, 0.0}};
    // Component exponents of y per engine position: s 0; L s x y z; d xx yy zz xy xz yz.
    static const int YP[3][6] = {{0}, {0, 0, 1, 0}, {0, 2, 0, 1, 0, 1}};
    static const int T[15][4] = {{0, 0, 0, 2}, {0, 0, 1, 2}, {0, 1, 0, 2}, {0, 0, 2, 2}, {0, 1, 1, 2},
                                 {0, 2, 0, 2}, {1, 1, 0, 2}, {0, 1, 2, 2}, {0, 2, 1, 2}, {1, 1, 1, 2},
                                 {0, 2, 2, 2}, {1, 1, 2, 2}, {1, 2, 1, 2}, {1, 2, 2, 2}, {2, 2, 2, 2}};
    for (int cls = 7; cls <= 21; ++cls)
        for (const auto& x : pq) {
            double a[1296], b[1296];
            std::fill(a, a + 1296, 9.0);
            std::fill(b, b + 1296, 9.0);
            mcdv(cls, a, x[0], x[1], true);
            mcdv(cls, b, x[0], x[1]);
            const int* t = T[cls - 7];
            int nodd = 0;
            for (int w = 0; w < 1296; ++w) {
                ASSERT_EQ(a[w], b[w]) << "class " << cls << " word " << w << " P " << x[0] << " Q " << x[1];
                const int c[4] = {w / 216, w / 36 % 6, w / 6 % 6, w % 6};
                const int nc[3] = {1, 4, 6};
                bool in = true;
                int y = 0;
                for (int p = 0; p < 4; ++p) {
                    in = in && c[p] < nc[t[p]];
                    if (in) y += YP[t[p]][c[p]];
                }
                if (in && y % 2) {
                    EXPECT_EQ(a[w], 0.0) << "class " << cls << " word " << w;
                    ++nodd;
                }
            }
            EXPECT_GT(nodd, 0) << "class " << cls;
        }
}

TEST(Genr03Assembly, BackRotation) {
    double blk[1296], orig[1296];
    for (int e = 0; e < 1296; ++e) orig[e] = blk[e] = std::sin(0.37 * e + 0.1);
    const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Identity frame, class 20 (p d | d d): p components unchanged (and the s part of the L
    // position), every mixed d component times sqrt(3); nothing beyond the class's elements.
    r30s1d(20, blk, id);
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 6; ++c)
                for (int d = 0; d < 6; ++d) {
                    const int e = 216 * a + 36 * b + 6 * c + d;
                    double f = a < 4 ? 1.0 : 0.0;
                    if (f != 0.0)
                        for (int x : {b, c, d})
                            if (x >= 3) f *= 1.73205080756888;
                    if (f == 0.0)
                        EXPECT_EQ(blk[e], orig[e]) << e;
                    else
                        EXPECT_NEAR(blk[e], f * orig[e], 1e-15) << e;
                }
    // 90 degrees about z, class 7: molecular yy = L_xx, xx = L_yy, xy = -sqrt(3) L_xy, zz = L_zz.
    const double rz[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    double b7[1296];
    std::fill(b7, b7 + 1296, 9.0);
    const double loc[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    std::copy(loc, loc + 6, b7);
    r30s1d(7, b7, rz);
    EXPECT_NEAR(b7[0], 2.0, 1e-15);
    EXPECT_NEAR(b7[1], 1.0, 1e-15);
    EXPECT_NEAR(b7[2], 3.0, 1e-15);
    EXPECT_NEAR(b7[3], -4.0 * 1.73205080756888, 1e-14);
    for (int w = 6; w < 1296; ++w) ASSERT_EQ(b7[w], 9.0) << w;
}

// The engine's contracts on a real basis: a class writes only its own elements; a quartet whose
// primitive pairs are all screened out gives zeros; with C, D on the bra axis (Cy = 0, Qx = 0)
// every intermediate odd in x or y is exactly zero.
TEST_F(Genr03VsLibint, WrittenElementsScreeningAndZeros) {
    double blk[1296];
    std::fill(blk, blk + 1296, 3.0);
    SHLG70.sh = {4, 1, 1, 1, 0, 0, 0, 0};
    SHLNOS.qq4 = 1.0;
    genr03(blk);
    for (int w = 6; w < 1296; ++w) ASSERT_EQ(blk[w], 3.0) << w;
    for (int w = 0; w < 6; ++w) EXPECT_NE(blk[w], 3.0);
    // Every pair screened.
    INTAC2.v = {1e300, 1e300, 50.0, 0.0};
    SHLG70.sh = {5, 2, 6, 7, 0, 0, 0, 0};
    genr03(blk);
    const int n[4] = {4, 6, 6, 6};  // engine order L d | d d
    for (int a = 0; a < n[0]; ++a)
        for (int b = 0; b < n[1]; ++b)
            for (int c = 0; c < n[2]; ++c)
                for (int d = 0; d < n[3]; ++d) ASSERT_EQ(blk[216 * a + 36 * b + 6 * c + d], 0.0);
    INTAC2.v = {1e-17, 1e-17, 50.0, 0.0};
    // Counts the class's intermediates odd in x (axis 0) or y (axis 1) and checks they are zero.
    auto odd_zero = [](int cls, int axis) {
        const g03::ClassTable& tab = g03::CLASS_TABLES[cls - 7];
        static const int START[9] = {0, 25, 145, 481, 1001, 1631, 2135, 2471, 2615};
        int odd = 0;
        for (int s = 0; s < tab.nsec; ++s) {
            std::vector<std::array<int, 3>> comp;
            if (s == 2)
                comp = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
            else
                for (int ex = s; ex >= 0; --ex)
                    for (int ey = s - ex; ey >= 0; --ey) comp.push_back({ex, ey, s - ex - ey});
            for (int w = 0; w < tab.ki4n[s]; ++w)
                if (comp[size_t(w) % comp.size()][size_t(axis)] % 2) {
                    ++odd;
                    EXPECT_EQ(KI4.k[size_t(START[s] + w)], 0.0) << cls << " " << s << " " << w;
                }
        }
        return odd;
    };
    // Atoms 1, 2, 4 on one line: (d1 d2 | d4 L2) is class 20 with C and D on the bra axis, so
    // Cy is set to zero; all four shells on atom 1 also give Qx = 0.
    SHLG70.sh = {4, 5, 6, 2, 0, 0, 0, 0};
    genr03(blk);
    EXPECT_GT(odd_zero(20, 1), 100);
    SHLG70.sh = {4, 4, 4, 4, 0, 0, 0, 0};
    genr03(blk);
    EXPECT_GT(odd_zero(21, 0), 100);
    EXPECT_GT(odd_zero(21, 1), 100);
    EXPECT_LT(deviation(4, 5, 6, 2), 1e-12);
}

// The engine takes the ket primitive pairs of a quartet together in vector lanes. Every width, with
// and without the 256-bit form, gives the bits of one ket pair at a time: with no pair screened,
// and with a threshold that marks pairs small, so that the lanes of small ket pairs skip the small
// bra pairs while their neighbours do not.
TEST(Genr03Lanes, EveryWidthGivesTheBitsOfOneKetPairAtATime) {
    load_table();
    spd_basis();
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
            MAXC.prim[size_t(p)] = std::max(
                {std::fabs(NSHEL.cs[size_t(p)]), std::fabs(NSHEL.cp[size_t(p)]), std::fabs(NSHEL.cd[size_t(p)])});
    std::vector<std::array<int, 4>> quartets;
    for (int i = 1; i <= 8; ++i)
        for (int j = 1; j <= 8; ++j)
            for (int k = 1; k <= 8; ++k)
                for (int l = 1; l <= 8; ++l)
                    if (std::max({NSHEL.ktype[i], NSHEL.ktype[j], NSHEL.ktype[k], NSHEL.ktype[l]}) == 3)
                        quartets.push_back({i, j, k, l});
    // The 30-term d shell and the L shell without a p part in the ket.
    for (auto q : std::vector<std::array<int, 4>>{{1, 1, 2, 9}, {2, 5, 9, 10}, {10, 9, 8, 1}, {4, 10, 9, 2}})
        quartets.push_back(q);
    SHLNOS.qq4 = 1.0;
    const struct {
        double small;
        bool skips;  // some quartet has a small bra pair and a small ket pair
    } settings[] = {{1e-17, false}, {1e-3, true}};
    for (const auto& st : settings) {
        INTAC2.v = {st.small, 1e-17, 50.0, 0.0};
        bool skipped = false;
        for (const auto& q : quartets) {
            double one[1296], lanes[1296];
            std::fill(one, one + 1296, 7.0);
            genr03_lanes(1);
            SHLG70.sh = {q[0], q[1], q[2], q[3], 0, 0, 0, 0};
            genr03(one);
            const int npair = NSHEL.kng[SHLG70.sh[4]] * NSHEL.kng[SHLG70.sh[5]];
            if (MAXC.ket == 1 && std::count(MAXC.bra.begin(), MAXC.bra.begin() + npair, 1) > 0) skipped = true;
            for (int width : {2, 0, 4}) {
                std::fill(lanes, lanes + 1296, 7.0);
                genr03_lanes(width);
                SHLG70.sh = {q[0], q[1], q[2], q[3], 0, 0, 0, 0};
                genr03(lanes);
                int first = -1;
                for (int w = 0; w < 1296 && first < 0; ++w)
                    if (std::memcmp(&one[w], &lanes[w], sizeof(double)) != 0) first = w;
                EXPECT_EQ(first, -1) << "(" << q[0] << " " << q[1] << "|" << q[2] << " " << q[3] << ") width " << width
                                     << " small " << st.small << ": " << one[std::max(first, 0)] << " vs "
                                     << lanes[std::max(first, 0)];
            }
        }
        EXPECT_EQ(skipped, st.skips) << st.small;
    }
    genr03_lanes(4);
    INTAC2 = Intac2{};
}

// The quartet loop's road: shellquart with INTTYP=ROTAXIS (the d engine and the read-back into the
// quartet buffer through FLIPS) against INTTYP=RYSQUAD on every element the Rys path fills (it
// clears and fills just what the consumers read: triangles of equal shells, and with both pairs
// the same pair the ket pairs not after the bra pair), for every quartet i >= j, k >= l of shells
// 1-8 with a d shell.
TEST_F(Genr03VsLibint, QuartetLoopAgainstRys) {
    INTAC2.v = {1e-17, 1e-17, 50.0, 0.0};
    set_quartet_layout();
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = 0;
    const int n = SHLEXC.nangm;
    std::vector<double> rys(size_t(n) * n * n * n), rot(rys.size());
    const int32_t saved = INTFIL.inttyp;
    double worst = 0;
    int compared = 0;
    for (int i = 1; i <= 8; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= 8; ++k)
                for (int l = 1; l <= k; ++l) {
                    if (std::max({NSHEL.ktype[i], NSHEL.ktype[j], NSHEL.ktype[k], NSHEL.ktype[l]}) != 3) continue;
                    SHLNOS.qq4 = 0.5;
                    INTFIL.inttyp = 3;
                    std::fill(rys.begin(), rys.end(), std::nan(""));
                    shellquart(i, j, k, l, rys.data());
                    INTFIL.inttyp = 1;
                    std::fill(rot.begin(), rot.end(), std::nan(""));
                    shellquart(i, j, k, l, rot.data());
                    double big = 0, dev = 0;
                    for (int a = 0; a <= NSHEL.kmax[i] - NSHEL.kmin[i]; ++a)
                        for (int b = 0; b <= NSHEL.kmax[j] - NSHEL.kmin[j]; ++b)
                            for (int c = 0; c <= NSHEL.kmax[k] - NSHEL.kmin[k]; ++c)
                                for (int d = 0; d <= NSHEL.kmax[l] - NSHEL.kmin[l]; ++d) {
                                    const size_t e = size_t(a * SHLEXC.ngth[0] + b * SHLEXC.ngth[1] +
                                                            c * SHLEXC.ngth[2] + d * SHLEXC.ngth[3]);
                                    // The engine writes every element of the quartet.
                                    ASSERT_FALSE(std::isnan(rot[e]));
                                    if (std::isnan(rys[e])) continue;
                                    ++compared;
                                    big = std::max(big, std::fabs(rys[e]));
                                    dev = std::max(dev, std::fabs(rys[e] - rot[e]));
                                }
                    const double rel = dev / (big > 1e-14 ? big : 1.0);
                    EXPECT_LT(rel, 1e-9) << "(" << i << " " << j << "|" << k << " " << l << ")";
                    worst = std::max(worst, rel);
                }
    EXPECT_GT(compared, 100000);
    INTFIL.inttyp = saved;
    std::printf("largest deviation from Rys quadrature through shellquart: %.2e\n", worst);
}

// An L shell with a zero p coefficient in one term keeps the s part of that term in every bra and
// ket position (the bra weights are full coefficient products, not ratios to the p-p product).
TEST_F(Genr03VsLibint, LShellTermWithoutPPart) {
    BOYS_SOURCE = BoysSource::reference;
    for (auto q : std::vector<std::array<int, 4>>{
             {10, 10, 4, 5}, {10, 4, 10, 6}, {4, 10, 10, 7}, {10, 2, 5, 6}, {10, 4, 5, 6}, {10, 10, 10, 4}})
        EXPECT_LT(deviation(q[0], q[1], q[2], q[3]), 1e-12) << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
}

}  // namespace
}  // namespace korvid
