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
#include "core/files.h"
#include "core/off_forms.h"
#include "spinorbit/so1e.h"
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
    beging(argc, argv);
    IOFILE.ir = 5, IOFILE.iw = 6, IOFILE.ip = 7, IOFILE.is = 8, IOFILE.ipk = 9;
    CIFILS = Cifils{};
    seqopn(5, "INPUT", "OLD", true, "FORMATTED");
    seqopn(6, "OUTPUT", "NEW", false, "FORMATTED");
    seqopn(7, "PUNCH", "NEW", false, "FORMATTED");
    timit(0);
    setpnrm();
    setrys();
    sethermite();
    INPUT_READERS.scfin = scfin;
    INPUT_READERS.intin = intin;
    INPUT_READERS.trfin = trfin;
    start();
    const int64_t l0 = valfm();
    int2eic(0);
    DRIVER_STEPS.propty = [](const char*) {};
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
    int2eic(1);
    normal_end(l0);
    ending();
    return 0;
}
