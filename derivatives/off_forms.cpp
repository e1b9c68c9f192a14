#include <string>
#include "core/records/elongation.h"

#include "core/off_forms.h"
#include "core/records/efp.h"
#include "core/files.h"
#include "core/records/pcm.h"
#include "core/format.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "derivatives/dft_hook.h"
#include "derivatives/grad_internal.h"
#include "input/contrl.h"
#include "input/off_forms.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"

namespace korvid::grad_off {

namespace {
// A case the program does not compute, with the reason, one line each.
[[noreturn]] void refused(const std::string& what, const std::string& why) {
    if (PAR.maswrk) {
        lwrite(6, what);
        lwrite(6, why);
    }
    abrt();
}
}  // namespace


// The input phase counts these wave functions among those without analytic gradients; its
// message again, for a caller that comes here anyway (GRDTST=.TRUE.).
void mp2_gradient_refused() {
    if (PAR.maswrk)
        fwrite(6, "(/,1X,'MPLEVL=2 HAS ANALYTIC NUCLEAR GRADIENTS ONLY FOR',' THE FOLLOWING CASES:',/,1X,'SCFTYP=RHF, "
                  "SCFTYP=UHF, OR SCFTYP=ROHF OSPT=ZAPT.')");
    abrt();
}

void tdder_off() { not_connected_off("THE TDDFT GRADIENT"); }

void check_one_electron_extras() {
    if (!(WFNOPT.tddft == "NONE") && !(WFNOPT.dfttyp == "NONE") && !DFTGRAD_HOOK.tdder) tdder_off();
    if (!(WFNOPT.dfttyp == "NONE") && !DFTGRAD_HOOK.dftder) not_connected_off("THE DFT GRADIENT");
    if (WFNOPT.mplevl == 2 && !(WFNOPT.scftyp == "RHF") && !(WFNOPT.scftyp == "UHF") &&
        !(WFNOPT.scftyp == "ROHF" && MP2PAR.ospt == "ZAPT"))
        mp2_gradient_refused();
    // A UHF or ROHF step's Lagrangian -(Pa Fa Pa + Pb Fb Pb) already takes the whole occupied
    // blocks of its localised orbitals. On a cut chain the cut-off fragment's nuclei and frozen
    // alpha and beta densities add terms of their own. A Kohn-Sham UHF or ROHF step takes the same
    // Lagrangian of its Kohn-Sham matrices; the cut terms are Hartree-Fock's alone.
    const bool hf_or_uncut = WFNOPT.dfttyp == "NONE" || elg_cut_flag() == 0;
    const bool rhf = WFNOPT.scftyp == "RHF", uhf = WFNOPT.scftyp == "UHF" && hf_or_uncut,
               rohf = WFNOPT.scftyp == "ROHF" && hf_or_uncut;
    // A step's Lagrangian is its SCF's: an excited state's relaxed density has no place in it, and
    // a correlated or multi-configuration wave function has no equations its frozen orbitals solve.
    if (elg_mode() > 2 && elg_cut_flag() != 0 && !ELG_GRAD_HOOKS.cut_terms)
        not_connected_off("THE ELONGATION GRADIENT OF A CUT CHAIN");
    if (elg_mode() > 2 && (!(rhf || uhf || rohf) || WFNOPT.mplevl != 0 || !(WFNOPT.tddft == "NONE")))
        refused("A LATER ELONGATION STEP HAS ONLY THE GRADIENT OF ITS RHF, UHF OR ROHF ENERGY (KOHN-SHAM ON AN UNCUT "
                "CHAIN):",
                "ITS FROZEN REGION-A ORBITALS SOLVE NO MP2, EXCITED-STATE OR MULTI-CONFIGURATION EQUATIONS.");
    // On a cut chain the gradient and FUNCT's energy are the whole chain's; the plain gradient,
    // the searches and the Hessian from displaced gradients are tried on them.
    const Word8& rt = RUNOPT.runtyp;
    if (elg_mode() > 2 && elg_cut_flag() != 0 &&
        !(rt == "GRADIENT" || rt == "OPTIMIZE" || rt == "SADPOINT" || rt == "HESSIAN"))
        refused("RUNTYP=" + rt.trimmed() +
                    " IS NOT RUN ON A CUT ELONGATION CHAIN: ONLY GRADIENT, OPTIMIZE, SADPOINT AND HESSIAN RUNS",
                "TAKE THE WHOLE CHAIN'S ENERGY WITH ITS GRADIENT; OTHERS WOULD USE THE CURRENT MOLECULE'S ENERGY ALONE.");
    // A fragment run computes the gradients of its n-mers through the fragment driver alone.
    if (fmo_fragment_count() != 0 && !FMO_ONEEI.lagrangian) not_connected_off("THE FRAGMENT-MO GRADIENT");
}

}  // namespace korvid::grad_off
