// Internals of the message-passing layer shared by its source files. Not for other areas.
// Ranks and array bounds here count from 0, as on the wire.
#pragma once
#include <netinet/in.h>
#include <sched.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvid::pxjl {

constexpr int kMaxNodes = 64;
constexpr int kMaxProcs = 1024;
constexpr int kMaxArrays = 16;
constexpr int kSecretBytes = 16;
constexpr int64_t kPiece = int64_t(1) << 30;  // largest single socket transfer
constexpr int64_t kXferRoom = 8000000;        // server transfer room, bytes
constexpr int64_t kPieceElems = 1000000;      // elements per chunked piece
constexpr int64_t kHeadBytes = 262808;        // data-server memory head
constexpr int64_t kSumScratch = 10485760;     // global-sum scratch, bytes

// How long a wait (a socket receive, a round of the shared window) looks for its data, yielding
// the core, before it sleeps. A process asleep leaves its core idle, and waking it when the data
// comes costs tens of microseconds on this kind of machine; a periodic dipole sweep of fragments
// exchanges some three thousand small messages a process, each a moment away. The yielding lets
// processes that share cores run the one they wait for.
constexpr int64_t kLookNs = 200000;

// The monotonic clock in nanoseconds.
inline int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A look that yields: false when the waiter should sleep now. A yield that comes back later than
// kLookNs found its core taken by another program, which kept it for the rest of its time slice
// (some milliseconds: a two-process MCSCF Hessian of 90,000 messages took 180 s instead of 3
// beside one busy process a core); the next kSleepyWaits waits then sleep at once. left counts
// those waits; yield and clock are sched_yield and now_ns but in the layer's tests.
constexpr int kSleepyWaits = 1000;
template <class Yield, class Clock>
bool look_yield(int64_t until, int& left, Yield yield, Clock clock) {
    if (left > 0) {
        --left;
        return false;
    }
    const int64_t t0 = clock();
    yield();
    const int64_t t1 = clock();
    if (t1 - t0 > kLookNs) {
        left = kSleepyWaits;
        return false;
    }
    return t1 < until;
}
inline bool look_yield(int64_t until) {
    static thread_local int left = 0;
    return look_yield(until, left, [] { sched_yield(); }, now_ns);
}

// Data-server operation codes.
enum Oper : int32_t {
    kMemory = 0,
    kCreate = 1,
    kDestroy = 2,
    kGet = 3,
    kPut = 4,
    kAcc = 5,
    kGetAcc = 6,
    kResetWorld = 7,
    kNextWorld = 8,
    kResetGroup = 9,
    kNextGroup = 10,
    kQuit = 11,
    kZero = 12,
    kDebug = 20
};

struct PXJ_Request {
    int32_t oper = 0, handle = 0, ilo = 0, ihi = 0, jlo = 0, jhi = 0, size = 0;
};
static_assert(sizeof(PXJ_Request) == 28);

struct PXJ_Comm {
    int id = 0, nn = 0, np = 0, np_local = 1, my = 0, me = 0, me_local = 0, ngroups = 1, mygroup = 0;
    std::vector<int> local_pid, local_nid, global_pid, global_nid, global_dsid, node_master;
};

struct Node {
    std::string host;
    int cpus = 1;
    std::vector<std::string> netext;
};

// Process-wide state of the layer.
struct State {
    bool started = false;
    int np = 0;  // compute processes in the world
    int me = 0;  // world rank
    int nodes = 0;
    int node_id = 0;
    bool local_run = true;  // every node is this host: loopback only
    std::string launcher_host;
    int launcher_port = 0;
    int launcher_sock = -1;
    int listen_sock = -1;
    std::vector<int> sockets;  // by world rank
    std::vector<int> ports;    // by world rank
    std::vector<Node> node_args;
    std::vector<std::string> proc_host;  // by world rank
    unsigned char secret[kSecretBytes] = {};
    std::vector<std::unique_ptr<PXJ_Comm>> comms;  // chain; comms[0] is the world
    int scope = 0;                                 // working scope id
    int next_comm_id = 1;
    int debug = 0;
};
State& S();

bool is_server();
PXJ_Comm& world();
PXJ_Comm& comm_find(int id);
PXJ_Comm& scope_comm();

// Identity text for messages (" PXJ Process %i" ...).
std::string id_text();
// Prints the fatal line and ends the process with the code. Safe inside signal handlers.
[[noreturn]] void fatal_error(int code);
// Prints "<identity>: <what>" on standard output, then fatal_error(911).
[[noreturn]] void die(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void install_handlers();
// Writes identity, text, value and tail on standard output without stdio (signal-safe).
void safe_id_line(const char* text, long value, const char* tail);

// Sockets (sockets.cpp).
// The listening socket: loopback only, or on the address `host` resolves to when it is one of
// this host's (every interface otherwise).
int soc_listen(bool loopback_only, int& port, const std::string& host = "");
// Host-name lookup without messages or retries.
bool lookup_quiet(const std::string& host, in_addr& out);
// True for loopback names and for every name of one of this host's interface addresses.
bool is_own_address(const std::string& host);
int soc_connect(const std::string& host, int port);      // fatal on failure
int soc_connect_try(const std::string& host, int port);  // -1 on failure, no message
void set_nodelay_owner(int fd);
// Whole-buffer transfers looping over partial transfers and interrupts.
// recv_all returns false when the peer closed first; send_all returns false when the peer is gone.
bool recv_all(int fd, void* buf, int64_t bytes);
bool send_all(int fd, const void* buf, int64_t bytes);
// The same, in pieces of at most 2^30 bytes, fatal with the layer's message when the peer is gone.
void xsend(int fd, const void* buf, int64_t bytes);
void xrecv(int fd, void* buf, int64_t bytes);
int world_socket(int world_rank);
void comm_send(const void* buf, int64_t bytes, int peer, const PXJ_Comm& c);
void comm_recv(void* buf, int64_t bytes, int peer, const PXJ_Comm& c);
// Reads a mesh introduction (secret, rank) on an accepted socket; -1 when it is not a valid one.
int read_introduction(int fd, int timeout_ms);
void write_introduction(int fd, int rank);
bool peer_is_loopback(int fd);
bool parse_secret(const char* hex, unsigned char* out);

// Node arguments (start.cpp). Returns false after printing the message.
bool parse_node_arg(const std::string& arg, int k, Node& out);
// Accepts the mesh connections of the lower compute ranks; strangers are dropped and waited past.
void accept_peers(int expected);

// Collectives (collective.cpp).
struct List {
    int n = 0, me = 0, root = 0;
    const int* ranks = nullptr;  // world ranks by index
};
void list_bcast(void* buf, int64_t bytes, const List& l);
void list_gsum(void* buf, int64_t count, bool reals, const List& l);
void comm_bcast(void* buf, int64_t bytes, int root, const PXJ_Comm& c);
void comm_gsum(void* buf, int64_t count, bool reals, const PXJ_Comm& c);
void comm_sync(int tag, const PXJ_Comm& c);

// Data-server requests (server.cpp).
void send_request(PXJ_Request& r, int& node, const PXJ_Comm& c);
// Replies read later (replies.cpp). Each data server's link keeps the replies this process has
// not read yet, in wire order. settle reads a server's link before the next request to it;
// settle_all reads every link before anything that lets another process see this one's data
// (barriers, sums, broadcasts, messages).
void settle(int world_rank);
void settle_all();
// Before a store that travels in one piece: the link's requests sent and its replies read as far
// as the room asks, so the server can always hand over the store's acknowledgement; what the link
// still holds stays recorded.
void room_for_store(int world_rank);
// A put or accumulate that travels in one piece returns once its data is on the way: the
// server's acknowledgement is recorded on its link.
void owe_ack(int world_rank);
// Sends a request to the server of the world rank without waiting; its reply (acknowledgement
// byte, then bytes bytes into to) is read by wait_replies(ticket) or whatever reads the link
// first. Returns the ticket.
int post_request(int world_rank, const PXJ_Request& r, void* to, int64_t bytes);
// Reads every reply recorded up to the ticket (0: none).
void wait_replies(int ticket);
// The shared task counter asked ahead (arrays.cpp): dlb_ask_ahead posts the request for the next
// number; dlb_take_ahead hands out a number asked ahead; dlb_drop_ahead forgets an unused one
// when the counter is reset.
void dlb_ask_ahead();
bool dlb_take_ahead(int32_t& value);
void dlb_drop_ahead();
[[noreturn]] void server_loop();
void finalize_end();  // usage gather, launcher goodbye, report (finalize.cpp)

// Patch cutting (arrays.cpp).
struct Piece {
    int64_t row0, nrows, col0, ncols;  // relative to the sub-request's patch
};
// The pieces a sub-request of rows x cols elements travels in; one piece when it fits the room.
std::vector<Piece> patch_pieces(int64_t rows, int64_t cols);
struct SubRequest {
    PXJ_Request req;
    int node;
};
std::vector<SubRequest> subpatch(int oper, int handle, int ilo, int ihi, int jlo, int jhi,
                                 const std::vector<int>& first);
// The sub-requests (nodes of c) of a patch operation on an existing array, checked as a transfer is.
std::vector<SubRequest> patch_requests(int oper, int handle, int ilo, int ihi, int jlo, int jhi, const PXJ_Comm& c);
// Even split of cols over np processes: np+1 first columns.
std::vector<int> even_split(int cols, int np);

void free_smp_arrays(bool in_signal);

// Seconds and microseconds with carry or borrow.
struct TimeSum {
    int32_t sec, usec;
};
TimeSum time_add(int32_t s1, int32_t u1, int32_t s2, int32_t u2);
TimeSum time_sub(int32_t s1, int32_t u1, int32_t s2, int32_t u2);
void timer_reset();
void timer_output();
void finalize();
int smp_create(int64_t words);
void smp_destroy(int id);
void* smp_lookup(int id);

// Arrays (arrays.cpp) and communicators (comm.cpp).
void create_custom(int rows, int cols, const int* first, int& handle);
void destroy(int handle);
void distrib(int handle, int rank, int& ilo, int& ihi, int& jlo, int& jhi);
void set_create_print(bool on);
int comm_create(std::vector<int> list, int ngroups, int mygroup, int parent_id);
int comm_divide(int ngroups, int id);
int comm_divide_custom(int ngroups, const int* counts, int id);
void group_create(int ngroups, const int* counts, int& parent, int& group, int& masters);
void comm_destroy(int id);
void comm_print(const PXJ_Comm& c);
void set_scope(int id);

}  // namespace korvid::pxjl

namespace korvid {
void PXJ_Init(int argc, char** argv);
void PXJ_Memory(double megawords);
// Patch operation (code 3 to 6) through the working scope (comm_id < 0) or the given communicator.
void PXJ_Patch(int oper, int handle, int ilo, int ihi, int jlo, int jhi, double* buf, int comm_id);
void PXJ_DLBReset();
int PXJ_DLBNext();
void PXJ_GDLBReset();
int PXJ_GDLBNext();
}  // namespace korvid
