// The conjugate-gradient/memoryless quasi-Newton and the variable-metric minimisers on test
// functions with known minima and on the MM energy of n-butane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

void fresh(const std::vector<std::string>& keys = {}) {
    KEYS = Keys{};
    set_keys(keys);
    MINIMA = Minima{};
    LINMIN = Linmin{};
    SCALES = Scales{};
    OUTPUTT.coordtype = "none";
}

// Butane with the bonded and non-bonded terms, the QM methyl and the frontier carbon fixed.
void butane(const std::string& extra = "") {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + "butane.xyz") + " $END\n $FELKEY\n" + slurp(DATA + "butane_nb.key") +
                          "INACTIVE 1 2 5 6 7\n" + extra + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
    MINIMA = Minima{};
    LINMIN = Linmin{};
    SCALES = Scales{};
}

double rosenbrock(std::vector<double>& x, std::vector<double>& g) {
    const double a = x[0], b = x[1];
    g.assign(2, 0.0);
    g[0] = -400 * a * (b - a * a) - 2 * (1 - a);
    g[1] = 200 * (b - a * a);
    return 100 * (b - a * a) * (b - a * a) + (1 - a) * (1 - a);
}

// f = x'Ax/2 - b'x over 30 variables; A is symmetric with eigenvalues from about 1 to 30.
constexpr int NQ = 30;
double qa(int i, int j) { return i == j ? 1.0 + i : 0.3 / (1.0 + std::abs(i - j)); }
double qb(int i) { return std::sin(1.0 + i); }
double quadratic(std::vector<double>& x, std::vector<double>& g) {
    g.assign(NQ, 0.0);
    double f = 0;
    for (int i = 0; i < NQ; ++i) {
        double t = 0;
        for (int j = 0; j < NQ; ++j) t += qa(i, j) * x[size_t(j)];
        g[size_t(i)] = t - qb(i);
        f += 0.5 * x[size_t(i)] * t - qb(i) * x[size_t(i)];
    }
    return f;
}
// The minimiser of the quadratic by Gaussian elimination (A is diagonally dominant).
std::vector<double> quadratic_solution() {
    std::vector<std::vector<double>> a(NQ, std::vector<double>(NQ + 1));
    for (int i = 0; i < NQ; ++i) {
        for (int j = 0; j < NQ; ++j) a[size_t(i)][size_t(j)] = qa(i, j);
        a[size_t(i)][NQ] = qb(i);
    }
    for (int k = 0; k < NQ; ++k)
        for (int i = k + 1; i < NQ; ++i) {
            const double r = a[size_t(i)][size_t(k)] / a[size_t(k)][size_t(k)];
            for (int j = k; j <= NQ; ++j) a[size_t(i)][size_t(j)] -= r * a[size_t(k)][size_t(j)];
        }
    std::vector<double> x(NQ);
    for (int i = NQ - 1; i >= 0; --i) {
        double s = a[size_t(i)][NQ];
        for (int j = i + 1; j < NQ; ++j) s -= a[size_t(i)][size_t(j)] * x[size_t(j)];
        x[size_t(i)] = s / a[size_t(i)][size_t(i)];
    }
    return x;
}

double grad_rms(const Objective& f, std::vector<double> x) {
    std::vector<double> g;
    f(x, g);
    double s = 0;
    for (double v : g) s += v * v;
    return std::sqrt(s / double(g.size()));
}

}  // namespace

// Each minimiser (lmqn with each of its six directions, vmetric) reaches the minimum of the
// Rosenbrock function (0 at (1, 1)) and of a 30-variable convex quadratic (its solution by
// elimination) to its gradient criterion and ends with "SmallGrad"; the value returned is that of
// the point returned.
TEST(FeldorMinimisers, ReachTheMinimumOfTestFunctions) {
    const auto xq = quadratic_solution();
    double fq = 0;
    {
        std::vector<double> x = xq, g;
        fq = quadratic(x, g);
    }
    // |x - x*| <= |g| / (lowest eigenvalue of A), |g| <= sqrt(n) x the criterion
    double lowest = 0;
    {
        std::vector<double> a(NQ * NQ), d, v;
        for (int i = 0; i < NQ; ++i)
            for (int j = 0; j < NQ; ++j) a[size_t(i + NQ * j)] = qa(i, j);
        ASSERT_TRUE(fdl_jacobi(NQ, a, d, v));
        lowest = d[0];
        ASSERT_GT(lowest, 0.1);
    }
    const double xtol = std::sqrt(double(NQ)) * 1e-7 / lowest;
    struct Case {
        const char* minimiser;
        const char* key;
    };
    const Case cases[] = {{"lmqn", ""},
                          {"lmqn", "STEEPEST-DESCENT"},
                          {"lmqn", "FLETCHER-REEVES"},
                          {"lmqn", "POLAK-RIBIERE"},
                          {"lmqn", "HESTENES-STIEFEL"},
                          {"lmqn", "POWELL-BEALE"},
                          {"vmetric", ""}};
    for (const Case& c : cases)
        for (int problem = 0; problem < 2; ++problem) {
            const bool rosen = problem == 0;
            // steepest descent along the Rosenbrock valley takes tens of thousands of steps
            if (rosen && std::string(c.key) == "STEEPEST-DESCENT") continue;
            SCOPED_TRACE(std::string(c.minimiser) + " " + c.key + (rosen ? " rosenbrock" : " quadratic"));
            fresh({c.key, "PRINTOUT 0", "WRITEOUT 0"});
            const Objective obj = rosen ? Objective(rosenbrock) : Objective(quadratic);
            std::vector<double> x = rosen ? std::vector<double>{-1.2, 1.0} : std::vector<double>(NQ, 0.0);
            const double crit = 1e-7;
            double minimum = 99;
            if (std::string(c.minimiser) == "lmqn") {
                lmqn(int(x.size()), x, minimum, crit, obj, Saver());
                EXPECT_EQ(lmqn_status(), "SmallGrad");
            } else {
                vmetric(int(x.size()), x, minimum, crit, obj, Saver());
                EXPECT_EQ(vmetric_status(), "SmallGrad");
            }
            EXPECT_LE(grad_rms(obj, x), crit);
            std::vector<double> g;
            std::vector<double> xx = x;
            EXPECT_EQ(obj(xx, g), minimum);
            if (rosen) {
                EXPECT_NEAR(x[0], 1.0, 1e-6);
                EXPECT_NEAR(x[1], 1.0, 1e-6);
                EXPECT_NEAR(minimum, 0.0, 1e-12);
            } else {
                for (int i = 0; i < NQ; ++i) EXPECT_NEAR(x[size_t(i)], xq[size_t(i)], xtol);
                EXPECT_NEAR(minimum, fq, 1e-12);
            }
        }
}

// Both minimisers relax butane's free atoms to the energy of the truncated-Newton relaxation
// (1e-6 kcal/mol), with RMS values per atom for Cartesian variables.
TEST(FeldorMinimisers, ButaneMatchesTheTruncatedNewtonRelaxation) {
    butane("PRINTOUT 0\nWRITEOUT 0\n");
    std::vector<double> x0;
    pack_active(x0);
    std::vector<double> x = x0;
    std::string m = "tncg", p = "iccg";
    double reference = 0;
    tncg(m, p, int(x.size()), x, reference, 1e-6, newton1, newton2, Saver());
    ASSERT_EQ(tncg_status(), "SmallGrad");
    for (const char* which : {"lmqn", "vmetric"}) {
        SCOPED_TRACE(which);
        butane("PRINTOUT 0\nWRITEOUT 0\n");
        OUTPUTT.coordtype = "cartesian";
        x = x0;
        double minimum = 0;
        if (std::string(which) == "lmqn") {
            lmqn(int(x.size()), x, minimum, 1e-6, newton1, Saver());
            EXPECT_EQ(lmqn_status(), "SmallGrad");
        } else {
            vmetric(int(x.size()), x, minimum, 1e-6, newton1, Saver());
            EXPECT_EQ(vmetric_status(), "SmallGrad");
        }
        EXPECT_NEAR(minimum, reference, 1e-6);
        // per-atom RMS: sqrt(sum g^2) / sqrt(n/3)
        std::vector<double> g;
        newton1(x, g);
        double s = 0;
        for (double v : g) s += v * v;
        EXPECT_LE(std::sqrt(s) / (std::sqrt(double(x.size())) * 0.5773502691896258), 1e-6);
    }
    OUTPUTT.coordtype = "none";
}

// NEXTITER 11 with MAXITER 5: iterations 11 to 15 and "IterLimit", the table's last line and
// the save routine at every iteration; MAXITER is raised in place. The start line is numbered
// 10.
TEST(FeldorMinimisers, IterationLimitAndNumbering) {
    for (const char* which : {"lmqn", "vmetric"}) {
        SCOPED_TRACE(which);
        fresh({"NEXTITER 11", "MAXITER 5"});
        std::vector<double> x{-1.2, 1.0};
        std::vector<int> saved;
        double minimum = 0;
        testing::internal::CaptureStdout();
        const Saver save = [&](const std::vector<double>& v, int iter) {
            EXPECT_EQ(v.size(), 2u);
            saved.push_back(iter);
        };
        const bool cg = std::string(which) == "lmqn";
        if (cg) lmqn(2, x, minimum, 1e-8, rosenbrock, save);
        else vmetric(2, x, minimum, 1e-8, rosenbrock, save);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(cg ? lmqn_status() : vmetric_status(), "IterLimit");
        EXPECT_EQ(MINIMA.maxiter, 15);
        // vmetric also saves the start, whose number 10 is positive
        const std::vector<int> expected = cg ? std::vector<int>{11, 12, 13, 14, 15}
                                             : std::vector<int>{10, 11, 12, 13, 14, 15};
        EXPECT_EQ(saved, expected);
        EXPECT_NE(out.find("\n    10 "), std::string::npos) << out;
        EXPECT_NE(out.find("\n    15 "), std::string::npos) << out;
        EXPECT_EQ(out.find("\n    16 "), std::string::npos) << out;
        EXPECT_NE(out.find(cg ? " LMQN  --  Incomplete Convergence due to IterLimit"
                              : " VMETRIC  --  Incomplete Convergence due to IterLimit"),
                  std::string::npos)
            << out;
        std::vector<double> g, xx = x;
        EXPECT_EQ(rosenbrock(xx, g), minimum);
        EXPECT_LT(minimum, 24.2);  // the start value is 24.2
    }
}

// A start that meets the criterion: one evaluation, the title, head and start line, and
// "Normal Termination due to SmallGrad"; with the print interval 0 nothing is printed at all.
TEST(FeldorMinimisers, StartAtTheMinimumAndSilentRuns) {
    for (const char* which : {"lmqn", "vmetric"}) {
        SCOPED_TRACE(which);
        const bool cg = std::string(which) == "lmqn";
        for (bool silent : {false, true}) {
            fresh(silent ? std::vector<std::string>{"PRINTOUT 0"} : std::vector<std::string>{});
            std::vector<double> x{1.0, 1.0};
            int calls = 0;
            const Objective obj = [&](std::vector<double>& v, std::vector<double>& g) {
                ++calls;
                return rosenbrock(v, g);
            };
            double minimum = 5;
            testing::internal::CaptureStdout();
            if (cg) lmqn(2, x, minimum, 1e-8, obj, Saver());
            else vmetric(2, x, minimum, 1e-8, obj, Saver());
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(minimum, 0.0);
            if (silent) {
                EXPECT_EQ(out, "");
                continue;
            }
            if (cg) {
                EXPECT_NE(out.find(" Memoryless BFGS Quasi-Newton Optimization :"), std::string::npos) << out;
                EXPECT_NE(out.find(" CG Iter    F Value      G RMS     F Move    X Move    Angle  FG Call  Comment"),
                          std::string::npos);
                EXPECT_NE(out.find("\n     0       0.0000     0.0000" + std::string(30, ' ') + "      1\n"),
                          std::string::npos)
                    << out;
                EXPECT_NE(out.find("\n LMQN  --  Normal Termination due to SmallGrad"), std::string::npos) << out;
            } else {
                EXPECT_NE(out.find(" Optimally Conditioned Variable Metric Optimization :"), std::string::npos);
                EXPECT_NE(out.find(" VM Iter    F Value       G RMS     F Move    X Move      Angle   FG Call"),
                          std::string::npos);
                EXPECT_NE(out.find("\n     0       0.0000      0.0000" + std::string(32, ' ') + "        1\n"),
                          std::string::npos)
                    << out;
                EXPECT_NE(out.find("\n VMETRIC  --  Normal Termination due to SmallGrad"), std::string::npos) << out;
            }
        }
    }
}

// The variable-metric factor J keeps J J' positive definite through every update of a run on
// the quadratic and on Rosenbrock's function (checked at each iteration by the save routine).
TEST(FeldorMinimisers, VariableMetricKeepsTheMatrixPositiveDefinite) {
    for (int problem = 0; problem < 2; ++problem) {
        SCOPED_TRACE(problem);
        fresh({"PRINTOUT 0"});
        const int n = problem == 0 ? 2 : NQ;
        std::vector<double> x = problem == 0 ? std::vector<double>{-1.2, 1.0} : std::vector<double>(NQ, 0.0);
        int checks = 0;
        double worst = 1e300;
        const Saver check = [&](const std::vector<double>&, int) {
            const auto& J = vmetric_factor();
            std::vector<double> h(size_t(n * n), 0.0), d, v;
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < n; ++k) {
                    double s = 0;
                    for (int l = 0; l < n; ++l) s += J[size_t(i + l * MAXOPT)] * J[size_t(k + l * MAXOPT)];
                    h[size_t(i + k * n)] = s;
                }
            ASSERT_TRUE(fdl_jacobi(n, h, d, v));
            worst = std::min(worst, d[0] / d[size_t(n - 1)]);
            ++checks;
        };
        double minimum = 0;
        vmetric(n, x, minimum, 1e-7, problem == 0 ? Objective(rosenbrock) : Objective(quadratic), check);
        EXPECT_EQ(vmetric_status(), "SmallGrad");
        EXPECT_GT(checks, 5);
        EXPECT_GT(worst, 0.0);
    }
}

// More variables than the minimisers hold: the one-line message, no evaluation, nothing moved.
TEST(FeldorMinimisers, TooManyVariables) {
    for (int which = 0; which < 2; ++which) {
        fresh();
        const int n = which == 0 ? MAXVAR + 1 : MAXOPT + 1;
        std::vector<double> x(size_t(n), 1.0);
        int calls = 0;
        const Objective obj = [&](std::vector<double>& v, std::vector<double>& g) {
            ++calls;
            g.assign(v.size(), 0.0);
            return 0.0;
        };
        double minimum = 7;
        testing::internal::CaptureStdout();
        if (which == 0) lmqn(n, x, minimum, 1e-4, obj, Saver());
        else vmetric(n, x, minimum, 1e-4, obj, Saver());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, which == 0 ? " LMQN  --  Too many Parameters, Increase value of MAXVAR\n"
                                  : " VMETRIC  --  Too many Parameters, Increase value of MAXOPT\n");
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(minimum, 7.0);
        EXPECT_EQ(x, std::vector<double>(size_t(n), 1.0));
    }
}
