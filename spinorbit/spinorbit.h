// Transition moments and spin-orbit coupling between the states of one or more CI blocks
// (RUNTYP=TRANSITN).
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The transition-moment run: reads $TRANST, checks it, prints its options and runs the phases.
void trnmomx();

}  // namespace korvid
