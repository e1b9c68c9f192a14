// Energy of the fixed point charges: nuclear repulsion plus the applied-field and solvent terms.
#include <cmath>

#include "core/daf.h"
#include "core/records/cosmo.h"
#include "core/records/efp.h"
#include "core/records/pcm.h"
#include "core/format.h"
#include "core/semi_hooks.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "integrals/integrals.h"
#include "scf/efp_hook.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "core/records/moinfo.h"

namespace korvid {

void stenuc(int nat, int& first, int& last) {
    const int stage = MOINFO.nmoro, n = MOINFO.nmono;
    if (stage < 1 || stage > 5 * n) {
        first = 2;
        last = nat;
        return;
    }
    const int m = moro_monomer(stage, n);
    first = MOINFO.iatm[m] + 1;
    last = moro_last_atom(m, nat);
}

double enuc(int nat, const double* zan, const double* c) {
    const ScfLinks& x = SCFLINKS;
    // Semi-empirical: the core-core repulsion of the one-electron step and the peptide-linkage term.
    if (!(x.mpctyp == "NONE")) return x.enuclr + (SEMI_HOOKS.peptide_energy ? SEMI_HOOKS.peptide_energy() : 0.0);
    int first = 2, last = nat;
    if (RUNOPT.runtyp == "MOROKUMA") stenuc(nat, first, last);
    double e = 0;
    if (nat != 1) {
        for (int i = first; i <= last; ++i) {
            const double* ci = c + 3 * (i - 1);
            for (int j = first - 1; j < i; ++j) {
                const double* cj = c + 3 * (j - 1);
                const double dx = ci[0] - cj[0], dy = ci[1] - cj[1], dz = ci[2] - cj[2];
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (r == 0.0) continue;
                double term = zan[i - 1] * zan[j - 1] / r;
                if (SCINP.screen) term *= std::exp(-SCINP.vlamb * r);
                e += term;
            }
        }
    }
    // The nuclei with the screening charges (a lone ion too).
    if (ISEPS.on && ISEPS.charges) e += COSMO1.enucq;
    if (EFLDC.ifield) {
        // The field acts on the nuclei of the stage (the whole molecule outside a decomposition).
        const auto& ev = EFLDC.evec;
        for (int i = first - 1; i <= last; ++i) {
            const double* ci = c + 3 * (i - 1);
            e -= zan[i - 1] * (ci[0] * ev[0] + ci[1] * ev[1] + ci[2] * ev[2]);
        }
    }
    if (PCMPAR.ipcm == 1) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'NUCLEI-NUCLEAR CHARGE POLARIZATION ADJUSTMENT TO VNN=',F20.10)", PCMCHG.unz);
        e += PCMCHG.unz;
    }
    if (efp_fragment_count() != 0 || efp_switch_sum() != 0) {
        if (!EFP_NUCLEAR.terms) not_connected_off("EFFECTIVE FRAGMENT NUCLEAR TERMS");
        e = EFP_NUCLEAR.terms(nat, zan, c, e);
    }
    return e;
}

double enuc_molecule() {
    // Rows of INFOA.c are contiguous triples, so atom 1 onwards reads as one x, y, z array.
    return enuc(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data());
}

}  // namespace korvid
