// H2 at R = 1.4 bohr in STO-3G on the two atomic 1s functions: the covalent structure gives the
// Heitler-London energy, the covalent and the two ionic structures the full CI.
//
// Integrals (inputs) and reference values: psi4 1.3.2 run here (scf_type pk, Cartesian, atoms on
// z at -0.7 and 0.7 bohr): its AO overlap, core Hamiltonian and two-electron integrals; the full
// CI energy from its detci; the Heitler-London energy and the Mulliken weights recomputed from
// the same AO integrals by a short numpy script outside korvid:
//   E(RHF) = -1.116714325062569 (psi4 SCF, e_convergence 1e-12, d_convergence 1e-10),
//   E(HL) = -1.1243337574377836, E(FCI) = -1.1372759436170643,
//   weights (1-2), (1,1), (2,2) = 0.78424, 0.10788, 0.10788.
// 6-31G** (Cartesian): data/h2_631gss.inc, written by data/h2_631gss_psi4.py (psi4 1.3.2: AO
// integrals, RHF -1.1312843493005857, CASSCF(2,2) -1.1495362566161287).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/structure.h"
#include "vb/structures.h"
#include "vb/transform.h"
#include "vb/vbscf.h"

namespace korvid {
namespace {

constexpr double ENUC = 0.7142857142857143;

struct H2 {
    std::vector<double> s{0, 1.0, 0.6593182061348639, 1.0};
    std::vector<double> h{0, -1.1204090089068364, -0.9583799643896153, -1.1204090089068364};
    // Pair indices (11)=1, (21)=2, (22)=3; packed over pairs of pairs.
    std::vector<double> eri{0,
                            0.7746059439198978,   // (11|11)
                            0.4441076580319601,   // (21|11)
                            0.2970285402769316,   // (21|21)
                            0.5696759256037444,   // (22|11)
                            0.4441076580319603,   // (22|21)
                            0.7746059439198978};  // (22|22)
};

class VbH2 : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "vbh2_" + std::to_string(getpid());
        std::filesystem::remove_all(dir_);
        setvbpath(dir_);
        vb_fill_invers();
        yanghui();
        LTAB = Ltab{};
    }
    std::string dir_;
    H2 m;
};

TEST_F(VbH2, CovalentStructureGivesHeitlerLondon) {
    const auto r = vbmatr(2, 0, 2, 1, {1, 2}, {1.0}, m.s, m.h, m.eri, 1000);
    EXPECT_NEAR(r.energy + ENUC, -1.1243337574377836, 1e-12);
    // Two electrons in the density.
    EXPECT_NEAR(r.d1[1] * m.s[1] + 2 * r.d1[2] * m.s[2] + r.d1[3] * m.s[3], 2.0, 1e-13);
}

TEST_F(VbH2, ThreeStructuresGiveFullCi) {
    const std::vector<int32_t> str{1, 2, 1, 1, 2, 2};
    const auto r = vbmatr(2, 0, 2, 3, str, {1.0, 1.0, 1.0}, m.s, m.h, m.eri, 1000);
    std::vector<double> x;
    double e = 0;
    rvb(3, x, r.sstr, r.hstr, 4 * 9, e, "$02", 0, 2);
    EXPECT_NEAR(e + ENUC, -1.1372759436170643, 1e-11);
    const auto w = strweit(3, x, r.sstr, 36, false);
    EXPECT_NEAR(w.mulliken[0], 0.78424, 5e-5);
    EXPECT_NEAR(w.mulliken[1], 0.10788, 5e-5);
    EXPECT_NEAR(w.mulliken[2], 0.10788, 5e-5);
    double sum = 0;
    for (double v : w.lowdin) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-13);
    // The energy of the structure coefficients found equals the root.
    const auto again = vbmatr(2, 0, 2, 3, str, x, m.s, m.h, m.eri, 1000);
    EXPECT_NEAR(again.energy, e, 1e-12);
}

TEST_F(VbH2, CompleteActiveSpaceListGivesFullCi) {
    // CASVB(2,2): all configurations of two electrons in the two 1s functions.
    const GroupStructures g = setcasvb(2, 0, 2, 2, "$02", false);
    ASSERT_EQ(g.count, 3);
    const auto r = vbmatr(2, 0, 2, g.count, g.table, std::vector<double>(g.count, 1.0), m.s, m.h, m.eri, 1000);
    std::vector<double> x;
    double e = 0;
    rvb(g.count, x, r.sstr, r.hstr, 4 * 9, e, "$02", 0, 2);
    EXPECT_NEAR(e + ENUC, -1.1372759436170643, 1e-11);
}

TEST_F(VbH2, PackageScfGivesRhf) {
    // The unique AO integrals (ij|kl) of the two 1s functions, as the host's file holds them.
    const std::vector<AoIntegral> ints{{1, 1, 1, 1, 0.7746059439198978}, {2, 1, 1, 1, 0.4441076580319601},
                                       {2, 1, 2, 1, 0.2970285402769316}, {2, 2, 1, 1, 0.5696759256037444},
                                       {2, 2, 2, 1, 0.4441076580319603}, {2, 2, 2, 2, 0.7746059439198978}};
    const auto fock = [&](const std::vector<double>& p, std::vector<double>& g) { fkengi_entries(g, p, 2, 1, ints); };
    const HfscfResult r = hfscf_core(2, 0, m.s, m.h, 2, 30, ENUC, fock);
    // psi4 RHF -1.116714325062569; the loop stops on a density change below 1e-5.
    EXPECT_NEAR(r.energy, -1.116714325062569, 1e-9);
    EXPECT_GT(r.iterations, 1);
    EXPECT_LT(r.dmax, 1e-5);
    // One closed-shell structure on the RHF orbital gives the same energy.
    const double c1 = r.c[0], c2 = r.c[1];
    const std::vector<double> s_mo{0, c1 * c1 + c2 * c2 + 2 * c1 * c2 * m.s[2]};
    const std::vector<double> h_mo{0, c1 * c1 * m.h[1] + c2 * c2 * m.h[3] + 2 * c1 * c2 * m.h[2]};
    // (aa|aa) over the MO a = c1 1 + c2 2.
    auto e4 = [&](int i, int j, int k, int l) {
        auto pi = [](int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
        return m.eri[pi(pi(i, j), pi(k, l))];
    };
    double g = 0;
    const double cc[3] = {0, c1, c2};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            for (int k = 1; k <= 2; ++k)
                for (int l = 1; l <= 2; ++l) g += cc[i] * cc[j] * cc[k] * cc[l] * e4(i, j, k, l);
    const auto v = vbmatr(2, 0, 1, 1, {1, 1}, {1.0}, s_mo, h_mo, {0, g}, 100);
    EXPECT_NEAR(v.energy + ENUC, -1.116714325062569, 1e-9);
}

TEST_F(VbH2, CoulsonFischerEqualsFullCiInTheMinimalBasis) {
    // VBSCF of the covalent structure from the two 1s functions (the Heitler-London start): the
    // orbitals take their admixtures of the other centre.
    const auto r = vbscf_core(2, 0, 2, 1, {1, 2}, {1.0}, m.s, m.h, m.eri, 1e-8, 30, false, 2);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.energy + ENUC, -1.1372759436170643, 1e-9);
    // The optimised orbitals are the mirror images of each other: a + l b and b + l a.
    EXPECT_NEAR(r.t[1] / r.t[0], r.t[2] / r.t[3], 1e-6);
    EXPECT_GT(std::abs(r.t[1] / r.t[0]), 0.01);
    // With DIIS the same end.
    const auto d = vbscf_core(2, 0, 2, 1, {1, 2}, {1.0}, m.s, m.h, m.eri, 1e-8, 30, true, 2);
    EXPECT_NEAR(d.energy + ENUC, -1.1372759436170643, 1e-9);
}

TEST_F(VbH2, IterationLimitReportsNotConverged) {
    const auto r = vbscf_core(2, 0, 2, 1, {1, 2}, {1.0}, m.s, m.h, m.eri, 1e-12, 1, false, 2);
    EXPECT_FALSE(r.converged);
    // One update pass, then the final pass.
    EXPECT_EQ(r.passes, 2);
}

#include "vb/tests/data/h2_631gss.inc"

// 6-31G**: ten functions, [s s p p p] on each atom.
class VbH2Split : public VbH2 {
  protected:
    void SetUp() override {
        VbH2::SetUp();
        const int n = H2B_N;
        // Group orbitals in the order 1s(A) 1s(B), then the other functions.
        const int order[10] = {1, 6, 2, 3, 4, 5, 7, 8, 9, 10};
        std::vector<double> perm(n * n, 0.0);
        for (int k = 0; k < n; ++k) perm[(order[k] - 1) + k * n] = 1.0;
        const int J = n * (n + 1) / 2;
        std::vector<double> s_ao(H2B_S, H2B_S + J), h_ao(H2B_H, H2B_H + J);
        s_ao.insert(s_ao.begin(), 0.0);
        h_ao.insert(h_ao.begin(), 0.0);
        eri_ao.assign(H2B_ERI, H2B_ERI + J * (J + 1) / 2);
        eri_ao.insert(eri_ao.begin(), 0.0);
        s.assign(J + 1, 0.0);
        h.assign(J + 1, 0.0);
        matran(n, n, perm.data(), s_ao.data(), s.data());
        matran(n, n, perm.data(), h_ao.data(), h.data());
        eri.assign(eri_ao.size(), 0.0);
        for (const auto& [k, v] : trann2e(n, n, eri_ao, perm)) eri[k] = v;
        s_ao_ = s_ao;
        h_ao_ = h_ao;
    }
    std::vector<double> s, h, eri, eri_ao, s_ao_, h_ao_;
};

TEST_F(VbH2Split, CoulsonFischerEqualsCasscf) {
    const auto r = vbscf_core(2, 0, H2B_N, 1, {1, 2}, {1.0}, s, h, eri, 1e-8, 40, false, 2);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.energy + H2B_ENUC, H2B_ECASSCF, 3e-8);
}

TEST_F(VbH2Split, OneClosedShellStructureOnTheRhfOrbitalGivesRhf) {
    const int n = H2B_N;
    std::vector<AoIntegral> ints;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l)
                    if (ij00(k, l) <= ij00(i, j)) ints.push_back({i, j, k, l, eri_ao[ij00(ij00(i, j), ij00(k, l))]});
    const auto fock = [&](const std::vector<double>& p, std::vector<double>& g) { fkengi_entries(g, p, n, 1, ints); };
    const HfscfResult hf = hfscf_core(2, 0, s_ao_, h_ao_, n, 50, H2B_ENUC, fock);
    // The package's SCF stops on a density change below 1e-5: its energy is that close.
    EXPECT_NEAR(hf.energy, H2B_ERHF, 1e-7);
    // The doubly occupied orbital as a one-orbital group: its energy is stationary in the orbital,
    // so much closer.
    std::vector<double> c1(hf.c.begin(), hf.c.begin() + n);
    std::vector<double> s1(2), h1(2);
    matran(n, 1, c1.data(), s_ao_.data(), s1.data());
    matran(n, 1, c1.data(), h_ao_.data(), h1.data());
    std::vector<double> g1(2, 0.0);
    for (const auto& [k, v] : trann2e(n, 1, eri_ao, c1)) g1[k] = v;
    const auto v = vbmatr(2, 0, 1, 1, {1, 1}, {1.0}, s1, h1, g1, 100);
    EXPECT_NEAR(v.energy + H2B_ENUC, H2B_ERHF, 1e-9);
}

}  // namespace
}  // namespace korvid
