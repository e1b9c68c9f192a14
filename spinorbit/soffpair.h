// The pair and component rules of the form-factor route: which pairs of CI blocks are skipped,
// the components of a run, the spin projections of each component, its banner, and the word
// limits of the form factors.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Counters of the elements not computed.
struct SoFfSkipped {
    int64_t forbidden = 0;  // spin-forbidden
    int64_t diagonal = 0;   // a state with itself
    int64_t symmetry = 0;
};

// Blocks a <= b with multiplicities ma, mb and na, nb states; the rules apply when nosym <= 1.
bool so_ff_skip_pair(bool same, int ma, int mb, int na, int nb, int nosym, SoFfSkipped& cnt);

// Components of the operator: 1 then 0 for PARMP = -2, else PARMP alone; a pair of singlet
// blocks (reached with NOSYM > 1 only) takes 0 alone.
std::vector<int> so_ff_components(int parmp, bool singlets);

// Twice the spin projections of bra (m2) and ket (m2p) for component c; s2 = MULT - 1.
void so_ff_projections(bool sm, int c, int s2, int s2p, int& m2, int& m2p);

// The master's banner of one pair and component.
void so_ff_banner(int s2, int m2, int s2p, int m2p, bool allowed);

// More than 10 active orbitals or 65535 CSFs do not fit the determinant words and the pair
// labels: prints the limits and stops.
void so_ff_limits(int nact, int64_t ncsf);

}  // namespace korvid
