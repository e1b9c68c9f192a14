// The three integral strategies of the first-order two-electron matrices against each other, the
// readers of the ordinary integral list, the two first-order Fock builders, and the stop rule of
// the first-order density iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "nmr/nmr_internal.h"

namespace korvid {
namespace {

inline size_t x4(int n, int i, int j, int k, int l) {
    return size_t(i - 1) + size_t(n) * (size_t(j - 1) + size_t(n) * (size_t(k - 1) + size_t(n) * size_t(l - 1)));
}

// A bent triatomic with s, L, p and d shells on the heavy atom: every centre off the origin.
class Strategies : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
        ORDOPT = Ordopt{};
        PCKLAB = Pcklab{};
        n_ = testing_shells::build({{8, 0.3, -0.4, 0.5}, {1, 0.3, 1.1, 1.6}, {1, 0.3, -1.9, 1.4}},
                                   {{1, 1, {52.96, 16.90, 5.80}, {0.2327, 0.4702, 0.3585}, {}},
                                    {1, 0, {1.0138, 0.27}, {-0.2, 1.0}, {0.5, 0.6}},
                                    {1, 3, {0.8}, {1.0}, {}},
                                    {2, 1, {2.8254, 0.6401}, {0.2347, 0.8138}, {}},
                                    {2, 2, {0.75}, {1.0}, {}},
                                    {3, 1, {0.1613}, {1.0}, {}}});
        const int n = n_;
        // The ordinary integrals of the basis, and their list as the integral step stores it:
        // i >= j, k >= l, pair ij not below kl, halved once per coincidence.
        full_.assign(size_t(n) * n * n * n, 0.0);
        std::vector<double> block;
        for (int a = 1; a <= NSHEL.nshell; ++a)
            for (int b = 1; b <= NSHEL.nshell; ++b)
                for (int c = 1; c <= NSHEL.nshell; ++c)
                    for (int d = 1; d <= NSHEL.nshell; ++d) {
                        giao_quartet(a, b, c, d, block);
                        const int sh[4] = {a, b, c, d};
                        int nc[4];
                        for (int x = 0; x < 4; ++x) nc[x] = NSHEL.kmax[sh[x]] - NSHEL.kmin[sh[x]] + 1;
                        for (int p = 0; p < nc[0]; ++p)
                            for (int q = 0; q < nc[1]; ++q)
                                for (int r = 0; r < nc[2]; ++r)
                                    for (int s = 0; s < nc[3]; ++s)
                                        full_[x4(n, NSHEL.kloc[a] + p, NSHEL.kloc[b] + q, NSHEL.kloc[c] + r,
                                                 NSHEL.kloc[d] + s)] =
                                            block[size_t(((p * nc[1] + q) * nc[2] + r) * nc[3] + s)];
                    }
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= n; ++k)
                    for (int l = 1; l <= k; ++l) {
                        if (l2_pos(i, j) < l2_pos(k, l)) continue;
                        double v = full_[x4(n, i, j, k, l)];
                        if (i == j) v *= 0.5;
                        if (k == l) v *= 0.5;
                        if (l2_pos(i, j) == l2_pos(k, l)) v *= 0.5;
                        labels_.push_back(0);
                        pack_label(labels_.data(), int64_t(values_.size()), 1, i, j, k, l);
                        values_.push_back(v);
                    }
        INT2IC = Int2ic{};
        INT2IC.values = values_.data();
        INT2IC.labels = labels_.data();
        INT2IC.inmem = int64_t(values_.size());
        INT2IC.nintic = int64_t(values_.size()) + 1;
        // A density-like symmetric matrix.
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        p0_.resize(size_t(n) * (n + 1) / 2);
        for (double& v : p0_) v = u(gen);
        soneints(sone_, false);
    }
    void TearDown() override { INT2IC = Int2ic{}; }
    int n_ = 0;
    std::vector<double> full_, values_, p0_;
    std::vector<int32_t> labels_;
    SoneInts sone_;
};

TEST_F(Strategies, TheStoredListComesBackWholeAtEveryPosition) {
    std::vector<double> x(full_.size());
    intget(x.data(), n_);
    for (size_t p = 0; p < x.size(); ++p) ASSERT_NEAR(x[p], full_[p], 1e-14 * std::max(1.0, std::fabs(full_[p]))) << p;
    // (11|11) is stored as an eighth of itself.
    EXPECT_NEAR(values_[0] * 8.0, full_[0], 1e-15);
}

TEST_F(Strategies, AllThreeGiveTheSameFirstOrderMatrices) {
    const int n = n_;
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    std::vector<double> x(full_.size());
    intget(x.data(), n);
    std::vector<double> moments[6];
    nmr_moments_in_memory(moments, n);
    std::vector<double> out[3];
    twoints(out, sone_, p0_.data(), n);
    const testing_util::ScratchDir scratch("nmrsix");
    for (int set = 1; set <= 6; ++set) {
        const std::string name = "NMRINT" + std::to_string(set);
        setenv(name.c_str(), (scratch / name).c_str(), 1);
        mdtwoeim(set, false);
    }
    double largest = 0.0;
    for (int dir = 0; dir < 3; ++dir) {
        std::vector<double> gin(static_cast<size_t>(ntri)), gsix(static_cast<size_t>(ntri));
        g10(x.data(), moments, dir, sone_, p0_.data(), gin.data(), n);
        g10disc(dir, sone_, p0_.data(), gsix.data(), n);
        for (int64_t ij = 0; ij < ntri; ++ij) {
            largest = std::max(largest, std::fabs(gin[size_t(ij)]));
            EXPECT_NEAR(out[dir][size_t(ij)], gin[size_t(ij)], 1e-12) << "direction " << dir << " pair " << ij;
            EXPECT_NEAR(gsix[size_t(ij)], gin[size_t(ij)], 1e-12) << "direction " << dir << " pair " << ij;
        }
    }
    EXPECT_GT(largest, 1e-3);  // the matrices are not trivially zero
    for (int set = 1; set <= 6; ++set) seqclo(60 + set, "DELETE");
}

// The term-by-term engine of the debug trace against the fast one, every ordered quartet, in its
// three ways of bringing in the moment: one exponent raised (six passes) and the whole first or
// third shell raised. The fixture has s, L, p and d shells; a second basis has an f shell, and each
// runs with the component factors on and off.
void plain_matches_fast(const char* what) {
    std::vector<double> fast, plain;
    double largest = 0.0;
    const int ns = NSHEL.nshell;
    for (int a = 1; a <= ns; ++a)
        for (int b = 1; b <= ns; ++b)
            for (int c = 1; c <= ns; ++c)
                for (int d = 1; d <= ns; ++d) {
                    giao_quartet(a, b, c, d, fast, 0);
                    const size_t nq = fast.size() / 7;
                    for (int mode : {1, 2, 3, 4, 5, 6, -1, -2}) {
                        giao_quartet_plain(a, b, c, d, plain, mode, false);
                        ASSERT_EQ(plain.size(), fast.size());
                        const int lo = mode > 0 ? mode : (mode == -1 ? 1 : 4), hi = mode > 0 ? mode : lo + 2;
                        for (int set = 0; set < 7; ++set)
                            for (size_t e = 0; e < nq; ++e) {
                                const double want = set >= lo && set <= hi ? fast[set * nq + e] : 0.0;
                                largest = std::max(largest, std::fabs(want));
                                ASSERT_NEAR(plain[set * nq + e], want, 1e-12 * std::max(1.0, std::fabs(want)))
                                    << what << " shells " << a << b << c << d << " mode " << mode << " set " << set
                                    << " element " << e;
                            }
                    }
                }
    EXPECT_GT(largest, 1e-2) << what;
}

TEST_F(Strategies, TermByTermEngineGivesTheFastEnginesMoments) {
    for (int normf : {0, 1}) {
        OUTPUT.normf = normf;
        OUTPUT.normp = normf;
        plain_matches_fast(normf ? "s L p d, no component factors" : "s L p d");
    }
    testing_shells::build({{6, 0.2, -0.3, 0.4}, {1, -0.5, 0.9, 1.3}},
                          {{1, 4, {0.9}, {1.0}, {}}, {2, 1, {1.2, 0.4}, {0.6, 0.5}, {}}});
    for (int normf : {0, 1}) {
        OUTPUT.normf = normf;
        OUTPUT.normp = normf;
        plain_matches_fast(normf ? "f s, no component factors" : "f s");
    }
}

// The moment sets against their defining symmetry: the first-electron moment of (ij|kl) is the
// second-electron moment of (kl|ij).
TEST_F(Strategies, MomentSetsAreExchangedByTheTwoElectrons) {
    const int n = n_;
    std::vector<double> m[6];
    nmr_moments_in_memory(m, n);
    double largest = 0.0;
    for (int d = 0; d < 3; ++d)
        for (int l = 1; l <= n; ++l)
            for (int k = 1; k <= n; ++k)
                for (int j = 1; j <= n; ++j)
                    for (int i = 1; i <= n; ++i) {
                        largest = std::max(largest, std::fabs(m[d][x4(n, i, j, k, l)]));
                        ASSERT_NEAR(m[d][x4(n, i, j, k, l)], m[3 + d][x4(n, k, l, i, j)], 1e-13);
                    }
    EXPECT_GT(largest, 1e-2);
}

TEST_F(Strategies, FockBuildersFromArrayAndFromListAgree) {
    const int n = n_;
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    std::vector<double> x(full_.size());
    intget(x.data(), n);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> pin(static_cast<size_t>(ntri)), h(static_cast<size_t>(ntri)), g(static_cast<size_t>(ntri)), f1(static_cast<size_t>(ntri)), f2(static_cast<size_t>(ntri));
    for (auto* v : {&pin, &h, &g})
        for (double& e : *v) e = u(gen);
    P10Args a{g.data(), h.data(), nullptr, nullptr, nullptr, nullptr, n, 2, n, 1, false};
    sf10(a, pin.data(), x.data(), f1.data());
    p10g0(a, pin.data(), f2.data());
    for (int64_t ij = 0; ij < ntri; ++ij) EXPECT_NEAR(f1[size_t(ij)], f2[size_t(ij)], 1e-12) << ij;
}

// The three directions iterated side by side from the integral list end where each ends alone,
// and each keeps its own G, H and overlap terms.
TEST_F(Strategies, DirectionsSideBySideMatchEachAlone) {
    const int n = n_;
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    // Orbitals: the unit matrix, energies far apart so the iteration contracts.
    std::vector<double> c(size_t(n) * n, 0.0), e(static_cast<size_t>(n));
    const int nocc = 3;
    for (int i = 0; i < n; ++i) {
        c[size_t(i) * n + i] = 1.0;
        e[size_t(i)] = i < nocc ? -30.0 - i : 30.0 + i;
    }
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    std::vector<double> terms[3][4];  // G, H, S(1,0), P S P of each direction
    std::vector<P10Args> args;
    // Terms of other sizes, so the directions converge after different numbers of iterations
    // and the later ones go on alone.
    const double size[3] = {1e-5, 1.0, 1e-2};
    for (int d = 0; d < 3; ++d) {
        for (auto& t : terms[d]) {
            t.resize(size_t(ntri));
            for (double& x : t) x = size[d] * u(gen);
        }
        args.push_back({terms[d][0].data(), terms[d][1].data(), terms[d][2].data(), terms[d][3].data(), c.data(),
                        e.data(), n, nocc, n, d + 1, false});
    }
    std::vector<double> alone[3], together[3];
    for (int d = 0; d < 3; ++d) {
        alone[d].assign(size_t(ntri), 0.0);
        together[d].assign(size_t(ntri), 0.0);
        p10ite(args[size_t(d)], alone[d].data());
    }
    double* const out[3] = {together[0].data(), together[1].data(), together[2].data()};
    p10ite_all(args.data(), out);
    for (int d = 0; d < 3; ++d) {
        double largest = 0.0, apart = 0.0;
        for (int64_t ij = 0; ij < ntri; ++ij) {
            EXPECT_NEAR(together[d][size_t(ij)], alone[d][size_t(ij)], 1e-13) << "direction " << d << " pair " << ij;
            largest = std::max(largest, std::fabs(alone[d][size_t(ij)]));
            if (d > 0) apart = std::max(apart, std::fabs(alone[d][size_t(ij)] - alone[0][size_t(ij)]));
        }
        EXPECT_GT(largest, 1e-2 * size[d]) << d;
        if (d > 0) {
            EXPECT_GT(apart, 1e-2 * size[d]) << d;  // the directions did not share their terms
        }
    }
}

// Without virtual orbitals P(1,0) is half of P(0)*S(1,0)*P(0).
TEST(FirstOrderDensity, NoVirtualsGiveHalfTheOverlapTerm) {
    const int n = 3;
    std::vector<double> c(9, 0.0), e = {-1.0, -0.5, -0.2}, f = {0.3, -0.1, 0.7}, s = {0.2, 0.4, -0.6},
                                   psp = {0.5, -1.5, 2.5}, p(3);
    for (int i = 0; i < 3; ++i) c[size_t(i * 3 + i)] = 1.0;
    P10Args a{nullptr, nullptr, s.data(), psp.data(), c.data(), e.data(), n, 3, 3, 1, false};
    sp10(a, f.data(), p.data());
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p[size_t(i)], 0.5 * psp[size_t(i)]);
}

struct VerdictCase {
    int it;
    double change, previous;
    bool in_memory;
    P10Verdict want;
};

TEST(FirstOrderDensity, StopRule) {
    const VerdictCase cases[] = {
        {201, 5e-8, 1e-8, true, P10Verdict::converged},   // a converged 201st iterate ends the loop
        {60, 1e-7, 1e-8, false, P10Verdict::converged},   // the threshold itself counts as converged
        {50, 1e-3, 1e-4, true, P10Verdict::go_on},        // no divergence test up to 50 iterations
        {51, 1e-3, 1e-4, true, P10Verdict::diverged},     // growing change in memory
        {51, 1e-3, 1e-3, true, P10Verdict::diverged},     // a change that is not smaller
        {51, 1.5e-4, 1e-4, false, P10Verdict::go_on},     // from the file: only twice the previous stops
        {51, 2e-4, 1e-4, false, P10Verdict::diverged},
        {201, 1e-6, 1e-5, true, P10Verdict::diverged},    // more than 200 iterations
        {120, 1e-6, 1e-5, true, P10Verdict::go_on},
    };
    for (const VerdictCase& c : cases)
        EXPECT_EQ(p10_verdict(c.it, c.change, c.previous, c.in_memory), c.want)
            << c.it << " " << c.change << " " << c.previous << " " << c.in_memory;
}

}  // namespace
}  // namespace korvid
