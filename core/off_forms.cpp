/*
 * Answers a few run-control queries from the FMOINF and SIMDAT records, or with fixed values and
 * empty bodies.
 */
#include "core/off_forms.h"
#include "core/records/simdat.h"

#include <string>

#include "core/format.h"
#include "core/run.h"
#include "core/records/fmoinf.h"

namespace korvid {



int32_t fmo_fragment_count() { return FMOINF.nfg; }
void efpfmo_set_runtyp(const Word8&) {}





int32_t simdat_word9() { return SIMDAT.w[9]; }
int32_t intfil_nintmx() { return 0; }

void parset() {}

}  // namespace korvid
