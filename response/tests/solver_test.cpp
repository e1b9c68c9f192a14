// The response solvers on explicit orbital Hessians H = 4 (E_a - E_i) + K, built by a stand-in
// for the Fock-like build that keeps the solvers' column rules (responses by number or in their
// compressed column), and the several-response DIIS: start thresholds, the first DIIS step, slot
// reuse, truncation of singular systems and the stops with their messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/cpdiis.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "response/response_internal.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

// The explicit coupling K (nrot x nrot, symmetric) of the stand-in build.
std::vector<double> KMAT;

int explicit_build(const CpOrbitals& o, const double* b, const double* x, double* out0, double* outc,
                   const int32_t* skip, int mode, int nresp, int64_t& nbuild, int64_t& nint, int64_t& nskip) {
    const int64_t nrot = o.nrot();
    nint = nskip = 0;
    int col = 0, ndens = 0;
    for (int r = 0; r < nresp; ++r) {
        const int c = skip[r] != 1 ? col++ : -1;
        if (skip[r] != 0) continue;
        ++ndens;
        const double* xr = mode == 2 ? x + size_t(c) * nrot : x + size_t(r) * nrot;
        double* out = mode == 0 ? out0 + size_t(r) * nrot : outc + size_t(c) * nrot;
        for (int a = 0; a < o.nvir; ++a)
            for (int i = 0; i < o.nocc; ++i) {
                const int64_t q = int64_t(a) * o.nocc + i;
                double kx = 0;
                for (int64_t s = 0; s < nrot; ++s) kx += KMAT[size_t(q * nrot + s)] * xr[s];
                const double de = 4.0 * (o.e[o.nocc + a] - o.e[i]);
                out[q] = mode == 0 ? (-kx - b[size_t(r) * nrot + q]) / de : kx + de * xr[q];
            }
    }
    nbuild += ndens;
    return ndens;
}

// H x = -b by elimination.
std::vector<double> dense_solution(const CpOrbitals& o, const double* b) {
    const int n = int(o.nrot());
    std::vector<double> h(KMAT), x(b, b + n);
    for (int a = 0; a < o.nvir; ++a)
        for (int i = 0; i < o.nocc; ++i) {
            const int q = a * o.nocc + i;
            h[size_t(q) * n + q] += 4.0 * (o.e[o.nocc + a] - o.e[i]);
        }
    for (double& v : x) v = -v;
    std::vector<int> ipvt(static_cast<size_t>(n));
    int info = 0;
    slvleq(h.data(), x.data(), ipvt.data(), n, n, 0, info);
    return x;
}

class Solvers : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        RUNOPT = Runopt{};
        OUTPUT = Output{};
        OPTSCF = Optscf{};
        DIISSO = Diisso{};
        out_ = dir_ + "/out";
        // The DIIS solver keeps its history on the DASORT work file.
        setenv("DASORT", (dir_ + "/dasort").c_str(), 1);
        log_ = std::fopen(out_.c_str(), "w");
        set_unit_stream(6, log_);
        IOFILE.iw = 6;
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(log_);
    }
    std::string printed() {
        std::fflush(log_);
        std::FILE* f = std::fopen(out_.c_str(), "r");
        std::string s;
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        std::fclose(f);
        return s;
    }
    // nocc occupied, nvir virtual orbitals with energies spread from -1.5 and from 0.3; a random
    // symmetric K of size `scale`, plus `diag` on its diagonal.
    void problem(int nocc, int nvir, double scale, unsigned seed, const std::vector<double>& diag = {}) {
        e_.clear();
        for (int i = 0; i < nocc; ++i) e_.push_back(-1.5 + 0.02 * i);
        for (int a = 0; a < nvir; ++a) e_.push_back(0.3 + 0.15 * a);
        o_ = CpOrbitals{nullptr, e_.data(), 0, nocc, nvir};
        const int64_t n = o_.nrot();
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        KMAT.assign(size_t(n * n), 0.0);
        for (int64_t p = 0; p < n; ++p)
            for (int64_t q = 0; q <= p; ++q) KMAT[size_t(p * n + q)] = KMAT[size_t(q * n + p)] = scale * u(rng);
        for (size_t p = 0; p < diag.size(); ++p) KMAT[p * n + p] += diag[p];
    }
    std::vector<double> rhs(int nresp, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> b(size_t(o_.nrot() * nresp));
        for (double& v : b) v = u(rng);
        return b;
    }
    testing_util::ScratchDir scratch_{"cpsolv"};
    std::string dir_, out_;
    std::FILE* log_ = nullptr;
    std::vector<double> e_;
    CpOrbitals o_;
};

double max_diff(const double* a, const double* b, int64_t n) {
    double w = 0;
    for (int64_t k = 0; k < n; ++k) w = std::max(w, std::fabs(a[k] - b[k]));
    return w;
}

// Both solvers reach the solution of each right-hand side; a response with flag 1 keeps its start
// vector and its flag; a right-hand side of zero gets the solution zero and counts as converged.
TEST_F(Solvers, SolveEveryResponseAndLeaveTheSkippedOnes) {
    problem(3, 4, 0.3, 5);
    const int64_t n = o_.nrot();
    std::vector<double> b = rhs(4, 9);
    std::fill(b.begin() + 2 * n, b.begin() + 3 * n, 0.0);  // response 3: zero right-hand side
    for (bool diis : {false, true}) {
        SCOPED_TRACE(diis ? "DIIS" : "conjugate gradients");
        std::vector<int32_t> skip = {0, 1, 0, 0};
        std::vector<double> x(b.size(), 7.0);
        const int64_t builds = diis ? aocpdi(o_, b.data(), x.data(), skip.data(), 4, 3, explicit_build)
                                    : aocpcg(o_, b.data(), x.data(), skip.data(), 4, 3, explicit_build);
        EXPECT_EQ(skip, (std::vector<int32_t>{0, 1, 0, 0}));
        for (int r : {0, 3}) {
            const std::vector<double> want = dense_solution(o_, b.data() + r * n);
            // The conjugate-gradient residual stops at 5.0E-05 of the right-hand side.
            EXPECT_LT(max_diff(x.data() + r * n, want.data(), n), diis ? 1e-9 : 1e-4) << "response " << r + 1;
        }
        for (int64_t q = 0; q < n; ++q) {
            EXPECT_EQ(x[size_t(2 * n + q)], 0.0);
            const int a = int(q) / 3, i = int(q) % 3;
            EXPECT_DOUBLE_EQ(x[size_t(n + q)], -0.25 / (e_[size_t(3 + a)] - e_[size_t(i)]) * b[size_t(n + q)]);
        }
        EXPECT_GT(builds, 3);
        EXPECT_NE(printed().find("THE CPHF HAS CONVERGED AFTER"), std::string::npos);
    }
}

// Without coupling the start vector is the solution: one iteration, one build per response.
TEST_F(Solvers, StartVectorAlreadySolvedTakesOneIteration) {
    problem(2, 3, 0.0, 1);
    std::vector<double> b = rhs(2, 3), x(b.size());
    std::vector<int32_t> skip = {0, 0};
    EXPECT_EQ(aocpcg(o_, b.data(), x.data(), skip.data(), 2, 2, explicit_build), 2);
    EXPECT_NE(printed().find(" THE CPHF HAS CONVERGED AFTER  1 ITERATIONS.\n IT REQUIRED     2 FOCK-LIKE BUILDS TO "
                             "FIND THE   2 SYMMETRY UNIQUE RESPONSES."),
              std::string::npos)
        << printed();
}

// Failures of the solvers, each with its message and the abnormal stop.
TEST_F(Solvers, FailuresStopWithTheirMessages) {
    set_unit_stream(6, stderr);
    std::vector<int32_t> skip = {0};
    {
        // Virtual energies below the occupied ones: a negative preconditioner.
        problem(2, 2, 0.5, 2);
        std::swap(e_[0], e_[2]);
        std::swap(e_[1], e_[3]);
        std::vector<double> b = rhs(1, 4), x(b.size());
        for (double& v : b) v *= 100.0;
        EXPECT_EXIT(aocpcg(o_, b.data(), x.data(), skip.data(), 1, 1, explicit_build),
                    ::testing::ExitedWithCode(911 & 255), "THE PRECONDITIONER IS NOT POSITIVE DEFINITE.\n THIS MAY BE");
    }
    {
        // A coupling far below -4 (E_a - E_i) on one rotation: an indefinite Hessian.
        problem(2, 2, 0.01, 2, {-40.0, 0.0, 0.0, 0.0});
        std::vector<double> b = rhs(1, 4), x(b.size());
        EXPECT_EXIT(aocpcg(o_, b.data(), x.data(), skip.data(), 1, 1, explicit_build),
                    ::testing::ExitedWithCode(911 & 255),
                    "THE ORBITAL HESSIAN IS NOT POSITIVE DEFINITE.(.|\n)*MOST OFTEN THIS IS CAUSED BY USE OF AN "
                    "INAPPROPRIATE WAVEFUNCTION.");
    }
    {
        // A coupling spectrum spread over six orders of magnitude: far more than 50 iterations.
        std::vector<double> spread;
        for (int k = 0; k < 400; ++k) spread.push_back(std::pow(10.0, 6.0 * k / 399.0));
        problem(20, 20, 0.0, 2, spread);
        std::vector<double> b = rhs(1, 4), x(b.size());
        EXPECT_EXIT(aocpcg(o_, b.data(), x.data(), skip.data(), 1, 1, explicit_build),
                    ::testing::ExitedWithCode(911 & 255),
                    "\\*\\*\\* TOO MANY ITERATIONS IN AOCPCG \\*\\*\\* MAXIT=   50\n THIS VALUE CANNOT BE RAISED");
        DIISSO.maxdii = 3;
        EXPECT_EXIT(aocpdi(o_, b.data(), x.data(), skip.data(), 1, 1, explicit_build),
                    ::testing::ExitedWithCode(911 & 255), "WARNING! THE CPHF IS NOT CONVERGED AFTER  50 ITERATIONS.");
    }
}

// ------------------------------------------------------------------ several-response DIIS

class ResponseDiis : public Solvers {};

TEST_F(ResponseDiis, StartThresholdDependsOnTheNumberOfResponses) {
    struct Case {
        int nresp;
        double err;
        bool starts;
    };
    const Case cases[] = {{1, 0.0501, false}, {1, 0.05, true}, {2, 0.3001, false}, {2, 0.3, true}, {3, 0.29, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nresp) + " responses, error " + std::to_string(c.err));
        CpDiisSet s;
        s.reset(10, 4, c.nresp);
        std::vector<double> x(size_t(4 * c.nresp), 1.5), e(x.size(), 0.01);
        e[size_t(4 * c.nresp - 2)] = -c.err;  // the largest element, in the last response
        std::vector<int32_t> skip(size_t(c.nresp), 0);
        const std::vector<double> x0 = x;
        EXPECT_DOUBLE_EQ(cpdiis(s, x.data(), e.data(), skip.data(), false), c.err);
        EXPECT_EQ(s.counter, c.starts ? 2 : 1);
        EXPECT_EQ(x, x0) << "no extrapolation at the first step";
        EXPECT_EQ(printed().find(" ..... INITIATING DIIS PROCEDURE .....") != std::string::npos, c.starts);
        cpdiis_close(s);
        std::fclose(log_);
        log_ = std::fopen(out_.c_str(), "w");
        set_unit_stream(6, log_);
    }
}

// Before the start the next step overwrites slot 1; after it every step extrapolates. With three
// slots the system holds the border and the two newest steps, whose combination minimises the
// error; inactive responses come back as zero.
TEST_F(ResponseDiis, SlotsAreReusedAndTheSystemStaysSmall) {
    CpDiisSet s;
    s.reset(3, 3, 2);
    std::vector<int32_t> skip = {0, 1};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> xs, es;
    for (int step = 0; step < 7; ++step) {
        std::vector<double> x(6), e(6);
        for (double& v : x) v = u(rng);
        for (double& v : e) v = 0.2 * u(rng);
        if (step == 0) e[0] = 0.9;  // above 0.3: DIIS not started, slot 1 reused
        xs.push_back(x);
        es.push_back(e);
        cpdiis(s, x.data(), e.data(), skip.data(), false);
        if (step <= 1) {
            // Not started, then the first DIIS step: the vectors as they came, the inactive
            // response (the last one) zeroed by the extrapolation over the newest vector alone.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(x[size_t(k)], xs.back()[size_t(k)]) << "step " << step;
            for (int k = 3; k < 6; ++k) EXPECT_EQ(x[size_t(k)], step == 0 ? xs.back()[size_t(k)] : 0.0);
            continue;
        }
        EXPECT_LE(s.last_m, 3);
        // Two newest steps: weights w and 1-w minimising |w e1 + (1-w) e2| for response 1.
        const double* e1 = es[size_t(step - 1)].data();
        const double* e2 = es[size_t(step)].data();
        double d11 = 0, d22 = 0, d12 = 0;
        for (int k = 0; k < 3; ++k) d11 += e1[k] * e1[k], d22 += e2[k] * e2[k], d12 += e1[k] * e2[k];
        const double w = (d22 - d12) / (d11 + d22 - 2 * d12);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(x[size_t(k)], w * xs[size_t(step - 1)][size_t(k)] + (1 - w) * xs[size_t(step)][size_t(k)], 1e-12)
                << "step " << step;
        for (int k = 3; k < 6; ++k) EXPECT_EQ(x[size_t(k)], 0.0);
    }
    EXPECT_EQ(s.counter, 7);
    EXPECT_EQ(s.last_m, 3);
    cpdiis_close(s);
}

// The history is on the DASORT file from the first step to the close, which deletes it; a
// second run of steps opens a fresh file and finds only its own vectors there.
TEST_F(ResponseDiis, HistoryLivesOnTheWorkFileUntilClosed) {
    const std::string path = dir_ + "/dasort";
    struct stat st;
    std::vector<int32_t> skip = {0};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        CpDiisSet s;
        s.reset(4, 3, 1);
        EXPECT_NE(stat(path.c_str(), &st), 0) << "no file before the first step";
        // Errors e1 = (1,0,0)/100 and e2 = (0,1,0)/100 (scaled by the run): equal weights.
        const double f = run == 0 ? 0.01 : 0.02;
        std::vector<double> x1 = {1.0 + run, 0.0, 2.0}, e1 = {f, 0.0, 0.0};
        std::vector<double> x2 = {3.0, 4.0 - run, 0.0}, e2 = {0.0, f, 0.0};
        cpdiis(s, x1.data(), e1.data(), skip.data(), false);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << "the first step opens the file";
        EXPECT_GE(st.st_size, off_t(2 * 3 * sizeof(double))) << "both vectors of the step written";
        cpdiis(s, x2.data(), e2.data(), skip.data(), false);
        EXPECT_NEAR(x2[0], 0.5 * (1.0 + run) + 0.5 * 3.0, 1e-13);
        EXPECT_NEAR(x2[1], 0.5 * (4.0 - run), 1e-13);
        EXPECT_NEAR(x2[2], 1.0, 1e-13);
        cpdiis_close(s);
        EXPECT_NE(stat(path.c_str(), &st), 0) << "closing deletes the file";
    }
}

// Equal error vectors make the system singular: it is retried without the oldest step, and the
// newest vector alone comes back. With a single slot nothing is left, and the run stops.
TEST_F(ResponseDiis, SingularSystemsAreTruncatedThenStop) {
    CpDiisSet s;
    s.reset(3, 2, 1);
    std::vector<int32_t> skip = {0};
    std::vector<double> e = {0.01, 0.02};
    std::vector<double> x1 = {1.0, 2.0}, x2 = {3.0, 4.0}, x3 = {5.0, 6.0};
    cpdiis(s, x1.data(), e.data(), skip.data(), false);
    cpdiis(s, x2.data(), e.data(), skip.data(), false);
    cpdiis(s, x3.data(), e.data(), skip.data(), false);
    EXPECT_NE(printed().find("TRUNCATING RHF MP2 RESPONSE VECTOR DIIS EQUATIONS"), std::string::npos);
    EXPECT_EQ(s.last_m, 2);
    EXPECT_NEAR(x3[0], 5.0, 1e-14);
    EXPECT_NEAR(x3[1], 6.0, 1e-14);
    cpdiis_close(s);

    CpDiisSet one;
    one.reset(1, 2, 1);
    cpdiis(one, x1.data(), e.data(), skip.data(), false);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(cpdiis(one, x2.data(), e.data(), skip.data(), false), ::testing::ExitedWithCode(911 & 255),
                "ERROR: RESPONSE VECTOR DIIS EQUATIONS ARE SINGULAR");
}

}  // namespace
