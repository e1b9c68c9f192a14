// Replies read later. A request this process does not wait for at once is recorded on its data
// server's link: the reply (the server's acknowledgement byte, then the data) goes to the caller's
// buffer when it is read, in the order the requests went out. Every request of this process to a
// server first reads what its link still holds (settle), except a store that travels in one piece:
// it only needs room for its acknowledgement, so a run of small stores to one server goes out
// without a round trip each. Everything that lets another process see this one's data (barriers,
// sums, broadcasts, messages) first reads every link (settle_all).
//
// A server that cannot hand over a reply waits for this process and serves nobody else meanwhile.
// So what is left in a link while the caller goes on is held to what the socket can take in (its
// room); then no server ever waits for this process, and a link can be read on its own while others
// still hold replies. Reads waited for at once are not held to the room: they are read from all
// servers together as the sockets become ready.
//
// The reads read later are the gets ahead (one patch, a request number) and the lists of reads
// (several patches of one array, started and waited for, or read at once); the stores leave their
// acknowledgement, and the task counter asked ahead its number, in the same links.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "pxj/getlist.h"
#include "pxj/layer.h"
#include "pxj/pxj.h"

namespace korvid::pxjl {

namespace {

struct Reply {
    int ticket = 0;
    char* to = nullptr;  // the data's place (none for a bare acknowledgement)
    int64_t bytes = 0;   // data bytes after the acknowledgement byte
};

// What this process still has to send to one data server and read from it, in wire order.
struct Link {
    int rank = -1;
    std::deque<Reply> replies;
    std::vector<char> out;  // requests the socket has not taken yet
    size_t sent = 0;        // bytes of out taken
    int64_t got = 0;        // bytes of the front reply read, its acknowledgement byte first
    int64_t waiting = 0;    // bytes of every recorded reply, acknowledgements included
    int64_t room = -1;      // reply bytes the socket takes in for this process; -1 until asked
};

std::vector<Link> links;  // by world rank
int last_ticket = 0;

Link& link(int rank) {
    if (links.size() <= size_t(rank)) {
        // Links are made for every process at once: callers hold references across calls.
        const size_t old = links.size();
        links.resize(std::max(size_t(rank) + 1, S().sockets.size()));
        for (size_t k = old; k < links.size(); ++k) links[k].rank = int(k);
    }
    return links[size_t(rank)];
}

bool idle(const Link& l) { return l.replies.empty() && l.sent == l.out.size(); }

// The receive buffer of a socket used for replies left unread is raised once; a reply may fill a
// quarter of what the kernel reports.
int64_t room(Link& l) {
    if (l.room < 0) {
        const int fd = world_socket(l.rank);
        int want = 4 << 20, got = 0;
        socklen_t len = sizeof got;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len) != 0) got = 0;
        l.room = std::max(0, got) / 4;
    }
    return l.room;
}

void done_front(Link& l) {
    l.waiting -= l.replies.front().bytes + 1;
    l.replies.pop_front();
    l.got = 0;
}

// Moves what the socket takes or holds now, reading replies up to ticket upto; false when the
// peer is gone.
bool step(Link& l, int upto, bool readable, bool writable) {
    const int fd = world_socket(l.rank);
    while (writable && l.sent < l.out.size()) {
        ssize_t n = send(fd, l.out.data() + l.sent, l.out.size() - l.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            l.sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (l.sent == l.out.size()) l.out.clear(), l.sent = 0;
    while (readable && !l.replies.empty() && l.replies.front().ticket <= upto) {
        Reply& r = l.replies.front();
        unsigned char ack;
        char* at = l.got == 0 ? reinterpret_cast<char*>(&ack) : r.to + (l.got - 1);
        const int64_t want = l.got == 0 ? 1 : r.bytes + 1 - l.got;
        ssize_t n = recv(fd, at, size_t(std::min<int64_t>(want, kPiece)), MSG_DONTWAIT);
        if (n > 0) {
            l.got += n;
            if (l.got == r.bytes + 1) done_front(l);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    return true;
}

bool wants_read(const Link& l, int upto) { return !l.replies.empty() && l.replies.front().ticket <= upto; }
bool wants_write(const Link& l) { return l.sent < l.out.size(); }

// Reads the front reply of a link, its requests sent; it is the only link read, so plain blocking
// transfers do.
void read_front(Link& l) {
    const int fd = world_socket(l.rank);
    if (wants_write(l)) xsend(fd, l.out.data() + l.sent, int64_t(l.out.size() - l.sent));
    l.out.clear(), l.sent = 0;
    Reply& r = l.replies.front();
    if (l.got == 0) {
        unsigned char ack;
        xrecv(fd, &ack, 1);
        l.got = 1;
    }
    if (r.bytes + 1 > l.got) xrecv(fd, r.to + (l.got - 1), r.bytes + 1 - l.got);
    done_front(l);
}

// Reads one link's replies up to ticket upto and sends what its requests still lack.
void drain_one(Link& l, int upto) {
    while (wants_read(l, upto)) read_front(l);
    if (wants_write(l)) xsend(world_socket(l.rank), l.out.data() + l.sent, int64_t(l.out.size() - l.sent));
    l.out.clear(), l.sent = 0;
}

// Reads every link's replies up to ticket upto, all servers at once, and sends what their
// requests still lack.
void drain(int upto) {
    std::vector<pollfd> fds;
    std::vector<Link*> who;
    for (;;) {
        fds.clear(), who.clear();
        for (Link& l : links) {
            short ev = 0;
            if (wants_write(l)) ev |= POLLOUT;
            if (wants_read(l, upto)) ev |= POLLIN;
            if (ev) fds.push_back({world_socket(l.rank), ev, 0}), who.push_back(&l);
        }
        if (fds.empty()) return;
        if (fds.size() == 1) return drain_one(*who[0], upto);
        int rc = poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            die("poll failed while reading replies (errno=%d).", errno);
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            const short re = fds[k].revents;
            if (!re) continue;
            const bool bad = (re & (POLLERR | POLLNVAL)) != 0;
            if (bad || !step(*who[k], upto, (re & (POLLIN | POLLHUP)) != 0, (re & POLLOUT) != 0))
                die("Detected a problem on another PXJ process.");
        }
    }
}

// Records a request on its server's link; held_to_room: the reply may be left unread, so the
// link's earlier replies are read first as far as the room asks.
void post(Link& l, const PXJ_Request& r, char* to, int64_t bytes, int ticket, bool held_to_room) {
    if (held_to_room)
        while (!l.replies.empty() && l.waiting + bytes + 1 > room(l)) read_front(l);
    const size_t at = l.out.size();
    l.out.resize(at + sizeof r);
    std::memcpy(l.out.data() + at, &r, sizeof r);
    l.replies.push_back({ticket, to, bytes});
    l.waiting += bytes + 1;
}

void push_out(Link& l) {
    if (!step(l, 0, false, true)) die("Detected a problem on another PXJ process.");
}

}  // namespace

// An acknowledgement takes no ticket of its own: it is read with whatever was posted before it.
void owe_ack(int rank) {
    Link& l = link(rank);
    l.replies.push_back({last_ticket, nullptr, 0});
    l.waiting += 1;
}

void settle(int rank) {
    if (size_t(rank) >= links.size() || idle(links[size_t(rank)])) return;
    drain_one(links[size_t(rank)], INT_MAX);
}

void settle_all() { drain(INT_MAX); }

void room_for_store(int rank) {
    Link& l = link(rank);
    while (!l.replies.empty() && l.waiting + 1 > room(l)) read_front(l);
    if (wants_write(l)) xsend(world_socket(l.rank), l.out.data() + l.sent, int64_t(l.out.size() - l.sent));
    l.out.clear(), l.sent = 0;
}

int post_request(int server, const PXJ_Request& r, void* to, int64_t bytes) {
    Link& l = link(server);
    const int ticket = ++last_ticket;
    post(l, r, static_cast<char*>(to), bytes, ticket, true);
    push_out(l);
    return ticket;
}

void wait_replies(int ticket) {
    if (ticket > 0) drain(ticket);
}

// Patch reads of one array whose replies may be read later: a patch whose part on some server is
// larger than a transfer (or, read later, than what that socket takes in) is read at once;
// the others are recorded under one ticket, returned (0 when nothing is left to read).
int read_patches(int handle, const PxjPatch* patches, int count, bool later) {
    const PXJ_Comm& c = scope_comm();
    struct Part {
        int rank;
        PXJ_Request req;
        char* to;
    };
    std::vector<Part> parts;
    for (int k = 0; k < count; ++k) {
        const PxjPatch& p = patches[k];
        std::vector<SubRequest> subs = patch_requests(kGet, handle, p.ilo - 1, p.ihi - 1, p.jlo - 1, p.jhi - 1, c);
        bool fits = true;
        for (const SubRequest& s : subs) {
            fits = fits && int64_t(s.req.size) <= kXferRoom &&
                   (!later || int64_t(s.req.size) <= room(link(c.global_dsid[size_t(s.node)])));
        }
        if (!fits) {
            // Pieces of a large patch keep their own exchange with the server.
            PXJ_Patch(kGet, handle, p.ilo - 1, p.ihi - 1, p.jlo - 1, p.jhi - 1, p.buf, c.id);
            continue;
        }
        char* to = reinterpret_cast<char*>(p.buf);
        for (const SubRequest& s : subs) {
            if (s.req.size > 0) parts.push_back({c.global_dsid[size_t(s.node)], s.req, to});
            to += s.req.size;
        }
    }
    if (parts.empty()) return 0;
    const int ticket = ++last_ticket;
    std::vector<Link*> used;
    for (const Part& p : parts) {
        Link& l = link(p.rank);
        post(l, p.req, p.to, int64_t(p.req.size), ticket, later);
        if (std::find(used.begin(), used.end(), &l) == used.end()) used.push_back(&l);
    }
    // The requests go out now, so that the servers work on them while the caller does something
    // else; each process starts with a different server.
    for (size_t t = 0; t < used.size(); ++t) push_out(*used[(size_t(c.me) + t) % used.size()]);
    return ticket;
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
int list_ticket = 0;
}  // namespace

void pxj_get_ahead(int handle, int ilo, int ihi, int jlo, int jhi, double* buf, int& request) {
    check_started();
    const PxjPatch p = {ilo, ihi, jlo, jhi, buf};
    request = read_patches(handle, &p, 1, true);
}

void pxj_get_wait(int request) {
    check_started();
    wait_replies(request);
}

void pxj_get_list_start(int handle, const PxjPatch* patches, int count) {
    check_started();
    list_ticket = read_patches(handle, patches, count, true);
}

void pxj_get_list_wait() {
    check_started();
    wait_replies(list_ticket);
    list_ticket = 0;
}

void pxj_get_list(int handle, const PxjPatch* patches, int count) {
    check_started();
    wait_replies(read_patches(handle, patches, count, false));
}

}  // namespace korvid
