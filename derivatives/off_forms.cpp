#include <string>

#include "core/files.h"
#include "core/records/pcm.h"
#include "core/format.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "derivatives/dft_hook.h"
#include "derivatives/grad_internal.h"
#include "input/contrl.h"
#include "input/off_forms.h"
#include "integrals/off_forms.h"

namespace korvid::grad_off {

namespace {
[[noreturn]] void unavailable(const std::string& what) {
    if (PAR.maswrk) lwrite(6, what + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}
}  // namespace

void density_factors_off(const char* what) { unavailable(std::string("THE ") + what + " GRADIENT DENSITY FACTORS"); }

void tdder_off() { not_connected_off("THE TDDFT GRADIENT"); }

void check_one_electron_extras() {
    if (CTLOPT.ecpcod == 5) unavailable("THE MODEL-CORE-POTENTIAL GRADIENT");
    if (FILELINKS.nfrg > 0) unavailable("THE EFFECTIVE-FRAGMENT GRADIENT");
    if (!(WFNOPT.tddft == "NONE") && !(WFNOPT.dfttyp == "NONE") && !DFTGRAD_HOOK.tdder) tdder_off();
    if (!(WFNOPT.dfttyp == "NONE") && !DFTGRAD_HOOK.dftder) not_connected_off("THE DFT GRADIENT");
    if (WFNOPT.mplevl == 2 && !(WFNOPT.scftyp == "RHF") && !(WFNOPT.scftyp == "UHF") &&
        !(WFNOPT.scftyp == "ROHF" && MP2PAR.ospt == "ZAPT"))
        unavailable("THE ROHF-MP2 GRADIENT");
    if (efp_fragment_count_off() != 0 || efp_switch_sum_off() != 0) unavailable("THE EFFECTIVE-FRAGMENT GRADIENT");
    if (elongation_step_off() != 0) unavailable("THE ELONGATION GRADIENT");
    if (fmo_run_off() != 0) unavailable("THE FRAGMENT-MO GRADIENT");
}

}  // namespace korvid::grad_off
