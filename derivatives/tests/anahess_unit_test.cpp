// Entry checks of the second-derivative steps, called directly as the CI-gradient and coupling
// drivers would call them: the restart mark, the memory check, shells above d, and the MCSCF
// wave function with a GUGA CI.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/mcscf.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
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

// A CHECK run of the one-electron step of an MCSCF Hessian still leaves the nuclear-repulsion
// gradient on its own record for the response step: it must be the derivative of
// sum Z_i Z_j / R_ij (central differences), and the whole of the CHECK run's gradient.
TEST(Stvdd, McscfKeepsTheNuclearRepulsionGradient) {
    auto run = [] {
        set_unit_stream(6, stderr);
        const testing_util::ScratchDir scratch("stvdd");
        const std::string dir = scratch.path();
        setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
        small_molecule(3);
        openda(0);
        const double xyz[3][3] = {{0.1, -0.2, 0.05}, {0.0, 1.52, 1.02}, {0.3, -1.41, 1.17}};
        const double z[3] = {8.0, 1.0, 1.0};
        for (int i = 1; i <= 3; ++i) {
            INFOA.zan[i] = z[i - 1];
            for (int x = 0; x < 3; ++x) INFOA.c[i][x] = xyz[i - 1][x];
        }
        RESTAR.irest = 0;
        RUNOPT.exetyp = Word8("CHECK");
        WFNOPT.scftyp = Word8("MCSCF");
        for (int k = 1; k <= 7; ++k) HSSPAR.sw[k] = 1;
        int64_t n = 100000;
        setfm(n);
        stvdd();
        std::vector<double> g258(9), g67(9 + 54);
        daread(IOFILE.idaf, IOFILE.dir(), g258.data(), 9, 258, 0);
        daread(IOFILE.idaf, IOFILE.dir(), g67.data(), 9 + 54, 67, 0);
        auto enuc = [] {
            double e = 0;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j < i; ++j) {
                    double r2 = 0;
                    for (int x = 0; x < 3; ++x) r2 += std::pow(INFOA.c[i][x] - INFOA.c[j][x], 2);
                    e += INFOA.zan[i] * INFOA.zan[j] / std::sqrt(r2);
                }
            return e;
        };
        double worst = 0, total = 0;
        for (int c = 0; c < 9; ++c) {
            const double h = 1e-4, x0 = INFOA.c[c / 3 + 1][c % 3];
            INFOA.c[c / 3 + 1][c % 3] = x0 + h;
            const double ep = enuc();
            INFOA.c[c / 3 + 1][c % 3] = x0 - h;
            const double em = enuc();
            INFOA.c[c / 3 + 1][c % 3] = x0;
            worst = std::max({worst, std::fabs(g258[size_t(c)] - (ep - em) / (2 * h)), std::fabs(g258[size_t(c)] - g67[size_t(c)])});
            total += std::fabs(g258[size_t(c)]);
        }
        std::fprintf(stderr, "WORST %s TOTAL %s\n", worst < 1e-7 ? "SMALL" : "LARGE", total > 1.0 ? "LARGE" : "SMALL");
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "WORST SMALL TOTAL LARGE\n");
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

// The MCSCF branch reads the determinant CI's core and active counts: a GUGA CI step is refused.
TEST(Dderjk, McscfWithAGugaCiStepStopsWithAMessage) {
    auto run = [] {
        set_unit_stream(6, stderr);
        small_molecule(3);
        WFNOPT.scftyp = Word8("MCSCF");
        WFNOPT.cityp = Word8("NONE");
        MCINP.cistep = Word8("GUGA");
        int64_t n = 100000;
        setfm(n);
        dderjk();
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), "FOR DETERMINANT CI STEPS, CISTEP=GUGA");
}

}  // namespace
