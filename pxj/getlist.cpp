// Lists of patch reads: every request to a server is sent without waiting for the one before, and
// the replies (acknowledgement byte, then the data) are read in the order of the requests as the
// sockets become ready, for all servers at once.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pxj/getlist.h"
#include "pxj/layer.h"
#include "pxj/pxj.h"

namespace korvid {
using namespace pxjl;

namespace {

struct Item {
    PXJ_Request req;
    char* dst;
};

// One server's share of the list.
struct Queue {
    int fd = -1;
    std::vector<Item> items;
    std::vector<char> out;  // the requests, back to back
    size_t sent = 0;        // bytes of out sent
    size_t next = 0;        // the item whose reply is being read
    int64_t got = 0;        // bytes of that reply read, its acknowledgement byte first
};

bool wants_read(const Queue& q) { return q.next < q.items.size() && q.next < q.sent / sizeof(PXJ_Request); }

// Moves what the socket takes or holds now; false when the peer is gone.
bool step(Queue& q, bool readable, bool writable) {
    while (writable && q.sent < q.out.size()) {
        ssize_t n = send(q.fd, q.out.data() + q.sent, q.out.size() - q.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            q.sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    while (readable && wants_read(q)) {
        Item& it = q.items[q.next];
        unsigned char ack;
        char* at = q.got == 0 ? reinterpret_cast<char*>(&ack) : it.dst + (q.got - 1);
        const int64_t want = q.got == 0 ? 1 : int64_t(it.req.size) + 1 - q.got;
        ssize_t n = recv(q.fd, at, size_t(std::min<int64_t>(want, kPiece)), MSG_DONTWAIT);
        if (n > 0) {
            q.got += n;
            if (q.got == int64_t(it.req.size) + 1) ++q.next, q.got = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The list whose replies are still to be read, by server (node of the scope it was read in).
struct Pending {
    std::vector<Queue> queues;
    std::vector<int> active;  // nodes with requests, in the order they are served
    bool on = false;
} pending;

// Reads every reply of the pending list.
void drain() {
    if (!pending.on) return;
    pending.on = false;
    std::vector<pollfd> fds;
    std::vector<int> who;
    for (;;) {
        fds.clear(), who.clear();
        for (int node : pending.active) {
            const Queue& q = pending.queues[size_t(node)];
            short ev = 0;
            if (q.sent < q.out.size()) ev |= POLLOUT;
            if (wants_read(q)) ev |= POLLIN;
            if (ev) fds.push_back({q.fd, ev, 0}), who.push_back(node);
        }
        if (fds.empty()) break;
        int rc = poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            die("poll failed in a list of patch reads (errno=%d).", errno);
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            const short re = fds[k].revents;
            if (!re) continue;
            const bool bad = (re & (POLLERR | POLLNVAL)) != 0;
            if (bad || !step(pending.queues[size_t(who[k])], (re & (POLLIN | POLLHUP)) != 0, (re & POLLOUT) != 0))
                die("Detected a problem on another PXJ process.");
        }
    }
    pending.queues.clear();
    pending.active.clear();
}

}  // namespace

namespace pxjl {
void list_reads_settle() { drain(); }
}  // namespace pxjl

void pxj_get_list_start(int handle, const PxjPatch* patches, int count) {
    if (!S().started) {
        std::printf(" PXJ: the layer is not running.\n");
        fatal_error(911);
    }
    drain();
    const PXJ_Comm& c = scope_comm();
    int rows = 0, cols = 0;
    const std::vector<int>* first = nullptr;
    if (!array_layout(handle, rows, cols, first)) die("PXJ array %i does not exist.", handle);
    if (int(first->size()) - 1 != c.nn) die("PXJ array %i was created in a scope of another size.", handle);
    std::vector<Queue> queues(size_t(c.nn));
    for (int k = 0; k < count; ++k) {
        const PxjPatch& p = patches[k];
        const int ilo = p.ilo - 1, ihi = p.ihi - 1, jlo = p.jlo - 1, jhi = p.jhi - 1;
        if (ilo < 0 || ihi < ilo || ihi >= rows || jlo < 0 || jhi < jlo || jhi >= cols)
            die("Patch %i:%i,%i:%i lies outside PXJ array %i (%ix%i).", ilo, ihi, jlo, jhi, handle, rows, cols);
        std::vector<SubRequest> subs = subpatch(kGet, handle, ilo, ihi, jlo, jhi, *first);
        bool small = true;
        for (const SubRequest& s : subs) small = small && int64_t(s.req.size) <= kXferRoom;
        if (!small) {
            // Pieces of a large patch keep their own exchange with the server.
            PXJ_Patch(kGet, handle, ilo, ihi, jlo, jhi, p.buf, -1);
            continue;
        }
        char* dst = reinterpret_cast<char*>(p.buf);
        for (const SubRequest& s : subs) {
            if (s.node < 0 || s.node >= c.nn) die("Request for a data server outside the communicator.");
            if (s.req.size > 0) queues[size_t(s.node)].items.push_back({s.req, dst});
            dst += s.req.size;
        }
    }
    std::vector<int> active;
    for (int node = 0; node < c.nn; ++node) {
        Queue& q = queues[size_t(node)];
        if (q.items.empty()) continue;
        const int ds = c.global_dsid[size_t(node)];
        // Whatever this process still owes to read from the server comes before these replies.
        settle(ds);
        q.fd = world_socket(ds);
        q.out.resize(q.items.size() * sizeof(PXJ_Request));
        for (size_t i = 0; i < q.items.size(); ++i)
            std::memcpy(q.out.data() + i * sizeof(PXJ_Request), &q.items[i].req, sizeof(PXJ_Request));
        active.push_back(node);
    }
    // Each process starts with a different server.
    if (!active.empty()) std::rotate(active.begin(), active.begin() + long(size_t(c.me) % active.size()), active.end());
    pending.queues = std::move(queues);
    pending.active = std::move(active);
    pending.on = true;
    // The requests go out now (what the sockets take at once), so that the servers work on them
    // while the caller does something else.
    for (int node : pending.active)
        if (!step(pending.queues[size_t(node)], false, true)) die("Detected a problem on another PXJ process.");
}

void pxj_get_list_wait() { drain(); }

void pxj_get_list(int handle, const PxjPatch* patches, int count) {
    pxj_get_list_start(handle, patches, count);
    drain();
}

}  // namespace korvid
