// The data server: request protocol, request loop, distributed memory and patch service.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pxj/layer.h"

namespace korvid::pxjl {

// On entry node is a data server's index within c; on return it is that server's world rank, so a
// caller can go on to exchange data with it directly. The acknowledgement is consumed here, and
// what follows on the socket is the request's own data.
void send_request(PXJ_Request& r, int& node, const PXJ_Comm& c) {
    if (node < 0 || node >= c.nn) die("Request for a data server outside the communicator.");
    node = c.global_dsid[node];
    // Replies arrive in request order, so whatever the link still owes must be read first;
    // otherwise the one-byte read below would take an earlier reply's byte for this request's
    // acknowledgement.
    settle(node);
    int fd = world_socket(node);
    xsend(fd, &r, sizeof r);
    unsigned char ack;
    xrecv(fd, &ack, 1);
}

namespace {
// The part of one array held here, stored column after column. ilo and jlo are the zero-based
// global indices of its first element, pos is a byte offset into the server's block, and elems is
// rows times cols.
struct Entry {
    bool used = false;
    int64_t ilo = 0, jlo = 0, rows = 0, cols = 0, elems = 0, pos = 0;
};
// One block serves as a stack: the head bytes, then the arrays in order of creation, then the
// scratch buffer of the transfer in progress. inuse is the top of the stack and high the largest
// top seen.
struct Server {
    char* block = nullptr;
    int64_t size = 0, inuse = 0, high = 0;
    int32_t world_counter = 0, group_counter = 0;
    Entry index[kMaxArrays];
    int last = 0;          // rank served last
    int32_t handle = 0;    // handle of the request being served, for the overflow report
} srv;

// Scales one server's bytes to all np processes, in millions of 8-byte words: 8,000,000 bytes with
// np 10 gives 10.
double mwords(double bytes) { return bytes / 8.0 * S().np / 1000000.0; }

// Returns the byte offset of the new region, which is the old top. The top must stay below size:
// with size 1000 and 600 in use, a push of 400 already ends in the report, while 399 passes.
int64_t push(int64_t n) {
    int64_t at = srv.inuse;
    int64_t before = srv.inuse;
    srv.inuse += n;
    srv.high = std::max(srv.high, srv.inuse);
    if (srv.inuse >= srv.size) {
        int h = srv.handle;
        std::printf("%s: Insufficient distributed memory,\n", id_text().c_str());
        std::printf(" unable to create PXJ array number %i.\n", h);
        if (h > 0)
            std::printf(" Previously created PXJ arrays (numbered %i to %i) consume %.0lf MWords.\n", 0, h - 1,
                        mwords(double(before)));
        std::printf(" PXJ array %i will require %.0lf MWords more.\n", h, mwords(double(n)));
        // Rounded up: a shortfall under half a megaword must not read as "at least 0".
        std::printf(" Therefore, increase MEMPXJ by at least %.0lf MWords.\n",
                    std::max(1.0, std::ceil(mwords(double(srv.inuse - srv.size)))));
        std::printf("\n This job may still require additional PXJ arrays,\n");
        std::printf(" so execution of EXETYP=CHECK is recommended.\n\n");
        fatal_error(911);
    }
    return at;
}
void pop(int64_t n) { srv.inuse -= n; }

// Waits for a request from whichever compute process is ready, fairly from the rank served last.
int recv_any(PXJ_Request& r) {
    // The poll list is rebuilt on every pass, because refuse and failed transfers set sockets to
    // -1 between calls.
    State& s = S();
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<int> who;
        for (int i = 0; i < s.np; ++i)
            if (s.sockets[i] >= 0) fds.push_back({s.sockets[i], POLLIN, 0}), who.push_back(i);
        if (fds.empty()) {
            std::printf("%s: Detected a problem on another PXJ process.\n", id_text().c_str());
            fatal_error(911);
        }
        // The launcher goes last so that fds[k] and who[k] keep matching for the compute
        // processes; the loop over them stops one short of the end.
        fds.push_back({s.launcher_sock, POLLIN, 0});
        int rc = poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            die("poll failed in the data server (errno=%d).", errno);
        }
        // Peeking leaves a byte from the launcher in place; a result of 0 means it closed the
        // connection, and the server then stops instead of lingering without it.
        if (fds.back().revents & (POLLIN | POLLHUP | POLLERR)) {
            char b;
            ssize_t got = recv(s.launcher_sock, &b, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                std::printf("%s: Lost the connection to the launcher.\n", id_text().c_str());
                fatal_error(911);
            }
        }
        std::vector<bool> ready(size_t(s.np), false);
        for (size_t k = 0; k + 1 < fds.size(); ++k)
            if (fds[k].revents) ready[size_t(who[k])] = true;
        // With np 4 and last 2 the ranks are tried in the order 2, 3, 0, 1. One request is taken
        // per call; other ready sockets keep theirs until a later poll.
        for (int step = 0; step < s.np; ++step) {
            int i = (srv.last + step) % s.np;
            if (!ready[size_t(i)]) continue;
            // A failed read drops this process alone, and the scan goes on with the other ready
            // ranks.
            if (!recv_all(s.sockets[i], &r, sizeof r)) {
                close(s.sockets[i]);
                s.sockets[i] = -1;
                continue;
            }
            srv.last = i;
            return i;
        }
    }
}

// Drops a compute process whose request cannot be served safely.
void refuse(int from, const PXJ_Request& r, const char* why) {
    // The acknowledgement has gone out before the request is examined, so the protocol has no way
    // left to report an error; closing the socket is what the requester notices. The -1 keeps
    // recv_any from polling it again.
    std::printf("%s: Refused a request from PXJ Process %i (code %i, array %i): %s.\n", id_text().c_str(), from,
                r.oper, r.handle, why);
    std::fflush(stdout);
    close(S().sockets[from]);
    S().sockets[from] = -1;
}

// Copies a piece between storage and a message (dir 0: storage to msg, 1: msg to storage,
// 2: add msg into storage, 3: add and return the old values in msg).
void local_step(const Entry& e, int64_t r0, int64_t nr, int64_t c0, int64_t nc, double* msg, int dir) {
    double* st = reinterpret_cast<double*>(srv.block + e.pos);
    for (int64_t c = 0; c < nc; ++c) {
        // With rows 10, ilo 0 and jlo 5, the element at row 3, column 7 lies at (7 - 5) * 10 + 3 =
        // 23. The message is packed, so its columns are nr apart rather than e.rows.
        double* col = st + (c0 - e.jlo + c) * e.rows + (r0 - e.ilo);
        double* m = msg + c * nr;
        switch (dir) {
            case 0: std::memcpy(m, col, size_t(nr) * 8); break;
            case 1: std::memcpy(col, m, size_t(nr) * 8); break;
            case 2:
                for (int64_t k = 0; k < nr; ++k) col[k] += m[k];
                break;
            default:
                for (int64_t k = 0; k < nr; ++k) {
                    double old = col[k];
                    col[k] = old + m[k];
                    m[k] = old;
                }
        }
    }
}

// Bounds are inclusive, so rows 3 to 2 make an empty patch, which is accepted, while 3 to 1 is
// refused. The arithmetic is widened to 64 bits before subtracting.
bool patch_ok(const PXJ_Request& r, const char*& why) {
    if (!srv.block) return why = "distributed memory was not initialized", false;
    if (r.handle < 0 || r.handle >= kMaxArrays || !srv.index[r.handle].used) return why = "no such array", false;
    const Entry& e = srv.index[r.handle];
    int64_t nr = int64_t(r.ihi) - r.ilo + 1, nc = int64_t(r.jhi) - r.jlo + 1;
    if (nr < 0 || nc < 0) return why = "reversed bounds", false;
    if (nr > 0 && (r.ilo < e.ilo || int64_t(r.ihi) >= e.ilo + e.rows)) return why = "rows outside the patch held", false;
    if (nc > 0 && (r.jlo < e.jlo || int64_t(r.jhi) >= e.jlo + e.cols)) return why = "columns outside the patch held", false;
    // The size must agree because both ends count bytes on an unframed stream: rows 0 to 9 by
    // columns 2 to 4 must say 240.
    if (int64_t(r.size) != nr * nc * 8) return why = "size does not match the patch", false;
    return true;
}

void serve_patch(const PXJ_Request& r, int from) {
    const char* why = nullptr;
    if (!patch_ok(r, why)) return refuse(from, r, why);
    const Entry& e = srv.index[r.handle];
    int fd = S().sockets[from];
    int64_t nr = int64_t(r.ihi) - r.ilo + 1, nc = int64_t(r.jhi) - r.jlo + 1;
    // An empty patch has no data phase; the acknowledgement already sent is the whole reply.
    if (nr == 0 || nc == 0) return;
    // Piece sizes are not sent, so the requester has to cut the patch in the same way as here.
    std::vector<Piece> pieces = r.oper == kGetAcc && int64_t(r.size) <= kXferRoom
                                    ? std::vector<Piece>{{0, nr, 0, nc}}
                                    : patch_pieces(nr, nc);
    int64_t largest = 0;
    for (const Piece& p : pieces) largest = std::max(largest, p.nrows * p.ncols * 8);
    srv.handle = r.handle;
    // One scratch region, sized for the largest piece, is reused for them all. It comes from the
    // same stack as the arrays, so a transfer can also run out of memory and counts towards high.
    int64_t at = push(largest);
    double* buf = reinterpret_cast<double*>(srv.block + at);
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        const bool last = k + 1 == pieces.size();
        int64_t bytes = p.nrows * p.ncols * 8;
        int64_t r0 = r.ilo + p.row0, c0 = r.jlo + p.col0;
        // Whole held columns are one run of storage: move them without a copy.
        double* direct = p.nrows == e.rows ? reinterpret_cast<double*>(srv.block + e.pos) + (c0 - e.jlo) * e.rows
                                           : nullptr;
        if (r.oper == kGet) {
            if (direct) {
                xsend(fd, direct, bytes);
            } else {
                local_step(e, r0, p.nrows, c0, p.ncols, buf, 0);
                xsend(fd, buf, bytes);
            }
            // The requester's byte releases the next piece. None follows the last one, so a get of
            // three pieces reads two bytes, and a get in one piece is just acknowledgement and
            // data.
            if (!last) {
                unsigned char b;
                xrecv(fd, &b, 1);
            }
        } else if (r.oper == kPut && direct) {
            xrecv(fd, direct, bytes);
            if (!last) {
                unsigned char b = 57;
                xsend(fd, &b, 1);
            }
        } else {
            xrecv(fd, buf, bytes);
            int dir = r.oper == kPut ? 1 : r.oper == kAcc ? 2 : 3;
            local_step(e, r0, p.nrows, c0, p.ncols, buf, dir);
            // The old values go back for every piece, the last included, and so take the place of
            // the go-ahead byte.
            if (r.oper == kGetAcc) {
                xsend(fd, buf, bytes);
            } else if (!last) {
                unsigned char b = 57;
                xsend(fd, &b, 1);
            }
        }
    }
    // Brings the top back to the end of the newest array, which index_destroy relies on.
    pop(largest);
}

// A repeated call starts afresh: the old block, its arrays and both counters are gone.
void memory_server(uint32_t size) {
    std::free(srv.block);
    srv.block = static_cast<char*>(std::malloc(size));
    if (!srv.block) {
        std::fprintf(stderr, " Error: malloc(%lu) failed.\n", (unsigned long)size);
        fatal_error(911);
    }
    srv.size = size;
    srv.inuse = srv.high = 0;
    srv.world_counter = srv.group_counter = 0;
    for (Entry& e : srv.index) e = Entry{};
    // The head stays reserved until memory_finalize takes the same amount off. server_loop has
    // checked that size exceeds it, so this push fits.
    push(kHeadBytes);
}

void index_create(const PXJ_Request& r, int from) {
    State& s = S();
    if (!srv.block) {
        if (s.me == s.np) std::printf(" PXJ Error: Distributed memory was not initialized.\n");
        fatal_error(911);
    }
    int64_t nr = int64_t(r.ihi) - r.ilo + 1, nc = int64_t(r.jhi) - r.jlo + 1;
    // Here r.size is an exclusive upper limit for jhi, not a byte count as in patch requests. Rows
    // must start at 0, and the cap of 2^56 elements keeps the byte count, at most 2^59, within 64
    // bits.
    if (r.handle < 0 || r.handle >= kMaxArrays || srv.index[r.handle].used || r.ilo != 0 || nr < 0 || nc < 0 ||
        r.jlo < 0 || int64_t(r.jhi) >= r.size || nr * nc > (int64_t(1) << 56))
        return refuse(from, r, "bad array creation");
    Entry& e = srv.index[r.handle];
    srv.handle = r.handle;
    int64_t bytes = nr * nc * 8;
    e.pos = push(bytes);
    e.used = true;
    e.ilo = r.ilo, e.jlo = r.jlo, e.rows = nr, e.cols = nc, e.elems = nr * nc;
    // The region may hold data of a destroyed array or an earlier transfer, so it is cleared.
    std::memset(srv.block + e.pos, 0, size_t(bytes));
}

void index_destroy(const PXJ_Request& r, int from) {
    if (!srv.block || r.handle < 0 || r.handle >= kMaxArrays || !srv.index[r.handle].used)
        return refuse(from, r, "no such array");
    Entry& e = srv.index[r.handle];
    // Storage is a stack: only the newest array can go without damaging the others.
    if (e.pos + e.elems * 8 != srv.inuse) return refuse(from, r, "array is not the newest");
    // An array at pos 1000 with 50 elements ends at 1400 and can go just when inuse is 1400.
    // Resetting the entry then frees its number for reuse.
    pop(e.elems * 8);
    e = Entry{};
}

void memory_finalize() {
    State& s = S();
    if (!srv.block) return;
    // With the head taken off, whatever remains belongs to arrays that were never destroyed.
    srv.inuse -= kHeadBytes;
    if (s.me == s.np) {
        if (srv.inuse != 0) {
            std::printf("\n\n PXJ Warning:  Memory leak(s) detected.\n");
            std::printf(" %lu bytes remain on the memory stack.\n\n\n", (unsigned long)srv.inuse);
        }
        double mb = double(srv.high) / 1048576.0;
        std::printf(" PXJ: %lu bytes (%.1lf MB / %i MWords) used by master data server.\n", (unsigned long)srv.high,
                    mb, int(int64_t(mb) / 8));
        std::fflush(stdout);
    }
}
}  // namespace

// Requests are served one at a time to completion, so array updates and counters need no locks.
// Each is acknowledged on receipt, before it is checked or carried out.
void server_loop() {
    State& s = S();
    for (;;) {
        PXJ_Request r;
        int from = recv_any(r);
        unsigned char ack = 37;
        if (!send_all(s.sockets[from], &ack, 1)) {
            close(s.sockets[from]);
            s.sockets[from] = -1;
            continue;
        }
        int fd = s.sockets[from];
        switch (r.oper) {
            case kMemory: {
                if (uint32_t(r.size) <= uint32_t(kHeadBytes)) {
                    refuse(from, r, "memory size too small");
                    break;
                }
                // The second byte tells the requester that the block is now allocated, which the
                // acknowledgement alone does not.
                memory_server(uint32_t(r.size));
                unsigned char b = 57;
                xsend(fd, &b, 1);
                break;
            }
            case kCreate: index_create(r, from); break;
            case kDestroy: index_destroy(r, from); break;
            case kGet:
            case kPut:
            case kAcc:
            case kGetAcc: serve_patch(r, from); break;
            case kResetWorld: srv.world_counter = 0; break;
            case kResetGroup: srv.group_counter = 0; break;
            case kNextWorld:
            case kNextGroup: {
                if (!srv.block) {
                    refuse(from, r, "distributed memory was not initialized");
                    break;
                }
                // The value before the increment is sent, so after a reset the callers receive 0,
                // 1, 2 and so on, no two alike.
                int32_t& ctr = r.oper == kNextWorld ? srv.world_counter : srv.group_counter;
                xsend(fd, &ctr, 4);
                ++ctr;
                break;
            }
            case kQuit: {
                memory_finalize();
                unsigned char b = 57;
                xsend(fd, &b, 1);
                finalize_end();
                std::free(srv.block);
                std::exit(0);
            }
            case kZero:
                // An unknown array is passed over without dropping the requester, unlike in the
                // patch requests.
                if (srv.block && r.handle >= 0 && r.handle < kMaxArrays && srv.index[r.handle].used) {
                    const Entry& e = srv.index[r.handle];
                    std::memset(srv.block + e.pos, 0, size_t(e.elems) * 8);
                }
                break;
            case kDebug: s.debug = r.handle; break;
            default: break;
        }
    }
}

}  // namespace korvid::pxjl
