// The VBSCF step pieces, the $-keywords that steer the iteration, and a VB group beside a
// Hartree-Fock core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/structure.h"
#include "core/format.h"
#include "vb/transform.h"
#include "vb/groups.h"
#include "vb/structures.h"
#include "vb/vbscf.h"

namespace korvid {
namespace {

// H2 at 1.4 bohr, STO-3G 1s functions (psi4 1.3.2 AO integrals, as in h2_test.cpp); full CI
// -1.1372759436170643, Heitler-London -1.1243337574377836, nuclear repulsion 1/1.4.
const std::vector<double> S{0, 1.0, 0.6593182061348639, 1.0};
const std::vector<double> H{0, -1.1204090089068364, -0.9583799643896153, -1.1204090089068364};
const std::vector<double> ERI{0, 0.7746059439198978, 0.4441076580319601, 0.2970285402769316,
                              0.5696759256037444, 0.4441076580319603, 0.7746059439198978};
constexpr double ENUC = 0.7142857142857143;

class VbscfInput : public testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = testing::TempDir() + "vbscf_" + std::to_string(getpid());
        std::filesystem::remove_all(dir);
        setvbpath(dir);
        vb_fill_invers();
        yanghui();
        LTAB = Ltab{};
    }
    void input(const std::vector<std::string>& lines) {
        path_ = testing::TempDir() + "vbscf_" + std::to_string(getpid()) + ".V80";
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path_));
        for (const auto& l : lines) vbwrite_line(IOENGI_UNIT, l);
    }
    void TearDown() override { vbclose(IOENGI_UNIT); }
    std::string path_;
};

TEST(VbSteps, NewtonRaphsonCapAndShift) {
    // H = diag(2, 4), g = (-2, -8): the Newton step (1, 2) plus the shift 0.1, capped at 0.15.
    NrState st;
    std::vector<double> g{0, -2.0, -8.0}, hp{0, 2.0, 0.0, 4.0}, x;
    const double big = nrdate(2, g, hp, x, 0.15, st, -1.0);
    EXPECT_EQ(big, 0.15);
    // Direction kept: x1/x2 = (2/2.1)/(8/4.1).
    EXPECT_NEAR(x[0] / x[1], (2 / 2.1) / (8 / 4.1), 1e-12);
    EXPECT_NEAR(std::max(std::abs(x[0]), std::abs(x[1])), 0.15, 1e-15);
    // First pass: rho = 0.65, the shift stays.
    EXPECT_EQ(st.mu, 0.1);
    EXPECT_EQ(st.e_prev, -1.0);
    // A negative eigenvalue comes back as max(|l|, 0.2 |g|); without the NR flag unchanged.
    std::vector<double> neg{0, -1.0, 0.0, 3.0};
    std::vector<double> gg{0, 10.0, 0.0};
    const double lmin = diagher(neg, 2, gg, true, false);
    EXPECT_NEAR(lmin, -1.0, 1e-14);
    EXPECT_NEAR(neg[1], 2.0, 1e-14);  // max(1, 0.2 * 10)
    EXPECT_NEAR(neg[3], 3.0, 1e-14);
    std::vector<double> keep{0, -1.0, 0.5, 3.0}, same = keep;
    diagher(same, 2, gg, false, false);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(same[k], keep[k], 1e-13);
}

TEST_F(VbscfInput, ConstraintNumbering) {
    input({"#! VB(2)/STO-3G", "", "$02CONST", "2", "2 1.0 0", "3 -1.0 1"});
    const Constraints c = rconst(5, 3, "$02");
    EXPECT_EQ(c.number, (std::vector<int>{0, 1, 0, 1, 2, 3}));
    EXPECT_EQ(c.factor[3], -1.0);
    EXPECT_EQ(c.nind, 3);
    EXPECT_EQ(c.nind_orb, 1);
}

TEST_F(VbscfInput, StructureSymmetry) {
    input({"#! VB(2)/STO-3G", "", "$02STRSY", "1", "2 -1.0 1"});
    std::vector<double> c{0.7, 0.1, 0.2};
    strsym(c, "$02");
    EXPECT_EQ(c, (std::vector<double>{0.7, -0.7, 0.2}));
}

TEST_F(VbscfInput, TiedRotationsKeepTheSymmetricOptimum) {
    // Orbital 2's admixture of orbital 1 follows orbital 1's admixture of orbital 2.
    input({"#! VB(2)/STO-3G", "", "$02CONST", "1", "2 1.0 1"});
    const auto r = vbscf_core(2, 0, 2, 1, {1, 2}, {1.0}, S, H, ERI, 1e-8, 30, false, 2);
    EXPECT_NEAR(r.energy + ENUC, -1.1372759436170643, 1e-9);
}

TEST_F(VbscfInput, FrozenRotationsKeepHeitlerLondon) {
    input({"#! VB(2)/STO-3G", "", "$02CONST", "2", "1 1.0 0", "2 1.0 0"});
    const auto r = vbscf_core(2, 0, 2, 1, {1, 2}, {1.0}, S, H, ERI, 1e-8, 30, false, 2);
    EXPECT_NEAR(r.energy + ENUC, -1.1243337574377836, 1e-10);
    EXPECT_NEAR(r.t[1], 0.0, 1e-14);
}

TEST_F(VbscfInput, DiagonalisedCoefficientsWithFixedOrbitals) {
    // Three structures with frozen orbitals and $LDIAGVB: the structure eigenvector, the full CI.
    input({"#! VB(2)/STO-3G", "", "$LDIAGVB", "$02CONST", "2", "1 1.0 0", "2 1.0 0"});
    const auto r = vbscf_core(2, 0, 2, 3, {1, 2, 1, 1, 2, 2}, {1.0, 0.5, 0.5}, S, H, ERI, 1e-8, 30, false, 2);
    EXPECT_NEAR(r.energy + ENUC, -1.1372759436170643, 1e-10);
}

TEST_F(VbscfInput, StructureWeightsPrinted) {
    // The three structures of H2 on the 1s functions with printing on: weights in four decimals
    // (Mulliken 0.78424, 0.10788, 0.10788 from psi4's integrals) and, with $PRINTHS, the matrices.
    input({"#! VB(2)/STO-3G", "", "$PRINTHS"});
    const std::vector<int32_t> str{1, 2, 1, 1, 2, 2};
    const auto r = vbmatr(2, 0, 2, 3, str, {1.0, 1.0, 1.0}, S, H, ERI, 1000);
    std::vector<double> x;
    double e = 0;
    std::FILE* f = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    set_unit_stream(6, f);
    rvb(3, x, r.sstr, r.hstr, 36, e, "$02", 1, 2);
    set_unit_stream(6, saved);
    std::rewind(f);
    std::string out;
    char b[512];
    while (std::fgets(b, sizeof b, f)) out += b;
    std::fclose(f);
    EXPECT_NE(out.find(" ====Mulliken Weight====\n  0.7842  0.1079  0.1079\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" HAMILTONIAN MATRIX OF VB STRUCTURES FOR GROUP   2"), std::string::npos);
}

#include "vb/tests/data/h2h2_sto3g.inc"

TEST_F(VbscfInput, HartreeFockCoreBesideAVbGroup) {
    // Two H2 40 bohr apart: a closed-shell core on the first (functions 1, 2) and the covalent
    // structure of the stretched one (functions 3, 4), each solved in the field of the other's
    // density until both stand; psi4's CASSCF with one restricted doubly occupied and two active
    // orbitals is the reference.
    input({"#! VB(2)/STO-3G", ""});
    const int n = H4_N, J = n * (n + 1) / 2;
    std::vector<double> s(H4_S, H4_S + J), h(H4_H, H4_H + J), eri(H4_ERI, H4_ERI + J * (J + 1) / 2);
    s.insert(s.begin(), 0.0);
    h.insert(h.begin(), 0.0);
    eri.insert(eri.begin(), 0.0);
    std::vector<AoIntegral> all;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l)
                    if (ij00(k, l) <= ij00(i, j)) all.push_back({i, j, k, l, eri[ij00(ij00(i, j), ij00(k, l))]});
    auto field = [&](const std::vector<double>& d) {  // G(D) over all functions, packed 1-based
        std::vector<double> p(d.begin() + 1, d.end()), g;
        fkengi_entries(g, p, n, 1, all);
        g.insert(g.begin(), 0.0);
        return g;
    };
    // Blocks of the two molecules: functions {1,2} and {3,4}.
    auto block = [&](const std::vector<double>& x, int off) {
        return std::vector<double>{0, x[ij00(off + 1, off + 1)], x[ij00(off + 2, off + 1)], x[ij00(off + 2, off + 2)]};
    };
    auto block_eri = [&](int off) {
        std::vector<double> b(7, 0.0);
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= 2; ++k)
                    for (int l = 1; l <= k; ++l)
                        b[ij00(ij00(i, j), ij00(k, l))] = eri[ij00(ij00(i + off, j + off), ij00(k + off, l + off))];
        return b;
    };
    const auto eri_a = block_eri(0), eri_b = block_eri(2);
    std::vector<AoIntegral> ints_a;
    for (const auto& x : all)
        if (x.i <= 2 && x.j <= 2 && x.k <= 2 && x.l <= 2) ints_a.push_back(x);
    std::vector<double> d_a(J + 1, 0.0), d_b(J + 1, 0.0);
    double e_vb = 0;
    for (int macro = 0; macro < 4; ++macro) {
        // Core in the field of the VB density.
        const auto gb = field(d_b);
        std::vector<double> h_a = block(h, 0);
        for (int q = 1; q <= 3; ++q) h_a[q] += block(gb, 0)[q];
        const auto fock = [&](const std::vector<double>& p, std::vector<double>& g) { fkengi_entries(g, p, 2, 1, ints_a); };
        const HfscfResult hf = hfscf_core(2, 0, block(s, 0), h_a, 2, 100, 0.0, fock);
        std::fill(d_a.begin(), d_a.end(), 0.0);
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= i; ++j) d_a[ij00(i, j)] = 2 * hf.c[i - 1] * hf.c[j - 1];
        // VB group in the field of the core.
        const auto ga = field(d_a);
        std::vector<double> h_b = block(h, 2);
        for (int q = 1; q <= 3; ++q) h_b[q] += block(ga, 2)[q];
        const auto vb = vbscf_core(2, 0, 2, 1, {1, 2}, {1.0}, block(s, 2), h_b, eri_b, 1e-9, 40, false, 2);
        e_vb = vb.energy;
        // Its density over the functions: T D1 T^T.
        std::fill(d_b.begin(), d_b.end(), 0.0);
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= i; ++j) {
                double v = 0;
                for (int a = 1; a <= 2; ++a)
                    for (int b = 1; b <= 2; ++b) v += vb.t[(i - 1) + (a - 1) * 2] * vb.d1[ij00(a, b)] * vb.t[(j - 1) + (b - 1) * 2];
                d_b[ij00(i + 2, j + 2)] = v;
            }
    }
    // Core energy: D_A (h + G(D_A)/2), the VB energy already holds the core's field.
    const auto ga = field(d_a);
    double e_core = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) e_core += (i == j ? 1.0 : 2.0) * d_a[ij00(i, j)] * (h[ij00(i, j)] + 0.5 * ga[ij00(i, j)]);
    EXPECT_NEAR(H4_ENUC + e_core + e_vb, H4_ECASSCF, 5e-8);
}

TEST_F(VbscfInput, CoreSolverBesideACasvbGroup) {
    // The same two molecules with the group solvers: the core SCF of the first molecule's orbital
    // in the field of the VB density, and the CASVB(2,2) structures of the stretched one on its two
    // functions in the field of the core; in a minimal basis that is the same CASSCF energy.
    input({"#! VB(2).CASVB(2,2)/STO-3G", ""});
    const int n = H4_N, J = n * (n + 1) / 2;
    GroupIntegrals gi;
    gi.nbf = n;
    gi.s.assign(H4_S, H4_S + J);
    gi.h.assign(H4_H, H4_H + J);
    gi.eri.assign(H4_ERI, H4_ERI + J * (J + 1) / 2);
    gi.s.insert(gi.s.begin(), 0.0);
    gi.h.insert(gi.h.begin(), 0.0);
    gi.eri.insert(gi.eri.begin(), 0.0);
    std::vector<AoIntegral> all;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l)
                    if (ij00(k, l) <= ij00(i, j)) all.push_back({i, j, k, l, gi.eri[ij00(ij00(i, j), ij00(k, l))]});
    gi.list = &all;
    // Core window: the first molecule's two functions; VB orbitals: the second molecule's.
    std::vector<double> core(n * 2, 0.0), vbo(n * 2, 0.0);
    core[0] = 1.0;
    core[1 + n] = 1.0;
    vbo[2] = 1.0;
    vbo[3 + n] = 1.0;
    const GroupStructures cas = setcasvb(2, 0, 2, 2, "$02", false);
    std::vector<double> d_a(J + 1, 0.0), d_b(J + 1, 0.0);
    ResonaResult vb;
    for (int macro = 0; macro < 4; ++macro) {
        const ProjhfResult hf = projhf_core(1, 2, 2, 0, core, gi, d_b);
        EXPECT_TRUE(hf.converged);
        std::fill(d_a.begin(), d_a.end(), 0.0);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) d_a[ij00(i, j)] = 2 * core[i - 1] * core[j - 1];
        vb = resona_core(2, 0, 2, cas.count, cas.table, vbo, gi, d_a, 2, 0);
        std::fill(d_b.begin(), d_b.end(), 0.0);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                double v = 0;
                for (int a = 1; a <= 2; ++a)
                    for (int b = 1; b <= 2; ++b) v += vbo[(i - 1) + (a - 1) * n] * vb.d1[ij00(a, b)] * vbo[(j - 1) + (b - 1) * n];
                d_b[ij00(i, j)] = v;
            }
    }
    std::vector<double> p(d_a.begin() + 1, d_a.end()), g;
    fkengi_entries(g, p, n, 1, all);
    double e_core = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            e_core += (i == j ? 1.0 : 2.0) * d_a[ij00(i, j)] * (gi.h[ij00(i, j)] + 0.5 * g[ij00(i, j) - 1]);
    EXPECT_NEAR(H4_ENUC + e_core + vb.energy, H4_ECASSCF, 5e-8);
}

}  // namespace
}  // namespace korvid
