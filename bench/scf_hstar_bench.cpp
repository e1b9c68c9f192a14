// hstar over a stored integral file of 300 basis functions (12 million integrals, two label words
// each) beside a plain read of the same records. The build should cost little more than the read:
// the ratio hstar/read is printed as a counter of the hstar case.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

constexpr int kN = 300;
constexpr int64_t kIntegrals = 12'000'000;  // at most; the count written is reported
constexpr int64_t kNintmx = 15000;

struct Setup {
    testing_util::ScratchDir dir{"scfbench"};  // the integral file, removed at the program's end
    int64_t written = 0;
    Setup() {
        setenv("AOINTS", (dir / "aoints").c_str(), 1);
        INFOA.num = kN;
        for (int i = 1; i <= kN; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        FILELINKS.labsiz = 2;
        IOFILE.is = 8;
        seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        // Canonical order, as the integral step writes them quartet after quartet; a random
        // fraction of the quartets survives, as screening leaves in a molecule of this size.
        const double total = double(kN) * (kN + 1) / 2 * (double(kN) * (kN + 1) / 2 + 1) / 2;
        const uint64_t keep = uint64_t(double(UINT32_MAX) * (double(kIntegrals) / total) * 1.02);
        uint64_t lcg = 12345;
        std::vector<double> buf(kNintmx);
        std::vector<int32_t> ix(2 * kNintmx);
        int32_t cnt = 0;
        for (int i = 1; i <= kN && written < kIntegrals; ++i)
            for (int j = 1; j <= i && written < kIntegrals; ++j)
                for (int k = 1; k <= i && written < kIntegrals; ++k) {
                    const int lmax = k == i ? j : k;
                    for (int l = 1; l <= lmax && written < kIntegrals; ++l) {
                        lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
                        if ((lcg >> 32) > keep) continue;
                        buf[cnt] = double(int64_t(lcg & 0xffff) - 32768) * 1e-6;
                        ix[2 * cnt] = (i << 16) | j;
                        ix[2 * cnt + 1] = (k << 16) | l;
                        ++written;
                        if (++cnt == kNintmx) {
                            pwrit(8, buf.data(), ix.data(), cnt, kNintmx);
                            cnt = 0;
                        }
                    }
                }
        pwrit(8, buf.data(), ix.data(), -cnt, kNintmx);
        seqrew(8);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

double g_read_seconds = 0;

void BM_PlainRead(benchmark::State& state) {
    setup();
    std::vector<double> buf(kNintmx);
    std::vector<int32_t> ix(2 * kNintmx);
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        seqrew(8);
        int32_t cnt = 0;
        do pread(8, buf.data(), ix.data(), cnt, kNintmx);
        while (cnt > 0);
        benchmark::DoNotOptimize(buf.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    g_read_seconds = total / double(runs);
    state.counters["integrals/s"] = benchmark::Counter(double(setup().written) * runs, benchmark::Counter::kIsRate);
}

void BM_Hstar(benchmark::State& state) {
    setup();
    const int64_t nx = int64_t(kN) * (kN + 1) / 2;
    std::vector<double> d(nx), f(nx), buf(kNintmx);
    std::vector<int32_t> ix(2 * kNintmx);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& x : d) x = u(rng);
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        hstar(d.data(), f.data(), buf.data(), ix.data(), kNintmx, IJPAIR.ia.data(), 1, 0);
        benchmark::DoNotOptimize(f.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    state.counters["integrals/s"] = benchmark::Counter(double(setup().written) * runs, benchmark::Counter::kIsRate);
    if (g_read_seconds > 0) state.counters["ratio_to_read"] = (total / double(runs)) / g_read_seconds;
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Hstar)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
