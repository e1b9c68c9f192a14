// Counts, sizes and switches of the distributed four-index transformation, filled by the
// distributed MP2 driver and by the distributed integral transformation, read by the
// transformation passes and the gradient steps that follow them; and the pi constants of the
// integral code those passes use.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Members from 1: 1 N, 2 c, 3 N^2, 4 T(N), 5 shell pairs, 6 MX (largest shell, at least 4),
// 7 A, 8 O, 9 V, 10 O V, 11 O^2, 12 V^2, 13 T(O), 14 T(V), 15 c+1, 16 O+1, 17 T(A), 18 output
// unit, 19 print/master flag, 20 energy-only switch, 21 first occupied orbital covered, 22 M,
// 23 UHF switch. The products in 10, 11 and 13 are over the covered occupied range.
struct Mp2xtr {
    std::array<int32_t, 24> m{};
};
inline Mp2xtr MP2XTR;

// 2 pi^(5/2) and pi/4.
struct Picon {
    double pi252 = 0;
    double pi4 = 0;
};
inline Picon PICON;

}  // namespace korvid
