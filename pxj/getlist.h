// Several patches of one distributed array read at once.
#pragma once

namespace korvid {

// A patch of rows ilo..ihi and columns jlo..jhi (from 1, bounds inclusive), column-major in buf.
struct PxjPatch {
    int ilo, ihi, jlo, jhi;
    double* buf;
};

// One process: reads every patch of the list. The requests of a data server go out one after the
// other without waiting and its replies are read as they come, so a list of short patches costs
// about one round trip per server instead of one per patch. Patches larger than a server's
// transfer room are read one by one.
void pxj_get_list(int handle, const PxjPatch* patches, int count);

}  // namespace korvid
