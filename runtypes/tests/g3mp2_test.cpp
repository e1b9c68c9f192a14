// The G3(MP2) atomic data and the pieces of the recipe that need no wave function: spin-orbit
// cells (stored, zero and missing), frozen-core pairs and higher-level correction parameters, the
// heats of formation with and without reference data, the atomic free energy against the
// tabulated entropy of neon, the basis-swap word table with its stop, and the set-up the swap
// leaves for the large basis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/g3stage.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "runtypes/g3mp2.h"

namespace korvid {
namespace {

struct SpinOrbitCase {
    int z, charge;
    bool stored;
    double value;
};

TEST(G3SpinOrbit, TableCells) {
    set_unit_stream(6, stderr);
    const SpinOrbitCase cases[] = {
        {9, 0, true, -0.00061},  {9, -1, true, 0.0},      {9, 1, true, -0.00067},  {1, -1, true, 0.0},
        {1, 3, true, 0.0},       {6, 0, true, -0.00014},  {8, -1, true, -0.00026}, {17, 1, true, -0.00168},
        {18, 1, true, -0.00218}, {15, 0, true, 0.0},      {16, -1, true, -0.00088}, {10, 1, true, -0.00119},
        {19, 0, true, 0.0},      {36, -1, true, 0.0},     {2, -1, false, 0.0},     {7, -1, false, 0.0},
        {10, -1, false, 0.0},    {18, -1, false, 0.0},    {8, -2, false, 0.0},     {6, 2, false, 0.0}};
    for (const SpinOrbitCase& c : cases) {
        const double untouched = 123.0;
        double eso = untouched;
        const bool stored = g3spnorb(c.z, c.charge, eso);
        EXPECT_EQ(stored, c.stored) << "Z=" << c.z << " charge " << c.charge;
        EXPECT_EQ(eso, c.stored ? c.value : untouched) << "Z=" << c.z << " charge " << c.charge;
    }
    set_unit_stream(6, stdout);
}

TEST(G3Recipe, CorePairsAndHigherLevelParameters) {
    const int pairs[][2] = {{1, 0},  {2, 0},  {3, 1},   {10, 1},  {11, 5},  {18, 5},  {19, 9},  {30, 9},
                            {31, 14}, {36, 14}, {37, 18}, {48, 18}, {49, 23}, {54, 23}, {55, 27}, {70, 27},
                            {71, 34}, {80, 34}, {81, 39}, {86, 39}, {87, 43}, {102, 43}, {103, 50}};
    for (const auto& p : pairs) EXPECT_EQ(g3_core_pairs(p[0]), p[1]) << "Z=" << p[0];
    struct Hlc {
        bool atom, b3lyp;
        double a, b;
    };
    const Hlc hlc[] = {{false, false, 0.00917, 0.004455},
                       {false, true, 0.009676, 0.004907},
                       {true, false, 0.009155, 0.001947},
                       {true, true, 0.009749, 0.002134}};
    for (const Hlc& h : hlc) {
        const G3Hlc p = g3_hlc_parameters(h.atom, h.b3lyp);
        EXPECT_EQ(p.a, h.a) << h.atom << h.b3lyp;
        EXPECT_EQ(p.b, h.b) << h.atom << h.b3lyp;
    }
}

TEST(G3Heats, WaterFromItsAtoms) {
    set_unit_stream(6, stderr);
    const int z[3] = {8, 1, 1};
    const double e0 = -76.341914, h298 = -76.338136;
    double hf0 = 0, hf298 = 0;
    ASSERT_EQ(heats(z, 3, e0, h298, hf0, hf298), 0);
    const double atoms = -74.9892 + 2 * -0.50177;
    EXPECT_NEAR(hf0, 2 * 51.63 + 58.99 + 627.51 * (e0 - atoms), 1e-9);
    EXPECT_NEAR(hf298, 2 * 52.103 + 59.56 + 627.51 * (h298 - (atoms + 3 * 0.00236044488170449)), 1e-9);
    // Experiment has -57.1 and -57.8 kcal/mol; the recipe lands within a kcal/mol.
    EXPECT_NEAR(hf0, -57.1, 1.0);
    EXPECT_NEAR(hf298, -57.8, 1.0);
    set_unit_stream(6, stdout);
}

// An element without a heat of formation (boron) or without an atomic energy (beyond Cl) leaves
// the results untouched and is reported.
TEST(G3Heats, MissingReferenceData) {
    struct Case {
        int z[3];
        int nat, missing;
    };
    const Case cases[] = {{{5, 1, 1}, 3, 5}, {{1, 5, 0}, 2, 5}, {{18, 1, 0}, 2, 18}, {{1, 35, 0}, 2, 35},
                          {{12, 0, 0}, 1, 12}, {{6, 1, 17}, 3, 0}};
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        set_unit_stream(6, out);
        const double unset = std::numeric_limits<double>::quiet_NaN();
        double hf0 = unset, hf298 = unset;
        const int missing = heats(c.z, c.nat, -100.0, -99.99, hf0, hf298);
        set_unit_stream(6, stdout);
        EXPECT_EQ(missing, c.missing) << c.z[0] << " " << c.z[1];
        EXPECT_EQ(std::isnan(hf0), c.missing != 0);
        EXPECT_EQ(std::isnan(hf298), c.missing != 0);
        std::rewind(out);
        char text[512] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, out);
        std::fclose(out);
        const std::string printed(text, n);
        for (int a = 0; a < c.nat; ++a) {
            double e = 0, h0 = 0, h1 = 0;
            const bool data = g3_atom_energy(c.z[a], e) && g3_atom_heat(c.z[a], h0, h1);
            char line[64];
            std::snprintf(line, sizeof line, "NO SO COUPLING DATA FOR ATOM #%3d", a + 1);
            EXPECT_EQ(printed.find(line) != std::string::npos, !data) << printed;
        }
    }
}

// Neon: S(298.15 K, 1 bar) = 146.328 J/(mol K) in the JANAF tables, 146.219 at one atmosphere;
// the free energy term is 5/2 kT - T S.
TEST(G3AtomFreeEnergy, NeonTranslationalEntropy) {
    const double g = g3_atom_free_energy(20.1797);
    const double s_over_r = (0.00236044488170449 - g) / 0.0009441779526817958;
    EXPECT_NEAR(s_over_r * 8.314462618, 146.219, 0.02);
    // Heavier atoms have more translational entropy.
    EXPECT_LT(g3_atom_free_energy(39.948), g);
}

TEST(ChangeBasis, WordTable) {
    struct Word {
        const char* word;
        const char* family;
    };
    const Word words[] = {{"CBASSTO", "STO"},  {"CBASN21", "N21"},  {"CBASN31", "N31"}, {"CBASN311", "N311"},
                          {"CBASMIN", "MINI"}, {"CBASMID", "MIDI"}, {"CBASDH", "DZV"},  {"CBASDZV", "DZV"},
                          {"CBASBC", "DZV"},   {"CBASMC", "TZV"},   {"CBASTZV", "TZV"}, {"CBASG3L", "G3L"}};
    for (const Word& w : words) {
        const char* f = chgbas_family(Word8(w.word));
        ASSERT_NE(f, nullptr) << w.word;
        EXPECT_STREQ(f, w.family) << w.word;
    }
    for (const char* w : {"CBASXYZ", "G3L", "N31", ""}) EXPECT_EQ(chgbas_family(Word8(w)), nullptr) << w;
}

TEST(ChangeBasisDeathTest, UnknownWordStops) {
    PAR = Par{};
    set_unit_stream(6, stderr);
    G3STAGE.altbas = Word8("CBASCCD");
    EXPECT_EXIT(chgbas(), ::testing::ExitedWithCode(911 & 255), "CHGBAS: IT IS NOT POSSIBLE TO GET HERE!");
    set_unit_stream(6, stdout);
}

// The swap sets the run up again for the large basis: benzene (D6h) goes from 102 functions in
// 6-31G(d) to 294 Cartesian functions, past the 255 that integral labels of one word can number,
// so the integral options read after the swap must choose labels of two words; the spherical
// space is switched on for the large basis.
class BasisSwap : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        setenv("AOINTS", (dir_ + "/job.F08").c_str(), 1);
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
        if (FMPARM.ready != 99) {
            int64_t n = 2000000;
            setfm(n);
        }
        punch_ = std::tmpfile();
        set_unit_stream(7, punch_);
        RUNOPT.runtyp = Word8("G3MP2");
        INPUT_READERS.intin = intin;
        DRIVER_STEPS.enuc = [] { return nuclear_repulsion(INFOA.nat, &INFOA.zan[1], &INFOA.c[1]); };
    }
    void TearDown() override {
        RUNOPT.runtyp = Word8("ENERGY");
        G3STAGE = G3stage{};
        set_unit_stream(7, nullptr);
        std::fclose(punch_);
        closda("DELETE");
    }
    testing_util::ScratchDir scratch_{"korvid-g3swap-"};
    std::string dir_;
    std::FILE* punch_ = nullptr;
};

TEST_F(BasisSwap, LargeBasisGetsItsOwnIntegralOptions) {
    const std::string deck = " $DATA\nBENZENE\nDNH 6\n\nC 6.0 1.39 0.0 0.0\nH 1.0 2.48 0.0 0.0\n $END\n";
    G3STAGE.stage = 1;
    {
        test::Capture out;
        test::use_deck(deck);
        basiss();
        mole(Word8(" $DATA  "), 1, -1, 1);
        test::use_deck(deck);
        intin();
    }
    ASSERT_EQ(INFOA.num, 102);
    ASSERT_EQ(PCKLAB.labsiz, 1);
    const double c6 = INFOA.c[1][0];
    std::string printed;
    {
        test::Capture out;
        G3STAGE.stage = 2;
        test::use_deck(deck);
        basiss();
        resetb();
        printed = out.text();
    }
    EXPECT_EQ(G3STAGE.altbas, Word8("CBASG3L"));
    EXPECT_EQ(INFOA.num, 294);
    EXPECT_EQ(PCKLAB.labsiz, 2);
    EXPECT_EQ(CTLOPT.ispher, 1);
    EXPECT_EQ(INFOA.nat, 12);
    EXPECT_EQ(INFOA.ne, 42);
    EXPECT_EQ(INFOA.na, 21);
    EXPECT_EQ(INFOA.nb, 21);
    EXPECT_EQ(INFOA.c[1][0], c6);
    EXPECT_EQ(RESTAR.irest, 0);
    EXPECT_NE(printed.find("..... DONE SETTING UP THE RUN ....."), std::string::npos) << printed;
}

}  // namespace
}  // namespace korvid
