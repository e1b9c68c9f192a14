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

// The same in two halves, so that the servers work while this process computes: _start sends
// the requests and returns; the buffers are filled once pxj_get_list_wait returns. The replies
// are also read before any other request of this process to a data server, and before a
// collective, so a list left outstanding never mixes with other traffic; the buffers must not be
// touched until then.
void pxj_get_list_start(int handle, const PxjPatch* patches, int count);
void pxj_get_list_wait();

}  // namespace korvid
