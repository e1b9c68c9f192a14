// The method combinations a fragment run refuses before any fragment is computed, and the
// per-layer flags of the ones it takes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

// An exit status reaches the parent as its low eight bits, so 911 is seen as 143 (911 - 3 * 256).
constexpr int kAbnormal = 911 & 0xFF;

// Two layers of three fragments, RHF everywhere unless a case changes it.
struct Methods {
    int nder = 0;
    // One entry per fragment here and in scffrg; the vectors below have one per layer. Only bare
    // pointers are passed on, so the lengths must cover the nfg = 3 and nlayer = 2 set in SetUp.
    std::vector<int32_t> mult{1, 1, 1};
    std::vector<Word8> scffrg{Word8("RHF"), Word8("RHF"), Word8("RHF")};
    std::vector<Word8> scftyp{Word8("RHF"), Word8("RHF")}, cityp{Word8("NONE"), Word8("NONE")};
    std::vector<Word8> dfttyp{Word8("NONE"), Word8("NONE")}, cctyp{Word8("NONE"), Word8("NONE")};
    std::vector<Word8> tddft{Word8("NONE"), Word8("NONE")};
    std::vector<int32_t> mplevl{0, 0};
    // The outputs start at -1, a value no test expects, so a flag that fmocheck leaves unwritten
    // shows up as a failure.
    std::vector<int32_t> layflg{-1, -1};
    int32_t hasmp2 = -1, hastd = -1;
    void run() {
        fmocheck(nder, mult.data(), scffrg.data(), scftyp.data(), cityp.data(), dfttyp.data(), cctyp.data(),
                 mplevl.data(), tddft.data(), layflg.data(), hasmp2, hastd);
    }
};

class FmoCheck : public ::testing::Test {
  protected:
    // The records are globals shared by the whole process. Resetting them here keeps one test's
    // settings out of the next, but it happens once per test, not once per block inside a test.
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        RUNOPT = Runopt{};
        RUNOPT.runtyp = Word8("ENERGY");
        WFNOPT = Wfnopt{};
        CTLOPT = Ctlopt{};
        PCMPAR = Pcmpar{};
        FMOINF = Fmoinf{};
        FMOINF.nfg = 3;
        FMOINF.nlayer = 2;
        FMOINF.nbody = 2;
        FMOOPT = Fmoopt{};
    }
};

TEST_F(FmoCheck, RefusedCombinationsStopWithTheirMessage) {
    // In this style each child starts the test program again and runs this test from the top,
    // SetUp included, up to its own death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        // Runs in the child only, so its changes to the global records end with that process and
        // need no undoing.
        std::function<void(Methods&)> set;
        // Matched as a regular expression, hence the escaped parentheses and dollar signs in the
        // rows below.
        const char* message;
    };
    // Each row departs from the accepted defaults just far enough to meet its own message. With
    // nbody = 2, for example, ifmo = 3 is over the limit, while the gradient row takes ifmo = 2 to
    // get past that check.
    const Case cases[] = {
        {"hessian", [](Methods& m) { m.nder = 2; }, "FMO Hessian is not available."},
        {"mcscf trimers", [](Methods& m) { m.scftyp[1] = Word8("MCSCF"), FMOINF.nbody = 3; },
         "FMO3-MCSCF is not implemented."},
        {"uhf layer", [](Methods& m) { m.scftyp[1] = Word8("UHF"); }, "Only SCFTYP=RHF or MCSCF is permitted."},
        {"rohf layer", [](Methods& m) { m.scftyp[1] = Word8("ROHF"); }, "Only SCFTYP=RHF or MCSCF is permitted."},
        {"two mcscf fragments", [](Methods& m) { m.scffrg[0] = m.scffrg[2] = Word8("MCSCF"); },
         "Only SCFTYP=RHF or MCSCF is permitted."},
        {"ci", [](Methods& m) { m.cityp[0] = Word8("CIS"); }, "FMO-CI is not implemented."},
        {"mp2 four-body", [](Methods& m) { m.mplevl[1] = 2, FMOINF.nbody = 4; }, "FMO4-MP2 is not implemented."},
        {"dft four-body", [](Methods& m) { m.dfttyp[0] = Word8("B3LYP"), FMOINF.nbody = 4; },
         "FMO4-DFT is not implemented."},
        {"cc four-body", [](Methods& m) { m.cctyp[1] = Word8("CCSD"), FMOINF.nbody = 4; },
         "FMO4-CC is not implemented."},
        {"tddft trimers", [](Methods& m) { m.tddft[0] = Word8("EXCITE"), FMOINF.nbody = 3; },
         "FMO3-TDDFT is not implemented."},
        {"hessian run type", [](Methods&) { RUNOPT.runtyp = Word8("HESSIAN"); },
         "Only RUNTYP=ENERGY,GRAD,OPTIMIZE,OPTFMO or GLOBOP is permitted."},
        {"semiempirical", [](Methods&) { std::memcpy(WFNOPT.semi, "AM1 ", 4); },
         "Semiempirical runs not supported with FMO."},
        {"triplet rhf fragment", [](Methods& m) { m.mult[1] = 3; }, "Only the MCSCF fragment may be non-singlet."},
        {"ecp", [](Methods&) { CTLOPT.ecpcod = 1; }, "Core potentials may only be MCP \\(energy\\)."},
        {"pcm above nbody", [](Methods&) { PCMPAR.ifmo = 3; }, "IFMO in \\$PCM should not be exceed NBODY in \\$FMO."},
        {"pieda modorb 0", [](Methods&) { FMOOPT.ipieda = 1, FMOINF.nlayer = 1; },
         "PIEDA has to be run as gas phase RUNTYP=ENERGY,\n nbody=2 and MODORB may be 1 or 3."},
        {"continuum gradient", [](Methods& m) { m.nder = 1, PCMPAR.ifmo = 2; }, "FMO-PCM gradient is not available."},
        {"pieda in a continuum", [](Methods&) { FMOOPT.ipieda = 1, FMOOPT.modorb = 1, FMOINF.nlayer = 1, PCMPAR.ifmo = 1; },
         "PIEDA has to be run as gas phase RUNTYP=ENERGY,\n nbody=2 and MODORB may be 1 or 3."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Death tests match only what the child writes to stderr, so unit 6 is sent there first.
        // If fmocheck returns, the exit with 0 differs from 143 and the row fails.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                Methods m;
                k.set(m);
                m.run();
                std::exit(0);
            },
            ::testing::ExitedWithCode(kAbnormal), k.message);
    }
}

TEST_F(FmoCheck, AcceptedRunsGetTheirLayerFlags) {
    {
        Methods m;
        m.scftyp[1] = Word8("MCSCF");
        m.scffrg[2] = Word8("MCSCF");
        // The triplet is accepted because fragment 3 is the MCSCF one; the same multiplicity on an
        // RHF fragment is refused above.
        m.mult[2] = 3;
        m.run();
        // Layer 1 is plain RHF and gets 0, the MCSCF layer gets 2.
        EXPECT_EQ(m.layflg, (std::vector<int32_t>{0, 2}));
        EXPECT_EQ(m.hasmp2, 0);
        EXPECT_EQ(m.hastd, 0);
    }
    {
        // Coupled cluster in layer 1 marks the later layers too; MP2 passes three-body runs.
        Methods m;
        m.cctyp[0] = Word8("CCSD(T)");
        m.mplevl[1] = 2;
        FMOINF.nbody = 3;
        m.run();
        EXPECT_EQ(m.layflg, (std::vector<int32_t>{1, 1}));
        // One flag serves the whole run: MP2 in layer 2 alone sets it.
        EXPECT_EQ(m.hasmp2, 1);
    }
    {
        Methods m;
        // Undoes the 3 of the block before, since SetUp does not run between blocks and PIEDA
        // requires nbody = 2.
        FMOINF.nbody = 2;
        FMOINF.nlayer = 1;
        FMOOPT.ipieda = 1;
        FMOOPT.modorb = 1;
        m.mplevl[0] = 2;
        m.run();
        // MP2 shows in hasmp2 but leaves the layer flag at 0. With one layer, only the first entry
        // is looked at.
        EXPECT_EQ(m.layflg[0], 0);
        EXPECT_EQ(m.hasmp2, 1);
    }
}

}  // namespace
