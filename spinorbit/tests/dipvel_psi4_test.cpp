// The dipole-velocity integrals against psi4's ao_nabla over s, L, p, d and f shells on three
// centres (reference made by dipvel_psi4_ref.py; the shells here are the ones written there).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/tests/dipvel_psi4_data.h"

namespace korvid {
namespace {

using testing_shells::build;

int psi4_basis() {
    return build({{8, 0.1, -0.2, 0.3}, {1, 1.2, 0.9, -1.4}, {6, -1.3, 0.8, 1.1}},
                 {{1, 0, {5.033, 1.17, 0.3804}, {-0.09997, 0.3995, 0.7001}, {0.1559, 0.6077, 0.392}},
                  {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                  {1, 4, {0.761}, {1.0}, {}},
                  {2, 1, {3.425, 0.6239, 0.1689}, {0.1543, 0.5353, 0.4446}, {}},
                  {2, 2, {0.727}, {1.0}, {}},
                  {3, 3, {0.55}, {1.0}, {}},
                  {3, 4, {1.2, 0.35}, {0.4, 0.7}, {}}});
}

double odd_double_factorial(int l) {  // (2l-1)!!
    double r = 1;
    for (int i = 2 * l - 1; i > 1; i -= 2) r *= i;
    return r;
}

// psi4's functions in its order: the korvid function of each and the factor that turns psi4's
// x^l normalisation of a component into korvid's unit normalisation.
struct Map {
    std::vector<int> to_korvid;
    std::vector<double> factor;
};

Map psi4_order() {
    Map m;
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        const int kt = NSHEL.ktype[ish];
        const std::vector<int> ls = NSHEL.kmin[ish] == 1 && kt == 2 ? std::vector<int>{0, 1} : std::vector<int>{kt - 1};
        const int loc0 = NSHEL.kloc[ish] - NSHEL.kmin[ish];
        for (int l : ls) {
            const int cfirst = l * (l + 1) * (l + 2) / 6 + 1;
            for (int i = 0; i <= l; ++i)
                for (int j = 0; j <= i; ++j) {
                    const int lx = l - i, ly = i - j, lz = j;
                    int comp = -1;
                    for (int c = cfirst; c < cfirst + (l + 1) * (l + 2) / 2; ++c) {
                        const CartPow& p = cart_powers(c);
                        if (p.lx == lx && p.ly == ly && p.lz == lz) comp = c;
                    }
                    m.to_korvid.push_back(loc0 + comp - 1);
                    m.factor.push_back(
                        std::sqrt(odd_double_factorial(l) /
                                  (odd_double_factorial(lx) * odd_double_factorial(ly) * odd_double_factorial(lz))));
                }
        }
    }
    return m;
}

TEST(DipvelPsi4, MatchesAoNabla) {
    OUTPUT = Output{};
    const int n = psi4_basis();
    ASSERT_EQ(n, dipvel_ref::num);
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> d[3];
    for (auto& v : d) v.assign(size_t(l2), 7.0);
    dipvel(Word8("RUN"), d[0].data(), d[1].data(), d[2].data(), n, l2);
    const Map m = psi4_order();
    ASSERT_EQ(int(m.to_korvid.size()), n);
    // <a|d/dq|b> from korvid's packed rows (a > b stored, the rest by antisymmetry).
    auto korvid = [&](int q, int a, int b) {
        if (a == b) return d[q][size_t(a) * (a + 1) / 2 + a];
        return a > b ? d[q][size_t(a) * (a + 1) / 2 + b] : -d[q][size_t(b) * (b + 1) / 2 + a];
    };
    int large = 0;
    for (int q = 0; q < 3; ++q)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) {
                const double ref =
                    dipvel_ref::nabla[q][size_t(i) * (i - 1) / 2 + j] * m.factor[size_t(i)] * m.factor[size_t(j)];
                const int a = m.to_korvid[size_t(i)], b = m.to_korvid[size_t(j)];
                EXPECT_NEAR(korvid(q, a, b), ref, 1e-10) << "component " << q << " psi4 (" << i << "," << j << ")";
                if (std::fabs(ref) > 1e-2) ++large;
            }
    EXPECT_GT(large, n * n / 4);  // most pairs carry a sizeable integral
}

}  // namespace
}  // namespace korvid
