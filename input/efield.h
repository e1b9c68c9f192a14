// The uniform applied electric field of $EFIELD.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct Efldc {
    std::array<double, 3> evec{};  // field components, atomic units, x y z
    int32_t ifield = 0;            // 1 when a non-zero field was read and accepted
};
inline Efldc EFLDC;

// Reads $EFIELD into EFLDC; nosym is set to 1 unless SYM is given true. nzvar: the count of
// internal coordinates.
void inpef(int32_t& nosym, int32_t nzvar, const Word8& runtyp);

// Whether a field component v prints in the edit descriptor fmt (such as "(F8.4)") with either
// sign: a finite value whose text, and that of -v, has no stars.
bool field_fits(double v, const char* fmt);

}  // namespace korvid
