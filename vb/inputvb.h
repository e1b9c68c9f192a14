// Pieces of the package input parser: the electron groups from the method word, their spins, the
// LMO start, the keywords read on every pass, and the rotation-pair table.
#pragma once
#include <array>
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

namespace korvid {

// Orbitals per group from the LMO start (step of the parser): each occupied orbital of group k
// counts 2 electrons and 1 orbital, 1 more in a VB/SCVB/CASVB group when its second-largest atomic
// share over its largest exceeds `split`; VB and SCVB groups take the count. share_ratio[o] for
// o = 1..nocc.
void vb_group_orbitals(int ng, int nocc, const std::vector<int32_t>& start, const std::vector<double>& share_ratio,
                       double split);
// Each group must hold as many LMOs as its electrons fill ((electrons + unpaired)/2): a
// $LMOGROUP or $LMOGRPMODIFY move that leaves one group short and another over stops the run with
// INPUTVB15, naming the group.
void vb_group_lmo_counts(int ng, int nocc, const std::vector<int32_t>& start, const std::vector<int32_t>& spins);
// $GRPDIM and $MACROITER.
void vb_group_keywords(int ng);

// The package's orbital tables and work-array partition.
struct Rotadd {
    std::array<int64_t, 10> entry{};                   // 1..9
    std::vector<int64_t> tri, q, orb, sq;              // per-group start tables (1-based, ng + 1)
};
inline Rotadd ROTADD;
// Checks of the groups (INPUTVB04, 06, 07) and the orbital tables: group and kind of each orbital
// (1-based, up to nbasis + 20).
void vb_orbital_tables(int ng, int nelec, int nunp, int nbasis, const std::vector<int32_t>& spins,
                       std::vector<int32_t>& group_of, std::vector<int32_t>& kind);
// The partition; returns the free space (memory - entry 6), stopping with INPUTVB08 when none.
int64_t vb_partition(int ng, int nbasis, int64_t memory);
// " GENERAL CONTROLS ($GENCTL)" and the group table.
void vb_print_controls(int ng, const std::vector<int32_t>& spins);

}  // namespace korvid
