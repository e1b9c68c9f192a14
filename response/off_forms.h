// Stand-ins for what the TDHF passes call in subsystems not built yet: the semi-empirical
// two-electron response and dipole matrix, and the continuum (PCM) terms. The continuum is off
// until it exists (its run switch reads 0), so its stand-ins are reached only by a deck that asks
// for the continuum form of gamma (INIG=2); each stops the run saying what is not available.
#pragma once

namespace korvid {

// The TDHF response of a semi-empirical wave function (mpcfns, hmu).
[[noreturn]] void mpcfns_off();
// The third-order charge-compensation terms of the continuum's gamma (wd3xmat).
[[noreturn]] void pcm_response_off();
// The continuum form of the second-order orbital-energy matrix (fhpept, fhpeps; INIG=2).
[[noreturn]] void fhpept_off();
// Gamma by coupled-perturbed HF with continuum terms (gampcm; INIG=2).
[[noreturn]] void gampcm_off();

}  // namespace korvid
