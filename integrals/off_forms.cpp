#include "integrals/off_forms.h"
#include "core/records/simdat.h"

#include <string>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

int32_t simdat_word9_off() { return SIMDAT.w[9]; }

bool dirscf_off() { return false; }
bool dirtrf_off() { return false; }
int32_t prpopt_off() { return 0; }
// Every direct caller hands its own consumer; the direct transformation and the CI-singles build
// run their own quartet loops.
void direct_consumer_off() {
    if (PAR.maswrk) lwrite(6, "TWOEI: A DIRECT BUILD WAS ASKED FOR WITHOUT ITS CONSUMER");
    abrt();
}

}  // namespace korvid
