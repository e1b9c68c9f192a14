// The G3(MP2) atomic data and the pieces of the recipe that need no wave function: spin-orbit
// cells (stored, zero and missing), frozen-core pairs and higher-level correction parameters, the
// heats of formation with and without reference data, the atomic free energy against the
// tabulated entropy of neon, and the basis-swap word table with its stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/format.h"
#include "core/records/g3stage.h"
#include "core/run.h"
#include "input/molecule.h"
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

}  // namespace
}  // namespace korvid
