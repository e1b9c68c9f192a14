// The $BASIS group: the per-element basis cards it produces, its printed options and its
// refusals; the exponent tables against the rows the set-up fixes and their generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "input/data/polar.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// Returns what basiss prints while its results stay in the global BASISC for the caller to
// inspect. The text is collected before Capture is destroyed, which then gives unit 6 its former
// stream back.
std::string run_basiss(const std::string& options) {
    Capture out;
    use_deck(" $BASIS " + options + " $END\n");
    basiss();
    return out.text();
}

// One expected cell of the BASISC arrays, addressed by nuclear charge and slot. An empty type with
// count 0 says that the slot must have been left unused.
struct Slot {
    int z, slot;
    const char* type;
    int count;
    double exponent;
};

TEST(BasisGroup, PerElementCards) {
    // Slot 1 holds the basis itself and later slots the added functions. Several d functions split
    // one exponent: two use factors 2 and 0.5, so carbon's 0.626 gives 1.252 and 0.313, and three
    // use 4, 1 and 0.25. A diffuse function comes before the polarization functions, which moves
    // hydrogen's P from slot 2 to slot 3.
    struct Case {
        const char* options;
        std::vector<Slot> slots;
    } cases[] = {
        {"GBASIS=N311 NGAUSS=6 NDFUNC=2 NPFUNC=1",
         {{1, 1, "N311", 6, 0},
          {1, 2, "P", 1, 0.75},
          {1, 3, "", 0, 0},
          {6, 2, "D", 1, 1.252},
          {6, 3, "D", 1, 0.313},
          {11, 1, "MC", 6, 0},
          {18, 1, "MC", 6, 0},
          {19, 1, "N311", 6, 0}}},
        {"GBASIS=N31 NGAUSS=6 NDFUNC=1",
         {{6, 1, "N31", 6, 0}, {6, 2, "D", 1, 0.8}, {1, 2, "", 0, 0}, {26, 2, "F", 1, 0.8}, {40, 2, "", 0, 0}}},
        {"GBASIS=MINI NDFUNC=1", {{11, 1, "MINI", 0, 0}, {11, 2, "P", 1, 0.061}, {6, 2, "D", 1, 0.6}}},
        {"GBASIS=STO NGAUSS=3 NDFUNC=1", {{6, 2, "", 0, 0}, {10, 2, "", 0, 0}, {14, 2, "D", 1, 0.395}}},
        {"GBASIS=AM1 NDFUNC=1 NGAUSS=3", {{6, 1, "AM1", 0, 0}, {6, 2, "", 0, 0}}},
        {"GBASIS=N31 NGAUSS=6 DIFFSP=.TRUE. DIFFS=.TRUE. NDFUNC=1 NPFUNC=1",
         {{1, 2, "S", 1, 0.036},
          {1, 3, "P", 1, 1.1},
          {6, 2, "L", 1, 0.0438},
          {6, 3, "D", 1, 0.8},
          {17, 2, "L", 1, 0.0483}}},
        {"GBASIS=N311 NGAUSS=6 NDFUNC=3 NFFUNC=1",
         {{6, 2, "D", 1, 0.626 * 4}, {6, 3, "D", 1, 0.626}, {6, 4, "D", 1, 0.626 * 0.25}, {6, 5, "F", 1, 0.8}}},
        {"GBASIS=DH NDFUNC=1", {{6, 1, "DH", 0, 0}, {6, 2, "D", 1, 0.75}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        run_basiss(c.options);
        // State 0 means that a $BASIS group was read; the test of the absent group expects 1
        // instead.
        EXPECT_EQ(BASISC.state, 0);
        for (const Slot& s : c.slots) {
            SCOPED_TRACE(::testing::Message() << "Z=" << s.z << " slot " << s.slot);
            EXPECT_EQ(BASISC.type[s.z][s.slot], s.type);
            EXPECT_EQ(BASISC.count[s.z][s.slot], s.count);
            // Split exponents are products such as 0.626 * 0.25, so a small tolerance replaces
            // exact equality.
            EXPECT_NEAR(BASISC.exps[s.z][s.slot], s.exponent, 1e-12);
        }
    }
    // The element cards keep the name DH, checked in the last case above, while the overall name
    // in BASISC changes to DZV. Both have to hold after the same run.
    run_basiss("GBASIS=DH NDFUNC=1");
    EXPECT_EQ(BASISC.gbasis, "DZV");
}

TEST(BasisGroup, AbsentGroupAndPrintedOptions) {
    // A deck without the group is no error: basiss returns and reports it through state 1.
    use_deck(" $CONTRL $END\n");
    basiss();
    EXPECT_EQ(BASISC.state, 1);
    const std::string out = run_basiss("GBASIS=N311 NGAUSS=6 NDFUNC=2 NPFUNC=1");
    // The whole printout is compared, spacing included, so a changed field width fails. It also
    // shows values the card did not give: POLAR follows from N311, and the split factors are 2 and
    // 0.5.
    EXPECT_EQ(out,
              "\n     BASIS OPTIONS\n     -------------\n     GBASIS=N311         IGAUSS=       6      POLAR=POPN311 \n"
              "     NDFUNC=       2     NFFUNC=       0     DIFFSP=       F\n"
              "     NPFUNC=       1      DIFFS=       F\n     SPLIT2=     2.00000000     0.50000000\n");
}

TEST(BasisGroup, InconsistentOptionsPrintEveryMessageThenStop) {
    // The messages are regular expressions, which is why the dollar sign is escaped. The first
    // case breaks two limits, 4 d functions against 3 and 2 f functions against 1, and expects
    // both lines, so the checks must not stop at the first failure.
    struct Case {
        const char* options;
        const char* message;
    } cases[] = {
        {"GBASIS=N31 NGAUSS=6 NDFUNC=4 NFFUNC=2", "NDFUNC AND NPFUNC CANNOT EXCEED 3\n NFFUNC CANNOT EXCEED 1\n"},
        {"GBASIS=TZV NDFUNC=1 POLAR=HUZINAGA", "USE HUZINAGA POLARIZATION WITH MINI/MIDI ONLY!"},
        {"GBASIS=N31 NGAUSS=6 NDFUNC=1 POLAR=XYZ",
         "UNRECOGNIZED POLARIZATION STRING, POLAR=XYZ      VALID CHOICES ARE\n"
         "     COMMON    POPN311   POPN31    DUNNING   HUZINAGA  BRASK7    NONE"},
        {"GBASIS=STO NGAUSS=3 NFFUNC=1", "DO NOT USE F WITH SMALL SP BASES"},
        {"GBASIS=N31 NGAUSS=6 NDFUNC=ONE", "SYNTAX ERROR FOUND IN YOUR \\$BASIS GROUP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // The block runs in a child process, so its changes to unit 6, ENDPAUSE and BASISC do not
        // reach the next case. Unit 6 goes to stderr because the pattern is matched there.
        EXPECT_EXIT(
            {
                ENDPAUSE = 0;
                set_unit_stream(6, stderr);
                use_deck(std::string(" $BASIS ") + c.options + " $END\n");
                basiss();
            },
            ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

// Rows of the exponent tables that the set-up fixes.
TEST(BasisGroup, ExponentTablesHoldTheFixedRows) {
    // The tables are indexed directly by nuclear charge, with no offset of one.
    struct Row {
        const double* table;
        int z;
        double value;
    } rows[] = {
        {POLAR_COMMON, 1, 1.1},    {POLAR_COMMON, 6, 0.8},    {POLAR_COMMON, 14, 0.395},   {POLAR_POPN311, 1, 0.75},
        {POLAR_POPN311, 6, 0.626}, {POLAR_POPN311, 7, 0.913}, {POLAR_POPN311, 8, 1.292},   {POLAR_DUNNING, 1, 1.0},
        {POLAR_DUNNING, 6, 0.75},  {POLAR_HUZINAGA, 6, 0.6},  {POLAR_HUZINAGA, 11, 0.061}, {POLAR_BRASK7, 6, 0.72},
        {POLAR_POPN31, 1, 1.1},    {POLAR_POPN31, 6, 0.8},    {POLAR_POPN31, 19, 0.04485}, {DIFFUSE_SP, 1, 0.036},
        {DIFFUSE_SP, 2, 0.086},    {DIFFUSE_SP, 3, 0.0074},   {DIFFUSE_SP, 6, 0.0438},     {DIFFUSE_SP, 8, 0.0845},
        {DIFFUSE_SP, 9, 0.1076},   {DIFFUSE_SP, 17, 0.0483},
    };
    for (const Row& r : rows) EXPECT_EQ(r.table[r.z], r.value) << "Z=" << r.z;
    // The list starts at lithium, hence the offset of 3. FEXP[6] is f[3] = 0.8, the same exponent
    // that the N311 case with NFFUNC=1 expects on carbon's F slot.
    const double f[15] = {0.15, 0.26, 0.5, 0.8, 1.0, 1.4, 1.85, 2.5, 0.15, 0.2, 0.25, 0.32, 0.45, 0.55, 0.7};
    for (int z = 3; z <= 17; ++z) EXPECT_EQ(FEXP[z], f[z - 3]) << z;
}

// The committed table is what the generator makes from the installed basis-set files.
TEST(BasisGroup, GeneratedTableMatchesItsGenerator) {
    const std::string lib = "/usr/share/nwchem/libraries";
    // Checked before the generator is launched, so a machine without the data files gets this hint
    // instead of a long text difference.
    ASSERT_TRUE(std::ifstream(lib + "/6-31gss_polarization").good()) << "nwchem-data is needed (./run-tests installs it)";
    // The build has to define this macro as a string literal; the script and the committed table
    // are both found relative to it.
    const std::string src = KORVID_SOURCE_DIR;
    const std::string cmd = "python3 " + src + "/input/gen/extract_polar.py " + lib;
    // The pipe carries the script's standard output only; its error messages are not part of the
    // compared text.
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string made;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) made.append(buf, n);
    // pclose waits for the script and returns its status, so a script that fails halfway is
    // reported here rather than as a mismatch of partial output.
    ASSERT_EQ(pclose(p), 0);
    std::ifstream f(src + "/input/data/polar.cpp");
    std::stringstream committed;
    committed << f.rdbuf();
    // The texts must agree byte for byte. Editing polar.cpp by hand, or changing the generator
    // without regenerating the table, makes this fail.
    EXPECT_EQ(made, committed.str());
}

}  // namespace
}  // namespace korvid
