// The excited-state tables of an FMO-TDDFT run: which dimer state carries a monomer state, the
// pair's corrections with the dipole's sign turned to the monomer's, and the summary's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/energy.h"
#include "core/records/molecule.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

class FmoTdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        PAR.maswrk = 1;
        INFOTD = Infotd{};
        ENRGYS = Enrgys{};
        INFOA = Infoa{};
    }
};

// Two occupied and two virtual monomer orbitals; the pair has three occupied (its second is the
// partner's, met by no monomer orbital) and two virtual ones.
struct Match {
    int nom = 2, nvm = 2, nod = 3, nvd = 2;
    // XM(i, j) of the one monomer state: occupied index fastest.
    std::vector<double> xm{0.9, 0.2, 0.1, 0.3};
    std::vector<int32_t> map{1, 3, 4, 5};
    std::vector<double> xo{1.0, -1.0, 1.0, -1.0};
    std::vector<double> xd;
    // Dimer state u: XD(m, v) at m - 1 + 3 (v - 1).
    void state(std::vector<double> v) { xd.insert(xd.end(), v.begin(), v.end()); }
    void best(int& t, double& c) const {
        exmatch(nom, nvm, nod, nvd, int(xd.size() / 6), xm.data(), xd.data(), map.data(), xo.data(), 1, t, c);
    }
};

TEST_F(FmoTdTest, TheDimerStateOfLargestProjectionCarriesTheMonomerState) {
    Match m;
    // A(u) = 0.9 XD(1,1) - 0.1 XD(1,2) - 0.2 XD(3,1) + 0.3 XD(3,2); the partner's occupied
    // orbital 2 takes no part however large its amplitude.
    m.state({0.5, 5.0, 0.0, 0.0, 5.0, 0.0});    // A = 0.45
    m.state({0.9, 0.0, -0.2, -0.1, 0.0, 0.3});  // A = 0.95
    int t = 0;
    double c = 0;
    m.best(t, c);
    EXPECT_EQ(t, 2);
    EXPECT_NEAR(c, 0.95, 1e-14);
    // The measure is the magnitude: a state of opposite sign and more weight wins.
    m.state({-1.08, 0.0, 0.24, 0.12, 0.0, -0.36});  // A = -1.14
    m.best(t, c);
    EXPECT_EQ(t, 3);
    EXPECT_NEAR(c, 1.14, 1e-14);
}

TEST_F(FmoTdTest, OnlyOccupiedToVirtualPairsOfTheDimerCount) {
    Match m;
    m.state({0.9, 0.0, -0.2, -0.1, 0.0, 0.3});
    // The monomer's second virtual orbital found among the dimer's occupied ones: its terms drop.
    m.map[3] = 2;
    int t = 0;
    double c = 0;
    m.best(t, c);
    EXPECT_EQ(t, 1);
    EXPECT_NEAR(c, 0.9 * 0.9 + 0.2 * 0.2, 1e-14);
    // A monomer orbital met by no dimer orbital (0) takes no part either.
    m.map[0] = 0;
    m.best(t, c);
    EXPECT_NEAR(c, 0.04, 1e-14);
}

// Two monomer states: the first with its y component dominant and negative, the second with x.
FmoTd monomer(int nfrag) {
    FmoTd t;
    t.clear(nfrag);
    INFOA.na = 3;
    INFOA.nqmt = 7;
    INFOTD.nstate = 2;
    const double d[6] = {0.1, -0.5, 0.2, 0.3, 0.05, -0.1};
    for (int q = 0; q < 6; ++q) INFOTD.trdip[size_t(q)] = d[q];
    INFOTD.mocc[0] = 3, INFOTD.mvir[0] = 4, INFOTD.mocc[1] = 2, INFOTD.mvir[1] = 5;
    ENRGYS.w[15] = 0.30, ENRGYS.w[16] = 0.35;
    tdmono(t);
    return t;
}

TEST_F(FmoTdTest, MonomerDipolesAreStoredWithTheirDominantComponentPositive) {
    const FmoTd t = monomer(3);
    ASSERT_EQ(t.s, 2);
    EXPECT_EQ(t.imax[0], 2);
    EXPECT_EQ(t.imax[1], 1);
    EXPECT_DOUBLE_EQ(t.dtd[0], -0.1);
    EXPECT_DOUBLE_EQ(t.dtd[1], 0.5);
    EXPECT_DOUBLE_EQ(t.dtd[2], -0.2);
    EXPECT_DOUBLE_EQ(t.dtd[3], 0.3);
    // The FMO2 columns start as the FMO1 ones.
    EXPECT_DOUBLE_EQ(t.dtd[3 * FmoTd::MXS + 1], 0.5);
    EXPECT_DOUBLE_EQ(t.etd[0], 0.30);
    EXPECT_DOUBLE_EQ(t.etd[FmoTd::MXS + 1], 0.35);
    EXPECT_EQ(t.moccm[1], 2);
    EXPECT_EQ(t.mvirm[1], 5);
}

TEST_F(FmoTdTest, APairAddsItsShiftsToTheMatchedStatesOnly) {
    FmoTd t = monomer(3);
    // The pair's states: state 2 carries monomer state 1 with its y sign turned.
    INFOTD.nstate = 3;
    const double d[9] = {0.7, 0.7, 0.7, 0.1, -0.6, 0.2, 0.0, 0.0, 0.0};
    for (int q = 0; q < 9; ++q) INFOTD.trdip[size_t(q)] = d[q];
    ENRGYS.w[15] = 0.10, ENRGYS.w[16] = 0.31, ENRGYS.w[17] = 0.50;
    std::array<int32_t, FmoTd::MXS> match{};
    match[0] = 2;
    testing::internal::CaptureStdout();
    tdesum(t, match, 3, 1, 3, 1.25);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.ncorr[FmoTd::MXS], 1);
    EXPECT_EQ(t.ncorr[0], 1);
    EXPECT_EQ(t.ncorr[1], 0);
    EXPECT_NEAR(t.etd[FmoTd::MXS], 0.31, 1e-15);
    EXPECT_DOUBLE_EQ(t.etd[FmoTd::MXS + 1], 0.35);
    EXPECT_NEAR(t.at(1, 3, 1), 0.01, 1e-15);
    // (-0.1, 0.6, -0.2) less the monomer's (-0.1, 0.5, -0.2).
    EXPECT_NEAR(t.dtd[3 * FmoTd::MXS + 0], -0.1, 1e-15);
    EXPECT_NEAR(t.dtd[3 * FmoTd::MXS + 1], 0.6, 1e-15);
    EXPECT_NEAR(t.dtd[3 * FmoTd::MXS + 2], -0.2, 1e-15);
    EXPECT_NE(out.find("  dimer    3    1 IST=   1 RIJ=   1.250 dEIJ=    0.272120 dTIJ=  0.0000  0.1000  0.0000"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("IST=   2"), std::string::npos) << out;
}

TEST_F(FmoTdTest, SummaryListsTheExcitedFragmentAndEveryCorrectionAboveAMilliElectronVolt) {
    FmoTd t = monomer(3);
    t.etd[FmoTd::MXS] += 0.002 / 27.212;
    t.at(1, 2, 1) = 0.0005 / 27.212;
    t.at(1, 3, 1) = 0.002 / 27.212;
    t.at(2, 3, 1) = 0.875;
    t.ncorr[0] = 1, t.ncorr[FmoTd::MXS] = 2;
    const Word8 names[3] = {Word8("frgA"), Word8("frgB"), Word8("frgC")};
    testing::internal::CaptureStdout();
    fmotdprnt(names, t, {1, 2, 0, 2, 0}, 0, true);
    const std::string out = testing::internal::GetCapturedStdout();
    // (2/3) E |d|^2 of the first state: (2/3) 0.30 * 0.30 = 0.06.
    EXPECT_NEAR(t.ftd[0], 2.0 / 3.0 * 0.30 * 0.30, 1e-15);
    EXPECT_NE(out.find("     1       8.164    -0.1000  0.5000 -0.2000    0.060"), std::string::npos) << out;
    EXPECT_NE(out.find(" STATE  1 , EXCITATION ENERGY =   8.166 eV (    1 corrections out of    2)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("     1 frgA       0.000    100.0        8.164"), std::string::npos) << out;
    EXPECT_NE(out.find("     3 frgC      -1.000     87.5        0.002"), std::string::npos) << out;
    EXPECT_EQ(out.find("frgB"), std::string::npos) << out;
    // IEXCIT(5) bit value 1 off: no FMO2 table of rows, only the per-state lists.
    EXPECT_EQ(out.find("     1       8.166"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    fmotdprnt(names, t, {1, 1, 0, 0, 0}, 0, true);
    const std::string one = testing::internal::GetCapturedStdout();
    EXPECT_NE(one.find("SUMMARY OF FMO1-TDDFT RESULTS"), std::string::npos);
    EXPECT_EQ(one.find("SUMMARY OF FMO2-TDDFT RESULTS"), std::string::npos) << one;
}

}  // namespace
