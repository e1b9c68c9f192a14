// Overlap, kinetic and bare-nucleus matrices against libint2, element by element.
//
// libint2 normalises and orders Cartesian components differently; libint_map.h converts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::awkward_basis;
using testing_shells::water_sto3g;
using testing_shells::Mapped;
using testing_shells::map_basis;

// Full square matrix (korvid order) of a libint2 one-body operator.
std::vector<double> libint_matrix(const Mapped& m, korvid::libint_ref::Operator op, int n) {
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    korvid::libint_ref::Engine engine(op, maxp, maxl, 0);
    if (op == korvid::libint_ref::Operator::nuclear) {
        std::vector<std::pair<double, std::array<double, 3>>> q;
        for (int a = 1; a <= INFOA.nat; ++a) q.push_back({INFOA.zan[a], {INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2]}});
        engine.set_params(q);
    }
    std::vector<double> out(size_t(n) * n, 0.0);
    const auto& buf = engine.results();
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int f1 = 0; f1 < n1; ++f1)
                for (int f2 = 0; f2 < n2; ++f2) {
                    const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                    const double v = buf[0] ? buf[0][f1 * n2 + f2] : 0.0;
                    out[size_t(m.to_korvid[g1]) * n + m.to_korvid[g2]] = v * m.factor[g1] * m.factor[g2];
                }
        }
    return out;
}

struct Matrices {
    int n;
    std::vector<double> h, s, t;
};

Matrices compute(int n, int nproc = 1, int me = 0) {
    Matrices r;
    r.n = n;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    r.h.assign(l2, 0);
    r.s.assign(l2, 0);
    r.t.assign(l2, 0);
    if (nproc == 1) one_electron_matrices(r.h.data(), r.s.data(), r.t.data(), nullptr, l2);
    else one_electron_share(r.h.data(), r.s.data(), r.t.data(), nullptr, l2, nproc, me);
    return r;
}

class OneElectronVsLibint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
    }
};

TEST_F(OneElectronVsLibint, MatchElementByElement) {
    struct Case {
        const char* name;
        std::function<int()> build;
    };
    for (const Case& c : {Case{"water STO-3G", water_sto3g}, Case{"awkward s-h basis", awkward_basis}}) {
        const int n = c.build();
        const Matrices k = compute(n);
        const Mapped m = map_basis();
        const std::vector<double> s = libint_matrix(m, korvid::libint_ref::Operator::overlap, n);
        const std::vector<double> t = libint_matrix(m, korvid::libint_ref::Operator::kinetic, n);
        const std::vector<double> v = libint_matrix(m, korvid::libint_ref::Operator::nuclear, n);
        double worst = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                const size_t p = size_t(i) * (i + 1) / 2 + j, q = size_t(i) * n + j;
                const double tol = 1e-12 * std::max(1.0, std::fabs(t[q] + v[q]));
                EXPECT_NEAR(k.s[p], s[q], 1e-12) << c.name << " S(" << i + 1 << "," << j + 1 << ")";
                EXPECT_NEAR(k.t[p], t[q], tol) << c.name << " T(" << i + 1 << "," << j + 1 << ")";
                EXPECT_NEAR(k.h[p], t[q] + v[q], tol) << c.name << " H(" << i + 1 << "," << j + 1 << ")";
                worst = std::max(worst, std::fabs(k.h[p] - t[q] - v[q]));
            }
        // Diagonal overlaps of a normalised basis are one.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(k.s[size_t(i) * (i + 1) / 2 + i], 1.0, 1e-12) << c.name << " " << i;
        // Asked for the overlap alone, the same S comes back and nothing else is touched.
        std::vector<double> s_only(k.s.size(), -7.0);
        one_electron_matrices(nullptr, s_only.data(), nullptr, nullptr, int64_t(s_only.size()));
        for (size_t p = 0; p < s_only.size(); ++p) EXPECT_EQ(s_only[p], k.s[p]) << c.name << " overlap only " << p;
    }
}

// With NORMF = NORMP = 1 every component keeps the coefficient of its shell: the non-axial
// components carry the libint2 normalisation unchanged.
TEST_F(OneElectronVsLibint, NoComponentFactorWhenNormalisationIsOff) {
    const int n = awkward_basis();
    OUTPUT.normf = 1;
    OUTPUT.normp = 1;
    const Matrices k = compute(n);
    OUTPUT = Output{};
    const Mapped m = map_basis();
    const std::vector<double> s = libint_matrix(m, korvid::libint_ref::Operator::overlap, n);
    std::vector<double> f(n, 1.0);
    for (size_t g = 0; g < m.to_korvid.size(); ++g) f[m.to_korvid[g]] = m.factor[g];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            EXPECT_NEAR(k.s[size_t(i) * (i + 1) / 2 + j], s[size_t(i) * n + j] / (f[i] * f[j]), 1e-12);
}

// A tight exponent cut-off removes every primitive pair of two far-apart shells: their block is
// exactly zero, while the pairs that survive keep their values.
TEST_F(OneElectronVsLibint, ScreenedPairsAreExactlyZero) {
    testing_shells::build({{1, 0, 0, 0}, {1, 0, 0, 12.0}},
                          {{1, 1, {1.0, 0.3}, {0.5, 0.6}, {}}, {2, 3, {0.9}, {1.0}, {}}});
    OUTPUT.itol = 5;  // alpha beta R^2 / p > 11.5 for every pair here
    const Matrices k = compute(INFOA.num);
    for (int i = 2; i <= 7; ++i) {
        const size_t p = size_t(i) * (i - 1) / 2;  // column 1 of row i
        EXPECT_EQ(k.s[p], 0.0);
        EXPECT_EQ(k.t[p], 0.0);
        EXPECT_EQ(k.h[p], 0.0);
    }
    EXPECT_NEAR(k.s[0], 1.0, 1e-12);
}

// Shell pairs dealt out over P processes: the shares of all ranks add up to the serial result and
// no pair is computed twice (each share is zero where another rank worked). The sum itself is
// the layer's global sum.
TEST_F(OneElectronVsLibint, ProcessSharesAddUpToSerialMatrices) {
    const int n = awkward_basis();
    const Matrices serial = compute(n);
    for (int np : {2, 3, 7, 200}) {
        std::vector<double> h(serial.h.size(), 0.0), s(serial.s.size(), 0.0), t(serial.t.size(), 0.0);
        std::vector<int> owners(serial.s.size(), 0);
        for (int me = 0; me < np; ++me) {
            const Matrices part = compute(n, np, me);
            for (size_t p = 0; p < h.size(); ++p) {
                h[p] += part.h[p];
                s[p] += part.s[p];
                t[p] += part.t[p];
                if (part.s[p] != 0 || part.h[p] != 0) ++owners[p];
            }
        }
        for (size_t p = 0; p < h.size(); ++p) {
            EXPECT_EQ(h[p], serial.h[p]) << np << " " << p;
            EXPECT_EQ(s[p], serial.s[p]) << np << " " << p;
            EXPECT_EQ(t[p], serial.t[p]) << np << " " << p;
            EXPECT_LE(owners[p], 1) << np << " " << p;
        }
    }
}


// The reference's own shells: libint2 converts the coefficients once, a shell changed afterwards
// (moved, as the derivative tests move theirs) is computed where it now stands and the copy it was
// made from where that one stands, and converted coefficients given back unconverted are the same
// shell.
TEST_F(OneElectronVsLibint, ReferenceShellsAreComputedAsTheirFieldsStand) {
    using korvid::libint_ref::Shell;
    const Shell p({1.3, 0.4}, {{1, false, {0.6, 0.5}}}, {0.0, 0.0, 0.0});
    const Shell d({0.8}, {{2, false, {1.0}}}, {0.3, -0.2, 0.5});
    const Shell there({1.3, 0.4}, {{1, false, {0.6, 0.5}}}, {0.1, 0.7, -0.4});
    EXPECT_NE(p.contr[0].coeff, (std::vector<double>{0.6, 0.5}));
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::overlap, 2, 2, 0);
    auto values = [&](const Shell& a) {
        engine.compute(a, d);
        const double* v = engine.results()[0];
        EXPECT_NE(v, nullptr);
        return v ? std::vector<double>(v, v + a.size() * d.size()) : std::vector<double>();
    };
    const std::vector<double> here = values(p);
    ASSERT_EQ(here.size(), 18u);
    Shell moved = p;
    moved.move({0.1, 0.7, -0.4});
    EXPECT_EQ(values(moved), values(there));
    EXPECT_NE(values(moved), here);
    EXPECT_EQ(values(p), here);
    const Shell again(p.alpha, p.contr, p.O, false);
    EXPECT_EQ(again.contr[0].coeff, p.contr[0].coeff);
    EXPECT_EQ(values(again), here);
    EXPECT_EQ(Shell::unit().size(), 1u);
    EXPECT_EQ(Shell::unit().alpha, std::vector<double>{0.0});
}

}  // namespace
}  // namespace korvid
