// Nuclear derivatives of the p.V.p matrix <grad mu | V | grad nu>: the part through the basis
// functions (dpvpint) and the part through the charge centres of V (hfpvp).
#pragma once
#include <cstdint>

namespace korvid {

// With RELWFN=RESC both fill fd: 3 NAT packed matrices of l2 words (x, y, z of atom 1, then of
// atom 2, ...). hfpvp clears fd first; dpvpint completes it, sums it over the processes and, when
// unit 30 is open, writes matrix t (t = 3(a-1)+k) to its record 6 NAT + t through ioda. With any
// other method both add (1/4c^2) sum P d<grad mu|V|grad nu> to GRAD of this process instead.
void hfpvp(const double* p, double* fd, int64_t l2);
void dpvpint(const double* p, double* fd, int64_t l2, int32_t* ioda = nullptr);

// G(i,j) = 2 ai D(i+1,j) - (i-1) D(i-1,j) for bra counts i = 1..lit and ket counts j = 1..ljt
// (0-based: row i holds power i); ld is the leading dimension of d and g.
void gderi(double* gx, double* gy, double* gz, const double* dx, const double* dy, const double* dz, int ld, int lit,
           int ljt, double ai);

}  // namespace korvid
