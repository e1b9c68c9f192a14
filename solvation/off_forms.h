// Stand-ins for the parts of the continuum model that later work brings: the multipole image of
// the solute potential (IMGABI). A run that asks for one stops with "... IS NOT AVAILABLE YET".
#pragma once

namespace korvid {

// Stops the run: the feature is not available yet.
[[noreturn]] void pcm_not_available(const char* what);
// The options of $PCM and $PCMITR that select a part not built yet (IDP, IMGABI): stops the run
// naming the first one.
void pcm_options_off();

}  // namespace korvid
