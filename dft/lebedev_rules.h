// The built-in orbit tables of the Lebedev rules (generated, see dft/gen/lebedev.py).
#pragma once

namespace korvid {

// One octahedral orbit: code 1..6, parameters a (codes 4-6), b (code 6), weight v.
struct LebOrbit {
    int code;
    double a, b, v;
};
struct LebRule {
    int n;
    const LebOrbit* orbits;
    int norbit;
};
extern const LebRule LEBEDEV_RULES[29];

// Expands one orbit into x, y, z, w from position next (0-based), advancing next.
void leb_gen_oh(int code, int& next, double* x, double* y, double* z, double* w, double a, double b, double v);

}  // namespace korvid
