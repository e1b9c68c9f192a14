// The rotated-axis s, p, L engine against libint2 (conversion of normalisation and component
// order in libint_map.h), every class in every caller order, on centres that are coincident,
// parallel, antiparallel and collinear; and its contracts: read-back through POPOUT and FLIPS,
// the quartet factor, the block offset, the skip argument.
#include "integrals/genr70.h"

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
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

// Loads the committed table once for the process.
void load_table() {
    if (fmt_loaded()) return;
    ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 1);
    set_unit_stream(6, stdout);
    eripre();
}

// Atoms: 4 lies on the line through 1 and 2; 5 - 3 is parallel to 2 - 1.
int sp_basis() {
    const double a1[3] = {0.1, -0.2, 0.3}, a2[3] = {1.4, 0.7, -0.9}, a3[3] = {-1.1, 1.2, 1.0};
    double a4[3], a5[3];
    for (int c = 0; c < 3; ++c) {
        a4[c] = a1[c] + 2.3 * (a2[c] - a1[c]);
        a5[c] = a3[c] + 0.7 * (a2[c] - a1[c]);
    }
    std::vector<double> ex30, c30;
    for (int i = 0; i < 30; ++i) {
        ex30.push_back(0.05 * std::pow(1.6, i));
        c30.push_back(0.1 + 0.02 * ((i * 7) % 11));
    }
    return testing_shells::build(
        {{6, a1[0], a1[1], a1[2]},
         {7, a2[0], a2[1], a2[2]},
         {1, a3[0], a3[1], a3[2]},
         {1, a4[0], a4[1], a4[2]},
         {1, a5[0], a5[1], a5[2]}},
        {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
         {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
         {2, 2, {1.097, 0.318}, {0.6, 0.5}, {}},
         {3, 0, {0.761}, {1.0}, {1.0}},
         {4, 1, {0.9}, {1.0}, {}},
         {5, 2, {1.3}, {1.0}, {}},
         {2, 1, ex30, c30, {}},
         {4, 0, {2.1, 0.41}, {0.4, 0.7}, {0.5, 0.6}}});
}

// Shells of one primitive each (s, p, L) on four centres in general position, and a tight s and
// p pair far from the rest, whose pair quartets the default screens drop.
int one_primitive_basis() {
    return testing_shells::build(
        {{6, 0.1, -0.2, 0.3}, {7, 1.4, 0.7, -0.9}, {1, -1.1, 1.2, 1.0}, {1, 0.3, 0.1, 2.0}, {1, 9.0, -8.0, 7.5}},
        {{1, 1, {0.9}, {1.0}, {}},
         {1, 2, {1.1}, {1.0}, {}},
         {2, 2, {0.7}, {1.0}, {}},
         {2, 0, {0.8}, {1.0}, {1.0}},
         {3, 2, {1.3}, {1.0}, {}},
         {4, 1, {1.7}, {1.0}, {}},
         {4, 0, {0.45}, {1.0}, {1.0}},
         {5, 2, {6.0}, {1.0}, {}}});
}

class Genr70VsLibint : public ::testing::Test {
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
    void build_reference(korvid::libint_ref::Operator op = korvid::libint_ref::Operator::coulomb, double mu = 0.0,
                         int (*basis)() = sp_basis) {
        n_ = basis();
        for (int sh = 1; sh <= NSHEL.nshell; ++sh)
            for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
                MAXC.prim[size_t(p)] = std::max(std::fabs(NSHEL.cs[size_t(p)]), std::fabs(NSHEL.cp[size_t(p)]));
        // No primitive quartet is dropped: the comparison is of the integrals themselves.
        INTAC2.v = {1e-17, 1e-17, 50.0, 0.0};
        m_ = testing_shells::map_basis();
        size_t maxp = 0;
        for (const auto& s : m_.shells) maxp = std::max(maxp, s.alpha.size());
        engine_ = korvid::libint_ref::Engine(op, maxp, 1, 0, 1e-30);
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

    // Runs genr70 on the caller's quartet (slot, offset) and returns the largest deviation from
    // libint2 relative to the quartet's largest integral.
    double deviation(int i, int j, int k, int l, double qf = 1.0, int slot = 1, int offset = 0) {
        need(i, j, k, l);
        SHLG70.sh = {i, j, k, l, 0, 0, 0, 0};
        SHLNOS.qq4 = qf;
        GOUT.offset = offset;
        genr70(slot, 0);
        const int sh[4] = {i, j, k, l};
        double big = 0, dev = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int a = NSHEL.kmin[i]; a <= NSHEL.kmax[i]; ++a)
                for (int b = NSHEL.kmin[j]; b <= NSHEL.kmax[j]; ++b)
                    for (int c = NSHEL.kmin[k]; c <= NSHEL.kmax[k]; ++c)
                        for (int d = NSHEL.kmin[l]; d <= NSHEL.kmax[l]; ++d) {
                            const int comp[4] = {a, b, c, d};
                            int at = offset, fn[4];
                            for (int m = 0; m < 4; ++m) {
                                // POPOUT and FLIPS agree on where each caller shell went.
                                EXPECT_EQ(POPOUT.p[size_t(m)], 1 << (2 * (4 - FLIPS.f[size_t(slot - 1)][size_t(m)])));
                                at += POPOUT.p[size_t(m)] * (comp[m] - 1);
                                fn[m] = NSHEL.kloc[sh[m]] + comp[m] - NSHEL.kmin[sh[m]] - 1;
                            }
                            const double ref = qf * reference(fn[0], fn[1], fn[2], fn[3]);
                            if (pass == 0) big = std::max(big, std::fabs(ref));
                            // A quartet that vanishes by symmetry (odd parity on one centre) holds
                            // only rounding noise in libint2: compared in absolute terms.
                            else
                                dev = std::max(dev, std::fabs(GOUT.g[size_t(at)] - ref) / (big > 1e-14 ? big : 1.0));
                        }
        return dev;
    }

    // Every ordered quartet of the basis; returns the largest relative deviation.
    double all_quartets() {
        double worst = 0;
        const int ns = NSHEL.nshell;
        for (int i = 1; i <= ns; ++i)
            for (int j = 1; j <= ns; ++j)
                for (int k = 1; k <= ns; ++k)
                    for (int l = 1; l <= ns; ++l) {
                        const double d = deviation(i, j, k, l);
                        EXPECT_LT(d, 1e-9) << "(" << i << " " << j << "|" << k << " " << l << ")";
                        worst = std::max(worst, d);
                    }
        return worst;
    }

    int n_ = 0;
    testing_shells::Mapped m_;
    std::vector<double> ref_;
    korvid::libint_ref::Engine engine_;
    std::set<std::array<int, 4>> made_;
    std::vector<std::vector<size_t>> libint_shells_;
};

// All 16 type orders and classes 1 to 6, p and L shells, 1 to 30 primitives, coincident,
// parallel, antiparallel and collinear centres: with exact Boys values the engine agrees with
// libint2 to 1e-12 of each quartet's largest integral; with the table within the table's error.
TEST_F(Genr70VsLibint, EveryQuartetOfEveryClass) {
    BOYS_SOURCE = BoysSource::reference;
    const double exact = all_quartets();
    EXPECT_LT(exact, 1e-12);
    BOYS_SOURCE = BoysSource::table;
    const double table = all_quartets();
    EXPECT_LT(table, 5e-12);
    std::printf("largest deviation from libint2: %.2e with exact F_m, %.2e with the table\n", exact, table);
}

// The quartet factor multiplies every integral; slot and offset choose the FLIPS column and the
// block; elements outside the class's own are left as they were.
TEST_F(Genr70VsLibint, QuartetFactorSlotAndOffset) {
    EXPECT_LT(deviation(3, 2, 8, 2, 0.25, 2, 256), 2e-11);
    EXPECT_LT(deviation(2, 3, 1, 6, 3.0, 3, 512), 2e-11);
    // (ss|ss) writes exactly one element of its block.
    GOUT.g.fill(7.0);
    deviation(1, 5, 7, 1, 1.0, 1, 256);
    for (size_t e = 0; e < GOUT.g.size(); ++e)
        if (e != 256) {
            EXPECT_EQ(GOUT.g[e], 7.0) << e;
        }
}

TEST_F(Genr70VsLibint, OrderTableAndSkip) {
    // (p s s s) is computed as (ss|sp) in the order K L J I.
    SHLG70.sh = {3, 1, 5, 7, 0, 0, 0, 0};
    GOUT.g.fill(-1.0);
    genr70(2, 1);
    EXPECT_EQ((std::array<int32_t, 4>{FLIPS.f[1][0], FLIPS.f[1][1], FLIPS.f[1][2], FLIPS.f[1][3]}),
              (std::array<int32_t, 4>{4, 3, 1, 2}));
    EXPECT_EQ(POPOUT.p, (std::array<int32_t, 4>{1, 4, 64, 16}));
    EXPECT_EQ((std::array<int32_t, 4>{SHLG70.sh[4], SHLG70.sh[5], SHLG70.sh[6], SHLG70.sh[7]}),
              (std::array<int32_t, 4>{5, 7, 1, 3}));
    // Skipped: nothing written.
    for (double v : GOUT.g) ASSERT_EQ(v, -1.0);
    // (p p p s) as class 5 in the order L K I J.
    SHLG70.sh = {2, 3, 6, 1, 0, 0, 0, 0};
    genr70(1, 1);
    EXPECT_EQ(POPOUT.p, (std::array<int32_t, 4>{4, 1, 16, 64}));
}

// The AVX forms (the 256-bit back-rotation, and the one-primitive road with its class code) give
// the bits of the portable ones in every class and caller order, for L and pure p shells, 1 to 30
// primitives and quartets of four one-primitive shells, and leave the block's unformed slots (the
// s slots of pure p shells) and the other blocks as they were.
TEST_F(Genr70VsLibint, WideRotationGivesThePortableBits) {
    size_t rotated = 0, one_primitive = 0;
    for (int (*basis)() : {sp_basis, one_primitive_basis}) {
        build_reference(korvid::libint_ref::Operator::coulomb, 0.0, basis);
        const int ns = NSHEL.nshell;
        for (int i = 1; i <= ns; ++i)
            for (int j = 1; j <= ns; ++j)
                for (int k = 1; k <= ns; ++k)
                    for (int l = 1; l <= ns; ++l) {
                        std::array<double, 768> blocks[2];
                        for (int wide = 0; wide < 2; ++wide) {
                            genr70_wide(wide == 1);
                            GOUT.g.fill(7.0);
                            SHLG70.sh = {i, j, k, l, 0, 0, 0, 0};
                            SHLNOS.qq4 = 1.0;
                            GOUT.offset = 256;
                            genr70(1, 0);
                            blocks[wide] = GOUT.g;
                        }
                        for (size_t e = 0; e < 768; ++e)
                            ASSERT_EQ(std::memcmp(&blocks[0][e], &blocks[1][e], sizeof(double)), 0)
                                << "(" << i << " " << j << "|" << k << " " << l << ") element " << e;
                        if (NSHEL.ktype[i] + NSHEL.ktype[j] + NSHEL.ktype[k] + NSHEL.ktype[l] > 4) ++rotated;
                        if (NSHEL.kng[i] + NSHEL.kng[j] + NSHEL.kng[k] + NSHEL.kng[l] == 4) ++one_primitive;
                    }
    }
    genr70_wide(true);
    EXPECT_GT(rotated, 0u);
    EXPECT_GT(one_primitive, 0u);
}

// Quartets of four one-primitive shells take their own road through the engine: every ordered
// quartet of every class against libint2, with quartet factors 1 and 0.5 and both Boys sources.
// Under the default screens a quartet whose ket pair is dropped (the tight shell paired with a
// distant one) holds zeros in every element its class forms.
TEST_F(Genr70VsLibint, OnePrimitiveQuartets) {
    build_reference(korvid::libint_ref::Operator::coulomb, 0.0, one_primitive_basis);
    const int ns = NSHEL.nshell;
    for (BoysSource src : {BoysSource::reference, BoysSource::table}) {
        BOYS_SOURCE = src;
        for (double qf : {1.0, 0.5})
            for (int i = 1; i <= ns; ++i)
                for (int j = 1; j <= ns; ++j)
                    for (int k = 1; k <= ns; ++k)
                        for (int l = 1; l <= ns; ++l)
                            EXPECT_LT(deviation(i, j, k, l, qf), src == BoysSource::reference ? 1e-12 : 5e-12)
                                << "(" << i << " " << j << "|" << k << " " << l << ") factor " << qf;
    }
    INTAC2 = Intac2{};
    BOYS_SOURCE = BoysSource::table;
    // (sp|p p8): the ket pair of the distant tight p shell with the p shell of centre 3.
    GOUT.g.fill(7.0);
    SHLG70.sh = {1, 2, 5, 8, 0, 0, 0, 0};
    SHLNOS.qq4 = 1.0;
    GOUT.offset = 0;
    genr70(1, 0);
    for (int b = 2; b <= 4; ++b)
        for (int c = 2; c <= 4; ++c)
            for (int d = 2; d <= 4; ++d) {
                const int at = POPOUT.p[1] * (b - 1) + POPOUT.p[2] * (c - 1) + POPOUT.p[3] * (d - 1);
                EXPECT_EQ(GOUT.g[size_t(at)], 0.0) << b << " " << c << " " << d;
            }
}

// The attenuated operator erf(mu r12)/r12 against libint2's erf-attenuated Coulomb operator.
TEST_F(Genr70VsLibint, AttenuatedOperator) {
    for (double mu : {0.33, 0.5}) {
        build_reference(korvid::libint_ref::Operator::erf_coulomb, mu);
        NLRC_OVERRIDE = NlrcOverride{true, 1, mu * mu};
        BOYS_SOURCE = BoysSource::reference;
        EXPECT_LT(all_quartets(), 1e-12) << "mu " << mu;
        BOYS_SOURCE = BoysSource::table;
        EXPECT_LT(all_quartets(), 2e-11) << "mu " << mu;
    }
}

}  // namespace
}  // namespace korvid
