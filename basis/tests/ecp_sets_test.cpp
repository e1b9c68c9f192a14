// Valence sets of the SBKJC and HW core potentials: layouts and counts, the element exceptions,
// the normalisation of every stored shell, and the elements each set refuses.
#include <gtest/gtest.h>

#include "basis/tests/harness.h"

namespace korvid::basis_test {
namespace {

struct EcpCaller : Caller {
    void sbk(int32_t z) {
        sbkbas(z, cs.data(), cp.data(), cd.data(), cf.data(), ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF,
               loc, nprim, ns.data());
    }
    void hw(int32_t level, int32_t z) {
        hwbas(level, z, cs.data(), cp.data(), cd.data(), ovfsh, ovfpr, ityp.data(), NANGM, NBFS, MINF, MAXF, loc,
              nprim, ns.data());
    }
};

struct Row {
    int32_t z, prims, functions;
    std::vector<int32_t> codes, counts;
};

void check(const Row& r, const EcpCaller& c) {
    ASSERT_EQ(NSHEL.nshell, int(r.codes.size())) << r.z;
    EXPECT_EQ(c.nprim, r.prims) << r.z;
    EXPECT_EQ(c.loc, r.functions) << r.z;
    for (size_t k = 1; k <= r.codes.size(); ++k) {
        EXPECT_EQ(c.ityp[k - 1], r.codes[k - 1]) << r.z << " shell " << k;
        EXPECT_EQ(NSHEL.kng[k], r.counts[k - 1]) << r.z << " shell " << k;
    }
}

TEST(SbkjcSets, LayoutsAndExceptions) {
    const Row rows[] = {
        {1, 4, 2, {KS, KS}, {3, 1}},
        {6, 4, 8, {KL, KL}, {3, 1}},
        {19, 4, 8, {KL, KL}, {3, 1}},
        {21, 14, 34, {KL, KD, KD, KL, KL, KL, KD}, {4, 4, 1, 2, 1, 1, 1}},
        {39, 13, 34, {KL, KD, KD, KL, KL, KL, KD}, {4, 3, 1, 2, 1, 1, 1}},
        {72, 12, 34, {KL, KD, KD, KL, KL, KL, KD}, {4, 3, 1, 1, 1, 1, 1}},
        {57, 14, 34, {KL, KD, KD, KL, KL, KL, KD}, {5, 3, 1, 2, 1, 1, 1}},
        {80, 13, 34, {KL, KD, KD, KL, KL, KL, KD}, {5, 3, 1, 1, 1, 1, 1}},
        {49, 13, 34, {KL, KD, KL, KL, KL, KD, KD}, {4, 3, 1, 2, 1, 1, 1}},
        {81, 13, 34, {KL, KD, KL, KL, KL, KD, KD}, {5, 3, 1, 1, 1, 1, 1}},
        {58, 16, 48, {KL, KL, KL, KL, KD, KD, KF, KF}, {3, 1, 1, 1, 2, 1, 5, 2}},
        {86, 5, 8, {KL, KL}, {4, 1}},
    };
    for (const Row& r : rows) {
        EcpCaller c;
        c.sbk(r.z);
        check(r, c);
    }
    // Telling rows: hydrogen's N-31G row unscaled, scandium's first d shell.
    EcpCaller c;
    c.sbk(1);
    EXPECT_NEAR(NSHEL.ex[1], 13.00773, 1e-5);  // the N-31G table carries more digits
    EXPECT_NEAR(NSHEL.ex[4], 0.1219492, 1e-7);
    EcpCaller s;
    s.sbk(21);
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[2]], 23.24);
    EXPECT_EQ(NSHEL.kng[2], 4);
}

// Every stored shell from potassium on is normalised as stored, so each passes the set's own check
// (a failure would stop the run) and leaves a unit self-overlap.
TEST(SbkjcSets, EveryStoredShellIsNormalised) {
    for (int32_t z = 19; z <= 86; ++z) {
        if (z >= 59 && z <= 71) continue;  // not carried here
        EcpCaller c;
        c.sbk(z);
        for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
            const int32_t code = c.ityp[k - 1];
            if (code == KL) {
                EXPECT_NEAR(self_overlap(k, 0), 1.0, 1e-9) << z << " shell " << k;
                EXPECT_NEAR(self_overlap(k, 1), 1.0, 1e-9) << z << " shell " << k;
            } else {
                EXPECT_NEAR(self_overlap(k, code - 1), 1.0, 1e-9) << z << " shell " << k;
            }
        }
    }
}

TEST(SbkjcSets, Refusals) {
    KORVID_EXPECT_STOP({ EcpCaller c; c.sbk(87); }, "ERROR. SBK BASES DO NOT EXTEND PAST RN.");
    KORVID_EXPECT_STOP({ EcpCaller c; c.sbk(60); }, "GBASIS=SBKJC IS NOT AVAILABLE FOR Z=60");
}

TEST(HwSets, ValenceLayouts) {
    const Row rows[] = {
        {1, 3, 2, {KS, KS}, {2, 1}},
        {10, 6, 9, {KS, KL, KL}, {3, 2, 1}},
        {11, 6, 8, {KS, KS, KP, KP}, {2, 1, 2, 1}},
        {17, 6, 8, {KS, KS, KP, KP}, {2, 1, 2, 1}},
        {30, 10, 20, {KD, KD, KS, KS, KP, KP}, {4, 1, 2, 1, 1, 1}},
        {48, 10, 20, {KD, KD, KS, KS, KP, KP}, {3, 1, 2, 1, 2, 1}},
        {80, 9, 20, {KD, KD, KS, KS, KP, KP}, {2, 1, 2, 1, 2, 1}},
        {83, 6, 8, {KS, KS, KP, KP}, {2, 1, 2, 1}},
    };
    for (const Row& r : rows) {
        EcpCaller c;
        c.hw(2, r.z);
        check(r, c);
    }
    // Sodium keeps the printed minimal contraction: with NORMF=1 the outer s shell keeps 0.4189118
    // in its input coefficient.
    EcpCaller c;
    OUTPUT.normf = 1;
    c.hw(2, 11);
    EXPECT_EQ(c.cs[2], 0.4189118);
    OUTPUT.normf = 0;
}

TEST(HwSets, Refusals) {
    KORVID_EXPECT_STOP({ EcpCaller c; c.hw(2, 84); }, "-HW- BASIS SETS DO NOT EXIST PAST BI");
    KORVID_EXPECT_STOP({ EcpCaller c; c.hw(2, 58); }, "SO SORRY, -HW- HAS NO LANTHANIDES.");
    KORVID_EXPECT_STOP({ EcpCaller c; c.hw(1, 10); }, "ERROR, HW MBS DOES NOT EXIST");
    KORVID_EXPECT_STOP({ EcpCaller c; c.hw(2, 19); }, "GBASIS=HW IS NOT AVAILABLE FOR Z=19");
}

}  // namespace
}  // namespace korvid::basis_test
