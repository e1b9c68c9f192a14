// The MC-QDPT states of a transition run: one MC-QDPT calculation per CI block, the kept block's
// orbitals for the whole run, every block's CSFs on CSFSAVE in the spin-orbit layout, and the
// restart records that let a later run skip the MC-QDPT steps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/records/symmetry.h"
#include "core/word.h"
#include "spinorbit/citrox.h"

namespace korvid {

// What the MC-QDPT steps leave for the operator phases besides CiBlocks (per-state arrays have
// TRNMOM.mxst rows and one column per block).
struct McqdptStates {
    std::vector<double> ecas;    // reference (CAS-CI) energies
    std::vector<double> ezero;   // zeroth-order state energies
    std::vector<double> hefvec;  // mxst x mxst x numci: the third matrix of record 23 of each block
    std::vector<double> eorb;    // orbital energies of the kept orbitals (num entries, 0 past NMO)
    int32_t nmofzc = 0, nmodoc = 0, nmoact = 0, nmoext = 0, iforb = 0;
    double edshft2 = 0;  // the spin-orbit intruder-state shift
};

// The block run at step i (from 1) of a pass: the kept block |numvec| and the last block trade
// places, so the kept block runs last.
int mq_block_of(int i, int numci, int numvec);
// "ST", "ND", "RD" or "TH" for block b.
const char* mq_ordinal(int b);
// The MC-QDPT group of block b (MCQDb, MCQ and three digits past 99 blocks) and the name record
// of its CSFs (DRTb, DRT and b in three columns past 99 blocks), both 8 characters.
std::string mq_group_name(int b, int numci);
std::string mq_drt_name(int b, int numci);
// The orbital group of orbital set ivex: " $VEC" and the set in one digit, two blanks.
Word8 mq_vec_group(int ivex);

// The num x num orbital matrix of a restart: the nmo kept orbitals of c (nmo x num, one orbital a
// column), the columns past them zero.
std::vector<double> mq_kept_orbitals(const std::vector<double>& c, int nmo, int num);

// The CSF space of one MC-QDPT block as MCQD50 leaves it.
struct MqCsfTables {
    int nact = 0, nspmax = 0, nconf = 0, ncsf = 0, nst = 0;
    const int32_t* occ = nullptr;    // (nact+1) x nconf: 1 empty, 2 single, other double; then P
    const int32_t* spin = nullptr;   // (nspmax+1) per row; row k serves the k-th CSF of a configuration
    const int32_t* start = nullptr;  // nconf+1: CSFs s(c)+1 .. s(c+1) belong to configuration c
    const double* coef = nullptr;    // ncsf x nst, CSF index first
};
struct MqSavedCsfs {
    int32_t saved = 0;            // CSF records written
    std::vector<uint32_t> words;  // symmetry word of each of the nroots states
    std::vector<double> weight;   // nirr x nst: squared coefficients by CSF irrep
};
// Writes the CSF records of one block to unit u (after the caller's name record): those whose
// largest |coefficient| over the states exceeds thresh, or all with nosym > 1. The irrep of a CSF
// is the product of the irreps (SOSYM) of its singly occupied orbitals ncore+1..; in an Abelian
// group the symmetry word of a state collects the irreps whose weight exceeds symtol, each
// printed on a "CI STATE" line when print is set.
MqSavedCsfs savcsf(int u, const MqCsfTables& t, int ncore, int nroots, double thresh, int nosym, bool abelian, int nirr,
                   double symtol, bool print);

// $ENERGY: nqmt orbital energies in (1X,I4,1X,E23.16) cards after the group card; false when the
// group is absent. A short or unreadable group stops the run.
bool readcen(int ir, int nqmt, double* e);

// The MC-QDPT states of every block (irest >= 1: from the restart records of MCQD50). nosym may
// be raised to 1 when the orbitals are symmetry-contaminated.
void mpivox(int iw17, int num, int nqmt, int32_t& nosym, CiBlocks& st, McqdptStates& mq, bool egiven, int irest);

}  // namespace korvid
