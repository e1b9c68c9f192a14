// Combined-basis overlap and dipole-velocity integrals of the grid-free auxiliary basis against
// libint2: the auxiliary shells are appended to the shell table as one-primitive shells, so that
// libint2 sees the whole combined basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dft/gfaux.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::build;
using testing_shells::map_basis;
using testing_shells::Mapped;
using testing_shells::ShellSpec;

// Water with a contracted s, an L shell, d and f on oxygen, s and p on the hydrogens (bohr).
const std::vector<Atom> kAtoms = {
    {8, 0.0, 0.0, -0.1889725988}, {1, 0.0, 1.4172944908, 0.9448629939}, {1, 0.0, -1.4172944908, 0.9448629939}};
// Each entry gives a 1-based atom, a shell type (1 to 4 for s, p, d and f, 0 for L), the exponents
// and up to two coefficient lists. Only the L shell fills the second list, which holds its p part.
const std::vector<ShellSpec> kOrbital = {
    {1, 1, {5484.67, 825.235, 188.047, 52.9645, 16.8976, 5.79964}, {0.00183107, 0.0139501, 0.0684451, 0.232714, 0.470193, 0.358521}, {}},
    {1, 0, {15.5396, 3.59993, 1.01376}, {-0.110778, -0.148026, 1.13077}, {0.0708743, 0.339753, 0.727159}},
    {1, 3, {0.8}, {1.0}, {}},
    {1, 4, {1.1}, {1.0}, {}},
    {2, 1, {18.7311, 2.82539, 0.640122}, {0.0334946, 0.234727, 0.813757}, {}},
    {2, 2, {1.1}, {1.0}, {}},
    {3, 1, {18.7311, 2.82539, 0.640122}, {0.0334946, 0.234727, 0.813757}, {}}};

// libint2 needs its global set-up before an engine is constructed, so it is done once for the
// suite and undone after the last test.
class AuxLibint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
};

TEST_F(AuxLibint, CombinedOverlapAndDipoleVelocityEqualLibint) {
    OUTPUT.itol = 20;
    // For water, set 1 gives 31 shells with 59 functions and set 3 gives 52 with 108; set 2 yields
    // the same shells as set 3.
    for (double set : {1.0, 3.0}) {
        // Must be repeated on each pass, because the previous pass left the combined basis in the
        // global shell table.
        const int n = build(kAtoms, kOrbital);
        int32_t ns = 0, nbf = 0;
        // The counting call takes null arrays and returns only ns and nbf, which size the arrays
        // for the filling call below.
        dftax1(0, nullptr, nullptr, nullptr, nullptr, ns, nbf, nullptr, set);
        std::vector<int32_t> atom(ns), type(ns), first(ns);
        std::vector<double> ex(ns), nrm(ns);
        dftax1(1, atom.data(), type.data(), ex.data(), nrm.data(), ns, nbf, first.data(), set);
        const int t = n + nbf;
        const size_t ntri = size_t(t) * (t + 1) / 2;
        std::vector<double> s(ntri, 0), d[3] = {std::vector<double>(ntri, 0), std::vector<double>(ntri, 0),
                                                std::vector<double>(ntri, 0)};
        // Both calls must run while the shell table still holds just the orbital shells; after the
        // rebuild below, the auxiliary shells would count as orbital ones too.
        dftax4a(d[0].data(), d[1].data(), d[2].data(), s.data(), atom.data(), type.data(), ex.data(), nrm.data(),
                first.data(), ns);
        dftax4b(d[0].data(), d[1].data(), d[2].data(), s.data(), atom.data(), type.data(), ex.data(), nrm.data(),
                first.data(), ns);
        // The combined basis as one shell table.
        std::vector<ShellSpec> all = kOrbital;
        for (int k = 0; k < ns; ++k) all.push_back({atom[k], type[k], {ex[k]}, {1.0}, {}});
        ASSERT_EQ(build(kAtoms, all), t);
        for (int k = 0; k < ns; ++k) {
            // NSHEL is 1-based, so with seven orbital shells auxiliary shell k = 0 is entry 8.
            // Equal first indices let both sides be compared without reordering.
            ASSERT_EQ(NSHEL.kloc[int(kOrbital.size()) + 1 + k], first[k]);
            // The coefficient went in as 1.0, so what build stored is its own normalisation.
            // Summing cs, cp and cd picks the one belonging to the shell's type.
            ASSERT_NEAR(NSHEL.cs[NSHEL.kstart[int(kOrbital.size()) + 1 + k]] + NSHEL.cp[NSHEL.kstart[int(kOrbital.size()) + 1 + k]] +
                            NSHEL.cd[NSHEL.kstart[int(kOrbital.size()) + 1 + k]],
                        nrm[k], 1e-9 * nrm[k]);
        }
        const Mapped m = map_basis();
        size_t maxp = 0;
        int maxl = 0;
        for (const auto& sh : m.shells) maxp = std::max(maxp, sh.alpha.size()), maxl = std::max(maxl, sh.contr[0].l);
        korvid::libint_ref::Engine eng(korvid::libint_ref::Operator::overlap, maxp, maxl, 0);
        // Each compute call overwrites these results, so the overlap is copied out before
        // central() reuses the engine. A null buf[0] means libint2 screened the pair out, and
        // counts as zero.
        const auto& buf = eng.results();
        std::vector<double> ref(size_t(t) * t, 0.0), dref(3 * size_t(t) * t, 0.0);
        for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
            for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
                const size_t n1 = m.shells[s1].size(), n2 = m.shells[s2].size();
                eng.compute(m.shells[s1], m.shells[s2]);
                for (size_t a = 0; a < n1; ++a)
                    for (size_t b = 0; b < n2; ++b) {
                        const int g1 = m.shell_first[s1] + int(a), g2 = m.shell_first[s2] + int(b);
                        ref[size_t(m.to_korvid[g1]) * t + m.to_korvid[g2]] =
                            (buf[0] ? buf[0][a * n2 + b] : 0.0) * m.factor[g1] * m.factor[g2];
                    }
                for (int x = 0; x < 3; ++x) {
                    // <p| d/dx q> = -d/dB_x <p|q>, Richardson-extrapolated central differences.
                    auto central = [&](double h) {
                        std::vector<double> dd(n1 * n2);
                        for (int sgn : {1, -1}) {
                            // Only a copy of the second shell moves; m.shells stays intact for
                            // later pairs.
                            korvid::libint_ref::Shell moved = m.shells[s2];
                            moved.O[x] += sgn * h;
                            eng.compute(m.shells[s1], moved);
                            for (size_t i = 0; i < n1 * n2; ++i) dd[i] += sgn * (buf[0] ? buf[0][i] : 0.0) / (2 * h);
                        }
                        return dd;
                    };
                    // Steps scaled to the tightest exponent of the pair.
                    double amax = 1.0;
                    for (double a : m.shells[s1].alpha) amax = std::max(amax, a);
                    for (double a : m.shells[s2].alpha) amax = std::max(amax, a);
                    // For an exponent of 11726.78 the step is about 1.8e-5; when no exponent
                    // exceeds 1 it is 2e-3.
                    const double h = 2e-3 / std::sqrt(amax);
                    const std::vector<double> d1 = central(h), d2 = central(h / 2);
                    for (size_t a = 0; a < n1; ++a)
                        for (size_t b = 0; b < n2; ++b) {
                            const int g1 = m.shell_first[s1] + int(a), g2 = m.shell_first[s2] + int(b);
                            // Halving h quarters the leading error, so (4 d2 - d1) / 3 cancels the
                            // h squared term.
                            dref[(size_t(x) * t + m.to_korvid[g1]) * t + m.to_korvid[g2]] =
                                -(4 * d2[a * n2 + b] - d1[a * n2 + b]) / 3 * m.factor[g1] * m.factor[g2];
                        }
                }
            }
        int checked = 0;
        // Rows from n up hold every pair with at least one auxiliary function; the purely orbital
        // block is not compared.
        for (int p = n; p < t; ++p)
            for (int q = 0; q <= p; ++q) {
                // Packed lower triangle, row p and column q from 0. The derivative acts on q, the
                // lower index; exchanging p and q would flip its sign.
                const size_t k = size_t(p) * (p + 1) / 2 + q;
                EXPECT_NEAR(s[k], ref[size_t(p) * t + q], 1e-12) << set << " " << p + 1 << " " << q + 1;
                for (int x = 0; x < 3; ++x)
                    EXPECT_NEAR(d[x][k], dref[(size_t(x) * t + p) * t + q], 1e-8 * std::max(1.0, std::fabs(dref[(size_t(x) * t + p) * t + q])))
                        << set << " " << x << " " << p + 1 << " " << q + 1;
                ++checked;
            }
        // With nbf = 59 this is 59 n + 1770 elements.
        EXPECT_EQ(checked, int(ntri) - n * (n + 1) / 2);
    }
}

}  // namespace
}  // namespace korvid
