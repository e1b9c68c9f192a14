// Stand-ins for the parts of the continuum model that later work brings: the dispersion operator
// in the SCF (IDP), the multipole image of the solute potential (IMGABI) and the solvent
// gradient. A run that asks for one stops with "... IS NOT AVAILABLE YET".
#pragma once

namespace korvid {

// Stops the run: the feature is not available yet.
[[noreturn]] void pcm_not_available(const char* what);
// The options of $PCM and $PCMITR that select a part not built yet (IDP, IMGABI): stops the run
// naming the first one.
void pcm_options_off();
// The solvent gradient methods $PCMGRD may choose that are not built yet: the gradients with
// cavity derivatives (IPCDER=1: D-PCM and the fixed-charge IEF-PCM and C-PCM) and those of the
// anisotropic, ionic and nonequilibrium solvers; the MP2 and excited-state gradients in a
// solvent.
void pcm_gradient_off();

}  // namespace korvid
