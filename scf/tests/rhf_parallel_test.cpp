// Convergers with several processes on loopback. Built twice: as the program that pxjkick runs
// (RHF_PARALLEL_PROG defined), where every process checks its results against a serial run and
// prints "FAIL ..." for each broken expectation and "DONE <rank>" at the end; and as the test that
// launches it at 1, 2 and 3 processes.
#ifdef RHF_PARALLEL_PROG

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/rafile.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/scf.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

std::vector<double> random_vec(size_t n, unsigned seed, double scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> v(n);
    for (auto& x : v) x = u(rng);
    return v;
}

// The error matrix with its columns shared out (above 150 functions) equals the serial one.
void error_matrix(int n, int ibtyp) {
    const size_t nn = size_t(n) * n, l2 = size_t(n) * (n + 1) / 2;
    const auto f = random_vec(nn, 1, 1.0), d = random_vec(l2, 2, 1.0), s = random_vec(nn, 3, 1.0);
    std::vector<double> serial(nn), split(nn, 7.0), v(n);
    PAR.parall = 0;
    diiser(f.data(), d.data(), s.data(), serial.data(), v.data(), n, int(nn), 1, 1);
    PAR.parall = np > 1 ? 1 : 0;
    PAR.ibtyp = ibtyp;
    diiser(f.data(), d.data(), s.data(), split.data(), v.data(), n, int(nn), 1, 1);
    double worst = 0;
    for (size_t i = 0; i < nn; ++i) worst = std::max(worst, std::abs(serial[i] - split[i]));
    const std::string tag = " N=" + std::to_string(n) + " IBTYP=" + std::to_string(ibtyp);
    // The sum over processes adds zeros to each element, so the result is the serial one exactly.
    check(worst == 0.0, "shared error matrix differs from serial by " + std::to_string(worst) + tag);
}

// Two DIIS steps interpolate; every process must hold the master's Fock matrix.
void interpolation() {
    const int n = 4, l2 = 10, nn = 16, maxit = 30;
    PAR.parall = np > 1 ? 1 : 0;
    DIISSO = Diisso{};
    std::vector<double> q(nn, 0.0), a(100), c(maxit), b(maxit * (maxit + 1) / 2), w1(nn), w2(n);
    std::vector<int32_t> ipvt(maxit), index(40, -1);
    for (int i = 0; i < n; ++i) q[i * n + i] = 1;
    int itdiis = 1, closed = 1;
    double derr = 0, dummy = 0;
    std::vector<double> f;
    for (int k = 0; k < 3; ++k) {
        f = random_vec(l2, 10 + k, 1.0);
        auto e = random_vec(nn, 20 + k, 0.1);
        diis(Word8("RHF"), 6, itdiis, q.data(), f.data(), &dummy, e.data(), &dummy, w1.data(), a.data(), c.data(),
             ipvt.data(), b.data(), index.data(), w2.data(), n, l2, nn, maxit, int(b.size()), 40, derr, closed, 0);
    }
    check(itdiis == 4, "DIIS stored " + std::to_string(itdiis - 1) + " iterations, not 3");
    std::vector<double> master = f;
    pxj_bcast(2601, 'F', master.data(), l2, 0);
    check(std::memcmp(master.data(), f.data(), l2 * sizeof(double)) == 0, "interpolated Fock matrix differs");
    diis(Word8("RHF"), 6, itdiis, q.data(), f.data(), &dummy, w1.data(), &dummy, w1.data(), a.data(), c.data(),
         ipvt.data(), b.data(), index.data(), w2.data(), n, l2, nn, 1, int(b.size()), 40, derr, closed, 0);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    ENDPAUSE = 0;
    pxj_memory(0.01);  // the shared task counter lives in the distributed memory
    const testing_util::ScratchDir scratch("rhfpar");
    const std::string d = scratch.path();
    setenv("DASORT", (d + "/job.F20").c_str(), 1);
    error_matrix(150, 1);
    error_matrix(151, 1);
    error_matrix(157, 0);
    interpolation();
    unlink((d + "/job.F20").c_str());
    return pxj_prog::done();
}

#else

#include <gtest/gtest.h>

#include <string>

#include "pxj/testing/clean_run.h"

namespace {

using korvid::testing::LaunchResult;

class ConvergersOnProcesses : public ::testing::TestWithParam<int> {};

TEST_P(ConvergersOnProcesses, EveryProcessHoldsTheSerialResult) {
    const int np = GetParam();
    const LaunchResult r = korvid::testing::run_under_pxjkick(PXJKICK_PATH, np, RHF_PARALLEL_PROG_PATH);
    EXPECT_TRUE(korvid::testing::ran_clean(r, np));
}

INSTANTIATE_TEST_SUITE_P(Processes, ConvergersOnProcesses, ::testing::Values(1, 2, 3));

}  // namespace

#endif
