// A minimal basis laid beside the run's basis (the Hückel guess's MINI sets, the internal
// even-tempered set of the valence virtual orbitals) and its overlaps with the run's functions.
#pragma once
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "input/molecule.h"

namespace korvid {

// The shell table comes from calloc: of its 1.4 MB a minimal basis writes a few pages, and the
// others stay fresh zero pages (value-initialised, all of it was written on every process).
struct FreeShells {
    void operator()(Nshel* p) const noexcept { std::free(p); }
};
inline std::unique_ptr<Nshel, FreeShells> zeroed_shells() {
    static_assert(std::is_aggregate_v<Nshel> && std::is_trivially_copyable_v<Nshel>);
    void* p = std::calloc(1, sizeof(Nshel));
    if (!p) throw std::bad_alloc();
    return std::unique_ptr<Nshel, FreeShells>(static_cast<Nshel*>(p));
}

struct MiniBasis {
    std::unique_ptr<Nshel, FreeShells> t = zeroed_shells();
    int l0 = 0;
    std::vector<int> llim, ulim;  // per atom (from 1), empty range when ulim < llim
};

// Overlap of the minimal basis with itself (packed, l0) and with the run's basis (s12: l0 rows,
// num columns), from the one-electron integrals over both shell sets at once, so that both carry
// the normalisation of the run's integrals.
void coovlp(const MiniBasis& mb, std::vector<double>& smin, std::vector<double>& s12);

}  // namespace korvid
