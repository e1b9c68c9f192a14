// The converger of an n-mer's SCF chosen from a step code: the default it answers, the $SCF word
// it writes, the alternative converger, the MCSCF switches, and direct SCF.
#include <gtest/gtest.h>

#include "core/records/mcscf.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/tests/harness.h"
#include "scf/scf.h"

using namespace korvid;
using korvid::test::Capture;

namespace {

class FmoConverger : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
        SCFOPT = Scfopt{};
        OPTSCF = Optscf{};
        CASOPT = Casopt{};
        MCINP = Mcinp{};
        JACOBI = Jacobi{};
        QUDMC = Qudmc{};
    }
};

TEST_F(FmoConverger, DefaultIsTheScfWordWithItsDirectBits) {
    struct Case {
        int32_t dirscf, fdiff, want;
    } cases[] = {{1, 1, 19 + 768}, {1, 0, 19 + 512}, {0, 1, 19}, {0, 0, 19}};
    for (const Case& c : cases) {
        SCFOPT.accsel = 19;
        OPTSCF.dirscf = c.dirscf;
        OPTSCF.fdiff = c.fdiff;
        int32_t code = -1;
        fmoconv(code, -1, false, false, false);
        EXPECT_EQ(code, c.want) << c.dirscf << c.fdiff;
        // A query changes nothing.
        EXPECT_EQ(SCFOPT.accsel, 19);
        EXPECT_EQ(OPTSCF.dirscf, c.dirscf);
        EXPECT_EQ(OPTSCF.fdiff, c.fdiff);
        EXPECT_EQ(fmoconv_default(), c.want);
    }
}

TEST_F(FmoConverger, CodeOverrideAndAlternative) {
    struct Case {
        int32_t code, override;
        bool other;
        int32_t accsel, dirscf, fdiff;
    } cases[] = {
        {16, -1, false, 16, 0, 0},            // DIIS alone
        {16 + 768, -1, false, 16 + 768, 1, 1},  // direct with Fock differences; the word keeps both bits
        {512, -1, false, 512, 1, 0},
        {16, 64 + 512, false, 64 + 512, 1, 0},  // the override wins
        {16, 0, false, 0, 0, 0},               // an override of 0 is an override too
        {16, -1, true, 64, 0, 0},              // DIIS becomes SOSCF
        {64 + 1, -1, true, 16 + 1, 0, 0},      // and the reverse, the rest kept
        {80, -1, true, 0, 0, 0},               // both lose both
        {2, -1, true, 82, 0, 0},               // neither gains both
        {1024 + 16, -1, false, 16, 0, 0},      // MCSCF bits stay out of the SCF word
    };
    for (const Case& c : cases) {
        int32_t code = c.code;
        fmoconv(code, c.override, false, c.other, false);
        EXPECT_EQ(SCFOPT.accsel, c.accsel) << c.code << " " << c.override << " " << c.other;
        EXPECT_EQ(OPTSCF.dirscf, c.dirscf) << c.code;
        EXPECT_EQ(OPTSCF.fdiff, c.fdiff) << c.code;
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(FmoConverger, ForcedDirect) {
    struct Case {
        int32_t code, override, dirscf, fdiff;
    } cases[] = {
        {16, -1, 1, 1},          // forced on; Fock differences on when bit value 512 is clear
        {16 + 512, -1, 1, 0},    // bit value 512 set: Fock differences follow bit value 256
        {16 + 768, -1, 1, 1},
        {16, 16, 0, 0},          // with an override the code decides
    };
    for (const Case& c : cases) {
        int32_t code = c.code;
        fmoconv(code, c.override, false, false, true);
        EXPECT_EQ(OPTSCF.dirscf, c.dirscf) << c.code << " " << c.override;
        EXPECT_EQ(OPTSCF.fdiff, c.fdiff) << c.code << " " << c.override;
    }
}

TEST_F(FmoConverger, McscfSwitches) {
    // Below 1024 the MCSCF switches stay as they were.
    CASOPT.focas = 1;
    MCINP.fors = 1;
    int32_t code = 16;
    fmoconv(code, -1, true, false, false);
    EXPECT_EQ(CASOPT.focas, 1);
    EXPECT_EQ(MCINP.fors, 1);
    // 1024 alone: FOCAS on, the ten others off, and the line of the eleven.
    {
        Capture out;
        code = 1024;
        fmoconv(code, -1, true, false, false);
        const std::string text = out.text();
        EXPECT_NE(text.find("Reset to"), std::string::npos) << text;
        EXPECT_NE(text.find("T F F F F F F F F F F"), std::string::npos) << text;
    }
    EXPECT_EQ(CASOPT.focas, 1);
    EXPECT_EQ(CASOPT.soscf + CASOPT.dropc + MCINP.canonc + MCINP.fcore + MCINP.fors + MCINP.noci + MCINP.ekt +
                  MCINP.linser + JACOBI.jacobi + QUDMC.quad,
              0);
    // Every bit to its switch.
    code = 2048 + 4096 + 8192 + 16384 + 32768 + 65536 + 131072 + 262144 + 524288 + 1048576;
    fmoconv(code, -1, false, false, false);
    EXPECT_EQ(CASOPT.focas, 0);
    EXPECT_EQ(CASOPT.soscf + CASOPT.dropc + MCINP.canonc + MCINP.fcore + MCINP.fors + MCINP.noci + MCINP.ekt +
                  MCINP.linser + JACOBI.jacobi + QUDMC.quad,
              10);
    // The alternative converger turns the MCSCF second-order switch over, even below 1024.
    code = 16;
    fmoconv(code, -1, false, true, false);
    EXPECT_EQ(CASOPT.soscf, 0);
    fmoconv(code, -1, false, true, false);
    EXPECT_EQ(CASOPT.soscf, 1);
}

}  // namespace
