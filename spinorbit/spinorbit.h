// Transition moments and spin-orbit coupling between the states of one or more CI blocks
// (RUNTYP=TRANSITN).
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The transition-moment run: reads $TRANST, checks it, prints its options and runs the phases.
void trnmomx();

// The three dipole-velocity matrices <n|d/dq|m> (n >= m, packed by rows: n(n-1)/2 + m) over the
// Cartesian basis, shells up to g. word is EXETYP ("DEBUG" or "DIPVEL" prints them).
void dipvel(const Word8& word, double* dx, double* dy, double* dz, int num, int64_t l2);

}  // namespace korvid
