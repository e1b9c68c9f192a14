// The products of the two stored orbital-Hessian matrices and the three iterative solvers of the
// imaginary-frequency equations (H2 H1 + 4 w^2) x = b, against dense algebra.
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
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "response/lpol_internal.h"

using namespace korvid;

namespace {

// A symmetric, diagonally dominant n x n matrix with a spread diagonal (like an orbital Hessian).
std::vector<double> hessian(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i] = 0.3 * u(rng) / std::sqrt(n);
    for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = 0.5 + 2.0 * i / n;
    return a;
}

std::vector<double> product(const std::vector<double>& p, const std::vector<double>& q, int n) {
    std::vector<double> r(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int m = 0; m < n; ++m)
            for (int i = 0; i < n; ++i) r[size_t(j) * n + i] += p[size_t(m) * n + i] * q[size_t(j) * n + m];
    return r;
}

class StoredMatrices : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        PAR = Par{};
        log_ = std::fopen((dir_ + "/out").c_str(), "w");
        set_unit_stream(6, log_);
        IOFILE.iw = 6;
        for (auto [unit, name] : {std::pair{16, "WORK16"}, std::pair{67, "DCPHFH2"}, std::pair{68, "DCPHF21"}}) {
            setenv(name, (dir_ + "/" + name).c_str(), 1);
            seqopn(unit, name, "UNKNOWN", false, "UNFORMATTED");
        }
    }
    void TearDown() override {
        for (int unit : {16, 67, 68}) seqclo(unit, "DELETE");
        set_unit_stream(6, stdout);
        std::fclose(log_);
    }
    // Writes a matrix by slices of w columns, the last one narrower when w does not divide n.
    static void store(int unit, const std::vector<double>& a, int n, int w) {
        seqrew(unit);
        for (int c = 0; c < n; c += w) sqwrit(unit, a.data() + size_t(c) * n, int64_t(n) * std::min(w, n - c));
        seqrew(unit);
    }
    testing_util::ScratchDir scratch_{"lpoldyn"};
    std::string dir_;
    std::FILE* log_ = nullptr;
};

}  // namespace

// The diagonal and the whole of H2 H1, and a matrix-vector product, streamed from the files for
// slice widths that divide the order, do not divide it, and exceed it.
TEST_F(StoredMatrices, ProductsOfStoredMatrices) {
    const int n = 11;
    const std::vector<double> h1 = hessian(n, 3), h2 = hessian(n, 5), want = product(h2, h1, n);
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = std::sin(1.0 + i);
    for (int w : {1, 4, 11, 20}) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        store(16, h1, n, w);
        store(67, h2, n, w);
        const int ws = std::min(w, n);
        std::vector<double> w1(size_t(n) * ws), w2(w1.size()), w3(w1.size()), d(static_cast<size_t>(n));
        lpol::polh21(w1.data(), w2.data(), d.data(), n, ws, 16, 67);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(d[size_t(i)], want[size_t(i) * n + i], 1e-13);
        lpol::polh21full(w1.data(), w2.data(), w3.data(), n, ws, 16, 67, 68);
        std::vector<double> got(size_t(n) * n);
        for (int c = 0; c < n; c += ws) {
            int64_t len = int64_t(n) * std::min(ws, n - c);
            sqread(68, got.data() + size_t(c) * n, len);
            EXPECT_EQ(len, int64_t(n) * std::min(ws, n - c));
        }
        seqrew(68);
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-13);
        std::vector<double> y(static_cast<size_t>(n));
        lpol::calcaxs(w1.data(), x.data(), y.data(), false, n, ws, 0, 16, 67);
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int m = 0; m < n; ++m) s += h2[size_t(j) * n + m] * x[size_t(m)];
            EXPECT_NEAR(y[size_t(j)], s, 1e-13);
        }
    }
}

TEST(LpolKernels, ShiftAndBreakdown) {
    std::vector<double> h = {1, 2, 3, 4};
    lpol::addfr(h.data(), 2, 0.0, 1);
    EXPECT_EQ(h, (std::vector<double>{1, 2, 3, 4}));
    lpol::addfr(h.data(), 2, 0.5, 1);
    EXPECT_EQ(h, (std::vector<double>{2, 2, 3, 5}));
    lpol::addfr(h.data(), 2, 0.5, 0);
    EXPECT_EQ(h, (std::vector<double>{1, 2, 3, 4}));
    struct Case {
        double x;
        bool bad;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c : {Case{1.0, false}, Case{0.0, true}, Case{-0.0, true}, Case{inf, true}, Case{-inf, true},
                         Case{nan, false}, Case{1e-300, false}})
        EXPECT_EQ(lpol::brkdn(c.x), c.bad) << c.x;
}

// Every solver gives the solution of (H2 H1 + 4 w^2) x = b, at w = 0 and above, from a zero start
// and from a start near the answer.
TEST_F(StoredMatrices, SolversAgreeWithElimination) {
    const int n = 23, w = 7;
    const std::vector<double> h1 = hessian(n, 11), h2 = hessian(n, 13);
    store(16, h1, n, w);
    store(67, h2, n, w);
    std::vector<double> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[size_t(i)] = std::cos(0.7 * i) + 0.1;
    std::vector<double> slice(size_t(n) * w), scratch(slice.size()), diag(static_cast<size_t>(n));
    lpol::polh21(slice.data(), scratch.data(), diag.data(), n, w, 16, 67);
    for (double omega : {0.0, 0.4, 2.0}) {
        std::vector<double> m = product(h2, h1, n), x = b;
        for (int i = 0; i < n; ++i) m[size_t(i) * n + i] += 4 * omega * omega;
        std::vector<int> piv(static_cast<size_t>(n));
        std::vector<double> sc(static_cast<size_t>(n));
        double det = 0;
        int status = 0;
        linequ(m.data(), n, x.data(), n, piv.data(), sc.data(), det, status, 1);
        ASSERT_EQ(status, 0);
        lpol::Stored s{slice.data(), n, w, 16, 67, 4 * omega * omega};
        for (int solver = 0; solver < 3; ++solver)
            for (double start : {0.0, 0.9}) {
                SCOPED_TRACE(testing::Message() << "w " << omega << " solver " << solver << " start " << start);
                std::vector<double> got(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) got[size_t(i)] = start * x[size_t(i)];
                if (solver == 0) {
                    EXPECT_TRUE(lpol::bcgstb(s, got.data(), b.data(), diag.data(), 100));
                } else if (solver == 1) {
                    EXPECT_EQ(lpol::pgmres(s, b.data(), got.data(), diag.data(), 45, 100), 0);
                } else {
                    lpol::semiit(s, b.data(), got.data(), diag.data(), 10);
                }
                for (int i = 0; i < n; ++i) EXPECT_NEAR(got[size_t(i)], x[size_t(i)], 1e-7);
            }
    }
}

// Solves side by side (each pass over the matrices serving all of them) give the numbers of the
// same solves one at a time, bit for bit, and report in their order, whether the matrices are
// streamed from the files by slices or held whole. The order exceeds the columns a batch takes at
// once and is not a multiple of them; the right-hand sides need different iteration counts.
TEST_F(StoredMatrices, BatchedSolvesMatchSolvesAlone) {
    const int n = 41, w = 9;
    const std::vector<double> h1 = hessian(n, 5), h2 = hessian(n, 8);
    store(16, h1, n, w);
    store(67, h2, n, w);
    std::vector<double> slice(size_t(n) * w), scratch(slice.size()), diag(static_cast<size_t>(n));
    lpol::polh21(slice.data(), scratch.data(), diag.data(), n, w, 16, 67);
    std::vector<std::vector<double>> rhs(3, std::vector<double>(size_t(n)));
    for (int i = 0; i < n; ++i) {
        rhs[0][size_t(i)] = std::cos(0.7 * i) + 0.1;
        rhs[1][size_t(i)] = i == 3 ? 1.0 : 0.0;
        rhs[2][size_t(i)] = std::sin(1.3 * i) * (1.0 + 0.01 * i);
    }
    auto log_text = [&] {
        std::fflush(log_);
        std::string text;
        if (std::FILE* f = std::fopen((dir_ + "/out").c_str(), "r")) {
            for (int ch; (ch = std::fgetc(f)) != EOF;) text += char(ch);
            std::fclose(f);
        }
        return text;
    };
    for (bool whole : {false, true})
        for (double omega : {0.0, 0.7}) {
            SCOPED_TRACE(testing::Message() << (whole ? "whole" : "streamed") << " w " << omega);
            lpol::Stored s{slice.data(), n, w, 16, 67, 4 * omega * omega};
            std::vector<double> m1, m2;
            if (whole) {
                m1 = h1, m2 = h2;
                s.m1 = m1.data(), s.m2 = m2.data();
            }
            std::vector<std::vector<double>> alone(3, std::vector<double>(size_t(n), 0.0)), together = alone;
            const std::string before = log_text();
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(lpol::pgmres(s, rhs[size_t(j)].data(), alone[size_t(j)].data(), diag.data(), 45, 100), 0);
            const std::string one_by_one = log_text().substr(before.size());
            const double* b[3] = {rhs[0].data(), rhs[1].data(), rhs[2].data()};
            double* x[3] = {together[0].data(), together[1].data(), together[2].data()};
            int status[3] = {9, 9, 9};
            lpol::gmres_batch(s, 3, b, x, diag.data(), 45, 100, status);
            const std::string batched = log_text().substr(before.size() + one_by_one.size());
            EXPECT_EQ(batched, one_by_one);
            EXPECT_NE(one_by_one.find("GMRES CONVERGED"), std::string::npos);
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(status[j], 0) << "solve " << j;
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(together[size_t(j)][size_t(i)], alone[size_t(j)][size_t(i)]) << "solve " << j << " element " << i;
            }
            // And the answers solve the system.
            std::vector<double> m = product(h2, h1, n);
            for (int j = 0; j < 3; ++j)
                for (int r = 0; r < n; ++r) {
                    double y = 4 * omega * omega * together[size_t(j)][size_t(r)];
                    for (int c = 0; c < n; ++c) y += m[size_t(c) * n + r] * together[size_t(j)][size_t(c)];
                    EXPECT_NEAR(y, rhs[size_t(j)][size_t(r)], 1e-8) << "solve " << j << " row " << r;
                }
        }
}
