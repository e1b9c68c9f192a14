// The state of an interaction-energy decomposition (RUNTYP=MOROKUMA): the stage in progress and
// the monomer tables that the integral, nuclear-repulsion and SCF codes read, and the counts of
// the whole complex kept while a stage changes them. Arrays are indexed by monomer 1..10
// (element 0 unused).
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXMORO = 10;

struct Moinfo {
    int32_t nmoro = 0;                          // stage number (0: the whole complex)
    int32_t nmono = 0;                          // monomer count N
    std::array<int32_t, MXMORO + 1> iatm{};     // first atom of each monomer, 0 beyond the last
    std::array<int32_t, MXMORO + 1> ishl{};     // first shell
    std::array<int32_t, MXMORO + 1> nbf{};      // basis functions
    std::array<int32_t, MXMORO + 1> nel{};      // electrons
    std::array<int32_t, MXMORO + 1> ichm{};     // charge
    std::array<int32_t, MXMORO + 1> ioff{};     // basis-function offset
    std::array<int32_t, MXMORO + 1> iequm{};    // 0, or the earlier monomer whose results it reuses
    int32_t bsse = 0, ctpspl = 1, ctplx = 0, morokm = 1, rvs = 0, rdeng = 0;  // 1 true, 0 false
};
inline Moinfo MOINFO;

struct Svinfo {
    int32_t nat = 0, ich = 0, mul = 1, num = 0, ne = 0, na = 0, nb = 0;  // of the whole complex
    double e1st = 0;                                                      // energy of SCF iteration 1
};
inline Svinfo SVINFO;

// Monomer of a stage above N (the stage reduced into 1..N), or the stage itself up to N.
inline int moro_monomer(int stage, int n) {
    int m = stage;
    while (n > 0 && m > n) m -= n;
    return m;
}
// The monomer of any stage: the split stages count from 1000 and 1200, which N does not divide
// in general, so their monomer is reduced from the stage minus that base (1000+m, 1000+N+m,
// 1000+2N+m, 1200+m and 1200+N+m all belong to monomer m); below 1000 from the stage itself.
inline int moro_stage_monomer(int stage, int n) {
    if (stage > 1200) return moro_monomer(stage - 1200, n);
    if (stage > 1000) return moro_monomer(stage - 1000, n);
    return moro_monomer(stage, n);
}
// Last atom and last shell of monomer i (natoms, nshell: the complex's counts).
inline int moro_last_atom(int i, int natoms) {
    return i < MOINFO.nmono ? MOINFO.iatm[i + 1] - 1 : natoms;
}
inline int moro_last_shell(int i, int nshell) {
    return i < MOINFO.nmono ? MOINFO.ishl[i + 1] - 1 : nshell;
}

}  // namespace korvid
