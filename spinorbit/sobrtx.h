// The full Breit-Pauli spin-orbit coupling of CI states by the form-factor route: for every pair
// of CI blocks and spin component the form factors between their CSFs (computed and sorted into
// DAFL30, or read back from a DAFL30 saved by an earlier run), the transition densities of every
// state pair, the matrix elements from the AO spin-orbit integrals, and the spin-orbit
// Hamiltonian over every Ms component, diagonalised at the end.
//
// The CSF lists come from SOCCDAT: records 1 and 2 of a block the CSF-to-determinant lists at
// M = S and M = S - 1 (spinorbit/soffac.h layout), record 4 the packed occupation of every CSF;
// CSFSAVE holds the CI vectors of the blocks in order, one record of NCSF coefficients per state.
#pragma once
#include <cstdint>
#include <vector>

#include "spinorbit/citrox.h"
#include "spinorbit/setsosym.h"
#include "spinorbit/trnmom.h"

namespace korvid {

// Packed occupation of a CSF: 2 bits per active orbital (0 empty, 1 single, 3 double), orbital 1
// in the highest pair of the 2 nact low bits. steps by level (1 empty, 2 and 3 single, 4 double),
// orbs the active orbital (from 1) of each level.
uint32_t so_ff_packed_occupation(int nact, const int32_t* steps, const int32_t* orbs);

// Writes the lists of CI block `block` (from 1) to SOCCDAT: both determinant lists (their
// coefficients join SOGUG.coef, their lengths SOGUG.lens) and the packed occupations.
void savgso(int block, const std::vector<std::vector<int8_t>>& csfs, const int32_t* orbs, int mult);

// The determinant list `variant` (0: M = S, 1: M = S - 1) of a block, the bra or the ket list of
// a pair; with debug the octal print.
std::vector<int32_t> readcsf(int block, int variant, bool bra, bool debug);
// The packed occupations of the ncsf CSFs of a block.
std::vector<int32_t> readocc(int block, int ncsf, bool debug);
// The nroot[ci-1] CI vectors of block ci from CSFSAVE on unit u into columns of dest (leading
// dimension ld); ncsf and nroot of every block (the records of the earlier blocks are skipped).
void reapci(int u, int ci, const int32_t* ncsf, const int32_t* nroot, double* dest, int ld);

// The whole form-factor run over the CI blocks of st (OPERAT=HSO2FF).
void sobrtx(const TranstRun& r, CiBlocks& st, const StateSymmetry& sym, const std::vector<double>& cmoovl);

}  // namespace korvid
