// The model-core-potential spin-orbit matrices with the (I, J, K) tasks dealt out over the
// processes, started by pxjkick from mcp2e_parallel_test: every process must hold 1/P of the
// one-process matrices (the later sum of the replicated copies restores them). Each process
// prints "FAIL ..." for a broken expectation and "DONE <rank>" at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "integrals/tests/shell_fixture.h"
#include "pxj/pxj.h"
#include "spinorbit/mcp2e.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using testing_shells::ShellSpec;

// Builds a small two-atom basis, moves three extra shells out of the shell table into MMP2, then
// for each onecnt setting calls mcp2eint twice in the same process: first with PAR describing a
// lone process, then with the real process count and rank. Because every process computes its own
// reference, the comparison needs no messages between them.
int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR = Par{};
    IOFILE = Iofile{};
    OUTPUT = Output{};
    OUTPUT.itol = 20;
    const std::vector<testing_shells::Atom> atoms = {{9, 0.0, 0.1, -0.2}, {3, 0.3, 1.1, 2.4}};
    const std::vector<ShellSpec> basis = {{1, 1, {4.2, 0.9}, {0.4, 0.7}, {}}, {1, 0, {1.3, 0.35}, {-0.2, 0.9}, {0.5, 0.6}},
                                          {1, 3, {1.1}, {1.0}, {}},           {2, 1, {2.0, 0.5}, {0.5, 0.6}, {}},
                                          {2, 2, {0.7}, {1.0}, {}}};
    const std::vector<ShellSpec> core = {{1, 1, {25.0, 7.0}, {0.3, 0.8}, {}}, {1, 2, {6.0}, {1.0}, {}},
                                         {2, 1, {9.0}, {1.0}, {}}};
    std::vector<ShellSpec> all = basis;
    all.insert(all.end(), core.begin(), core.end());
    // The core shells go through the same shell table as the basis first, so the loop below can
    // copy their exponents, coefficients and locations from NSHEL. They follow the five basis
    // shells, as shells 6 to 8.
    testing_shells::build(atoms, all);
    // The core shells (atom by atom, as listed) into MMP2.
    MMP2 = Mmp2{};
    // Counts primitives from 1 across all core shells: with 2, 1 and 1 primitives, csfst becomes
    // 1, 3, 4.
    int prim = 1;
    for (int s = 1; s <= int(core.size()); ++s) {
        const int sh = int(basis.size()) + s, a = NSHEL.katom[sh];
        ++MMP2.ncsh[size_t(a)];
        MMP2.csfst[size_t(s)] = prim, MMP2.csnpr[size_t(s)] = NSHEL.kng[sh], MMP2.cstyp[size_t(s)] = NSHEL.ktype[sh];
        MMP2.csmin[size_t(s)] = NSHEL.kmin[sh], MMP2.csmax[size_t(s)] = NSHEL.kmax[sh], MMP2.csloc[size_t(s)] = NSHEL.kloc[sh];
        for (int g = 0; g < NSHEL.kng[sh]; ++g, ++prim) {
            const int p = NSHEL.kstart[sh] + g;
            // Only s and p coefficients are copied, which suffices while the core list holds just
            // those types; a d core shell would need ccd as well.
            MMP2.cex[size_t(prim)] = NSHEL.ex[size_t(p)], MMP2.ccs[size_t(prim)] = NSHEL.cs[size_t(p)];
            MMP2.ccp[size_t(prim)] = NSHEL.cp[size_t(p)];
        }
    }
    // Rebuilding puts NSHEL back to the basis alone, so nbf leaves out the core functions: 1 + 4 +
    // 6 + 1 + 3 = 15, and n3 = 675.
    const int nbf = testing_shells::build(atoms, basis);
    const size_t n3 = 3 * size_t(nbf) * nbf;
    const int comp[3] = {1, 1, 1};
    std::vector<int32_t> catom(Mmp2::kShells + 1);
    std::vector<double> gzero(Mmp2::kPrims + 1), ref(n3), rex(n3), res(n3), exch(n3);
    for (int onecnt : {0, 1}) {
        // Needed on every pass, since the previous one left PAR with the real process layout.
        PAR.parall = 0, PAR.nproc = 1, PAR.me = 0, PAR.maswrk = 1;
        mcp2eint(nbf, ref.data(), rex.data(), catom.data(), gzero.data(), comp, onecnt, false);
        PAR.parall = np > 1, PAR.nproc = np, PAR.me = me, PAR.maswrk = me == 0;
        mcp2eint(nbf, res.data(), exch.data(), catom.data(), gzero.data(), comp, onecnt, false);
        double big = 0, diff = 0;
        for (size_t i = 0; i < n3; ++i) {
            big = std::max(big, std::fabs(ref[i]));
            diff = std::max(diff, std::fabs(np * res[i] - ref[i]));
        }
        // Without this, two all-zero matrices would pass the comparison below.
        check(big > 1e-3, "onecnt " + std::to_string(onecnt) + ": a reference of zero");
        check(diff < 1e-10, "onecnt " + std::to_string(onecnt) + ": P x share differs by " + std::to_string(diff));
        // The launching test searches for this exact text for each rank and onecnt, so change both
        // together.
        std::printf("CASE rank %d onecnt %d\n", me, onecnt);
    }
    return pxj_prog::done();
}
