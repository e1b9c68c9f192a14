// The state-pair screening against the irrep product table of C2v, the unpacking of symmetry
// words, the screening of whole blocks, and the operator transformation between two sets.
#include "spinorbit/symscr.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/records/symmetry.h"

namespace korvid {
namespace {

// C2v in the order A1, A2, B1, B2: the product of irreps a and b is irrep ((a-1) xor (b-1)) + 1.
void c2v_products() {
    SYMMUL = Symmul{};
    for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) {
            SYMMUL.nmt[size_t(a)][size_t(b)] = 1;
            SYMMUL.mt[size_t(a)][size_t(b)][1] = {1, ((a - 1) ^ (b - 1)) + 1};
        }
}

TEST(Irrunp, LowestFourBitsFirst) {
    EXPECT_EQ(irrunp(0), std::vector<int32_t>{0});
    EXPECT_EQ(irrunp(3), std::vector<int32_t>{3});
    EXPECT_EQ(irrunp(1 * 16 + 3), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(irrunp(0x421u), (std::vector<int32_t>{1, 2, 4}));
}

TEST(Irrcsf, ProductOfTheOpenShells) {
    c2v_products();
    // Orbitals 3..6 of the table (offset 2): A1, B1, B2, A2.
    SOSYM = Sosym{};
    const int32_t irreps[4] = {1, 3, 4, 2};
    for (int k = 0; k < 4; ++k) SOSYM.irpmo[size_t(3 + k)] = irreps[k];
    struct Case {
        std::vector<int32_t> occ;
        int32_t want;
    };
    const Case cases[] = {
        {{2, 2, 0, 0}, 1},  // closed shells: totally symmetric
        {{1, 2, 0, 0}, 1},  // one open shell of A1
        {{2, 1, 0, 0}, 3},
        {{0, 1, 1, 0}, 2},  // B1 x B2 = A2
        {{1, 1, 1, 1}, 1},  // B1 x B2 x A2 = A1
        {{0, 0, 1, 1}, 3},  // B2 x A2 = B1
    };
    for (const Case& c : cases) EXPECT_EQ(irrcsf(4, 2, c.occ.data(), true), c.want);
    EXPECT_EQ(irrcsf(4, 2, cases[3].occ.data(), false), 0);  // not Abelian
    SOSYM = Sosym{};
}

TEST(Cisol, DipoleComponentsInC2v) {
    c2v_products();
    const int32_t dipole[3] = {3, 4, 1};  // x B1, y B2, z A1
    struct Case {
        const char* what;
        uint32_t w1, w2;
        int m, both, allowed;
    };
    const Case cases[] = {
        {"A1-A1 through z", 1, 1, 0, 0, 1},
        {"A1-A1 through x", 1, 1, -1, 0, 0},
        {"A1-A1 through y", 1, 1, +1, 0, 0},
        {"A1-B1 through x", 1, 3, -1, 0, 1},
        {"A1-B2 through y", 1, 4, +1, 0, 1},
        {"A1-B2 through x", 1, 4, -1, 0, 0},
        {"A1-B2 through x or y", 1, 4, -1, 1, 1},
        {"A2-A1 through x or y", 2, 1, +1, 1, 0},
        {"no symmetry on one side", 0, 2, 0, 0, 1},
        {"no symmetry on the other", 2, 0, -1, 0, 1},
        {"a word of two irreps, one couples", 1 * 16 + 2, 3, -1, 0, 1},
        {"a word of two irreps, none couples", 4 * 16 + 2, 3, 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cisol(c.w1, c.m, c.w2, dipole, c.both), c.allowed) << c.what;
}

TEST(Gcisol, PairsOfBlocks) {
    c2v_products();
    const int32_t dipole[3] = {3, 4, 1};
    const int mxst = 3;
    // Block 1: A1, A1, A2; block 2: B1, B2, A2.
    const std::vector<uint32_t> w = {1, 1, 2, 3, 4, 2};
    int32_t npzero = -1;
    // One root alone has no pair.
    EXPECT_EQ(gcisol(w, mxst, 0, 1, 1, {1, 3}, npzero, 1, dipole, 0), 0);
    EXPECT_EQ(npzero, 0);
    // Within block 1, z couples the two A1 roots.
    EXPECT_EQ(gcisol(w, mxst, 0, 1, 1, {3, 3}, npzero, 1, dipole, 0), 1);
    EXPECT_EQ(npzero, 0);
    // Within block 1, x couples nothing: three pairs are zero.
    EXPECT_EQ(gcisol(w, mxst, -1, 1, 1, {3, 3}, npzero, 1, dipole, 0), 0);
    EXPECT_EQ(npzero, 3);
    // Between the blocks, x couples A1 with B1.
    EXPECT_EQ(gcisol(w, mxst, -1, 1, 2, {3, 3}, npzero, 0, dipole, 0), 1);
    // Between the A2 root of block 1 and the A2 root of block 2 nothing couples through x.
    EXPECT_EQ(gcisol({2, 0, 0, 2, 0, 0}, mxst, -1, 1, 2, {1, 1}, npzero, 0, dipole, 0), 0);
    EXPECT_EQ(npzero, 1);
}

TEST(Tmoint, BothSetsAndBothSymmetries) {
    const int adim = 5, mdim = 3;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(adim * (adim + 1) / 2), c1(adim * mdim), c2(adim * mdim);
    for (double& x : a) x = u(gen);
    for (double& x : c1) x = u(gen);
    for (double& x : c2) x = u(gen);
    for (int kind : {1, 2}) {
        auto g = [&](int l, int m) {
            if (l > m) return a[size_t(l) * (l + 1) / 2 + m];
            const double x = a[size_t(m) * (m + 1) / 2 + l];
            return kind == 2 ? -x : x;
        };
        std::vector<double> v(mdim * mdim);
        tmoint(v.data(), c1.data(), c2.data(), a.data(), kind, mdim, adim);
        for (int i = 0; i < mdim; ++i)
            for (int j = 0; j < mdim; ++j) {
                double ref = 0;
                for (int l = 0; l < adim; ++l)
                    for (int m = 0; m < adim; ++m) ref += g(l, m) * c1[size_t(i) * adim + l] * c2[size_t(j) * adim + m];
                EXPECT_NEAR(v[size_t(j) * mdim + i], ref, 1e-12) << kind << " " << i << " " << j;
            }
        // With one set, the antisymmetric operator (zero diagonal) stays antisymmetric.
        if (kind == 2) {
            std::vector<double> az = a;
            for (int l = 0; l < adim; ++l) az[size_t(l) * (l + 1) / 2 + l] = 0;
            tmoint(v.data(), c1.data(), c1.data(), az.data(), 2, mdim, adim);
            for (int i = 0; i < mdim; ++i)
                for (int j = 0; j < mdim; ++j) EXPECT_NEAR(v[size_t(j) * mdim + i], -v[size_t(i) * mdim + j], 1e-12);
        }
    }
}

}  // namespace
}  // namespace korvid
