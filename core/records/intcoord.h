// The sizes of the internal coordinates of a run and the DECOMP switch of $FORCE: written by the
// internal-coordinate set-up and the Hessian driver, read by the force-constant and normal-mode code.
#pragma once
#include <cstdint>

namespace korvid {

// Integers per entry of a coordinate-definition list, by type (1 stretch, 2 bend, 3 torsion, 4
// out-of-plane bend, 5 linear bend (two coordinates), 6, 7): the type code and its atoms.
inline constexpr int kIstp[8] = {0, 3, 4, 5, 5, 4, 6, 7};

// Definition length, primitive count (NZVAR), working count, combination count, linear flag.
struct Zmat {
    int32_t nzmat = 0;
    int32_t nzvar = 0;
    int32_t nvar = 0;
    int32_t nsymc = 0;
    int32_t linear = 0;
};
inline Zmat ZMAT;

// 1 when the working coordinates are combinations of primitives.
struct Symint {
    int32_t isymint = 0;
};
inline Symint SYMINT;

// DECOMP switch, working-coordinate count, rigid-body modes (6, or 5 for a linear molecule).
struct Vbdcmp {
    int32_t decomp = 0;
    int32_t nvib = 0;
    int32_t nrigid = 6;
};
inline Vbdcmp VBDCMP;

// 1 when the working coordinates are delocalised ones ($ZMAT DLC).
struct Zmtctl {
    int32_t dlc = 0;
};
inline Zmtctl ZMTCTL;

}  // namespace korvid
