// A run of korvid's input phase and energy on the deck in INPUT, then the $CPHF reader and the
// response step of an analytic Hessian, with a record 67 of zeros standing in for the integral
// derivative terms. Prints "RECORDS" with whether records 3, 4 and 251 exist afterwards, and
// "DONE <rank>".
#include <cstdio>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "response/response.h"
#include "scf/scf.h"

using namespace korvid;

int main(int argc, char** argv) {
    beging(argc, argv);
    IOFILE.ir = 5, IOFILE.iw = 6, IOFILE.ip = 7, IOFILE.is = 8, IOFILE.ipk = 9;
    CIFILS = Cifils{};
    seqopn(5, "INPUT", "OLD", true, "FORMATTED");
    seqopn(6, "OUTPUT", "NEW", false, "FORMATTED");
    seqopn(7, "PUNCH", "NEW", false, "FORMATTED");
    TMVALS.tim0 = 0, TMVALS.tim = 0;
    timit(0);
    setpnrm();
    setrys();
    sethermite();
    INPUT_READERS.scfin = scfin;
    INPUT_READERS.intin = intin;
    start();
    const int64_t l0 = valfm();
    int2eic(0);
    DRIVER_STEPS.propty = [](const char*) {};
    energx();
    cpinp();
    const int nat = INFOA.nat;
    std::vector<double> rec67(size_t(3 * nat + 9 * nat * (nat + 1) / 2), 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), rec67.data(), int64_t(rec67.size()), 67, 0);
    cphfx();
    auto has = [](int n) { return IOFILE.dir()[n - 1] != -1 ? 1 : 0; };
    std::printf("RECORDS %d %d %d\n", has(3), has(4), has(251));
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    int2eic(1);
    normal_end(l0);
    ending();
    return 0;
}
