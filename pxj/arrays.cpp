// Distributed arrays on the compute side: distributed memory, creation and destruction,
// patch transfers and the shared task counters.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pxj/layer.h"
#include "pxj/pxj.h"

namespace korvid::pxjl {

std::vector<int> even_split(int cols, int np) {
    std::vector<int> first(size_t(np) + 1, 0);
    int q = cols / np, r = cols % np;
    for (int i = 0; i < np; ++i) first[size_t(i) + 1] = first[size_t(i)] + q + (i < r ? 1 : 0);
    return first;
}

std::vector<Piece> patch_pieces(int64_t rows, int64_t cols) {
    std::vector<Piece> out;
    if (rows * cols * 8 <= kXferRoom) {
        out.push_back({0, rows, 0, cols});
        return out;
    }
    if (rows <= kPieceElems) {
        int64_t k = 2;
        while ((cols + k - 1) / k * rows > kPieceElems) ++k;
        int64_t c0 = 0;
        for (int64_t p = 0; p < k; ++p) {
            int64_t nc = cols / k + (p < cols % k ? 1 : 0);
            if (nc > 0) out.push_back({0, rows, c0, nc});
            c0 += nc;
        }
    } else {
        int64_t k = 2;
        while ((rows + k - 1) / k > kPieceElems) ++k;
        for (int64_t c = 0; c < cols; ++c) {
            int64_t r0 = 0;
            for (int64_t p = 0; p < k; ++p) {
                int64_t nr = rows / k + (p < rows % k ? 1 : 0);
                out.push_back({r0, nr, c, 1});
                r0 += nr;
            }
        }
    }
    return out;
}

std::vector<SubRequest> subpatch(int oper, int handle, int ilo, int ihi, int jlo, int jhi, const std::vector<int>& first) {
    std::vector<SubRequest> out;
    const int nn = int(first.size()) - 1;
    for (int j = 0; j < nn; ++j) {
        const int f = first[size_t(j)], next = first[size_t(j) + 1];
        bool take;
        if (f == next)
            take = jlo < f && f <= jhi;
        else
            take = !(jhi < f || next - 1 < jlo);
        if (!take) continue;
        SubRequest s;
        s.node = j;
        s.req.oper = oper;
        s.req.handle = handle;
        s.req.ilo = ilo, s.req.ihi = ihi;
        s.req.jlo = std::max(jlo, f);
        s.req.jhi = std::min(jhi, next - 1);
        int64_t bytes = (int64_t(ihi) - ilo + 1) * (int64_t(s.req.jhi) - s.req.jlo + 1) * 8;
        s.req.size = int32_t(std::max<int64_t>(bytes, 0));
        out.push_back(s);
    }
    return out;
}

namespace {
struct Array {
    int rows = 0, cols = 0;
    std::vector<int> first;
};
Array arrays[kMaxArrays];
int count = 0;
bool create_print = true;

// The pieces one sub-request travels in.
std::vector<Piece> request_pieces(int oper, const PXJ_Request& r) {
    int64_t nr = int64_t(r.ihi) - r.ilo + 1, nc = int64_t(r.jhi) - r.jlo + 1;
    if (r.size == 0) return {};
    return oper == kGetAcc && int64_t(r.size) <= kXferRoom ? std::vector<Piece>{{0, nr, 0, nc}} : patch_pieces(nr, nc);
}

// A put or accumulate of one piece: its acknowledgement may be read later.
bool one_piece_store(int oper, const PXJ_Request& r) {
    return (oper == kPut || oper == kAcc) && r.size > 0 && int64_t(r.size) <= kXferRoom;
}

// One data server's share of a patch operation, moved without blocking.
struct Leg {
    int fd = -1;
    std::vector<Piece> pieces;
    char* p = nullptr;   // the current piece in the caller's buffer
    size_t k = 0;        // the current piece
    int64_t done = 0;    // bytes of the current step moved
    enum Step { kAck, kData, kBack, kMark, kEnd } step = kAck;
    unsigned char mark = 0;
};

bool leg_reads(int oper, const Leg& g) {
    switch (g.step) {
        case Leg::kAck: return true;
        case Leg::kData: return oper == kGet;
        case Leg::kBack: return true;
        case Leg::kMark: return oper != kGet;
        default: return false;
    }
}

// The step after a finished one: data, then the returned values of a get-accumulate or the
// one-byte mark between pieces (sent after a get's piece, received after a put's or an
// accumulate's), then the next piece.
void leg_next(int oper, Leg& g) {
    g.done = 0;
    const bool last = g.k + 1 >= g.pieces.size();
    if (g.step == Leg::kAck) {
        g.step = g.pieces.empty() ? Leg::kEnd : Leg::kData;
        return;
    }
    if (g.step == Leg::kData && oper == kGetAcc) {
        g.step = Leg::kBack;
        return;
    }
    if (g.step == Leg::kData && !last && oper != kGetAcc) {
        g.step = Leg::kMark;
        g.mark = 39;
        return;
    }
    const Piece& pc = g.pieces[g.k];
    g.p += pc.nrows * pc.ncols * 8;
    ++g.k;
    g.step = g.k < g.pieces.size() ? Leg::kData : Leg::kEnd;
}

// Moves what the socket takes or holds now; false when the peer is gone.
bool leg_move(int oper, Leg& g) {
    while (g.step != Leg::kEnd) {
        const bool reads = leg_reads(oper, g);
        char* at;
        int64_t want;
        if (g.step == Leg::kAck || g.step == Leg::kMark) {
            at = reinterpret_cast<char*>(&g.mark), want = 1;
        } else {
            const Piece& pc = g.pieces[g.k];
            at = g.p, want = pc.nrows * pc.ncols * 8;
        }
        int64_t left = std::min<int64_t>(want - g.done, kPiece);
        ssize_t n = reads ? recv(g.fd, at + g.done, size_t(left), MSG_DONTWAIT)
                          : send(g.fd, at + g.done, size_t(left), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            g.done += n;
            if (g.done == want) leg_next(oper, g);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

// A patch spread over several data servers: every request goes out first, then each server is
// served as soon as its socket is ready, so one busy server holds up none of the others and two
// processes crossing two servers cannot wait on each other.
void patch_many(int oper, std::vector<SubRequest>& subs, char* buf, const PXJ_Comm& c) {
    std::vector<Leg> legs(subs.size());
    char* pos = buf;
    for (size_t s = 0; s < subs.size(); ++s) {
        legs[s].pieces = request_pieces(oper, subs[s].req);
        legs[s].p = pos;
        pos += subs[s].req.size;
    }
    // Every reply still owed by these servers is read before the first request goes out: once a
    // server holds a request of this process it may wait for this process alone. A one-piece store
    // waits for no reply of its own, so it only needs room for its acknowledgement.
    std::vector<int> ds(subs.size());
    for (size_t s = 0; s < subs.size(); ++s) {
        const int node = subs[s].node;
        if (node < 0 || node >= c.nn) die("Request for a data server outside the communicator.");
        ds[s] = c.global_dsid[size_t(node)];
        if (one_piece_store(oper, subs[s].req))
            room_for_store(ds[s]);
        else
            settle(ds[s]);
    }
    // Each process starts with a different server.
    const size_t first = size_t(c.me) % subs.size();
    for (size_t t = 0; t < subs.size(); ++t) {
        const size_t s = (first + t) % subs.size();
        legs[s].fd = world_socket(ds[s]);
        xsend(legs[s].fd, &subs[s].req, sizeof subs[s].req);
        // One-piece stores send their data at once and leave the acknowledgement for later.
        if (one_piece_store(oper, subs[s].req)) {
            legs[s].step = Leg::kData;
            owe_ack(ds[s]);
        }
    }
    std::vector<pollfd> fds;
    std::vector<size_t> who;
    for (;;) {
        fds.clear(), who.clear();
        for (size_t s = 0; s < legs.size(); ++s)
            if (legs[s].step != Leg::kEnd)
                fds.push_back({legs[s].fd, short(leg_reads(oper, legs[s]) ? POLLIN : POLLOUT), 0}), who.push_back(s);
        if (fds.empty()) return;
        int rc = poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            die("poll failed in a patch transfer (errno=%d).", errno);
        }
        for (size_t k = 0; k < fds.size(); ++k)
            if (fds[k].revents && !leg_move(oper, legs[who[k]])) die("Detected a problem on another PXJ process.");
    }
}

const Array& checked_patch(int handle, int ilo, int ihi, int jlo, int jhi, const PXJ_Comm& c) {
    if (handle < 0 || handle >= count) die("PXJ array %i does not exist.", handle);
    const Array& a = arrays[handle];
    if (ilo < 0 || ihi < ilo || ihi >= a.rows || jlo < 0 || jhi < jlo || jhi >= a.cols)
        die("Patch %i:%i,%i:%i lies outside PXJ array %i (%ix%i).", ilo, ihi, jlo, jhi, handle, a.rows, a.cols);
    if (int(a.first.size()) - 1 != c.nn) die("PXJ array %i was created in a scope of another size.", handle);
    if ((int64_t(ihi) - ilo + 1) * (int64_t(jhi) - jlo + 1) * 8 > 2147483647LL)
        die("Patch of PXJ array %i is too large for one transfer.", handle);
    return a;
}

void patch_op(int oper, int handle, int ilo, int ihi, int jlo, int jhi, double* buf, const PXJ_Comm& c) {
    const Array& a = checked_patch(handle, ilo, ihi, jlo, jhi, c);
    char* pos = reinterpret_cast<char*>(buf);
    std::vector<SubRequest> subs = subpatch(oper, handle, ilo, ihi, jlo, jhi, a.first);
    if (subs.size() > 1) return patch_many(oper, subs, pos, c);
    for (SubRequest& s : subs) {
        int ds = s.node;
        if (one_piece_store(oper, s.req)) {
            // The data follows the request at once; the acknowledgement is read later.
            if (ds < 0 || ds >= c.nn) die("Request for a data server outside the communicator.");
            ds = c.global_dsid[size_t(ds)];
            room_for_store(ds);
            int fd = world_socket(ds);
            xsend(fd, &s.req, sizeof s.req);
            xsend(fd, pos, s.req.size);
            owe_ack(ds);
            pos += s.req.size;
            continue;
        }
        send_request(s.req, ds, c);
        int fd = world_socket(ds);
        int64_t nr = int64_t(ihi) - ilo + 1, nc = int64_t(s.req.jhi) - s.req.jlo + 1;
        if (s.req.size == 0) continue;
        std::vector<Piece> pieces = oper == kGetAcc && int64_t(s.req.size) <= kXferRoom
                                        ? std::vector<Piece>{{0, nr, 0, nc}}
                                        : patch_pieces(nr, nc);
        // Pieces follow each other in the buffer: whole columns, or consecutive row runs of one column.
        char* p = pos;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const bool last = k + 1 == pieces.size();
            int64_t bytes = pieces[k].nrows * pieces[k].ncols * 8;
            if (oper == kGet) {
                xrecv(fd, p, bytes);
                if (!last) {
                    unsigned char b = 39;
                    xsend(fd, &b, 1);
                }
            } else {
                xsend(fd, p, bytes);
                if (oper == kGetAcc) {
                    xrecv(fd, p, bytes);
                } else if (!last) {
                    unsigned char b;
                    xrecv(fd, &b, 1);
                }
            }
            p += bytes;
        }
        pos += s.req.size;
    }
}
}  // namespace

std::vector<SubRequest> patch_requests(int oper, int handle, int ilo, int ihi, int jlo, int jhi, const PXJ_Comm& c) {
    return subpatch(oper, handle, ilo, ihi, jlo, jhi, checked_patch(handle, ilo, ihi, jlo, jhi, c).first);
}

void create_custom(int rows, int cols, const int* first, int& handle) {
    PXJ_Comm& c = scope_comm();
    comm_sync(3001, c);
    handle = count;
    ++count;
    if (c.me == 0 && create_print) std::printf(" PXJ: Creating Array [%i] - %ix%i=%i.\n", handle, rows, cols, rows * cols);
    std::fflush(stdout);
    for (int i = 0; i < c.np; ++i) {
        if (first[i] < 0) {
            if (c.me == 0) std::printf(" Error in argument 3 of PXJ_Create_custom: Values must be >= 0.\n");
            fatal_error(911);
        }
        if (i > 0 && first[i] < first[i - 1]) {
            std::printf(" Error in argument 3 of PXJ_Create_custom: Values must increase monotonically.\n");
            fatal_error(911);
        }
        if (first[i] > cols) {
            if (c.me == 0) std::printf(" Error in argument 3 of PXJ_Create_custom: Values must not exceed the column count.\n");
            fatal_error(911);
        }
    }
    if (rows < 0 || cols < 0) {
        if (c.me == 0) std::printf(" PXJ Error: Array dimensions %ix%i are invalid.\n", rows, cols);
        fatal_error(911);
    }
    if (handle >= kMaxArrays) {
        if (c.me == 0) {
            std::fprintf(stderr, " PXJ Error:  The maximum number of distributed arrays [%i] has been reached.\n",
                         kMaxArrays);
            std::fprintf(stderr, " Information:  The maximum number of distributed arrays is a PXJ compile-time option.\n");
        }
        fatal_error(911);
    }
    Array& a = arrays[handle];
    a.rows = rows, a.cols = cols;
    a.first.assign(first, first + c.np);
    a.first.push_back(cols);
    PXJ_Request r;
    r.oper = kCreate, r.handle = handle, r.ilo = 0, r.ihi = rows - 1;
    r.jlo = a.first[size_t(c.me)], r.jhi = a.first[size_t(c.me) + 1] - 1, r.size = cols;
    int node = c.my;
    send_request(r, node, c);
    comm_sync(3002, c);
}

void destroy(int handle) {
    PXJ_Comm& c = scope_comm();
    comm_sync(3011, c);
    if (handle < 0 || handle >= count) {
        if (c.me == 0) std::printf(" PXJ Error in PXJ_Destroy:  Array[%i] does not exist.\n", handle);
        fatal_error(911);
    }
    if (handle != count - 1) {
        if (c.me == 0) {
            std::fprintf(stderr, "\n PXJ Warning: Destroying arrays out of sequence!\n");
            std::fprintf(stderr, " PXJ_DESTROY was called to delete array %i,\n", handle);
            std::fprintf(stderr, " but PXJ arrays from %i to %i now exist.\n", 0, count - 1);
            std::fprintf(stderr, " Arrays greater than %i may become corrupt.\n\n", handle);
            // Going on would free storage under the newer arrays.
            std::fprintf(stderr, " PXJ Error: Destroy the newest array first; array %i is refused.\n", handle);
            std::fflush(stderr);
        }
        fatal_error(911);
    }
    --count;
    arrays[handle] = Array{};
    PXJ_Request r;
    r.oper = kDestroy, r.handle = handle;
    int node = c.my;
    send_request(r, node, c);
    comm_sync(3012, c);
}

void distrib(int handle, int rank, int& ilo, int& ihi, int& jlo, int& jhi) {
    if (handle < 0 || handle >= count) die("PXJ array %i does not exist.", handle);
    const Array& a = arrays[handle];
    if (rank < 0 || rank + 1 >= int(a.first.size())) die("Process %i owns no part of PXJ array %i.", rank, handle);
    ilo = 0, ihi = a.rows - 1, jlo = a.first[size_t(rank)], jhi = a.first[size_t(rank) + 1] - 1;
}

void set_create_print(bool on) { create_print = on; }

namespace {
// A task number asked for before it is needed: the counter server's reply (its acknowledgement
// byte and the number) waits in that server's link until the number is taken or the link is read.
struct DlbAhead {
    int ticket = 0;  // nonzero: a number asked for and not yet handed out
    int32_t value = 0;
} dlb_ahead;
}  // namespace

void dlb_ask_ahead() {
    if (dlb_ahead.ticket != 0) return;
    PXJ_Comm& c = scope_comm();
    PXJ_Request r;
    r.oper = kNextWorld;
    dlb_ahead.ticket = post_request(c.global_dsid[0], r, &dlb_ahead.value, 4);
}

bool dlb_take_ahead(int32_t& value) {
    if (dlb_ahead.ticket == 0) return false;
    wait_replies(dlb_ahead.ticket);
    dlb_ahead.ticket = 0;
    value = dlb_ahead.value;
    return true;
}

void dlb_drop_ahead() {
    wait_replies(dlb_ahead.ticket);
    dlb_ahead.ticket = 0;
}

}  // namespace korvid::pxjl

namespace korvid {
using namespace pxjl;

void PXJ_Memory(double megawords) {
    PXJ_Comm& w = world();
    comm_sync(3071, w);
    uint64_t mw = megawords > 0 ? uint64_t(megawords) : 0;
    uint64_t b = mw ? mw * 8ULL * 1000000ULL / uint64_t(w.np) : 524948ULL;
    uint64_t size = b + b % 8 + uint64_t(kXferRoom);
    if (size > 0xFFFFFFFFULL) die("MEMPXJ of %llu MWords is too large for %i data servers.", (unsigned long long)mw, w.np);
    PXJ_Request r;
    r.oper = kMemory;
    r.size = int32_t(uint32_t(size));
    int node = w.my;
    send_request(r, node, w);
    unsigned char b57;
    xrecv(world_socket(node), &b57, 1);
    comm_sync(3072, w);
}

void PXJ_Patch(int oper, int handle, int ilo, int ihi, int jlo, int jhi, double* buf, int comm_id) {
    patch_op(oper, handle, ilo, ihi, jlo, jhi, buf, comm_id < 0 ? scope_comm() : comm_find(comm_id));
}

void PXJ_DLBReset() {
    PXJ_Comm& c = scope_comm();
    comm_sync(3021, c);
    dlb_drop_ahead();
    if (c.me == 0) {
        PXJ_Request r;
        r.oper = kResetWorld;
        int node = 0;
        send_request(r, node, c);
    }
    comm_sync(3022, c);
}

int PXJ_DLBNext() {
    PXJ_Comm& c = scope_comm();
    int32_t ahead = 0;
    if (dlb_take_ahead(ahead)) return ahead;
    PXJ_Request r;
    r.oper = kNextWorld;
    int node = 0;
    send_request(r, node, c);
    int32_t v;
    xrecv(world_socket(node), &v, 4);
    return v;
}

void PXJ_GDLBReset() {
    if (S().scope != 0) {
        std::printf(" PXJ Error: group dlb counter must be reset in PXJ_WORLD scope.\n");
        fatal_error(911);
    }
    PXJ_Comm& w = world();
    comm_sync(3041, w);
    if (w.me == 0) {
        PXJ_Request r;
        r.oper = kResetGroup;
        int node = 0;
        send_request(r, node, w);
    }
    comm_sync(3042, w);
}

int PXJ_GDLBNext() {
    PXJ_Comm& c = scope_comm();
    int32_t v = 0;
    if (c.me == 0) {
        PXJ_Request r;
        r.oper = kNextGroup;
        int node = 0;
        send_request(r, node, world());
        xrecv(world_socket(node), &v, 4);
    }
    comm_bcast(&v, 4, 0, c);
    return v;
}

}  // namespace korvid
