#include "solvation/off_forms.h"

#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"

namespace korvid {

void pcm_not_available(const char* what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

void pcm_options_off() {
    const Pcmopt& o = PCMOPT;
    if (o.imgabi == 1) pcm_not_available("THE MULTIPOLE IMAGE OF THE SOLUTE POTENTIAL (IMGABI)");
}

void pcm_gradient_off() {
    const int32_t ipcder = PCMOPT.ipcder, ief = PCMPAR.ief;
    // The solvent terms take the density of the SCF (or GVB, MCSCF) wave function.
    if (WFNOPT.mplevl != 0) pcm_not_available("THE MP2 GRADIENT IN A PCM SOLVENT");
    if (!(WFNOPT.tddft == "NONE")) pcm_not_available("THE EXCITED-STATE GRADIENT IN A PCM SOLVENT");
    if (ipcder == 1 && ief != 0 && ief != 3 && ief != 10) pcm_not_available("THE PCM GRADIENT WITH CAVITY DERIVATIVES (IPCDER=1)");
    if (ipcder == 2 && ief != 10 && ief != 3) pcm_not_available("THE SOLVENT GRADIENT OF THIS IEF");
}

}  // namespace korvid
