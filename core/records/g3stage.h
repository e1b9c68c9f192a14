// The words a G3(MP2) run sets to steer the basis reader and the MP2 input while it goes through
// its stages: the stage (1 with the 6-31G(d) basis, 2 after the swap to the large basis), the
// Hessian flag (1 only during the first optimisation) and the word naming the basis family the
// swap builds; and whether a geometry search of the run is under way.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct G3stage {
    int32_t stage = 0;
    int32_t hessian = 0;
    int32_t search = 0;  // 1 while a geometry search of the run needs gradients
    Word8 altbas{""};
};
inline G3stage G3STAGE;

}  // namespace korvid
