// A run of korvid's input phase and energy on the deck in INPUT (a UHF or ROHF reference; the
// input phase takes no excitations with ROHF), then the TDDFT step called directly with
// UTDSTATES states at CNVTOL=1E-11. UTDMODE says what the step sees:
//   junk   records 19 and 21 (beta orbitals and orbital energies) overwritten by junk first: an
//          ROHF reference must not read them;
//   alpha  the reference renamed UHF, records 19 and 21 copies of 15 and 17 (the alpha set);
//   asis   the records the SCF left.
// Prints "CHECK w<k> <excitation energy>" and "CHECK f<k> <squared transition dipole>" for each
// state and "DONE".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "core/tables.h"
#include "dft/dft.h"
#include "dft/scfstep.h"
#include "dft/tddft.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "scf/scf.h"
#include "spinorbit/so1e.h"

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
    INPUT_READERS.dftinp = dftinp;
    dft_install_hooks();
    DRIVER_STEPS.dftint = dftint;
    start();
    const int64_t l0 = valfm();
    int2eic(0);
    DRIVER_STEPS.propty = [](const char*) {};
    energx();

    const std::string mode = std::getenv("UTDMODE") ? std::getenv("UTDMODE") : "asis";
    const int nao = INFOA.num, nmo = INFOA.nqmt;
    if (mode == "junk") {
        const std::vector<double> c(size_t(nao) * nmo, 0.37), e(static_cast<size_t>(nmo), -0.29);
        dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(nao) * nmo, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), nmo, 21, 0);
    } else if (mode == "alpha") {
        std::vector<double> c(size_t(nao) * nmo), e(static_cast<size_t>(nmo));
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(nao) * nmo, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), e.data(), nmo, 17, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(nao) * nmo, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), nmo, 21, 0);
        WFNOPT.scftyp = Word8("UHF");
    }
    INFOTD = Infotd{};
    INFOTD.nstate = std::getenv("UTDSTATES") ? std::atoi(std::getenv("UTDSTATES")) : 3;
    INFOTD.cnvtol = 1.0e-11;
    wfntddft();
    flshbf(6);
    if (PAR.maswrk) {
        const int ns = std::min<int>(INFOTD.nstate, int(ENRGYS.w[115]) - 1);
        for (int k = 0; k < ns; ++k) {
            const double* mu = INFOTD.trdip.data() + 3 * k;
            std::printf("CHECK w%d %.12f\nCHECK f%d %.12f\n", k + 1, ENRGYS.w[size_t(15 + k)], k + 1,
                        mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
        }
        std::printf("DONE\n");
        std::fflush(stdout);
    }
    int2eic(1);
    normal_end(l0);
    ending();
    return 0;
}
