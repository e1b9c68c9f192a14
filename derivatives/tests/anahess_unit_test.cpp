// Entry checks of the second-derivative steps, called directly as the CI-gradient and coupling
// drivers would call them: the restart mark, the memory check, shells above d, and the MCSCF
// wave function with a GUGA CI.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "derivatives/anahess.h"
#include "input/contrl.h"
#include "input/molecule.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;

// Water-sized shell table without primitives: one s and one d shell on the first atom.
void small_molecule(int dtype) {
    PAR = Par{};
    PAR.maswrk = 1;
    ENDPAUSE = 0;
    OUTPUT.nprint = 7;
    INFOA.nat = 3;
    INFOA.num = 19;
    NSHEL.nshell = 2;
    NSHEL.katom[1] = NSHEL.katom[2] = 1;
    NSHEL.ktype[1] = 1;
    NSHEL.kmin[1] = NSHEL.kmax[1] = 1;
    NSHEL.ktype[2] = dtype;
    NSHEL.kmin[2] = dtype == 3 ? 5 : 11;
    NSHEL.kmax[2] = dtype == 3 ? 10 : 20;
}

TEST(Stvdd, RestartMarkOfFourOrMoreReturnsAtOnce) {
    for (int irest : {4, 5}) {
        auto run = [irest] {
            set_unit_stream(6, stderr);
            small_molecule(4);  // f shell: would be refused if the step went on
            RESTAR.irest = irest;
            stvdd();
            std::fprintf(stderr, "RETURNED\n");
            std::exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^RETURNED\n$") << irest;
    }
}

TEST(Stvdd, PoolTooSmallNamesBothNumbers) {
    auto run = [] {
        set_unit_stream(6, stderr);
        small_molecule(3);
        RESTAR.irest = 0;
        int64_t n = 1000;
        setfm(n);
        // need: 3 nat + 9 nat(nat+1)/2 + 2 l2 + 3 nat l2 = 9 + 54 + 380 + 1710
        stvdd();
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), "IN STVDD, NEED,NGOT= +2153 +1000");
}

TEST(SecondDerivativeSteps, ShellsAboveDAreRefusedByEveryEntry) {
    auto one = [] {
        set_unit_stream(6, stderr);
        small_molecule(4);
        RESTAR.irest = 0;
        int64_t n = 100000;
        setfm(n);
        stvdd();
        std::exit(0);
    };
    auto two = [] {
        set_unit_stream(6, stderr);
        small_molecule(4);
        int64_t n = 100000;
        setfm(n);
        dderjk();
        std::exit(0);
    };
    EXPECT_EXIT(one(), ::testing::ExitedWithCode(kAbnormal), "2ND DERIVATIVE INTEGRALS CODED FOR SPD ONLY");
    EXPECT_EXIT(two(), ::testing::ExitedWithCode(kAbnormal), "2ND DERIVATIVE INTEGRALS CODED FOR SPD ONLY");
}

TEST(Dderjk, McscfWithGugaCiStopsWithAMessage) {
    auto run = [] {
        set_unit_stream(6, stderr);
        small_molecule(3);
        WFNOPT.scftyp = Word8("MCSCF");
        WFNOPT.cityp = Word8("GUGA");
        int64_t n = 100000;
        setfm(n);
        dderjk();
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), "SCFTYP=MCSCF WITH CITYP=GUGA");
}

}  // namespace
