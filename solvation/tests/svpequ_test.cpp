// The surface-charge equation solvers: LU and conjugate gradients (in core, with and without the
// transpose, and from the work files) agree on real surface matrices; the refusals and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "solvation/svp.h"

namespace korvid {
namespace {

constexpr double kPi = 3.141592653589793;

// T of an ellipsoid-like surface (IOPPRD 0 symmetric, 1 not) and a right-hand side.
struct System {
    int n;
    std::vector<double> a, at, b;
    System(int npts, int iopprd) : n(npts), a(size_t(n) * n), at(size_t(n) * n), b(n) {
        std::vector<double> c(3 * n), w(n), nrm(3 * n), fgam(n, 1.104), scratch(size_t(n) * n), v(n);
        lebptw(c.data(), w.data(), n);
        const double s[3] = {2.0, 2.4, 2.9};
        for (int i = 0; i < n; ++i) {
            double g2 = 0;
            for (int k = 0; k < 3; ++k) {
                nrm[3 * i + k] = c[3 * i + k] / s[k];
                c[3 * i + k] *= s[k];
                g2 += nrm[3 * i + k] * nrm[3 * i + k];
            }
            for (int k = 0; k < 3; ++k) nrm[3 * i + k] /= std::sqrt(g2);
            w[i] *= 4 * kPi * 5.0;
            b[i] = std::sin(0.7 * i + 0.3);
        }
        svptii(78.39, n, iopprd, c.data(), w.data(), nrm.data(), fgam.data(), a.data(), scratch.data(), v.data());
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k) at[size_t(k) * n + i] = a[size_t(i) * n + k];
    }
    double residual(const std::vector<double>& x) const {
        double r = 0, bb = 0;
        for (int i = 0; i < n; ++i) {
            double s = -b[i];
            for (int k = 0; k < n; ++k) s += a[size_t(k) * n + i] * x[k];
            r += s * s;
            bb += b[i] * b[i];
        }
        return std::sqrt(r / bb);
    }
};

class SurfaceEquations : public ::testing::Test {
  protected:
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the suite's work files
    static void SetUpTestSuite() {
        int64_t words = 100000;
        setfm(words);
        // The test runner starts every case as a process of its own, side by side: each keeps
        // its work files apart.
        const std::string dir = scratch_.emplace("svpequ").path() + "/svpequ";
        setenv("SVPWRK1", (dir + "-eqwrk1").c_str(), 1);
        setenv("SVPWRK2", (dir + "-eqwrk2").c_str(), 1);
        seqopn(26, "SVPWRK1", "UNKNOWN", false, "UNFORMATTED");
        seqopn(27, "SVPWRK2", "UNKNOWN", false, "UNFORMATTED");
    }
    static void TearDownTestSuite() {
        seqclo(26, "DELETE");
        seqclo(27, "DELETE");
        scratch_.reset();
    }
    void SetUp() override {
        PAR = Par{};
        IOFILE.iw = 6;
        iaddr = valfm() + 1;
        getfm(4 * 110);
    }
    void TearDown() override { retfm(4 * 110); }
    // Solves with a fresh copy of the matrix.
    std::vector<double> solve(const System& s, int lineq, bool symma, bool incort, double cvglin = 1e-12) {
        std::vector<double> a = s.a, at = s.at, x(s.n, 0.0);
        svpequ(iaddr, iaddr + 4 * s.n - 1, lineq, cvglin, s.n, symma, true, incort, s.b.data(), a.data(), at.data(),
               x.data());
        return x;
    }
    int64_t iaddr = 0;
};

TEST_F(SurfaceEquations, SolversAgree) {
    for (int iopprd : {0, 1}) {
        SCOPED_TRACE(iopprd);
        const System s(110, iopprd);
        const bool symma = iopprd == 0;
        const std::vector<double> lu = solve(s, 0, symma, false);
        EXPECT_LT(s.residual(lu), 1e-13);
        std::vector<std::vector<double>> others = {solve(s, 1, symma, false), solve(s, 2, symma, false)};
        if (!symma) others.push_back(solve(s, 1, false, true));
        for (const auto& x : others) {
            EXPECT_LT(s.residual(x), 1e-10);
            for (int i = 0; i < s.n; ++i) EXPECT_NEAR(x[i], lu[i], 1e-8 * std::max(1.0, std::fabs(lu[i])));
        }
        // The loose default threshold still meets its own test: |r|^2 <= N tau^2 |b|^2.
        const std::vector<double> loose = solve(s, 1, symma, false, 1e-7);
        EXPECT_LE(s.residual(loose), std::sqrt(110.0) * 1e-7);
    }
}

// A zero right-hand side has the zero solution, from any solver (no search direction exists).
TEST_F(SurfaceEquations, ZeroRightHandSideGivesZero) {
    System s(26, 1);
    s.b.assign(s.n, 0.0);
    for (int lineq : {0, 1, 2}) {
        const std::vector<double> x = solve(s, lineq, false, false);
        for (double v : x) EXPECT_EQ(v, 0.0) << lineq;
    }
}

// A symmetric matrix on the work files uses SVPWRK1 alone.
TEST_F(SurfaceEquations, SymmetricMatrixLeavesTheColumnFileAlone) {
    const System s(50, 0);
    const double mark[3] = {4.0, 5.0, 6.0};
    seqrew(27);
    sqwrit(27, mark, 3);
    seqrew(27);
    solve(s, 2, true, false);
    double rec[3] = {0, 0, 0};
    int64_t len = 3;
    sqread(27, rec, len);
    seqrew(27);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(rec[2], 6.0);
}

TEST_F(SurfaceEquations, RefusalsAndStops) {
    const System s(26, 1);
    struct Case {
        int lineq;
        bool incora, zero_matrix, zero_row;
        const char* message;
    };
    const Case cases[] = {
        {0, false, false, false, "LINEQ=0 REQUESTED BUT MATRIX NOT IN CORE. STOP"},
        {1, false, false, false, "LINEQ=1 REQUESTED BUT MATRIX NOT IN CORE. STOP"},
        {1, true, true, false, "VERY SINGULAR MATRIX"},
        {0, true, false, true, "SVP SURFACE-CHARGE MATRIX HAS A ROW OF ZEROS, NO LU SOLUTION. STOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto run = [&]() {
            set_unit_stream(6, stderr);
            std::vector<double> a = s.a, at = s.at, x(s.n, 0.0), b = s.b;
            if (c.zero_matrix) a.assign(a.size(), 0.0);
            if (c.zero_row)
                for (int k = 0; k < s.n; ++k) a[size_t(k) * s.n + 3] = 0.0;
            svpequ(iaddr, iaddr + 4 * s.n - 1, c.lineq, 1e-7, s.n, false, c.incora, false, b.data(), a.data(),
                   at.data(), x.data());
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 255), c.message);
    }
}

}  // namespace
}  // namespace korvid
