// Handles of the distributed MO integral arrays, shared by the transformation that fills them
// and the correlated methods that read them.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Twenty array handles (-1: none) and twenty existence or class flags, indexed from 1. The
// closed-shell transformation uses handles 1..5: [OCC OCC|OCC OCC], [VIR OCC|OCC OCC],
// [VIR VIR|OCC OCC] (or its work array), [VIR OCC|VIR OCC], [VIR VIR|VIR OCC], and flags 1..7
// for the class switches d1..d7 of its caller.
struct Trfdms {
    std::array<int32_t, 21> handle = [] {
        std::array<int32_t, 21> h{};
        h.fill(-1);
        return h;
    }();
    std::array<int32_t, 21> flag{};
};
inline Trfdms TRFDMS;

}  // namespace korvid
