// Handles of the per-owner load-balance counters that serve the loops over the distributed MO
// integral classes of the coupled-perturbed MCSCF step.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Four counter handles (-1: none), indexed from 1 like the classes of TRFDMS they serve:
// [OCC OCC|OCC OCC], [VIR OCC|OCC OCC], [VIR VIR|OCC OCC], [VIR OCC|VIR OCC].
struct Dlbtim {
    std::array<int32_t, 5> handle = [] {
        std::array<int32_t, 5> h{};
        h.fill(-1);
        return h;
    }();
};
inline Dlbtim DLBTIM;

}  // namespace korvid
