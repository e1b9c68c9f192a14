// The keyword-group reader: finds every occurrence of a group KEY=value ... $END in the input
// file, checks each keyword against the caller's table and stores each value straight into the
// caller's variable. Keywords the deck does not give keep the caller's defaults.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// Type code = 10 x n + t: n values may be given (0 or 1 for a scalar), t the kind.
enum NameioKind : int32_t {
    NAMEIO_LOGICAL = 0,  // int32_t, 1 true 0 false
    NAMEIO_INTEGER = 1,  // int32_t
    NAMEIO_REAL4 = 2,    // float
    NAMEIO_REAL8 = 3,    // double
    NAMEIO_TEXT4 = 4,    // char[4]
    NAMEIO_TEXT8 = 5,    // Word8
};

// Returns 0 when the group was read, 1 when the file holds no occurrence, 2 after an error.
// group: the name without the dollar sign, at most 7 characters, blank padded.
int nameio(int ir, const Word8& group, int nvar, const Word8* names, const int32_t* types, void* const* vars);

// The range check of one integer keyword after its group is read: false, with the message
// " $GROUP KEYWORD=value IS OUT OF RANGE, ..." on the master, when value lies outside lo..hi
// (hi = INT32_MAX: no upper bound). Sums and products are passed in 64 bits so none wraps.
bool keyword_in_range(const char* group, const char* keyword, int64_t value, int64_t lo, int64_t hi);
// The same for element index (1-based) of an array keyword, named KEYWORD(index).
bool keyword_in_range(const char* group, const char* keyword, int index, int64_t value, int64_t lo, int64_t hi);

}  // namespace korvid
