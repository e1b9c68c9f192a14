// The walk over the unique integrals of a computed shell quartet, shared by the consumers that
// take a quartet block straight from the engine instead of from the integral file.
#pragma once
#include <cmath>
#include <cstdint>

#include "input/molecule.h"
#include "integrals/rys2e.h"

namespace korvid {

// Every unique integral (ij|kl) of the block that shellquart left (shells, strides and offset as
// ERIOUT and SHLEXC describe them): j <= i within equal bra shells, l <= k within equal ket
// shells, and the ket pair not beyond the bra pair when the two pairs are the same shells. Those
// whose magnitude reaches the cut-off go to each(value, i, j, k, l), value unscaled and i, j, k, l
// basis-function numbers counted from 1, in the engine's shell order and in block order.
template <class Each>
inline void for_unique_integrals(const double* block, double cutoff, Each&& each) {
    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
    const double* g = block + SHLEXC.norgsh[0];
    const int a0 = NSHEL.kmin[A], b0 = NSHEL.kmin[B], c0 = NSHEL.kmin[C], d0 = NSHEL.kmin[D];
    const int ni = NSHEL.kmax[A] - a0 + 1, nj = NSHEL.kmax[B] - b0 + 1, nk = NSHEL.kmax[C] - c0 + 1,
              nl = NSHEL.kmax[D] - d0 + 1;
    const int fa = NSHEL.kloc[A], fb = NSHEL.kloc[B], fc = NSHEL.kloc[C], fd = NSHEL.kloc[D];
    int ab = 0;
    for (int a = 0; a < ni; ++a)
        for (int b = 0; b <= (iandj ? a : nj - 1); ++b) {
            ++ab;
            int cd = 0;
            const double* gab = g + a * s1 + b * s2;
            const int i = fa + a, j = fb + b;
            bool done = false;
            for (int c = 0; c < nk && !done; ++c)
                for (int d = 0; d <= (kandl ? c : nl - 1); ++d) {
                    if (same && ++cd > ab) {
                        done = true;
                        break;
                    }
                    const double v = gab[c * s3 + d * s4];
                    if (std::fabs(v) < cutoff) continue;
                    each(v, i, j, fc + c, fd + d);
                }
        }
}

}  // namespace korvid
