// The bookkeeping of the saved form-factor file DAFL30: its record layout over all pairs of CI
// blocks, integer records, and the parameter block that a later run checks before it reuses
// the file.
//
// Record 1: the file's record index (NREC integers) and the parameter block (PARMP, NACT,
// process count, own rank, then pi as an 8-byte real); records 2 to R: one count record per
// component computed (NBIN integers, the words of each bin); then NBIN bin records per component.
#pragma once
#include <cstdint>
#include <string>

namespace korvid {

struct SoFfLayout {
    int reserved = 0;  // R, the records before the first bin
    int nrec = 0;      // logical records of the file
};
// ncomp components for each of npairs pairs of CI blocks (a block with itself counts). Under
// NORMAL the file holds the bins of one component and is rewritten for each; otherwise every
// component of every pair keeps a count record and its own bins.
SoFfLayout so_ff_layout(const std::string& action, int ncomp, int npairs, int nbin);

// n 32-bit integers as logical record rec; the record must fit into RECLEN words rounded up to
// whole physical records of lphys words.
void putdainf(int32_t* ioda, const int32_t* data, int n, int rec, int64_t reclen, int64_t lphys, bool debug);
// Reads them back; record 1 is read through an index of its own (its first physical record).
void getdainf(int32_t* ioda, int32_t* data, int n, int rec, bool debug);

// Words of record 1: the index, then the parameter block.
inline int so_ff_record1_length(int nrec) { return nrec + 2 + 4; }
void savepar(int32_t* idx, int nrec, int parmp, int nact, int nproc, int rank, double pi);
// Compares the stored block with the current values: prints the pass line, the slight-mismatch
// warning (pi within 1e-15) or the mismatch table and stops.
void checkpar(const int32_t* idx, int nrec, int parmp, int nact, int nproc, int rank, double pi);

// The request list of an HSO2FF run (master).
void so_ff_request_list(const std::string& action, bool savdsk, int parmp);

// Load balancing of the form-factor pass: dynamic (1) when MODPAR bit 0 and the layer's balance
// kind allow it in a parallel run, else 0; dynamic balancing clears PHYSRC (with its line).
int so_ff_balance(bool parallel, int modpar, int ibtyp, bool& physrc);

// The sort buffers: nbuf words per bin from the free words (w - f) over nbin bins, at most
// RECLEN; the physical record length, and SLOWFF when the sort stays in memory or the buffers
// are shorter than one physical record (with the warning). Prints the buffer lines unless
// ACTION is READ; stops when a bin cannot hold two words.
struct SoFfSortPlan {
    int64_t nbuf = 0, lphys = 2048;
    bool slowff = false;
};
SoFfSortPlan so_ff_sort_plan(int64_t reclen, int nbin, int64_t w, int64_t f, bool physrc, bool slowff,
                             const std::string& action);

}  // namespace korvid
