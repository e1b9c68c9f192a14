// Entry points of the layer for the rest of the program: 1-based bounds, type letters,
// the non-blocking transfers and the node-local arrays.
#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pxj/dlbahead.h"
#include "pxj/layer.h"
#include "pxj/pxj.h"

namespace korvid {
using namespace pxjl;

namespace {
int64_t type_bytes(char type) {
    if (type == 'I' || type == 'i') return 4;
    if (type == 'F' || type == 'f') return 8;
    std::printf("%s: Unknown type passed in PXJ_BCast\n", id_text().c_str());
    fatal_error(911);
}

struct Slot {
    void* buf = nullptr;
    int64_t bytes = 0;
    int peer = 0;
    pthread_t thread{};
    bool busy = false;
};
Slot send_slot, recv_slot;

void* run_send(void*) {
    comm_send(send_slot.buf, send_slot.bytes, send_slot.peer, scope_comm());
    return nullptr;
}
void* run_recv(void*) {
    comm_recv(recv_slot.buf, recv_slot.bytes, recv_slot.peer, scope_comm());
    return nullptr;
}
void start_thread(Slot& slot, void* (*fn)(void*), const char* what) {
    if (slot.busy) die("A non-blocking transfer is already outstanding in %s.", what);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    int rc = pthread_create(&slot.thread, &attr, fn, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "%s: pthread_create failed in %s.\n", id_text().c_str(), what);
        fatal_error(911);
    }
    slot.busy = true;
}

void check_started() {
    if (!S().started) {
        std::printf(" PXJ: the layer is not running.\n");
        fatal_error(911);
    }
}
}  // namespace

void pxj_pbeg(int argc, char** argv) {
    // Arguments reach the layer cut at their first blank, at most 256 characters.
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    if (argc > 1) {
        for (int i = 0; i < argc; ++i) {
            std::string a = argv[i] ? argv[i] : "";
            a = a.substr(0, 256);
            size_t blank = a.find(' ');
            if (blank != std::string::npos) a.resize(blank);
            words.push_back(a);
        }
        for (auto& w : words) ptrs.push_back(w.data());
    }
    PXJ_Init(int(ptrs.size()), ptrs.data());
}

void pxj_pend(int code) {
    if (code == 1) fatal_error(911);
    pxj_finalize();
}
void pxj_finalize() {
    check_started();
    finalize();
}
void pxj_memory(double megawords) { check_started(), PXJ_Memory(megawords); }
void pxj_output(int flag) { set_create_print(flag != 0); }
void pxj_debug(int level) { S().debug = level; }
int pxj_level() { return 2; }
void pxj_timer_reset() { timer_reset(); }
void pxj_timer_output() { check_started(), timer_output(); }

void pxj_addr_test(const void* variable) {
    std::printf("%s: addr=%lx\n", id_text().c_str(), (unsigned long)(uintptr_t)variable);
    std::fflush(stdout);
}

void pxj_nproc(int& np, int& me) {
    check_started();
    const PXJ_Comm& c = scope_comm();
    np = c.np, me = c.me;
}
void pxj_nnode(int& nn, int& my) {
    check_started();
    const PXJ_Comm& c = scope_comm();
    nn = c.nn, my = c.my;
}
void pxj_smp_nproc(int& n, int& me) { n = 1, me = 0; }
void pxj_ngroup(int& ngroups, int& mygroup) {
    check_started();
    const PXJ_Comm& c = scope_comm();
    ngroups = c.ngroups, mygroup = c.mygroup;
}
void pxj_scope(int id) { check_started(), set_scope(id); }
void pxj_group_create(int ngroups, int& parent, int& group, int& masters) {
    check_started(), group_create(ngroups, nullptr, parent, group, masters);
}
void pxj_group_create_custom(int ngroups, const int* nodes, int& parent, int& group, int& masters) {
    check_started(), group_create(ngroups, nodes, parent, group, masters);
}
void pxj_comm_print(int id) { check_started(), comm_print(comm_find(id)); }

void pxj_send(const void* buf, int64_t bytes, int to) { check_started(), comm_send(buf, bytes, to, scope_comm()); }
void pxj_recv(void* buf, int64_t bytes, int from) { check_started(), comm_recv(buf, bytes, from, scope_comm()); }
void pxj_isend(const void* buf, int64_t bytes, int to, int& request) {
    check_started();
    settle_all();
    send_slot.buf = const_cast<void*>(buf), send_slot.bytes = bytes, send_slot.peer = to;
    start_thread(send_slot, run_send, "PXJ_ISend");
    request = 1;
}
void pxj_irecv(void* buf, int64_t bytes, int from, int& request) {
    check_started();
    recv_slot.buf = buf, recv_slot.bytes = bytes, recv_slot.peer = from;
    start_thread(recv_slot, run_recv, "PXJ_IRecv");
    request = 0;
}
void pxj_wait(int request) {
    Slot& slot = request == 0 ? recv_slot : send_slot;
    if (!slot.busy || pthread_join(slot.thread, nullptr) != 0) {
        std::printf("%s: pthread_join failed in PXJ_Wait.\n", id_text().c_str());
        fatal_error(911);
    }
    slot.busy = false;
}

void pxj_bcast(int, char type, void* buf, int64_t count, int root) {
    int64_t e = type_bytes(type);
    check_started();
    const PXJ_Comm& c = scope_comm();
    if (root < 0 || root >= c.np) die("Broadcast root %i is not a rank of the working scope.", root);
    comm_bcast(buf, count * e, root, c);
}
void pxj_gsumf(int, double* buf, int64_t count) { check_started(), comm_gsum(buf, count, true, scope_comm()); }
void pxj_gsumi(int, int32_t* buf, int64_t count) { check_started(), comm_gsum(buf, count, false, scope_comm()); }
void pxj_sync(int tag) { check_started(), comm_sync(tag, scope_comm()); }
// One process per node: the node-local collectives have nobody to talk to.
void pxj_smp_bcast(int, char type, void*, int64_t, int) { type_bytes(type); }
void pxj_smp_gsumf(int, double*, int64_t) {}
void pxj_smp_gsumi(int, int32_t*, int64_t) {}
void pxj_smp_sync() {}
void pxj_masters_bcast(int tag, char type, void* buf, int64_t count, int root) { pxj_bcast(tag, type, buf, count, root); }
void pxj_masters_gsumf(int tag, double* buf, int64_t count) { pxj_gsumf(tag, buf, count); }
void pxj_masters_gsumi(int tag, int32_t* buf, int64_t count) { pxj_gsumi(tag, buf, count); }

void pxj_dlbreset() { check_started(), PXJ_DLBReset(); }
void pxj_dlbnext(int64_t& value) { check_started(), value = PXJ_DLBNext(); }
void pxj_dlbahead() { check_started(), dlb_ask_ahead(); }
void pxj_gdlbreset() { check_started(), PXJ_GDLBReset(); }
void pxj_gdlbnext(int64_t& value) { check_started(), value = PXJ_GDLBNext(); }
void pxj_procdlb_create(int& handle) {
    int np, me;
    pxj_nproc(np, me);
    pxj_create(1, np, handle);
}
void pxj_procdlb_destroy(int handle) { pxj_destroy(handle); }
void pxj_procdlb_reset(int handle) {
    check_started();
    const PXJ_Comm& c = scope_comm();
    comm_sync(3023, c);
    double zero = 0.0;
    PXJ_Patch(kPut, handle, 0, 0, c.me, c.me, &zero, -1);
    comm_sync(3024, c);
}
void pxj_procdlb_next(int handle, int process, int64_t& value) {
    check_started();
    double one = 1.0;
    PXJ_Patch(kGetAcc, handle, 0, 0, process, process, &one, -1);
    value = int64_t(one);
}

void pxj_create(int rows, int cols, int& handle) {
    check_started();
    const PXJ_Comm& c = scope_comm();
    std::vector<int> first = even_split(cols < 0 ? 0 : cols, c.np);
    create_custom(rows, cols, first.data(), handle);
}
void pxj_create_custom(int rows, int cols, const int* first, int& handle) {
    check_started(), create_custom(rows, cols, first, handle);
}
void pxj_destroy(int handle) { check_started(), destroy(handle); }
void pxj_distrib(int handle, int rank, int& ilo, int& ihi, int& jlo, int& jhi) {
    check_started();
    distrib(handle, rank, ilo, ihi, jlo, jhi);
    ++ilo, ++ihi, ++jlo, ++jhi;
}
void pxj_ndistrib(int handle, int node, int& ilo, int& ihi, int& jlo, int& jhi) {
    pxj_distrib(handle, node, ilo, ihi, jlo, jhi);
}
void pxj_get(int handle, int ilo, int ihi, int jlo, int jhi, double* buf) {
    check_started(), PXJ_Patch(kGet, handle, ilo - 1, ihi - 1, jlo - 1, jhi - 1, buf, -1);
}
void pxj_put(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf) {
    check_started(), PXJ_Patch(kPut, handle, ilo - 1, ihi - 1, jlo - 1, jhi - 1, const_cast<double*>(buf), -1);
}
void pxj_acc(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf) {
    check_started(), PXJ_Patch(kAcc, handle, ilo - 1, ihi - 1, jlo - 1, jhi - 1, const_cast<double*>(buf), -1);
}
void pxj_getacc(int handle, int ilo, int ihi, int jlo, int jhi, double* buf) {
    check_started(), PXJ_Patch(kGetAcc, handle, ilo - 1, ihi - 1, jlo - 1, jhi - 1, buf, -1);
}
void pxj_get_comm(int handle, int ilo, int ihi, int jlo, int jhi, double* buf, int comm) {
    check_started(), PXJ_Patch(kGet, handle, ilo - 1, ihi - 1, jlo - 1, jhi - 1, buf, comm);
}
void pxj_put_comm(int handle, int ilo, int ihi, int jlo, int jhi, const double* buf, int comm) {
    check_started(), PXJ_Patch(kPut, handle, ilo - 1, ihi - 1, jlo - 1, jhi - 1, const_cast<double*>(buf), comm);
}

void pxj_smp_create(int64_t words, int& handle) { handle = smp_create(words); }
void pxj_smp_destroy(int handle) {
    pxj_smp_sync();
    smp_destroy(handle);
}
void pxj_smp_offset(int handle, const void* base, int64_t& offset) {
    offset = static_cast<const char*>(smp_lookup(handle)) - static_cast<const char*>(base);
}

}  // namespace korvid
