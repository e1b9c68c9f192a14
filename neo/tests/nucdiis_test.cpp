// The nuclear DIIS: the subspace waits for a small error, keeps its history on DAFL30, solves the
// bordered equations for the extrapolated Fock matrix, drops the oldest vectors beyond MAXDII and
// stops the run on a singular system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "neo/neo_internal.h"
#include "scf/scf.h"

namespace korvid {
namespace {

// Two nuclear functions, an orthonormal basis (Q = 1) and error matrices a [[0, 1], [-1, 0]]: the
// combination of two of them with coefficients c1 + c2 = 1 that cancels the error is
// c1 = b / (b - a), c2 = -a / (b - a).
class NuclearDiisTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("korvid_nucdiis_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        file_ = (dir_ / "DAFL30").string();
        setenv("DAFL30", file_.c_str(), 1);
        PAR.maswrk = 1;
        PAR.parall = 0;
        NUCMOI.nnucbf = 2;
        DIISSO.maxdii = 10;
        DIISSO.ethrsh = 0.5;
        OUTPUT.nprint = 7;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // One iteration: Fock matrix (packed) f0 + shift on the diagonal, error a.
    std::vector<double> step(NuclearDiis& d, double shift, double a, double* errmax = nullptr) {
        std::vector<double> f = fock(shift), err = {0, -a, a, 0};
        const double e = diis_nu(d, q_, f.data(), err.data(), 1);
        if (errmax) *errmax = e;
        return f;
    }
    static std::vector<double> fock(double shift) { return {1.0 + shift, 0.25, -2.0 + shift}; }
    std::filesystem::path dir_;
    std::string file_;
    const double q_[4] = {1, 0, 0, 1};
};

TEST_F(NuclearDiisTest, LargeFirstErrorLeavesTheSubspaceUnstarted) {
    NuclearDiis d;
    double e = 0;
    const std::vector<double> f = step(d, 0.3, 0.8, &e);
    EXPECT_DOUBLE_EQ(e, 0.8);
    EXPECT_EQ(d.itdiis, 1);
    EXPECT_EQ(f, fock(0.3));
    // The next small error starts it, still without extrapolating.
    const std::vector<double> g = step(d, 0.1, 0.2, &e);
    EXPECT_EQ(d.itdiis, 2);
    EXPECT_EQ(g, fock(0.1));
}

TEST_F(NuclearDiisTest, ExtrapolationCancelsTheErrorFromTheHistoryOnFile) {
    NuclearDiis d;
    step(d, 0.0, 0.2);
    EXPECT_TRUE(std::filesystem::exists(file_));
    EXPECT_NE(OPNNFT.iopen[30], 0);
    const std::vector<double> f = step(d, 1.0, 0.1);
    // c1 = 0.1 / (0.1 - 0.2) = -1, c2 = 2: F = -F1 + 2 F2.
    const std::vector<double> f1 = fock(0.0), f2 = fock(1.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], -f1[k] + 2 * f2[k], 1e-12) << k;
    d.close();
    EXPECT_EQ(OPNNFT.iopen[30], 0);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(NuclearDiisTest, OnlyTheLastMaxdiiLessOneVectorsEnter) {
    // MAXDII = 3: the system keeps the border and the last two vectors, so the first (with a
    // different Fock matrix that would otherwise enter) drops out.
    DIISSO.maxdii = 3;
    NuclearDiis d;
    step(d, 5.0, 0.3);
    step(d, 0.0, 0.2);
    const std::vector<double> f = step(d, 1.0, 0.1);
    const std::vector<double> f1 = fock(0.0), f2 = fock(1.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], -f1[k] + 2 * f2[k], 1e-12) << k;
}

// The error given already in the orthonormal basis (no Q) and the Fock matrix in that basis
// beside the packed one: both are extrapolated with the same coefficients, and with MAXDII = 3 the
// fourth vector takes the slot of the first, which must not enter.
TEST_F(NuclearDiisTest, OrthonormalFockFollowsTheCoefficientsThroughTheWindow) {
    DIISSO.maxdii = 3;
    NuclearDiis d;
    auto onb = [](double shift) { return std::vector<double>{3.0 - shift, 0.5 * shift, 0.5 * shift, 7.0 + shift}; };
    auto step_onb = [&](double shift, double a, std::vector<double>& fo) {
        std::vector<double> f = fock(shift), err = {0, -a, a, 0};
        fo = onb(shift);
        const double e = diis_nu(d, nullptr, f.data(), err.data(), 1, fo.data());
        EXPECT_DOUBLE_EQ(e, a);
        return f;
    };
    std::vector<double> fo;
    step_onb(5.0, 0.3, fo);
    step_onb(0.0, 0.4, fo);
    step_onb(1.0, 0.2, fo);
    const std::vector<double> f = step_onb(3.0, 0.1, fo);
    // The last two: c3 = 0.1 / (0.1 - 0.2) = -1, c4 = 2.
    const std::vector<double> f3 = fock(1.0), f4 = fock(3.0), o3 = onb(1.0), o4 = onb(3.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], -f3[k] + 2 * f4[k], 1e-12) << k;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(fo[k], -o3[k] + 2 * o4[k], 1e-12) << k;
}

// One nucleus in two functions settles exactly: once two error vectors vanish the equations are
// singular, but the Fock matrix of this iteration is the solution and is kept as it is.
TEST_F(NuclearDiisTest, VanishedErrorsKeepTheFockMatrix) {
    NuclearDiis d;
    step(d, 0.0, 0.2);
    step(d, 0.5, 1.0e-17);
    const std::vector<double> f = step(d, 1.0, 0.0);
    EXPECT_EQ(f, fock(1.0));
    EXPECT_EQ(d.itdiis, 4);
    EXPECT_EQ(step(d, 2.0, 0.0), fock(2.0));
    EXPECT_EQ(d.itdiis, 5);
}

TEST_F(NuclearDiisTest, SingularEquationsStopTheRun) {
    auto run = [&] {
        dup2(2, 1);  // the message goes to the output unit; let the death test see it
        NuclearDiis d;
        step(d, 0.0, 0.2);
        step(d, 1.0, 0.2);  // the same error twice: two equal rows
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 255), "DIIS EQUATIONS ARE SINGULAR, BOMBING");
}

}  // namespace
}  // namespace korvid
