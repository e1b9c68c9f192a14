#include "properties/off_forms.h"

#include <string>

#include "core/records/tddft.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/off_forms.h"
#include "core/records/pcm.h"
#include "core/records/zrfpar.h"
#include "core/records/cispar.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/records/eomprp.h"
#include "core/records/mcscf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/off_forms.h"
#include "properties/export.h"

namespace korvid {

void property_not_available(const char* what) {
    if (PAR.maswrk) lwrite(6, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}


int32_t solvent_model_count(bool& cosmo) {
    // Fragments and COSMO are refused by the input phase until they exist.
    cosmo = false;
    return (PCMPAR.ipcm == 1 ? 1 : 0) + (ZRFPAR.iscrf == 1 ? 1 : 0);
}

// The determinant CI's and the determinant MCSCF's vectors give the spin densities when their
// strings run over all orbitals without symmetry blocking (GROUP C1).
bool determinant_spin_densities() {
    const bool det_ci = PSILVL.level == 1 && WFNOPT.cityp == "ZEDET";
    const bool det_mcscf = PSILVL.level == 0 && WFNOPT.scftyp == "MCSCF" && MCINP.cistep == "ZEDET";
    return (det_ci || det_mcscf) && DETWFN.group == "C1";
}

void header_states(const char* label, int32_t& state, int32_t& space) {
    state = space = 0;
    const std::string l = std::string(label).substr(0, 4);
    if (l == "CISE" || l == "CISR") {
        state = CISPAR.iroot;
        return;
    }
    if (l == "TDDF") {
        state = INFOTD.iroot;
        return;
    }
    if (l == "EOMD") {
        state = EOMPRP.state;
        space = EOMPRP.space;
        return;
    }
    // A GUGA density belongs to the root of its density steps, a determinant CI's to its IROOT.
    if (l == "CI E" || l == "CI R") state = WFNOPT.cityp == "GUGA" ? GUGWFN.iroot : DETWFN.iroot;
}

int32_t efp_buffer_orbitals_off() { return 0; }
int32_t morokuma_stage_off() { return 0; }
// The main program connects the polarisability steps; these stop a program built without them.
void polnmm_off() { not_connected_off("THE FINITE-FIELD LOCALIZED-ORBITAL POLARIZABILITIES (POLNUM)"); }
void lpolx_off() { not_connected_off("THE LOCALIZED-ORBITAL POLARIZABILITIES (POLDCM, POLDYN)"); }

}  // namespace korvid
