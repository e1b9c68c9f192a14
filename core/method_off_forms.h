// Stand-ins for the methods and drivers that the run-type, energy and wave-function drivers call
// in subsystems not built yet. Each stops the run with a message saying the feature is not
// available yet; none of them computes anything.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid::stand_in {

[[noreturn]] void method_not_available(const char* what);
// The default of a step that the main program connects to the area providing it.
[[noreturn]] void step_not_connected(const char* what);

void sigx_off(int32_t);
void mexngx_off();
void trudgx_off();
void glopdr_off();
void ircx_off();
void drcx_off();
void mdx_off();
void gradex_off();
void vscfx_off();
void ffldx_off();
void optfmox_off();
void fmox_off(int32_t mode);
void fmo0x_off();
void nacmex_off();

void orthdn_off();
void dftint_off();
// The per-geometry set-up of the polarisable continuum.
void solvnt_off();

void numgrdx_off();
void normao_off(int32_t);

double vbyrv_off(int32_t);
void wfntddft_off();

// The CI programs and the GUGA steps of the CI branch.
void wfncis_off();
void neofci_off();
void fmomul_off();

}  // namespace korvid::stand_in
