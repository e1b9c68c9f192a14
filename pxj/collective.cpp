// Broadcast, global sum and tagged barrier over process lists and communicators.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pxj/layer.h"

namespace korvid::pxjl {

namespace {
// `index` is a position in the list, and `l.ranks` turns it into the world rank that owns the
// socket. Empty messages are skipped at both ends, which keeps sender and receiver matched.
void lsend(const void* buf, int64_t bytes, int index, const List& l) {
    if (bytes > 0) xsend(world_socket(l.ranks[index]), buf, bytes);
}
void lrecv(void* buf, int64_t bytes, int index, const List& l) {
    if (bytes > 0) xrecv(world_socket(l.ranks[index]), buf, bytes);
}
// Left unfilled: a sum touches only as much as it carries. Zero-filling all of it at the first
// sum, the start-up's own synchronisation, faulted in some 10 MB on every process of every run.
char* scratch() {
    static const std::unique_ptr<char[]> buf(new char[size_t(kSumScratch)]);
    return buf.get();
}
}  // namespace

// Halves the range [lo, hi) of ranks counted from the root; `lo` holds the data and passes it to
// `mid`, which then leads the upper half. With n = 5, 0 sends to 2, then 0 to 1 and 2 to 3, then 3
// to 4.
void list_bcast(void* buf, int64_t bytes, const List& l) {
    settle_all();
    const int n = l.n, t = l.root;
    if (n <= 1) return;
    const int rel = (l.me - t + n) % n;
    int lo = 0, hi = n;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (rel == lo) lsend(buf, bytes, (t + mid) % n, l);
        if (rel == mid) lrecv(buf, bytes, (t + lo) % n, l);
        if (rel < mid)
            hi = mid;
        else
            lo = mid;
    }
}

// Sums up a binary tree (children 2i+1 and 2i+2, parent (i-1)/2), one scratch-sized chunk at a
// time, then broadcasts from index 0 whatever `l.root` says. Until that broadcast, `buf` holds
// only partial sums on the other processes.
void list_gsum(void* buf, int64_t count, bool reals, const List& l) {
    settle_all();
    const int n = l.n, i = l.me;
    if (n <= 1) return;
    const int64_t esize = reals ? 8 : 4;
    const int64_t chunk = kSumScratch / esize;
    char* scr = scratch();
    char* base = static_cast<char*>(buf);
    for (int64_t off = 0; off < count; off += chunk) {
        const int64_t m = count - off < chunk ? count - off : chunk;
        char* own = base + off * esize;
        for (int c = 2 * i + 1; c <= 2 * i + 2 && c < n; ++c) {
            // The parent announces the chunk size first; the child sends only after checking it
            // against its own.
            int32_t nb = int32_t(m * esize);
            lsend(&nb, 4, c, l);
            lrecv(scr, nb, c, l);
            if (reals) {
                double* o = reinterpret_cast<double*>(own);
                const double* r = reinterpret_cast<const double*>(scr);
                for (int64_t k = 0; k < m; ++k) o[k] = r[k] + o[k];
            } else {
                int32_t* o = reinterpret_cast<int32_t*>(own);
                const int32_t* r = reinterpret_cast<const int32_t*>(scr);
                // Added as unsigned so that an overflow wraps instead of being undefined.
                for (int64_t k = 0; k < m; ++k) o[k] = int32_t(uint32_t(r[k]) + uint32_t(o[k]));
            }
        }
        if (i != 0) {
            int32_t nb = 0;
            lrecv(&nb, 4, (i - 1) / 2, l);
            if (nb != int32_t(m * esize)) die("Global sum out of step with its parent.");
            lsend(own, nb, (i - 1) / 2, l);
        }
    }
    List b = l;
    b.root = 0;
    list_bcast(buf, count * esize, b);
}

// One process per node: the node-master list is the member list.
void comm_bcast(void* buf, int64_t bytes, int root, const PXJ_Comm& c) {
    settle_all();
    if (c.np <= 1) return;
    List l{c.nn, c.my, c.local_nid[root], c.node_master.data()};
    list_bcast(buf, bytes, l);
}

void comm_gsum(void* buf, int64_t count, bool reals, const PXJ_Comm& c) {
    settle_all();
    if (c.np <= 1) return;
    List l{c.nn, c.my, 0, c.node_master.data()};
    list_gsum(buf, count, reals, l);
}

// A barrier, since no process gets the sum before all have added their tag. Four processes with
// tag 3001 give 12004 / 4 = 3001; if one passes 3002, 12005 / 4 still truncates to 3001 and that
// rank reports the mismatch.
void comm_sync(int tag, const PXJ_Comm& c) {
    settle_all();
    if (c.np <= 1) return;
    int32_t sum = tag;
    comm_gsum(&sum, 1, false, c);
    int32_t q = sum / c.np;
    if (q != tag) {
        std::printf(" ERROR PXJ_Sync: tag %i mismatched on rank %i (%i).\n", tag, c.me, q);
        fatal_error(911);
    }
}

}  // namespace korvid::pxjl
