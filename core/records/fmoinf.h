// Fragment molecular orbitals: set by the input phase, read by the run control.
#pragma once
#include <cstdint>

namespace korvid {

// 1 when the deck holds a $FMO group.
struct Fmoinf {
    int32_t nfg = 0;
};
inline Fmoinf FMOINF;

// The running fragment step: its code and the word after it (negative for the open-shell
// fragment treatment, otherwise core orbitals that steps above 2 add to a CI's core).
struct Fmorun {
    int32_t step = 0;
    int32_t word = 0;
};
inline Fmorun FMORUN;

}  // namespace korvid
