// The explicit orbital-Hessian solver: the choice of LU or conjugate gradients, the skip flags and
// restored inputs, the Hessian streamed from a file of slices, the failure stop, the shared Crout
// LU, and the chunked global sum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/crout.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "response/response_internal.h"

using namespace korvid;

namespace {

// A symmetric, diagonally dominant n x n Hessian with a spread diagonal.
std::vector<double> hessian(int n, unsigned seed, double coupling = 0.2) {
    // The fixed seed makes the matrix the same on every call, so a test can quote tolerances and
    // iteration behaviour for it.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(size_t(n) * n);
    // Both triangles get the same draw, which keeps A exactly symmetric. Dividing by the root of n
    // keeps the coupling from swamping the diagonal as n grows.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i] = coupling * u(rng) / std::sqrt(n);
    // This overwrites the diagonal drawn above with values from 1 up to just below 4; for n = 4
    // they are 1, 1.75, 2.5 and 3.25.
    for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = 1.0 + 3.0 * i / n;
    return a;
}

std::vector<double> random(size_t len, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(len);
    for (double& x : v) x = u(rng);
    return v;
}

// A x = -b by elimination.
std::vector<double> reference(std::vector<double> a, const double* b, int n) {
    // The matrix comes in by value because slvleq leaves its factors in it. The negated copy of b
    // becomes the solution in place, which matches the solver's sign convention A x = -b.
    std::vector<double> x(b, b + n);
    for (double& v : x) v = -v;
    std::vector<int> ipvt(static_cast<size_t>(n));
    int info = 0;
    slvleq(a.data(), x.data(), ipvt.data(), n, n, 0, info);
    return x;
}

double maxdiff(const double* x, const double* y, size_t n) {
    double d = 0;
    for (size_t i = 0; i < n; ++i) d = std::max(d, std::fabs(x[i] - y[i]));
    return d;
}

// What one call of solvcp left behind: the solutions, the right-hand sides and flags it was given
// to work on, the diagonal, and its update and pass counters.
struct Solved {
    std::vector<double> x, b, diag;
    std::vector<int32_t> skip;
    int64_t nupd = 0, npass = 0;
};

class Solvcp : public ::testing::Test {
  protected:
    // Printed output on unit 6 goes to a file in the scratch directory, so that a test can read it
    // back through printed().
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        out_ = dir_ + "/out";
        log_ = std::fopen(out_.c_str(), "w");
        set_unit_stream(6, log_);
        IOFILE.iw = 6;
    }
    void TearDown() override {
        // Unit 6 must leave the log before the log is closed, or it would keep a closed stream.
        set_unit_stream(6, stdout);
        std::fclose(log_);
    }
    // Solves with A in memory (incore) or written to unit 16 in slices of width w.
    Solved solve(std::vector<double>& a, int n, const std::vector<double>& b, std::vector<int32_t> skip, int lulim,
              bool incore = true, int w = 0) {
        const int m = int(skip.size());
        Solved r;
        r.b = b;
        // The solutions start at 7.0, so a zero found later for a skipped response was written by
        // the solver and is not left over from here.
        r.x.assign(b.size(), 7.0);
        r.skip = skip;
        r.diag.assign(size_t(n), 0.0);
        std::vector<double> buf;
        if (!incore) {
            setenv("WORK16", (dir_ + "/work16").c_str(), 1);
            seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
            seqrew(16);
            // Each record holds up to w whole columns. With n = 40 and w = 7 there are five
            // records of seven columns and a last one of five; a w above n gives a single record
            // of n columns.
            for (int c1 = 0; c1 < n; c1 += w) {
                const int c2 = std::min(n, c1 + w);
                sqwrit(16, a.data() + size_t(c1) * n, int64_t(n) * (c2 - c1));
            }
            // The solver reads the slices from the start of the file, so the unit is rewound after
            // the writing.
            seqrew(16);
            // With A on file the diagonal is supplied by the caller; in memory it goes in as zeros
            // and the solver fills it.
            for (int i = 0; i < n; ++i) r.diag[size_t(i)] = a[size_t(i) * n + i];
            buf.assign(size_t(n) * w, 0.0);
        }
        std::vector<double> w1(size_t(n) * m), w2(w1), w3(w1), w4(w1), w5(static_cast<size_t>(m)), w6(w5);
        // In memory the caller's own matrix is passed, so LU factors end up in the caller's a. On
        // file the same argument is only a buffer for one slice of n by w.
        solvcp(incore ? a.data() : buf.data(), r.b.data(), r.x.data(), n, m, r.skip.data(), r.diag.data(), w1.data(),
               w2.data(), w3.data(), w4.data(), w5.data(), w6.data(), r.nupd, r.npass, w, m, incore, 16, lulim);
        if (!incore) seqclo(16, "DELETE");
        return r;
    }
    std::string printed() {
        // The file is read through a second handle, which sees only what the log has flushed.
        std::fflush(log_);
        std::FILE* f = std::fopen(out_.c_str(), "r");
        std::string s;
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        std::fclose(f);
        return s;
    }
    testing_util::ScratchDir scratch_{"solvcp"};
    std::string dir_, out_;
    std::FILE* log_ = nullptr;
};

TEST_F(Solvcp, LimitChoosesLuOrConjugateGradients) {
    struct Case {
        int n, lulim;
        bool lu;
    };
    // The limit is inclusive: 128 equations with limit 128 go to LU, 129 go to the gradients. A
    // limit of 1 forces the gradients even for 20 equations.
    for (const Case c : {Case{128, 128, true}, Case{129, 128, false}, Case{20, 1, false}, Case{20, 128, true}}) {
        SCOPED_TRACE(c.n);
        // The copy a0 is needed for the reference and the diagonal check, since LU overwrites a.
        std::vector<double> a = hessian(c.n, 3), a0 = a;
        const std::vector<double> b = random(size_t(c.n) * 2, 5);
        const Solved r = solve(a, c.n, b, {0, 0}, c.lulim);
        // For n = 129 the squared residual limit is 1.29E-8, a relative residual of about 1.1E-4,
        // so the gradients are held to 1e-3 while LU must agree to 1e-12.
        for (int j = 0; j < 2; ++j) {
            const std::vector<double> x = reference(a0, b.data() + size_t(j) * c.n, c.n);
            // The gradients stop at a squared residual of n 1.0E-10 relative to the right-hand side.
            EXPECT_LT(maxdiff(r.x.data() + size_t(j) * c.n, x.data(), size_t(c.n)), c.lu ? 1e-12 : 1e-3);
        }
        // LU counts no updates and leaves its factors in A; the gradients leave A alone.
        EXPECT_EQ(r.nupd == 0, c.lu);
        EXPECT_EQ(a == a0, !c.lu);
        // B comes back as it went in, the diagonal holds A(i,i), the flags are 0 again.
        EXPECT_LT(maxdiff(r.b.data(), b.data(), b.size()), 1e-15);
        for (int i = 0; i < c.n; ++i) EXPECT_DOUBLE_EQ(r.diag[size_t(i)], a0[size_t(i) * c.n + i]);
        EXPECT_EQ(r.skip, (std::vector<int32_t>{0, 0}));
    }
}

TEST_F(Solvcp, SkippedAndNegligibleResponsesGetZeroSolutions) {
    const int n = 12;
    // With 12 equations, limit 128 takes LU and limit 1 the gradients, so both paths must treat
    // the flags and the zero solutions alike.
    for (int lulim : {128, 1}) {
        SCOPED_TRACE(lulim);
        std::vector<double> a = hessian(n, 7), a0 = a;
        std::vector<double> b = random(size_t(n) * 3, 9);
        for (int i = 0; i < n; ++i) b[size_t(n) + i] *= 1e-11;  // below 1.0E-10 after scaling
        // The second response is negligible but not flagged, and the third is flagged by the
        // caller. Both get exact zeros, yet only the caller's flag may be set on return.
        const Solved r = solve(a, n, b, {0, 0, 1}, lulim);
        EXPECT_EQ(r.skip, (std::vector<int32_t>{0, 0, 1}));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(r.x[size_t(n) + i], 0.0);
            EXPECT_EQ(r.x[size_t(2 * n) + i], 0.0);
        }
        const std::vector<double> x = reference(a0, b.data(), n);
        EXPECT_LT(maxdiff(r.x.data(), x.data(), size_t(n)), lulim > 1 ? 1e-12 : 1e-3);
        for (size_t q = 0; q < b.size(); ++q) EXPECT_DOUBLE_EQ(r.b[q], b[q]);
    }
}

TEST_F(Solvcp, DiagonalHessianFinishesOnTheFirstPass) {
    const int n = 9;
    std::vector<double> a(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = 0.5 + i;
    const std::vector<double> b = random(size_t(n) * 3, 11);
    // Once scaled by its diagonal this matrix is the unit matrix, so one gradient step is exact.
    // Each of the three responses is updated once, giving nupd = 3, while the pass counter comes
    // back as 2.
    const Solved r = solve(a, n, b, {0, 0, 0}, 1);
    EXPECT_EQ(r.npass, 2);
    EXPECT_EQ(r.nupd, 3);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < n; ++i)
            EXPECT_DOUBLE_EQ(r.x[size_t(j) * n + i], -b[size_t(j) * n + i] / (0.5 + i));
    EXPECT_NE(printed().find(" ITER   1 IMPROVED    3 RESPONSES, MAX RESIDUE="), std::string::npos);
}

TEST_F(Solvcp, SlicesOnFileGiveTheInMemoryAnswer) {
    const int n = 40;
    std::vector<double> a = hessian(n, 17, 0.6);
    // Every response active, and a skipped one between two active ones (the products then work
    // on a gathered subset of the columns).
    for (const std::vector<int32_t>& skip : {std::vector<int32_t>{0, 0}, std::vector<int32_t>{0, 1, 0}}) {
        SCOPED_TRACE(skip.size());
        const std::vector<double> b = random(size_t(n) * skip.size(), 13);
        // Limit 1 forces the gradients, which leave A alone; the same a can therefore serve the
        // reference and the file runs below.
        const Solved mem = solve(a, n, b, skip, 1);
        // The step of two visits responses 0 and 2 and passes over response 1, which is the
        // skipped one in the second case.
        for (size_t j = 0; j < skip.size(); j += 2) {
            const std::vector<double> xj = reference(a, b.data() + j * n, n);
            EXPECT_LT(maxdiff(mem.x.data() + j * n, xj.data(), size_t(n)), 1e-3);
        }
        // The widths cover one exact slice, a slice wider than the matrix, an uneven split with a
        // short last slice, and single columns.
        for (int w : {n, n + 5, 7, 1}) {
            SCOPED_TRACE(w);
            // The limit of 128 would select LU for 40 equations in memory. On file the counters
            // must still equal those of the gradient run, so the limit has no say there.
            const Solved file = solve(a, n, b, skip, 128, false, w);
            EXPECT_LT(maxdiff(file.x.data(), mem.x.data(), mem.x.size()), 1e-14);
            EXPECT_EQ(file.nupd, mem.nupd);
            EXPECT_EQ(file.npass, mem.npass);
            EXPECT_EQ(file.skip, skip);
            EXPECT_LT(maxdiff(file.b.data(), b.data(), b.size()), 1e-15);
            if (skip.size() == 3) {
                for (int i = 0; i < n; ++i) EXPECT_EQ(file.x[size_t(n) + i], 0.0);
            }
        }
    }
}

TEST_F(Solvcp, IllConditionedHessianStopsWithTheFailureBlock) {
    // EXPECT_EXIT matches its pattern against the standard error of the child process, so the
    // report has to go there instead of to the log.
    set_unit_stream(6, stderr);
    // Eigenvalues over twelve orders of magnitude behind a random rotation: after the diagonal
    // scaling the normal equations still cannot be solved in 200 iterations.
    const int n = 300;
    std::vector<double> q = random(size_t(n) * n, 19);
    // The projections use the already reduced vector qj, one earlier vector at a time, and the
    // vectors end up orthonormal.
    for (int j = 0; j < n; ++j) {  // Gram-Schmidt
        double* qj = q.data() + size_t(j) * n;
        for (int k = 0; k < j; ++k) {
            const double* qk = q.data() + size_t(k) * n;
            double s = 0;
            for (int i = 0; i < n; ++i) s += qk[i] * qj[i];
            for (int i = 0; i < n; ++i) qj[i] -= s * qk[i];
        }
        double s = 0;
        for (int i = 0; i < n; ++i) s += qj[i] * qj[i];
        for (int i = 0; i < n; ++i) qj[i] /= std::sqrt(s);
    }
    std::vector<double> a(size_t(n) * n, 0.0);
    // A is the sum of lam q q^T, with lam running from 1 at k = 0 to 1.0E12 at k = 299.
    for (int k = 0; k < n; ++k) {
        const double lam = std::pow(10.0, 12.0 * k / (n - 1));
        const double* qk = q.data() + size_t(k) * n;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) a[size_t(j) * n + i] += lam * qk[i] * qk[j];
    }
    std::vector<double> b = random(size_t(n), 23);
    // Multiplying by the diagonal offsets the solver's diagonal scaling, so the right-hand side
    // does not shrink to something negligible.
    for (int i = 0; i < n; ++i) b[size_t(i)] *= a[size_t(i) * n + i];
    // An exit status keeps only the low eight bits, so 911 arrives as 143.
    EXPECT_EXIT(solve(a, n, b, {0}, 1), ::testing::ExitedWithCode(911 & 255),
                "\n \\*\\*\\* TOO MANY ITERATIONS IN SOLVCG \\*\\*\\* MAXCP=   50\n(.|\n)*THIS VALUE CANNOT BE RAISED BY "
                "THE INPUT BECAUSE MORE ITERATIONS WILL NOT HELP.(.|\n)*CHANGE SCFTYP, OR CHECK HOMO/LUMO FILLING "
                "ORDER.");
}

TEST(Crout, DecompositionEdgeCases) {
    {
        // An all-zero row: status 1, parity 1, A untouched; linequ then solves nothing.
        std::vector<double> a = {1, 0, 3, 2, 0, 4, 5, 0, 6}, a0 = a, b = {1, 2, 3}, sc(3);
        std::vector<int> piv(3, -99);
        double parity = -1, det = 42;
        int status = 0;
        // Parity and status go in with other values than expected, so the checks prove that ludcmp
        // sets them even when it gives up.
        ludcmp(a.data(), 3, 3, piv.data(), sc.data(), parity, status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(parity, 1.0);
        EXPECT_EQ(a, a0);
        linequ(a.data(), 3, b.data(), 3, piv.data(), sc.data(), det, status, 1);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));
    }
    {
        // A zero column but no zero row: it succeeds with TINY on the diagonal.
        std::vector<double> a = {1, 2, 0, 0}, sc(2);
        std::vector<int> piv(2);
        double parity = 0;
        int status = 5;
        ludcmp(a.data(), 2, 2, piv.data(), sc.data(), parity, status);
        EXPECT_EQ(status, 0);
        // Element 3 is the second diagonal entry, which elimination leaves at zero and which is
        // replaced so that later divisions are possible.
        EXPECT_EQ(a[3], 1.0e-20);
    }
    {
        // A general system with a leading dimension above n, and its determinant.
        const int np = 5, n = 4;
        // The fifth row of each column is padding of 99, which would spoil the solution if the
        // leading dimension were confused with n.
        std::vector<double> a(size_t(np) * n, 99.0), full = random(size_t(n) * n, 29);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) a[size_t(j) * np + i] = full[size_t(j) * n + i];
        std::vector<double> b = {1, -2, 0.5, 3}, x = b, sc(n), ref(full);
        std::vector<int> piv(n), ip(n);
        double det = 0;
        int status = 0, info = 0;
        // The last argument 1 asks for a factorization first; the factors and pivots stay in a and
        // piv for the call with 0 below.
        linequ(a.data(), np, x.data(), n, piv.data(), sc.data(), det, status, 1);
        slvleq(ref.data(), b.data(), ip.data(), n, n, 0, info);
        EXPECT_EQ(status, 0);
        EXPECT_LT(maxdiff(x.data(), b.data(), size_t(n)), 1e-12);
        double d[2] = {0, 0};
        std::vector<double> work(static_cast<size_t>(n));
        // Job 10 asks for the determinant only, returned as d[0] times ten to the power d[1]. It
        // needs the factors and pivots that slvleq left in ref and ip.
        dgedi(ref.data(), n, n, ip.data(), d, work.data(), 10);
        EXPECT_NEAR(det, d[0] * std::pow(10.0, d[1]), 1e-12 * std::fabs(det));
        // A second right-hand side reuses the factors.
        std::vector<double> y = {0, 1, 0, 0}, y0 = y;
        linequ(a.data(), np, y.data(), n, piv.data(), sc.data(), det, status, 0);
        // The product uses full, which was never factored, so the check does not depend on another
        // solver.
        std::vector<double> chk(size_t(n), 0.0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) chk[size_t(i)] += full[size_t(j) * n + i] * y[size_t(j)];
        EXPECT_LT(maxdiff(chk.data(), y0.data(), size_t(n)), 1e-12);
    }
    {
        // Leading zeros of the right-hand side skip the forward subtractions: a poisoned factor
        // entry they would have touched stays out of the result.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> lu = {2, nan, 0.5, 0, 4, 0.25, 0, 0, 8};  // L below, U on and above
        std::vector<int> piv = {1, 2, 3};
        std::vector<double> b = {0, 4, 8};
        // The forward pass starts at the first nonzero, b[1] = 4, and gives 8 - 0.25 * 4 = 7 for
        // the last entry; back substitution yields 7/8, 4/4 and 0. Even a product of the NaN with
        // zero would be NaN and reach the result.
        lubksb(lu.data(), 3, 3, piv.data(), b.data());
        EXPECT_DOUBLE_EQ(b[0], 0.0);
        EXPECT_DOUBLE_EQ(b[1], 1.0);
        EXPECT_DOUBLE_EQ(b[2], (8.0 - 0.25 * 4.0) / 8.0);
    }
}

std::vector<int64_t> SUMS;
// It stands in for the global sum and only records the length of each call, leaving the data
// alone.
void counting_sum(int, double*, int64_t n) { SUMS.push_back(n); }

TEST(Gsumcp, SplitsLongSumsIntoPieces) {
    const int64_t piece = 5242880;
    std::vector<double> a(size_t(2 * piece + 3));
    struct Case {
        int64_t n;
        std::vector<int64_t> calls;
    };
    // Above one piece, the full pieces are followed by a call for the remainder, even when that is
    // 0: twice the piece length gives three calls, while exactly one piece gives a single call.
    for (const Case& c : {Case{10, {10}}, Case{piece, {piece}}, Case{piece + 1, {piece, 1}},
                          Case{2 * piece, {piece, piece, 0}}, Case{2 * piece + 3, {piece, piece, 3}}}) {
        SUMS.clear();
        gsumcp(1, a.data(), c.n, counting_sum);
        EXPECT_EQ(SUMS, c.calls) << c.n;
    }
}

}  // namespace
