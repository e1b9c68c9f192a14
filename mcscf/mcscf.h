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

// The CI Lagrangian of the GUGA CI just done, for its gradient: L(m, n) = sum_k h(m, k) g(n, k) +
// sum_k sum_{r>=s} w_rs (mk|rs) G(nk, rs) over the N orbitals of the distinct row table (w_rs 2
// for r != s, 1 for r = s), from the MO integrals (MOINTS: h in the first record, then (pq|rs))
// and the densities (WORK15: the two-particle elements G, then the one-particle g), written as
// dictionary record 404, N x N column-major (L(m, n) at (n-1) N + m). $LAGRAN chooses memory or
// the DASORT sort (NDAR, LDAR, NWORD, NOMEM). print > 0 prints the matrix; -5 prints nothing but
// errors.
void cilgrn(int32_t print);
// A matrix of rows x cols (leading dimension rows) in blocks of 8 columns.
void lgrout(const double* a, int rows, int cols);

}  // namespace korvid
