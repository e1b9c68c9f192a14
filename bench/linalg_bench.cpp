// The numerical library's wrappers against the bare BLAS/LAPACK calls they stand on.
// Pairs to compare: tftri / bare_congruence, mrarbr / bare_dgemm, gldiag(KDIAG) / bare_dsyev.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/blas.h"
#include "core/eigen.h"
#include "core/matrix.h"
#include "core/run.h"

namespace {

using namespace korvid;

// The fixed seed makes the values repeatable from run to run, and two cases that pass the same
// seed and length work on identical data.
std::vector<double> random_values(size_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> a(n);
    for (double& x : a) x = dist(gen);
    return a;
}

void mrarbr_bench(benchmark::State& state) {
    const int n = int(state.range(0));
    // Seeds 1 and 2 are also used by bare_dgemm, so both time the same product.
    const auto a = random_values(size_t(n) * n, 1), b = random_values(size_t(n) * n, 2);
    std::vector<double> c(size_t(n) * n);
    for (auto _ : state) {
        mrarbr(a.data(), n, n, n, b.data(), n, n, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    }
}

void bare_dgemm(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto a = random_values(size_t(n) * n, 1), b = random_values(size_t(n) * n, 2);
    std::vector<double> c(size_t(n) * n);
    // The Fortran interface takes its scalars by address, hence the named constants. With a zero
    // beta, dgemm ignores the old contents of c.
    const double one = 1, zero = 0;
    for (auto _ : state) {
        dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n);
        benchmark::DoNotOptimize(c.data());
    }
}

void tftri_bench(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto f = random_values(size_t(n) * (n + 1) / 2, 3), t = random_values(size_t(n) * n, 4);
    // The result is a packed triangle, 20100 elements for n = 200, and the scratch is a single
    // vector of n, whereas bare_congruence holds two full squares.
    std::vector<double> h(size_t(n) * (n + 1) / 2), wrk(n);
    for (auto _ : state) {
        tftri(h.data(), f.data(), t.data(), wrk.data(), n, n, n);
        benchmark::DoNotOptimize(h.data());
    }
}

// T^T F T with F already square: the two products tftri is made of.
void bare_congruence(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto f = random_values(size_t(n) * n, 3), t = random_values(size_t(n) * n, 4);
    std::vector<double> w(size_t(n) * n), h(size_t(n) * n);
    const double one = 1, zero = 0;
    for (auto _ : state) {
        // First W = F T, then H = T^T W; the second product needs the finished W. F is not
        // symmetric here, which does not change the operation count of dgemm.
        dgemm_("N", "N", &n, &n, &n, &one, f.data(), &n, t.data(), &n, &zero, w.data(), &n);
        dgemm_("T", "N", &n, &n, &n, &one, t.data(), &n, w.data(), &n, &zero, h.data(), &n);
        benchmark::DoNotOptimize(h.data());
    }
}

void gldiag_bench(benchmark::State& state) {
    const int n = int(state.range(0));
    // The second benchmark argument selects the diagonalizer through global state, so it is put
    // back to 0 after the loop to keep the choice from reaching later cases.
    MACHSW.kdiag = int(state.range(1));
    const auto a0 = random_values(size_t(n) * (n + 1) / 2, 5);
    std::vector<double> a, wrk(8 * size_t(n)), eig(n), vec(size_t(n) * n);
    std::vector<int> iwrk(n);
    for (auto _ : state) {
        // Each repetition starts from the same matrix. The copy is inside the timed loop, as it is
        // in bare_dsyev.
        a = a0;
        int ierr = 0;
        gldiag(n, n, n, a.data(), wrk.data(), eig.data(), vec.data(), ierr, iwrk.data());
        benchmark::DoNotOptimize(vec.data());
    }
    MACHSW.kdiag = 0;
}

void bare_dsyev(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto p = random_values(size_t(n) * (n + 1) / 2, 5);
    std::vector<double> a0(size_t(n) * n);
    // Unpacks the triangle row by row into both halves of the square. For i = 2, j = 1 the running
    // index k is 4, and p[4] goes to a0[n + 2] and a0[2n + 1].
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) a0[size_t(j) * n + i] = a0[size_t(i) * n + j] = p[k];
    std::vector<double> a, w(n);
    int lwork = -1, info = 0;
    double q;
    // With lwork = -1 dsyev only reports its best workspace size in q and leaves the matrix alone;
    // the query stays outside the timed loop.
    dsyev_("V", "L", &n, a0.data(), &n, w.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> work(lwork);
    for (auto _ : state) {
        // dsyev overwrites its input with the eigenvectors, so without a fresh copy the next
        // repetition would diagonalize those instead.
        a = a0;
        dsyev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a.data());
    }
}

BENCHMARK(mrarbr_bench)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_dgemm)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(tftri_bench)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_congruence)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
// Each pair is {n, kdiag}. Only the kdiag = 0 rows, at the same three sizes, are the counterpart
// of bare_dsyev; kdiag = 3 runs at n = 200 alone.
BENCHMARK(gldiag_bench)
    ->Args({200, 0})->Args({500, 0})->Args({1000, 0})
    ->Args({200, 2})->Args({500, 2})->Args({1000, 2})
    ->Args({200, 3})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bare_dsyev)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
