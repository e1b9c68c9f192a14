// The augmented-Hessian Davidson solver against the full diagonalisation of small explicit
// matrices, its subspace collapse, and its stops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/eigen.h"
#include "core/format.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "mcscf/mcscf_internal.h"

using namespace korvid;

namespace {

// An augmented Hessian of order n: zero corner, gradient g in row 1, a diagonally dominant
// positive Hessian below (the shape near convergence), packed by rows.
struct Augmented {
    int n;
    std::vector<double> packed, diag;
    Augmented(int n_, double gscale, unsigned seed) : n(n_), packed(size_t(n_) * (n_ + 1) / 2), diag(size_t(n_)) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double v = j == 0 ? (i == 0 ? 0.0 : gscale * u(gen)) : 0.1 * u(gen);
                if (i == j && i > 0) v = 1.0 + 0.5 * i;
                packed[size_t(i) * (i + 1) / 2 + j] = v;
            }
        for (int i = 0; i < n; ++i) diag[size_t(i)] = packed[size_t(i) * (i + 3) / 2];
    }
    double at(int i, int j) const { return i >= j ? packed[size_t(i) * (i + 1) / 2 + j] : at(j, i); }
    AhProduct product() const {
        return [this](const double* x, double* y) { dghntn(n, x, y, packed.data()); };
    }
    // The lowest eigenpair by the full diagonalisation.
    double lowest(std::vector<double>& v) const {
        std::vector<double> a(packed), wrk(size_t(8) * n), eig(static_cast<size_t>(n)), vec(size_t(n) * n);
        std::vector<int> iw(static_cast<size_t>(n));
        int ierr = 0;
        gldiag(n, n, n, a.data(), wrk.data(), eig.data(), vec.data(), ierr, iw.data());
        v.assign(vec.begin(), vec.begin() + n);
        return eig[0];
    }
};

struct Work {
    std::vector<double> vecs, prods, work;
    Work(int n, int m) : vecs(size_t(n) * (m + 1)), prods(size_t(n) * m), work(size_t(n)) {}
};

double solve(const Augmented& a, Work& w, int m, double tol, int maxit, bool print = false) {
    return ntndvd(a.product(), a.diag.data(), w.vecs.data(), w.prods.data(), w.work.data(), a.n, m, tol, maxit, print);
}

}  // namespace

TEST(Dghntn, FullSymmetricProduct) {
    const Augmented a(7, 0.3, 1);
    std::vector<double> x(7), y(7, 123.0);  // y needs no clearing
    for (int i = 0; i < 7; ++i) x[size_t(i)] = 0.2 * i - 0.5;
    dghntn(7, x.data(), y.data(), a.packed.data());
    for (int i = 0; i < 7; ++i) {
        double s = 0;
        for (int j = 0; j < 7; ++j) s += a.at(i, j) * x[size_t(j)];
        EXPECT_NEAR(y[size_t(i)], s, 1e-14);
    }
}

// The lowest eigenpair, normalised, with the zero corner (divisor floored at 1e-9 while the
// eigenvalue is near 0); with a subspace of three vectors it collapses and still gets there.
TEST(Ntndvd, LowestEigenvectorOfSmallMatrix) {
    for (int m : {50, 3}) {
        SCOPED_TRACE(m);
        const Augmented a(12, 0.2, 2);
        std::vector<double> ref;
        const double lref = a.lowest(ref);
        Work w(a.n, m);
        std::string out;
        double lam;
        {
            korvid::test::Capture cap;
            lam = solve(a, w, m, 1e-10, 200, true);
            out = cap.text();
        }
        EXPECT_NEAR(lam, lref, 1e-12);
        const double sign = w.vecs[0] * ref[0] > 0 ? 1.0 : -1.0;
        double norm = 0;
        for (int i = 0; i < a.n; ++i) {
            EXPECT_NEAR(w.vecs[size_t(i)], sign * ref[size_t(i)], 1e-9) << i;
            EXPECT_EQ(w.work[size_t(i)], w.vecs[size_t(i)]);
            norm += w.vecs[size_t(i)] * w.vecs[size_t(i)];
        }
        EXPECT_NEAR(norm, 1.0, 1e-13);
        EXPECT_EQ(out.find(" .... EXPANSION VECTORS RESET .... ") != std::string::npos, m == 3) << out;
        if (m == 3) {
            EXPECT_NE(out.find(" WITH   4 EXPANSION VECTORS."), std::string::npos) << out;
        }
        EXPECT_NE(out.find("  1 VECTOR(S) ADDED TO EXPANSION SET."), std::string::npos);
    }
}

// A gradient already below the threshold: e1 in iteration 1, eigenvalue 0; iteration 1 adds the
// normalised gradient unpreconditioned, so a 2 by 2 problem is solved exactly in iteration 2.
TEST(Ntndvd, FirstIterations) {
    Augmented a(5, 1e-12, 3);
    Work w(a.n, 50);
    EXPECT_EQ(solve(a, w, 50, 1e-8, 200), 0.0);
    EXPECT_EQ(w.vecs[0], 1.0);
    for (int i = 1; i < a.n; ++i) EXPECT_EQ(w.vecs[size_t(i)], 0.0);

    Augmented b(2, 0.7, 4);
    std::vector<double> ref;
    const double lref = b.lowest(ref);
    Work w2(2, 50);
    korvid::test::Capture cap;
    EXPECT_NEAR(solve(b, w2, 50, 1e-10, 200, true), lref, 1e-14);
    const std::string out = cap.text();
    EXPECT_NE(out.find(" ITERATION   2 WITH   2 EXPANSION VECTORS."), std::string::npos) << out;
    EXPECT_EQ(out.find(" ITERATION   3"), std::string::npos) << out;
}

TEST(Ntndvd, Stops) {
    set_unit_stream(6, stderr);
    const Augmented a(12, 0.2, 5);
    Work w(a.n, 50);
    EXPECT_EXIT(solve(a, w, 50, 1e-14, 2), ::testing::ExitedWithCode(911 & 255),
                "EXCESSIVE NUMBER OF ITERATIONS IN -NTNDVD- DURING AUGMENTED HESSIAN MATRIX DIAGONALIZATION\\. "
                "STOP. CVG = +0\\.[0-9]+E[-+][0-9]+ CVGTOL = +0\\.1000E-13");
    // The whole space spanned and a threshold the rounding cannot reach.
    const Augmented b(3, 0.5, 6);
    Work w3(3, 50);
    EXPECT_EXIT(solve(b, w3, 50, 0.0, 200), ::testing::ExitedWithCode(911 & 255),
                "NO VECTORS ADDED TO THE EXPANSION SET IN -NTNDVD- *. EVEN THOUGH DIAGONALIZATION NOT CONVERGED TO "
                "REQUESTED THRESHOLD\\.");
    // A product that yields no number: the subspace cannot be diagonalised.
    const AhProduct bad = [](const double*, double* y) { y[0] = std::numeric_limits<double>::quiet_NaN(); };
    EXPECT_EXIT(ntndvd(bad, a.diag.data(), w.vecs.data(), w.prods.data(), w.work.data(), a.n, 50, 1e-8, 200, false),
                ::testing::ExitedWithCode(911 & 255), "-NTNDVD- COULD NOT DIAGONALIZE THE +1 BY +1 SUBSPACE MATRIX");
    set_unit_stream(6, stdout);
}
