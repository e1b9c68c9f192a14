// The valence-bond package as the host sees it: the entry called at input time (mode 0) and as
// the wave-function step (mode 1), and the hook that connects it to the main program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

double vbyrv(int32_t mode);
void vb_install_hooks();
// $TRUDGECONSTRAINTS of the package input applied to the HINT table of the nongradient optimiser.
void trucon();

// The copy of the $TORMAL group (the deck as lines): the lines between " $TORMAL" and " $END"
// go to `copied` (in a CHECK run they are echoed instead). Returns 1 when lines were copied in a
// run that is not a CHECK run, else 0.
int32_t yrvinput_lines(const std::vector<std::string>& deck, bool check, std::vector<std::string>& copied);

// The package's limit on basis functions that the four 8-bit fields of an integral label can
// carry.
inline constexpr int32_t VB_LABEL_MAX_FUNCTIONS = 255;

}  // namespace korvid
