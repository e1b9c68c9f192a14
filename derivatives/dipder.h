// Nuclear derivatives of the dipole (and quadrupole) moment integrals over the whole basis, in
// the modes the gradient, Hessian, fragment and response code ask for, with their
// one-dimensional quadrature kernel and the nuclear term of a uniform field.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The mode word caltyp chooses what is done with the integrals:
//  "ZRF", "EFIELD" (and any other word): GRAD -= GNUCF D.d<mu>/dR . RFIELD (d1 the total density);
//  "DPAULI": GRAD += sum_c d_c . d<mu_c>/dR, d_c = d1, d2, d3 (centre of mass);
//  "DIPDM": tdip(c, k, A) = d mu_c / d R_Ak (9 nat words, nuclear part included, centre of mass);
//  "DIPINT", "DIPDINT", "DIPD2INT", "QUAINT", "QUADINT": xout(nfld, nxyz, n, n), the kept
//  components of the plain, first- or second-derivative integrals about the centre of mass,
//  summed over the processes; "QUAD2INT" stops. l2 is not referenced.
void dipder(const double* d1, const double* d2, const double* d3, double* tdip, int64_t l2, double* xout, int32_t n,
            int32_t nfld, int32_t nxyz, const Word8& caltyp);

// The "DPAULI" contraction with the dipole integrals taken about origin (3 doubles) rather than the
// centre of mass: GRAD += sum_c w_c . d<mu_c>/dR, this process's share.
void dipder_pauli(const double* w1, const double* w2, const double* w3, const double* origin);

// One-dimensional Gauss-Hermite sums of the pair in STV (scale T, centre P, shell centres, NI and
// NJ): the three overlap sums into STV and f(1..3, k) = the same with (x - C)^k, k = 1..m.
void fldxyz(double xc, double yc, double zc, double* f, int32_t m);

// DE(k, A) += Z_A RFIELD_k for every atom (de: 3 nat words).
void dnucz(double* de);

// The field directions of the extended response run (1 x, 2 y, 3 z): flag k set when it lies in
// the run's range of directions.
void checkfields(int32_t& fx, int32_t& fy, int32_t& fz);

}  // namespace korvid
