// The localized-orbital polarisabilities ($LOCAL POLDCM, POLDYN, POLAPP): the coupled-perturbed
// response to a uniform field split over the localized orbitals.
#pragma once

namespace korvid {

// After the localisation and its identification: the analytic tensors of the wave function.
void lpolx();
// The same tensors by finite fields (POLNUM), the wave function recomputed in each field.
void polnmm();

}  // namespace korvid
