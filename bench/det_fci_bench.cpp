// The determinant full CI timed: korvid's input phase and SCF on the deck in INPUT (CITYP=ZEDET),
// then the CI step of the wave function with its clocks: "CI WALL SECONDS" for the whole CI
// (input, transformation, full-CI step, printout), "DAVIDSON WALL SECONDS" and "PASSES" of the
// diagonaliser, "SIGMA WALL SECONDS" and "SIGMA VECTORS" of the sigma kernels.
#include <chrono>
#include <cstdio>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/trans.h"
#include "core/ci_steps.h"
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
    DRIVER_STEPS.wfnci = wfnci;
    CI_STEPS.zedeci = [](int32_t* nrnfg, int32_t* npflg) {
        nrnfg[4] = nrnfg[5] = 0;  // the CI alone, no densities
        if (PAR.goparr()) pxj_sync(1);
        DETSTAT = Detstat{};
        const auto t0 = std::chrono::steady_clock::now();
        zedeci(nrnfg, npflg);
        if (PAR.goparr()) pxj_sync(2);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (PAR.maswrk) {
            std::printf("CI WALL SECONDS %.4f\n", wall);
            std::printf("DAVIDSON WALL SECONDS %.4f PASSES %lld\n", DETSTAT.davci_wall,
                        (long long)DETSTAT.davci_passes);
            std::printf("SIGMA WALL SECONDS %.4f SIGMA VECTORS %lld\n", DETSTAT.sigma_wall,
                        (long long)DETSTAT.sigma_vectors);
            std::printf("ENERGY %.10f\n", ENRGYS.w[3]);
        }
        std::fflush(stdout);
    };
    energx();
    return deck_prog::end(l0);
}
