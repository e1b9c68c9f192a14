// Stand-ins for the coupled-cluster programs that later work builds: each stops the run with a
// message saying the feature is not available yet; none of them computes anything.
#pragma once

#include "core/word.h"

namespace korvid {

// The iterations and triples of the distributed CCSD(T), after its memory report.
[[noreturn]] void cc_parallel_off(int no, int nu, double* eocc, double* evir);
// The quadruples corrections after CCSD (CCTYP=CCSD(TQ), CR-CC(Q)).
[[noreturn]] void drquads_off(int no, int nu, const double* eocc, const double* evir);
// The ground-state lambda, left states, densities and properties after EOM-CCSD (CCPRP, CCPRPE).
// The triples corrections of CR-EOM and CR-CCL after the EOM-CCSD states.
// The CISD states and the MMCC(2,3) variant III of the triples step (MTRIP 2, 3 and 4).
[[noreturn]] void mmcc_cisd_off();
// The phases of the open-shell run after the CCSD: the similarity-transformed Hamiltonian, the
// left equations and the CR-CC(2,3) correction.
[[noreturn]] void crccl_open_off();

}  // namespace korvid
