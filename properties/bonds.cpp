// PLACEHOLDER until the bond-order and spin-density routines are written: does nothing.
#include "properties/bonds.h"

namespace korvid {

void bndorm(int32_t&) {}
void spind(int32_t&) {}
void detspm(int32_t& detsw) { detsw = 0; }
void detrst() {}

}  // namespace korvid
