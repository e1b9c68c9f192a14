// The CI states of a transition run: one GUGA CI per block, saved for the operator phases.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// The per-block results the operator phases read (columns of mxst states or num levels).
struct CiBlocks {
    std::vector<double> estate;   // mxst x numci state energies
    std::vector<int32_t> ncsf;    // CSFs of each block
    std::vector<int32_t> mult;    // multiplicity of each block
    std::vector<int32_t> iroots;  // states of each block used (UPPREN may lower it)
    std::vector<int32_t> ivex;    // orbital set of each block
    std::vector<int32_t> nstate;  // states computed in each block
    std::vector<int32_t> ivcorb;  // num x numci: the MO of each DRT level (2^30: none)
    std::vector<uint32_t> stsym;  // mxst x numci: the irrep of each root (0: none assigned)
    int32_t nrows = 0;            // DRT rows of the last block
};

inline constexpr int CSFSAVE_UNIT = 17;

// Runs the GUGA CI of every block on CSFSAVE (unit 17). With OPERAT=DM block 1 goes to CSFSAVE
// and every later block to CIVECTR: IROOTS vectors, then the CSF overlap factors.
void citrox(int iw, int l1, int32_t& nosym, const std::vector<double>& cmoovl, CiBlocks& st, bool egiven,
            double uppren);

}  // namespace korvid
