// The state symmetries of a transition run, prepared once the states of every block are known.
#pragma once
#include <cstdint>
#include <vector>

#include "spinorbit/citrox.h"

namespace korvid {

struct StateSymmetry {
    int64_t need = 0;               // words of the state tables (0 when EXETYP=CHECK built none)
    std::vector<int32_t> nstirr;    // (NIRR+1) x NUMCI: states of each block in each irrep, row NIRR+1 the rest
    std::vector<int32_t> stord;     // MXST x NUMCI: running number of a state within its row of nstirr
    int32_t lirrep[3] = {0, 0, 0};  // irreps of Lx, Ly, Lz
    int32_t tirrep[3] = {0, 0, 0};  // irreps of x, y, z
    int32_t flags[3] = {0, 0, 0};   // 1 when some pair of states couples through Lx, Ly, Lz
};

// Euler angles of the operations into SOSYM, the symmetry words of every state from SOCCDAT
// record 6 of its block into st.stsym (the master's words on every process), the counts by
// irrep, the rotation and translation irreps and the component flags.
StateSymmetry setsosym(CiBlocks& st);

// Counts the states of each block by irrep (words that are not a single irrep 1..nirr go to
// row nirr+1) and numbers each state within its row.
void assorci(const std::vector<uint32_t>& stsym, int mxst, int numci, const std::vector<int32_t>& iroots, int nirr,
             std::vector<int32_t>& nstirr, std::vector<int32_t>& stord);

// The component flags: a block pair is tested unless both are singlets, it is one block with a
// single state, or the multiplicities differ by more than 2. Prints the YEA/NAY lines (master).
void intsym(const std::vector<int32_t>& mult, const std::vector<int32_t>& iroots, const std::vector<uint32_t>& stsym,
            int mxst, const int32_t* lirrep, int32_t* flags);

}  // namespace korvid
