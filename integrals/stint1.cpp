// The one-electron ranges of a decomposition stage: a monomer alone in its own basis, a monomer's
// nuclei in the full basis, or the whole complex.
#include "core/records/moinfo.h"
#include "core/records/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// First and last shell of the atoms iats..iate in the shell table now loaded (the contracted
// basis, or the uncontracted one of a relativistic step: both keep each atom's shells together,
// atom after atom), and the basis functions before the first.
void atom_shells(int iats, int iate, int& first, int& last, int& ioff) {
    first = 1;
    while (first <= NSHEL.nshell && NSHEL.katom[first] < iats) ++first;
    last = first - 1;
    while (last < NSHEL.nshell && NSHEL.katom[last + 1] <= iate) ++last;
    ioff = first <= NSHEL.nshell ? NSHEL.kloc[first] - 1 : 0;
}

int functions_through(int shell) { return shell < 1 ? 0 : NSHEL.kloc[shell] + NSHEL.kmax[shell] - NSHEL.kmin[shell]; }

}  // namespace

void stint1(int& ishs, int& ishe, int& jshs, int& ioff, int& iats, int& iate, int& isave, int& l1, int64_t& l2) {
    const int stage = MOINFO.nmoro, n = MOINFO.nmono;
    if (stage < 0) {
        l2 = int64_t(l1) * (l1 + 1) / 2;
        return;
    }
    ishs = 1, ishe = NSHEL.nshell, jshs = 1, ioff = 0, iats = 1, iate = INFOA.nat, isave = 1;
    l1 = functions_through(NSHEL.nshell);
    if (stage >= 1 && stage <= n) {
        const int m = stage;
        iats = MOINFO.iatm[m];
        iate = moro_last_atom(m, INFOA.nat);
        atom_shells(iats, iate, ishs, ishe, ioff);
        jshs = ishs;
        isave = 0;
        l1 = functions_through(ishe) - ioff;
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
