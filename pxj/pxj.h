// The distributed-data and message-passing layer as the rest of korvid sees it.
// Ranks count from 0; array rows and columns count from 1, bounds inclusive.
// Counts are element counts; buffers are the caller's. Every call is collective
// unless it says otherwise.
#pragma once
#include <cstdint>

namespace korvid {

// Start and end. pxj_pbeg reads the -pxj block from the command line; a data-server
// process never returns from it.
void pxj_pbeg(int argc, char** argv);
void pxj_pend(int code);  // 1: fatal end with 911; otherwise the orderly end
void pxj_memory(double megawords);  // distributed memory (MEMPXJ)
void pxj_output(int flag);
void pxj_timer_reset();
void pxj_timer_output();

// Process layout of the working scope.
void pxj_nproc(int& np, int& me);
void pxj_nnode(int& nn, int& my);

// Point to point, counts in bytes.
void pxj_send(const void* buf, int64_t bytes, int to);
void pxj_recv(void* buf, int64_t bytes, int from);

// Collectives over the working scope. type is 'I' (4-byte) or 'F' (8-byte).
void pxj_bcast(int tag, char type, void* buf, int64_t count, int root);
void pxj_gsumf(int tag, double* buf, int64_t count);
void pxj_gsumi(int tag, int32_t* buf, int64_t count);
void pxj_sync(int tag);

// Shared task counter.
void pxj_dlbreset();
void pxj_dlbnext(int64_t& value);

// Distributed arrays (at most 16 at a time, destroyed in reverse order of creation).
void pxj_create(int rows, int cols, int& handle);
void pxj_destroy(int handle);
void pxj_distrib(int handle, int rank, int& ilo, int& ihi, int& jlo, int& jhi);
void pxj_get(int handle, int ilo, int ihi, int jlo, int jhi, double* buf);
void pxj_put(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf);
void pxj_acc(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf);

}  // namespace korvid
