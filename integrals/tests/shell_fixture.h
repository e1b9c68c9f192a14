// Test-side molecule and shell-table builder: fills INFOA and NSHEL directly and normalises
// the contraction coefficients as the input phase does (primitive normalisation, then the
// contracted normalisation of each angular momentum).
#pragma once
#include <cmath>
#include <vector>

#include "input/molecule.h"

namespace korvid::testing_shells {

struct ShellSpec {
    int atom;    // 1-based
    int type;    // 1 s .. 7 i; 0 for an L shell
    std::vector<double> ex;
    std::vector<double> c1;  // coefficients of the shell's l (s for an L shell), of normalised primitives
    std::vector<double> c2;  // p coefficients of an L shell
};

struct Atom {
    double z;
    double x, y, z_;
};

// (2l-1)!! / 2^l * pi^1.5 / e^(l+1.5): the norm integral of x^l exp(-e r^2 / 2 ...) as the input
// phase tabulates it (fs, fp, fd ... for e = 2a).
inline double prim_norm_integral(int l, double e) {
    const double fs = std::pow(M_PI, 1.5) / (e * std::sqrt(e));
    const double fac[7] = {1.0, 0.5, 0.75, 1.875, 6.5625, 29.53125, 162.421875};
    return fac[l] * fs / std::pow(e, l);
}

inline void normalise(std::vector<double>& c, const std::vector<double>& ex, int l) {
    for (size_t i = 0; i < c.size(); ++i) c[i] /= std::sqrt(prim_norm_integral(l, 2 * ex[i]));
    const double fac[7] = {1.0, 0.5, 0.75, 1.875, 6.5625, 29.53125, 162.421875};
    double sum = 0;
    for (size_t i = 0; i < c.size(); ++i)
        for (size_t j = 0; j < c.size(); ++j) {
            const double e = ex[i] + ex[j];
            sum += fac[l] * c[i] * c[j] / (std::pow(e, l) * e * std::sqrt(e));
        }
    const double f = 1.0 / std::sqrt(sum * std::pow(M_PI, 1.5));
    for (double& v : c) v *= f;
}

// Fills INFOA and NSHEL; returns the basis-function count.
inline int build(const std::vector<Atom>& atoms, const std::vector<ShellSpec>& shells) {
    INFOA = Infoa{};
    NSHEL = Nshel{};
    INFOA.nat = int(atoms.size());
    for (size_t a = 0; a < atoms.size(); ++a) {
        INFOA.zan[a + 1] = atoms[a].z;
        INFOA.c[a + 1] = {atoms[a].x, atoms[a].y, atoms[a].z_};
    }
    int prim = 1, loc = 1, ish = 0;
    for (const ShellSpec& s : shells) {
        ++ish;
        const int l = s.type == 0 ? 1 : s.type - 1;
        const int kt = s.type == 0 ? 2 : s.type;
        NSHEL.kstart[ish] = prim;
        NSHEL.katom[ish] = s.atom;
        NSHEL.ktype[ish] = kt;
        NSHEL.kng[ish] = int(s.ex.size());
        NSHEL.kloc[ish] = loc;
        NSHEL.kmin[ish] = s.type == 0 ? 1 : (kt - 1) * kt * (kt + 1) / 6 + 1;
        NSHEL.kmax[ish] = kt * (kt + 1) * (kt + 2) / 6;
        std::vector<double> c1 = s.c1, c2 = s.c2;
        normalise(c1, s.ex, s.type == 0 ? 0 : l);
        if (s.type == 0) normalise(c2, s.ex, 1);
        for (size_t i = 0; i < s.ex.size(); ++i) {
            const int p = prim + int(i);
            NSHEL.ex[p] = s.ex[i];
            double* target[7] = {&NSHEL.cs[p], &NSHEL.cp[p], &NSHEL.cd[p], &NSHEL.cf[p],
                                 &NSHEL.cg[p], &NSHEL.ch[p], &NSHEL.ci[p]};
            if (s.type == 0) {
                *target[0] = c1[i];
                *target[1] = c2[i];
            } else {
                *target[l] = c1[i];
            }
        }
        prim += int(s.ex.size());
        loc += NSHEL.kmax[ish] - NSHEL.kmin[ish] + 1;
    }
    NSHEL.nshell = ish;
    INFOA.num = loc - 1;
    return loc - 1;
}

// Water in STO-3G (exponents and coefficients of the published STO-3G set), geometry in bohr.
inline int water_sto3g() {
    const std::vector<double> h_ex = {3.42525091, 0.62391373, 0.16885540};
    const std::vector<double> h_c = {0.15432897, 0.53532814, 0.44463454};
    return build({{8, 0.0, 0.0, 0.2217}, {1, 0.0, 1.4309, -0.8867}, {1, 0.0, -1.4309, -0.8867}},
                 {{1, 1, {130.7093200, 23.8088610, 6.4436083}, h_c, {}},
                  {1, 0, {5.0331513, 1.1695961, 0.3803890}, {-0.09996723, 0.39951283, 0.70011547},
                   {0.15591627, 0.60768372, 0.39195739}},
                  {2, 1, h_ex, h_c, {}},
                  {3, 1, h_ex, h_c, {}}});
}

// Three centres, an L shell, long and short contractions, d, f and g shells: the basis below without
// its h shell and its second d shell.
inline int spdfg_basis() {
    return build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
                 {{1, 1, {4563.24, 682.024, 154.973, 44.4553, 13.029}, {0.00196665, 0.0152306, 0.0761269, 0.260801, 0.616462}, {}},
                  {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
                  {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                  {1, 4, {0.761}, {1.0}, {}},
                  {1, 5, {1.2, 0.35}, {0.4, 0.7}, {}},
                  {2, 2, {26.86, 5.956, 1.707, 0.5314}, {0.0382, 0.2433, 0.5817, 0.4318}, {}},
                  {2, 3, {0.913}, {1.0}, {}},
                  {2, 5, {1.8}, {1.0}, {}},
                  {3, 1, {13.01, 1.962, 0.4446, 0.122}, {0.0197, 0.138, 0.478, 0.501}, {}},
                  {3, 0, {0.5, 0.08}, {0.3, 0.8}, {0.5, 0.6}},
                  {3, 2, {0.727}, {1.0}, {}}});
}

// Three centres, long and short contractions, an L shell, d, f, g and h shells, widely spread
// exponents, and two shells of the same type on one atom.
inline int awkward_basis() {
    return build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
                 {{1, 1, {4563.24, 682.024, 154.973, 44.4553, 13.029}, {0.00196665, 0.0152306, 0.0761269, 0.260801, 0.616462}, {}},
                  {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
                  {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                  {1, 4, {0.761}, {1.0}, {}},
                  {1, 5, {1.2, 0.35}, {0.4, 0.7}, {}},
                  {2, 2, {26.86, 5.956, 1.707, 0.5314}, {0.0382, 0.2433, 0.5817, 0.4318}, {}},
                  {2, 3, {0.913}, {1.0}, {}},
                  {2, 3, {0.25}, {1.0}, {}},
                  {2, 5, {1.8}, {1.0}, {}},
                  {2, 6, {0.9}, {1.0}, {}},
                  {3, 1, {13.01, 1.962, 0.4446, 0.122}, {0.0197, 0.138, 0.478, 0.501}, {}},
                  {3, 0, {0.5, 0.08}, {0.3, 0.8}, {0.5, 0.6}},
                  {3, 2, {0.727}, {1.0}, {}}});
}

}  // namespace korvid::testing_shells
