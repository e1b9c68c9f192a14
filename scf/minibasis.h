// A minimal basis laid beside the run's basis (the Hückel guess's MINI sets, the internal
// even-tempered set of the valence virtual orbitals) and its overlaps with the run's functions.
#pragma once
#include <memory>
#include <vector>

#include "input/molecule.h"

namespace korvid {

struct MiniBasis {
    std::unique_ptr<Nshel> t = std::make_unique<Nshel>();
    int l0 = 0;
    std::vector<int> llim, ulim;  // per atom (from 1), empty range when ulim < llim
};

// Overlap of the minimal basis with itself (packed, l0) and with the run's basis (s12: l0 rows,
// num columns), from the one-electron integrals over both shell sets at once, so that both carry
// the normalisation of the run's integrals.
void coovlp(const MiniBasis& mb, std::vector<double>& smin, std::vector<double>& s12);

}  // namespace korvid
