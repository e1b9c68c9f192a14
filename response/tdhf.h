// RUNTYP=TDHF: frequency-dependent polarisabilities and first and second hyperpolarisabilities of
// a closed-shell Hartree-Fock molecule, and the two-electron response of non-symmetric densities
// that its solvers, the extended response package and the continuum's response terms share.
#pragma once
#include <cstdint>

namespace korvid {

// The run-type driver: reads $TDHF, runs the SCF and every response pass the input asks for.
void tdhfx();

// Two-electron response of non-symmetric densities. D and F are N x N, column-major, in the
// basis-function basis; ndim densities lie N*N words apart, and so do the results. For each
// density F += G(D) = J(D) - K(D)/2, J(D)(p,q) = sum_rs (pq|rs) D(r,s), K(D)(p,q) = sum_rs
// (pr|qs) D(r,s).
//
// From the stored integral list (a plain list: nopk must be 1), this process's share of it;
// buf and ix hold one record of nintmx integrals. The list is rewound at the end.
void f2nons(const double* d, double* f, double* buf, int32_t* ix, int64_t nintmx, int nopk, int ndim);
// The whole build: F (cleared first) receives G(D) of all ndim densities, from the stored list
// or, under DIRSCF, from integrals computed here, summed over the processes so that every
// process holds the same F. n is the number of basis functions. A direct build skips the shell
// quartets whose every contribution, by the Schwarz bound and the largest density element they
// meet, falls below the integral cut-off.
void gnons(const double* d, double* f, int n, int ndim);

}  // namespace korvid

namespace korvid {
// RUNTYP=TDHFX: one SCF, then the $TDHFX cards in order.
void tdhfxmain();
}  // namespace korvid
