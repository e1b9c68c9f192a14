// The built-in SBKJC and HW core potentials, generated from the published sets.
#pragma once
#include <cstdint>

namespace korvid {

struct EcpTerm {
    double c;
    int32_t n;
    double zeta;
};
// One element: terms of the components (local part, then l = 0, 1, ...) one after another.
struct EcpBuiltin {
    int32_t z, core, lmax;
    int32_t count[5];
    EcpTerm term[24];
};
extern const EcpBuiltin SBKJC_POTENTIALS[];
extern const int SBKJC_POTENTIALS_COUNT;
extern const EcpBuiltin HW_POTENTIALS[];
extern const int HW_POTENTIALS_COUNT;

// The element's built-in potential, or null when this machine does not carry it.
const EcpBuiltin* sbkpot(int z);
const EcpBuiltin* hwpot(int z);

}  // namespace korvid
