#include "solvation/off_forms.h"

#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/pcm.h"
#include "core/run.h"

namespace korvid {

void pcm_not_available(const char* what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

void pcm_options_off() {
    const int32_t ief = PCMPAR.ief;
    if (ief == 1) pcm_not_available("IEF-PCM FOR AN ANISOTROPIC DIELECTRIC (IEF=1)");
    if (ief == 2) pcm_not_available("IEF-PCM FOR AN IONIC SOLUTION (IEF=2)");
    if (ief == 5 || ief == 8) pcm_not_available("NONEQUILIBRIUM IEF-PCM (IEF=5 OR 8)");
    if (ief >= 3 && ief != 10) pcm_not_available("IEF-PCM FOR AN ISOTROPIC DIELECTRIC (IEF=3 OR -3)");
    const Pcmopt& o = PCMOPT;
    if (o.icav != 0) pcm_not_available("THE PCM CAVITATION ENERGY (ICAV)");
    if (o.idisp != 0) pcm_not_available("THE PCM DISPERSION-REPULSION ENERGY (IDISP)");
    if (o.idp != 0) pcm_not_available("THE PCM DISPERSION OPERATOR (IDP)");
    if (PCMPAR.irep != 0) pcm_not_available("THE PCM REPULSION OPERATOR (IREP)");
    if (o.icomp == 3) pcm_not_available("THE PCM ESCAPED-CHARGE CORRECTION (ICOMP=3)");
    if (o.ifield != 0) pcm_not_available("THE PCM REACTION-FIELD PRINT (IFIELD)");
    if (o.imgabi == 1) pcm_not_available("THE MULTIPOLE IMAGE OF THE SOLUTE POTENTIAL (IMGABI)");
    if (o.imgasc == 1) pcm_not_available("THE REGION MULTIPOLES OF THE SURFACE CHARGES (IMGASC)");
}

void pcmgin_off() { pcm_not_available("THE PCM SOLVENT GRADIENT ($PCMGRD)"); }

void pedrt_off() { pcm_not_available("THE GEPOL-RT TESSELLATION (METHOD=3)"); }

}  // namespace korvid
