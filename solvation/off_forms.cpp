/*
 * Stops a run whose input selects an unavailable continuum option, after naming that option in the
 * output.
 */
#include "solvation/off_forms.h"

#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"

namespace korvid {

void pcm_not_available(const char* what) {
    // Only the print depends on maswrk; the abort below does not.
    if (PAR.maswrk) lwrite(IOFILE.iw, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

void pcm_options_off() {
    const Pcmopt& o = PCMOPT;
    // Any IMGABI value other than 1 returns normally.
    if (o.imgabi == 1) pcm_not_available("THE MULTIPOLE IMAGE OF THE SOLUTE POTENTIAL (IMGABI)");
}

}  // namespace korvid
