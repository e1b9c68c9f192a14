// The inputs of the second-order spin-orbit couplings between MC-QDPT states: the first and last
// orbital of every irreducible representation in each MC-QDPT orbital class.
#pragma once
#include <cstdint>

namespace korvid {

// Fills MQSYLB for the classes frozen core (1..f), doubly occupied (f+1..f+d), active
// (f+d+1..f+d+c) and external (f+d+c+1..q) from the orbital irreps of SOSYM; a representation
// without an orbital in a class gets (1, 0). nosym >= 1 gives every representation the whole
// classes.
void mp2irl(int c, int d, int f, int q, int nosym);

}  // namespace korvid
