// Basis functions and their first and second derivatives at a block of points, for the gradient
// and the point-list services (the energy step has its own leaner form).
#pragma once
#include <cstddef>
#include <vector>

#include "core/records/molecule.h"

namespace korvid {

// Contraction coefficients of primitive k of a shell of the given type: c multiplies the shell's
// radial sum (the s part of an L shell, the p coefficient of a pure p shell), d the p part of an L
// or p shell (0 for the other types).
inline void primitive_coefficients(int type, bool lshell, int k, double& c, double& d) {
    c = 0, d = 0;
    switch (type) {
        case 1: c = NSHEL.cs[k]; break;
        case 2: c = lshell ? NSHEL.cs[k] : NSHEL.cp[k], d = NSHEL.cp[k]; break;
        case 3: c = NSHEL.cd[k]; break;
        case 4: c = NSHEL.cf[k]; break;
        default: c = NSHEL.cg[k]; break;
    }
}

// Values at np points (point index fastest, function after function): slot 0 the value, 1-3 the
// x, y, z derivatives (order >= 1), 4-9 xx, yy, zz, xy, xz, yz (order 2). Primitives with
// alpha r^2 above `cut` are left out, and a shell whose most diffuse primitive is past `cut` on
// the block's bounding sphere is skipped whole.
// live marks the functions whose shell reaches the block; with fill_dead false the columns of
// the others are left as they were (not zeroed) and must not be read.
// With need2 > 0 the second derivatives (order 2) are formed only for the functions whose largest
// |value| + |x| + |y| + |z| derivative over the block exceeds need2; the other functions' slots
// 4-9 are left as they were and must not be read.
struct AoBlock {
    int np = 0, nbf = 0, order = 0;
    bool fill_dead = true;
    double need2 = 0;
    std::vector<double> v[10];
    std::vector<char> live;
    const double* at(int slot, int mu) const { return v[slot].data() + std::size_t(mu) * np; }
};
void ao_on_points(const double* px, const double* py, const double* pz, int np, int order, double cut, AoBlock& b);

}  // namespace korvid
