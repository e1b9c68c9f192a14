// Pieces of the package input parser: the electron groups from the method word, their spins, the
// LMO start, the keywords read on every pass, and the rotation-pair table.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Groups by the method type of the route line (GENCTL.mtype, method arrays from the method word)
// for a molecule of `nelec` electrons; sets GENCTL.ng and the method arrays. Stops with INPUTVB03
// when the VB group has more electrons than the molecule.
void vb_groups(int nelec);
// Unpaired electrons per group (1-based, ng entries).
std::vector<int32_t> vb_group_spins(int ng, int nunp);
// Group of each occupied orbital 1..nocc (entries nocc+1..nbasis 0); stops with INPUTVBTMP when
// the groups need more orbitals than there are.
std::vector<int32_t> vb_lmo_start(int nocc, int nbasis, int ng, const std::vector<int32_t>& spins);
// $FROZEN $CIONLY $NOBIAS $ROTATION $ECONV $HYBRID $PRINTALL.
void vb_pass_keywords();
// Rotation-pair table: one flag per pair of groups i < j (j up to ng + 1, the virtual space) at
// (j-1)(j-2)/2 + i (1-based), 1 = not rotated; $NOTROT read from the package input.
std::vector<int32_t> vb_rotation_pairs(int ng);

}  // namespace korvid
