// The tessera-charge matrix of FMO/PCM against libint2's point-charge integrals over an s-to-g
// basis with an L shell; the nuclear potential on the tesserae; the stop on h shells.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::awkward_basis;
using testing_shells::map_basis;
using testing_shells::Mapped;
using testing_shells::spdfg_basis;

// Tesserae (x, y, z, q; bohr), on and off the nuclei, near and far; one without charge.
const std::vector<std::array<double, 4>> kTess = {{0.1, -0.2, 0.3, 0.7},  {2.4, -1.7, 0.9, -1.3},
                                                  {-6.0, 4.0, 7.5, 0.25}, {1.9, 0.7, -1.1, 2.0},
                                                  {5.0, 5.0, 5.0, 0.0},   {12.0, -9.0, 3.0, -0.6}};

// Packed sum_t q_t <mu| 1/|r - s_t| |nu> in korvid's order (libint2's operator carries the minus
// sign of an attraction).
std::vector<double> libint_potential(const Mapped& m, int n) {
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    libint_ref::Engine engine(libint_ref::Operator::nuclear, maxp, maxl, 0);
    std::vector<std::pair<double, std::array<double, 3>>> q;
    for (const auto& p : kTess) q.push_back({p[3], {p[0], p[1], p[2]}});
    engine.set_params(q);
    std::vector<double> out(size_t(n) * (n + 1) / 2, 0.0);
    const auto& buf = engine.results();
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int f1 = 0; f1 < n1; ++f1)
                for (int f2 = 0; f2 < n2; ++f2) {
                    const int a = m.to_korvid[m.shell_first[s1] + f1] + 1, b = m.to_korvid[m.shell_first[s2] + f2] + 1;
                    if (a < b) continue;
                    const double v = buf[0] ? buf[0][f1 * n2 + f2] : 0.0;
                    out[size_t(a) * (a - 1) / 2 + b - 1] =
                        -v * m.factor[m.shell_first[s1] + f1] * m.factor[m.shell_first[s2] + f2];
                }
        }
    return out;
}

class FmoPcm : public ::testing::Test {
  protected:
    void SetUp() override {
        libint_ref::initialize();
        OUTPUT = Output{};
        PAR = Par{};
        PCMCHG = Pcmchg{};
        // Tessera arrays with room for more tesserae than the cavity has, as the pool holds them.
        PCMDIM.mxts = 8;
        PCMDIM.nts = int32_t(kTess.size());
        xyz.assign(3 * 8, 99.0);
        for (size_t t = 0; t < kTess.size(); ++t) {
            for (int c = 0; c < 3; ++c) xyz[c * 8 + t] = kTess[t][c];
            q.push_back(kTess[t][3]);
        }
    }
    void TearDown() override {
        libint_ref::finalize();
        PCMDIM = Pcmdim{};
    }
    std::vector<double> xyz, q;
};

TEST_F(FmoPcm, ChargeMatrixMatchesLibint) {
    const int n = spdfg_basis();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const std::vector<double> ref = libint_potential(map_basis(), n);
    std::vector<double> v(l2, 7.0), work(l2);
    pcmpot(work.data(), v.data(), q.data(), xyz.data(), l2, 1);
    double largest = 0;
    for (int64_t k = 0; k < l2; ++k) {
        ASSERT_NEAR(v[k], ref[k], 1e-10 * std::max(1.0, std::fabs(ref[k]))) << k;
        largest = std::max(largest, std::fabs(v[k]));
    }
    EXPECT_GT(largest, 0.1);  // the comparison is not one of zeros
}

TEST_F(FmoPcm, ZeroChargesGiveZeroMatrix) {
    const int n = spdfg_basis();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::fill(q.begin(), q.end(), 0.0);
    std::vector<double> v(l2, 7.0), work(l2);
    pcmpot(work.data(), v.data(), q.data(), xyz.data(), l2, 1);
    for (int64_t k = 0; k < l2; ++k) ASSERT_EQ(v[k], 0.0) << k;
}

TEST_F(FmoPcm, NuclearPotentialOnTesserae) {
    testing_shells::build({{2, 0.0, 0.0, 0.0}, {1, 0.0, 0.0, 4.0}}, {{1, 1, {1.0}, {1.0}, {}}});
    PCMDIM.nts = 2;
    for (int c = 0; c < 3; ++c) xyz[c * 8] = xyz[c * 8 + 1] = 0.0;
    xyz[2 * 8] = 2.0;      // midway: 2/2 + 1/2
    xyz[2 * 8 + 1] = 8.0;  // beyond the hydrogen: 2/8 + 1/4
    q = {0.5, -2.0};
    std::vector<double> vn = {1.0, 1.0};
    pcmnup(2, vn.data(), q.data(), xyz.data());
    EXPECT_NEAR(vn[0], 1.0 + 2 * 1.5, 1e-14);
    EXPECT_NEAR(vn[1], 1.0 + 2 * 0.5, 1e-14);
    EXPECT_NEAR(PCMCHG.pc, 0.5 * 1.5 - 2.0 * 0.5, 1e-14);
    // Weight 0 (the dimer and trimer steps) leaves the potential and only takes the energy.
    PCMCHG.pc = 9;
    pcmnup(0, vn.data(), q.data(), xyz.data());
    EXPECT_NEAR(vn[0], 4.0, 1e-14);
    EXPECT_NEAR(PCMCHG.pc, -0.25, 1e-14);
    // No tesserae: no energy.
    PCMDIM.nts = 0;
    pcmnup(1, vn.data(), q.data(), xyz.data());
    EXPECT_EQ(PCMCHG.pc, 0.0);
}

// The h shell is shell 10 of the awkward basis.
TEST_F(FmoPcm, HShellStopsWithItsName) {
    const int n = awkward_basis();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> v(l2), work(l2);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            pcmpot(work.data(), v.data(), q.data(), xyz.data(), l2, 1);
        },
        ::testing::ExitedWithCode(911 & 0xFF),
        "The continuum potential integrals of FMO/PCM go up to G shells, not H shells \\(shell +10 *\\)");
}

}  // namespace
}  // namespace korvid
