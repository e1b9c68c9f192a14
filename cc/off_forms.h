// Stand-ins for the coupled-cluster programs that later work builds: each stops the run with a
// message saying the feature is not available yet; none of them computes anything.
#pragma once

#include "core/word.h"

namespace korvid {

// The quadruples corrections after CCSD (CCTYP=CCSD(TQ), CR-CC(Q)).
[[noreturn]] void drquads_off(int no, int nu, const double* eocc, const double* evir);

}  // namespace korvid
