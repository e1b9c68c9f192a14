// Stand-ins for the coupled-cluster programs that later work builds: each stops the run with a
// message saying the feature is not available yet; none of them computes anything.
#pragma once

namespace korvid {

// The distributed CCSD(T) of a run on several processes.
[[noreturn]] void cc_parallel_off(int no, int nu, double* eocc, double* evir);
// The triples and quadruples corrections (method codes above 2).
[[noreturn]] void cc_triples_off(int no, int nu, const double* eocc, const double* evir);
// The equation-of-motion program after the ground-state CCSD.
[[noreturn]] void eomdrv_off(double& ecc);
// The open-shell (ROHF-based) coupled-cluster driver.
[[noreturn]] void roccdrvr_off(double& ecc, int ieom);

}  // namespace korvid
