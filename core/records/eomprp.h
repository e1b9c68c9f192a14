// The excited state whose EOM-CCSD density the property step analyses: its number within its
// representation and the representation, set by the coupled-cluster step before the property step.
#pragma once
#include <cstdint>

namespace korvid {

struct Eomprp {
    int32_t state = 0;
    int32_t space = 0;
};
inline Eomprp EOMPRP;

}  // namespace korvid
