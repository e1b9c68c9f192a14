// The distributed-data and message-passing layer as the rest of korvid sees it.
// Ranks count from 0; array rows and columns count from 1, bounds inclusive.
// Counts are element counts; buffers are the caller's. Every call is collective
// unless it says otherwise. Failures print their message and end the process (911).
#pragma once
#include <cstdint>

namespace korvid {

// Start and end. pxj_pbeg reads the -pxj block from the command line; a data-server
// process never returns from it.
void pxj_pbeg(int argc, char** argv);
void pxj_pend(int code);  // 1: fatal end with 911; otherwise the orderly end
void pxj_finalize();
void pxj_memory(double megawords);  // distributed memory (MEMPXJ), collective over the world
void pxj_output(int flag);          // array-creation line on (nonzero) or off
void pxj_debug(int level);
int pxj_level();
void pxj_timer_reset();
void pxj_timer_output();
void pxj_addr_test(const void* variable);  // prints the variable's address (debugging aid)

// Process layout of the working scope.
void pxj_nproc(int& np, int& me);
void pxj_nnode(int& nn, int& my);
void pxj_smp_nproc(int& n, int& me);

// Groups and scope. Communicator ids: world 0, then in creation order.
void pxj_ngroup(int& ngroups, int& mygroup);
void pxj_scope(int id);
void pxj_group_create(int ngroups, int& parent, int& group, int& masters);
void pxj_group_create_custom(int ngroups, const int* nodes, int& parent, int& group, int& masters);
void pxj_comm_print(int id);  // listing of a communicator on standard output (one process)

// Point to point, counts in bytes; peers are ranks of the working scope.
void pxj_send(const void* buf, int64_t bytes, int to);
void pxj_recv(void* buf, int64_t bytes, int from);
void pxj_isend(const void* buf, int64_t bytes, int to, int& request);
void pxj_irecv(void* buf, int64_t bytes, int from, int& request);
void pxj_wait(int request);

// Collectives over the working scope. type is 'I' (4-byte) or 'F' (8-byte).
void pxj_bcast(int tag, char type, void* buf, int64_t count, int root);
void pxj_gsumf(int tag, double* buf, int64_t count);
void pxj_gsumi(int tag, int32_t* buf, int64_t count);
void pxj_sync(int tag);
void pxj_smp_bcast(int tag, char type, void* buf, int64_t count, int root);
void pxj_smp_gsumf(int tag, double* buf, int64_t count);
void pxj_smp_gsumi(int tag, int32_t* buf, int64_t count);
void pxj_smp_sync();
void pxj_masters_bcast(int tag, char type, void* buf, int64_t count, int root);
void pxj_masters_gsumf(int tag, double* buf, int64_t count);
void pxj_masters_gsumi(int tag, int32_t* buf, int64_t count);

// Shared task counters.
void pxj_dlbreset();
void pxj_dlbnext(int64_t& value);  // one process
void pxj_gdlbreset();              // world scope only
void pxj_gdlbnext(int64_t& value);  // collective over the group; all get the same value
void pxj_procdlb_create(int& handle);
void pxj_procdlb_destroy(int handle);
void pxj_procdlb_reset(int handle);
void pxj_procdlb_next(int handle, int process, int64_t& value);  // one process

// Distributed arrays (at most 16 at a time, destroyed in reverse order of creation).
// Handles count from 0; get/put/acc are called by one process alone.
void pxj_create(int rows, int cols, int& handle);
void pxj_create_custom(int rows, int cols, const int* first, int& handle);  // first columns from 0
void pxj_destroy(int handle);
void pxj_distrib(int handle, int rank, int& ilo, int& ihi, int& jlo, int& jhi);
void pxj_ndistrib(int handle, int node, int& ilo, int& ihi, int& jlo, int& jhi);
void pxj_get(int handle, int ilo, int ihi, int jlo, int jhi, double* buf);
void pxj_put(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf);
void pxj_acc(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf);
void pxj_getacc(int handle, int ilo, int ihi, int jlo, int jhi, double* buf);  // buf gets the old values
void pxj_get_comm(int handle, int ilo, int ihi, int jlo, int jhi, double* buf, int comm);
void pxj_put_comm(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf, int comm);
// A get whose data is read later (one process): buf is filled by pxj_get_wait(request) and must
// not be used before. A patch too large to wait in the sockets moves at once (request 0).
void pxj_get_ahead(int handle, int ilo, int ihi, int jlo, int jhi, double* buf, int& request);
void pxj_get_wait(int request);

// Node-local arrays: private heap blocks of words 8-byte words.
void pxj_smp_create(int64_t words, int& handle);
void pxj_smp_destroy(int handle);
void pxj_smp_offset(int handle, const void* base, int64_t& offset);  // bytes from base to the block

}  // namespace korvid
