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
// the requests and returns; the buffers are filled once pxj_get_list_wait returns, and must not be
// touched until then. A server's replies are also read before any other request of this process to
// that server, and every reply before a collective, so a list left outstanding never mixes with
// other traffic. Where a server's share is more than its socket takes in, the replies beyond that
// are read before _start returns (a server waiting to hand over a reply serves nobody else); a
// patch larger than that is read at once. Starting another list, or a get ahead, leaves this one
// outstanding.
void pxj_get_list_start(int handle, const PxjPatch* patches, int count);
void pxj_get_list_wait();

}  // namespace korvid
