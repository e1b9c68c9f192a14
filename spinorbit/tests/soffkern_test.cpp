// The spin-orbit form-factor kernels against the Slater rules evaluated directly: creation and
// annihilation operators applied to the same two bit-string determinants, with the spin factors
// of the one- and two-particle Breit-Pauli operators.
#include "spinorbit/soffkern.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run.h"
#include "spinorbit/tests/soff_direct.h"

namespace korvid {
namespace {

using namespace soff_test;

class NoPause : public ::testing::Environment {
    void SetUp() override { ENDPAUSE = 0; }
};
const auto* const kNoPause = ::testing::AddGlobalTestEnvironment(new NoPause);

// Occupation from orbital lists: alpha then beta.
uint32_t occ(int n, std::initializer_list<int> a, std::initializer_list<int> b) {
    uint32_t o = 0;
    for (int k : a) o |= sbit(n, k, 0);
    for (int k : b) o |= sbit(n, k, 1);
    return o;
}

// Runs slater on the pair (coefficients 0.8 and -0.35) and compares every bin with the direct
// evaluation; the touched lists must name each nonzero bin exactly once.
void check_pair(int n, uint32_t bra, uint32_t ket, const std::string& what) {
    const double coef[2] = {0.8, -0.35};
    const int32_t wb = int32_t(bra << 12 | 1u), wk = int32_t(ket << 12 | 2u);
    SoFfAcc acc;
    acc.init(n, 4096, 65536);
    slater(&wb, 1, &wk, 1, coef, acc);
    const Direct d = direct(n, bra, ket, coef[0] * coef[1]);
    std::vector<int> seen1(d.f1.size(), 0), seen2(d.f2.size(), 0);
    for (int i = 0; i < acc.n1; ++i) ++seen1[acc.tl1[i]];
    for (int i = 0; i < acc.n2; ++i) ++seen2[acc.tl2[i]];
    for (size_t k = 0; k < d.f1.size(); ++k) {
        EXPECT_NEAR(acc.a1[k], d.f1[k], 1e-14) << what << " 1P bin " << k;
        EXPECT_LE(seen1[k], 1) << what << " 1P bin listed twice " << k;
        if (acc.a1[k] != 0) {
            EXPECT_EQ(seen1[k], 1) << what << " 1P bin not listed " << k;
        }
    }
    for (size_t k = 0; k < d.f2.size(); ++k) {
        EXPECT_NEAR(acc.a2[k], d.f2[k], 1e-14) << what << " 2P bin " << k;
        EXPECT_LE(seen2[k], 1) << what << " 2P bin listed twice " << k;
        if (acc.a2[k] != 0) {
            EXPECT_EQ(seen2[k], 1) << what << " 2P bin not listed " << k;
        }
    }
}

TEST(SoFfKernels, TableOfDeterminantPairs) {
    struct Case {
        const char* what;
        int n;
        uint32_t bra, ket;
    };
    const int n = 5;
    const Case cases[] = {
        {"identical, alpha and beta", n, occ(n, {1, 3, 4}, {2, 3}), occ(n, {1, 3, 4}, {2, 3})},
        {"identical, one alpha", 3, occ(3, {2}, {}), occ(3, {2}, {})},
        {"single alpha, spectators of both spins", n, occ(n, {1, 2, 5}, {2, 4}), occ(n, {1, 3, 5}, {2, 4})},
        {"single beta, spectators of both spins", n, occ(n, {1, 4}, {1, 2, 5}), occ(n, {1, 4}, {1, 3, 5})},
        {"spin flip d=+1 (alpha in bra, beta in ket)", n, occ(n, {1, 2, 3}, {4}), occ(n, {1, 3}, {4, 5})},
        {"spin flip d=-1 (beta in bra, alpha in ket)", n, occ(n, {1, 3}, {2, 4}), occ(n, {1, 3, 5}, {4})},
        {"spin flip within one orbital", n, occ(n, {2, 3}, {1}), occ(n, {3}, {1, 2})},
        {"double alpha-alpha", n, occ(n, {1, 2}, {3}), occ(n, {4, 5}, {3})},
        {"double alpha-alpha, interleaved", n, occ(n, {1, 3, 5}, {2}), occ(n, {2, 4, 5}, {2})},
        {"double beta-beta", n, occ(n, {3}, {1, 4}), occ(n, {3}, {2, 5})},
        {"double alpha-beta", n, occ(n, {1, 5}, {2, 3}), occ(n, {4, 5}, {1, 3})},
        {"double aaab (bra two alpha holes)", n, occ(n, {1, 2, 4}, {3}), occ(n, {3, 4}, {3, 5})},
        {"double abaa (bra alpha and beta, ket two alpha)", n, occ(n, {4}, {1, 2}), occ(n, {2, 3}, {1})},
        {"double abbb (ket two beta)", n, occ(n, {1, 4}, {3, 5}), occ(n, {4}, {1, 2, 5})},
        {"double bbab (bra two beta)", n, occ(n, {3}, {1, 2, 5}), occ(n, {3, 4}, {4, 5})},
        {"alpha count changes by two: nothing", n, occ(n, {1, 2}, {}), occ(n, {}, {3, 4})},
        {"three differences: nothing", n, occ(n, {1, 2, 3}, {}), occ(n, {4, 5}, {1})},
        {"ten orbitals, single flip at the word's top", 10, occ(10, {1, 9}, {2}), occ(10, {9}, {1, 2})},
    };
    for (const auto& c : cases) check_pair(c.n, c.bra, c.ket, c.what);
}

// Every pair of determinants of 3 electrons in 4 orbitals (within two of each other in the
// alpha count), both orders.
TEST(SoFfKernels, AllPairsOfThreeElectronsInFourOrbitals) {
    const int n = 4;
    std::vector<uint32_t> dets;
    for (uint32_t o = 0; o < (1u << 2 * n); ++o)
        if (std::popcount(o) == 3) dets.push_back(o);
    for (uint32_t a : dets)
        for (uint32_t b : dets) check_pair(n, a, b, "pair " + std::to_string(a) + " " + std::to_string(b));
}

TEST(SoFfKernels, DiagonalOneParticleBins) {
    // c/2 per alpha orbital and -c/2 per beta orbital on the diagonal bins; a doubly occupied
    // orbital cancels to 0.0 and is listed once.
    const int n = 3;
    const double coef[1] = {0.6};
    const uint32_t o = occ(n, {1, 2}, {2, 3});
    const int32_t w = int32_t(o << 12 | 1u);
    SoFfAcc acc;
    acc.init(n, 64, 512);
    slater(&w, 1, &w, 1, coef, acc);
    const double c = 0.36;
    EXPECT_DOUBLE_EQ(acc.a1[0], 0.5 * c);
    EXPECT_DOUBLE_EQ(acc.a1[1 * n + 1], 0.0);
    EXPECT_DOUBLE_EQ(acc.a1[2 * n + 2], -0.5 * c);
    EXPECT_EQ(acc.n1, 3);
    // The (2, 2) bin was touched twice and summed to exactly zero: a further contribution adds to
    // it without listing it again.
    store2(1 * n + 1, 0.25, acc);
    EXPECT_EQ(acc.n1, 3);
    EXPECT_DOUBLE_EQ(acc.a1[1 * n + 1], 0.25);
    acc.clear();
    EXPECT_EQ(acc.n1, 0);
    for (double v : acc.a1) EXPECT_EQ(v, 0.0);
    store2(1 * n + 1, 0.5, acc);
    EXPECT_EQ(acc.n1, 1);
    EXPECT_EQ(acc.tl1[0], 1 * n + 1);
}

TEST(SoFfKernels, BitServices) {
    // kountbit counts over whole 12-bit groups of the width asked.
    EXPECT_EQ(kountbit(0xfffu, 8), 12);
    EXPECT_EQ(kountbit(0x1fffu, 12), 12);
    EXPECT_EQ(kountbit(0x1fffu, 13), 13);
    EXPECT_EQ(phase2(1u << 7, 1u << 2, 0xffu, 8), 4);
    EXPECT_EQ(phase2(1u << 2, 1u << 7, 0x0fu, 8), 1);
    EXPECT_EQ(phase2(1u << 3, 1u << 4, 0xffu, 8), 0);
    EXPECT_EQ(ifindem(0b0100u, 4), 2);
    int k1 = 0, k2 = 0;
    find2(0b1010u, 4, k1, k2);
    EXPECT_EQ(k1, 3);
    EXPECT_EQ(k2, 1);
    int l[3];
    fndall(0b1011u, 4, l, 3);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[1], 3);
    EXPECT_EQ(l[2], 4);
    EXPECT_EXIT(ifindem(0u, 4), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(find2(0b0100u, 4, k1, k2), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(fndall(0b0110u, 4, l, 3), ::testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
}  // namespace korvid
