// Gradient of the relativistic one-electron correction by finite differences of the one-electron
// step at displaced geometries.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// The totally symmetric displacement directions live with the geometry code, above this area;
// the main program points this hook at them (rows of 3 NAT values, nmode of them).
struct RelGradHook {
    std::vector<double> (*modes)(int& nmode) = nullptr;
};
inline RelGradHook RELGRAD_HOOK;

// Adds d Tr(P (H_rel - T - V)) / dR to GRAD of this process; p is the packed density over the
// contracted basis (l2 words). Returns the number of one-electron steps this process took.
int qrnumder(const double* p, int64_t l2);

}  // namespace korvid
