// Gets whose replies are read later. The request goes out at once and its server answers as soon
// as it reaches it; the data waits in the socket until the caller asks for it or, at the latest,
// before anything else goes to that server (settle) or before anything that lets another process
// see this one's data (settle_all). Nothing else is outstanding on a server's socket while a reply
// waits there, so the bytes come in the order they are read.
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "pxj/layer.h"
#include "pxj/pxj.h"

namespace korvid::pxjl {

namespace {

// One server's part of a deferred get: the server's acknowledgement byte, then `bytes` bytes into `to`.
struct Part {
    int rank = -1;
    char* to = nullptr;
    int64_t bytes = 0;
};

struct Deferred {
    int id = 0;
    std::vector<Part> parts;
};

std::vector<Deferred> pending;
int next_id = 1;

// A reply may only wait in the socket when the kernel can hold all of it: a server that cannot
// hand over a reply waits for this process and serves nobody else meanwhile. The receive buffer
// of each socket used this way is raised once; a reply may fill a quarter of what it reports.
int64_t room(int rank) {
    static std::vector<int64_t> known;
    if (known.size() <= size_t(rank)) known.resize(size_t(rank) + 1, -1);
    int64_t& r = known[size_t(rank)];
    if (r < 0) {
        const int fd = world_socket(rank);
        int want = 4 << 20, got = 0;
        socklen_t len = sizeof got;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len) != 0) got = 0;
        r = std::max(0, got) / 4;
    }
    return r;
}

// Reads every reply of the request at position k and drops it.
void complete(size_t k) {
    Deferred d = std::move(pending[k]);
    pending.erase(pending.begin() + std::ptrdiff_t(k));
    for (const Part& p : d.parts) {
        unsigned char ack;
        xrecv(world_socket(p.rank), &ack, 1);
        if (p.bytes > 0) xrecv(world_socket(p.rank), p.to, p.bytes);
    }
}

}  // namespace

void finish_deferred(int rank) {
    for (size_t k = 0; k < pending.size();) {
        bool uses = false;
        for (const Part& p : pending[k].parts) uses = uses || p.rank == rank;
        if (uses) complete(k);
        else ++k;
    }
}

void finish_deferred_all() {
    while (!pending.empty()) complete(0);
}

int deferred_get(int handle, int ilo, int ihi, int jlo, int jhi, double* buf, const PXJ_Comm& c) {
    std::vector<SubRequest> subs = patch_requests(kGet, handle, ilo, ihi, jlo, jhi, c);
    for (SubRequest& s : subs) s.node = c.global_dsid[size_t(s.node)];  // the server's world rank
    bool fits = true;
    for (const SubRequest& s : subs) fits = fits && int64_t(s.req.size) <= std::min<int64_t>(room(s.node), kXferRoom);
    if (!fits) {
        PXJ_Patch(kGet, handle, ilo, ihi, jlo, jhi, buf, c.id);
        return 0;
    }
    Deferred d;
    d.id = next_id++;
    char* at = reinterpret_cast<char*>(buf);
    for (const SubRequest& s : subs) {
        settle(s.node);
        PXJ_Request r = s.req;
        xsend(world_socket(s.node), &r, sizeof r);
        d.parts.push_back({s.node, at, int64_t(s.req.size)});
        at += s.req.size;
    }
    pending.push_back(std::move(d));
    return pending.back().id;
}

void deferred_wait(int id) {
    for (size_t k = 0; k < pending.size(); ++k)
        if (pending[k].id == id) return complete(k);
}

}  // namespace korvid::pxjl

namespace korvid {
using namespace pxjl;

namespace {
void check_started() {
    if (!S().started) {
        std::printf(" PXJ: the layer is not running.\n");
        fatal_error(911);
    }
}
}  // namespace

void pxj_get_ahead(int handle, int ilo, int ihi, int jlo, int jhi, double* buf, int& request) {
    check_started();
    request = deferred_get(handle, ilo - 1, ihi - 1, jlo - 1, jhi - 1, buf, scope_comm());
}

void pxj_get_wait(int request) {
    check_started();
    deferred_wait(request);
}

}  // namespace korvid
