// Throughput and latency of the message-passing layer, run through pxjkick:
//   pxjkick NPROC pxj_bench
// Rank 0 prints one table row per measurement. Compare the bandwidths with the loopback link
// (for instance a plain TCP stream between two processes) rather than reading them alone.
#include <chrono>
#include <cstdio>
#include <vector>

#include "pxj/pxj.h"

using namespace korvid;

namespace {
int np = 1, me = 0;

double seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Runs body reps times between barriers; returns seconds per repetition as seen by rank 0.
template <class F>
double timed(int reps, F body) {
    pxj_sync(9001);
    double t0 = seconds();
    for (int i = 0; i < reps; ++i) body();
    pxj_sync(9002);
    return (seconds() - t0) / reps;
}

void row(const char* what, double bytes, double sec) {
    if (me != 0) return;
    if (bytes > 0)
        std::printf(" %-34s %3d %12.0f %12.2f %10.1f\n", what, np, bytes, sec * 1e6, bytes / sec / 1e6);
    else
        std::printf(" %-34s %3d %12s %12.2f %10s\n", what, np, "-", sec * 1e6, "-");
}
}  // namespace

int main(int argc, char** argv) {
    pxj_pbeg(argc, argv);
    pxj_nproc(np, me);
    pxj_output(0);
    pxj_memory(64.0);
    if (me == 0)
        std::printf(" %-34s %3s %12s %12s %10s\n %s\n", "operation", "np", "bytes", "us per op", "MB/s",
                    "-------------------------------------------------------------------------------");

    double one = 1.0;
    row("global sum, 1 real (latency)", 0, timed(2000, [&] { pxj_gsumf(0, &one, 1); }));
    std::vector<double> big(1310720, 1.0);
    row("global sum, 10 MiB", 8.0 * big.size(), timed(20, [&] { pxj_gsumf(0, big.data(), int64_t(big.size())); }));
    row("broadcast, 10 MiB", 8.0 * big.size(), timed(20, [&] { pxj_bcast(0, 'F', big.data(), int64_t(big.size()), 0); }));
    int32_t tag = 1;
    row("barrier", 0, timed(2000, [&] { pxj_sync(tag); }));

    // The link itself: ranks pair up and stream 16 MB one way.
    std::vector<char> raw(16000000, 'x');
    if (np > 1 && me < np / 2 * 2) {
        double tl = timed(10, [&] {
            if (me % 2 == 0)
                pxj_send(raw.data(), int64_t(raw.size()), me + 1);
            else
                pxj_recv(raw.data(), int64_t(raw.size()), me - 1);
        });
        row("point to point 16 MB (the link)", double(raw.size()), tl);
    }

    pxj_dlbreset();
    int64_t task;
    double t = timed(5000, [&] { pxj_dlbnext(task); });
    row("task counter, all ranks at once", 0, t / 1.0);

    // Each rank moves the block owned by the next rank: 1000 x 2000 reals, 16 MB, cut in pieces.
    const int rows = 1000, per = 2000;
    int h;
    pxj_create(rows, per * np, h);
    std::vector<double> block(size_t(rows) * per, 2.0);
    const int owner = (me + 1) % np;
    const int jlo = owner * per + 1, jhi = jlo + per - 1;
    double bytes = 8.0 * rows * per;
    double tp = timed(10, [&] { pxj_put(h, 1, rows, jlo, jhi, block.data()); });
    row("put 16 MB per rank (per rank)", bytes, tp);
    double tg = timed(10, [&] { pxj_get(h, 1, rows, jlo, jhi, block.data()); });
    row("get 16 MB per rank (per rank)", bytes, tg);
    double ta = timed(10, [&] { pxj_acc(h, 1, rows, jlo, jhi, block.data()); });
    row("accumulate 16 MB per rank", bytes, ta);
    std::vector<double> small(8);
    row("get 64 bytes (latency)", 64, timed(2000, [&] { pxj_get(h, 1, 8, jlo, jlo, small.data()); }));
    pxj_destroy(h);
    pxj_pend(0);
    return 0;
}
