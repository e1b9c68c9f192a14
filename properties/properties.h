// What other areas call of the property step.
#pragma once
#include <cstdint>

namespace korvid {

// Total density of the current wave function, packed (l2 words): record 16, plus record 20 for
// wave functions that keep a beta density there. scratch holds l2 words.
void dendd1(double* d, double* scratch, int64_t l2);

}  // namespace korvid
