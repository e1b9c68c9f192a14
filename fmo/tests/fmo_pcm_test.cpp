// The tessera-charge matrix of FMO/PCM against libint2's point-charge integrals over an s-to-g
// basis with an L shell; the nuclear potential on the tesserae; the stop on h shells.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/pcm.h"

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
    pcmpot(work.data(), v.data(), q.data(), xyz.data(), xyz.data() + 8, xyz.data() + 16, l2, 1);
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
    pcmpot(work.data(), v.data(), q.data(), xyz.data(), xyz.data() + 8, xyz.data() + 16, l2, 1);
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
    pcmnup(2, vn.data(), q.data(), xyz.data(), xyz.data() + 8, xyz.data() + 16);
    EXPECT_NEAR(vn[0], 1.0 + 2 * 1.5, 1e-14);
    EXPECT_NEAR(vn[1], 1.0 + 2 * 0.5, 1e-14);
    EXPECT_NEAR(PCMCHG.pc, 0.5 * 1.5 - 2.0 * 0.5, 1e-14);
    // Weight 0 (the dimer and trimer steps) leaves the potential and only takes the energy.
    PCMCHG.pc = 9;
    pcmnup(0, vn.data(), q.data(), xyz.data(), xyz.data() + 8, xyz.data() + 16);
    EXPECT_NEAR(vn[0], 4.0, 1e-14);
    EXPECT_NEAR(PCMCHG.pc, -0.25, 1e-14);
    // No tesserae: no energy.
    PCMDIM.nts = 0;
    pcmnup(1, vn.data(), q.data(), xyz.data(), xyz.data() + 8, xyz.data() + 16);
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
            pcmpot(work.data(), v.data(), q.data(), xyz.data(), xyz.data() + 8, xyz.data() + 16, l2, 1);
        },
        ::testing::ExitedWithCode(911 & 0xFF),
        "The continuum potential integrals of FMO/PCM go up to G shells, not H shells \\(shell +10 *\\)");
}


// ---------------------------------------------------------------- The charge solve
// Three spheres along z in water (C-PCM, the iterative solver), "nuclei" at their centres and
// "electrons" beside them; ve and vn their potentials on the tesserae.
class FmoPcmSolve : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 20000000;
        setfm(words);
    }
    void SetUp() override {
        PAR = Par{};
        OUTPUT = Output{};
        PCMOPT = Pcmopt{};
        PCMOPT.eps = 78.39;
        PCMOPT.rsolv = 1.385;
        PCMPAR = Pcmpar{};
        PCMPAR.ief = 10;
        PCMITR = Pcmitr{};
        PCMITR.ipcmit = 1;
        PCMITR.mxitr1 = 500;
        PCMCHG = Pcmchg{};
        OUTPUT.nprint = 817;
        PCMDIM.mxsp = 10;
        PCMDIM.mxts = 10 * 60;
        pcm_size_spheres(PCMDIM.mxsp);
        pcm_size_tesserae(PCMDIM.mxts);
        PcmCavity& c = PCMCAV;
        for (int k = 0; k < 3; ++k) {
            c.ze[k] = k * 1.4 * PCM_TOBOHR;
            c.xe[k] = 0.3 * (k % 2) * PCM_TOBOHR;
            c.rin[k] = 1.6;
        }
        for (int k = 0; k < PCMDIM.mxsp; ++k) {
            c.alpha[k] = 1.0;
            c.inits[k] = 60;
            c.method[k] = 2;
        }
        PCMPLY.nsph = 3;
        pedram();
        pcm_iter_reset();
        n = PCMDIM.nts;
        ve.assign(n, 0.0);
        vn.assign(n, 0.0);
        for (int k = 0; k < 3; ++k) {
            const double nuc[4] = {c.xe[k], 0.0, c.ze[k], 1.0};
            const double el[4] = {c.xe[k] + 0.2, -0.1, c.ze[k] + 0.3, -0.9 - 0.1 * k};
            for (int t = 0; t < n; ++t) {
                vn[t] += nuc[3] / dist(nuc, t);
                ve[t] += el[3] / dist(el, t);
            }
        }
    }
    static double dist(const double* p, int t) {
        const double dx = PCMCAV.xt[t] - p[0], dy = PCMCAV.yt[t] - p[1], dz = PCMCAV.zt[t] - p[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // C-PCM charges of the potential v by the dense inverse, scaled by (eps - 1)/eps.
    std::vector<double> dense(const std::vector<double>& v) const {
        std::vector<double> m;
        cpcmmv(m);
        std::vector<double> q(n, 0.0);
        for (int i = 0; i < n; ++i) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += m[size_t(k) * n + i] * v[k];
            q[i] = PCMCAV.at[i] * s * (PCMOPT.eps - 1) / PCMOPT.eps;
        }
        return q;
    }
    static double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }
    int n = 0;
    std::vector<double> ve, vn;
    const double nel = 3.0, net = 0.0;  // three unit nuclei, 0.9 + 1.0 + 1.1 electrons
};

TEST_F(FmoPcmSolve, UncorrectedChargesAnswerTheWholePotential) {
    PCMOPT.icomp = 0;
    std::vector<double> q(n), qn(n, 5.0), vt(n);
    for (int t = 0; t < n; ++t) vt[t] = ve[t] + vn[t];
    const std::vector<double> ref = dense(vt);
    testing::internal::CaptureStdout();
    calcasc(1, n, net, nel, 0, ve.data(), vn.data(), q.data(), qn.data());
    const std::string out = testing::internal::GetCapturedStdout();
    double d = 0, r = 0;
    for (int t = 0; t < n; ++t) {
        d = std::max(d, std::fabs(q[t] - ref[t]));
        r = std::max(r, std::fabs(ref[t]));
    }
    EXPECT_LT(d, 1e-5 * r);
    EXPECT_GT(r, 1e-4);
    EXPECT_EQ(qn[0], 5.0);  // no nuclear solve without the correction
    EXPECT_NE(out.find("Calculating apparent surface charges..."), std::string::npos) << out;
    EXPECT_NE(out.find(" theoretical=        0.0000000000"), std::string::npos) << out;
}

TEST_F(FmoPcmSolve, SeparateScalingMeetsBothTotals) {
    PCMOPT.icomp = 2;
    const double eps = PCMOPT.eps;
    std::vector<double> q(n), qn(n);
    calcasc(1, n, net, nel, 0, ve.data(), vn.data(), q.data(), qn.data());
    // The nuclear charges are those of the nuclei alone; scaled, each part meets its total.
    const std::vector<double> qnref = dense(vn), qeref = dense(ve);
    for (int t = 0; t < n; ++t) ASSERT_NEAR(qn[t], qnref[t], 1e-5 * std::fabs(qnref[0])) << t;
    EXPECT_NEAR(PCMCHG.fn * sum(qn), (net + nel) * (1 - eps) / eps, 1e-10);
    EXPECT_NEAR(sum(q), net * (1 - eps) / eps, 1e-10);
    for (int t = 0; t < n; ++t)
        ASSERT_NEAR(q[t], PCMCHG.fe * qeref[t] + PCMCHG.fn * qnref[t], 1e-5 * std::fabs(qnref[0])) << t;
    EXPECT_NE(PCMCHG.fn, 1.0);
    // A later solve keeps the nuclear charges: a changed nuclear potential does not reach them.
    const std::vector<double> kept = qn;
    std::vector<double> vn2(n, 0.0);
    calcasc(2, n, net, nel, 0, ve.data(), vn2.data(), q.data(), qn.data());
    EXPECT_EQ(qn, kept);
    EXPECT_NEAR(sum(q), net * (1 - eps) / eps, 1e-10);
}

TEST_F(FmoPcmSolve, AreaCorrectionFollowsTheTessera) {
    PCMOPT.icomp = 1;
    const double eps = PCMOPT.eps;
    PCMPLY.area = 0;
    for (int t = 0; t < n; ++t) PCMPLY.area += PCMCAV.at[t];
    PCMPLY.area /= 3.5710643086713887;  // square angstrom
    std::vector<double> q(n), qn(n);
    calcasc(1, n, net, nel, 0, ve.data(), vn.data(), q.data(), qn.data());
    const std::vector<double> qeref = dense(ve);
    // Every tessera gets the same multiple of its area; the totals then meet Gauss's law.
    const double k = PCMCHG.fn + PCMCHG.fe;
    EXPECT_GT(std::fabs(k), 1e-8);
    for (int t = 0; t < n; ++t)
        ASSERT_NEAR(q[t], qeref[t] + qn[t] + k * PCMCAV.at[t], 1e-5 * std::fabs(qeref[0])) << t;
    EXPECT_NEAR(sum(q), net * (1 - eps) / eps, 1e-8);
}

TEST_F(FmoPcmSolve, BorrowedHistoryLeavesThePlan) {
    const int32_t share = 37;
    const int64_t store = 2 * (int64_t(PCMITR.mxdiis) + 1) * share;
    bool borrowed = true;
    INT2IC = Int2ic{};
    const int64_t own = calcasc_need(share, 100, borrowed);
    EXPECT_FALSE(borrowed);
    INT2IC.nintic = 2 * store;
    const int64_t lent = calcasc_need(share, 100, borrowed);
    EXPECT_TRUE(borrowed);
    EXPECT_EQ(own - lent, store);
    // The caller's array counts word for word.
    EXPECT_EQ(calcasc_need(share, 130, borrowed) - lent, 30);
    INT2IC = Int2ic{};
}

}  // namespace
}  // namespace korvid
