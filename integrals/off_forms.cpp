#include "integrals/off_forms.h"
#include "core/records/simdat.h"

#include <string>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {
[[noreturn]] void unavailable(const std::string& what) {
    if (PAR.maswrk) lwrite(6, what + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}
}  // namespace

int32_t pcm_flag_off() { return 0; }
int32_t simdat_word9_off() { return SIMDAT.w[9]; }

void one_electron_term_off(const char* what) { unavailable(what); }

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
