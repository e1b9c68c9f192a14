// Run under pxjkick by the parallel grid test: with the task counter every process builds the whole
// grid and forms the weights of the blocks the counter gives it; every process must end with the
// grid one process builds alone, bit for bit (points, weights, blocks), also when one process comes
// late and the others form all the weights. Prints "FAIL ..." for each broken expectation and
// "DONE <rank>" at the end.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/frames.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Water with a ghost atom beside it (a ghost carries points but no cell), C1.
void molecule() {
    INFOA = Infoa{};
    const double atoms[4][4] = {{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {1.0, 0, -1.42, 0.94}, {0.0, 2.5, 0.3, 0.1}};
    for (int k = 0; k < 4; ++k) {
        INFOA.zan[k + 1] = atoms[k][0];
        INFOA.c[k + 1] = {atoms[k][1], atoms[k][2], atoms[k][3]};
    }
    INFOA.nat = 4;
    SYMTRY.nt = 1;
    SYMMOL.group = Word8("C1");
    SYMMOL.naxis = 0;
    RUNOPT = Runopt{};
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFTEXC = Dftexc{};
}

void compare(int nrad, int nleb, bool boxed, int late) {
    molecule();
    DFGRID.nrad = nrad;
    DFLEB.nleb[1] = nleb;
    PAR.nproc = 1, PAR.me = 0, PAR.parall = 0;
    dftset(0, false, boxed);
    const MolGrid alone = DFT_GRID;
    PAR.nproc = np, PAR.me = me, PAR.parall = np > 1 ? 1 : 0;
    PAR.ibtyp = 1;
    if (me == late) usleep(300000);
    dftset(0, false, boxed);
    const MolGrid& g = DFT_GRID;
    const std::string tag = " NRAD=" + std::to_string(nrad) + " NLEB=" + std::to_string(nleb) +
                            (boxed ? " boxed" : " walk order") + (late >= 0 ? " one late" : "");
    check(g.dynamic == (np > 1), "whole grid on every process" + tag);
    check(same(g.x, alone.x) && same(g.y, alone.y) && same(g.z, alone.z), "points" + tag);
    check(same(g.w, alone.w), "weights" + tag);
    check(same(g.wq, alone.wq) && same(g.atom, alone.atom), "quadrature weights or atoms" + tag);
    check(same(g.bstart, alone.bstart), "blocks" + tag);
    check(!g.w.empty(), "no points" + tag);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.maswrk = me == 0 ? 1 : 0;
    pxj_memory(1.0);  // the task counter lives in the distributed memory's server
    compare(24, 110, true, -1);
    compare(48, 194, true, -1);
    compare(48, 194, true, np - 1);
    compare(24, 110, false, -1);
    return pxj_prog::done();
}
