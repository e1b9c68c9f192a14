// Electron groups, spins, LMO start, the every-pass keywords and the rotation-pair table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/inputvb.h"
#include "vb/package.h"

namespace korvid {
namespace {

void method_word(const std::string& w) {
    GENCTL = Genctl{};
    int pos = 1;
    parmthd(w, GENCTL.mtype, GENCTL.ngmeth, pos);
}

TEST(VbGroups, FromTheMethodWord) {
    method_word("VB(6)");
    vb_groups(6);
    EXPECT_EQ(GENCTL.ng, 1);  // no HF core
    EXPECT_EQ(GENCTL.mele[1], 6);
    EXPECT_EQ(GENCTL.mlorbit[1], 6);
    EXPECT_EQ(GENCTL.method[1], 2);
    method_word("VB(4)");
    vb_groups(10);
    EXPECT_EQ(GENCTL.ng, 2);
    EXPECT_EQ(GENCTL.mele[1], 6);
    EXPECT_EQ(GENCTL.mlorbit[1], 3);
    EXPECT_EQ(GENCTL.method[1], 1);
    EXPECT_EQ(GENCTL.mele[2], 4);
    // nocc = 5: orbitals 4 and 5 start in group 2, 1 to 3 in group 1.
    const auto spins = vb_group_spins(2, 0);
    EXPECT_EQ(vb_lmo_start(5, 7, 2, spins), (std::vector<int32_t>{0, 1, 1, 1, 2, 2, 0, 0}));
    method_word("VB(2).CASVB(2,2)");
    vb_groups(4);
    EXPECT_EQ(GENCTL.ng, 2);  // no core left: the pieces move down
    EXPECT_EQ(GENCTL.method[1], 2);
    EXPECT_EQ(GENCTL.method[2], 4);
    method_word("VB(2).CASVB(2,2)");
    vb_groups(8);
    EXPECT_EQ(GENCTL.ng, 3);
    EXPECT_EQ(GENCTL.mele[1], 4);
    EXPECT_EQ(GENCTL.method[1], 1);
}

TEST(VbGroups, SpinGoesToTheOddGroup) {
    GENCTL = Genctl{};
    GENCTL.mele[1] = 6;
    GENCTL.mele[2] = 3;
    GENCTL.mele[3] = 2;
    EXPECT_EQ(vb_group_spins(3, 1), (std::vector<int32_t>{0, 0, 1, 0}));
    GENCTL.mele[2] = 4;
    EXPECT_EQ(vb_group_spins(3, 2), (std::vector<int32_t>{0, 0, 0, 2}));
}

class VbPassKeywords : public testing::Test {
  protected:
    void input(const std::vector<std::string>& lines) {
        path_ = testing::TempDir() + "vb_inputvb_" + std::to_string(getpid()) + ".V80";
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path_));
        for (const auto& l : lines) vbwrite_line(IOENGI_UNIT, l);
    }
    void TearDown() override { vbclose(IOENGI_UNIT); }
    std::string path_;
};

TEST_F(VbPassKeywords, ConvergenceRotationAndFlags) {
    input({"#! VB(2)/STO-3G", "", "$ECONV", "8", "$ROTATION", "-3", "$CIONLY", "1"});
    GENCTL = Genctl{};
    std::FILE* f = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    set_unit_stream(6, f);
    vb_pass_keywords();
    set_unit_stream(6, saved);
    std::rewind(f);
    std::string out;
    char b[256];
    while (std::fgets(b, sizeof b, f)) out += b;
    std::fclose(f);
    EXPECT_EQ(GENCTL.iconv, 8);
    EXPECT_EQ(GENCTL.nitrot, 1);  // a negative rotation switch becomes 1
    EXPECT_EQ(GENCTL.lcionly, 1);
    EXPECT_NE(out.find(" MACROITERATION CONVERGENCE TOLERANCE\n ALTERED TO 10.00**(-8)."), std::string::npos);
}

TEST_F(VbPassKeywords, GroupDimensionsAndMacroIterations) {
    input({"#! VB(4)/STO-3G", "", "$GRPDIM", "3,", "6", "$MACROITER", "1"});
    GENCTL = Genctl{};
    vb_group_keywords(2);
    EXPECT_EQ(GENCTL.mlorbit[1], 3);
    EXPECT_EQ(GENCTL.mlorbit[2], 6);  // the read goes on over the next line
    EXPECT_EQ(GENCTL.maxmac, 1);
}

TEST_F(VbPassKeywords, RotationPairs) {
    GENCTL = Genctl{};
    GENCTL.method[1] = 1;
    GENCTL.method[2] = 2;
    // Pairs (1,2) at 1, (1,3) at 2, (2,3) at 3; 3 is the virtual space.
    input({"#! VB(2)/STO-3G", "", "$NOTROT", "2", "2 2", "1 3"});
    EXPECT_EQ(vb_rotation_pairs(2), (std::vector<int32_t>{0, 0, 1, 0}));
    input({"#! VB(2)/STO-3G", "", "$NOTROT", "1", "2 1"});
    EXPECT_EQ(vb_rotation_pairs(2), (std::vector<int32_t>{0, 1, 1, 0}));
    GENCTL.frozen = 1;
    input({"#! VB(2)/STO-3G", ""});
    EXPECT_EQ(vb_rotation_pairs(2), (std::vector<int32_t>{0, 1, 1, 0}));
}

TEST(VbGroups, OrbitalsTablesAndPartition) {
    method_word("VB(4)");
    vb_groups(10);
    const auto spins = vb_group_spins(2, 0);
    const auto start = vb_lmo_start(5, 10, 2, spins);
    // Orbitals 4 and 5 of the VB group are bonds shared 0.9 : 0.8 between two atoms.
    const std::vector<double> ratio{0, 0.0, 0.0, 0.0, 0.8 / 0.9, 0.8 / 0.9};
    vb_group_orbitals(2, 5, start, ratio, 0.15);
    EXPECT_EQ(GENCTL.mlorbit[2], 4);  // one orbital on each atom of both bonds
    EXPECT_EQ(GENCTL.mlorbit[1], 3);
    vb_group_orbitals(2, 5, start, ratio, 1.0);
    EXPECT_EQ(GENCTL.mlorbit[2], 2);
    GENCTL.mlorbit[2] = 4;
    std::vector<int32_t> group_of, kind;
    vb_orbital_tables(2, 10, 0, 10, spins, group_of, kind);
    EXPECT_EQ(std::vector<int32_t>(group_of.begin() + 1, group_of.begin() + 9),
              (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 2, 0}));
    EXPECT_EQ(std::vector<int32_t>(kind.begin() + 1, kind.begin() + 9), (std::vector<int32_t>{2, 2, 2, 1, 1, 1, 1, 0}));
    // n = 10: entry 2 = 301, S = 9 + 16, T = 6 + 10, Q = 1 + 55.
    const int64_t free_space = vb_partition(2, 10, 100000);
    EXPECT_EQ(ROTADD.entry[2], 301);
    EXPECT_EQ(ROTADD.entry[3], 401);
    EXPECT_EQ(ROTADD.entry[5], 451);
    EXPECT_EQ(ROTADD.entry[6], 467);
    EXPECT_EQ(ROTADD.entry[9], 467 + 56 + 16 + 56);
    EXPECT_EQ(free_space, 100000 - 467);
    EXPECT_EQ(ROTADD.orb, (std::vector<int64_t>{1, 1, 4, 8}));
    EXPECT_EQ(ROTADD.q, (std::vector<int64_t>{1, 1, 2, 57}));
    ENDPAUSE = 0;
    EXPECT_EXIT(vb_partition(2, 10, 400), testing::ExitedWithCode(911 & 255), "");
    // A group of more electrons than twice its orbitals stops.
    GENCTL.mlorbit[2] = 1;
    EXPECT_EXIT(vb_orbital_tables(2, 10, 0, 10, spins, group_of, kind), testing::ExitedWithCode(911 & 255), "");
}

TEST(VbGroups, EachGroupHoldsTheLmosItsElectronsFill) {
    ENDPAUSE = 0;
    // Acetylene, VB(2) beside the core: LMOs 1..6 in the core, 7 in the VB pair.
    method_word("VB(2)");
    vb_groups(14);
    const auto spins = vb_group_spins(2, 0);
    std::vector<int32_t> start = vb_lmo_start(7, 12, 2, spins);
    vb_group_lmo_counts(2, 7, start, spins);
    // A bond moved into the pair with the pair's own LMO sent back to the core: still 6 and 1.
    start[5] = 2;
    start[7] = 1;
    vb_group_lmo_counts(2, 7, start, spins);
    // The move alone: the core one short, the pair one over.
    start[7] = 2;
    EXPECT_EXIT(vb_group_lmo_counts(2, 7, start, spins), testing::ExitedWithCode(911 & 255), "");
    // An odd group holds its singly occupied LMO too: VB(3) with one unpaired electron needs 2.
    method_word("VB(3)");
    vb_groups(7);
    const auto open = vb_group_spins(2, 1);
    start = vb_lmo_start(4, 8, 2, open);
    vb_group_lmo_counts(2, 4, start, open);
    start[2] = 2;
    EXPECT_EXIT(vb_group_lmo_counts(2, 4, start, open), testing::ExitedWithCode(911 & 255), "");
}

TEST(VbGroups, GeneralControlsTable) {
    method_word("VB(4)");
    vb_groups(10);
    std::FILE* f = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    set_unit_stream(6, f);
    vb_print_controls(2, {0, 0, 0});
    set_unit_stream(6, saved);
    std::rewind(f);
    std::string out;
    char b[256];
    while (std::fgets(b, sizeof b, f)) out += b;
    std::fclose(f);
    EXPECT_NE(out.find(" GENERAL CONTROLS ($GENCTL)\n ==============================\n"), std::string::npos);
    EXPECT_NE(out.find(" Number of electron groups =  2\n"), std::string::npos);
    EXPECT_NE(out.find(" Num. of electrons    6  4\n"), std::string::npos);
    EXPECT_NE(out.find(" Method#              1  2\n"), std::string::npos);
}

}  // namespace
}  // namespace korvid
