// Energy records of the current geometry: the energy terms of the wave function, the energy and
// gradient that every geometry-changing driver reads, and the virial-scaling state.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXGRAD_ATOMS = 2000;
inline constexpr int NENRGYS = 117;  // words of ENRGYS
inline constexpr int NREC2 = 115;    // of them kept as dictionary record 2

// Energy terms, w[1..117] (w[0] unused): 1 nuclear repulsion, 2 electronic, 3 total, 4 spin,
// 5 <S^2>, 6 set by later methods, 7 SCF total kept as reference, 9-14 energy analysis of the
// property step, 15-114 state energies (state i in 14+i), 115 number of states, 116-117 private
// to the closed-shell SCF.
struct Enrgys {
    std::array<double, NENRGYS + 1> w{};
};
inline Enrgys ENRGYS;

// Energy of the current geometry and its Cartesian gradient de[3*(atom-1)+k], k = 1..3.
struct Funct {
    double e = 0;
    std::array<double, 3 * MXGRAD_ATOMS + 1> de{};
};
inline Funct FUNCT;

// Virial scaling: scale factor, total scaling so far, sum of gradient times coordinate, VTCONV;
// MAXVT, the VTSCAL switch, the optimiser's own word and its virial switch.
struct Virial {
    double vscale = 1.0;
    double vtotal = 1.0;
    double vgrcrd = 0;
    double vtconv = 1.0e-6;
    int32_t maxvt = 20;
    int32_t vtscal = 0;
    int32_t iopt = 0;
    int32_t ivrl = 0;
};
inline Virial VIRIAL;

// Whether the wave function of the current geometry has a usable reference. A zero FUNCT energy
// is how the SCF reports a failure, but later terms can overwrite that zero; this flag is set
// once, right after the SCF step, and cleared at the start of every energy, so no later step
// can mistake a failed or missing SCF for a converged one.
struct Scfstate {
    bool converged = false;
    bool timed_out = false;  // the energy stopped for the time limit
};
inline Scfstate SCFSTATE;

// The crossing-point search tells the energy and wave-function codes which state it computes:
// reuse 1 starts from the stored orbitals (0 from the guess), state 1 or 2 (0 outside the
// search), integrals 1 when this energy must compute the integrals of the geometry.
struct Mexopt {
    int32_t reuse = 0;
    int32_t state = 0;
    int32_t integrals = 0;
};
inline Mexopt MEXOPT;

// The group name the wave-function codes punch their orbitals under.
inline const char* vec_group_name() {
    return MEXOPT.state == 1 ? " $VEC1" : MEXOPT.state == 2 ? " $VEC2" : " $VEC";
}

// Method level of the density the property code uses (0 SCF, 1 CI, 2 MP2, 3 CC, 4 VB).
struct Psilvl {
    int32_t level = 0;
    int32_t iskprp = 0;
};
inline Psilvl PSILVL;

}  // namespace korvid
