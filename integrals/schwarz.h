// The Schwarz table of the current basis without its record, for callers whose basis differs
// from the one record 54 was written for.
#pragma once
#include <cstdint>

namespace korvid {
// Schwarz table of all shell pairs (nsh2 doubles) into xints only; report prints its overhead
// line. ghondo holds one quartet of the current layout, ddij RYS_PAIR_WORK words. Every process
// of a parallel run takes part.
void schwarz_bounds(double* xints, double* ghondo, double* ddij, int64_t nsh2, int inttyp, bool report);
// The entry of shell pair (i, j): the square root of its largest (ab|ab), under whatever
// primitive cut the caller has set (the table above drops none); npos counts the positive ones.
// The quartet layout must be set for the shell table in use.
double schwarz_pair(int i, int j, double* ghondo, double* ddij, int inttyp, int32_t& npos);
}  // namespace korvid
