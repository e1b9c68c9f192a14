// The energy-weighted density of each SCF kind, and the refusal of a kind it has no formula for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "derivatives/derivatives.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "core/records/detwfn.h"
#include "core/records/elongation.h"
#include "core/records/gugwfn.h"
#include "core/records/mcscf.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;

class Eijden : public ::testing::Test {
protected:
    testing_util::ScratchDir scratch_{"eijden"};  // the test's dictionary and work files
    void SetUp() override {
        const std::string& dir = scratch_.path();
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

// A later elongation step: its occupied orbitals are localised and partly frozen, so the Fock
// matrix couples them; W = -(1/2) D F D with D = 2 C C^T over the occupied columns (the electron
// count halved), the same for any rotation among them, and the vacant column does not enter.
TEST_F(Eijden, LaterElongationStepTakesTheWholeOccupiedFockBlock) {
    ELGPMT = Elgpmt{};
    ELGPMT.nelong = 3;
    INFOA.ne = 4;
    INFOA.na = 2;
    const std::vector<double> f{-1.2, 0.3, -0.7, 0.15, -0.05, 0.4};  // packed by rows
    auto F = [&](int i, int j) { return i >= j ? f[size_t(i * (i + 1) / 2 + j)] : f[size_t(j * (j + 1) / 2 + i)]; };
    const double c0[3][3] = {{0.9, 0.1, 0.2}, {-0.3, 0.8, 0.4}, {0.5, 0.5, 0.7}};  // columns
    for (double angle : {0.0, 0.6}) {
        double c[3][3];
        const double cs = std::cos(angle), sn = std::sin(angle);
        for (int i = 0; i < 3; ++i) {
            c[0][i] = cs * c0[0][i] + sn * c0[1][i];
            c[1][i] = -sn * c0[0][i] + cs * c0[1][i];
            c[2][i] = c0[2][i];
        }
        put({c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]}, 15);
        put(f, 14);
        put({9.0, 9.0, 9.0}, 17);  // orbital energies do not enter
        std::vector<double> w(6);
        eijden(w.data(), 3);
        double d[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) d[i][j] = 2 * (c0[0][i] * c0[0][j] + c0[1][i] * c0[1][j]);
        int k = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j, ++k) {
                double dfd = 0;
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q) dfd += d[i][p] * F(p, q) * d[q][j];
                EXPECT_NEAR(w[size_t(k)], -0.5 * dfd, 1e-14) << angle << " " << i << j;
            }
    }
    ELGPMT = Elgpmt{};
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

// GVB (record 402, NORB x NORB), MCSCF (record 403, the NUM x NUM square of the final pass) and
// a GUGA CI (record 404, upper triangle with leading dimension NQMT): W = -(M + M^T)/2 off the
// diagonal and -M/2 on it, M = C L C^T over the NORB orbitals that carry the Lagrangian.
struct LagCase {
    const char* name;
    const char* scftyp;
    const char* cityp;
    int rec;
};
class EijdenLagrangian : public Eijden, public ::testing::WithParamInterface<LagCase> {};

TEST_P(EijdenLagrangian, BackTransformsTheStoredLagrangian) {
    const LagCase& p = GetParam();
    const int num = 3, norb = 2, nqmt = 3;
    WFNOPT.scftyp = Word8(p.scftyp);
    WFNOPT.cityp = Word8(p.cityp);
    INFOA.nqmt = nqmt;
    GVBWFN = Gvbwfn{};
    GVBWFN.norb = norb;
    DETWFN = Detwfn{};
    DETWFN.ncore = 1, DETWFN.nact = 1;
    MCINP = Mcinp{};
    GUGWFN = Gugwfn{};
    GUGWFN.nfzc = 1, GUGWFN.ndoc = 1;
    const std::vector<double> c = {0.9, 0.1, 0.2, -0.3, 0.8, 0.4, 0.5, 0.5, 0.7};
    // L over the two orbitals, not symmetric (the GUGA form keeps only its upper triangle).
    double l[2][2] = {{-3.0, 0.4}, {0.25, -1.0}};
    if (p.rec == 404) l[1][0] = l[0][1];
    std::vector<double> rec;
    if (p.rec == 402) rec = {l[0][0], l[1][0], l[0][1], l[1][1]};
    if (p.rec == 403) rec = {l[0][0], l[1][0], 9.0, l[0][1], l[1][1], 9.0, 9.0, 9.0, 9.0};
    if (p.rec == 404) rec = {l[0][0], 7.0, 7.0, l[0][1], l[1][1], 7.0};
    put(c, 15);
    put(rec, p.rec);
    std::vector<double> w(6);
    eijden(w.data(), num);
    auto M = [&](int i, int j) {
        double s = 0;
        for (int a = 0; a < norb; ++a)
            for (int b = 0; b < norb; ++b) s += c[i + 3 * a] * l[a][b] * c[j + 3 * b];
        return s;
    };
    int k = 0;
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j, ++k) {
            const double want = i == j ? -0.5 * M(i, i) : -0.5 * (M(i, j) + M(j, i));
            EXPECT_NEAR(w[k], want, 1e-14) << p.name << " " << i << j;
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EijdenLagrangian,
                         ::testing::Values(LagCase{"Gvb", "GVB", "NONE", 402}, LagCase{"Mcscf", "MCSCF", "NONE", 403},
                                           LagCase{"GugaCi", "RHF", "GUGA", 404}),
                         [](const auto& i) { return std::string(i.param.name); });
