// Fragment molecular orbitals: set by the input phase, read by the run control.
#pragma once
#include <cstdint>

namespace korvid {

// 1 when the deck holds a $FMO group.
struct Fmoinf {
    int32_t nfg = 0;
};
inline Fmoinf FMOINF;

}  // namespace korvid
