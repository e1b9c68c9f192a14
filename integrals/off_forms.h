// Defaults of the switches the integral drivers query from other areas' records.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// Ninth word of SIMDAT: 0.
int32_t simdat_word9_off();

// Two-electron run: direct SCF and direct transformation switches of $SCF and $TRANS (false) and
// the property option word of $ELPOT (0).
bool dirscf_off();
bool dirtrf_off();
int32_t prpopt_off();
[[noreturn]] void direct_consumer_off();

}  // namespace korvid
