#include "core/off_forms.h"
#include "core/records/simdat.h"

#include <string>

#include "core/format.h"
#include "core/run.h"
#include "core/records/fmoinf.h"

namespace korvid {

namespace {

// Stops a run that asked for something that is not built yet.
[[noreturn]] void not_available(const std::string& what) {
    if (PAR.maswrk) lwrite(6, what + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

}  // namespace


int32_t fmo_fragment_count() { return FMOINF.nfg; }
void efpfmo_set_runtyp(const Word8&) {}


void trunc() {}

void gulocl() { not_available("THE ELONGATION METHOD"); }


int32_t simdat_word9() { return SIMDAT.w[9]; }
int32_t intfil_nintmx() { return 0; }

void parset() {}

}  // namespace korvid
