// The MCSCF: the $MCSCF reader, the driver that alternates the CI step with an orbital converger,
// the canonical MCSCF orbitals and the AO density of an MCSCF wave function. The options live in
// core/records/mcscf.h.
#pragma once
#include <cstdint>

namespace korvid {

// Reads $MCSCF (input phase; again for every fragment calculation).
void mcin();
// The MCSCF wave function of the current geometry: the energy in FUNCT (0 when the iterations
// did not converge), the orbitals, natural orbitals and densities on the dictionary file.
void mcscf();
// Canonical MCSCF orbitals: with form set the standard Fock operator of the MCSCF density
// (record 16) is built; the orbitals are canonicalised within the core, active (where the CI
// allows) and virtual spaces, printed and punched.
void canmcv(int print, int form, int npunch, int norb, int ncore, int nact, int nvirt, int nocc);
// AO density of the one-particle density over the first m orbitals (record 68) and the orbitals
// (record 15): v n x n work, dao packed n(n+1)/2, p packed m(m+1)/2 work. mcaoden writes the
// result as record 16, mcaodbf only returns it.
void mcaoden(double* v, double* dao, double* p, int n, int m);
void mcaodbf(double* v, double* dao, double* p, int n, int m);

}  // namespace korvid
