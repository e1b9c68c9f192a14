// Potential integrals at points against libint2's point-charge integrals, over a deliberately
// awkward s-to-g basis; the contracted forms (charges into a matrix, a density into potentials)
// against the plain matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

using testing_shells::build;
using testing_shells::spdfg_basis;
using testing_shells::water_sto3g;
using testing_shells::map_basis;
using testing_shells::Mapped;

// Packed matrix (korvid order) of sum_k q_k <mu| 1/|r - c_k| |nu> from libint2 (whose nuclear
// operator carries the minus sign of an attraction).
std::vector<double> libint_potential(const Mapped& m, const std::vector<std::array<double, 4>>& points, int n) {
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::nuclear, maxp, maxl, 0);
    std::vector<std::pair<double, std::array<double, 3>>> q;
    for (const auto& p : points) q.push_back({p[3], {p[0], p[1], p[2]}});
    engine.set_params(q);
    std::vector<double> out(size_t(n) * (n + 1) / 2, 0.0);
    const auto& buf = engine.results();
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int f1 = 0; f1 < n1; ++f1)
                for (int f2 = 0; f2 < n2; ++f2) {
                    const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                    int a = m.to_korvid[g1] + 1, b = m.to_korvid[g2] + 1;
                    if (a < b) continue;
                    const double v = buf[0] ? buf[0][f1 * n2 + f2] : 0.0;
                    out[size_t(a) * (a - 1) / 2 + b - 1] = -v * m.factor[g1] * m.factor[g2];
                }
        }
    return out;
}

class PotentialIntegrals : public ::testing::Test {
  protected:
    void SetUp() override {
        korvid::libint_ref::initialize();
        OUTPUT = Output{};
        PCMPAR = Pcmpar{};
        PCMITR = Pcmitr{};
        PAR = Par{};
        n = spdfg_basis();
        l2 = int64_t(n) * (n + 1) / 2;
    }
    void TearDown() override { korvid::libint_ref::finalize(); }
    int n = 0;
    int64_t l2 = 0;
};

// Points on and off the nuclei, near and far (bohr), with charges.
const std::vector<std::array<double, 4>> kPoints = {{0.1, -0.2, 0.3, 0.7},   {2.4, -1.7, 0.9, -1.3},
                                                    {-6.0, 4.0, 7.5, 0.25},  {1.9, 0.7, -1.1, 2.0},
                                                    {0.35, 0.2, -0.05, 1.1}, {12.0, -9.0, 3.0, -0.6}};

TEST_F(PotentialIntegrals, OnePointMatchesLibint) {
    const Mapped m = map_basis();
    std::vector<double> v(l2);
    for (const auto& p : kPoints) {
        intmep(v.data(), p[0], p[1], p[2]);
        const std::vector<double> ref = libint_potential(m, {{p[0], p[1], p[2], 1.0}}, n);
        for (int64_t k = 0; k < l2; ++k) ASSERT_NEAR(v[k], ref[k], 1e-11 * std::max(1.0, std::fabs(ref[k]))) << k;
    }
}

TEST_F(PotentialIntegrals, ChargeMatrixIsMinusTheChargedSum) {
    const Mapped m = map_basis();
    const std::vector<double> ref = libint_potential(m, kPoints, n);
    std::vector<double> x, y, z, q;
    for (const auto& p : kPoints) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        z.push_back(p[2]);
        q.push_back(p[3]);
    }
    const int np = int(x.size());
    // Whole, and as two interleaved shares that add up to the whole.
    std::vector<double> f(l2, 0.0), f0(l2, 0.0), f1(l2, 0.0);
    pcm_charge_matrix(f.data(), q.data(), x.data(), y.data(), z.data(), np, 0, 1);
    pcm_charge_matrix(f0.data(), q.data(), x.data(), y.data(), z.data(), np, 0, 2);
    pcm_charge_matrix(f1.data(), q.data(), x.data(), y.data(), z.data(), np, 1, 2);
    for (int64_t k = 0; k < l2; ++k) {
        ASSERT_NEAR(f[k], -ref[k], 1e-11 * std::max(1.0, std::fabs(ref[k]))) << k;
        ASSERT_NEAR(f0[k] + f1[k], f[k], 1e-12 * std::max(1.0, std::fabs(ref[k]))) << k;
    }
}

// The primitive pairs are cached for two shell tables at a time (a NEO run alternates between
// its electronic and nuclear bases): each basis in turn, a third one evicting the older of two,
// must give its own integrals, never those of a cached table.
TEST_F(PotentialIntegrals, ChargeMatrixFollowsTheShellTableInPlace) {
    std::vector<double> x, y, z, q;
    for (const auto& p : kPoints) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        z.push_back(p[2]);
        q.push_back(p[3]);
    }
    auto basis = [](char which) {
        if (which == 'W') return water_sto3g();
        const int nb = spdfg_basis();
        if (which == 'M') INFOA.c[2][1] += 0.3;  // the same shells, one atom moved
        return nb;
    };
    for (char which : {'S', 'W', 'S', 'M', 'W', 'S', 'M'}) {
        const int nb = basis(which);
        const int64_t lb = int64_t(nb) * (nb + 1) / 2;
        const std::vector<double> ref = libint_potential(map_basis(), kPoints, nb);
        std::vector<double> f(lb, 0.0);
        pcm_charge_matrix(f.data(), q.data(), x.data(), y.data(), z.data(), int(x.size()), 0, 1);
        for (int64_t k = 0; k < lb; ++k)
            ASSERT_NEAR(f[k], -ref[k], 1e-11 * std::max(1.0, std::fabs(ref[k]))) << which << " " << k;
    }
}

TEST_F(PotentialIntegrals, DensityPotentialIsTheTrace) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> d(l2);
    for (double& e : d) e = u(gen);
    std::vector<double> x, y, z;
    for (const auto& p : kPoints) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        z.push_back(p[2]);
    }
    const int np = int(x.size());
    std::vector<double> phi(np, 0.0), v(l2);
    pcm_density_potential(d.data(), phi.data(), x.data(), y.data(), z.data(), np, 0, 1);
    for (int k = 0; k < np; ++k) {
        intmep(v.data(), x[k], y[k], z[k]);
        EXPECT_NEAR(phi[k], tracep(d.data(), v.data(), n), 1e-11 * std::max(1.0, std::fabs(phi[k])));
    }
}

TEST_F(PotentialIntegrals, NormalisedPrimitiveAtItsCentre) {
    const double a = 0.83;
    build({{1, 0.3, 0.4, -0.2}}, {{1, 1, {a}, {1.0}, {}}});
    double v = 0;
    intmep(&v, 0.3, 0.4, -0.2);
    EXPECT_NEAR(v, 2 * std::sqrt(2 * a / M_PI), 1e-13);
}

TEST_F(PotentialIntegrals, IterativeSolverScreensFourOrdersLooser) {
    OUTPUT.itol = 20;
    EXPECT_NEAR(pcm_screen(), 20 * 2.30258, 1e-12);
    PCMPAR.ipcm = 1;
    PCMITR.ipcmit = 1;
    EXPECT_NEAR(pcm_screen(), 16 * 2.30258, 1e-12);
    PCMITR.ipcmit = 0;
    EXPECT_NEAR(pcm_screen(), 20 * 2.30258, 1e-12);
}

}  // namespace
}  // namespace korvid
