// DIIS: the error matrix, the equations taken from the stored history, the ring of stored
// iterations on the work file, reduction of singular equations, the UHF means, and closing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "scf/convergers.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

size_t pk(int i, int j) { return i >= j ? size_t(i) * (i - 1) / 2 + j - 1 : size_t(j) * (j - 1) / 2 + i - 1; }

std::vector<double> random_vec(size_t n, unsigned seed, double scale = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> v(n);
    for (auto& x : v) x = u(rng);
    return v;
}

// Plain triple loops, independent of the routine under test.
std::vector<double> square(const std::vector<double>& p, int n) {
    std::vector<double> s(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) s[size_t(j - 1) * n + i - 1] = p[pk(i, j)];
    return s;
}
std::vector<double> mul(const std::vector<double>& a, const std::vector<double>& b, int n) {
    std::vector<double> c(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) c[size_t(j) * n + i] += a[size_t(k) * n + i] * b[size_t(j) * n + k];
    return c;
}

TEST(Diiser, CommutatorOfFockDensityAndOverlap) {
    const int n = 5, l2 = n * (n + 1) / 2;
    const auto fp = random_vec(l2, 1), dp = random_vec(l2, 2), sp = random_vec(l2, 3);
    const auto f = square(fp, n), d = square(dp, n), s = square(sp, n);
    std::vector<double> e(n * n, 99.0), v(n);
    diiser(f.data(), dp.data(), s.data(), e.data(), v.data(), n, n * n, 1, 1);
    const auto sdf = mul(mul(s, d, n), f, n), fds = mul(mul(f, d, n), s, n);
    for (int i = 0; i < n * n; ++i) EXPECT_NEAR(e[i], sdf[i] - fds[i], 1e-13) << i;

    // Two calls (k = 1, then k = kmax = 2) sum the products before the antisymmetrisation.
    std::vector<double> e2(n * n, 99.0);
    diiser(f.data(), dp.data(), s.data(), e2.data(), v.data(), n, n * n, 1, 2);
    diiser(f.data(), dp.data(), s.data(), e2.data(), v.data(), n, n * n, 2, 2);
    for (int i = 0; i < n * n; ++i) EXPECT_NEAR(e2[i], 2 * (sdf[i] - fds[i]), 1e-13) << i;
}

// Each element of P F is summed over l = 1..n in order, from zero, whatever the order n (the
// sums are taken four columns a pass, with a remainder): the error matrix is bit for bit the one
// of a plain loop per element.
TEST(Diiser, SumsInTheOrderOfAPlainLoop) {
    for (const int n : {1, 3, 4, 6, 13, 102}) {
        const int l2 = n * (n + 1) / 2, one = 1;
        const auto fp = random_vec(l2, 11 + n), dp = random_vec(l2, 12 + n), sp = random_vec(l2, 13 + n);
        const auto f = square(fp, n), s = square(sp, n);
        std::vector<double> want(size_t(n) * n), v(n);
        for (int c = 0; c < n; ++c) {
            for (int i = 1; i <= n; ++i) {
                double t = 0;
                for (int l = 1; l <= n; ++l) t += dp[pk(i, l)] * f[size_t(c) * n + l - 1];
                v[i - 1] = t;
            }
            for (int i = 0; i < n; ++i) {
                double t = ddot_(&n, v.data(), &one, s.data() + size_t(i) * n, &one);
                if (std::abs(t) < 1.0e-15) t = 0;
                want[size_t(c) * n + i] = t;
            }
        }
        submt(want.data(), n);
        std::vector<double> e(size_t(n) * n, 99.0);
        diiser(f.data(), dp.data(), s.data(), e.data(), v.data(), n, n * n, 1, 1);
        for (int i = 0; i < n * n; ++i) ASSERT_EQ(e[i], want[i]) << "n=" << n << " element " << i;
    }
}

TEST(Submt, AntisymmetricPart) {
    std::vector<double> a{1, 2, 3, 4, 5, 6, 7, 8, 9};  // columns (1,2,3), (4,5,6), (7,8,9)
    submt(a.data(), 3);
    const std::vector<double> want{0, -2, -4, 2, 0, -2, 4, 2, 0};
    EXPECT_EQ(a, want);
}

TEST(Diiseq, ConstraintRowAndTheLatestIterations) {
    // Packed order 5 with element (i,j) = 10 i + j for i >= j.
    std::vector<double> b(15);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= i; ++j) b[pk(i, j)] = 10 * i + j;
    std::vector<double> a(9);
    diiseq(a.data(), 3, b.data(), 0, 5);
    // Rows and columns 1, 4, 5 of the symmetric matrix.
    const std::vector<double> want{11, 41, 51, 41, 44, 54, 51, 54, 55};
    EXPECT_EQ(a, want);
}

// One SCF's DIIS state with the work file in a private directory; Q is the unit matrix so
// that the orthonormal-basis error equals the AO one.
class Diis : public ::testing::Test {
  protected:
    static constexpr int n = 3, l2 = 6, nn = 9;
    int maxdii = 10, maxit = 30;
    int itdiis = 1, closed = 1;
    double derr = 0;
    std::vector<double> q, a, c, b, w1, w2;
    std::vector<int32_t> ipvt, iodiis;
    testing_util::ScratchDir scratch_{"diistest"};
    std::string dir, out;
    std::FILE* log = nullptr;

    void SetUp() override {
        dir = scratch_.path();
        setenv("DASORT", (dir + "/job.F20").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        RUNOPT.exetyp = Word8("RUN");
        OUTPUT.nprint = 7;
        DIISSO = Diisso{};
        out = dir + "/out";
        log = std::fopen(out.c_str(), "w");
        set_unit_stream(6, log);
        IOFILE.iw = 6;
    }
    void TearDown() override {
        if (OPNNFT.iopen[20] != 0) raclos(20, "DELETE");
        set_unit_stream(6, stdout);
        std::fclose(log);
    }
    void size(int mdii) {
        maxdii = DIISSO.maxdii = mdii;
        q.assign(nn, 0.0);
        for (int i = 0; i < n; ++i) q[size_t(i) * n + i] = 1;
        a.assign(size_t(mdii) * mdii, 0.0);
        c.assign(maxit, 0.0);
        ipvt.assign(maxit, 0);
        b.assign(size_t(maxit) * (maxit + 1) / 2, 0.0);
        iodiis.assign(4 * mdii, -1);
        w1.assign(nn, 0.0);
        w2.assign(n, 0.0);
    }
    void step(std::vector<double>& fa, std::vector<double> ea, const char* scftyp = "RHF",
              std::vector<double>* fb = nullptr, std::vector<double> eb = {}) {
        double dummy = 0;
        diis(Word8(scftyp), 6, itdiis, q.data(), fa.data(), fb ? fb->data() : &dummy, ea.data(),
             eb.empty() ? &dummy : eb.data(), w1.data(), a.data(), c.data(), ipvt.data(), b.data(), iodiis.data(),
             w2.data(), n, l2, nn, maxit, int(b.size()), 4 * maxdii, derr, closed, 1);
    }
    std::string printed() {
        std::fflush(log);
        std::FILE* f = std::fopen(out.c_str(), "r");
        std::string s;
        for (int ch; (ch = std::fgetc(f)) != EOF;) s += char(ch);
        std::fclose(f);
        return s;
    }
};

// Linear model: F_k = F* + r_k U with error E_k = r_k E0. Two iterations already determine the
// combination with zero error, c = (r2, -r1)/(r2 - r1), which gives back F* exactly.
TEST_F(Diis, TwoIterationsOfALinearModelGiveTheLimit) {
    size(10);
    const auto fstar = random_vec(l2, 7), u = random_vec(l2, 8), e0 = random_vec(nn, 9);
    auto model = [&](double r, std::vector<double>& f, std::vector<double>& e) {
        f = fstar;
        e = e0;
        for (int i = 0; i < l2; ++i) f[i] += r * u[i];
        for (auto& x : e) x *= r;
    };
    std::vector<double> f, e;

    // First error above ETHRSH: nothing stored, F untouched, DIIS not started.
    model(2.0, f, e);
    const auto f_big = f;
    step(f, e);
    EXPECT_EQ(itdiis, 1);
    EXPECT_EQ(f, f_big);
    EXPECT_EQ(printed().find("INITIATING"), std::string::npos);

    // First stored iteration: the start message, F untouched, B holds the constraint and E.E.
    const double r1 = 0.2, r2 = -0.05;
    model(r1, f, e);
    const auto f1 = f;
    double ee = 0;
    for (double x : e) ee += x * x;
    step(f, e);
    EXPECT_EQ(itdiis, 2);
    EXPECT_EQ(f, f1);
    EXPECT_NE(printed().find("          * * *   INITIATING DIIS PROCEDURE   * * *\n"), std::string::npos);
    EXPECT_EQ(b[pk(1, 1)], 0.0);
    EXPECT_EQ(b[pk(2, 1)], -1.0);
    EXPECT_NEAR(b[pk(2, 2)], ee, 1e-15);
    double emax = 0;
    for (double x : e) emax = std::max(emax, std::abs(x));
    EXPECT_DOUBLE_EQ(derr, emax);

    model(r2, f, e);
    step(f, e);
    EXPECT_EQ(itdiis, 3);
    for (int i = 0; i < l2; ++i) EXPECT_NEAR(f[i], fstar[i], 1e-13) << i;
    EXPECT_NEAR(b[pk(3, 2)], r1 * r2 / (r1 * r1) * ee, 1e-14);
}

// MAXDII = 3: slot 1 is reused by the fourth stored iteration, and a new row of B fills only
// the entry of the one earlier iteration inside the window.
TEST_F(Diis, RingOfSlotsAndTheWindowOfTheEquations) {
    size(3);
    std::vector<std::vector<double>> es, fs;
    for (int k = 0; k < 4; ++k) {
        auto e = random_vec(nn, 20 + k);
        for (auto& x : e) x *= 0.1;
        es.push_back(e);
        fs.push_back(random_vec(l2, 40 + k));
    }
    for (int k = 0; k < 3; ++k) {
        auto f = fs[k];
        step(f, es[k]);
    }
    ASSERT_EQ(itdiis, 4);
    b[pk(5, 2)] = 777;
    b[pk(5, 3)] = 777;
    auto f = fs[3];
    step(f, es[3]);
    EXPECT_EQ(b[pk(5, 2)], 777);
    EXPECT_EQ(b[pk(5, 3)], 777);
    double d34 = 0;
    for (int i = 0; i < nn; ++i) d34 += es[2][i] * es[3][i];
    EXPECT_NEAR(b[pk(5, 4)], d34, 1e-15);

    std::vector<double> rec(nn);
    raread(20, iodiis.data(), rec.data(), nn, 1, 0);
    EXPECT_EQ(rec, es[3]);
    raread(20, iodiis.data(), rec.data(), l2, 2 * maxdii + 1, 0);
    EXPECT_EQ(std::vector<double>(rec.begin(), rec.begin() + l2), fs[3]);

    // The interpolated F combines the last two stored Fock matrices with the 2 by 2 solution:
    // c = (e4.e4 - e3.e4, e3.e3 - e3.e4) / |e3 - e4|^2.
    double d33 = 0, d44 = 0;
    for (int i = 0; i < nn; ++i) d33 += es[2][i] * es[2][i], d44 += es[3][i] * es[3][i];
    const double den = d33 + d44 - 2 * d34, c3 = (d44 - d34) / den, c4 = (d33 - d34) / den;
    for (int i = 0; i < l2; ++i) EXPECT_NEAR(f[i], c3 * fs[2][i] + c4 * fs[3][i], 1e-12) << i;
}

TEST_F(Diis, IdenticalErrorsReduceTheEquations) {
    size(10);
    const auto e = random_vec(nn, 3, 0.1);
    auto f1 = random_vec(l2, 4), f2 = random_vec(l2, 5);
    const auto f2in = f2;
    step(f1, e);
    step(f2, e);
    // Singular 3 by 3: dropped to the latest iteration alone, whose coefficient is 1.
    EXPECT_NE(printed().find(" REDUCING DIIS EQUATION SIZE BY 1 FOR NUMERICAL STABILITY\n"), std::string::npos);
    for (int i = 0; i < l2; ++i) EXPECT_NEAR(f2[i], f2in[i], 1e-14) << i;
}

TEST_F(Diis, NoEquationLeftStopsTheRun) {
    size(1);
    auto f = random_vec(l2, 4);
    const auto e = random_vec(nn, 3, 0.1);
    step(f, e);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(step(f, e), ::testing::ExitedWithCode(911 & 255), "DIIS EQUATIONS ARE SINGULAR, BOMBING");
}

TEST_F(Diis, UnrestrictedErrorsAndProducts) {
    size(10);
    const auto fa_star = random_vec(l2, 11), fb_star = random_vec(l2, 12), ua = random_vec(l2, 13),
               ub = random_vec(l2, 14), ea0 = random_vec(nn, 15), eb0 = random_vec(nn, 16);
    auto model = [&](double r, std::vector<double>& fa, std::vector<double>& fb, std::vector<double>& ea,
                     std::vector<double>& eb) {
        fa = fa_star, fb = fb_star, ea = ea0, eb = eb0;
        for (int i = 0; i < l2; ++i) fa[i] += r * ua[i], fb[i] += r * ub[i];
        for (int i = 0; i < nn; ++i) ea[i] *= r, eb[i] *= r;
    };
    std::vector<double> fa, fb, ea, eb;
    const double r1 = 0.1, r2 = 0.03;
    model(r1, fa, fb, ea, eb);
    double maxa = 0, maxb = 0, da = 0, db = 0;
    for (int i = 0; i < nn; ++i) {
        maxa = std::max(maxa, std::abs(ea[i])), maxb = std::max(maxb, std::abs(eb[i]));
        da += ea[i] * ea[i], db += eb[i] * eb[i];
    }
    step(fa, ea, "UHF", &fb, eb);
    EXPECT_DOUBLE_EQ(derr, maxa + maxb);
    EXPECT_NEAR(b[pk(2, 2)], (da + db) / 2, 1e-15);
    model(r2, fa, fb, ea, eb);
    step(fa, ea, "UHF", &fb, eb);
    EXPECT_NEAR(b[pk(3, 2)], r2 / r1 * (da + db) / 2, 1e-15);
    for (int i = 0; i < l2; ++i) {
        EXPECT_NEAR(fa[i], fa_star[i], 1e-12) << i;
        EXPECT_NEAR(fb[i], fb_star[i], 1e-12) << i;
    }
}

TEST_F(Diis, ClosingCallDeletesTheWorkFile) {
    size(10);
    auto f = random_vec(l2, 1);
    step(f, random_vec(nn, 2));
    ASSERT_EQ(OPNNFT.iopen[20], 1);
    ASSERT_TRUE(std::filesystem::exists(dir + "/job.F20"));
    itdiis = maxit;
    step(f, random_vec(nn, 3));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(OPNNFT.iopen[20], 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/job.F20"));
}

}  // namespace
