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
#include "core/drivers/tests/deck_prog.h"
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

using namespace korvid;

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    INPUT_READERS.dftinp = dftinp;
    dft_install_hooks();
    DRIVER_STEPS.dftint = dftint;
    const int64_t l0 = deck_prog::input();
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
    return deck_prog::end(l0);
}
