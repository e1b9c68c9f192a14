// The readers and routines that fill the records of core/records/contrl.h.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/contrl.h"

namespace korvid {

// Fills every $CONTRL default; a $FMO group raises ITOL and ICUT.
void contrl_defaults(bool fmo);
// Reads $CONTRL from the input unit; the nameio status.
int contrl_read(int ir);
// Completes and validates the values read; prints one message per violation and returns
// how many there were.
int contrl_check();

}  // namespace korvid
