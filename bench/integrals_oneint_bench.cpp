// S, T and V over all shell pairs of a water cluster in 6-31G(d): korvid's code and libint2's
// one-body engine on the same molecule, same machine, same run. Compare the two times.
#include <benchmark/benchmark.h>

#include <libint2.hpp>

#include <vector>

#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::ShellSpec;

// 27 waters on a 3x3x3 grid, 5.5 bohr apart: 513 Cartesian basis functions.
int water_cluster() {
    std::vector<testing_shells::Atom> atoms;
    std::vector<ShellSpec> shells;
    const std::vector<double> hs = {18.7311370, 2.8253937, 0.6401217}, hc = {0.03349460, 0.23472695, 0.81375733};
    // Atoms are numbered from 1 in the order they are pushed, three to a water: the oxygen, then
    // its two hydrogens. Shells name their centre by this number, so the pushes and the counter
    // must stay in step.
    int a = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const double x = 5.5 * i, y = 5.5 * j, z = 5.5 * k;
                atoms.push_back({8, x, y, z + 0.2217});
                atoms.push_back({1, x, y + 1.4309, z - 0.8867});
                atoms.push_back({1, x, y - 1.4309, z - 0.8867});
                const int o = ++a;
                shells.push_back({o, 1, {5484.67170, 825.234950, 188.046960, 52.9645000, 16.8975700, 5.79963530},
                                  {0.00183110, 0.01395010, 0.06844510, 0.23271430, 0.47019300, 0.35852090}, {}});
                // Type 0 carries two coefficient lists, s and p, over the same exponents. Per
                // water the oxygen gives 1 + 4 + 4 + 6 = 15 functions and each hydrogen 2, so 19 x
                // 27 = 513.
                shells.push_back({o, 0, {15.5396160, 3.59993360, 1.01376180}, {-0.1107775, -0.1480263, 1.1307670},
                                  {0.0708743, 0.3397528, 0.7271586}});
                shells.push_back({o, 0, {0.2700058}, {1.0}, {1.0}});
                shells.push_back({o, 3, {0.8}, {1.0}, {}});
                for (int h = 0; h < 2; ++h) {
                    const int ha = ++a;
                    shells.push_back({ha, 1, hs, hc, {}});
                    shells.push_back({ha, 1, {0.1612778}, {1.0}, {}});
                }
            }
    return testing_shells::build(atoms, shells);
}

void BM_korvid_one_electron(benchmark::State& state) {
    OUTPUT = Output{};
    const int n = water_cluster();
    // Length of a packed triangle: 513 x 514 / 2 = 131841 elements.
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), s(l2), t(l2);
    for (auto _ : state) {
        one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
        benchmark::DoNotOptimize(h.data());
    }
    state.counters["functions"] = n;
}

void BM_libint2_one_electron(benchmark::State& state) {
    // Must come first: the loops below take shells, centres and charges from the global tables
    // NSHEL and INFOA, which count from 1.
    const int n = water_cluster();
    libint2::initialize();
    std::vector<libint2::Shell> shells;
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        const int a = NSHEL.katom[ish];
        const std::array<double, 3> o = {INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2]};
        // A combined shell becomes separate s and p shells with the same exponents; otherwise the
        // angular momentum is the type less one, so type 3 gives l = 2.
        std::vector<int> ls = (NSHEL.ktype[ish] == 2 && NSHEL.kmin[ish] == 1) ? std::vector<int>{0, 1}
                                                                                 : std::vector<int>{NSHEL.ktype[ish] - 1};
        for (int l : ls) {
            libint2::svector<double> ex, c;
            for (int p = NSHEL.kstart[ish]; p < NSHEL.kstart[ish] + NSHEL.kng[ish]; ++p) {
                ex.push_back(NSHEL.ex[p]);
                // Unit coefficients keep the number of primitives, but the contracted integrals
                // then differ from those of the real basis: compare the times, not the values.
                c.push_back(1.0);
            }
            // The false flag asks for Cartesian functions, so a d shell has six components, as in
            // the count of 513.
            shells.push_back(libint2::Shell(ex, {{l, false, c}}, o));
        }
    }
    std::vector<std::pair<double, std::array<double, 3>>> q;
    for (int a = 1; a <= INFOA.nat; ++a) q.push_back({INFOA.zan[a], {INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2]}});
    // The limits cover the largest shells of this basis: 6 primitives in the oxygen core, l = 2 in
    // the d shell.
    libint2::Engine es(libint2::Operator::overlap, 6, 2), et(libint2::Operator::kinetic, 6, 2),
        ev(libint2::Operator::nuclear, 6, 2);
    // The nuclear operator needs its point charges before the first compute call.
    ev.set_params(q);
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < shells.size(); ++i)
            for (size_t j = 0; j <= i; ++j)
                for (libint2::Engine* e : {&es, &et, &ev}) {
                    e->compute(shells[i], shells[j]);
                    // The result pointer is null when the engine screens out the whole pair, so it
                    // is tested before reading. One integral per block is enough to keep the work
                    // observable.
                    if (e->results()[0]) sum += e->results()[0][0];
                }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["functions"] = n;
    libint2::finalize();
}

BENCHMARK(BM_korvid_one_electron)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libint2_one_electron)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvid

BENCHMARK_MAIN();
