/*
 * Scans a table linearly and returns its own first entry matching element and variant.
 */
#include "basis/data/named.h"

namespace korvid::basis_data {

const NamedSet* find_named(const NamedSet* sets, int count, int z, int v) {
    for (int i = 0; i < count; ++i)
        if (sets[i].z == z && sets[i].variant == v) return &sets[i];
    return nullptr;
}

}  // namespace korvid::basis_data
