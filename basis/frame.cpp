/*
 * Supplies the common steps for adding contracted shells to a shell table: the append itself, the
 * primitive normalisation divisors and the contraction overlap sum. A caller appends a shell
 * first, uses the returned index to fill exponents and coefficients, divides by the root of vs to
 * vf, and last rescales with csum. The running counts live in the caller's Books and in the
 * destination.
 */
#include "basis/frame.h"

#include <cmath>

#include "input/molecule.h"

namespace korvid::basis_frame {

Dest nshel_dest() {
    Nshel& s = NSHEL;
    // NSHEL is filled from element 1, so this shift lets shared code index from 0.
    return Dest{&s.ex[1],     &s.cs[1],     &s.cp[1],    &s.cd[1],   &s.cf[1],  &s.kstart[1],
                &s.katom[1],  &s.ktype[1],  &s.kng[1],   &s.kloc[1], &s.kmin[1], &s.kmax[1],
                &s.nshell,    MXGTOT,       MXSH};
}

int32_t append_shell(const Dest& d, Books& b, int32_t code, int32_t n) {
    int32_t& nsh = *d.nshell;
    nsh += 1;
    if (nsh > d.mxsh) {
        b.ovfsh = 1;
        return 0;
    }
    const int32_t iat = INFOA.nat;
    b.ns[iat - 1] += 1;
    const int32_t k = nsh - 1;
    d.kmin[k] = b.t.minf[code - 1];
    d.kmax[k] = b.t.maxf[code - 1];
    d.kstart[k] = b.nprim + 1;
    d.katom[k] = iat;
    d.ktype[k] = b.t.nangm[code - 1];
    b.ityp[k] = code;
    d.kng[k] = n;
    d.kloc[k] = b.loc + 1;
    const int32_t first = b.nprim + 1;
    b.nprim += n;
    if (b.nprim > d.mxgtot) {
        b.ovfpr = 1;
        return 0;
    }
    b.loc += b.t.nbfs[code - 1];
    return first;
}

double vs(double a) { return PI32 / std::pow(2 * a, 1.5); }
double vp(double a) { return vs(a) * 0.5 / (2 * a); }
double vd(double a) { return vs(a) * 0.75 / ((2 * a) * (2 * a)); }
double vf(double a) { return vs(a) * 1.875 / ((2 * a) * (2 * a) * (2 * a)); }

double csum(const double* ex, const double* c, int32_t k0, int32_t n, int l) {
    static constexpr double w[4] = {1.0, 0.5, 0.75, 1.875};
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            const double a = ex[k0 + i] + ex[k0 + j];
            // Only the lower triangle is visited, so off-diagonal pairs count twice. The pi^1.5
            // factor is left out; callers multiply by PI32.
            const double fac = (i == j ? 1.0 : 2.0) * w[l];
            sum += fac * c[k0 + i] * c[k0 + j] / std::pow(a, 1.5 + l);
        }
    }
    return sum;
}

}  // namespace korvid::basis_frame
