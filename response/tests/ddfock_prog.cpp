// The distributed-data Fock-like build on one or several processes against a plain contraction
// with libint2's integrals, over a table of small bases that give the shell-quadruple cases of the
// build (one shell; four distinct shells; repeated shells; all-s; s to d; L shells), with one and
// several densities, with and without Schwarz screening. DDLB=0 asks for static load balance.
// Prints "CHECK <basis> <ndens> <schwarz> <largest difference>" on the master, "DONE <rank>";
// for three densities also "OWN <basis> <matrices> <summed differences>" of a build in which each
// process asks for the matrices of its own items only and the arrays move in short runs.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "pxj/pxj.h"
#include "response/response_internal.h"
#include "scf/direct.h"
#include "scf/scf.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using testing_shells::build;

namespace {

using testing_shells::libint_full;

int one_shell() { return build({{8, 0.1, 0.2, 0.3}}, {{1, 3, {1.3, 0.4}, {0.6, 0.5}, {}}}); }
int four_s() {
    return build({{1, 0.0, 0.0, 0.0}, {1, 1.4, 0.0, 0.0}, {1, 0.3, 1.2, 0.0}, {1, -0.4, 0.5, 1.1}},
                 {{1, 1, {3.4, 0.62, 0.17}, {0.15, 0.53, 0.44}, {}},
                  {2, 1, {1.1}, {1.0}, {}},
                  {3, 1, {0.5, 0.12}, {0.7, 0.4}, {}},
                  {4, 1, {2.2}, {1.0}, {}}});
}
int s_to_d() {
    return build({{6, 0.1, -0.2, 0.3}, {1, 1.5, 0.6, -0.8}},
                 {{1, 1, {12.0, 2.1}, {0.4, 0.7}, {}},
                  {1, 2, {3.1, 0.7}, {0.5, 0.6}, {}},
                  {1, 3, {0.9}, {1.0}, {}},
                  {2, 1, {0.8}, {1.0}, {}},
                  {2, 3, {1.4}, {1.0}, {}}});
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.parall = np > 1 ? 1 : 0;
    PAR.maswrk = me == 0 ? 1 : 0;
    if (const char* lb = std::getenv("DDLB")) PAR.ibtyp = std::atoi(lb);
    ENDPAUSE = 0;
    pxj_memory(2.0);
    pxj_output(0);
    const testing_util::ScratchDir scratch("ddfock");
    const std::string dir = scratch.path();
    direct_testing::reset_run(dir, dir + "/aoints");
    OUTPUT.nprint = -5;
    int64_t words = 0;
    setfm(words);
    korvid::libint_ref::initialize();
    struct Case {
        const char* name;
        int (*make)();
    };
    const Case cases[] = {{"one_shell", one_shell}, {"four_s", four_s}, {"s_to_d", s_to_d},
                          {"water_631gd", direct_testing::water_631gd}};
    for (const Case& c : cases) {
        openda(0);
        const int n = c.make();
        for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        SHLT.cutoff = 1e-20;
        const std::vector<double> eri = libint_full(n);
        auto g = [&](int i, int j, int k, int l) { return eri[((size_t(i) * n + j) * n + k) * n + l]; };
        for (int ndens : {1, 3}) {
            std::mt19937 rng(11u + unsigned(ndens));
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            std::vector<std::vector<double>> dens(size_t(ndens), std::vector<double>(size_t(n) * n));
            for (auto& d : dens)
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j <= i; ++j) d[size_t(i) * n + j] = d[size_t(j) * n + i] = u(rng);
            std::vector<int> all;
            for (int k = 0; k < ndens; ++k) all.push_back(k);
            for (int schwarz : {0, 1}) {
                INTOPT.schwrz = schwarz;
                if (schwarz) direct_setup(true);
                std::vector<std::vector<double>> fock;
                int64_t nint = 0, nskip = 0;
                dd_fock_build(dens, n, fock, all, nint, nskip);
                double worst = 0;
                for (int k = 0; k < ndens; ++k)
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j) {
                            double f = 0;
                            for (int l = 0; l < n; ++l)
                                for (int s = 0; s < n; ++s)
                                    f += dens[size_t(k)][size_t(s) * n + l] * (g(i, j, l, s) - 0.5 * g(i, l, j, s));
                            worst = std::max(worst, std::fabs(f - fock[size_t(k)][size_t(j) * n + i]));
                        }
                if (PAR.maswrk)
                    std::printf("CHECK %s %d %d %.3e %lld\n", c.name, ndens, schwarz, worst, (long long)nint);
            }
            if (ndens == 3) {
                // Each process asks only for the matrices of its own items (none on some), and the
                // arrays move in runs of two columns, which split the columns of one function
                // (three densities) between runs.
                INTOPT.schwrz = 0;
                std::vector<int> own;
                for (int k = 0; k < ndens; ++k)
                    if ((me + k) % np == 0) own.push_back(k);
                std::vector<std::vector<double>> fock;
                int64_t nint = 0, nskip = 0;
                dd_fock_build(dens, n, fock, own, nint, nskip, 2 * int64_t(n) + 1);
                double worst = 0;
                for (int k = 0; k < ndens; ++k) {
                    const bool mine = std::find(own.begin(), own.end(), k) != own.end();
                    if (!mine) continue;
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j) {
                            double f = 0;
                            for (int l = 0; l < n; ++l)
                                for (int s = 0; s < n; ++s)
                                    f += dens[size_t(k)][size_t(s) * n + l] * (g(i, j, l, s) - 0.5 * g(i, l, j, s));
                            worst = std::max(worst, std::fabs(f - fock[size_t(k)][size_t(j) * n + i]));
                        }
                }
                // Summed over the processes: the matrices checked and their largest differences.
                double sums[2] = {double(own.size()), worst};
                if (np > 1) pxj_gsumf(2499, sums, 2);
                if (PAR.maswrk) std::printf("OWN %s %.0f %.3e\n", c.name, sums[0], sums[1]);
            }
        }
        closda("DELETE");
    }
    korvid::libint_ref::finalize();
    return pxj_prog::done();
}
