// The energy-weighted density of each SCF kind, and the refusal of a kind it has no formula for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "input/contrl.h"
#include "input/molecule.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;

class Eijden : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/eijdenXXXXXX";
        const std::string dir = mkdtemp(tmpl);
        setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        openda(0);
        WFNOPT = Wfnopt{};
        INFOA = Infoa{};
        INFOA.num = 3;
    }
    void put(const std::vector<double>& v, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), rec, 0); }
};

}  // namespace

TEST_F(Eijden, ClosedShellFromOrbitalsAndEnergiesOfTheOccupiedOrbitals) {
    // Two occupied orbitals of three functions (columns), energies -1.5 and -0.5; the virtual
    // orbital's energy must not enter.
    INFOA.na = 2;
    put({0.9, 0.1, 0.2, -0.3, 0.8, 0.4, 0.5, 0.5, 0.7}, 15);
    put({-1.5, -0.5, 7.0}, 17);
    std::vector<double> w(6);
    eijden(w.data(), 3);
    const double c[3][3] = {{0.9, 0.1, 0.2}, {-0.3, 0.8, 0.4}, {0.5, 0.5, 0.7}};
    const double e[2] = {-1.5, -0.5};
    int k = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j, ++k) {
            const double want = -2 * (c[0][i] * e[0] * c[0][j] + c[1][i] * e[1] * c[1][j]);
            EXPECT_NEAR(w[k], want, 1e-15) << i << j;
        }
}

TEST_F(Eijden, OpenShellTakesTheStoredMatrixWithItsDiagonalHalved) {
    for (const char* kind : {"UHF", "ROHF"}) {
        WFNOPT.scftyp = Word8(kind);
        put({2.0, 0.3, 4.0, -0.1, 0.7, -6.0}, 36);
        std::vector<double> w(6);
        eijden(w.data(), 3);
        EXPECT_EQ(w, (std::vector<double>{1.0, 0.3, 2.0, -0.1, 0.7, -3.0})) << kind;
    }
}

TEST_F(Eijden, CombinationWithoutAFormulaIsRefused) {
    auto run = [] {
        set_unit_stream(6, stderr);
        WFNOPT.scftyp = Word8("UHF");
        WFNOPT.mplevl = 3;
        std::vector<double> w(6);
        eijden(w.data(), 3);
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), "EIJDEN: NO ENERGY-WEIGHTED DENSITY FOR SCFTYP=UHF");
}
