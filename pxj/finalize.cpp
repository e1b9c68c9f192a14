// The orderly end, the CPU-time reports and the node-local arrays.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pxj/layer.h"

namespace korvid::pxjl {

namespace {
struct Usage {
    int32_t us = 0, uu = 0, ss = 0, su = 0;
    int32_t rest[14] = {};
};
static_assert(sizeof(Usage) == 72);

Usage own_usage() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.us = int32_t(ru.ru_utime.tv_sec), u.uu = int32_t(ru.ru_utime.tv_usec);
    u.ss = int32_t(ru.ru_stime.tv_sec), u.su = int32_t(ru.ru_stime.tv_usec);
    long more[14] = {ru.ru_maxrss, ru.ru_ixrss, ru.ru_idrss,  ru.ru_isrss,  ru.ru_minflt, ru.ru_majflt, ru.ru_nswap,
                     ru.ru_inblock, ru.ru_oublock, ru.ru_msgsnd, ru.ru_msgrcv, ru.ru_nsignals, ru.ru_nvcsw, ru.ru_nivcsw};
    for (int i = 0; i < 14; ++i) u.rest[i] = int32_t(more[i]);
    return u;
}

Usage timer_ref;
timeval wall_ref{};

struct SmpArray {
    int id;
    void* data;
    int64_t bytes;
};
std::vector<SmpArray> smp;  // creation order
int smp_next = 1;
}  // namespace

TimeSum time_add(int32_t s1, int32_t u1, int32_t s2, int32_t u2) {
    TimeSum t{s1 + s2, u1 + u2};
    if (t.usec >= 1000000) t.sec += 1, t.usec -= 1000000;
    return t;
}
TimeSum time_sub(int32_t s1, int32_t u1, int32_t s2, int32_t u2) {
    TimeSum t{s1 - s2, u1 - u2};
    if (t.usec < 0) t.sec -= 1, t.usec += 1000000;
    return t;
}

void free_smp_arrays(bool in_signal) {
    for (size_t k = smp.size(); k-- > 0;) {
        safe_id_line(": Cleaning up leftover SMP Array ", smp[k].id, ".\n");
        if (!in_signal) std::free(smp[k].data);
    }
    if (!in_signal) smp.clear();
}

void finalize_end() {
    State& s = S();
    const int np = s.np, n = 2 * np;
    std::vector<Usage> all;
    if (s.me == 0) {
        all.push_back(own_usage());
        for (int k = 1; k < n; ++k) {
            unsigned char b = 1;
            xsend(world_socket(k), &b, 1);
            Usage u;
            xrecv(world_socket(k), &u, sizeof u);
            all.push_back(u);
        }
    } else {
        unsigned char b;
        xrecv(world_socket(0), &b, 1);
        Usage u = own_usage();
        xsend(world_socket(0), &u, sizeof u);
    }
    int32_t rank = s.me;
    unsigned char reply = 0;
    // The launcher exchange is best effort: the run's result is already settled.
    send_all(s.launcher_sock, &rank, 4);
    recv_all(s.launcher_sock, &reply, 1);
    if (s.me == 0) {
        std::printf("\n ----------------------------------------");
        std::printf("\n CPU timing information for all processes");
        std::printf("\n ========================================");
        for (int i = 0; i < n; ++i) {
            const Usage& u = all[size_t(i)];
            TimeSum t = time_add(u.us, u.uu, u.ss, u.su);
            std::printf("\n %i: %d.%.6d + %d.%.6d = %d.%.6d", i, u.us, u.uu, u.ss, u.su, t.sec, t.usec);
        }
        std::printf("\n ----------------------------------------\n");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    send_all(s.launcher_sock, &reply, 1);
}

void timer_reset() {
    timer_ref = own_usage();
    gettimeofday(&wall_ref, nullptr);
}

void timer_output() {
    PXJ_Comm& c = scope_comm();
    comm_sync(3081, c);
    Usage u = own_usage();
    TimeSum us = time_sub(u.us, u.uu, timer_ref.us, timer_ref.uu);
    TimeSum ss = time_sub(u.ss, u.su, timer_ref.ss, timer_ref.su);
    u.us = us.sec, u.uu = us.usec, u.ss = ss.sec, u.su = ss.usec;
    if (c.me == 0) {
        timeval now{};
        gettimeofday(&now, nullptr);
        TimeSum wall = time_sub(int32_t(now.tv_sec), int32_t(now.tv_usec), int32_t(wall_ref.tv_sec),
                                int32_t(wall_ref.tv_usec));
        std::vector<Usage> all(static_cast<size_t>(c.np));
        all[0] = u;
        for (int r = 1; r < c.np; ++r) comm_recv(&all[size_t(r)], sizeof(Usage), r, c);
        std::printf("\n ------------------------------------------------");
        std::printf("\n CPU timing information for all compute processes");
        std::printf("\n ================================================");
        for (int r = 0; r < c.np; ++r) {
            const Usage& x = all[size_t(r)];
            TimeSum t = time_add(x.us, x.uu, x.ss, x.su);
            std::printf("\n %4i: %d.%.6d + %d.%.6d = %d.%.6d", r, x.us, x.uu, x.ss, x.su, t.sec, t.usec);
        }
        std::printf("\n Wall: %d.%.6d", wall.sec, wall.usec);
        std::printf("\n ================================================\n\n");
        std::fflush(stdout);
    } else {
        comm_send(&u, sizeof u, 0, c);
    }
    comm_sync(3082, c);
}

void finalize() {
    State& s = S();
    std::fflush(stdout);
    PXJ_Comm& w = world();
    comm_sync(3031, w);
    PXJ_Request r;
    r.oper = kQuit;
    int node = w.my;
    send_request(r, node, w);
    unsigned char b;
    xrecv(world_socket(node), &b, 1);
    comm_sync(3032, w);
    free_smp_arrays(false);
    finalize_end();
    s.started = false;
}

int smp_create(int64_t words) {
    if (words < 0) die("Invalid size %lld for an SMP array.", (long long)words);
    void* p = std::calloc(size_t(words > 0 ? words : 1), 8);
    if (!p) {
        std::fprintf(stderr, " Error: malloc(%lu) failed.\n", (unsigned long)(words * 8));
        fatal_error(911);
    }
    smp.push_back({smp_next, p, words * 8});
    return smp_next++;
}

void smp_destroy(int id) {
    if (smp.empty()) die("Warning no SMP arrays to destroy.");
    for (size_t k = 0; k < smp.size(); ++k)
        if (smp[k].id == id) {
            std::free(smp[k].data);
            smp.erase(smp.begin() + long(k));
            return;
        }
    die("Shared Memory handle %i was not found.", id);
}

void* smp_lookup(int id) {
    if (smp.empty()) die("Warning.  No SMP Arrays allocated.");
    for (const SmpArray& a : smp)
        if (a.id == id) return a.data;
    die("Unable to find data struct associated with id %i.", id);
}

}  // namespace korvid::pxjl
