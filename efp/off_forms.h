// Stand-ins for the fragment terms built by later work: each stops the run with "... IS NOT
// AVAILABLE YET" when a deck asks for its term. The cases that have no sound form say why instead.
#pragma once

namespace korvid {

// The fragment terms of a QM run that are not built, and the covalent-boundary (NBUFFMO) cases
// that have no buffer rule at all (these say why and stop): the buffer with other wave functions,
// continua, quantum nuclei or FMO, and the exchange repulsion of second-model orbitals with the QM
// region.
void efp_qm_terms_off();

}  // namespace korvid
