// The Newton-Raphson step: the damping table at its borders, the orbital rotation (damping, the
// first-order form for a large parameter, frozen core, untouched orbitals beyond NORB) and the
// step-length control of the augmented-Hessian eigenvector.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/tests/harness.h"
#include "mcscf/mcscf_internal.h"

using namespace korvid;

TEST(Ntndmp, TableRowsAtTheirBorders) {
    // F = 0.25, A = 0.5, so M = max(F, A) = 0.5.
    struct Case {
        double d, p, a, expect;
    };
    const std::vector<Case> cases{
        {0.5, 0.125, 0.5, 32},           // rise on a rise, D = 4P: 64 M
        {0.25, 0.125, 0.5, 8},           // 4 M (D/P)^2
        {0.03125, 0.125, 0.5, 0.125},    // D = P/4: M/4
        {0.5, 0.0, 0.5, 32},             // rise after a fall, D > A/2: 64 M
        {0.25, 0.0, 0.5, 2},             // D = A/2: 4 M
        {0.00390625, 0.0, 0.5, 0.125},   // D - P below 0.02 A: 4 M / 16
        {-1.0, 0.125, 0.5, 32},          // fall after a rise, -D > A, P - D >= A: 64 M
        {-0.125, 0.125, 0.5, 0.125},     // P - D < A: 4 M / 16, the floor M/4
        {-0.125, -0.5, 0.5, 0.03125},    // falling less, D = P/4: M (D/P)^2
        {-0.0625, -0.5, 0.5, 0.015625},  // D > P/4: F/16
        {-1.0, -0.5, 0.5, 8},            // falling more, |D| = 2A: 16 M
        {-0.5, -0.25, 0.5, 0.25},        // A/2 < |D| < 2A: unchanged
        {-0.25, -0.125, 0.5, 0.015625},  // |D| = A/2: F/16
        {0.0, 0.0, 0.0, 4},              // no change and no average: 16 max(F, 0)
        {0.0, 0.0, 0.5, 0.015625},       // no change: F/16
    };
    for (const Case& c : cases) {
        double damp = 0.25;
        ntndmp(c.d, c.p, c.a, damp);
        EXPECT_EQ(damp, c.expect) << c.d << " " << c.p << " " << c.a;
    }
}

namespace {

// A dictionary file with orbitals of nao functions (record 15).
class Rotation : public ::testing::Test {
  protected:
    static constexpr int kNao = 6, kNorb = 5, kNocc = 2;
    void SetUp() override {
        dir_ = scratch_.path();
        PAR = Par{};
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        setenv("WORK16", (dir_ + "/work16").c_str(), 1);
        IOFILE = Iofile{};
        openda(0);
        if (FMPARM.ready != 99) {
            int64_t words = 200000;
            setfm(words);
        }
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        c0_.resize(kNao * kNao);
        for (double& x : c0_) x = u(gen);
        wr(c0_.data(), kNao * kNao, 15);
    }
    // T with the parameter v on every rotation (i, j), i > j, j occupied.
    static std::vector<double> steps(double v) {
        std::vector<double> t(kNocc * kNorb, 0.0);
        for (int i = 2; i <= kNorb; ++i)
            for (int j = 1; j <= std::min(i - 1, kNocc); ++j) {
                const double x = v * (1.0 + 0.1 * i - 0.05 * j);
                t[size_t((j - 1) + (i - 1) * kNocc)] = x;
                if (i <= kNocc) t[size_t((i - 1) + (j - 1) * kNocc)] = -x;
            }
        return t;
    }
    std::vector<double> rotate(const std::vector<double>& t, double damp, bool fcore = false) {
        wr(c0_.data(), kNao * kNao, 15);
        std::vector<double> u(kNorb * kNorb);
        ntntrf(kNao, kNorb, kNocc, 1, fcore, damp, t.data(), u.data(), false);
        return u;
    }
    std::vector<double> orbitals() {
        std::vector<double> c(kNao * kNao);
        rd(c.data(), kNao * kNao, 15);
        return c;
    }
    testing_util::ScratchDir scratch_{"korvid-ntnstep-"};
    std::string dir_;
    std::vector<double> c0_;
};

double at(const std::vector<double>& m, int n, int i, int j) { return m[size_t((i - 1) + (j - 1) * n)]; }

}  // namespace

TEST_F(Rotation, DampingHalvesTheStep) {
    const std::vector<double> u1 = rotate(steps(0.05), 1.0), u0 = rotate(steps(0.025), 0.0);
    for (size_t k = 0; k < u1.size(); ++k) EXPECT_NEAR(u1[k], u0[k], 1e-15);
}

// The first column of U is the first column of I + K + K^2/2 (small step) or of I + K (a parameter
// of 0.2 or more), normalised; U is orthogonal; orbitals beyond NORB and the C = C U of the rest.
TEST_F(Rotation, SmallAndLargeStepForms) {
    for (double v : {0.1, 0.2}) {
        SCOPED_TRACE(v);
        const std::vector<double> t = steps(v);
        const bool large = v * (1.0 + 0.1 * kNorb - 0.05) >= 0.2;
        ASSERT_EQ(large, v == 0.2);
        std::vector<double> k(kNorb * kNorb, 0.0), col(kNorb, 0.0);
        for (int i = 2; i <= kNorb; ++i)
            for (int j = 1; j <= std::min(i - 1, kNocc); ++j) {
                k[size_t((i - 1) + (j - 1) * kNorb)] = t[size_t((j - 1) + (i - 1) * kNocc)];
                k[size_t((j - 1) + (i - 1) * kNorb)] = -t[size_t((j - 1) + (i - 1) * kNocc)];
            }
        for (int i = 1; i <= kNorb; ++i) {
            col[size_t(i - 1)] = (i == 1 ? 1.0 : 0.0) + at(k, kNorb, i, 1);
            if (!large)
                for (int q = 1; q <= kNorb; ++q) col[size_t(i - 1)] += 0.5 * at(k, kNorb, i, q) * at(k, kNorb, q, 1);
        }
        double nrm = 0;
        for (double x : col) nrm += x * x;
        const std::vector<double> u = rotate(t, 0.0);
        for (int i = 1; i <= kNorb; ++i) EXPECT_NEAR(at(u, kNorb, i, 1), col[size_t(i - 1)] / std::sqrt(nrm), 1e-14);
        for (int p = 1; p <= kNorb; ++p)
            for (int q = 1; q <= kNorb; ++q) {
                double s = 0;
                for (int x = 1; x <= kNorb; ++x) s += at(u, kNorb, x, p) * at(u, kNorb, x, q);
                EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 1e-14);
            }
        const std::vector<double> c = orbitals();
        for (int mu = 1; mu <= kNao; ++mu) {
            EXPECT_EQ(at(c, kNao, mu, kNao), at(c0_, kNao, mu, kNao));
            for (int kk = 1; kk <= kNorb; ++kk) {
                double s = 0;
                for (int m = 1; m <= kNorb; ++m) s += at(c0_, kNao, mu, m) * at(u, kNorb, m, kk);
                EXPECT_NEAR(at(c, kNao, mu, kk), s, 1e-14);
            }
        }
    }
}

TEST_F(Rotation, FrozenCoreStaysAsItWas) {
    rotate(steps(0.1), 0.0, true);
    const std::vector<double> c = orbitals();
    for (int mu = 1; mu <= kNao; ++mu) EXPECT_NEAR(at(c, kNao, mu, 1), at(c0_, kNao, mu, 1), 1e-12);
    bool moved = false;
    for (int mu = 1; mu <= kNao; ++mu) moved |= std::fabs(at(c, kNao, mu, 2) - at(c0_, kNao, mu, 2)) > 1e-3;
    EXPECT_TRUE(moved);
}

namespace {

// One occupied and three virtual orbitals: three rotations (2,1), (3,1), (4,1), gradient g, and
// the Hessian rows h on WORK16; L(1,1) = 0, so the augmented Hessian is [[0, g], [g, 2 h]] with
// the diagonal of h at half weight as the Hessian file holds it.
struct Step {
    std::vector<double> t;
    double sqcdf;
};

Step take_step(const std::array<double, 3>& g, const std::array<double, 6>& h, std::vector<int32_t> select) {
    constexpr int norb = 4, nocc = 1;
    std::vector<int32_t> irot{0, 1, 2, 3};  // IROT(i,1)
    std::vector<int32_t> imrot(4, 0);
    int32_t mrot = 0;
    for (int i = 2; i <= norb; ++i)
        if (select[size_t(i - 2)]) imrot[size_t(i - 1)] = ++mrot;
    std::vector<double> l(4, 0.0);
    for (int i = 2; i <= norb; ++i) l[size_t(i - 1)] = 0.5 * g[size_t(i - 2)];
    seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
    ntnwrh(h.data(), 3, 16);
    const double sq = ntnrph(imrot.data(), irot.data(), l.data(), mrot, norb, nocc, 16, false, 1e-10, 50);
    seqclo(16, "DELETE");
    return {l, sq};
}

// The lowest eigenvector, c0 > 0, of the symmetric matrix given by its packed rows.
std::vector<double> lowest(std::vector<double> a, int n) {
    std::vector<double> wrk(size_t(8) * n), eig(static_cast<size_t>(n)), vec(size_t(n) * n);
    std::vector<int> iw(static_cast<size_t>(n));
    int ierr = 0;
    gldiag(n, n, n, a.data(), wrk.data(), eig.data(), vec.data(), ierr, iw.data());
    std::vector<double> c(vec.begin(), vec.begin() + n);
    if (c[0] < 0)
        for (double& x : c) x = -x;
    return c;
}

}  // namespace

TEST_F(Rotation, StepLengthControl) {
    // A small gradient: the eigenvector as it is, SQCDF = 1 - c0^2 below 1/2.
    const std::array<double, 6> h{1.0, 0.1, 1.5, 0.05, 0.2, 2.0};
    const Step s = take_step({0.01, -0.02, 0.015}, h, {1, 1, 1});
    const std::vector<double> c = lowest({0, 0.01, 2.0, -0.02, 0.1, 3.0, 0.015, 0.05, 0.2, 4.0}, 4);
    for (int m = 1; m <= 3; ++m) EXPECT_NEAR(s.t[size_t(m)], c[size_t(m)], 1e-9);
    EXPECT_NEAR(s.sqcdf, 1.0 - c[0] * c[0], 1e-12);
    EXPECT_LT(s.sqcdf, 0.5);
    // A Hessian with a negative eigenvalue: the eigenvector leans away from c0 and the step is
    // cut to SQCDF = 1/2.
    const std::vector<double> cb = lowest({0, 0.1, 1.0, -0.05, 3.0, 1.0, 0.1, 0.0, 0.0, 1.0}, 4);
    ASSERT_LT(cb[0] * cb[0], 0.5);
    const Step big = take_step({0.1, -0.05, 0.1}, {0.5, 3.0, 0.5, 0.0, 0.0, 0.5}, {1, 1, 1});
    EXPECT_NEAR(big.sqcdf, 0.5, 1e-12);
    // A negative Hessian diagonal stays in the matrix (only the preconditioner does without it),
    // so the step follows the negative curvature; an unselected rotation's row is read past and
    // it takes no step.
    // Taking it as 0.5 would leave c0^2 above 1/2 and a short step; the curvature asks for the
    // longest step, along the lowest eigenvector of the true matrix.
    const Step neg = take_step({0.3, 9.0, -0.2}, {-1.0, 0.1, 1.5, 0.05, 0.2, 2.0}, {1, 0, 1});
    const std::vector<double> cn = lowest({0, 0.3, -2.0, -0.2, 0.05, 4.0}, 3);
    ASSERT_LT(cn[0] * cn[0], 0.5);
    ASSERT_GT(lowest({0, 0.3, 0.5, -0.2, 0.05, 4.0}, 3)[0] * lowest({0, 0.3, 0.5, -0.2, 0.05, 4.0}, 3)[0], 0.5);
    EXPECT_NEAR(neg.sqcdf, 0.5, 1e-12);
    EXPECT_GT(neg.t[1] * cn[1], 0.0);
    EXPECT_GT(std::fabs(neg.t[1]), 0.5);
    EXPECT_EQ(neg.t[2], 0.0);
}

// EKT: the eigenpairs solve LS c = e D c with c D-orthonormal, ascending; a density that cannot be
// inverted stops the run.
TEST(Ektorb, GeneralisedEigenproblem) {
    constexpr int m = 4;
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> ls(m * (m + 1) / 2), d(m * (m + 1) / 2);
    auto P = [](int i, int j) { return size_t(i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i); };
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) {
            ls[P(i, j)] = u(gen);
            d[P(i, j)] = i == j ? 1.5 + 0.2 * i : 0.1 * u(gen);
        }
    std::vector<double> e, c;
    ektorb(ls.data(), d.data(), m, false, e, c);
    for (int k = 0; k < m; ++k) {
        if (k > 0) {
            EXPECT_LE(e[size_t(k - 1)], e[size_t(k)]);
        }
        for (int i = 0; i < m; ++i) {
            double lc = 0, dc = 0;
            for (int j = 0; j < m; ++j) {
                lc += ls[P(i, j)] * c[size_t(j + k * m)];
                dc += d[P(i, j)] * c[size_t(j + k * m)];
            }
            EXPECT_NEAR(lc, e[size_t(k)] * dc, 1e-12);
        }
        for (int q = 0; q < m; ++q) {
            double s = 0;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) s += c[size_t(i + k * m)] * d[P(i, j)] * c[size_t(j + q * m)];
            EXPECT_NEAR(s, k == q ? 1.0 : 0.0, 1e-12);
        }
    }
    d[P(m - 1, m - 1)] = 0.0;
    for (int j = 0; j < m - 1; ++j) d[P(m - 1, j)] = 0.0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(ektorb(ls.data(), d.data(), m, false, e, c), ::testing::ExitedWithCode(911 & 255),
                "EKTORB: THE OCCUPIED-ORBITAL DENSITY HAS THE EIGENVALUE");
    set_unit_stream(6, stdout);
}

namespace {

// Orbitals along the line C(t) = C_old + t S0 with an energy g(t) given in closed form; the
// evaluator recovers t from the first element and counts its calls.
struct Line {
    std::vector<double> cold{0.5, -0.25, 1.0, 2.0}, s0{0.25, 0.5, -1.0, 0.125};
    std::function<double(double)> g;
    double eprev = -76.0;
    int calls = 0;
    double last_t = 1.0;
    std::vector<double> at(double t) const {
        std::vector<double> c(cold);
        for (size_t k = 0; k < c.size(); ++k) c[k] += t * s0[k];
        return c;
    }
    LineEnergy eval() {
        return [this](const double* c) {
            ++calls;
            last_t = (c[0] - cold[0]) / s0[0];
            return eprev + g(last_t);
        };
    }
    // Runs the search from t = 1; returns the energy it ends on.
    double run(int& counter, std::string& out) {
        std::vector<double> c = at(1.0), s(c.size());
        korvid::test::Capture cap;
        const double e =
            linmc(c.data(), cold.data(), s.data(), int64_t(c.size()), eprev + g(1.0), eprev, 1e-5, counter, eval());
        out = cap.text();
        return e;
    }
};

}  // namespace

TEST(Linmc, SearchOutcomes) {
    int counter = 0;
    std::string out;
    // A parabola: the reflected point is higher, the parabola's minimum at t = 0.2 lowers the energy.
    Line a;
    a.g = [](double t) { return t * t - 0.4 * t; };
    EXPECT_NEAR(a.run(counter, out), -76.04, 1e-12);
    EXPECT_EQ(a.calls, 2);
    EXPECT_NEAR(a.last_t, 0.2, 1e-12);
    EXPECT_EQ(counter, 1);
    EXPECT_NE(out.find(" ENERGY HAS RISEN FROM PREVIOUS ITERATION, INITIATING LINE SEARCH..."), std::string::npos);
    EXPECT_NE(out.find(" E=      -75.400000000 AT LINE SEARCH COORD=   1.000"), std::string::npos) << out;
    EXPECT_NE(out.find(" E=      -76.000000000 AT LINE SEARCH COORD=   0.000"), std::string::npos) << out;
    EXPECT_NE(out.find(" LINE SEARCH HAS RESULTED IN ENERGY LOWERING, RETURNING TO NEWTON-RAPHSON..."),
              std::string::npos);
    // The reflected point is already lower: one extra evaluation.
    Line b;
    b.g = [](double t) { return 0.1 * t; };
    b.run(counter, out);
    EXPECT_EQ(b.calls, 1);
    EXPECT_NEAR(b.last_t, -1.0, 1e-12);
    // A rise below 10 ENGTOL: no search.
    Line c;
    c.g = [](double t) { return 5e-5 * t; };
    EXPECT_EQ(c.run(counter, out), c.eprev + 5e-5);
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(out, "");
    // The reflected point at the previous energy: converged, two macro-iterations without search.
    Line d;
    d.g = [](double t) { return 1e-3 * (t * t + t); };
    d.run(counter, out);
    EXPECT_EQ(counter, 3);
    EXPECT_NE(out.find(" LINE SEARCH HAS CONVERGED TO   1.0E-05 AT FAC=  -1.000"), std::string::npos) << out;
    // A symmetric rise whose parabola does not move: flat.
    Line f;
    f.g = [](double t) { return 0.01 * std::fabs(t) + 0.001; };
    f.run(counter, out);
    EXPECT_EQ(counter, 3);
    EXPECT_NE(out.find(" ENERGY DOES NOT CHANGE WITHIN LINE SEARCH, RETURN TO NEWTON-RAPHSON"), std::string::npos)
        << out;
}

// The first macro-iteration never searches but keeps the orbitals in record 61; a flat search
// skips the next two macro-iterations.
TEST_F(Rotation, LineSearchCounter) {
    int counter = 1, calls = 0;
    const LineEnergy eval = [&](const double*) {
        ++calls;
        return 0.0;
    };
    const int n = kNao;
    linmcm(1.0, 0.0, 1e-5, 1, counter, n, eval);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(calls, 0);
    std::vector<double> r61(size_t(n) * n);
    rd(r61.data(), int64_t(r61.size()), 61);
    EXPECT_EQ(r61, c0_);
    // A rise with an evaluator that always returns the same energy: flat, counter 3 then 2.
    const LineEnergy flat = [&](const double*) {
        ++calls;
        return 0.5;
    };
    linmcm(1.0, 0.0, 1e-5, 2, counter, n, flat);
    EXPECT_EQ(counter, 2);
    const int after = calls;
    linmcm(1.0, 0.0, 1e-5, 3, counter, n, flat);
    linmcm(1.0, 0.0, 1e-5, 4, counter, n, flat);
    EXPECT_EQ(calls, after);
    EXPECT_EQ(counter, 0);
}
