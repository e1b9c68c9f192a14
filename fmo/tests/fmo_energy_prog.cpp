// The input phase on the fragment deck in INPUT and the whole fragment run, then the energy a
// geometry search or any later step would take from it: "@ENERGY <FUNCT energy> <ENRGYS word 3>"
// from every process, then "DONE <rank>".
#include <cstdio>

#include "core/daf.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/energy.h"
#include "fmo/fmo.h"
#include "geometry/geometry.h"
#include "fmo/fmo_internal.h"
#include "pxj/pxj.h"

using namespace korvid;

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    // The monomers after the first sweep start from their orbitals of the sweep before.
    DRIVER_STEPS.orthdn = orthdn;
    const int64_t l0 = deck_prog::input();
    fmox(0);
    std::printf("@ENERGY %d %.12f %.12f\n", int(PAR.me), FUNCT.e, ENRGYS.w[3]);
    std::fflush(stdout);
    pxj_sync(1);
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    return deck_prog::end(l0);
}
