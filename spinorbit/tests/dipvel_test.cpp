// The dipole-velocity integrals against libint2's overlaps: <n|d/dq|m> is minus the derivative
// of S(n,m) with respect to the centre of m, taken by a five-point difference of libint2 overlaps
// with that shell moved. Also their antisymmetric storage and the normalisation factors of the
// d, f and g components.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

// Two centres a bond apart and a third on top of the first, so that pairs of shells on one point
// are checked too; s, L, p, d, f and g shells with contracted and single primitives.
int mixed_basis() {
    return build({{8, 0.1, -0.2, 0.3}, {1, 1.2, 0.9, -1.4}, {6, 0.1, -0.2, 0.3}},
                 {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
                  {1, 0, {5.033, 1.17, 0.3804}, {-0.09997, 0.3995, 0.7001}, {0.1559, 0.6077, 0.392}},
                  {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                  {1, 4, {0.761}, {1.0}, {}},
                  {2, 1, {3.425, 0.6239, 0.1689}, {0.1543, 0.5353, 0.4446}, {}},
                  {2, 2, {0.727}, {1.0}, {}},
                  {2, 5, {1.2, 0.35}, {0.4, 0.7}, {}},
                  {3, 3, {0.55}, {1.0}, {}},
                  {3, 4, {0.9, 0.3}, {0.5, 0.6}, {}}});
}

struct Velocity {
    int n;
    std::vector<double> d[3];
};

Velocity compute(int n) {
    Velocity v;
    v.n = n;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    for (auto& m : v.d) m.assign(size_t(l2), 7.0);
    dipvel(Word8("RUN"), v.d[0].data(), v.d[1].data(), v.d[2].data(), n, l2);
    return v;
}

// <n|d/dq|m> from the packed storage.
double element(const Velocity& v, int k, int n, int m) {
    if (n == m) return 0.0;
    if (n > m) return v.d[k][size_t(n) * (n + 1) / 2 + m];
    return -v.d[k][size_t(m) * (m + 1) / 2 + n];
}

class DipvelLibint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
};

TEST_F(DipvelLibint, MatchesOverlapDerivatives) {
    OUTPUT = Output{};
    const int n = mixed_basis();
    const Velocity v = compute(n);
    const testing_shells::Mapped m = testing_shells::map_basis();
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    libint_ref::Engine engine(libint_ref::Operator::overlap, maxp, maxl, 0);
    const auto& buf = engine.results();
    const double h = 1e-4;
    const double step[4] = {-2 * h, -h, h, 2 * h}, weight[4] = {1, -8, 8, -1};
    int checked = 0;
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int k = 0; k < 3; ++k) {
                std::vector<double> deriv(size_t(n1) * n2, 0.0);
                for (int p = 0; p < 4; ++p) {
                    korvid::libint_ref::Shell moved = m.shells[s2];
                    std::array<double, 3> o = moved.O;
                    o[size_t(k)] += step[p];
                    moved.move(o);
                    engine.compute(m.shells[s1], moved);
                    for (int f = 0; f < n1 * n2; ++f) deriv[size_t(f)] += weight[p] * buf[0][f] / (12 * h);
                }
                for (int f1 = 0; f1 < n1; ++f1)
                    for (int f2 = 0; f2 < n2; ++f2) {
                        const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                        const int a = m.to_korvid[g1], b = m.to_korvid[g2];
                        const double ref = -deriv[size_t(f1) * n2 + f2] * m.factor[g1] * m.factor[g2];
                        EXPECT_NEAR(element(v, k, a, b), ref, 1e-8)
                            << "component " << k << " (" << a + 1 << "," << b + 1 << ")";
                        if (std::fabs(ref) > 1e-3) ++checked;
                    }
            }
        }
    // The comparison is not a sea of zeros.
    EXPECT_GT(checked, n * n / 2);
    // Every packed element was written (no 7.0 left) and the diagonal vanishes.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(v.d[k][size_t(i) * (i + 1) / 2 + i], 0.0, 1e-14) << k << " " << i;
            for (int j = 0; j <= i; ++j) EXPECT_NE(v.d[k][size_t(i) * (i + 1) / 2 + j], 7.0);
        }
}

TEST(Dipvel, UnitNormalisationDropsComponentFactors) {
    OUTPUT = Output{};
    const int n = mixed_basis();
    const Velocity normed = compute(n);
    std::vector<double> f(static_cast<size_t>(n));
    for (int ish = 1; ish <= NSHEL.nshell; ++ish)
        for (int c = NSHEL.kmin[ish]; c <= NSHEL.kmax[ish]; ++c)
            f[size_t(NSHEL.kloc[ish] + c - NSHEL.kmin[ish] - 1)] = component_norm(c);
    OUTPUT.normf = 1;
    OUTPUT.normp = 1;
    const Velocity plain = compute(n);
    OUTPUT = Output{};
    bool some_factor = false;
    for (int i = 0; i < n; ++i) some_factor = some_factor || std::fabs(f[size_t(i)] - 1.0) > 0.5;
    EXPECT_TRUE(some_factor);  // the basis has xy-type components
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) {
                const size_t p = size_t(i) * (i + 1) / 2 + j;
                EXPECT_NEAR(normed.d[k][p], plain.d[k][p] * f[size_t(i)] * f[size_t(j)],
                            1e-12 * (1 + std::fabs(normed.d[k][p])));
            }
}

}  // namespace
}  // namespace korvid
