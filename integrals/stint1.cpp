// The one-electron ranges of a decomposition stage: a monomer alone in its own basis, a monomer's
// nuclei in the full basis, or the whole complex.
#include "core/records/moinfo.h"
#include "core/records/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

void stint1(int& ishs, int& ishe, int& jshs, int& ioff, int& iats, int& iate, int& isave, int& l1, int64_t& l2) {
    const int stage = MOINFO.nmoro, n = MOINFO.nmono;
    if (stage < 0) {
        l2 = int64_t(l1) * (l1 + 1) / 2;
        return;
    }
    ishs = 1, ishe = NSHEL.nshell, jshs = 1, ioff = 0, iats = 1, iate = INFOA.nat, isave = 1, l1 = INFOA.num;
    if (stage >= 1 && stage <= n) {
        const int m = stage;
        ishs = MOINFO.ishl[m];
        ishe = moro_last_shell(m, NSHEL.nshell);
        jshs = ishs;
        ioff = MOINFO.ioff[m];
        iats = MOINFO.iatm[m];
        iate = moro_last_atom(m, INFOA.nat);
        isave = 0;
        l1 = MOINFO.nbf[m];
    } else if (stage > n) {
        // The split stages above 1000 belong to the monomer reduced from the stage minus their
        // base (reducing 1000+m itself by N gives another monomer unless N divides 1000).
        const int m = moro_stage_monomer(stage, n);
        iats = MOINFO.iatm[m];
        iate = moro_last_atom(m, INFOA.nat);
        isave = stage <= 2 * n ? 1 : 0;
    }
    l2 = int64_t(l1) * (l1 + 1) / 2;
}

}  // namespace korvid
