// Points the hooks of the lower areas at the semi-empirical code.
#include "core/semi_hooks.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

// Fills the shared SEMI_HOOKS table, so callers that know only its slots reach this code; it must
// run before a slot is used.
void semiempirical_install_hooks() {
    SemiHooks& h = SEMI_HOOKS;
    h.mpcdat = mpcdat;
    // Numbers outside 1..107 give 0 instead of reading past the table.
    h.natorb = [](int z) { return z >= 1 && z <= nddo::NELEM ? int(nddo::NATORB[z]) : 0; };
    h.core_charge = [](int z) { return z >= 1 && z <= nddo::NELEM ? nddo::CORE_CHARGE[z] : 0.0; };
    h.rdmol = rdmol;
    h.moldat = moldat;
    h.mpcint = mpcint;
    h.n2elct = [] { return N2ELCT; };
    h.mpcg = mpcg;
    h.peptide_energy = peptide_energy;
    h.atheat = [] { return ATHEAT; };
    h.mpchck = mpchck;
    h.mpcprp = mpcprp;
    h.mpcgrd = mpcgrd;
    h.hmu = hmu;
    h.mpcfns = mpcfns;
}

}  // namespace korvid
