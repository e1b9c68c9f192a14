// The start of a package run and its macro-iterations: LMO labels, split flags, the distorted-LMO
// start, the Pipek-Mezey localisation, the group bases, and the macro-iterations of an HF core
// beside a VB group with the rotations between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "vb/algebrant.h"
#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/transform.h"

namespace korvid {
namespace {

#include "vb/tests/data/h2h2_sto3g.inc"

// Populations (nat x nocc) from per-LMO rows.
std::vector<double> pops(const std::vector<std::vector<double>>& rows) {
    std::vector<double> p;
    for (const auto& r : rows) p.insert(p.end(), r.begin(), r.end());
    return p;
}

TEST(VbLabels, OneCentreBondAndMultiCentreLmos) {
    struct Case {
        const char* what;
        std::vector<int32_t> ian;  // 1-based
        std::vector<std::vector<double>> pop;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases{
        // O 1s, two lone pairs and the two O-H bonds: the core gets kind 0, the lone pairs 1 and 2.
        {"water", {0, 8, 1, 1},
         {{2.0, 0, 0}, {1.95, 0.03, 0.02}, {1.9, 0.05, 0.05}, {1.0, 1.0, 0}, {1.1, 0, 0.9}},
         {"   1:(0)", "   1:(1)", "   1:(2)", "  1-2(1)", "  1-3(1)"}},
        // Two LMOs of one carbon pair: sigma and pi in LMO order; carbon has no lone pairs, so its
        // one-centre LMOs are cores of kind 0.
        {"C=C", {0, 6, 6}, {{2.0, 0}, {0, 2.0}, {1.0, 1.0}, {0.98, 1.02}}, {"   1:(0)", "   2:(0)", "  1-2(1)", "  1-2(2)"}},
        // Three atoms sharing one LMO: multi-centre.
        {"three-centre", {0, 1, 1, 1}, {{0.7, 0.6, 0.7}}, {"   MC(1)"}},
        // A diatomic never has multi-centre LMOs, whatever the third share.
        {"diatomic", {0, 1, 1}, {{1.0, 1.0}}, {"  1-2(1)"}},
    };
    for (const Case& c : cases) {
        const int nat = int(c.ian.size()) - 1, nocc = int(c.pop.size());
        const auto lab = canlmo(nocc, nat, pops(c.pop), c.ian, 0.15);
        ASSERT_EQ(int(lab.size()), nocc) << c.what;
        for (int o = 0; o < nocc; ++o) EXPECT_EQ(clmolab(lab[o]), c.labels[o]) << c.what << " LMO " << o + 1;
    }
    // Looking LMOs up by atoms and kind (either atom order).
    const Case& w = cases[0];
    const auto lab = canlmo(5, 3, pops(w.pop), w.ian, 0.15);
    EXPECT_EQ(looklmodx(3, 1, 1, lab, 5), 5);
    EXPECT_EQ(looklmodx(1, 1, 2, lab, 5), 3);
    EXPECT_EQ(looklmodx(2, 3, 1, lab, 5), 0);
    // Only the first `count` labels are searched.
    EXPECT_EQ(looklmodx(1, 3, 1, lab, 4), 0);
}

TEST(VbStart, SplitFlagsAndDistortedLmos) {
    GENCTL = Genctl{};
    // A group with 3 LMOs that needs 5 orbitals splits its last two.
    GENCTL.mlorbit[1] = 5;
    const std::vector<int32_t> start{0, 1, 1, 1, 0};
    EXPECT_EQ(inigdm(1, start, 3, false), (std::vector<int32_t>{0, 0, 1, 1, 0}));
    // One atom: nothing is split.
    EXPECT_EQ(inigdm(1, start, 1, false), (std::vector<int32_t>{0, 0, 0, 0, 0}));

    // H2 bond LMO over the two 1s functions split with distortion 1: each half is the LMO on one
    // atom only, with doubled coefficients.
    GENCTL.mlorbit[1] = 2;
    const std::vector<double> lmo{0.55, 0.55};
    const std::vector<int> atom_of{1, 2};
    const auto d = dislmo(2, 1, {0, 1}, {0, 1}, 2, atom_of, lmo, 1, {1.0, 1.0}, 1.0);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_DOUBLE_EQ(d[0], 1.1);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 0.0);
    EXPECT_DOUBLE_EQ(d[3], 1.1);
    // A smaller distortion keeps a part of the other atom.
    const auto h = dislmo(2, 1, {0, 1}, {0, 1}, 2, atom_of, lmo, 1, {1.0, 1.0}, 0.5);
    EXPECT_DOUBLE_EQ(h[1], 0.275);
    // A group with more orbitals than its LMOs give: the missing one is filled with numbers in [0, 1).
    GENCTL.mlorbit[1] = 2;
    const auto r = dislmo(2, 1, {0, 0}, {0, 1}, 2, atom_of, lmo, 1, {1.0, 1.0}, 1.0);
    EXPECT_DOUBLE_EQ(r[0], 0.55);
    EXPECT_TRUE(r[2] >= 0 && r[2] < 1 && r[3] >= 0 && r[3] < 1 && r[2] != r[3]);
}

TEST(VbStart, CasvbLocalisationConcentratesEachOrbitalOnItsAtom) {
    // H2 STO-3G overlap; two orbitals that each lean onto the other atom.
    const std::vector<double> s{0, 1.0, 0.6593182061348639, 1.0};
    const std::string path = testing::TempDir() + "vbloc_" + std::to_string(getpid()) + ".V80";
    std::remove(path.c_str());
    auto run = [&](const std::vector<std::string>& input) {
        EXPECT_TRUE(vbopen_text(IOENGI_UNIT, path));
        for (const auto& l : input) vbwrite_line(IOENGI_UNIT, l);
        std::vector<double> c{1.0, 0.5, 0.4, 1.0};
        locanvbo(2, 2, 2, {1, 2}, s, c);
        vbclose(IOENGI_UNIT);
        std::remove(path.c_str());
        return c;
    };
    const auto c = run({"#! CASVB(2,2)/STO-3G", ""});
    // Each orbital ends on its own atom (the grid of the last pass is 1e-4 fine), normalised.
    EXPECT_LT(std::abs(c[1] / c[0]), 1e-3);
    EXPECT_LT(std::abs(c[2] / c[3]), 1e-3);
    EXPECT_NEAR(c[0] * c[0] + c[1] * c[1] + 2 * c[0] * c[1] * s[2], 1.0, 1e-12);
    // $NOLOCVBO keeps them.
    const auto kept = run({"#! CASVB(2,2)/STO-3G", "", "$NOLOCVBO"});
    EXPECT_EQ(kept, (std::vector<double>{1.0, 0.5, 0.4, 1.0}));
}

class VbTwoMolecules : public testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = testing::TempDir() + "vbalg_" + std::to_string(getpid());
        std::filesystem::remove_all(dir);
        setvbpath(dir);
        vb_fill_invers();
        yanghui();
        LTAB = Ltab{};
        path_ = dir + ".V80";
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path_));
        vbwrite_line(IOENGI_UNIT, "#! VB(2)/STO-3G");
        vbwrite_line(IOENGI_UNIT, "");
        const int n = H4_N, J = n * (n + 1) / 2;
        s_.assign(H4_S, H4_S + J);
        h_.assign(H4_H, H4_H + J);
        eri_.assign(H4_ERI, H4_ERI + J * (J + 1) / 2);
        s_.insert(s_.begin(), 0.0);
        h_.insert(h_.begin(), 0.0);
        eri_.insert(eri_.begin(), 0.0);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= i; ++k)
                    for (int l = 1; l <= k; ++l)
                        if (ij00(k, l) <= ij00(i, j)) list_.push_back({i, j, k, l, eri_[ij00(ij00(i, j), ij00(k, l))]});
    }
    void TearDown() override { vbclose(IOENGI_UNIT); }
    double overlap(const std::vector<double>& c, int p, int q) const {
        double x = 0;
        for (int a = 1; a <= H4_N; ++a)
            for (int b = 1; b <= H4_N; ++b) x += c[(a - 1) + p * H4_N] * s_[ij00(a, b)] * c[(b - 1) + q * H4_N];
        return x;
    }
    // An HF group of one orbital and a VB group of two (covalent structure) on the four 1s
    // functions; `start` holds the three start orbitals.
    VbRun run(const std::vector<double>& start, bool rotate) {
        GENCTL = Genctl{};
        GENCTL.ng = 2;
        GENCTL.method[1] = 1;
        GENCTL.mele[1] = 2;
        GENCTL.mlorbit[1] = 1;
        GENCTL.method[2] = 2;
        GENCTL.mele[2] = 2;
        GENCTL.mlorbit[2] = 2;
        GENCTL.maxmac = 30;
        GENCTL.iconv = 9;
        GENINF = Geninf{};
        GENINF.nat = 4;
        GENINF.nbfat = {0, 1, 1, 1, 1};
        VbRun r;
        r.n = H4_N;
        r.ng = 2;
        r.first = {0, 0, 1, 0};
        r.count = {0, 1, 2, 0};
        r.s = s_;
        r.h = h_;
        r.eri = eri_;
        r.list = &list_;
        r.enuc = H4_ENUC;
        r.d1 = {{}, {0, 2.0}, {0, 1.0, 0.0, 1.0}};
        r.coef.assign(3, {});
        r.str.assign(3, {});
        r.twos = {0, 0, 0};
        // The flag of the pair (1, 2) at position 1 stops their rotations.
        r.notrot = {0, rotate ? 0 : 1, 1, 0};
        vb_start_basis(r, start);
        return r;
    }
    std::vector<double> s_, h_, eri_;
    std::vector<AoIntegral> list_;
    std::string path_;
};

TEST_F(VbTwoMolecules, PipekMezeySeparatesDegenerateCombinations) {
    // The RHF-like bonding orbitals of the two molecules, normalised, as their sum and difference
    // with equal energies.
    const int n = H4_N;
    std::vector<double> a{1, 1, 0, 0}, b{0, 0, 1, 1};
    const double na = std::sqrt(2 + 2 * s_[ij00(2, 1)]), nb = std::sqrt(2 + 2 * s_[ij00(4, 3)]);
    std::vector<double> c(2 * n);
    for (int k = 0; k < n; ++k) {
        c[k] = (a[k] / na + b[k] / nb) / std::sqrt(2.0);
        c[k + n] = (a[k] / na - b[k] / nb) / std::sqrt(2.0);
    }
    std::vector<double> e{-0.5, -0.5}, pop;
    locapm(n, 2, 4, {1, 2, 3, 4}, s_, c, e, pop, 0.15);
    for (int o = 0; o < 2; ++o) {
        const double first = pop[0 + 4 * o] + pop[1 + 4 * o], second = pop[2 + 4 * o] + pop[3 + 4 * o];
        EXPECT_NEAR(std::max(first, second), 2.0, 1e-6) << "LMO " << o + 1;
        EXPECT_NEAR(std::min(first, second), 0.0, 1e-6) << "LMO " << o + 1;
        EXPECT_NEAR(e[o], -0.5, 1e-12);
    }
    // One orbital: nothing to rotate, it comes back as it was.
    std::vector<double> one(a.begin(), a.end()), e1{-0.3}, p1;
    for (double& x : one) x /= na;
    const std::vector<double> before = one;
    locapm(n, 1, 4, {1, 2, 3, 4}, s_, one, e1, p1, 0.15);
    for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(one[k], before[k]);
    EXPECT_DOUBLE_EQ(e1[0], -0.3);
    EXPECT_NEAR(p1[0] + p1[1], 2.0, 1e-12);
}

TEST_F(VbTwoMolecules, FastTransformationMatchesTheInCoreOne) {
    // Three non-orthogonal orbitals over the four functions.
    const std::vector<double> c{0.5, 0.4, 0.2, -0.1, 0.0, 0.3, 1.0, 0.2, 0.7, -0.6, 0.1, 0.9};
    const auto fast = vb_transform_eri(H4_N, 3, eri_, c.data());
    std::vector<double> ref(fast.size(), 0.0);
    for (const auto& [k, v] : trann2e(H4_N, 3, eri_, c)) ref[k] = v;
    ASSERT_EQ(fast.size(), size_t(6 * 7 / 2 + 1));
    for (size_t k = 1; k < fast.size(); ++k) EXPECT_NEAR(fast[k], ref[k], 1e-13) << k;
}

// Both forms of the first half (along the packed triangle for few orbitals, by squares for
// many) against the in-core transformation, on integrals of twelve functions with no structure
// of their own (eight-fold symmetric only).
TEST(VbTransform, BothFormsMatchTheInCoreOne) {
    const int n = 12;
    const int64_t P = int64_t(n) * (n + 1) / 2;
    std::vector<double> g(size_t(P * (P + 1) / 2 + 1), 0.0);
    uint64_t seed = 12345;
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53) - 0.5;
    };
    for (size_t k = 1; k < g.size(); ++k) g[k] = next();
    for (int m : {1, 2, 5, 9, 12}) {
        std::vector<double> c(size_t(n) * m);
        for (double& x : c) x = next();
        const auto fast = vb_transform_eri(n, m, g, c.data());
        std::vector<double> ref(fast.size(), 0.0);
        for (const auto& [k, v] : trann2e(n, m, g, c)) ref[size_t(k)] = v;
        const size_t q = size_t(m) * (m + 1) / 2;
        ASSERT_EQ(fast.size(), q * (q + 1) / 2 + 1) << m;
        double worst = 0, big = 0;
        for (size_t k = 1; k < fast.size(); ++k) {
            worst = std::max(worst, std::abs(fast[k] - ref[k]));
            big = std::max(big, std::abs(ref[k]));
        }
        EXPECT_LT(worst, 1e-12 * big) << m << " orbitals";
        EXPECT_GT(big, 0.1) << m << " orbitals";
    }
}

TEST_F(VbTwoMolecules, GroupBasesAreOrthogonal) {
    // A core orbital leaning onto the second molecule and two VB orbitals on it.
    const std::vector<double> start{0.5, 0.5, 0.2, 0.1, 0, 0, 1, 0, 0, 0, 0.3, 1};
    const VbRun r = run(start, true);
    // The core orbital keeps its direction; every other orbital is orthogonal to it; the complement
    // is orthonormal and orthogonal to the VB orbitals, which are normalised.
    EXPECT_NEAR(overlap(r.c, 0, 0), 1.0, 1e-12);
    EXPECT_NEAR(r.c[2] / r.c[0], 0.4, 1e-12);
    for (int q = 1; q < 4; ++q) EXPECT_NEAR(overlap(r.c, 0, q), 0.0, 1e-12) << q;
    EXPECT_NEAR(overlap(r.c, 1, 1), 1.0, 1e-12);
    EXPECT_NEAR(overlap(r.c, 2, 2), 1.0, 1e-12);
    EXPECT_NEAR(overlap(r.c, 3, 3), 1.0, 1e-12);
    EXPECT_NEAR(overlap(r.c, 1, 3), 0.0, 1e-12);
    EXPECT_NEAR(overlap(r.c, 2, 3), 0.0, 1e-12);
    EXPECT_GT(std::abs(overlap(r.c, 1, 2)), 0.1);  // VB orbitals stay non-orthogonal
}

TEST_F(VbTwoMolecules, RotationsBetweenTheGroupsReachCasscf) {
    // The core starts with a part of the second molecule; the VB orbitals start orthogonal to it.
    // Alternating the group solvers cannot undo that mixing; the rotations between the groups do,
    // and the run ends at psi4's CASSCF (one restricted doubly occupied, two active orbitals).
    const std::vector<double> start{0.5, 0.5, 0.15, 0.15, 0, 0, 1, 0, 0, 0, 0, 1};
    VbRun r = run(start, true);
    const MacroEnergy e = vb_macro(r);
    EXPECT_TRUE(e.converged);
    EXPECT_NEAR(e.energy, H4_ECASSCF, 5e-8);
    // The energy of the product on the final orbitals is the one handed back.
    EXPECT_NEAR(vb_product_energy(r, r.c), e.energy, 1e-10);
    // With the pair frozen the mixing stays and the energy stays above.
    VbRun frozen = run(start, false);
    const MacroEnergy f = vb_macro(frozen);
    EXPECT_GT(f.energy - H4_ECASSCF, 1e-4);
}

}  // namespace
}  // namespace korvid
