// The words of a global optimisation that other steps read: the counters and switches of the
// Monte Carlo walk (SIMDAT, 1-based) and its energies, box and tolerances (SIMEN, 1-based).
// Outside such a run only SIMDAT word 9 matters: 2 silences the energy, SCF and timing prints.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Simdat {
    std::array<int32_t, 12> w{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2};
};
inline Simdat SIMDAT;

struct Simen {
    std::array<double, 17> w{};
};
inline Simen SIMEN;

}  // namespace korvid
