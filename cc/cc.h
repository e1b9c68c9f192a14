// Coupled cluster: the $CCINP reader, the coupled-cluster branch of the wave function, the
// closed-shell driver and the clean-up of its work files.
#pragma once

namespace korvid {

// Reads $CCINP for the run's current CCTYP into the shared records; stops on bad input.
void ccinp();
// The coupled-cluster branch of the wave-function dispatch (CCTYP not NONE).
void wfncc();
// One closed-shell calculation from the transformed integrals: ecc the total energy; ieom nonzero
// when the equation-of-motion program follows.
void ccdrvr(double& ecc, int ieom);
// Closes and deletes the coupled-cluster work files.
void ccfclo(int ieom);

}  // namespace korvid
