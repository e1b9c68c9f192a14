// The driver's preparation steps: the energy window and the state-energy table, the passes, the
// symmetry stop and the reuse test of stored two-electron integral files.
#include "spinorbit/sozefx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"
#include "spinorbit/so2e.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

// Three blocks of up to three states (mxst 3), hartree.
const double kE[] = {-1.00, -0.98, -0.90, -0.97, -0.96, 0.0, -0.50, -0.40, 0.0};

// The window ends ETOL above the lowest energy of the whole table, not of a single block: -1.00 +
// 0.05 = -0.95 keeps two states of block 1, two of block 2 and none of block 3. A row of kE is one
// block padded to mxst entries, so unused slots hold 0.0.
TEST(SoTrim, WindowAndTable) {
    struct Case {
        const char* what;
        double etol, uppren;
        std::vector<int32_t> roots_in, roots_out;
        std::vector<std::string> lines;  // lines that must appear
        bool cut_line;
    };
    const Case cases[] = {
        {"defaults keep every state",
         100,
         100,
         {3, 2, 2},
         {3, 2, 2},
         {"     1    3       -1.0000000000       -0.9000000000",
          "     2    2       -0.9700000000       -0.9600000000        0.0000000000"},
         false},
        {"ETOL 0.05 above the lowest state",
         0.05,
         100,
         {3, 2, 2},
         {2, 2, 0},
         {" ETOL/UPPREN CAUSES IROOTS( 1) TO BE CHANGED FROM  3 TO  2",
          " ETOL/UPPREN CAUSES IROOTS( 3) TO BE CHANGED FROM  2 TO  0",
          "     1    2       -1.0000000000       -0.9800000000       -0.9000000000",
          "     3    0" + std::string(40, ' ') + "       -0.5000000000",
          " ENERGY TOLERANCE FOR SOC MATRIX =       -0.9500000000"},
         true},
        {"UPPREN below 100 is the cut-off itself",
         100,
         -0.45,
         {3, 2, 2},
         {3, 2, 1},
         {" ENERGY TOLERANCE FOR SOC MATRIX =       -0.4500000000"},
         true},
        {"counting stops at the first state above", 100, -0.97, {3, 2, 2}, {2, 1, 0}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> r = c.roots_in;
        UnitCapture out(6);
        so_trim_states(kE, 3, r, c.etol, c.uppren);
        // so_trim_states changes the root counts in place, hence the fresh copy per case. A state
        // exactly on the cut-off is kept: with UPPREN -0.97 block 2 keeps its -0.97 state and
        // loses -0.96.
        EXPECT_EQ(r, c.roots_out);
        const std::string t = out.text();
        // The appended newline also pins where a row ends. Block 1 with all 3 slots kept has no
        // next slot and prints no next energy, while block 2 with 2 kept prints the padding 0.0
        // there.
        for (const std::string& l : c.lines) EXPECT_NE(t.find(l + "\n"), std::string::npos) << l << "\n" << t;
        EXPECT_EQ(t.find("ENERGY TOLERANCE") != std::string::npos, c.cut_line);
        EXPECT_NE(t.find("  CI# RTS#     LOWEST ENERGY      HIGHEST ENERGY     NEXT ENERGY"), std::string::npos);
    }
}

TEST(SoPasses, ByOperatorLevelAndComponents) {
    struct Case {
        int level;
        std::vector<int32_t> flags;
        int want;
    };
    // In these rows the flags decide only at level 2: with the third flag set one pass is enough,
    // the first two without the third take two passes, and no flag or the second alone takes
    // three.
    const Case cases[] = {{1, {1, 1, 1}, 1}, {3, {0, 0, 1}, 1}, {2, {0, 0, 0}, 3}, {2, {0, 1, 0}, 3},
                          {2, {1, 1, 0}, 2}, {2, {1, 0, 1}, 1}, {2, {1, 1, 1}, 1}};
    for (const Case& c : cases) EXPECT_EQ(so_passes(c.level, c.flags.data()), c.want) << c.level;
    // A requested 0 is raised to 1 when the second argument is 1 and stays 0 when it is 4. A
    // requested 2 is kept, not lowered to 1.
    EXPECT_EQ(so_effective_nosym(0, 1), 1);
    EXPECT_EQ(so_effective_nosym(0, 4), 0);
    EXPECT_EQ(so_effective_nosym(2, 1), 2);
}

// The stop needs three things at once: no allowed component, NOSYM 0 and a real run. The three
// calls that expect false each change just one of them.
TEST(SoForbidden, OnlyWithoutNosymOrCheck) {
    const int32_t none[3] = {0, 0, 0}, some[3] = {0, 1, 0};
    {
        UnitCapture out(6);
        EXPECT_TRUE(so_forbidden(none, 0, Word8("RUN")));
        EXPECT_NE(
            out.text().find("\n SPIN-ORBIT COUPLING IS FORBIDDEN BY SYMMETRY.\n IF YOU PERSIST, SET NOSYM=1 OR 2.\n"),
            std::string::npos)
            << out.text();
    }
    // One capture spans the three calls, so the empty text shows that none of them printed the
    // message.
    UnitCapture out(6);
    EXPECT_FALSE(so_forbidden(none, 0, Word8("CHECK")));
    EXPECT_FALSE(so_forbidden(none, 1, Word8("RUN")));
    EXPECT_FALSE(so_forbidden(some, 0, Word8("RUN")));
    EXPECT_TRUE(out.text().empty());
}

class SoReuse : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        PCKLAB = Pcklab{};
        MACHIN.nwdvar = 2;
    }
    // Files with the given headers (an absent header leaves the file empty).
    void open_files(const std::vector<const So2eHeader*>& h) {
        const char* names[3] = {"SOINTX", "SOINTY", "SOINTZ"};
        for (int x = 0; x < 3; ++x) {
            // The path is put in the environment under the file's own name before seqopn, so that
            // the unit opens inside the scratch directory.
            setenv(names[x], (dir_ + "/" + names[x]).c_str(), 1);
            seqopn(31 + x, names[x], "NEW", false, "UNFORMATTED");
            if (h[size_t(x)]) so2e_write_header(31 + x, *h[size_t(x)]);
            // Rewound so that so_reuse meets the header first, as it would in a file left by an
            // earlier run.
            seqrew(31 + x);
        }
    }
    void close_files() {
        // Deleting matters because the next case opens the same three names as NEW.
        for (int x = 0; x < 3; ++x) seqclo(31 + x, "DELETE");
    }
    testing_util::ScratchDir scratch_{"soreuse"};
    std::string dir_;
};

TEST_F(SoReuse, HeadersDecide) {
    const int nbf = 10;
    // The 55 is the number of function pairs for nbf 10, 10 * 11 / 2, so the 54 set below stands
    // for another basis. The 9.125 is the geometry check value that so_reuse is given later.
    const So2eHeader good{2, 1, 55, 1234, 0, 9.125};
    So2eHeader moved = good, labels = good, packed = good, onec = good, movedonec = good;
    moved.check = 9.5;
    movedonec.check = 9.5, movedonec.onecnt = 1;
    labels.labsiz = 2;
    packed.lpack = 54;
    onec.onecnt = 1;
    const int32_t all[3] = {1, 1, 1}, zonly[3] = {0, 0, 1};
    struct Case {
        const char* what;
        std::vector<const So2eHeader*> files;
        const int32_t* allowed;
        int onecnt;
        int want;
        bool different_line;
    };
    // The result is the number of allowed files when all of them match, and 0 as soon as one does
    // not. A moved geometry is accepted only if the run and the files are both one-centre. With
    // zonly a mismatch in SOINTX or SOINTY has no effect and is not reported, since only SOINTZ is
    // tested.
    const Case cases[] = {
        {"same basis and geometry", {&good, &good, &good}, all, 0, 3, false},
        {"another geometry", {&good, &moved, &good}, all, 0, 0, false},
        {"another geometry, one-centre integrals", {&onec, &movedonec, &onec}, all, 1, 3, false},
        // Integrals of every centre are not those of a one-centre run, nor the other way round.
        {"another geometry, the files of every centre", {&good, &moved, &good}, all, 1, 0, true},
        {"other labels", {&labels, &good, &good}, all, 0, 0, false},
        {"other basis size", {&good, &good, &packed}, all, 0, 0, false},
        {"a missing header", {&good, nullptr, &good}, all, 0, 0, false},
        {"only the allowed component is read", {nullptr, &moved, &good}, zonly, 0, 1, false},
        {"one-centre mismatch is reported", {&onec, &good, &good}, zonly, 0, 1, false},
        {"one-centre mismatch on a tested file", {&good, &good, &onec}, zonly, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_files(c.files);
        int64_t counts[3] = {-1, -1, -1};
        UnitCapture out(6);
        EXPECT_EQ(so_reuse(c.allowed, c.onecnt, 9.125, nbf, counts), c.want);
        EXPECT_EQ(out.text().find("2E INTEGRALS WILL BE READ FROM THE DISK") != std::string::npos, c.want > 0);
        EXPECT_EQ(out.text().find("DIFFERENT ONE-CENTRE APPROXIMATION:") != std::string::npos, c.different_line)
            << out.text();
        if (c.want > 0) {
            // The z file is the one that both masks allow, so its count is the one that can be
            // checked in every case with reuse. The start value -1 shows whether it was filled.
            EXPECT_EQ(counts[2], 1234);
        }
        close_files();
    }
}

}  // namespace
}  // namespace korvid
