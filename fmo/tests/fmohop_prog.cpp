// The input phase on the fragment deck in INPUT (a molecule cut at one bond), then, in place of
// the layer loop, the projector of the cut bond for monomer 1 and monomer 2 alone: each built and
// its one-electron integrals made, with fmohop in place of the embedding; prints
// "@HOP <monomer> <hybrid orbitals projected>". With HOP_NO_SHELL set, the shells of monomer 1's
// first atom are given to its second before fmohop, so that the atom that carries the hybrid
// orbitals has none. Then "DONE <rank>".
#include <cstdio>
#include <cstdlib>

#include "core/daf.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/records/molecule.h"
#include "fmo/fmo.h"
#include "fmo/fmo_internal.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

using namespace korvid;

namespace {

// In the one-electron driver, where the embedding of a fragment run goes: the projector alone.
void hop_only() {
    if (std::getenv("HOP_NO_SHELL") != nullptr && FMORUN.ifrun == 1)
        for (int s = 1; s <= NSHEL.nshell; ++s)
            if (NSHEL.katom[s] == 1) NSHEL.katom[s] = 2;
    fmohop();
}

void projector() {
    FMO_ONEEI.fmoesp = hop_only;
    FMORUN.ilayer = 1;
    for (int i = 1; i <= 2; ++i) {
        closda("DELETE");
        openda(0);
        FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = 0;
        makemol(i, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1);
        FMORUN.ifrun = i;
        FMORUN.istepf = 2;
        DRIVER_STEPS.oneei();
        if (PAR.maswrk) std::printf("@HOP %d %d\n", i, int(FMORUN.nhop));
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    const int64_t l0 = deck_prog::input();
    FMO_STEPS.layers = projector;
    fmox(0);
    std::fflush(stdout);
    pxj_sync(1);
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    return deck_prog::end(l0);
}
