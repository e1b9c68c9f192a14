// Model core potentials in a fragment run: the potentials given on the atoms of the basis
// library reach every atom of the whole system and every slot of the fragment slot table.
#include <algorithm>
#include <cstdint>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "fmo/fmo_internal.h"
#include "input/cards.h"
#include "input/molecule.h"

namespace korvid {

void mcpfmock() {
    MCPFMO.on = 0;
    if (CTLOPT.ecpcod != 5) return;
    int32_t ieof = 0;
    seqrew(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $FMO"), ieof);
    MCPFMO.on = ieof == 0 ? 1 : 0;
}

void mcpfaloc(int64_t& l, int natfmo, int nbdfmo, int nfrag) {
    if (MCPFMO.on != 1) {
        MCPFMO.cored = MCPFMO.mmpf = MCPFMO.mmpslt = l;
        return;
    }
    MCPFMO.cored = l;
    MCPFMO.mmpf = l + natfmo;
    MCPFMO.mmpslt = l + 2 * int64_t(natfmo);
    MCPFMO.nmpfrg = l + 3 * int64_t(natfmo) + nbdfmo;
    MCPFMO.ncrslt = MCPFMO.nmpfrg + nfrag;
    l = MCPFMO.ncrslt + natfmo + nbdfmo;
}

void mcpprpr(const McpLibrary& lib, int natfmo, int nbdfmo, int nfrag, const double* zanfmo, const int32_t* nowfrg,
             const int32_t* natfrg, const int32_t* iatslt, double* cored, int32_t* ncrslt, int32_t* mmpf,
             int32_t* mmpslt, int32_t* nmpfrg) {
    const int nslot = natfmo + nbdfmo;
    std::fill(cored, cored + natfmo, 0.0);
    std::fill(mmpf, mmpf + natfmo, 0);
    std::fill(ncrslt, ncrslt + nslot, 0);
    // Every atom of an element takes the data of the last flagged library atom of that element,
    // whatever its basis number or layer.
    for (int a = 0; a < natfmo; ++a) {
        const int z = int(zanfmo[a] + 0.1);
        for (int j = 0; j < lib.nat; ++j)
            if (lib.flag[j] != 0 && lib.z[j] == z) cored[a] = lib.core[j], mmpf[a] = lib.flag[j];
    }
    std::fill(mmpslt, mmpslt + nslot, 0);
    // The slots of each fragment: its own atoms first, then the atoms added at its cut bonds,
    // which carry no model potential.
    int s = 0;
    for (int f = 0; f < nfrag; ++f) {
        nmpfrg[f] = 0;
        for (int k = 0; k < natfrg[f]; ++k, ++s) {
            if (k >= nowfrg[f]) continue;
            const int a = iatslt[s] - 1;
            mmpslt[s] = mmpf[a];
            ncrslt[s] = int32_t(cored[a]);
            nmpfrg[f] += mmpf[a];
        }
    }
}

McpLibrary mcp_library() {
    McpLibrary lib;
    lib.nat = INFOA.nat;
    for (int j = 1; j <= INFOA.nat; ++j) {
        lib.flag.push_back(MMPDOC.mcptyp[size_t(j)]);
        lib.core.push_back(double(ECP2.izcore[size_t(j)]));
        lib.z.push_back(INFOA.ian[j]);
    }
    return lib;
}

}  // namespace korvid
