// What the DZV, TZV, G3Large and polarization-consistent entries share: a work buffer of one
// atom's primitives and the append of its shells with normalisation up to g. Internal to the
// basis area.
#pragma once
#include <cstdint>

#include "basis/data/named.h"
#include "basis/frame.h"

namespace korvid::basis_named {

inline constexpr int MXPRIM = 90;   // primitives of one atom (aug-pc-4 of Si to Ar takes 85)
inline constexpr int MXSHELL = 32;  // shells of one atom (aug-pc-4 of B to Ne takes 31)

// One atom's primitives in shell order: exponent and the coefficients of s, p, d, f and g.
struct Work {
    double ex[MXPRIM]{};
    double c[5][MXPRIM]{};
    int32_t fill = 0;  // primitives stored so far
};

// Appends a stored set's primitives to the buffer: each coefficient goes into the array of its
// shell's angular part (an L shell's into s and p).
void take(Work& w, const basis_data::NamedSet& s);

// How a family normalises and what its input-coefficient arrays receive.
struct Rules {
    int nkind;           // coefficient kinds the family handles: 3 (s, p, d), 4 (to f) or 5 (to g)
    bool honour_normf;   // NORMF=1 skips the contraction factors; false: applied whatever NORMF says
    bool final_input;    // the input arrays receive the final shell-table coefficients
    bool small_is_zero;  // a contraction sum of 1e-10 or less gives the factor 0, else itself
    double pi32;         // pi^1.5 as the family holds it
};

// Appends the shells (family code, primitive count) taking the buffer's primitives in order, for
// atom iat. inp holds the family's input-coefficient arrays s, p, d, f, g (element 1 at [0]);
// those past nkind may be null. Returns false when a limit was passed and its flag raised.
bool append_all(const Work& w, int32_t nshell, const int32_t* code, const int32_t* count, double* const inp[5],
                basis_frame::Books& b, int32_t iat, const Rules& r);

// Stops the run for a published set that this machine's library does not carry for element z:
// "GBASIS=word IS NOT AVAILABLE FOR Z=z IN THIS VERSION." from the master.
[[noreturn]] void not_available_for(const char* word, int32_t z);

}  // namespace korvid::basis_named
