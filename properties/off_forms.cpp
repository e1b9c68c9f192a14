#include "properties/off_forms.h"

#include <string>

#include "core/energy.h"
#include "core/format.h"
#include "core/off_forms.h"
#include "core/records/pcm.h"
#include "core/records/cispar.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/off_forms.h"
#include "properties/export.h"

namespace korvid {

void property_not_available(const char* what) {
    if (PAR.maswrk) lwrite(6, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}


void mpcprp_off(int32_t doit, int32_t) {
    if (doit != 0) property_not_available("THE SEMI-EMPIRICAL PROPERTY STEP");
}
void prpneo_off(const char*) { property_not_available("THE NUCLEAR-ELECTRONIC ORBITAL PROPERTY STEP"); }

int32_t solvent_model_count(bool& cosmo) {
    // Onsager, fragments, COSMO and SS(V)PE are refused by the input phase until they exist.
    cosmo = false;
    return PCMPAR.ipcm == 1 ? 1 : 0;
}

bool mcscf_property_count(int32_t&) { property_not_available("PROPERTIES OF AN MCSCF WAVE FUNCTION"); }

bool determinant_spin_densities() {
    const bool det_ci = PSILVL.level == 1 && WFNOPT.cityp == "ZEDET";
    const bool det_mcscf = PSILVL.level == 0 && WFNOPT.scftyp == "MCSCF";
    if (det_ci || det_mcscf) property_not_available("SPIN DENSITIES OF A DETERMINANT WAVE FUNCTION");
    return false;
}

void header_states(const char* label, int32_t& state, int32_t& space) {
    state = space = 0;
    const std::string l = std::string(label).substr(0, 4);
    if (l == "CISE" || l == "CISR") {
        state = CISPAR.iroot;
        return;
    }
    if (l == "CI E" || l == "CI R" || l == "EOMD" || l == "TDDF")
        property_not_available(("PROPERTIES OF THE " + l + " DENSITY").c_str());
}

}  // namespace korvid
