// Single-process stand-in for the message-passing layer, used until the socket layer exists.
// One compute process, no data servers: collectives are no-ops, arrays live in this process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pxj/pxj.h"

namespace korvid {
namespace {
// Serves the message-passing interface for a run of one process: rank 0 of 1 on node 0 of 1, with
// sends, sums and syncs that do nothing. Distributed arrays become plain vectors in a shared list,
// created zeroed and reached by a handle that is the list position plus one. Get, put and
// accumulate walk an inclusive, 1-based patch column by column.
struct LocalArray {
    int rows = 0, cols = 0;
    std::vector<double> data;
};
std::vector<LocalArray> arrays;
int64_t counter = 0;
}  // namespace

void pxj_pbeg(int, char**) {}
void pxj_pend(int code) {
    if (code == 1) std::exit(911);
}
void pxj_memory(double) {}
void pxj_output(int) {}
void pxj_timer_reset() {}
void pxj_timer_output() {}
void pxj_nproc(int& np, int& me) { np = 1, me = 0; }
void pxj_nnode(int& nn, int& my) { nn = 1, my = 0; }
void pxj_send(const void*, int64_t, int) {}
void pxj_recv(void*, int64_t, int) {}
// Nothing is sent, but an unknown type letter still ends the program.
void pxj_bcast(int, char type, void*, int64_t, int) {
    if (type != 'I' && type != 'i' && type != 'F' && type != 'f') {
        std::printf(" PXJ Process 0: Unknown type passed in PXJ_BCast\n");
        std::exit(911);
    }
}
void pxj_gsumf(int, double*, int64_t) {}
void pxj_gsumi(int, int32_t*, int64_t) {}
void pxj_sync(int) {}
void pxj_dlbreset() { counter = 0; }
// Hands out 0, 1, 2 and so on until pxj_dlbreset starts again at 0.
void pxj_dlbnext(int64_t& value) { value = counter++; }
void pxj_create(int rows, int cols, int& handle) {
    arrays.push_back({rows, cols, std::vector<double>(size_t(rows) * cols, 0.0)});
    handle = int(arrays.size());
}
// Only the newest array is removed, since erasing an earlier one would shift later handles.
void pxj_destroy(int handle) {
    if (handle == int(arrays.size())) arrays.pop_back();
}
void pxj_distrib(int handle, int, int& ilo, int& ihi, int& jlo, int& jhi) {
    const auto& a = arrays.at(handle - 1);
    ilo = 1, ihi = a.rows, jlo = 1, jhi = a.cols;
}
void pxj_get(int handle, int ilo, int ihi, int jlo, int jhi, double* buf) {
    auto& a = arrays.at(handle - 1);
    // buf is packed without gaps; with 3 rows, element (2,2) is data[1 * 3 + 1], index 4.
    for (int j = jlo; j <= jhi; ++j)
        for (int i = ilo; i <= ihi; ++i) *buf++ = a.data[size_t(j - 1) * a.rows + (i - 1)];
}
void pxj_put(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf) {
    auto& a = arrays.at(handle - 1);
    for (int j = jlo; j <= jhi; ++j)
        for (int i = ilo; i <= ihi; ++i) a.data[size_t(j - 1) * a.rows + (i - 1)] = *buf++;
}
void pxj_acc(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf) {
    auto& a = arrays.at(handle - 1);
    for (int j = jlo; j <= jhi; ++j)
        for (int i = ilo; i <= ihi; ++i) a.data[size_t(j - 1) * a.rows + (i - 1)] += *buf++;
}

}  // namespace korvid
