// The bookkeeping of a transition run (RUNTYP=TRANSITN) that its phases share; the GUGA CI
// reads the block count word for the number of states to converge.
#pragma once
#include <cstdint>
#include <vector>

#include "core/word.h"

namespace korvid {

// Shared by the orbital, state and operator phases of a transition run.
struct Trnmom {
    Word8 operat{"DM"};    // DM, HSOZEFF (also for HSO1, HSO2, HSO2P) or HSO2FF
    double symtol = 1e-4;  // CSF selection tolerance
    int32_t nocc = 0;      // occupied orbitals (core plus active) of every block
    int32_t numci = 0;     // CI blocks
    int32_t nfzc = 0;      // frozen-core orbitals of every block
    int32_t numvec = 1;    // orbital sets (1 or 2)
    int32_t icurci = 0;    // the block the phases are working on
    int32_t mxst = 0;      // most states of any block; leading dimension of the per-state arrays
    int32_t nblkcnt = 0;   // CSFs of the block after its DRT (negative: symmetry contamination);
                           // before its diagonalisation, the number of states to converge
};
inline Trnmom TRNMOM;

// The spin-orbit data file SOCCDAT of a transition run: its unit (0 while it is not open), the
// record index (logical record r at index[r-1]) and the records of each CI block (record r of
// block b is nrecpb*(b-1) + r; record 6 holds the symmetry words of the block's states). The
// form-factor route keeps the CSF-to-determinant lists of the two highest spin projections in
// records 1 and 2 and the packed CSF occupations in record 4; their determinant coefficients
// (shared by all blocks) and the list lengths in integers (two per block) stay in memory.
struct Sogug {
    int32_t iunit = 0;
    std::vector<int32_t> index;
    int32_t nrecpb = 6;
    std::vector<double> coef;
    std::vector<int32_t> lens;
};
inline Sogug SOGUG;

}  // namespace korvid
