// Long-range correction of the exchange: filled by the $DFT reader, switched by the SCF drivers
// for the attenuated-integral pass, read by the two-electron integral engines.
#pragma once
#include <cstdint>

namespace korvid {

struct Nlrc {
    int32_t lc = 0;     // long-range corrected exchange in force
    int32_t lcin = 0;   // the switch as $DFT gives it, before the functional's own (FMO layers)
    int32_t lrcop = 0;  // integrals of erf(mu r12)/r12 in place of 1/r12 while set
    double emu = 0.33, emu2 = 0.33 * 0.33;
    int32_t lrcunt = 21;  // unit of the long-range integral file DFTINTS
};
inline Nlrc NLRC;

}  // namespace korvid
