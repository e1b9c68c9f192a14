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

// Scratch of the walk over the shells of a block: radial sums, offsets from the shell's atom and
// the tabled powers of the offsets, and the shell's primitive coefficients.
struct ShellScratch {
    std::vector<double> rad, off, pw;
    std::vector<double> cs, c1, c2, cp, q1, q2;
};

// The functions of a block that pass a screen, side by side: fn lists, in function order, the
// functions whose shell reaches the block (as in ao_on_points) and whose largest
// |value| + |x| + |y| + |z| derivative over the block exceeds `keep`; slot s of kept function k
// (the slots of ao_on_points, 0-3 for order 1, 0-9 for order 2) is the np values at slot(s, k),
// so the first fn.size() columns of a slot form one np x fn.size() matrix (leading dimension np).
// The numbers are those ao_on_points gives the same functions, to the bit; nothing is formed for
// the functions left out.
struct AoKept {
    int np = 0, order = 0, nslot = 0, cap = 0;
    std::vector<int> fn;
    std::vector<double> v;
    ShellScratch work;
    double* slot(int s, int k) { return v.data() + (size_t(s) * cap + k) * np; }
    const double* slot(int s, int k) const { return v.data() + (size_t(s) * cap + k) * np; }
};
void ao_kept_on_points(const double* px, const double* py, const double* pz, int np, int order, double cut,
                       double keep, AoKept& b);

}  // namespace korvid
