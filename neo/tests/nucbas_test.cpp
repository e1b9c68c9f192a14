// The nuclear basis set-up: the built-in families, the occupations, the charges and repulsion it
// corrects, and the labels of the nuclear functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/energy.h"
#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "neo/neo_internal.h"

namespace korvid {
namespace {

// Water with one electronic s shell on the oxygen, no symmetry, nothing printed.
class NuclearBasis : public ::testing::Test {
protected:
    // The records are globals that nucbas() changes in place: it appends shells and zeroes
    // charges. Tests that run several cases therefore call this again by hand before each one, or
    // the second case would start from the first one's shells and charges.
    void SetUp() override {
        PAR.maswrk = 0;
        SYMTRY.nt = 1;
        INFOA.nat = 3;
        INFOA.zan[1] = 8, INFOA.zan[2] = 1, INFOA.zan[3] = 1;
        INFOA.c[1] = {0, 0, 0};
        INFOA.c[2] = {0, 1.4305, 1.1093};
        INFOA.c[3] = {0, -1.4305, 1.1093};
        NSHEL.nshell = 1;
        NSHEL.kstart[1] = 1, NSHEL.katom[1] = 1, NSHEL.ktype[1] = 1, NSHEL.kng[1] = 1, NSHEL.kloc[1] = 1;
        NSHEL.kmin[1] = NSHEL.kmax[1] = 1;
        NEOSHL.nprim = 1;
        NUCMOI = Nucmoi{};
        NUCMOM.basnuc = Word8("DZSNB");
        // Every slot is named, so a test only has to list its atoms.
        for (int k = 1; k <= MXNCTR; ++k) {
            NUCMON.prtnam[k] = Word8("PROTON");
            NUCMOI.iuniqt[k] = 1;
        }
    }
    // Call after SetUp, which clears NUCMOI. The list is filled from index 1, and nuniqn ends as
    // its length.
    void protons(std::initializer_list<int> atoms, int numult = 2) {
        NUCMOI.nuniqn = 0;
        for (int a : atoms) NUCMOI.iuniqn[++NUCMOI.nuniqn] = a;
        NUCMOI.numult = numult;
    }
};

TEST_F(NuclearBasis, FamiliesGiveTheirShellsAndFunctions) {
    struct Case {
        const char* basnuc;
        int shells, functions;
        double last_s;  // exponent of the last s shell
    };
    // Functions are Cartesian, with 1 for s, 3 for p and 6 for d: SZSPDN gives 1 + 3 + 6 = 10, and
    // QZSPDD, with 4 s, 4 p and 2 d shells, 4 + 12 + 12 = 28.
    const Case cases[] = {{"SZSNB", 1, 1, 29.292661},   {"SZSPNB", 2, 4, 29.292661},   {"SZSPDN", 3, 10, 29.292661},
                          {"DZSNB", 2, 2, 20.175831},   {"DZSPNB", 4, 8, 20.175831},   {"DZSPDN", 6, 20, 20.175831},
                          {"TZSNB", 3, 3, 5.97},        {"TZSPNB", 6, 12, 7.97},       {"TZSPDN", 9, 30, 7.97},
                          {"QZSNB", 4, 4, 2.880598},    {"QZSPNB", 8, 16, 2.880598},   {"QZSPDD", 10, 28, 2.880598}};
    for (const Case& c : cases) {
        SetUp();
        NUCMOM.basnuc = Word8(c.basnuc);
        protons({2});
        nucbas();
        EXPECT_EQ(NEOSHL.nshnuc, c.shells) << c.basnuc;
        EXPECT_EQ(NUCMOI.nnucbf, c.functions) << c.basnuc;
        EXPECT_EQ(NEOSHL.nshtot, 1 + c.shells) << c.basnuc;
        EXPECT_EQ(NEOSHL.nprele, 1) << c.basnuc;
        EXPECT_EQ(NEOSHL.nprnuc, c.shells) << c.basnuc;
        double last = 0;
        // Shell 1 is the oxygen's, so nuclear shells start at 2. Each s shell overwrites the
        // value, leaving the exponent of the last.
        for (int s = 2; s <= NEOSHL.nshtot; ++s) {
            EXPECT_EQ(NSHEL.katom[s], 2);
            if (NSHEL.ktype[s] == 1) last = NSHEL.ex[NSHEL.kstart[s]];
        }
        EXPECT_DOUBLE_EQ(last, c.last_s) << c.basnuc;
    }
}

TEST_F(NuclearBasis, OnePrimitiveShellsCarryTheirNormalisationFactors) {
    NUCMOM.basnuc = Word8("SZSPDN");
    protons({2});
    nucbas();
    const int s = NSHEL.kstart[2], p = NSHEL.kstart[3], d = NSHEL.kstart[4];
    // For s the factor is (2a/pi)^(3/4): a = 29.292661 gives 18.648^(3/4) = 8.974.
    EXPECT_NEAR(NSHEL.cs[s], 8.974, 5e-4);
    EXPECT_NEAR(NSHEL.cp[p], 84.36, 5e-3);
    EXPECT_NEAR(NSHEL.cd[d], 419.2, 5e-2);
    // Nuclear functions count from 1, apart from the electronic ones.
    EXPECT_EQ(NSHEL.kloc[2], 1);
    EXPECT_EQ(NSHEL.kloc[3], 2);
    EXPECT_EQ(NSHEL.kloc[4], 5);
}

TEST_F(NuclearBasis, OccupationsFollowTheIntegerFormulas) {
    struct Case {
        std::initializer_list<int> atoms;
        int numult, alpha, beta;
    };
    // With n nuclei and multiplicity m the values are (n + m - 1) / 2 and (n - m + 1) / 2 in
    // integer division. One proton with m = 1 gives 1 / 2 = 0 for both, so neither spin is
    // occupied.
    const Case cases[] = {{{2}, 2, 1, 0}, {{2, 3}, 1, 1, 1}, {{2}, 1, 0, 0}, {{2, 3}, 3, 2, 0}};
    for (const Case& c : cases) {
        SetUp();
        protons(c.atoms, c.numult);
        nucbas();
        EXPECT_EQ(NUCMOI.nqnalp, c.alpha);
        EXPECT_EQ(NUCMOI.nqnbet, c.beta);
    }
}

TEST_F(NuclearBasis, QuantumNucleiLoseTheirClassicalCharge) {
    protons({3});
    nucbas();
    EXPECT_EQ(INFOA.zan[3], 0.0);
    EXPECT_EQ(INFOA.zan[2], 1.0);
    const double r12 = std::sqrt(1.4305 * 1.4305 + 1.1093 * 1.1093);
    // Only the pair of oxygen and atom 2 still repels: 8 / 1.8102 = 4.419. Both pairs with atom 3
    // vanish with its charge.
    EXPECT_NEAR(ENRGYS.w[1], 8.0 / r12, 1e-12);
    SetUp();
    protons({2, 3}, 3);
    nucbas();
    EXPECT_EQ(ENRGYS.w[1], 0.0);  // only the oxygen is left as a point charge
    EXPECT_EQ(NUCMOI.nqnuc, 2);
}

// Labels share one list with the electronic functions, hence the offset of 1, while kloc restarts
// at 1. The shells cover 1, 2, 3-5, 6-8, 9-14 and 15-20, so 20 is the last component of the second
// d.
TEST_F(NuclearBasis, LabelsFollowTheElectronicPositions) {
    NUCMOM.basnuc = Word8("DZSPDN");
    protons({3});
    nucbas();
    // One electronic function, then s, s, p (x y z), p, d (xx ... yz), d of atom 3.
    EXPECT_EQ(NUCMON.nbflab[1 + 1], "PROT 3  S ");
    EXPECT_EQ(NUCMON.nbflab[1 + 3], "PROT 3  X ");
    EXPECT_EQ(NUCMON.nbflab[1 + 9], "PROT 3 XX ");
    EXPECT_EQ(NUCMON.nbflab[1 + 20], "PROT 3 YZ ");
}

}  // namespace
}  // namespace korvid
