// The sparse MM Hessian, the preconditioners, the line search and the truncated-Newton
// minimiser on small MM models and test functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "input/cardio.h"
#include "mm/mm.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void setup(const std::string& xyz, const std::string& keys) {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + xyz + " $END\n $FELKEY\n" + keys + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
    MINIMA = Minima{};
    LINMIN = Linmin{};
}

// Butane with the bonded and the non-bonded terms (van der Waals and charges).
void butane(const std::string& extra = "") {
    setup(slurp(DATA + "butane.xyz"), slurp(DATA + "butane_nb.key") + extra);
}

// The dense 3N x 3N matrix of a sparse Hessian over nv variables.
std::vector<double> dense(const SparseHessian& hs, int nv) {
    std::vector<double> a(size_t(nv * nv), 0.0);
    for (int i = 0; i < nv; ++i) {
        a[size_t(i * nv + i)] = hs.hdiag[size_t(i)];
        for (int p = hs.hinit[size_t(i)]; p <= hs.hstop[size_t(i)]; ++p) {
            const int k = hs.hindex[size_t(p)];
            EXPECT_GT(k, i);
            a[size_t(i * nv + k)] = a[size_t(k * nv + i)] = hs.h[size_t(p)];
        }
    }
    return a;
}

// Largest difference, in units of max(1, |element|), between a and central differences of the
// MM gradient over the coordinates of active atoms (rows of inactive atoms must be zero).
double mismatch_with_differences(const std::vector<double>& a, double& largest) {
    const int n = ATOMST.n, nv = 3 * n;
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    const double h = 1e-5;
    double worst = 0;
    largest = 0;
    for (int i = 1; i <= n; ++i)
        for (int m = 0; m < 3; ++m) {
            const int row = 3 * (i - 1) + m;
            if (!USAGE.use[size_t(i)]) {
                for (int c = 0; c < nv; ++c) worst = std::max(worst, std::fabs(a[size_t(row * nv + c)]));
                continue;
            }
            const double keep = xyz[m][i];
            std::vector<double> gp, gm;
            double e;
            xyz[m][i] = keep + h;
            gradient(e, gp);
            xyz[m][i] = keep - h;
            gradient(e, gm);
            xyz[m][i] = keep;
            for (int k = 1; k <= n; ++k) {
                if (!USAGE.use[size_t(k)]) continue;
                for (int c = 0; c < 3; ++c) {
                    const int col = 3 * (k - 1) + c;
                    const double num = (gp[size_t(col)] - gm[size_t(col)]) / (2 * h);
                    const double ana = a[size_t(row * nv + col)];
                    worst = std::max(worst, std::fabs(num - ana) / std::max(1.0, std::fabs(ana)));
                    largest = std::max(largest, std::fabs(ana));
                }
            }
        }
    return worst;
}

}  // namespace

// The assembled Hessian of butane with every term (all atoms active, and with the QM methyl
// and the frontier carbon inactive) equals central differences of the MM gradient to 1e-5;
// inactive atoms have empty rows and zero diagonals.
TEST(MmHessian, MatchesDifferencesOfTheGradient) {
    for (const char* extra : {"", "INACTIVE 1 2 5 6 7\n"}) {
        SCOPED_TRACE(extra);
        butane(extra);
        SparseHessian hs;
        hessian(hs);
        const auto a = dense(hs, 3 * ATOMST.n);
        double largest = 0;
        EXPECT_LT(mismatch_with_differences(a, largest), 1e-5);
        EXPECT_GT(largest, 10.0);
        for (int i = 1; i <= ATOMST.n; ++i)
            if (!USAGE.use[size_t(i)])
                for (int m = 0; m < 3; ++m) {
                    const int row = 3 * (i - 1) + m;
                    EXPECT_EQ(hs.hstop[size_t(row)], hs.hinit[size_t(row)] - 1);
                    EXPECT_EQ(hs.hdiag[size_t(row)], 0.0);
                }
    }
}

// HESS-CUTOFF drops whole atom-pair blocks whose largest element is below it and keeps every
// other block whole; the own 3 x 3 block of an atom is always stored. One active atom: rows of
// 2, 1 and 0 elements.
TEST(MmHessian, CutoffDropsWholeBlocks) {
    butane();
    SparseHessian full;
    hessian(full);
    const int nv = 3 * ATOMST.n;
    const auto a = dense(full, nv);
    for (double cut : {0.0, 0.5, 5.0}) {
        SCOPED_TRACE(cut);
        CUTOFF.hesscut = cut;
        SparseHessian hs;
        hessian(hs);
        int expected = 0, dropped = 0;
        for (int i = 1; i <= ATOMST.n; ++i) {
            expected += 3;
            for (int k = i + 1; k <= ATOMST.n; ++k) {
                double big = 0;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        big = std::max(big, std::fabs(a[size_t((3 * (i - 1) + r) * nv + 3 * (k - 1) + c)]));
                if (big >= cut) expected += 9;
                else ++dropped;
            }
        }
        if (cut > 1.0) EXPECT_GT(dropped, 0);
        if (cut == 0.0) EXPECT_EQ(dropped, 0);
        EXPECT_EQ(hs.hstop[size_t(nv - 1)] + 1, expected);
        // what is kept equals the full Hessian
        const auto b = dense(hs, nv);
        for (size_t q = 0; q < b.size(); ++q)
            if (b[q] != 0.0) EXPECT_EQ(b[q], a[q]);
    }
    CUTOFF.hesscut = 0.0;
    butane("INACTIVE 1 2 3 4 5 6 7 8 9 10 11 12 13\n");
    ASSERT_EQ(USAGE.nuse, 1);
    SparseHessian one;
    hessian(one);
    const int r = 3 * 13;
    EXPECT_EQ(one.hstop[size_t(r)] - one.hinit[size_t(r)] + 1, 2);
    EXPECT_EQ(one.hstop[size_t(r + 1)] - one.hinit[size_t(r + 1)] + 1, 1);
    EXPECT_EQ(one.hstop[size_t(r + 2)] - one.hinit[size_t(r + 2)] + 1, 0);
    EXPECT_EQ(one.hstop[size_t(r + 2)], 2);
    EXPECT_GT(one.hdiag[size_t(r)], 0.0);
}

// Beyond 1,000,000 stored elements the Hessian driver stops the run with its message. With no
// cutoff every pair of the 480 atoms is kept: atoms 1..i need 3 i + 9 (480 i - i (i + 1) / 2)
// elements, 999765 for i = 390 and 1000569 for i = 391.
TEST(MmHessianDeathTest, StorageLimitStops) {
    std::string xyz = "480 argon-like atoms\n";
    for (int i = 0; i < 480; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%3d Ar %12.6f %12.6f %12.6f 1\n", i + 1, 4.0 * (i % 8), 4.0 * ((i / 8) % 8),
                      4.0 * (i / 64));
        xyz += line;
    }
    setup(xyz, "PARAMETERS argon\n");
    SparseHessian hs;
    // the stop's lines go to the output unit: in the child it is joined to stderr
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            hessian(hs);
        },
        testing::ExitedWithCode(143),
        "Current atom : +391 +Total atoms : +480\n Current required Hessian storage : +1000569\n"
        " Maximum allowed Hessian storage : +1000000(.|\n)*HESSIAN  --  Increase MAXHESS and/or HESSCUT");
    // with a cutoff the distant pairs go and it fits
    CUTOFF.hesscut = 0.01;
    hessian(hs);
    EXPECT_LT(hs.hstop[size_t(3 * 480 - 1)] + 1, MAXHESS);
    CUTOFF.hesscut = 0.0;
}

namespace {

// A sparse Hessian of the dense symmetric matrix a (nv x nv), storing every upper element
// whose magnitude is above drop.
SparseHessian sparse_of(const std::vector<double>& a, int nv, double drop = -1) {
    SparseHessian hs;
    hs.size_for(nv);
    int count = 0;
    for (int i = 0; i < nv; ++i) {
        hs.hdiag[size_t(i)] = a[size_t(i * nv + i)];
        hs.hinit[size_t(i)] = count;
        for (int k = i + 1; k < nv; ++k)
            if (std::fabs(a[size_t(i * nv + k)]) > drop) {
                hs.h[size_t(count)] = a[size_t(i * nv + k)];
                hs.hindex[size_t(count++)] = k;
            }
        hs.hstop[size_t(i)] = count - 1;
    }
    return hs;
}

std::vector<double> times(const std::vector<double>& a, const std::vector<double>& v) {
    const size_t n = v.size();
    std::vector<double> r(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < n; ++k) r[i] += a[i * n + k] * v[k];
    return r;
}

// A symmetric positive-definite test matrix with a sparse pattern (a banded Laplacian-like
// matrix plus some long-range couplings).
std::vector<double> spd(int n) {
    std::vector<double> a(size_t(n * n), 0.0);
    for (int i = 0; i < n; ++i) {
        a[size_t(i * n + i)] = 4.0 + 0.1 * i;
        if (i + 1 < n) a[size_t(i * n + i + 1)] = a[size_t((i + 1) * n + i)] = -1.0 + 0.05 * i;
        if (i + 4 < n) a[size_t(i * n + i + 4)] = a[size_t((i + 4) * n + i)] = 0.3;
    }
    return a;
}

}  // namespace

// column lists every column's rows in ascending order with the element's place; cholesky solves
// a packed symmetric system.
TEST(MmSparseAlgebra, ColumnViewAndCholesky) {
    const int n = 9;
    const auto a = spd(n);
    const SparseHessian hs = sparse_of(a, n, 0.0);
    std::vector<int32_t> ci, cs, cx, cv;
    column(n, hs.hinit, hs.hstop, hs.hindex, ci, cs, cx, cv);
    for (int j = 0; j < n; ++j) {
        std::vector<int> rows;
        for (int i = 0; i < j; ++i)
            if (a[size_t(i * n + j)] != 0.0) rows.push_back(i);
        ASSERT_EQ(cs[size_t(j)] - ci[size_t(j)] + 1, int(rows.size())) << j;
        for (size_t q = 0; q < rows.size(); ++q) {
            const int slot = ci[size_t(j)] + int(q);
            EXPECT_EQ(cx[size_t(slot)], rows[q]);
            EXPECT_EQ(hs.hindex[size_t(cv[size_t(slot)])], j);
            EXPECT_EQ(hs.h[size_t(cv[size_t(slot)])], a[size_t(rows[q] * n + j)]);
        }
    }
    std::vector<double> packed;
    for (int i = 0; i < n; ++i)
        for (int k = i; k < n; ++k) packed.push_back(a[size_t(i * n + k)]);
    std::vector<double> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[size_t(i)] = std::sin(1.0 + i);
    std::vector<double> x = b;
    cholesky(n, packed.data(), x.data());
    const auto ax = times(a, x);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(ax[size_t(i)], b[size_t(i)], 1e-12);
}

// Preconditioners: with every element stored, the incomplete Cholesky factorisation is the
// exact one at shift 0 (s solves H s = r); a block-diagonal Hessian is solved exactly by the
// block rule; an indefinite Hessian tries the shifts up to 2.048 and falls back to the diagonal
// rule; "diag" divides by the magnitude of the diagonal.
TEST(MmPreconditioners, ExactCasesAndFallback) {
    const int n = 9;
    std::vector<double> r(static_cast<size_t>(n)), s;
    for (int i = 0; i < n; ++i) r[size_t(i)] = std::cos(0.7 * i) + 0.2;
    const auto a = spd(n);
    const SparseHessian full = sparse_of(a, n, -1.0);  // zeros stored too
    precond("iccg", 0, n, s, r, full);
    EXPECT_TRUE(precond_stable());
    EXPECT_EQ(precond_alpha(), 0.0);
    auto hs_ = times(a, s);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(hs_[size_t(i)], r[size_t(i)], 1e-12);
    // the factors are kept: a later call (iter 1) applies them without rebuilding
    std::vector<double> s1;
    precond("iccg", 1, n, s1, r, full);
    EXPECT_EQ(s1, s);

    std::vector<double> blk(size_t(n * n), 0.0);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                blk[size_t((3 * k + p) * n + 3 * k + q)] = p == q ? 3.0 + k : 0.5 + 0.1 * (p + q);
    precond("block", 0, n, s, r, sparse_of(blk, n, 0.0));
    hs_ = times(blk, s);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(hs_[size_t(i)], r[size_t(i)], 1e-12);

    auto ind = a;
    ind[0] = -3.0;  // negative pivot at every shift up to 2.048
    const SparseHessian bad = sparse_of(ind, n, 0.0);
    precond("iccg", 0, n, s, r, bad);
    EXPECT_FALSE(precond_stable());
    EXPECT_NEAR(precond_alpha(), 4.096, 1e-12);
    std::vector<double> d;
    precond("diag", 0, n, d, r, bad);
    EXPECT_EQ(s, d);
    EXPECT_DOUBLE_EQ(d[0], r[0] / 3.0);
}

namespace {

struct Counted {
    int calls = 0;
    std::function<double(std::vector<double>&, std::vector<double>&)> f;
    Objective objective() {
        return [this](std::vector<double>& x, std::vector<double>& g) {
            ++calls;
            return f(x, g);
        };
    }
};

double quadratic(std::vector<double>& x, std::vector<double>& g) {
    g.assign(x.size(), 0.0);
    double e = 0;
    for (size_t i = 0; i < x.size(); ++i) e += 0.5 * (1.0 + double(i)) * x[i] * x[i], g[i] = (1.0 + double(i)) * x[i];
    return e;
}

double rosenbrock(std::vector<double>& x, std::vector<double>& g) {
    const double a = x[1] - x[0] * x[0], b = 1 - x[0];
    g.assign(2, 0.0);
    g[0] = -400 * a * x[0] - 2 * b;
    g[1] = 200 * a;
    return 100 * a * a + b * b;
}

}  // namespace

// The line search's outcomes: on a quadratic a first step onto the minimum is accepted after
// one evaluation, an overshoot after one cubic step that lands on the minimum; an uphill
// direction beyond the largest angle is refused without an evaluation; on the Rosenbrock
// function with one interpolation allowed the search restarts (" ReSearch") or fails twice
// ("BadIntpln"). The count equals the objective calls, the returned f is the value at the
// returned x, and p is left as it was.
TEST(MmLineSearch, StatusPaths) {
    const struct {
        bool rosen;
        std::vector<double> x, p;
        double fmove, angmax;
        int intmax;
        const char* status;
        int calls;  // -1: not fixed
    } cases[] = {
        {false, {1.0, 0.0}, {-1.0, 0.0}, 100.0, 0, 0, " Success ", 1},
        {false, {0.5, 0.0}, {-1.0, 0.0}, 100.0, 0, 0, " Success ", 2},
        {false, {1.0, 1.0}, {1.0, 0.2}, 100.0, 90.0, 0, "WideAngle", 0},
        {true, {-1.2, 2.0}, {std::cos(2.0), std::sin(2.0)}, 10.0, 0, 1, " ReSearch", -1},
        {true, {0.0, 0.0}, {1.0, 0.0}, 10.0, 0, 1, "BadIntpln", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LINMIN = Linmin{};
        LINMIN.angmax = c.angmax;
        LINMIN.intmax = c.intmax;
        Counted obj{0, c.rosen ? rosenbrock : quadratic};
        std::vector<double> x = c.x, g, p = c.p;
        double f = obj.f(x, g);
        const double f0 = f;
        double angle = 0;
        int ncalls = 0;
        std::string status(9, ' ');
        search(2, f, g, x, p, c.fmove, angle, ncalls, obj.objective(), status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ncalls, obj.calls);
        if (c.calls >= 0) EXPECT_EQ(ncalls, c.calls);
        EXPECT_EQ(p, c.p);
        std::vector<double> gx, xc = x;
        EXPECT_EQ(f, obj.f(xc, gx));
        if (std::string(c.status) == "WideAngle") {
            EXPECT_EQ(x, c.x);
            EXPECT_GT(angle, 90.0);
        } else if (!c.rosen) {
            EXPECT_NEAR(x[0], 0.0, 1e-12);
            EXPECT_NEAR(angle, 0.0, 1e-9);
        } else {
            EXPECT_LT(f, f0);
        }
    }
}

namespace {

double active_rms() {
    double e = 0;
    std::vector<double> d;
    gradient(e, d);
    double s = 0;
    int n = 0;
    for (int i = 1; i <= ATOMST.n; ++i)
        if (USAGE.use[size_t(i)])
            for (int j = 0; j < 3; ++j) s += d[size_t(3 * (i - 1) + j)] * d[size_t(3 * (i - 1) + j)], ++n;
    return std::sqrt(s / n);
}

}  // namespace

// Every mode and preconditioner relaxes butane's active atoms (QM methyl and frontier carbon
// fixed) to the same minimum: "SmallGrad", the gradient RMS over the packed variables below the
// criterion, energies within 1e-6 kcal/mol, fixed atoms bit-identical.
TEST(MmTruncatedNewton, EveryModeAndPreconditionerReachesTheSameMinimum) {
    double reference = 0, start = 0;
    bool first = true;
    for (const char* mode : {"newton", "tncg", "dtncg", "auto"})
        for (const char* method : {"none", "diag", "block", "ssor", "iccg", "auto"}) {
            SCOPED_TRACE(std::string(mode) + " " + method);
            butane("INACTIVE 1 2 5 6 7\n");
            MINIMA.iprint = 0;
            MINIMA.iwrite = 0;
            const auto fixed_x = ATOMST.x;
            std::vector<double> x;
            pack_active(x);
            std::vector<double> g;
            const double e0 = newton1(x, g);
            std::string m = mode, p = method;
            double minimum = 0;
            tncg(m, p, int(x.size()), x, minimum, 1e-5, newton1, newton2, Saver());
            EXPECT_EQ(tncg_status(), "SmallGrad");
            std::vector<double> gx;
            const double e = newton1(x, gx);
            EXPECT_EQ(e, minimum);
            double s = 0;
            for (double v : gx) s += v * v;
            EXPECT_LE(std::sqrt(s / double(gx.size())), 1e-5);
            EXPECT_LE(active_rms(), 1e-5);
            EXPECT_LT(e, e0 - 0.1);
            for (int i : {1, 2, 5, 6, 7}) EXPECT_EQ(ATOMST.x[size_t(i)], fixed_x[size_t(i)]);
            if (std::string(mode) == "auto") EXPECT_NE(m, "auto");
            if (std::string(method) == "auto") EXPECT_NE(p, "auto");
            if (first) reference = e, start = e0, first = false;
            EXPECT_NEAR(e, reference, 1e-6);
            EXPECT_EQ(e0, start);
        }
}

// Ends of the minimiser: a start that meets the criterion takes one evaluation and no iteration;
// MAXITER 2 ends at the iteration limit, which the table's end line and the relaxation summary
// say, and the relaxation is not marked converged.
TEST(MmTruncatedNewton, EndsAtTheCriterionOrTheIterationLimit) {
    butane("INACTIVE 1 2 5 6 7\n");
    MINIMA.iprint = 0;
    std::string m = "tncg", p = "iccg";
    std::vector<double> x;
    pack_active(x);
    double minimum = 0;
    tncg(m, p, int(x.size()), x, minimum, 1e-7, newton1, newton2, Saver());
    ASSERT_EQ(tncg_status(), "SmallGrad");
    Counted obj{0, newton1};
    int hess = 0;
    tncg(m, p, int(x.size()), x, minimum, 1e-3, obj.objective(),
         [&](const std::string& mode, std::vector<double>& v, SparseHessian& hs) {
             ++hess;
             newton2(mode, v, hs);
         },
         Saver());
    EXPECT_EQ(tncg_status(), "SmallGrad");
    EXPECT_EQ(obj.calls, 1);
    EXPECT_EQ(hess, 0);

    butane("INACTIVE 1 2 5 6 7\nMAXITER 2\n");
    testing::internal::CaptureStdout();
    std::string mode = "tncg", method = "diag";
    double qm = -39.0;
    tnewtx(mode, method, 1e-6, qm);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tncg_status(), "IterLimit");
    EXPECT_FALSE(TGRAD.converged);
    EXPECT_NE(out.find(" TNCG  --  Incomplete Convergence due to IterLimit"), std::string::npos) << out;
    EXPECT_NE(out.find("MM relaxation NOT converged: IterLimit"), std::string::npos) << out;
    EXPECT_EQ(out.find("Normal Termination"), std::string::npos);
    // two iterations: the header line, the start line and two iteration lines
    EXPECT_NE(out.find("\n     2 "), std::string::npos) << out;
    EXPECT_EQ(out.find("\n     3 "), std::string::npos) << out;

    // no active atom: the structure is evaluated as it is, its energy added, nothing divided by 0
    butane("INACTIVE 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n");
    ASSERT_EQ(USAGE.nuse, 0);
    const auto x_before = ATOMST.x;
    double e_fixed = 0;
    std::vector<double> d;
    gradient(e_fixed, d);
    qm = 0;
    testing::internal::CaptureStdout();
    tnewtx(mode, method, 1e-6, qm);
    const std::string none = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ATOMST.x, x_before);
    EXPECT_TRUE(TGRAD.converged);
    EXPECT_DOUBLE_EQ(qm, e_fixed * 0.0015936013717720609);
    EXPECT_NE(none.find("MM RMS Gradient       :         0.0000000000"), std::string::npos) << none;
    EXPECT_EQ(none.find("NaN"), std::string::npos) << none;
}

// The relaxation of butane's free atoms around the fixed QM methyl and frontier carbon lowers
// the bonded energy by as much as OpenMM's own minimisation of the same amber99sb model
// (openmm_relaxed.txt; interactions among fixed atoms only are a constant that korvid leaves
// out), for the default and two other preconditioners; tnewtx adds the energy in hartree.
TEST(MmTruncatedNewton, RelaxedEnergyMatchesOpenMM) {
    std::map<std::string, double> omm;
    std::ifstream in(DATA + "openmm_relaxed.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string k;
        double v;
        w >> k >> v;
        omm[k] = v;
    }
    ASSERT_EQ(omm.size(), 3u);
    ASSERT_LT(omm["largest_free_force"], 1e-5);
    for (const char* method : {"iccg", "diag", "ssor"}) {
        SCOPED_TRACE(method);
        setup(slurp(DATA + "butane.xyz"), slurp(DATA + "butane_qm.key"));
        MINIMA.iprint = 0;
        double e0 = 0;
        std::vector<double> d;
        gradient(e0, d);
        std::string mode = "dtncg", m = method;
        const double qm = -39.5;
        double total = qm;
        testing::internal::CaptureStdout();
        tnewtx(mode, m, 1e-5, total);
        const std::string out = testing::internal::GetCapturedStdout();
        double e = 0;
        gradient(e, d);
        EXPECT_NEAR(e0 - e, omm["start"] - omm["relaxed"], 1e-6);
        EXPECT_TRUE(TGRAD.converged);
        EXPECT_EQ(TGRAD.g, d);
        EXPECT_NEAR(total, qm + e * 0.0015936013717720609, 1e-12);
        char line[96];
        std::snprintf(line, sizeof line, "MM Energy (kcal/mol)  : %20.10f", e);
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

// The MM relaxation with a flat-bottomed distance restraint (fixed atom 1 to free atom 4) and a
// position restraint pulls the free atoms onto them as OpenMM's relaxation with the same
// restraints as custom forces does: the start energies differ by the restraint energy and the
// relaxation lowers the energy by the same amount.
TEST(MmTruncatedNewton, RestrainedRelaxationMatchesOpenMM) {
    std::map<std::string, double> plain, omm;
    for (auto [file, table] : {std::pair{"openmm_relaxed.txt", &plain}, std::pair{"openmm_restrained.txt", &omm}}) {
        std::ifstream in(DATA + file);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream w(line);
            std::string k;
            double v;
            w >> k >> v;
            (*table)[k] = v;
        }
        ASSERT_EQ(table->size(), 3u) << file;
        ASSERT_LT((*table)["largest_free_force"], 1e-5) << file;
    }
    const std::string restraints = "RESTRAIN-DISTANCE 1 4 3.0 3.4 5\nRESTRAIN-POSITION 13 4.2 -2.3 0.3 2\n";
    double plain0 = 0;
    std::vector<double> d;
    setup(slurp(DATA + "butane.xyz"), slurp(DATA + "butane_qm.key"));
    gradient(plain0, d);
    setup(slurp(DATA + "butane.xyz"), slurp(DATA + "butane_qm.key") + restraints);
    MINIMA.iprint = 0;
    double e0 = 0;
    gradient(e0, d);
    EXPECT_NEAR(e0 - plain0, omm["start"] - plain["start"], 1e-8);
    std::string mode = "dtncg", m = "iccg";
    double total = 0;
    testing::internal::CaptureStdout();
    tnewtx(mode, m, 1e-5, total);
    testing::internal::GetCapturedStdout();
    double e = 0;
    gradient(e, d);
    EXPECT_TRUE(TGRAD.converged);
    EXPECT_NEAR(e0 - e, omm["start"] - omm["relaxed"], 1e-6);
    const double dx = ATOMST.x[1] - ATOMST.x[4], dy = ATOMST.y[1] - ATOMST.y[4], dz = ATOMST.z[1] - ATOMST.z[4];
    EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 3.4);  // pulled towards the bottom, held back by the torsions
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 3.9148);
}

namespace {

// Butane with the methyl C1 H5 H6 H7 in the QM region under the given $LINK scheme (and extra
// keyword lines); c receives the QM molecule in bohr: the QM atoms, then the link hydrogen on
// the C1-C2 line at the standard C-H length.
void qm_butane(const std::string& link, const std::string& extra, std::vector<double>& c) {
    setup(slurp(DATA + "butane.xyz"), "PARAMETERS amber_alkanol\n" + extra);
    bind_card_text(5, " $LINK " + link + "=.TRUE. IQMATM(1)=1,5,6,7 $END\n $TOPTMZ GRDMIN=1e-7 $END\n");
    linkin(1);
    toptin();
    unbind_card_text(5);
    MINIMA.iprint = 0;
    const double tob = 1.0 / 0.52917724924;
    c.clear();
    for (int a : {1, 5, 6, 7}) c.insert(c.end(), {ATOMST.x[size_t(a)] * tob, ATOMST.y[size_t(a)] * tob, ATOMST.z[size_t(a)] * tob});
    double d[3] = {ATOMST.x[2] - ATOMST.x[1], ATOMST.y[2] - ATOMST.y[1], ATOMST.z[2] - ATOMST.z[1]};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int j = 0; j < 3; ++j) c.push_back(c[size_t(j)] + d[j] / r * QMMM3.rlink[1] * tob);
}

}  // namespace

// The MM half of the coupling step. IMOMM puts the frontier carbon on the C1-H line at the
// standard C-C length; the QM atoms land where the QM geometry has them; the MM energy (in Eh)
// is added once per call; the MM gradient on a QM atom equals a central difference of the
// relaxed energy in that atom's coordinate (the environment relaxed at each point); IMOMM puts
// the frontier atom's gradient in the link hydrogen's slot, SIMOMM leaves 0 there. With every
// term off the energy and the gradient are 0.
TEST(MmCouplingStep, PlacementEnergyAndGradient) {
    for (const char* scheme : {"IMOMM", "SIMOMM"}) {
        SCOPED_TRACE(scheme);
        const bool imomm = std::string(scheme) == "IMOMM";
        std::vector<double> c, g;
        qm_butane(scheme, "", c);
        ASSERT_EQ(QMMM1.nlink, 1);
        ASSERT_EQ(QMMM3.jlink[1][2], 2);
        const auto start_x = ATOMST.x, start_y = ATOMST.y, start_z = ATOMST.z;
        // pull the H6 a little out of place so that the environment has something to follow
        c[3 * 2] += 0.05;
        double e = -39.0;
        testing::internal::CaptureStdout();
        toys_mm(c.data(), 5, e, g);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(TGRAD.converged);
        double emm = 0;
        std::vector<double> d;
        gradient(emm, d);
        EXPECT_NEAR(e, -39.0 + emm * 0.0015936013717720609, 1e-12);
        EXPECT_DOUBLE_EQ(ATOMST.x[6], c[6] * 0.52917724924);
        const double fx = ATOMST.x[2] - ATOMST.x[1], fy = ATOMST.y[2] - ATOMST.y[1], fz = ATOMST.z[2] - ATOMST.z[1];
        const double hx = c[12] - c[0], hy = c[13] - c[1], hz = c[14] - c[2];
        const double fr = std::sqrt(fx * fx + fy * fy + fz * fz), hr = std::sqrt(hx * hx + hy * hy + hz * hz);
        if (imomm) {
            EXPECT_NEAR(fr, 1.54, 1e-12);
            EXPECT_NEAR((fx * hx + fy * hy + fz * hz) / (fr * hr), 1.0, 1e-14);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(g[size_t(12 + j)], d[size_t(3 + j)] * 0.0008432969);
            EXPECT_GT(std::fabs(g[12]) + std::fabs(g[13]) + std::fabs(g[14]), 1e-5);
        } else {
            EXPECT_NE(ATOMST.x[2], start_x[2]);  // relaxed as an active atom, not placed
            for (int j = 0; j < 3; ++j) EXPECT_EQ(g[size_t(12 + j)], 0.0);
        }
        // central differences of the relaxed energy (Eh) in x, y, z of C1, H6 and the link
        // hydrogen, bohr steps; with IMOMM the frontier carbon follows C1 by 1 - r and the
        // hydrogen by r (r = 1.54 / 1.07), so those differences hold its gradient too
        const double h = 1e-3, r = QMMM3.blink[1] / QMMM3.rlink[1];
        auto expected = [&](int slot, int j) {
            const double gm = g[size_t(12 + j)];
            if (slot == 0) return g[size_t(j)] + (imomm ? (1 - r) * gm : 0.0);
            if (slot == 4) return imomm ? r * gm : 0.0;
            return g[size_t(3 * slot + j)];
        };
        for (int slot : {0, 2, 4})
            for (int j = 0; j < 3; ++j) {
                double ep[2];
                for (int s = 0; s < 2; ++s) {
                    for (int a = 1; a <= ATOMST.n; ++a)
                        ATOMST.x[size_t(a)] = start_x[size_t(a)], ATOMST.y[size_t(a)] = start_y[size_t(a)],
                                         ATOMST.z[size_t(a)] = start_z[size_t(a)];
                    auto cs = c;
                    cs[size_t(3 * slot + j)] += s == 0 ? h : -h;
                    std::vector<double> gs;
                    ep[s] = 0;
                    testing::internal::CaptureStdout();
                    toys_mm(cs.data(), 5, ep[s], gs);
                    testing::internal::GetCapturedStdout();
                }
                EXPECT_NEAR((ep[0] - ep[1]) / (2 * h), expected(slot, j), 1e-7) << slot << " " << j;
            }
    }
    std::vector<double> c, g;
    qm_butane("IMOMM", "EXTRATERM ONLY\n", c);
    double e = -39.0;
    testing::internal::CaptureStdout();
    toys_mm(c.data(), 5, e, g);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e, -39.0);
    for (double v : g) EXPECT_EQ(v, 0.0);
    EXPECT_NE(out.find("MM Energy (kcal/mol)  :         0.0000000000"), std::string::npos) << out;
}

// Defaults from the package's settings: the table has a line for every iteration, the save
// routine is called at every iteration with its number, NEXTITER shifts the numbering and the
// limit; more than 3000 variables are refused with the message and nothing moves.
TEST(MmTruncatedNewton, DefaultsSavesAndTooManyVariables) {
    butane("INACTIVE 1 2 5 6 7\nNEXTITER 5\n");
    std::vector<double> x;
    pack_active(x);
    std::vector<int> saved;
    std::string m = "tncg", p = "diag";
    double minimum = 0;
    testing::internal::CaptureStdout();
    tncg(m, p, int(x.size()), x, minimum, 1e-4, newton1, newton2,
         [&](const std::vector<double>& v, int iter) {
             EXPECT_EQ(v.size(), x.size());
             saved.push_back(iter);
         });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(tncg_status(), "SmallGrad");
    EXPECT_EQ(MINIMA.maxiter, 1004);
    EXPECT_EQ(MINIMA.iprint, 1);
    EXPECT_EQ(MINIMA.iwrite, 1);
    ASSERT_GE(saved.size(), 2u);
    for (size_t k = 0; k < saved.size(); ++k) {
        EXPECT_EQ(saved[k], 5 + int(k));
        char head[16];
        std::snprintf(head, sizeof head, "\n%6d", saved[k]);
        EXPECT_NE(out.find(head), std::string::npos) << saved[k] << out;
    }
    EXPECT_NE(out.find("\n     4 "), std::string::npos) << out;  // the start line
    EXPECT_NE(out.find(" TNCG  --  Normal Termination due to SmallGrad"), std::string::npos);

    std::vector<double> big(3001, 1.0);
    const auto kept = big;
    int calls = 0;
    testing::internal::CaptureStdout();
    tncg(m, p, 3001, big, minimum, 1e-4,
         [&](std::vector<double>&, std::vector<double>& g) {
             ++calls;
             g.assign(3001, 0.0);
             return 0.0;
         },
         [](const std::string&, std::vector<double>&, SparseHessian&) {}, Saver());
    const std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find(" TNCG  --  Too many Parameters, Increase value of MAXVAR"), std::string::npos);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(big, kept);
}

// With VERBOSE the Hessian driver reports its stored count and the two percentages.
TEST(MmHessian, VerboseCountLine) {
    butane("VERBOSE\n");
    SparseHessian hs;
    testing::internal::CaptureStdout();
    hessian(hs);
    const std::string out = testing::internal::GetCapturedStdout();
    const int count = hs.hstop[size_t(3 * ATOMST.n - 1)] + 1;
    const int nv = 3 * ATOMST.n;
    char line[96];
    std::snprintf(line, sizeof line, " HESSIAN  --%11d Elements%9.2f %% Off-diag H%8.2f %% Storage", count,
                  100.0 * count / (nv * (nv - 1) / 2.0), 100.0 * count / 1e6);
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(count, 3 * 14 + 9 * 14 * 13 / 2);  // no cutoff: every pair of the 14 atoms kept
}
