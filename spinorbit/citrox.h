// The CI states of a transition run: one GUGA CI per block, saved for the operator phases.
#pragma once
#include <cstdint>
#include <string>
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
    double csfthr = 0;            // spin-orbit operators: CSFs below this coefficient are not saved
};

inline constexpr int CSFSAVE_UNIT = 17;

// Runs the GUGA CI of every block on CSFSAVE (unit 17). With OPERAT=DM block 1 goes to CSFSAVE
// and every later block to CIVECTR: IROOTS vectors, then the CSF overlap factors.
void citrox(int iw, int l1, int32_t& nosym, const std::vector<double>& cmoovl, CiBlocks& st, bool egiven,
            double uppren);

// The spin-orbit layout of one block on unit u: a record with the block's group name (8
// characters), then one record per CSF whose largest |coefficient| exceeds thresh (every CSF
// when nosym > 1): open shells, the step of each of the nlevs levels, the occupation of each
// active orbital (orbital ivc[l] - ncorbs of level l), the coefficients in the nroot states (ci is
// nwks x nroot). Returns the number of CSF records.
int32_t save_so_csfs(int u, const std::string& group, const std::vector<std::vector<int8_t>>& csfs, const double* ci,
                     int nwks, int nroot, const int32_t* ivc, int ncorbs, double thresh, int nosym);

// One CSF record of the spin-orbit layout.
struct SoCsfRecord {
    int32_t jopen = 0;
    std::vector<int32_t> steps, occ;
    std::vector<double> coef;
};
// Positions unit u just after the name record of block (from 1); ncsf: records of every block.
// A failed read stops the run.
void f17pnt(int u, int block, const int32_t* ncsf);
// Reads the next CSF record (nact levels, nst states); false at the end of the file.
bool read_so_csf(int u, int nact, int nst, SoCsfRecord& r);

}  // namespace korvid
