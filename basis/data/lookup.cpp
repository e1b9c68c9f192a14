/*
 * Searches the built-in tables from the start for the first row whose two keys both match,
 * returning a pointer into the table itself or null.
 */
#include <cstring>

#include "basis/data/tables.h"

namespace korvid::basis_data {

const ShellSet* find_set(const ShellSet* sets, int count, int z, int ngauss) {
    for (int i = 0; i < count; ++i)
        if (sets[i].z == z && sets[i].ngauss == ngauss) return &sets[i];
    return nullptr;
}

const StoRow* find_sto(const char* name, int n) {
    for (int i = 0; i < sto_row_count; ++i)
        if (sto_rows[i].n == n && std::strcmp(sto_rows[i].name, name) == 0) return &sto_rows[i];
    return nullptr;
}

}  // namespace korvid::basis_data
