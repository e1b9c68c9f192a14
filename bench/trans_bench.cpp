// The integral transformation timed on its own: korvid's input phase and RHF energy on the deck in
// INPUT, then trfmcx with the arguments in TRFCALL ("print ncore nocc nmo fcmode"); prints the
// wall-clock seconds of the transformation alone ("TRANSFORMATION WALL SECONDS").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/files.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/input.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

using namespace korvid;

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    INPUT_READERS.trfin = trfin;
    const int64_t l0 = deck_prog::input();
    energx();
    // Default: all occupied orbitals, a frozen 1s core on every atom past helium, all MOs.
    int print = 0, ncore = 0, nocc = INFOA.na, nmo = INFOA.num, fcmode = 0;
    for (int a = 1; a <= INFOA.nat; ++a)
        if (INFOA.zan[a] > 2.5) ++ncore;
    if (const char* a = std::getenv("TRFCALL")) std::istringstream(a) >> print >> ncore >> nocc >> nmo >> fcmode;
    if (PAR.goparr()) pxj_sync(1);
    const auto t0 = std::chrono::steady_clock::now();
    trfmcx(print, ncore, nocc, nmo, fcmode, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    if (PAR.goparr()) pxj_sync(2);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (PAR.maswrk) std::printf("TRANSFORMATION WALL SECONDS %.3f\n", wall);
    std::fflush(stdout);
    return deck_prog::end(l0);
}
