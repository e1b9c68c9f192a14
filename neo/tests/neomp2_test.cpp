// NEO-MP2 pieces: the pass plan of the segmented transformation (balanced passes, the smallest
// and largest memory), the first-index transformation of a labelled buffer (a diagonal electronic
// pair counted once) and the energy sum over the transformed slots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrals/integrals.h"
#include "neo/neo_internal.h"

namespace korvid {
namespace {

// nao 5, noa 10 (more occupied orbitals than functions does not matter to the plan), nuos 3,
// nuocc 1: ldim = max(6, 2) = 6, permo = 30.
struct PlanCase {
    const char* what;
    int64_t noa, extra_orbitals;  // room for minimum + extra_orbitals more orbitals
    int64_t npass, nmopass;
};

TEST(NeoMp2Plan, PassesAreBalancedOverTheRoom) {
    const int64_t nao = 5, nvir = 4, nuos = 3, nuocc = 1, nnvir = 2, nintmx = 100;
    const NeoMp2Plan probe = neo_mp2_plan(0, nao, 1, nvir, nuos, nuocc, nnvir, nintmx);
    ASSERT_EQ(probe.ldim, 6);
    ASSERT_EQ(probe.permo, 30);
    const PlanCase cases[] = {
        {"room for 7 of 10: two passes of 5", 10, 6, 2, 5},
        {"room for 3 of 7: three passes of 3, the last of 1", 7, 2, 3, 3},
        {"exactly the minimum: one orbital a pass", 7, 0, 7, 1},
        {"the maximum: one pass", 7, 6, 1, 7},
        {"beyond the maximum: still one pass", 7, 60, 1, 7},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const NeoMp2Plan base = neo_mp2_plan(0, nao, c.noa, nvir, nuos, nuocc, nnvir, nintmx);
        const int64_t avail = base.minimum + c.extra_orbitals * base.permo;
        const NeoMp2Plan p = neo_mp2_plan(avail, nao, c.noa, nvir, nuos, nuocc, nnvir, nintmx);
        EXPECT_EQ(p.npass, c.npass);
        EXPECT_EQ(p.nmopass, c.nmopass);
        EXPECT_EQ(p.maximum, p.fixed + c.noa * p.permo);
        EXPECT_EQ(p.used, p.fixed + p.nmopass * p.permo);
        EXPECT_LE(p.used, avail);
    }
    // One word short of the minimum: no pass fits.
    const NeoMp2Plan base = neo_mp2_plan(0, nao, 7, nvir, nuos, nuocc, nnvir, nintmx);
    const NeoMp2Plan short_of = neo_mp2_plan(base.minimum - 1, nao, 7, nvir, nuos, nuocc, nnvir, nintmx);
    EXPECT_GT(short_of.permo, short_of.free);
    EXPECT_EQ(short_of.npass, 0);
}

// The pair dimension holds both the packed nuclear pairs and the occupied-virtual nuclear slots
// that overwrite them: the larger of the two counts.
TEST(NeoMp2Plan, PairDimensionIsTheLargerCount) {
    EXPECT_EQ(neo_mp2_plan(0, 4, 1, 2, 2, 1, 1, 10).ldim, 3);
    EXPECT_EQ(neo_mp2_plan(0, 4, 1, 2, 1, 1, 5, 10).ldim, 5);
}

// T(m, p, mu) = sum_nu (ij|mu nu) C(nu, m) from a buffer of canonical integrals i >= j, k >= l,
// against the sum over the full symmetric tensor.
TEST(NeoMp2Transform, BufferGivesTheHalfTransformOnce) {
    const int nuos = 2, nao = 3, nm = 2;
    const int64_t ldim = 3;
    const double c[nao * nm] = {0.3, -0.7, 0.2, 1.1, 0.4, -0.5};  // column-major nao x nm
    // (ij|kl) for the canonical labels, all other orders equal by symmetry.
    auto value = [](int i, int j, int k, int l) { return 0.1 * i + 0.03 * j + 0.7 / (k + l) + 0.01 * k * l; };
    std::vector<double> v;
    std::vector<int32_t> ix;
    for (int i = 1; i <= nuos; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= nao; ++k)
                for (int l = 1; l <= k; ++l) {
                    ix.push_back(0);
                    pack_label(ix.data(), int64_t(v.size()), 1, i, j, k, l);
                    v.push_back(value(i, j, k, l));
                }
    std::vector<double> t(size_t(nm * ldim * nao), 0.0);
    neo_mp2_transform_buffer(t.data(), c, ldim, nao, nm, v.data(), ix.data(), int64_t(v.size()), 1);
    for (int i = 1; i <= nuos; ++i)
        for (int j = 1; j <= i; ++j)
            for (int mu = 1; mu <= nao; ++mu)
                for (int m = 1; m <= nm; ++m) {
                    double want = 0;
                    for (int nu = 1; nu <= nao; ++nu)
                        want += value(i, j, std::max(mu, nu), std::min(mu, nu)) * c[(nu - 1) + (m - 1) * nao];
                    const int64_t p = i * (i - 1) / 2 + j;
                    EXPECT_NEAR(t[size_t(((mu - 1) * ldim + (p - 1)) * nm + (m - 1))], want, 1e-14)
                        << "ij " << i << j << " mu " << mu << " m " << m;
                }
}

// The energy of the slots: -2 v^2 / (e_a + E_A - E_I - e_i) with the pass's first orbital
// offset and the nuclear slots s = (A-1) nuocc + I.
TEST(NeoMp2Transform, PassEnergyTakesTheOrbitalsOfTheSlots) {
    const int noa = 3, nvir = 2, nm = 2, first = 2, nuocc = 2, nnvir = 1;
    const int64_t ldim = 3;
    const double eps[noa + nvir] = {-2.0, -1.0, -0.5, 0.25, 0.75};
    const double enu[nuocc + nnvir] = {-0.9, -0.8, 1.5};
    std::vector<double> t(size_t(nm * ldim * nvir), 0.0);
    double want = 0;
    for (int a = 1; a <= nvir; ++a)
        for (int s = 1; s <= nuocc * nnvir; ++s)
            for (int m = 1; m <= nm; ++m) {
                const double x = 0.01 * a + 0.002 * s - 0.003 * m;
                t[size_t(((a - 1) * ldim + (s - 1)) * nm + (m - 1))] = x;
                const int nuc = s;  // A = 1, I = s
                want -= 2 * x * x / (eps[noa + a - 1] + enu[nuocc] - enu[nuc - 1] - eps[first + m - 2]);
            }
    // The unused third slot must not count.
    for (int a = 1; a <= nvir; ++a) t[size_t(((a - 1) * ldim + 2) * nm)] = 99.0;
    EXPECT_NEAR(neo_mp2_pass_energy(t.data(), eps, enu, first, noa, nvir, nm, ldim, nuocc, nnvir), want, 1e-15);
}

}  // namespace
}  // namespace korvid
