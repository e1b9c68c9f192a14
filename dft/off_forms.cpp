/*
 * Writes one line naming the requested feature, then aborts the run.
 */
#include "dft/off_forms.h"

#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {
[[noreturn]] void not_yet(const std::string& what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, what + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    // Outside the master test, so processes that print nothing stop too.
    abrt();
}
}  // namespace

void dft_tddft_pcm_off() { not_yet("TDDFT IN A POLARISABLE CONTINUUM"); }

}  // namespace korvid
