// Frozen coordinates of $STATPT (IFREEZ): Cartesian component numbers in a Cartesian search or a
// Hessian run (a nonzero first entry there marks a partial Hessian), internal-coordinate numbers in
// an internal search; the count word, which the normal-coordinate analysis overwrites with its own
// count.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Froznc {
    std::array<int32_t, 6000 + 1> ifreez{};
    int32_t nfrz = 0;
};
inline Froznc FROZNC;

// True when Cartesian component k (1-based) is frozen.
inline bool frozen_component(int k) {
    for (int i = 1; i <= 6000 && FROZNC.ifreez[i] != 0; ++i)
        if (FROZNC.ifreez[i] == k) return true;
    return false;
}

}  // namespace korvid
