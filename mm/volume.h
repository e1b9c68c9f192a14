// The slice quadrature behind volume1 at a chosen slice thickness. volume1 uses 0.0601 Angstrom;
// each exposed arc is frozen over its slice, so near the top and bottom of an intersection
// circle, where the arc ends move as the square root of the height, the sum misses the exact
// derivative by about thickness^1.5 (1e-2 at 0.0601). Thinner slices show that the remaining
// difference from the volume is that quadrature and nothing else.
#pragma once

#include <array>
#include <vector>

namespace korvid {

void volume1_sliced(std::vector<std::array<double, 3>>& dex, const std::vector<double>& radius, double probe,
                    double thickness);

}  // namespace korvid
