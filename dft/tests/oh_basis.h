// The small two-centre basis of the DFT tests, written straight into INFOA and NSHEL: O at
// (0, 0.1, -0.2) with an s, an L and a d shell, H at (0.3, 1.2, 1.1) with an s and a p shell,
// 15 functions. The coefficients stand as given, not normalised: the tests compare derivatives
// and paths of one and the same energy.
#pragma once

#include <array>
#include <initializer_list>

#include "input/molecule.h"

namespace korvid::dft_test {

// Shells appended to NSHEL one after the other, each primitive {exponent, s (and d) coefficient,
// p coefficient}.
struct ShellTable {
    int prim = 0, fn = 1, sh = 0;

    void add(int atom, int type, int kmin, int kmax, std::initializer_list<std::array<double, 3>> p) {
        ++sh;
        NSHEL.katom[sh] = atom, NSHEL.ktype[sh] = type, NSHEL.kmin[sh] = kmin, NSHEL.kmax[sh] = kmax;
        NSHEL.kstart[sh] = prim + 1, NSHEL.kng[sh] = int(p.size()), NSHEL.kloc[sh] = fn;
        for (const auto& q : p) {
            ++prim;
            NSHEL.ex[prim] = q[0];
            NSHEL.cs[prim] = NSHEL.cd[prim] = q[1];
            NSHEL.cp[prim] = q[2];
        }
        fn += kmax - kmin + 1;
        NSHEL.nshell = sh;
    }
    int functions() const { return fn - 1; }
};

// INFOA and NSHEL cleared, the two atoms and their five shells; further shells go on the table
// returned. The electron counts and INFOA.num are the caller's.
inline ShellTable oh_basis() {
    INFOA = Infoa{};
    INFOA.nat = 2;
    INFOA.zan[1] = 8, INFOA.zan[2] = 1;
    INFOA.c[1] = {0.0, 0.1, -0.2};
    INFOA.c[2] = {0.3, 1.2, 1.1};
    NSHEL = Nshel{};
    ShellTable t;
    t.add(1, 1, 1, 1, {{30.0, 0.3, 0}, {5.0, 0.7, 0}});
    t.add(1, 2, 1, 4, {{2.0, -0.2, 0.4}, {0.5, 0.9, 0.6}});  // L shell
    t.add(1, 3, 5, 10, {{0.8, 1.0, 0}});
    t.add(2, 1, 1, 1, {{3.0, 0.4, 0}, {0.4, 0.6, 0}});
    t.add(2, 2, 2, 4, {{0.9, 1.0, 1.0}});
    return t;
}

}  // namespace korvid::dft_test
