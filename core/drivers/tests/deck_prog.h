// The start and the end that the test and benchmark programs running korvid's input phase on the
// deck in INPUT share: the program calls begin, installs the further input readers and steps it
// needs, calls input, runs its steps and checks, and returns end(l0).
#pragma once

#include <cstdint>

#include "core/drivers.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/input.h"
#include "integrals/integrals.h"
#include "scf/scf.h"
#include "spinorbit/so1e.h"

namespace korvid::deck_prog {

// The process, the unit numbers, INPUT, OUTPUT and PUNCH opened, the clocks, the constant tables,
// and the $SCF and $INTGRL readers.
inline void begin(int argc, char** argv) {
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
}

// The input phase and the integral buffers, with the property step left out (not what these
// programs look at); returns the pool's baseline mark for end.
inline int64_t input() {
    start();
    const int64_t l0 = valfm();
    int2eic(0);
    DRIVER_STEPS.propty = [](const char*) {};
    return l0;
}

// The normal end against the pool's mark l0; main returns what it returns.
inline int end(int64_t l0) {
    int2eic(1);
    normal_end(l0);
    ending();
    return 0;
}

}  // namespace korvid::deck_prog
