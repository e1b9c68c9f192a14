// The hand-over of a multipole SCF to its gradient: the tree, the distributions, the final
// expansions and the shell-pair tables, written to DASORT (unit 20) at the end of the SCF and
// read back, then deleted, by the gradient.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "fmm/farfield.h"
#include "fmm/tree.h"

namespace korvid {

// Record index of the save file (first physical record of each logical record, -1 before it is
// written), its unit, and the capacity of one near-field distribution list.
struct Qfmmra {
    static constexpr int kRecords = 24;  // the 23 saved arrays and the record of their sizes
    std::array<int32_t, kRecords> ioda{};
    int32_t unit = 20;
    int32_t maxn = 0;
};
inline Qfmmra QFMMRA;

// What the gradient reads back besides the tree and the expansions.
struct FmmPairTables {
    std::vector<double> sqrt_table;  // sqrt(i), i = 0..2 NP
    std::vector<double> dsh;         // shell-pair density maxima, packed over shells
    std::vector<double> schwarz;     // shell-pair Schwarz bounds, packed over shells
};

// The words of each logical record for the sizes now in QMFM, FMMDER and NSHEL (record r at r-1).
std::array<int64_t, Qfmmra::kRecords> fmm_record_lengths();

// Writes the save file; unit 20 must be closed. f: expansions of the final density (denwzp).
void wrtfmm(const FmmTree& t, const FarField& f, const std::vector<double>& dsh, const std::vector<double>& schwarz);
// Reads the save file into t, f and p, after checking that it was written for the sizes now in
// QMFM, FMMDER and NSHEL (a mismatch stops the run), then closes it with deletion.
void redfmm(FmmTree& t, FarField& f, FmmPairTables& p);

}  // namespace korvid
