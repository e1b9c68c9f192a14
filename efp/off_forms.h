// Stand-ins for the fragment terms built by later work. Each stops the run with "... IS NOT
// AVAILABLE YET" when a deck asks for its term.
#pragma once

namespace korvid {

// Forces and torques on effective fragments in an FMO run (any gradient of a combined run).
[[noreturn]] void efpfmo_gradient_off();
// The fragment terms of a QM run that are not built: the interactions of two or more fragments,
// a covalent boundary (NBUFFMO), the induced dipoles of polarisable points, the fitted repulsive
// potential and the exchange repulsion of second-model orbitals with the QM region.
void efp_qm_terms_off();
// $TRUNCN DOPROJ: the truncation of the chosen orbitals and the decks punched from them.
[[noreturn]] void truncx_off();

}  // namespace korvid
