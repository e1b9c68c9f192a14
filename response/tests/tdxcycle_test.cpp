// The response cycle of the extended response package on a model two-electron operator (a fixed
// random linear map of the density): the converged density must reproduce itself through the
// response equations, with and without DIIS, and the pieces, start vector, iteration limit and
// resonance stop behave as the solver's callers rely on.
#include "core/tests/linalg_test_util.h"
#include "response/tdxcycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "response/tdxstore.h"

using namespace korvid;

namespace {

// ExitedWithCode sees only the low eight bits of the exit status, so a stop with 911 arrives as
// 143.
constexpr int kAbnormal = 911 & 0xFF;
// nocc + nvir must equal nmo. A response vector then holds 2 * 2 * 3 = 12 elements, and nrhs of
// them lie one after the other.
constexpr int nao = 5, nmo = 5, nocc = 2, nvir = 3, nrhs = 2;

// A given seed repeats its values from run to run. The sequence of uniform_real_distribution may
// differ between standard libraries, which is why the tests compute their references instead of
// storing numbers.
std::vector<double> random_values(size_t n, unsigned seed, double scale = 1.0) {
    std::vector<double> v(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    for (double& x : v) x = u(rng);
    return v;
}

// A square map over flattened matrices, 25 x 25 for nao = 5, stored by rows. It has no symmetry,
// so a density and its transpose give unrelated responses.
std::vector<double> K;  // G(D)_pq = sum_rs K(pq, rs) D_rs
// Counts calls of model_g, not densities: one call with nd = 2 adds one. density_of_response
// raises it too, so solve copies the count before returning.
int builds = 0;

// Overwrites g and treats the nd densities independently. The stride of K is n * n, so n has to be
// the nao with which SetUp filled it.
void model_g(const double* d, double* g, int n, int nd) {
    ++builds;
    const int nn = n * n;
    for (int k = 0; k < nd; ++k)
        for (int p = 0; p < nn; ++p) {
            double s = 0;
            // Row p starts at p * nn: for nn = 25, p = 3 reads K[75] to K[99].
            for (int r = 0; r < nn; ++r) s += K[size_t(p) * nn + r] * d[size_t(k) * nn + r];
            g[size_t(k) * nn + p] = s;
        }
}

// Fixture with the orbitals, energies and sources that the tests share. solve runs the whole
// cycle, while density_of_response makes one plain pass from a given density, so a converged
// density can be checked without relying on the cycle's own error.
class Cycle : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        dir_ = scratch_.path();
        setenv("DASORT", (dir_ + "/job.F20").c_str(), 1);
        // Each of the 64 units gets its own file in the scratch directory, VEP201 being job.F201.
        // The last argument 1 replaces a value already in the environment.
        for (int u = 201; u <= 264; ++u)
            setenv(("VEP" + std::to_string(u)).c_str(), (dir_ + "/job.F" + std::to_string(u)).c_str(), 1);
        // Nothing in this fixture gives the pool back, so it outlives a test, and the guard keeps
        // the next SetUp in the same process from setting it up twice.
        if (FMPARM.ready == 0) {
            int64_t words = 200000;
            setfm(words);
        }
        ::testing::internal::CaptureStderr();
        ioinit();
        ::testing::internal::GetCapturedStderr();
        // Small elements keep the feedback of the density through G weak, which the iteration
        // without acceleration needs in order to converge.
        K = random_values(size_t(nao) * nao * nao * nao, 7, 0.02);
        c_ = random_values(size_t(nao) * nmo, 8);
        // The first nocc = 2 levels are occupied. Excitation energies run from 0.3 + 0.6 = 0.9 to
        // 1.5 + 1.2 = 2.7, so the frequencies 0.05 and 0.1 stay clear of resonance.
        eps_ = {-1.2, -0.6, 0.3, 0.7, 1.5};
        f_ = random_values(size_t(nao) * nao * nrhs, 9);
    }

    // U of the response equations for the AO densities d: Delta^-1 P(F + G(d)), and its density.
    std::vector<double> density_of_response(const std::vector<double>& d, double w) {
        const size_t nn = size_t(nao) * nao;
        std::vector<double> g(nn * nrhs), u(size_t(2 * nocc * nvir) * nrhs), out(nn * nrhs, 0.0);
        model_g(d.data(), g.data(), nao, nrhs);
        for (size_t q = 0; q < g.size(); ++q) g[q] += f_[q];
        // The three steps depend on each other: the total matrix is projected on the orbital
        // blocks in u, cycmakeu turns u into the response in place, and cycmaked goes back to an
        // AO density. At the solution the result equals d.
        cycmakecdfc(g.data(), u.data(), c_.data(), nocc, nvir, nao, nrhs, nullptr, 0);
        cycmakeu(u.data(), eps_.data(), w, nocc, nvir, nrhs, nullptr, 0);
        cycmaked(out.data(), u.data(), c_.data(), nocc, nvir, nao, nrhs);
        return out;
    }

    // builds is the number of operator calls of the cycle alone. converged lists the one-based
    // response numbers in the order in which the callback received them.
    struct Result {
        std::vector<double> d;
        std::string out;
        int builds;
        std::vector<int> converged;
    };
    // The accelerator name is padded with blanks to eight characters. The settings go into the
    // global VEP_CYCLE and stay there after the return.
    Result solve(const char* accel, double w, int itermax, double conv) {
        VEP_CYCLE.accel = accel;
        VEP_CYCLE.itermax = itermax;
        VEP_CYCLE.conv = conv;
        const size_t nn = size_t(nao) * nao;
        std::vector<double> d(nn * nrhs), dd(nn * nrhs, 0.0);
        Result r;
        Capture cap;
        // makeddstep0 has to come first, to start the group of sources. makeddstep1 then enters F
        // and makes from it the density dd with which the cycle starts.
        makeddstep0();
        makeddstep1(dd.data(), c_.data(), eps_.data(), w, f_.data(), 1, nocc, nvir, nmo, nao, nrhs);
        // Reset only now, so that the count covers the cycle and none of the preparation.
        builds = 0;
        // The top of the pool before the cycle; a block left allocated would show as a different
        // value afterwards.
        const int64_t top = valfm();
        tdhfcycle(
            model_g, [&](int, int k, double) { r.converged.push_back(k); }, c_.data(), eps_.data(), w, d.data(),
            dd.data(), nocc, nvir, nmo, nao, nrhs);
        EXPECT_EQ(valfm(), top) << "the cycle gives back every block";
        r.d = d;
        r.builds = builds;
        // Read while cap is alive, since its destructor closes the temporary file.
        r.out = cap.text();
        return r;
    }

    // Collects unit 6 while alive.
    class Capture {
      public:
        Capture() : f_(std::tmpfile()) { set_unit_stream(6, f_); }
        // Unit 6 goes back to stdout before the file is closed, so it never points to a closed
        // stream.
        ~Capture() {
            set_unit_stream(6, stdout);
            std::fclose(f_);
        }
        std::string text() {
            // The flush and the rewind are required between writing and reading the same stream.
            // Reading up to the end of the file leaves the position there, so later output is
            // appended and a second call returns everything again.
            std::fflush(f_);
            std::rewind(f_);
            std::string s;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
            return s;
        }

      private:
        std::FILE* f_;
    };

    // Enters the cycle with a zero density and without preparing sources; itermax and conv keep
    // whatever values they hold. Its caller expects the process to end inside tdhfcycle.
    void run_at(double w) {
        VEP_CYCLE.accel = "NONE    ";
        std::vector<double> d(size_t(nao) * nao * nrhs), dd(d.size(), 0.0);
        tdhfcycle(
            model_g, [](int, int, double) {}, c_.data(), eps_.data(), w, d.data(), dd.data(), nocc, nvir, nmo, nao,
            nrhs);
    }

    testing_util::ScratchDir scratch_{"korvid-tdxcycle-"};
    std::string dir_;
    // c_ is stored by columns, orbital p starting at p * nao. It is random and not orthonormal,
    // which does no harm because the checks are algebraic identities in C. f_ holds nrhs AO
    // matrices without symmetry.
    std::vector<double> c_, eps_, f_;
};

using korvid::testing_util::max_diff;

}  // namespace

// Three comparisons are needed: each solution against the equations, and the two against each
// other, so that the accelerator changes the path but not the result. The bound 1e-7 leaves a
// factor of ten over the convergence limit.
TEST_F(Cycle, ConvergedDensitySolvesTheEquationsWithEitherAccelerator) {
    for (double w : {0.0, 0.05}) {
        ::testing::internal::CaptureStderr();
        const Result none = solve("NONE    ", w, 100, 1e-8);
        const Result diis = solve("DIIS    ", w, 100, 1e-8);
        ::testing::internal::GetCapturedStderr();
        EXPECT_LT(max_diff(none.d, density_of_response(none.d, w)), 1e-7) << w;
        EXPECT_LT(max_diff(diis.d, density_of_response(diis.d, w)), 1e-7) << w;
        EXPECT_LT(max_diff(none.d, diis.d), 1e-7) << w;
        // Without acceleration the responses must finish in order, 1 then 2. For DIIS only the
        // number of finished responses is checked, not their order.
        EXPECT_EQ(none.converged, (std::vector<int>{1, 2})) << none.out;
        EXPECT_EQ(diis.converged.size(), 2u);
        EXPECT_LE(diis.builds, none.builds) << diis.out << none.out;
        EXPECT_NE(diis.out.find(" ..... INITIATING DIIS PROCEDURE .....\n"), std::string::npos);
        EXPECT_NE(none.out.find("\n  VEPX:TDHFCycleX\n\n    MAXITER= 100\n"), std::string::npos) << none.out;
        EXPECT_NE(none.out.find(" RESPONSES NOT CONVERGED, MAXIMUM RESPONSE ERROR="), std::string::npos);
    }
}

TEST_F(Cycle, IterationLimitAndEmptySources) {
    ::testing::internal::CaptureStderr();
    // A limit below one still gives one iteration. With 1e-11 as the convergence limit that single
    // pass leaves both responses open, hence the 2 in the expected line.
    for (int itermax : {1, 0, -3}) {
        const Result r = solve("DIIS    ", 0.05, itermax, 1e-11);
        EXPECT_EQ(r.builds, 1) << itermax;
        EXPECT_NE(r.out.find("VEPX ITER  1:   2 RESPONSES NOT CONVERGED"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("VEPX ITER  2"), std::string::npos);
    }
    ::testing::internal::GetCapturedStderr();

    // No source at all: G = 0, U stays 0, every response converges at once with error 0.
    VEP_CYCLE = VepCycle{};
    // The reset above drops the limit of -3 and the tight convergence left by the loop, so the
    // accelerator has to be named again.
    VEP_CYCLE.accel = "NONE    ";
    const size_t nn = size_t(nao) * nao;
    // d starts at 5.0 to show that the cycle overwrites it with the zero solution instead of
    // adding to it.
    std::vector<double> d(nn * nrhs, 5.0), dd(nn * nrhs, 0.0);
    std::vector<double> errs;
    ::testing::internal::CaptureStderr();
    // Without a makeddstep1 after it, the group of sources stays empty.
    makeddstep0();
    ::testing::internal::GetCapturedStderr();
    Capture cap;
    tdhfcycle(
        model_g, [&](int, int, double e) { errs.push_back(e); }, c_.data(), eps_.data(), 0.1, d.data(), dd.data(), nocc,
        nvir, nmo, nao, nrhs);
    // The callback must run for both responses, and with error exactly 0, not the -1 that cyccopyu
    // gives for an unchanged vector.
    EXPECT_EQ(errs, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(max_diff(d, std::vector<double>(nn * nrhs, 0.0)), 0.0);
    EXPECT_NE(cap.text().find("VEPX ITER  1:   0 RESPONSES NOT CONVERGED"), std::string::npos);
}

TEST_F(Cycle, StartVectorAndCompletionPieces) {
    // cycinitu takes half the occupied-virtual and virtual-occupied elements of X.
    const auto x = random_values(size_t(nmo) * nmo * nrhs, 21);
    std::vector<double> u(size_t(2 * nocc * nvir) * nrhs);
    cycinitu(u.data(), x.data(), nocc, nvir, nmo, nrhs);
    const int t = 2 * nocc * nvir;
    for (int k = 0; k < nrhs; ++k)
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i) {
                // The first half of U takes X(i, nocc + a), the second half X(nocc + a, i). For a
                // = 1, i = 0 these are u[2] from x[15] and u[8] from x[3].
                EXPECT_EQ(u[size_t(k) * t + a * nocc + i], 0.5 * x[size_t(k) * nmo * nmo + (nocc + a) * nmo + i]);
                EXPECT_EQ(u[size_t(k) * t + nocc * nvir + a * nocc + i],
                          0.5 * x[size_t(k) * nmo * nmo + i * nmo + nocc + a]);
            }
    // cyccopyu: unchanged vectors give -1, converged ones are left alone.
    std::vector<double> unew = u, err = {1.0, 0.0};
    unew[0] += 0.25;
    // The second vector comes in with error 0, which marks it as converged, so even a change of 9
    // must be neither copied nor reported.
    unew[size_t(t)] += 9.0;
    cyccopyu(unew.data(), u.data(), err.data(), t, nrhs);
    EXPECT_EQ(err[0], 0.25);
    EXPECT_EQ(err[1], 0.0);
    EXPECT_NE(u[size_t(t)], unew[size_t(t)]);
    // The first call has copied vector 0 into u, so the same unew now shows no change. The error
    // is set to 1.0 again because a zero would make the routine skip the vector.
    err = {1.0, 1.0};
    cyccopyu(unew.data(), u.data(), err.data(), t, 1);
    EXPECT_EQ(err[0], -1.0);

    // makegij: C^T R C; the E and U blocks split by occupation.
    const auto r = random_values(size_t(nao) * nao, 22);
    std::vector<double> rp(size_t(nmo) * nmo);
    makegij(rp.data(), c_.data(), r.data(), nmo, nao, 1);
    for (int p = 0; p < nmo; ++p)
        for (int q = 0; q < nmo; ++q) {
            double want = 0;
            for (int m = 0; m < nao; ++m)
                for (int n = 0; n < nao; ++n)
                    want += c_[size_t(p) * nao + m] * r[size_t(n) * nao + m] * c_[size_t(q) * nao + n];
            EXPECT_NEAR(rp[size_t(q) * nmo + p], want, 1e-13);
        }
    // The fill value 9.0 shows that the builders also write the blocks that have to be zero.
    std::vector<double> e(size_t(nmo) * nmo, 9.0), uu(size_t(nmo) * nmo, 9.0);
    makeestep1(e.data(), rp.data(), nocc, nmo, 1);
    makeustep1(uu.data(), eps_.data(), 0.1, rp.data(), nocc, nmo, 1);
    makeustep2(uu.data(), nullptr, 0, nocc, nmo, 1);
    for (int p = 0; p < nmo; ++p)
        for (int q = 0; q < nmo; ++q) {
            const size_t at = size_t(q) * nmo + p;
            const bool same = (p < nocc) == (q < nocc);
            EXPECT_EQ(e[at], same ? rp[at] : 0.0);
            // The denominator is column energy less row energy less w: for p = 0, q = 2 it is 0.3
            // + 1.2 - 0.1 = 1.4, and for p = 2, q = 0 it is -1.2 - 0.3 - 0.1 = -1.6.
            EXPECT_NEAR(uu[at], same ? 0.0 : rp[at] / (eps_[size_t(q)] - eps_[size_t(p)] - 0.1), 1e-15);
        }
}

TEST_F(Cycle, ResonantFrequencyStops) {
    // The statement runs in a child process, so redirecting unit 6 does not touch the parent. The
    // redirection is needed because EXPECT_EXIT matches its pattern against stderr only.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            run_at(0.9);  // eps(3) - eps(2) = 0.9
        },
        ::testing::ExitedWithCode(kAbnormal), "THE FREQUENCY  0.90000000 IS RESONANT WITH THE EXCITATION    2 ->    3");
    // A negative frequency is resonant when its magnitude is an excitation energy, here eps(3) -
    // eps(1) = 0.3 + 1.2 = 1.5. The message keeps the sign.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            check_resonance(eps_.data(), -1.5, nocc, nmo);
        },
        ::testing::ExitedWithCode(kAbnormal), "THE FREQUENCY -1.50000000 IS RESONANT WITH THE EXCITATION    1 ->    3");
}

TEST_F(Cycle, AssemblyKernels) {
    const int n = 4, k = 2;
    const auto a = random_values(size_t(n) * n, 31), b = random_values(size_t(n) * n, 32);
    const auto c = random_values(size_t(n) * n, 33), d = random_values(size_t(n) * n, 34);
    const auto p0 = random_values(size_t(n) * n, 35);
    auto at = [n](const std::vector<double>& m, int i, int j) { return m[size_t(j) * n + i]; };
    for (char type : {'a', 'o', 'f'}) {
        auto p = p0;
        // The sum runs over the first k = 2 columns of A. Type 'a' adds A B', type 'o' adds A B,
        // and type 'f' subtracts A B, each times the factor 0.5.
        compusum(p.data(), a.data(), b.data(), type, k, n, 0.5);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0;
                for (int l = 0; l < k; ++l) s += at(a, i, l) * (type == 'a' ? at(b, j, l) : at(b, l, j));
                EXPECT_NEAR(p[size_t(j) * n + i], at(p0, i, j) + (type == 'f' ? -0.5 : 0.5) * s, 1e-14) << type;
            }
    }
    for (char type : {'a', 'o'}) {
        auto p = p0;
        // Type 'a' adds 2 (A C + B' D) and type 'o' adds 2 (A C - B D). Here the inner sums run
        // over all n.
        compqterm(p.data(), a.data(), b.data(), type, c.data(), d.data(), n, 2.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double ac = 0, bd = 0;
                for (int l = 0; l < n; ++l) {
                    ac += at(a, i, l) * at(c, l, j);
                    bd += (type == 'a' ? at(b, l, i) : at(b, i, l)) * at(d, l, j);
                }
                EXPECT_NEAR(p[size_t(j) * n + i], at(p0, i, j) + 2.0 * ac + (type == 'a' ? 2.0 : -2.0) * bd, 1e-13);
            }
    }
    auto p = p0;
    const double v[4] = {0.1, 0.2, 0.3, 0.4};
    compqterm2(p.data(), 1.0, v, n);
    // The factor is taken by column: element (1,2) is multiplied by 1.0 - v[2] = 0.7, where the
    // row's value would give 0.8.
    EXPECT_EQ(p[size_t(2) * n + 1], p0[size_t(2) * n + 1] * (1.0 - 0.3));

    // compddterm reads the leading m x m matrix of each block and writes the whole block.
    const int m = 3, nb = 2;
    const auto cm = random_values(size_t(n) * m, 36);
    std::vector<double> blocks(size_t(n) * n * nb), want(blocks.size());
    const auto mat = random_values(size_t(m) * m * nb, 37);
    for (int bk = 0; bk < nb; ++bk) {
        // The input is packed, 9 elements at the front of a block of 16, and the second block
        // starts at element 16. mat keeps a copy because the call overwrites its input.
        std::copy_n(mat.data() + size_t(bk) * m * m, m * m, blocks.data() + size_t(bk) * n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0;
                for (int q = 0; q < m; ++q)
                    for (int r = 0; r < m; ++r)
                        s +=
                            cm[size_t(q) * n + i] * mat[size_t(bk) * m * m + size_t(r) * m + q] * cm[size_t(r) * n + j];
                // The reference is 2 C M C' with M the small matrix; the routine itself has to
                // supply the factor 2.
                want[size_t(bk) * n * n + size_t(j) * n + i] = 2 * s;
            }
    }
    compddterm(blocks.data(), cm.data(), m, n, nb);
    EXPECT_LT(max_diff(blocks, want), 1e-13);
}

TEST_F(Cycle, CompletionOfAFirstOrderSet) {
    // F alone in the group: G becomes C^T (G + F) C, U its occupied-virtual blocks over the
    // denominators with zero diagonal blocks, E its diagonal blocks.
    const size_t nn = size_t(nao) * nao, mm = size_t(nmo) * nmo;
    ::testing::internal::CaptureStderr();
    makeddstep0();
    std::vector<double> dd(nn * nrhs, 0.0);
    // completeguxe is not given f_ below; it gets F from the group that this call fills, so this
    // has to come before it.
    makeddstep1(dd.data(), c_.data(), eps_.data(), 0.05, f_.data(), 1, nocc, nvir, nmo, nao, nrhs);
    auto g = random_values(nn * nrhs, 41);
    std::vector<double> sum(nn * nrhs), want(mm * nrhs), u(nn * nrhs), e(mm * nrhs);
    for (size_t q = 0; q < sum.size(); ++q) sum[q] = g[q] + f_[q];
    makegij(want.data(), c_.data(), sum.data(), nmo, nao, nrhs);
    // X gets room for one word only, unlike the full sets of matrices for U and E: this
    // first-order completion is not expected to fill it.
    double xword = 0;
    // g is in the AO basis on entry and in the orbital basis on return, in the same storage, which
    // is why sum was formed from it beforehand.
    completeguxe(c_.data(), eps_.data(), 0.05, g.data(), u.data(), &xword, e.data(), nocc, nmo, nao, nrhs);
    ::testing::internal::GetCapturedStderr();
    for (int k = 0; k < nrhs; ++k)
        for (int p = 0; p < nmo; ++p)
            for (int q = 0; q < nmo; ++q) {
                const size_t at = size_t(k) * mm + size_t(q) * nmo + p;
                const bool same = (p < nocc) == (q < nocc);
                EXPECT_NEAR(g[at], want[at], 1e-13);
                EXPECT_NEAR(e[at], same ? want[at] : 0.0, 1e-13);
                EXPECT_NEAR(u[at], same ? 0.0 : want[at] / (eps_[size_t(q)] - eps_[size_t(p)] - 0.05), 1e-12);
            }
}

TEST_F(Cycle, BuildersStopWhenTheStoreLacksWhatTheyRead) {
    // An empty store: the dipole matrices and the first-order sets are missing.
    VEP.nao = nao, VEP.nmo = nmo, VEP.nocc = nocc, VEP.nvir = nvir, VEP.ndir = 3, VEP.dir1 = 1, VEP.dir2 = 3;
    nloini();
    struct Case {
        const char* message;
        // A plain function pointer takes only lambdas without captures, so the fixture's
        // coefficients and energies are handed over as arguments.
        void (*run)(const double* c, const double* eps);
    };
    const Case cases[] = {
        {" CompAlpha: not GetHF\n",
         [](const double* c, const double* eps) {
             double alpha[9] = {};
             compalpha(alpha, 0.0, eps, c, nocc, nvir, nmo, nao, 1, 3);
         }},
        {" MakeQfg: not GetGUDEf:1\n",
         [](const double*, const double*) {
             // Nine matrices, one for each pair of the three directions; makexfgh below needs 27,
             // one for each triple.
             std::vector<double> q(size_t(nmo) * nmo * 9);
             makeqfg(q.data(), 0.1, 0.2, nmo, nao, 3);
         }},
        {" MakeDDfg: not GetGUDEf:1\n",
         [](const double* c, const double*) {
             std::vector<double> dd(size_t(nao) * nao * 9);
             makeddfg(dd.data(), 0.1, 0.1, c, nocc, nmo, nao, 3);
         }},
        {" CompXfgh: not GetGUDEf:1\n",
         [](const double*, const double*) {
             std::vector<double> x(size_t(nmo) * nmo * 27);
             makexfgh(x.data(), 0.1, 0.1, 0.1, nmo, nao, 3);
         }},
    };
    for (const auto& k : cases) {
        // Each builder ends its own child process, so the parent goes on to the next case with the
        // store still empty.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                k.run(c_.data(), eps_.data());
            },
            ::testing::ExitedWithCode(kAbnormal), k.message)
            << k.message;
    }
}
