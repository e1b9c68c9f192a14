// One direct Fock build (RHF, Schwarz and density screening on, dynamic split, global sum) of a
// chain of water molecules in 6-31G(d), run under pxjkick. The master prints one line:
// "NP <processes> NBF <functions> WALL <seconds of the fastest of the repetitions>".
// Every process also prints "RANK <r> NINT <integrals used> NSKIP <blocks screened> CPU <s> OWN <s> SUM <s>"
// for its share of the last repetition: CPU and wall time of its own part, wall time of the sum.
// Arguments: water count (8), repetitions (2), load-balance kind (1 dynamic, 0 static).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/tests/direct_fixture.h"
#include "pxj/pxj.h"
#include "scf/direct.h"
#include "scf/off_forms.h"

using namespace korvid;

int main(int argc, char** argv) {
    pxj_pbeg(argc, argv);
    int np = 1, me = 0;
    pxj_nproc(np, me);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    PAR.parall = np > 1 ? 1 : 0;
    // The launcher appends its own arguments from "-pxj" on: only those before it are ours.
    int nargs = 1;
    while (nargs < argc && std::string(argv[nargs]) != "-pxj") ++nargs;
    const int nwater = nargs > 1 ? std::atoi(argv[1]) : 8;
    const int reps = nargs > 2 ? std::atoi(argv[2]) : 2;
    // Load balance: 1 shared task counter (the program's default), 0 fixed division.
    PAR.ibtyp = nargs > 3 ? std::atoi(argv[3]) : 1;
    pxj_memory(0.1);
    const testing_util::ScratchDir scratch("korvid_dbench_");
    const std::string dir = scratch.path();
    direct_testing::reset_run(dir, dir + "/aoints");
    SCFLINKS = ScfLinks{};
    int64_t words = 0;
    setfm(words);
    openda(0);
    const int n = direct_testing::water_chain(nwater);
    // A density that decays with the distance of the centres, as a molecular one does.
    std::vector<double> d = direct_testing::random_packed(n, 7);
    std::vector<int> centre(n + 1);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        for (int f = NSHEL.kloc[sh]; f <= NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh]; ++f)
            centre[f] = NSHEL.katom[sh];
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j < i; ++j) {
            double r2 = 0;
            for (int x = 0; x < 3; ++x) {
                const double dx = INFOA.c[centre[i]][x] - INFOA.c[centre[j]][x];
                r2 += dx * dx;
            }
            d[size_t(i) * (i - 1) / 2 + j - 1] *= std::exp(-0.1 * r2);
        }
    direct_setup(true);
    std::vector<double> f(d.size());
    double best = 1e30;
    int64_t nint = 0, nskip = 0;
    double cpu0 = 0, cpu1 = 0, own = 0, sum = 0;
    for (int r = 0; r < reps; ++r) {
        pxj_sync(2790);
        tsecnd(cpu0);
        const auto t0 = std::chrono::steady_clock::now();
        direct_fock("RHF", d.data(), nullptr, f.data(), nullptr, true, false, nint, nskip);
        const auto t1 = std::chrono::steady_clock::now();
        pxj_gsumf(2791, f.data(), int64_t(f.size()));
        const auto t2 = std::chrono::steady_clock::now();
        const double wall = std::chrono::duration<double>(t2 - t0).count();
        own = std::chrono::duration<double>(t1 - t0).count();
        sum = std::chrono::duration<double>(t2 - t1).count();
        best = std::min(best, wall);
        tsecnd(cpu1);
    }
    // The share of each process: integrals used and CPU seconds of the last build.
    // OWN is the wall time of the process's own share, SUM that of the global sum after it.
    std::printf("RANK %d NINT %lld NSKIP %lld CPU %.4f OWN %.4f SUM %.4f\n", me, (long long)nint, (long long)nskip,
                cpu1 - cpu0, own, sum);
    std::fflush(stdout);
    pxj_sync(2792);
    if (me == 0) std::printf("NP %d NBF %d WALL %.4f\n", np, n, best);
    std::fflush(stdout);
    closda("DELETE");
    pxj_pend(0);
    return 0;
}
