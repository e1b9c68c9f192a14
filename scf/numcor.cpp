// Chemical core count of the molecule: the orbitals a frozen-core or modified-virtual step treats
// as core.
#include <algorithm>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

int32_t core_orbitals(int z) {
    struct Row {
        int zmax, core;
    };
    static const Row table[] = {{2, 0},   {10, 1},  {18, 5},  {31, 9},  {36, 14}, {49, 18},
                                {54, 23}, {70, 27}, {81, 34}, {86, 39}, {102, 43}, {103, 50}};
    for (const Row& r : table)
        if (z <= r.zmax) return r.core;
    return -1;
}

int32_t numcor() {
    int32_t n = 0;
    for (int i = 1; i <= INFOA.nat; ++i) {
        // A core potential has already taken its electrons out of the nuclear charge: the element
        // is the charge plus the removed core, and the removed orbitals are no longer there to freeze.
        const int removed = i <= ECP_MAX_ATOMS ? ECP2.izcore[size_t(i)] : 0;
        const int z = int(INFOA.zan[size_t(i)]) + removed;
        if (z <= 0) continue;
        if (z > 103) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "Z.GT.103 IN SETTING CORE COUNT");
            abrt();
        }
        n += std::max(0, core_orbitals(z) - removed / 2);
    }
    return n;
}

}  // namespace korvid
