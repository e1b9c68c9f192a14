// Auxiliary basis of the grid-free method: the generated shells of water and methane checked by
// hand against the parameter tables, normalisation by the Gaussian moment integral, charges
// without an entry, and the symmetry map of C2v water.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/frames.h"
#include "dft/gfaux.h"
#include "input/molecule.h"

namespace korvid {
namespace {

struct Shells {
    int32_t ns = 0, nbf = 0;
    std::vector<int32_t> atom, type, first;
    std::vector<double> ex, nrm;
};

Shells build(const std::vector<double>& charges, int num, double auxset) {
    INFOA.nat = int(charges.size());
    INFOA.num = num;
    for (size_t i = 0; i < charges.size(); ++i) INFOA.zan[i + 1] = charges[i];
    Shells s;
    dftax1(0, nullptr, nullptr, nullptr, nullptr, s.ns, s.nbf, nullptr, auxset);
    s.atom.assign(s.ns, -1), s.type.assign(s.ns, -1), s.first.assign(s.ns, -1);
    s.ex.assign(s.ns, 0), s.nrm.assign(s.ns, 0);
    int32_t ns1 = 0, nbf1 = 0;
    dftax1(1, s.atom.data(), s.type.data(), s.ex.data(), s.nrm.data(), ns1, nbf1, s.first.data(), auxset);
    EXPECT_EQ(ns1, s.ns);
    EXPECT_EQ(nbf1, s.nbf);
    return s;
}

// Expected shells of one atom: (type, count, first exponent, ratio), written out by hand.
struct Block {
    int type, n;
    double a0, beta;
};

void expect_atom(const Shells& s, int& k, int& idx, int at, const std::vector<Block>& blocks) {
    static const int ncomp[] = {0, 1, 3, 6, 10, 15};
    for (const Block& b : blocks)
        for (int i = 0; i < b.n; ++i, ++k) {
            ASSERT_LT(k, s.ns);
            EXPECT_EQ(s.atom[k], at) << k;
            EXPECT_EQ(s.type[k], b.type) << k;
            EXPECT_NEAR(s.ex[k], b.a0 * std::pow(b.beta, i), 1e-12 * s.ex[k]) << k;
            EXPECT_EQ(s.first[k], idx) << k;
            idx += ncomp[b.type];
        }
}

// O: s 139.48*64 + 575.17*8 - 1801.3, p 0.26511*64 + 0.47448*8 - 2.9524, d 0.045125*64 - 0.30736*8
// + 0.75814; H: s 25.35 - 12.34, p 0.548 + 0.179.
const double kOs = 11726.78, kOp = 17.81048, kOd = 1.18726, kHs = 13.01, kHp = 0.727;
const double kBs = 0.2666693538008, kBp = 0.2507885875822, kBd = 0.278212222366;

TEST(GfAux, WaterAux1ByHand) {
    const Shells s = build({8.0, 1.0, 1.0}, 13, 1.0);
    // O 10 s + 5 p + 2 d = 37 functions in 17 shells; H 5 s + 2 p = 11 in 7 each.
    EXPECT_EQ(s.ns, 31);
    EXPECT_EQ(s.nbf, 59);
    int k = 0, idx = 14;
    expect_atom(s, k, idx, 1, {{1, 10, kOs, kBs}, {2, 5, kOp, kBp}, {3, 2, kOd, kBd}});
    for (int h = 2; h <= 3; ++h)
        expect_atom(s, k, idx, h, {{1, 5, kHs, 0.2135992178372}, {2, 2, kHp, 0.1939542573563}});
    EXPECT_EQ(idx, 13 + 59 + 1);
}

TEST(GfAux, WaterAux2AndAux3AddTighterShells) {
    for (double set : {2.0, 3.0}) {
        const Shells s = build({8.0, 1.0, 1.0}, 13, set);
        // O 10 s + 8 p + 4 d = 58 in 22; H 10 s + 5 p = 25 in 15 each.
        EXPECT_EQ(s.ns, 52);
        EXPECT_EQ(s.nbf, 108);
        int k = 0, idx = 14;
        expect_atom(s, k, idx, 1,
                    {{1, 10, kOs, kBs}, {2, 8, kOp / std::pow(kBp, 3), kBp}, {3, 4, kOd / (kBd * kBd), kBd}});
        for (int h = 2; h <= 3; ++h)
            expect_atom(s, k, idx, h,
                        {{1, 10, kHs, 0.46216795414351264},
                         {2, 5, kHp * 0.1939542573563 / std::pow(0.44040238118827196, 3), 0.44040238118827196}});
        // The AUX1 p and d exponents of oxygen are among the second set's (the last five and two).
        const Shells a1 = build({8.0, 1.0, 1.0}, 13, 1.0);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.ex[13 + i], a1.ex[10 + i], 1e-7 * a1.ex[10 + i]);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(s.ex[20 + i], a1.ex[15 + i], 1e-7 * a1.ex[15 + i]);
    }
}

TEST(GfAux, MethaneCounts) {
    // C: s 139.48*36 + 575.17*6 - 1801.3, p 0.26511*36 + 0.47448*6 - 2.9524.
    const Shells s1 = build({6.0, 1.0, 1.0, 1.0, 1.0}, 17, 1.0);
    EXPECT_EQ(s1.ns, 17 + 4 * 7);
    EXPECT_EQ(s1.nbf, 37 + 4 * 11);
    EXPECT_NEAR(s1.ex[0], 6671.0, 1e-9);
    EXPECT_NEAR(s1.ex[10], 9.43844, 1e-12);
    EXPECT_EQ(s1.first[17], 18 + 37);
    const Shells s3 = build({6.0, 1.0, 1.0, 1.0, 1.0}, 17, 3.0);
    EXPECT_EQ(s3.ns, 22 + 4 * 15);
    EXPECT_EQ(s3.nbf, 58 + 4 * 25);
    EXPECT_EQ(s3.first.back(), 17 + 158 - 2);  // last H p shell: its three components end the basis
}

TEST(GfAux, ChargesWithoutEntryGetNoShells) {
    // Ghost (0), potassium (19), and a charge truncated, not rounded: 1.9 is hydrogen, 18.99 argon.
    const Shells g = build({0.0, 19.0, 1.9, 18.99, -1.0}, 5, 3.0);
    ASSERT_EQ(g.ns, 15 + 30);
    EXPECT_EQ(g.nbf, 25 + 14 + 36 + 24);
    EXPECT_EQ(g.atom[0], 3);
    EXPECT_NEAR(g.ex[0], 13.01, 1e-12);
    EXPECT_EQ(g.atom[15], 4);
    EXPECT_NEAR(g.ex[15], 340.0 * 324 + 5744.0 * 18 - 68030.0, 1e-8);
    EXPECT_EQ(g.first[0], 6);
    // Set 0 and AUX0-like values below 0.1 generate nothing.
    const Shells none = build({8.0, 1.0}, 5, 0.0);
    EXPECT_EQ(none.ns, 0);
    EXPECT_EQ(none.nbf, 0);
}

TEST(GfAux, SecondRowCountsAndExponents) {
    // Cl (17): AUX1 s13 p9 d2, the second set s14 p12 d4.
    const Shells a = build({17.0}, 0, 1.0);
    EXPECT_EQ(a.ns, 24);
    EXPECT_EQ(a.nbf, 13 + 27 + 12);
    EXPECT_NEAR(a.ex[13], -7.4143 * 289 + 262.57 * 17 - 1903.0, 1e-9);
    const Shells b = build({17.0}, 0, 3.0);
    EXPECT_EQ(b.ns, 30);
    EXPECT_EQ(b.nbf, 14 + 36 + 24);
    EXPECT_NEAR(b.ex[14] * std::pow(0.3106353753392, 3), a.ex[13], 1e-7 * a.ex[13]);
}

TEST(GfAux, NormalisationIsTheAxialMoment) {
    // N^2 * integral of x^(2l) exp(-2a r^2) = 1, with the integral (2l-1)!! / (4a)^l (pi/2a)^(3/2).
    for (int l = 1; l <= 5; ++l)
        for (double a : {0.05, 1.3, 4000.0}) {
            double dfac = 1;
            for (int k = 2 * (l - 1) - 1; k > 1; k -= 2) dfac *= k;
            const double mom = dfac / std::pow(4 * a, l - 1) * std::pow(M_PI / (2 * a), 1.5);
            const double nn = auxnrm(l, a);
            EXPECT_NEAR(nn * nn * mom, 1.0, 1e-12) << l << " " << a;
        }
    const Shells s = build({8.0, 1.0}, 2, 3.0);
    for (int k = 0; k < s.ns; ++k) EXPECT_DOUBLE_EQ(s.nrm[k], auxnrm(s.type[k], s.ex[k]));
}

TEST(GfAux, SymmetryMapOfC2vWater) {
    // Atoms O, H, H; operations E, C2, sigma(xz), sigma(yz): the C2 and one plane swap the hydrogens.
    const Shells s = build({8.0, 1.0, 1.0}, 13, 3.0);
    SYMTRY.nt = 4;
    const int img[4][4] = {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 3, 3}, {0, 3, 2, 2}};
    for (int a = 1; a <= 3; ++a) {
        SYMTRY.mapctr[a][1] = a;
        SYMTRY.mapctr[a][2] = img[a][2];
        SYMTRY.mapctr[a][3] = img[a][3];
        SYMTRY.mapctr[a][4] = a == 1 ? 1 : a;
    }
    std::vector<int32_t> map(48 * size_t(s.ns), -7);
    dftax3(map.data(), s.atom.data(), s.ns);
    for (int sh = 1; sh <= s.ns; ++sh) {
        EXPECT_EQ(map[sh - 1], sh);
        for (int op = 1; op <= 4; ++op) {
            const int m = map[(sh - 1) + size_t(s.ns) * (op - 1)];
            ASSERT_GE(m, 1);
            // Image shell sits on the image atom with the same type and exponent.
            EXPECT_EQ(s.atom[m - 1], SYMTRY.mapctr[s.atom[sh - 1]][op]);
            EXPECT_EQ(s.type[m - 1], s.type[sh - 1]);
            EXPECT_EQ(s.ex[m - 1], s.ex[sh - 1]);
        }
        for (int op = 5; op <= 48; ++op) EXPECT_EQ(map[(sh - 1) + size_t(s.ns) * (op - 1)], 0);
    }
    // Shell 23 is the first H shell of atom 2; C2 sends it to the first shell of atom 3 (23 + 15).
    EXPECT_EQ(map[22 + s.ns], 38);
    EXPECT_EQ(map[37 + s.ns], 23);
    SYMTRY.nt = 1;
}

TEST(GfAux, SetAboveThreeStops) {
    std::vector<double> a0(kAuxZ * kAuxL), b(kAuxZ * kAuxL);
    std::vector<int32_t> n(kAuxZ * kAuxL);
    EXPECT_EXIT(dftax2(a0.data(), b.data(), n.data(), 3.2), ::testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
}  // namespace korvid
